// The batch builder's log dialog (template 110) and its worker thread.
#include <windows.h>

#include <atomic>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialog_worker.h"
#include "langtool/dialogs.h"
#include "pack/batch_builder.h"
#include "pack/pack_memory.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

// The worker's start record. The cancel flag is the one field two threads share.
struct BatchJob {
    SetupContext* pContext;
    HWND hwndDialog;
    std::atomic<bool> bCancelRequested;
};

struct BatchDialogState {
    SetupContext* pContext;
    BatchJob job;
    DialogWorker worker;
};

static BatchDialogState s_state;

// The worker's view of the dialog: log lines go to list 1000, boxes have no owner.
class DialogBatchSink : public BatchSink {
public:
    explicit DialogBatchSink(BatchJob* pJob) : m_pJob(pJob) {}
    void LogLine(int nStringId, const char* pszArg) override {
        AppendLogLine(m_pJob->hwndDialog, IDC_LIST, nStringId, pszArg);
    }
    void WarningBox(int nStringId, const char* pszArg) override {
        ResMessageBox(nullptr, nStringId, IDS_BATCH_WARNING, MB_OK | MB_SETFOREGROUND, pszArg ? pszArg : "");
    }
    bool CancelRequested() override { return m_pJob->bCancelRequested.load(); }

private:
    BatchJob* m_pJob;
};

static unsigned __stdcall BatchBuildThread(void* pParam) {
    BatchJob* pJob = static_cast<BatchJob*>(pParam);
    Win32System system;
    DialogBatchSink sink(pJob);
    BatchOutcome eOutcome = RunBatchBuild(pJob->pContext, system, sink);
    UINT uMessage = eOutcome == BATCH_DONE ? MSG_JOB_DONE : eOutcome == BATCH_CANCELLED ? MSG_JOB_CANCELLED : MSG_JOB_FAILED;
    SendMessageA(pJob->hwndDialog, uMessage, 0, 0);
    return 0;
}

// OK comes back when the job has ended, and takes the focus so that Enter closes.
static void JobEnded(HWND hwnd, int nStringId) {
    AppendLogLine(hwnd, IDC_LIST, nStringId);
    EnableWindow(GetDlgItem(hwnd, IDOK), TRUE);
    FocusControl(hwnd, IDOK);
}

static void StartJob(HWND hwnd) {
    // The focus leaves OK before it is disabled, or a keyboard user would be left nowhere.
    FocusControl(hwnd, IDC_LIST);
    EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
    s_state.job.pContext = s_state.pContext;
    s_state.job.hwndDialog = hwnd;
    s_state.job.bCancelRequested = false;
    if (!StartWorker(&s_state.worker, hwnd, BatchBuildThread, &s_state.job)) JobEnded(hwnd, IDS_LOG_ERROR);
}

// The worker has sent its last message (OK comes back only then); it no longer reads the pack.
static void EndBatch(HWND hwnd) {
    KillTimer(hwnd, DIALOG_TIMER_ID);
    ResetPackData(&s_state.pContext->pack);
    EndDialog(hwnd, DIALOG_CANCELLED);
}

static BOOL OnInitDialog(HWND hwnd, LPARAM lParam) {
    s_state.pContext = reinterpret_cast<SetupContext*>(lParam);
    CenterWindow(hwnd, nullptr);
    SetDialogCaption(hwnd, s_state.pContext->szAppTitle);
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    PostMessageA(hwnd, MSG_START_JOB, 0, 0);
    return TRUE;
}

static INT_PTR CALLBACK BatchDialogProc(HWND hwnd, UINT uMessage, WPARAM wParam, LPARAM lParam) {
    switch (uMessage) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, lParam);
    case MSG_START_JOB:
        StartJob(hwnd);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:  // Cancel, Escape and the close box: the worker stops at its next key
            s_state.job.bCancelRequested = true;
            return TRUE;
        case IDOK:
            EndBatch(hwnd);
            return TRUE;
        }
        return FALSE;
    case MSG_JOB_DONE:
        WorkerReported(&s_state.worker, hwnd);
        JobEnded(hwnd, IDS_LOG_COMPLETED);
        SetTimer(hwnd, DIALOG_TIMER_ID, 1000, nullptr);
        return TRUE;
    case MSG_JOB_FAILED:
        WorkerReported(&s_state.worker, hwnd);
        JobEnded(hwnd, IDS_LOG_ERROR);
        return TRUE;
    case MSG_JOB_CANCELLED:
        WorkerReported(&s_state.worker, hwnd);
        JobEnded(hwnd, IDS_LOG_CANCELLED);
        return TRUE;
    case WM_TIMER:
        EndBatch(hwnd);
        return TRUE;
    }
    return FALSE;
}

int ShowBatchDialog(SetupContext* pContext) {
    // Cancel, Escape and the close box ask the worker to stop; only OK or the timer end the dialog.
    return static_cast<int>(WorkerDialogBox(&s_state.worker, CLOSE_BOX_CANCELS,
                                            static_cast<HINSTANCE>(pContext->hInstance), IDD_BATCH, nullptr,
                                            BatchDialogProc, reinterpret_cast<LPARAM>(pContext)));
}
