// The dialog worker helper on a real dialog: the close box while the worker runs, Cancel refused, and
// the modal call and a second start each waiting for the earlier thread to have returned.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>

#include "langtool/app_messages.h"
#include "langtool/dialog_worker.h"
#include "resources/resource.h"

namespace {

#define MSG_PROBE (WM_APP + 10)  // the worker asks the dialog to note its state

// What one run of the probe dialog saw.
struct Probe {
    int nRuns;                       // workers to run one after the other
    std::atomic<int> nStarted;
    bool bCloseBoxGreyedWhileRunning;
    bool bRunningWhileRunning;
    bool bCancelRefused;             // IDCANCEL while running did not end the dialog
    bool bEndedByCancel;
    bool bCloseBoxBackAfterReport;
    bool bEarlierReturnedAtRestart;  // the second start came after the first thread had returned
    std::atomic<int> nReturned;      // workers whose thread body has returned
};

Probe g_probe;
DialogWorker g_worker;
HWND g_hwndDialog;

bool CloseBoxGreyed(HWND hwnd) {
    UINT uState = GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    return uState != static_cast<UINT>(-1) && (uState & MF_GRAYED) != 0;
}

unsigned __stdcall ProbeThread(void*) {
    const int nMine = g_probe.nStarted;
    HWND hwndDialog = g_hwndDialog;
    SendMessageA(hwndDialog, MSG_PROBE, 0, 0);
    SendMessageA(hwndDialog, nMine == g_probe.nRuns ? MSG_JOB_DONE : MSG_JOB_FAILED, 0, 0);
    // Still running after its report until the dialog has acted on it (ended, or asked for the next start):
    // a caller that did not wait for this thread would see the count unchanged. Bounded, so that a caller
    // that never goes on cannot hang the test.
    const DWORD nStart = GetTickCount();
    while (IsWindow(hwndDialog) && g_probe.nStarted == nMine && GetTickCount() - nStart < 30000) Sleep(1);
    ++g_probe.nReturned;
    return 0;
}

INT_PTR CALLBACK ProbeDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG:
        g_hwndDialog = hwnd;
        PostMessageA(hwnd, MSG_START_JOB, 0, 0);
        return TRUE;
    case MSG_START_JOB:
        ++g_probe.nStarted;
        if (!StartWorker(&g_worker, hwnd, ProbeThread, nullptr)) EndDialog(hwnd, 3);
        // StartWorker has waited for the earlier thread before it started this one.
        if (g_probe.nStarted == 2) g_probe.bEarlierReturnedAtRestart = g_probe.nReturned.load() == 1;
        return TRUE;
    case MSG_PROBE:
        g_probe.bCloseBoxGreyedWhileRunning = CloseBoxGreyed(hwnd);
        g_probe.bRunningWhileRunning = WorkerRunning(&g_worker);
        SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        g_probe.bCancelRefused = !g_probe.bEndedByCancel;
        return TRUE;
    case MSG_JOB_FAILED:
        WorkerReported(&g_worker, hwnd);
        PostMessageA(hwnd, MSG_START_JOB, 0, 0);
        return TRUE;
    case MSG_JOB_DONE:
        WorkerReported(&g_worker, hwnd);
        g_probe.bCloseBoxBackAfterReport = !CloseBoxGreyed(hwnd) && !WorkerRunning(&g_worker);
        EndDialog(hwnd, 1);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && !WorkerRunning(&g_worker)) {
            g_probe.bEndedByCancel = true;
            EndDialog(hwnd, 2);
        }
        return TRUE;
    }
    return FALSE;
}

INT_PTR RunProbeDialog(WorkerCloseBox eCloseBox, int nRuns) {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    g_probe.nRuns = nRuns;
    g_probe.nStarted = 0;
    g_probe.bCloseBoxGreyedWhileRunning = false;
    g_probe.bRunningWhileRunning = false;
    g_probe.bCancelRefused = false;
    g_probe.bEndedByCancel = false;
    g_probe.bCloseBoxBackAfterReport = false;
    g_probe.bEarlierReturnedAtRestart = false;
    g_probe.nReturned = 0;
    return WorkerDialogBox(&g_worker, eCloseBox, GetModuleHandleA(nullptr), IDD_EXTRACT, nullptr, ProbeDialogProc, 0);
}

TEST(DialogWorker, GreyedCloseBoxHoldsTheDialogAndTheModalCallWaitsForTheThread) {
    ASSERT_EQ(1, RunProbeDialog(CLOSE_BOX_GREYED, 1));
    EXPECT_TRUE(g_probe.bRunningWhileRunning);
    EXPECT_TRUE(g_probe.bCloseBoxGreyedWhileRunning);
    EXPECT_TRUE(g_probe.bCancelRefused);
    EXPECT_TRUE(g_probe.bCloseBoxBackAfterReport);
    EXPECT_EQ(1, g_probe.nReturned.load());
    EXPECT_EQ(nullptr, g_worker.hThread);
}

TEST(DialogWorker, CancellingCloseBoxStaysAvailableWhileTheWorkerRuns) {
    ASSERT_EQ(1, RunProbeDialog(CLOSE_BOX_CANCELS, 1));
    EXPECT_TRUE(g_probe.bRunningWhileRunning);
    EXPECT_FALSE(g_probe.bCloseBoxGreyedWhileRunning);
    EXPECT_EQ(1, g_probe.nReturned.load());
}

// The installer starts a worker again after a failed one: the earlier thread is awaited first.
TEST(DialogWorker, SecondStartWaitsForTheEarlierThread) {
    ASSERT_EQ(1, RunProbeDialog(CLOSE_BOX_GREYED, 2));
    EXPECT_EQ(2, g_probe.nStarted.load());
    EXPECT_TRUE(g_probe.bEarlierReturnedAtRestart);
    EXPECT_EQ(2, g_probe.nReturned.load());
}

}  // namespace
