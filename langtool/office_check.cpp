// The Office check: finds Word and Excel by their main window classes and asks them to close.
#include "langtool/office_check.h"

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/dialog_utils.h"
#include "resources/resource.h"

#define OFFICE_POLL_MS 500

// The check's state: the windows last found and the application last asked to close are shared by
// the dialog and the quiet check.
struct OfficeCheckState {
    const SetupContext* pContext;  // the dialog's creation parameter
    HWND hwndWord;
    HWND hwndExcel;
    OfficeCloseState eCloseState;
    UINT_PTR uTimer;
};

static OfficeCheckState s_state;

bool FindOfficeWindows(HWND hwndDlg, bool bUpdate) {
    s_state.hwndWord = FindWindowExA(nullptr, nullptr, "OpusApp", nullptr);
    s_state.hwndExcel = FindWindowExA(nullptr, nullptr, "XLMain", nullptr);
    if (!s_state.hwndWord && !s_state.hwndExcel) return false;
    if (!bUpdate) return true;

    SetStatusText(hwndDlg, IDC_STATUS, IDS_OFFICE_RUNNING);
    ShowWindow(GetDlgItem(hwndDlg, IDC_CLOSE_OFFICE), SW_SHOW);

    switch (s_state.eCloseState) {
    case CLOSE_WORD:
        if (s_state.hwndWord)
            SetForegroundWindow(s_state.hwndWord);
        else  // Word has gone: Excel is next, as if the user had pressed the button again
            PostMessageA(GetDlgItem(hwndDlg, IDC_CLOSE_OFFICE), BM_CLICK, 0, 0);
        break;
    case CLOSE_EXCEL:
        if (s_state.hwndExcel) SetForegroundWindow(s_state.hwndExcel);
        break;
    case CLOSE_NONE:
        break;
    }
    return true;
}

static void OnOfficeInit(HWND hwndDlg, const SetupContext* pContext) {
    s_state.pContext = pContext;
    CenterWindow(hwndDlg, nullptr);
    SetDialogCaption(hwndDlg, s_state.pContext->szAppTitle);
    s_state.uTimer = SetTimer(hwndDlg, DIALOG_TIMER_ID, OFFICE_POLL_MS, nullptr);
}

static void OnOfficeTimer(HWND hwndDlg) {
    if (s_state.eCloseState == CLOSE_NONE) SetForegroundWindow(hwndDlg);
    KillTimer(hwndDlg, s_state.uTimer);
    if (!FindOfficeWindows(hwndDlg, true)) {
        EndDialog(hwndDlg, OFFICE_CLOSED);
        return;
    }
    s_state.uTimer = SetTimer(hwndDlg, DIALOG_TIMER_ID, OFFICE_POLL_MS, nullptr);
}

static void OnCloseApplications() {
    // Word always goes first; WM_CLOSE is posted and its outcome not awaited.
    if (s_state.hwndWord) {
        s_state.eCloseState = CLOSE_WORD;
        PostMessageA(s_state.hwndWord, WM_CLOSE, 0, 0);
    } else if (s_state.hwndExcel) {
        s_state.eCloseState = CLOSE_EXCEL;
        PostMessageA(s_state.hwndExcel, WM_CLOSE, 0, 0);
    }
}

bool CloseOfficeAppsQuietly(bool bClose, int nTimeoutSeconds) {
    if (!FindOfficeWindows(nullptr, false)) return true;
    if (!bClose) return false;
    OnCloseApplications();
    const ULONGLONG nDeadline = GetTickCount64() + static_cast<ULONGLONG>(nTimeoutSeconds) * 1000;
    for (;;) {
        if (!FindOfficeWindows(nullptr, false)) return true;
        // As the dialog's tick does: Word has gone, so Excel is asked next.
        if (s_state.eCloseState == CLOSE_WORD && !s_state.hwndWord) OnCloseApplications();
        ULONGLONG nNow = GetTickCount64();
        if (nNow >= nDeadline) return false;
        Sleep(static_cast<DWORD>(nDeadline - nNow < OFFICE_POLL_MS ? nDeadline - nNow : OFFICE_POLL_MS));
    }
}

static INT_PTR CALLBACK OfficeDialogProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnOfficeInit(hwndDlg, reinterpret_cast<const SetupContext*>(lParam));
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

bool CheckOfficeApps(HWND hwndOwner, SetupContext* pContext) {
    if (!FindOfficeWindows(hwndOwner, false)) return false;
    INT_PTR nResult = UiDialogBox(static_cast<HINSTANCE>(pContext->hInstance), IDD_OFFICE, hwndOwner,
                                  OfficeDialogProc, reinterpret_cast<LPARAM>(pContext));
    return nResult == OFFICE_GAVE_UP;
}
