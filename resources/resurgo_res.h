// Resource ids of Resurgo, shared by resurgo.rc and the code.
#pragma once

#define IDD_WAIT 101
#define IDD_LAUNCH_PROMPT 102
#define IDB_LAUNCH_PICTURE 103
#define IDI_RESURGO 104

#define IDC_WAIT_TEXT 1000
#define IDC_LAUNCH_TEXT 1001
