// The one worker thread a dialog runs: started, holding the dialog's close box while it runs, and
// awaited before the dialog's modal call returns.
#pragma once

#include <windows.h>

// What the close box does while the worker runs.
enum WorkerCloseBox {
    CLOSE_BOX_GREYED,   // nothing may end the dialog: the close box is greyed
    CLOSE_BOX_CANCELS,  // the close box stays, as a request to stop that the dialog passes on
};

// A dialog's worker; part of the dialog's state record, set up by WorkerDialogBox.
struct DialogWorker {
    HANDLE hThread;  // the last worker's thread until it has been awaited, else null
    bool bRunning;   // from the start until the worker's result message
    WorkerCloseBox eCloseBox;
};

typedef unsigned(__stdcall* WorkerBody)(void* pJob);

// Runs dialog template nTemplateId modally, in the language the dialogs speak, and returns its result
// once the worker it started, if any, has returned: the worker's last act is its result message, which
// the dialog handles before it ends.
INT_PTR WorkerDialogBox(DialogWorker* pWorker, WorkerCloseBox eCloseBox, HINSTANCE hInstance, int nTemplateId,
                        HWND hwndOwner, DLGPROC pfnDialog, LPARAM lParam);
// Starts pfnBody(pJob) on a new thread (runtime thread start, default stack size), after an
// earlier worker of the dialog has returned, and greys the close box when the dialog asked so.
// True when it started; false when no thread could start, with the dialog as it was.
bool StartWorker(DialogWorker* pWorker, HWND hwndDlg, WorkerBody pfnBody, void* pJob);
// The worker's result message has arrived: the close box comes back. Its thread may still be
// returning; nothing waits for it inside the handler of its message, which the worker waits on.
void WorkerReported(DialogWorker* pWorker, HWND hwndDlg);
// Whether the worker runs, so that Cancel, Escape and the close box must not end the dialog.
bool WorkerRunning(const DialogWorker* pWorker);
