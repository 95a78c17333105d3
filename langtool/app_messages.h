// Private window messages between Punctaloc's dialogs and their workers (wParam and lParam are 0).
#pragma once

#define MSG_JOB_DONE 0x8000       // worker succeeded
#define MSG_JOB_FAILED 0x8001     // worker failed
#define MSG_JOB_CANCELLED 0x8002  // batch build cancelled
#define MSG_START_JOB 0x8003      // a dialog asks itself to start its worker
