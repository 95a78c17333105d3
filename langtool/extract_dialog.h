// The editor's extraction progress dialog (template 104): installs the pack in hand on the install worker.
#pragma once

#include <windows.h>

#include "pack/setup_context.h"

// Runs the dialog owned by hwndOwner; 1 when the installation finished, 2 when the user closed the
// dialog after a failure, or when another installation holds the pack's folder (a message box says so and
// nothing is installed). It returns only after its worker has.
int ShowExtractDialog(HWND hwndOwner, SetupContext* pContext);
