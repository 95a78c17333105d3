// The batch builder's log dialog (template 110) and its worker thread.
#include <windows.h>

#include <process.h>

#include <atomic>
#include <cstdarg>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/core/batch_builder.h"
#include "langtool/core/pack_memory.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialogs.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

namespace {

// The worker's start record. The cancel flag is the one field two threads share.
struct BatchJob {
    SetupContext* context;
    HWND dialog;
    std::atomic<int> bCancelRequested;
};

BatchJob g_job;
SetupContext* g_pContext;
HANDLE g_hWorker;

// wvsprintfA into a 1024-byte buffer (its own limit).
void FormatText(char* pszOut, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    wvsprintfA(pszOut, pszFormat, args);
    va_end(args);
}

// The worker's view of the dialog: log lines go to list 1000, boxes have no owner.
class DialogBatchSink : public BatchSink {
public:
    explicit DialogBatchSink(BatchJob* pJob) : m_pJob(pJob) {}
    void LogLine(int nStringId, const char* pszArg) override {
        AppendLogLine(m_pJob->dialog, IDC_LIST, nStringId, pszArg);
    }
    void WarningBox(int nStringId, const char* pszArg) override {
        HINSTANCE hInstance = static_cast<HINSTANCE>(m_pJob->context->hInstance);
        char szFormat[512], szCaption[512], szText[1024];
        if (!LoadStringA(hInstance, nStringId, szFormat, sizeof szFormat)) szFormat[0] = '\0';
        if (!LoadStringA(hInstance, IDS_BATCH_WARNING, szCaption, sizeof szCaption)) szCaption[0] = '\0';
        FormatText(szText, szFormat, pszArg ? pszArg : "");
        MessageBoxA(nullptr, szText, szCaption, MB_OK | MB_SETFOREGROUND);
    }
    int CancelRequested() override { return m_pJob->bCancelRequested.load(); }

private:
    BatchJob* m_pJob;
};

unsigned __stdcall BatchBuildThread(void* pParam) {
    BatchJob* pJob = static_cast<BatchJob*>(pParam);
    Win32System system;
    DialogBatchSink sink(pJob);
    BatchOutcome eOutcome = RunBatchBuild(pJob->context, system, sink);
    UINT uMessage = eOutcome == BATCH_DONE ? MSG_JOB_DONE : eOutcome == BATCH_CANCELLED ? MSG_JOB_CANCELLED : MSG_JOB_FAILED;
    SendMessageA(pJob->dialog, uMessage, 0, 0);
    return 0;
}

// OK comes back when the job has ended, and takes the focus so that Enter closes.
void JobEnded(HWND hwnd, int nStringId) {
    AppendLogLine(hwnd, IDC_LIST, nStringId);
    HWND hwndOk = GetDlgItem(hwnd, IDOK);
    EnableWindow(hwndOk, TRUE);
    SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwndOk), TRUE);
}

void StartJob(HWND hwnd) {
    // The focus leaves OK before it is disabled, or a keyboard user would be left nowhere.
    SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd, IDC_LIST)), TRUE);
    EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
    g_job.context = g_pContext;
    g_job.dialog = hwnd;
    g_job.bCancelRequested = 0;
    g_hWorker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, BatchBuildThread, &g_job, 0, nullptr));
    if (!g_hWorker) JobEnded(hwnd, IDS_LOG_ERROR);
}

void EndBatch(HWND hwnd) {
    KillTimer(hwnd, 1);
    // The worker has sent its last message; let it return before its pack is freed.
    if (g_hWorker) {
        WaitForSingleObject(g_hWorker, INFINITE);
        CloseHandle(g_hWorker);
        g_hWorker = nullptr;
    }
    ResetPackData(g_pContext);
    EndDialog(hwnd, 2);
}

BOOL OnInitDialog(HWND hwnd, LPARAM lParam) {
    g_pContext = reinterpret_cast<SetupContext*>(lParam);
    CenterWindow(hwnd, nullptr);
    char szCaption[260];
    if (LoadStringA(static_cast<HINSTANCE>(g_pContext->hInstance), IDS_APP_TITLE, szCaption, sizeof szCaption))
        SetWindowTextA(hwnd, szCaption);
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    PostMessageA(hwnd, MSG_START_JOB, 0, 0);
    return TRUE;
}

INT_PTR CALLBACK BatchDialogProc(HWND hwnd, UINT uMessage, WPARAM wParam, LPARAM lParam) {
    switch (uMessage) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, lParam);
    case MSG_START_JOB:
        StartJob(hwnd);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:  // Cancel, Escape and the close box: the worker stops at its next key
            g_job.bCancelRequested = 1;
            return TRUE;
        case IDOK:
            EndBatch(hwnd);
            return TRUE;
        }
        return FALSE;
    case MSG_JOB_DONE:
        JobEnded(hwnd, IDS_LOG_COMPLETED);
        SetTimer(hwnd, 1, 1000, nullptr);
        return TRUE;
    case MSG_JOB_FAILED:
        JobEnded(hwnd, IDS_LOG_ERROR);
        return TRUE;
    case MSG_JOB_CANCELLED:
        JobEnded(hwnd, IDS_LOG_CANCELLED);
        return TRUE;
    case WM_TIMER:
        EndBatch(hwnd);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int ShowBatchDialog(SetupContext* pContext) {
    return static_cast<int>(DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance), MAKEINTRESOURCEA(IDD_BATCH),
                                            nullptr, BatchDialogProc, reinterpret_cast<LPARAM>(pContext)));
}
