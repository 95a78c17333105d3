// The editor's Add... command and the target directory dialog it asks with.
#pragma once

#include <windows.h>

#include "pack/setup_context.h"

// Appends or replaces an entry; 1 when one was, else 0.
int AddComponentFile(HWND hwnd, SetupContext* pContext);
// Template 103; creation parameter the PackEntry to fill. Result 1 (written) or 2 (unchanged).
INT_PTR CALLBACK TargetDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
