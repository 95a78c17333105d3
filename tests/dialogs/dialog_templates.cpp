// Loads the programs' files as resource modules and makes their dialogs from the templates.
#include "tests/dialogs/dialog_templates.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "common/ui_language.h"
#include "tests/gui/driver.h"

namespace dialogs {

// Loads each program as data, reads its dialog ids and languages from the resources, and creates
// the dialogs in this process with an inert procedure, so none of the program's own code runs.
// ForEachDialog drives this: it crosses a program's dialog ids with its languages and hands the
// callback each dialog that could be made. Modules and windows belong to their objects, so a
// callback must not keep an HWND after it returns.
const char* const kPrograms[2] = {"Punctaloc.exe", "Resurgo.exe"};

ProgramResources::ProgramResources(const char* pszName) : m_name(pszName) {
    // A failed load leaves the handle null, which callers detect through Module().
    m_hModule = LoadLibraryExA((gui::ProgramDir() + pszName).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

ProgramResources::~ProgramResources() {
    if (m_hModule) FreeLibrary(m_hModule);
}

std::vector<WORD> ProgramResources::DialogIds() const {
    std::vector<WORD> ids;
    EnumResourceNamesW(
        m_hModule, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
        [](HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam) -> BOOL {
            // A resource name is either an integer id or a string pointer; only ids fit a WORD, so
            // string names are passed over.
            if (IS_INTRESOURCE(pszName))
                reinterpret_cast<std::vector<WORD>*>(lParam)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pszName)));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

std::vector<LANGID> ProgramResources::Languages() const {
    // Seeding the list keeps English first, and present even if no resource uses it.
    std::vector<LANGID> langs{kEnglish};
    auto addLanguages = [&](LPCWSTR pszType) {
        std::vector<LPCWSTR> ids;
        EnumResourceNamesW(
            m_hModule, pszType,
            [](HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam) -> BOOL {
                // An integer id is carried in the pointer value itself, so it stays valid after
                // the callback returns, when the languages are looked up.
                if (IS_INTRESOURCE(pszName)) reinterpret_cast<std::vector<LPCWSTR>*>(lParam)->push_back(pszName);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&ids));
        for (LPCWSTR pszName : ids)
            EnumResourceLanguagesW(
                m_hModule, pszType, pszName,
                [](HMODULE, LPCWSTR, LPCWSTR, WORD wLang, LONG_PTR lParam) -> BOOL {
                    auto* pLangs = reinterpret_cast<std::vector<LANGID>*>(lParam);
                    if (std::find(pLangs->begin(), pLangs->end(), wLang) == pLangs->end()) pLangs->push_back(wLang);
                    return TRUE;
                },
                reinterpret_cast<LONG_PTR>(&langs));
    };
    addLanguages(MAKEINTRESOURCEW(5));  // RT_DIALOG
    addLanguages(MAKEINTRESOURCEW(6));  // RT_STRING
    return langs;
}

std::vector<UINT> ProgramResources::StringIds(LANGID lang) const {
    std::vector<UINT> ids;
    // Ids run to 0xFFFF; the blocks tell which sixteen hold any.
    for (UINT nBlock = 0; nBlock < 0x1000; ++nBlock) {
        // Block n is stored as resource n + 1 and covers ids n * 16 to n * 16 + 15: id 1000 lies
        // in block 62, resource 63.
        if (!FindResourceExW(m_hModule, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(nBlock + 1), lang)) continue;
        for (UINT nId = nBlock * 16; nId < nBlock * 16 + 16; ++nId)
            if (FindStringIn(m_hModule, nId, lang)) ids.push_back(nId);
    }
    return ids;
}

std::wstring ProgramResources::String(UINT nId, LANGID lang) const {
    const WCHAR* p = FindStringIn(m_hModule, nId, lang);
    // The first WCHAR is the length and the text follows without a terminator, so the length must
    // be passed.
    return p ? std::wstring(p + 1, *p) : std::wstring();
}

namespace {

// TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for the rest leaves default
// handling in place.
INT_PTR CALLBACK InertProc(HWND, UINT uMsg, WPARAM, LPARAM) { return uMsg == WM_INITDIALOG; }

const DLGTEMPLATE* FindTemplate(HMODULE hModule, WORD nId, LANGID lang) {
    HRSRC hRes = FindResourceExW(hModule, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(nId), lang);
    // The template lies in the module's memory: nothing to free, but valid only while the module
    // stays loaded.
    return hRes ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(hModule, hRes))) : nullptr;
}

bool IsChildTemplate(const void* p) {
    // DLGTEMPLATEEX keeps its style after the version, signature and help id; DLGTEMPLATE first.
    const WORD* w = static_cast<const WORD*>(p);
    // Words 1 and 0xFFFF mark the extended form. Those 4 bytes, a 4-byte help id and a 4-byte
    // extended style put the style at byte 12, which is w + 6.
    DWORD dwStyle = (w[0] == 1 && w[1] == 0xFFFF) ? *reinterpret_cast<const DWORD*>(w + 6)
                                                    : *reinterpret_cast<const DWORD*>(w);
    return (dwStyle & WS_CHILD) != 0;
}

}  // namespace

TemplateDialog::TemplateDialog(HMODULE hModule, WORD nId, LANGID lang) {
    // Runs once per process, before the first dialog: a template using an unregistered control
    // class normally fails to create.
    static bool bCommonControls = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
        return InitCommonControlsEx(&icc) != 0;
    }();
    (void)bCommonControls;
    const DLGTEMPLATE* pTemplate = FindTemplate(hModule, nId, lang);
    if (!pTemplate) return;
    // A WS_CHILD window cannot be created without a parent; other templates leave the host null
    // and get no owner.
    if (IsChildTemplate(pTemplate))
        m_hwndHost = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    m_hwnd = CreateDialogIndirectParamW(hModule, pTemplate, m_hwndHost, InertProc, 0);
    // Templates that are visible from the start stay out of the way of anything else on the display.
    if (m_hwnd) ShowWindow(m_hwnd, SW_HIDE);
}

