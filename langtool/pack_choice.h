// The pack of the title the installer's user, or its answer file, chose: found in the language folder and loaded.
#pragma once

#include "langtool/setup_log.h"
#include "pack/seam.h"
#include "pack/setup_context.h"

// LOAD_FAILED: every pack with the title was read and none loaded for its bytes; LOAD_UNREADABLE: one of them
// could not be opened, or a read of it failed, so its bytes are not known to be at fault.
enum LoadOutcome { LOAD_OK, LOAD_NO_PACK, LOAD_FAILED, LOAD_UNREADABLE };

// Loads the pack of pszTitle into the context: the packs carrying the title are tried in list order,
// each recorded as "LanguageFile" before it is loaded; one that fails to load is reported in the
// status line (string 77) and the next is tried. szPackagePath then names the pack that loaded.
LoadOutcome LoadPackTitled(SetupContext* pContext, SystemSeam& system, const char* pszTitle, InstallView& view,
                           SetupLog* pLog);

// A quiet run's installation of the title chosen: its pack loaded (LoadPackTitled) and installed through the
// seam. The run's exit code (SetupExitCode): 0 when installed, else the code of the cause.
int InstallTitledPack(SetupContext* pContext, const InstallSeam& seam, const char* pszTitle, SetupLog* pLog);
