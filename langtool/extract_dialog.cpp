// The extraction progress dialog (template 104): the install worker installs the editor's pack while
// the status line and progress bar follow it; closing is refused until the worker has reported. The pack's
// folder is held as an installer run holds its language folder, so the two never install from one folder at once.
#include "langtool/extract_dialog.h"

#include <commctrl.h>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialog_worker.h"
#include "langtool/folder_guard.h"
#include "langtool/install_worker.h"
#include "pack/pack.h"
#include "pack/text.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

struct ExtractDialogState {
    SetupContext* pContext;
    InstallJob job;  // the worker's start record
    DialogWorker worker;
};

static ExtractDialogState s_state;

static void OnExtractInit(HWND hwnd, SetupContext* pContext) {
    s_state.pContext = pContext;
    CenterWindow(hwnd, nullptr);
    SetDialogCaption(hwnd, pContext->szAppTitle);
    PostMessageA(hwnd, MSG_START_JOB, 0, 0);
}

static void OnStartJob(HWND hwnd) {
    s_state.job.pPack = &s_state.pContext->pack;
    s_state.job.hwndDialog = hwnd;
    s_state.job.pLog = nullptr;
    StartWorker(&s_state.worker, hwnd, InstallThread, &s_state.job);
}

static INT_PTR CALLBACK ExtractProgressProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnExtractInit(hwnd, reinterpret_cast<SetupContext*>(lParam));
        return TRUE;
    case MSG_START_JOB:
        OnStartJob(hwnd);
        return TRUE;
    case MSG_JOB_DONE:
        WorkerReported(&s_state.worker, hwnd);
        EndDialog(hwnd, DIALOG_DONE);
        return TRUE;
    case MSG_JOB_FAILED:
        // The dialog stays open with the last status text; it may be closed now.
        WorkerReported(&s_state.worker, hwnd);
        return TRUE;
    case WM_COMMAND:
        // While the worker reads the pack, closing would let the editor free it: refused.
        if (LOWORD(wParam) == IDCANCEL && !WorkerRunning(&s_state.worker)) EndDialog(hwnd, DIALOG_CANCELLED);
        return TRUE;
    }
    return FALSE;
}

int ShowExtractDialog(HWND hwndOwner, SetupContext* pContext) {
    // Its recovery and its journal must not meet those of an installer run on the pack's folder.
    char szFolder[PATH_TEXT_SIZE];
    CopyText(szFolder, sizeof szFolder, pContext->pack.szPackagePath);
    BaseNameOf(szFolder)[0] = '\0';
    Win32System system;
    FolderGuard guard;
    // A folder that cannot be opened is left to the installation to report, as any pack that cannot be.
    if (guard.Take(system, szFolder) == GUARD_BUSY) {
        ResMessageBox(hwndOwner, IDS_LOG_BUSY, IDS_WARNING, MB_OK | MB_ICONWARNING, szFolder);
        return 2;
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    return static_cast<int>(WorkerDialogBox(&s_state.worker, CLOSE_BOX_GREYED,
                                            static_cast<HINSTANCE>(pContext->hInstance), IDD_EXTRACT, hwndOwner,
                                            ExtractProgressProc, reinterpret_cast<LPARAM>(pContext)));
}
