// String-table message boxes, status and log lines, captions, focus and enabling shared by Punctaloc's dialogs.
#include "langtool/dialog_utils.h"

#include <cstdarg>
#include <cstring>

namespace {

// Characters of a string-table entry as loaded, with the terminator.
const int TEXT_SIZE = 512;

// The module whose string table a window's texts come from; a window-less call uses the program's own.
HINSTANCE InstanceOf(HWND hwnd) {
    HINSTANCE hInstance = hwnd ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)) : nullptr;
    return hInstance ? hInstance : GetModuleHandleA(nullptr);
}

// Loads string nId in language lang (cut at 511 characters) and formats it into pszOut of RES_TEXT_SIZE
// characters.
void FormatStringIn(LANGID lang, HWND hwnd, int nId, char* pszOut, va_list args) {
    char szFormat[TEXT_SIZE] = "";
    LoadStringIn(InstanceOf(hwnd), static_cast<UINT>(nId), lang, szFormat, TEXT_SIZE);
    pszOut[0] = '\0';
    wvsprintfA(pszOut, szFormat, args);
    pszOut[RES_TEXT_SIZE - 1] = '\0';
}

// The same in the language the dialogs speak.
void FormatString(HWND hwnd, int nId, char* pszOut, va_list args) {
    FormatStringIn(UiLanguage(), hwnd, nId, pszOut, args);
}

}  // namespace

void FormatResString(HWND hwnd, char* pszOut, int nStringId, ...) {
    va_list args;
    va_start(args, nStringId);
    FormatString(hwnd, nStringId, pszOut, args);
    va_end(args);
}

void FormatResStringV(HWND hwnd, char* pszOut, int nStringId, va_list args) {
    FormatString(hwnd, nStringId, pszOut, args);
}

void FormatEnglishResStringV(char* pszOut, int nStringId, va_list args) {
    FormatStringIn(UI_LANG_ENGLISH, nullptr, nStringId, pszOut, args);
}

int ResMessageBox(HWND hwndOwner, int nTextId, int nCaptionId, UINT uType, ...) {
    char szCaption[TEXT_SIZE] = "";
    if (nCaptionId) LoadUiString(InstanceOf(hwndOwner), static_cast<UINT>(nCaptionId), szCaption, TEXT_SIZE);
    char szFormatted[RES_TEXT_SIZE];
    va_list args;
    va_start(args, uType);
    FormatString(hwndOwner, nTextId, szFormatted, args);
    va_end(args);
    // wvsprintfA writes up to 1024 characters; the message is cut to its own 512.
    char szMessage[TEXT_SIZE];
    std::memcpy(szMessage, szFormatted, TEXT_SIZE - 1);
    szMessage[TEXT_SIZE - 1] = '\0';
    return MessageBoxA(hwndOwner, szMessage, nCaptionId ? szCaption : nullptr, uType);
}

void SetStatusText(HWND hwndDlg, int nControlId, int nStringId, ...) {
    char szText[RES_TEXT_SIZE];
    va_list args;
    va_start(args, nStringId);
    FormatString(hwndDlg, nStringId, szText, args);
    va_end(args);
    SetDlgItemTextA(hwndDlg, nControlId, szText);
}

void AppendLogLine(HWND hwndDlg, int nListId, int nStringId, ...) {
    char szLine[RES_TEXT_SIZE];
    va_list args;
    va_start(args, nStringId);
    FormatString(hwndDlg, nStringId, szLine, args);
    va_end(args);
    HWND hwndList = GetDlgItem(hwndDlg, nListId);
    SendMessageA(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
    LRESULT nCount = SendMessageA(hwndList, LB_GETCOUNT, 0, 0);
    if (nCount > 0) SendMessageA(hwndList, LB_SETCARETINDEX, static_cast<WPARAM>(nCount - 1), MAKELPARAM(FALSE, 0));
}

void SetDialogCaption(HWND hwndDlg, const char* pszAppTitle) {
    if (pszAppTitle[0]) SetWindowTextA(hwndDlg, pszAppTitle);
}

void FocusControl(HWND hwndDlg, int nId) {
    SendMessageA(hwndDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwndDlg, nId)), TRUE);
}

void EnableDialogControl(HWND hwndDlg, int nId, BOOL bEnable) {
    HWND hwndControl = GetDlgItem(hwndDlg, nId);
    if (!hwndControl) return;
    if (!bEnable) {
        HWND hwndFocus = GetFocus();
        if (hwndFocus && (hwndFocus == hwndControl || IsChild(hwndControl, hwndFocus))) {
            HWND hwndNext = GetNextDlgTabItem(hwndDlg, hwndControl, FALSE);
            if (hwndNext && hwndNext != hwndControl)
                SendMessageA(hwndDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwndNext), TRUE);
        }
    }
    EnableWindow(hwndControl, bEnable);
}
