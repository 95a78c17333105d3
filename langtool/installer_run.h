// One run of the installer: the answer file's unattended options, the log, the single-instance guard,
// the quiet installation without a window, and the outcome that becomes the exit code.
#pragma once

#include "langtool/setup_log.h"
#include "langtool/core/unattended.h"
#include "pack/seam.h"
#include "pack/setup_context.h"
#include "pack/win32/win32_system.h"

struct InstallerRun {
    SetupOptions options;
    SetupLog log;    // open only when Log= names a file that could be opened
    int nOutcome;    // a SetupExitCode, set by whichever flow ends the run
};

// Runs installer mode for the context start-up filled; returns the process exit code (0 unless
// the answer file asks for Quiet=1 or a Log=).
int RunInstaller(SetupContext* pContext);

// LOAD_FAILED: every pack with the title was opened and none loaded; LOAD_UNREADABLE: one of them could not
// be opened, so its bytes are not known to be at fault.
enum LoadOutcome { LOAD_OK, LOAD_NO_PACK, LOAD_FAILED, LOAD_UNREADABLE };

// Loads the pack of pszTitle into the context: the packs carrying the title are tried in list order,
// each recorded as "LanguageFile" before it is loaded; one that fails to load is reported in the
// status line (string 77) and the next is tried. szPackagePath then names the pack that loaded.
LoadOutcome LoadPackTitled(SetupContext* pContext, SystemSeam& system, const char* pszTitle, InstallView& view,
                           SetupLog* pLog);

