// Placeholder until the editor dialog is built: shows nothing.
#include "langtool/dialogs.h"

int ShowEditorDialog(SetupContext*) { return 0; }
