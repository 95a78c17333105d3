// The three top-level dialogs of Punctaloc, one per run mode; each returns the dialog's result.
#pragma once

#include "pack/setup_context.h"

int ShowLanguageDialog(SetupContext* pContext);  // installer, template 105
int ShowEditorDialog(SetupContext* pContext);    // editor, template 101
int ShowBatchDialog(SetupContext* pContext);     // batch builder, template 110
