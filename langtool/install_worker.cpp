// The install worker: InstallPack on its own thread, then exactly one result message to the dialog.
#include "langtool/install_worker.h"

#include "langtool/app_messages.h"
#include "langtool/install_view.h"
#include "pack/install.h"
#include "pack/win32/win32_system.h"

unsigned __stdcall InstallThread(void* pJob) {
    InstallJob* pInstall = static_cast<InstallJob*>(pJob);
    DialogInstallView view(pInstall->hwndDialog, pInstall->pLog);
    Win32System system;
    InstallSeam seam = {&view, &system};
    int nResult = InstallPack(seam, pInstall->pContext);
    SendMessageA(pInstall->hwndDialog, nResult ? MSG_JOB_DONE : MSG_JOB_FAILED, 0, 0);
    return 0;
}
