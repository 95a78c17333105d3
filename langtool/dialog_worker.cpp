// A dialog's worker thread: start, the close box held while it runs, and the wait before the dialog ends.
#include "langtool/dialog_worker.h"

#include <process.h>

#include "common/ui_language.h"

// The close box is greyed while the worker runs, so the refusal is visible, not only silent.
static void AllowClosing(const DialogWorker* pWorker, HWND hwndDlg, bool bAllow) {
    if (pWorker->eCloseBox != CLOSE_BOX_GREYED) return;
    HMENU hMenu = GetSystemMenu(hwndDlg, FALSE);
    if (hMenu) EnableMenuItem(hMenu, SC_CLOSE, MF_BYCOMMAND | (bAllow ? MF_ENABLED : MF_GRAYED));
}

static void WaitForWorker(DialogWorker* pWorker) {
    if (!pWorker->hThread) return;
    WaitForSingleObject(pWorker->hThread, INFINITE);
    CloseHandle(pWorker->hThread);
    pWorker->hThread = nullptr;
}

INT_PTR WorkerDialogBox(DialogWorker* pWorker, WorkerCloseBox eCloseBox, HINSTANCE hInstance, int nTemplateId,
                        HWND hwndOwner, DLGPROC pfnDialog, LPARAM lParam) {
    pWorker->hThread = nullptr;
    pWorker->bRunning = false;
    pWorker->eCloseBox = eCloseBox;
    INT_PTR nResult = UiDialogBox(hInstance, nTemplateId, hwndOwner, pfnDialog, lParam);
    WaitForWorker(pWorker);
    return nResult;
}

bool StartWorker(DialogWorker* pWorker, HWND hwndDlg, WorkerBody pfnBody, void* pJob) {
    WaitForWorker(pWorker);
    pWorker->bRunning = true;
    AllowClosing(pWorker, hwndDlg, false);
    pWorker->hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, pfnBody, pJob, 0, nullptr));
    if (pWorker->hThread) return true;
    pWorker->bRunning = false;
    AllowClosing(pWorker, hwndDlg, true);
    return false;
}

void WorkerReported(DialogWorker* pWorker, HWND hwndDlg) {
    pWorker->bRunning = false;
    AllowClosing(pWorker, hwndDlg, true);
}

bool WorkerRunning(const DialogWorker* pWorker) { return pWorker->bRunning; }
