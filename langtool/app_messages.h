// What Punctaloc's dialogs share: private window messages to and from their workers, results and the timer id.
#pragma once

#include <windows.h>

#define MSG_JOB_DONE (WM_APP + 0)       // worker succeeded
#define MSG_JOB_FAILED (WM_APP + 1)     // worker failed
#define MSG_JOB_CANCELLED (WM_APP + 2)  // batch build cancelled
#define MSG_START_JOB (WM_APP + 3)      // a dialog asks itself to start its worker

// Dialog results (the Office check has its own two).
#define DIALOG_DONE 1       // OK, Close, or the dialog's work done
#define DIALOG_CANCELLED 2  // Cancel, Esc or the close box; the batch dialog always ends with it
#define DIALOG_NO_PACK 0    // the language dialog: its folder holds no pack

// The id of the one timer a dialog keeps.
#define DIALOG_TIMER_ID 1
