// The pack of the title the installer's user, or its answer file, chose: found in the language folder and loaded.
#include "langtool/pack_choice.h"

#include <string>
#include <vector>

#include "langtool/core/language_list.h"
#include "langtool/core/unattended.h"
#include "langtool/settings.h"
#include "pack/pack.h"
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
        if (LoadPack(system.Files(), &pContext->pack)) return LOAD_OK;
        view.ShowStatusText(IDS_PACK_NOT_LOADED, pContext->pack.szPackagePath);
        // A pack that cannot be opened may be whole: it is not called damaged. (Opening is all that is
        // asked here, on the dialog's thread; a quiet run reads a pack that proves damaged to its end.)
        if (!PackOpensToRead(system.Files(), pContext->pack.szPackagePath)) bUnreadable = true;
    }
    return bUnreadable ? LOAD_UNREADABLE : LOAD_FAILED;
}
