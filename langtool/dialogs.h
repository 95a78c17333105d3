// The three top-level dialogs of Punctaloc, one per run mode; each returns the dialog's result.
#pragma once

#include "pack/setup_context.h"

class SetupLog;

// Installer, template 105: logs to pLog (when not null) and sets *pnOutcome (a SetupExitCode) when it ends the run.
int ShowLanguageDialog(SetupContext* pContext, SetupLog* pLog, int* pnOutcome);
int ShowEditorDialog(SetupContext* pContext);    // editor, template 101
int ShowBatchDialog(SetupContext* pContext);     // batch builder, template 110
