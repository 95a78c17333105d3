// The install worker: InstallPack on its own thread, then exactly one result message to the dialog.
#include "langtool/install_worker.h"

#include "langtool/app_messages.h"
#include "langtool/install_reporter.h"
#include "pack/install.h"
#include "pack/win32/win32_system.h"

unsigned __stdcall InstallThread(void* pJob) {
    InstallJob* pInstall = static_cast<InstallJob*>(pJob);
    ReportingInstallView view(pInstall->hwndDialog, pInstall->pLog);
    Win32System system;
    InstallSeam seam = {&view, &system};
    InstallOutcome eOutcome = InstallPack(seam, pInstall->pPack);
    // The result comes after the last status text and position the dialog shows.
    view.Finish();
    SendMessageA(pInstall->hwndDialog, eOutcome == INSTALL_OK ? MSG_JOB_DONE : MSG_JOB_FAILED, 0, 0);
    return 0;
}
