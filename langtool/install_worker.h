// The install worker: runs InstallPack for a dialog and reports MSG_JOB_DONE or MSG_JOB_FAILED to it.
#pragma once

#include <windows.h>

#include "langtool/setup_log.h"
#include "pack/setup_context.h"

struct InstallJob {
    SetupContext* pContext;
    HWND hwndDialog;
    SetupLog* pLog;  // the installation log, or null
};

// Thread body (started with _beginthreadex, default stack size).
unsigned __stdcall InstallThread(void* pJob);
// Starts InstallThread on the job; returns the thread handle (the caller closes it), or null.
HANDLE StartInstallThread(InstallJob* pJob);
