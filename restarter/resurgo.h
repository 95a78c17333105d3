// Resurgo's process-wide values and the operations its start-up and dialogs share.
#pragma once

#include <windows.h>

#include <cstddef>

#include "restarter/core/restart_logic.h"

// The wait dialog's timer.
constexpr UINT_PTR RESTART_TIMER_ID = 1;

extern HINSTANCE g_hInstance;
extern HWND g_hwndPunctara;  // the watched window; 0 when none could be read

// Trace points: they produce no output, so they compile to nothing.
#define Trace(...) ((void)0)

// True when the registry says that a new installation has taken place.
BOOL RegistryNewInstallation();
// out (cbOut bytes) receives the installation directory followed by szName: the SRCDir value,
// or Resurgo's own folder when that value is missing, unreadable, longer than the 255
// characters it may hold, or not absolute. Returns 1, or 0 (out empty) when out is null, no
// directory is usable, or the path and its terminator do not fit into out.
int MakeSourcePath(const char* szName, char* out, std::size_t cbOut);
// Starts Punctr.exe from the installation directory when it is there.
void LaunchMainApplication();
// out (RESURGO_TEXT_SIZE bytes) receives a text of resurgo.ini, or its default.
void LoadResurgoText(ResurgoText id, char* out);

INT_PTR CALLBACK WaitDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LaunchPromptProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
