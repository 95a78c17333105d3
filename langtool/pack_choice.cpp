// The pack of the title the installer's user, or its answer file, chose: found in the language folder and loaded.
#include "langtool/pack_choice.h"

#include <string>
#include <vector>

#include "langtool/core/language_list.h"
#include "langtool/core/unattended.h"
#include "langtool/settings.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "resources/resource.h"

LoadOutcome LoadPackTitled(SetupContext* pContext, SystemSeam& system, const char* pszTitle, InstallView& view,
                           SetupLog* pLog) {
    std::vector<std::string> names = PacksTitled(&system, pContext->szLanguageDir, pszTitle);
    if (names.empty()) {
        if (pLog) pLog->Line(IDS_LOG_NO_PACK, pszTitle);
        return LOAD_NO_PACK;
    }
    bool bUnreadable = false;
    for (const std::string& name : names) {
        // A directory and file name too long for the package path are passed over without a word.
        if (!JoinPackagePath(pContext->szLanguageDir, name.c_str(), pContext->pack.szPackagePath)) continue;
        if (pLog) pLog->Line(IDS_LOG_TITLE_CHOSEN, pszTitle, name.c_str());
        SaveLanguageFile(BaseNameOf(pContext->pack.szPackagePath));
        const PackLoadResult eLoad = LoadPackFile(system.Files(), &pContext->pack);
        if (eLoad == PACK_LOADED) return LOAD_OK;
        view.ShowStatusText(IDS_PACK_NOT_LOADED, pContext->pack.szPackagePath);
        // A pack that cannot be opened, or whose read failed, may be whole: it is not called damaged.
        if (eLoad != PACK_LOAD_DAMAGED) bUnreadable = true;
    }
    return bUnreadable ? LOAD_UNREADABLE : LOAD_FAILED;
}

int InstallTitledPack(SetupContext* pContext, const InstallSeam& seam, const char* pszTitle, SetupLog* pLog) {
    SystemSeam& system = *seam.pSystem;
    LoadOutcome eLoad = LoadPackTitled(pContext, system, pszTitle, *seam.pView, pLog);
    if (eLoad == LOAD_NO_PACK) return EXIT_NO_PACK;
    if (eLoad == LOAD_UNREADABLE) return EXIT_UNREADABLE;
    if (eLoad != LOAD_OK) return EXIT_PACK_DAMAGED;

    InstallOutcome eOutcome = InstallPack(seam, &pContext->pack);
    FreePackEntries(&pContext->pack);
    // Whether a damaged pack's bytes are to blame is asked of the file.
    return FailedInstallExitCode(eOutcome,
                                 eOutcome == INSTALL_PACK_DAMAGED && PackReadsWhole(system.Files(), pContext->pack.szPackagePath));
}