TemplateDialog::~TemplateDialog() {
    // The dialog goes before its host, since destroying the host would destroy its child too and
    // leave m_hwnd stale.
    if (m_hwnd) DestroyWindow(m_hwnd);
    if (m_hwndHost) DestroyWindow(m_hwndHost);
}

std::vector<HWND> TemplateDialog::Controls() const {
    std::vector<HWND> controls;
    for (HWND h = GetWindow(m_hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) controls.push_back(h);
    return controls;
}

void ForEachDialog(const std::function<void(const ProgramResources&, LANGID, WORD, const TemplateDialog&)>& fn) {
    for (const char* pszProgram : kPrograms) {
        ProgramResources program(pszProgram);
        if (!program.Module()) {
            ADD_FAILURE() << pszProgram << " cannot be loaded";
            continue;
        }
        std::vector<WORD> ids = program.DialogIds();
        // With no ids the loops below would run nothing and the calling test would pass unnoticed.
        EXPECT_FALSE(ids.empty()) << pszProgram;
        for (LANGID lang : program.Languages()) {
            for (WORD nId : ids) {
                TemplateDialog dialog(program.Module(), nId, lang);
                if (dialog.Window()) fn(program, lang, nId, dialog);
            }
        }
    }
}

std::wstring WindowText(HWND hwnd) {
    wchar_t sz[1024] = L"";
    GetWindowTextW(hwnd, sz, 1024);
    return sz;
}

bool ShowsText(HWND hwnd) {
    if (_wcsicmp(ClassOf(hwnd).c_str(), L"Static") != 0) return true;
    DWORD dwType = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & SS_TYPEMASK;
    // Static types are values, not flags, so they are compared whole after masking: SS_ICON is 3,
    // which shares bits with SS_CENTER (1) and SS_RIGHT (2).
    return dwType != SS_BITMAP && dwType != SS_ICON && dwType != SS_ENHMETAFILE;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t sz[64] = L"";
    GetClassNameW(hwnd, sz, 64);
    return sz;
}

std::string LanguageName(LANGID lang) {
    char szCode[8];
    std::snprintf(szCode, sizeof szCode, "%04X", lang);
    wchar_t szName[LOCALE_NAME_MAX_LENGTH] = L"";
    // Yields a locale tag, so 0x0407 reads "language 0407 (de-DE)"; the result is not checked, as
    // the name only serves messages.
    LCIDToLocaleName(MAKELCID(lang, SORT_DEFAULT), szName, LOCALE_NAME_MAX_LENGTH, 0);
    return std::string("language ") + szCode + " (" + gui::Narrow(szName) + ")";
}

std::string Where(const ProgramResources& program, LANGID lang, WORD nDialog, HWND hwndControl) {
    return program.Name() + " " + LanguageName(lang) + " dialog " + std::to_string(nDialog) + ", control " +
           std::to_string(GetDlgCtrlID(hwndControl)) + " \"" + gui::Narrow(WindowText(hwndControl)) + "\"";
}

}  // namespace dialogs
