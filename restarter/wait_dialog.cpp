// The wait dialog: shown until the watched window is gone, translated after its first second.
#include "restarter/resurgo.h"

#include "common/center_window.h"
#include "common/ui_language.h"
#include "resources/resurgo_res.h"

static const UINT_PTR WAIT_TIMER_ID = 1;
// The dialog's result: the watched window is gone.
static const INT_PTR WAIT_WINDOW_GONE = 0;

struct WaitDialogState {
    HWND hwndPunctara;  // the watched window
    BOOL bFirstTick;
};

static WaitDialogState s_state;

static void OnInitDialog(HWND hwnd) {
    s_state.bFirstTick = TRUE;
    CenterWindow(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    SetTimer(hwnd, WAIT_TIMER_ID, 1000, nullptr);
}

static void OnTimer(HWND hwnd) {
    KillTimer(hwnd, WAIT_TIMER_ID);
    if (s_state.bFirstTick) {
        s_state.bFirstTick = FALSE;
        char szCaption[RESURGO_TEXT_SIZE], szMessage[RESURGO_TEXT_SIZE];
        LoadResurgoText(TEXT_CAPTION1, hwnd, szCaption);
        LoadResurgoText(TEXT_MESSAGE1, GetDlgItem(hwnd, IDC_WAIT_TEXT), szMessage);
        SetWindowTextA(hwnd, szCaption);
        SetDlgItemTextA(hwnd, IDC_WAIT_TEXT, szMessage);
    }
    SetTimer(hwnd, WAIT_TIMER_ID, 1000, nullptr);
}

// There is no button and no time-out: the close box and Esc do nothing, and the dialog ends
// only when the watched window has gone, at the latest on the next timer tick.
static INT_PTR CALLBACK WaitDialogProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hwnd);
        break;
    case WM_TIMER:
        OnTimer(hwnd);
        break;
    }
    if (!IsWindow(s_state.hwndPunctara)) {
        KillTimer(hwnd, WAIT_TIMER_ID);
        EndDialog(hwnd, WAIT_WINDOW_GONE);
    }
    return FALSE;
}

void ShowWaitDialog(HINSTANCE hInstance, HWND hwndPunctara) {
    // Set before the dialog exists: every message it receives, the first included, checks the window.
    s_state.hwndPunctara = hwndPunctara;
    UiDialogBox(hInstance, IDD_WAIT, nullptr, WaitDialogProc, 0);
}
