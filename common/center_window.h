// Centre a window over another window or the desktop, keeping it on the screen.
#pragma once

#include <windows.h>

void CenterWindow(HWND hwnd, HWND hwndOver);
