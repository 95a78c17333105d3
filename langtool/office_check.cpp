// The Office check: finds Word and Excel by their main window classes and asks them to close.
#include "langtool/office_check.h"

#include "common/center_window.h"
#include "resources/resource.h"

static HWND s_hwndWord;
static HWND s_hwndExcel;
static OfficeCloseState s_eCloseState = CLOSE_NONE;
static UINT_PTR s_uTimer;

#define OFFICE_POLL_MS 500

// The module whose string table the dialog came with.
static HINSTANCE DialogInstance(HWND hwndDlg) {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwndDlg, GWLP_HINSTANCE));
}

int CheckOfficeApps(HWND hwndOwner, SetupContext* pContext) {
    if (!FindOfficeWindows(hwndOwner, 0)) return 0;
    INT_PTR nResult = DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance),
                                      MAKEINTRESOURCEA(IDD_OFFICE), hwndOwner, OfficeDialogProc,
                                      reinterpret_cast<LPARAM>(pContext));
    return nResult == OFFICE_GAVE_UP;
}

int FindOfficeWindows(HWND hwndDlg, int bUpdate) {
    s_hwndWord = FindWindowExA(nullptr, nullptr, "OpusApp", nullptr);
    s_hwndExcel = FindWindowExA(nullptr, nullptr, "XLMain", nullptr);
    if (!s_hwndWord && !s_hwndExcel) return 0;
    if (!bUpdate) return 1;

    char szText[260];
    if (!LoadStringA(DialogInstance(hwndDlg), IDS_OFFICE_RUNNING, szText, sizeof(szText)))
        szText[0] = '\0';
    SetDlgItemTextA(hwndDlg, IDC_STATUS, szText);
    ShowWindow(GetDlgItem(hwndDlg, IDC_CLOSE_OFFICE), SW_SHOW);

    switch (s_eCloseState) {
    case CLOSE_WORD:
        if (s_hwndWord)
            SetForegroundWindow(s_hwndWord);
        else  // Word has gone: Excel is next, as if the user had pressed the button again
            PostMessageA(GetDlgItem(hwndDlg, IDC_CLOSE_OFFICE), BM_CLICK, 0, 0);
        break;
    case CLOSE_EXCEL:
        if (s_hwndExcel) SetForegroundWindow(s_hwndExcel);
        break;
    case CLOSE_NONE:
        break;
    }
    return 1;
}

static void OnOfficeInit(HWND hwndDlg) {
    CenterWindow(hwndDlg, nullptr);
    char szCaption[260];
    if (LoadStringA(DialogInstance(hwndDlg), IDS_APP_TITLE, szCaption, sizeof(szCaption)))
        SetWindowTextA(hwndDlg, szCaption);
    s_uTimer = SetTimer(hwndDlg, 1, OFFICE_POLL_MS, nullptr);
}

static void OnOfficeTimer(HWND hwndDlg) {
    if (s_eCloseState == CLOSE_NONE) SetForegroundWindow(hwndDlg);
    KillTimer(hwndDlg, s_uTimer);
    if (!FindOfficeWindows(hwndDlg, 1)) {
        EndDialog(hwndDlg, OFFICE_CLOSED);
        return;
    }
    s_uTimer = SetTimer(hwndDlg, 1, OFFICE_POLL_MS, nullptr);
}

static void OnCloseApplications() {
    // Word always goes first; WM_CLOSE is posted and its outcome not awaited.
    if (s_hwndWord) {
        s_eCloseState = CLOSE_WORD;
        PostMessageA(s_hwndWord, WM_CLOSE, 0, 0);
    } else if (s_hwndExcel) {
        s_eCloseState = CLOSE_EXCEL;
        PostMessageA(s_hwndExcel, WM_CLOSE, 0, 0);
    }
}

int CloseOfficeAppsQuietly(bool bClose, int nTimeoutSeconds) {
    if (!FindOfficeWindows(nullptr, 0)) return 1;
    if (!bClose) return 0;
    OnCloseApplications();
    const ULONGLONG nDeadline = GetTickCount64() + static_cast<ULONGLONG>(nTimeoutSeconds) * 1000;
    for (;;) {
        if (!FindOfficeWindows(nullptr, 0)) return 1;
        // As the dialog's tick does: Word has gone, so Excel is asked next.
        if (s_eCloseState == CLOSE_WORD && !s_hwndWord) OnCloseApplications();
        ULONGLONG nNow = GetTickCount64();
        if (nNow >= nDeadline) return 0;
        Sleep(static_cast<DWORD>(nDeadline - nNow < OFFICE_POLL_MS ? nDeadline - nNow : OFFICE_POLL_MS));
    }
}

INT_PTR CALLBACK OfficeDialogProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnOfficeInit(hwndDlg);
        return TRUE;
    case WM_TIMER:
        OnOfficeTimer(hwndDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(hwndDlg, OFFICE_GAVE_UP);
            break;
        case IDC_CLOSE_OFFICE:
            OnCloseApplications();
            break;
        }
        return TRUE;
    }
    return FALSE;
}
