// The three top-level dialogs of Punctaloc, one per run mode; each returns the dialog's result.
#pragma once

#include "pack/setup_context.h"

struct InstallerRun;

// Installer, template 105: sets the run's outcome and logs to its log.
int ShowLanguageDialog(SetupContext* pContext, InstallerRun* pRun);
int ShowEditorDialog(SetupContext* pContext);    // editor, template 101
int ShowBatchDialog(SetupContext* pContext);     // batch builder, template 110
