// The install worker: runs InstallPack for a dialog and reports MSG_JOB_DONE or MSG_JOB_FAILED to it.
#pragma once

#include <windows.h>

#include "langtool/setup_log.h"
#include "pack/pack.h"

struct InstallJob {
    PackRecord* pPack;  // the pack to install
    HWND hwndDialog;
    SetupLog* pLog;  // the installation log, or null
};

// Thread body, started with StartWorker (langtool/dialog_worker.h).
unsigned __stdcall InstallThread(void* pJob);
