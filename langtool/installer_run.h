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

