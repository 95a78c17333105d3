// The Office check of the installer: Word and Excel must be closed before a language is installed.
#pragma once

#include <windows.h>

#include "pack/setup_context.h"

enum OfficeCloseState { CLOSE_NONE = 0, CLOSE_WORD = 1, CLOSE_EXCEL = 2 };

#define OFFICE_GAVE_UP 6
#define OFFICE_CLOSED 7

// True when the user gave up (nothing may be installed); false when no Word or Excel main window
// exists, all were closed, or the dialog could not be shown.
bool CheckOfficeApps(HWND hwndOwner, SetupContext* pContext);
// Searches the two main windows again; true when either exists. With bUpdate it also shows the
// explanation and the close button in hwndDlg and acts on the application last asked to close.
bool FindOfficeWindows(HWND hwndDlg, bool bUpdate);
// The check of a quiet run, with no window: true when no Word or Excel main window exists, or all have
// gone; false when one stays. With bClose they are asked to close as the dialog's button asks them (Word
// first, Excel once Word has gone), and the check polls every 500 ms for up to nTimeoutSeconds.
bool CloseOfficeAppsQuietly(bool bClose, int nTimeoutSeconds);
