// String-table message boxes, status lines and log lines shared by Punctaloc's dialogs and workers.
#include "langtool/dialog_utils.h"

#include <cstdarg>
#include <cstring>

namespace {

// Characters of a string-table entry as loaded, with the terminator.
const int TEXT_SIZE = 512;
const int LINE_SIZE = RESOURCE_TEXT_SIZE;

// The module whose string table a window's texts come from; a window-less call uses the program's own.
HINSTANCE InstanceOf(HWND hwnd) {
    HINSTANCE hInstance = hwnd ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)) : nullptr;
    return hInstance ? hInstance : GetModuleHandleA(nullptr);
}

}  // namespace

// Loads string nId (cut at 511 characters) and formats it.
void FormatResourceTextV(HWND hwnd, char* pszOut, int nStringId, va_list args) {
    char szFormat[TEXT_SIZE] = "";
    LoadStringA(InstanceOf(hwnd), static_cast<UINT>(nStringId), szFormat, TEXT_SIZE);
    pszOut[0] = '\0';
    wvsprintfA(pszOut, szFormat, args);
    pszOut[LINE_SIZE - 1] = '\0';
}

void FormatResourceText(HWND hwnd, char* pszOut, int nStringId, ...) {
    va_list args;
    va_start(args, nStringId);
    FormatResourceTextV(hwnd, pszOut, nStringId, args);
    va_end(args);
}

int ResMessageBox(HWND hwndOwner, int nTextId, int nCaptionId, UINT uType, ...) {
    char szCaption[TEXT_SIZE] = "";
    LoadStringA(InstanceOf(hwndOwner), static_cast<UINT>(nCaptionId), szCaption, TEXT_SIZE);
    char szFormatted[LINE_SIZE];
    va_list args;
    va_start(args, uType);
    FormatResourceTextV(hwndOwner, szFormatted, nTextId, args);
    va_end(args);
    // wvsprintfA writes up to 1024 characters; the message is cut to its own 512.
    char szMessage[TEXT_SIZE];
    std::memcpy(szMessage, szFormatted, TEXT_SIZE - 1);
    szMessage[TEXT_SIZE - 1] = '\0';
    return MessageBoxA(hwndOwner, szMessage, szCaption, uType);
}

void SetStatusText(HWND hwndDlg, int nControlId, int nStringId, ...) {
    char szText[LINE_SIZE];
    va_list args;
    va_start(args, nStringId);
    FormatResourceTextV(hwndDlg, szText, nStringId, args);
    va_end(args);
    SetDlgItemTextA(hwndDlg, nControlId, szText);
}

void AppendLogLine(HWND hwndDlg, int nListId, int nStringId, ...) {
    char szLine[LINE_SIZE];
    va_list args;
    va_start(args, nStringId);
    FormatResourceTextV(hwndDlg, szLine, nStringId, args);
    va_end(args);
    HWND hwndList = GetDlgItem(hwndDlg, nListId);
    SendMessageA(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
    LRESULT nCount = SendMessageA(hwndList, LB_GETCOUNT, 0, 0);
    if (nCount > 0) SendMessageA(hwndList, LB_SETCARETINDEX, static_cast<WPARAM>(nCount - 1), MAKELPARAM(FALSE, 0));
}
