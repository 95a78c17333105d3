// Placeholder until the language dialog is built: shows nothing.
#include "langtool/dialogs.h"

int ShowLanguageDialog(SetupContext*) { return 0; }
