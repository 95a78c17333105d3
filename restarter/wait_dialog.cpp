// The wait dialog: shown until the watched window is gone, translated after its first second.
#include "restarter/resurgo.h"

#include "common/center_window.h"
#include "resources/resurgo_res.h"

namespace {

BOOL s_bFirstTick;

void OnInitDialog(HWND hwnd) {
    Trace("\nResurgo:WM_INITDIALOG");
    s_bFirstTick = TRUE;
    CenterWindow(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    SetTimer(hwnd, RESTART_TIMER_ID, 1000, nullptr);
}

void OnTimer(HWND hwnd) {
    KillTimer(hwnd, RESTART_TIMER_ID);
    if (s_bFirstTick) {
        s_bFirstTick = FALSE;
        char szCaption[RESURGO_TEXT_SIZE], szMessage[RESURGO_TEXT_SIZE];
        LoadResurgoText(TEXT_CAPTION1, szCaption);
        LoadResurgoText(TEXT_MESSAGE1, szMessage);
        SetWindowTextA(hwnd, szCaption);
        SetDlgItemTextA(hwnd, IDC_WAIT_TEXT, szMessage);
    }
    SetTimer(hwnd, RESTART_TIMER_ID, 1000, nullptr);
}

}  // namespace

// There is no button and no time-out: the close box and Esc do nothing, and the dialog ends
// only when the watched window has gone, at the latest on the next timer tick.
INT_PTR CALLBACK WaitDialogProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hwnd);
        break;
    case WM_TIMER:
        OnTimer(hwnd);
        break;
    }
    if (!IsWindow(g_hwndPunctara)) {
        KillTimer(hwnd, RESTART_TIMER_ID);
        EndDialog(hwnd, 0);
    }
    return FALSE;
}
