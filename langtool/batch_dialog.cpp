// Placeholder until the batch dialog is built: shows nothing.
#include "langtool/dialogs.h"

int ShowBatchDialog(SetupContext*) { return 0; }
