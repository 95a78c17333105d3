// The language a program's dialogs and texts speak, chosen once at start-up, and resources loaded in it.
//
// Resources are found by explicit language rather than left to the loader: which block the system's
// own lookup takes differs between systems (Wine's follows the thread locale, not SetThreadUILanguage),
// and workers format texts on threads of their own.
#include "common/ui_language.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<LANGID> g_uiLanguage{UI_LANG_ENGLISH};

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD wLanguage, LONG_PTR lParam) {
    reinterpret_cast<std::vector<UiLangId>*>(lParam)->push_back(wLanguage);
    return TRUE;
}

unsigned AnsiCodePageOf(UiLangId lang) {
    DWORD dwCodePage = 0;
    if (!GetLocaleInfoW(MAKELCID(lang, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&dwCodePage), sizeof dwCodePage / sizeof(WCHAR)))
        return 0;
    return dwCodePage;
}

// The resource of the given type and id in lang, else in English.
HRSRC FindInLanguage(HINSTANCE hInstance, LPCWSTR pszType, LPCWSTR pszName, LANGID lang) {
    HRSRC hRes = FindResourceExW(hInstance, pszType, pszName, lang);
    return hRes ? hRes : FindResourceExW(hInstance, pszType, pszName, UI_LANG_ENGLISH);
}

}  // namespace

const WCHAR* FindStringIn(HINSTANCE hInstance, UINT nId, LANGID lang) {
    // Block n + 1 holds ids 16n to 16n + 15.
    HRSRC hRes =
        FindResourceExW(hInstance, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW((nId >> 4) + 1), lang);
    HGLOBAL hData = hRes ? LoadResource(hInstance, hRes) : nullptr;
    const WCHAR* p = hData ? static_cast<const WCHAR*>(LockResource(hData)) : nullptr;
    if (!p) return nullptr;
    const WCHAR* pEnd = p + SizeofResource(hInstance, hRes) / sizeof(WCHAR);
    for (UINT i = 0; i < (nId & 15) && p < pEnd; ++i) p += 1 + *p;
    if (p >= pEnd || *p == 0 || p + 1 + *p > pEnd) return nullptr;
    return p;
}

void InitUiLanguage(HINSTANCE hInstance, int nProbeDialogId) {
    std::vector<UiLangId> available;
    EnumResourceLanguagesW(hInstance, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(nProbeDialogId),
                           AddLanguage, reinterpret_cast<LONG_PTR>(&available));
    UiLangId lang = ChooseUiLanguage(GetThreadUILanguage(), available.data(), static_cast<int>(available.size()),
                                     GetACP(), AnsiCodePageOf);
    g_uiLanguage = lang;
    // Windows' own texts on this thread (message box buttons, common dialogs) follow the same choice.
    SetThreadUILanguage(lang);
}

LANGID UiLanguage() { return g_uiLanguage; }

const DLGTEMPLATE* LoadDialogTemplate(HINSTANCE hInstance, int nId, LANGID lang) {
    HRSRC hRes = FindInLanguage(hInstance, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(nId), lang);
    HGLOBAL hData = hRes ? LoadResource(hInstance, hRes) : nullptr;
    return hData ? static_cast<const DLGTEMPLATE*>(LockResource(hData)) : nullptr;
}

INT_PTR UiDialogBox(HINSTANCE hInstance, int nId, HWND hwndOwner, DLGPROC pfnDialog, LPARAM lParam) {
    const DLGTEMPLATE* pTemplate = LoadDialogTemplate(hInstance, nId, UiLanguage());
    if (!pTemplate) return -1;
    return DialogBoxIndirectParamA(hInstance, pTemplate, hwndOwner, pfnDialog, lParam);
}

int LoadStringIn(HINSTANCE hInstance, UINT nId, LANGID lang, char* pszOut, int nSize) {
    if (nSize <= 0) return 0;
    pszOut[0] = '\0';
    const WCHAR* p = FindStringIn(hInstance, nId, lang);
    if (!p) p = FindStringIn(hInstance, nId, UI_LANG_ENGLISH);
    if (!p) return 0;
    int nLength = WideCharToMultiByte(CP_ACP, 0, p + 1, *p, nullptr, 0, nullptr, nullptr);
    if (nLength <= 0) return 0;
    std::vector<char> text(static_cast<size_t>(nLength));
    WideCharToMultiByte(CP_ACP, 0, p + 1, *p, text.data(), nLength, nullptr, nullptr);
    // Cut to whole characters: a lead byte without its trail byte would show a stray character.
    int nChars = 0;
    for (int i = 0; i < nLength;) {
        i += (IsDBCSLeadByte(static_cast<BYTE>(text[static_cast<size_t>(i)])) && i + 1 < nLength) ? 2 : 1;
        if (i > nSize - 1) break;
        nChars = i;
    }
    CopyMemory(pszOut, text.data(), static_cast<size_t>(nChars));
    pszOut[nChars] = '\0';
    return nChars;
}

int LoadUiString(HINSTANCE hInstance, UINT nId, char* pszOut, int nSize) {
    return LoadStringIn(hInstance, nId, UiLanguage(), pszOut, nSize);
}
