// Private window messages between Punctaloc's dialogs and their workers (wParam and lParam are 0).
#pragma once

#include <windows.h>

#define MSG_JOB_DONE (WM_APP + 0)       // worker succeeded
#define MSG_JOB_FAILED (WM_APP + 1)     // worker failed
#define MSG_JOB_CANCELLED (WM_APP + 2)  // batch build cancelled
#define MSG_START_JOB (WM_APP + 3)      // a dialog asks itself to start its worker
