// The operations Resurgo's start-up and dialogs share, and the entries of its two dialogs.
#pragma once

#include <windows.h>

#include <cstddef>

#include "restarter/core/restart_logic.h"

// True when the registry says that a new installation has taken place.
BOOL RegistryNewInstallation();
// pszOut (nOutSize bytes) receives the installation directory followed by pszName: the SRCDir
// value, or Resurgo's own folder when that value is missing, unreadable, longer than the 255
// characters it may hold, or not absolute. True, or false (pszOut empty) when pszOut is null,
// no directory is usable, or the path and its terminator do not fit into pszOut.
bool MakeSourcePath(const char* pszName, char* pszOut, std::size_t nOutSize);
// Starts Punctr.exe from the installation directory when it is there.
void LaunchMainApplication();
// pszOut (RESURGO_TEXT_SIZE bytes) receives a text of resurgo.ini, or by default the text that window
// hwndShowing shows now: its template's, in the user's language.
void LoadResurgoText(ResurgoText eText, HWND hwndShowing, char* pszOut);

// The wait dialog: returns once hwndPunctara is gone.
void ShowWaitDialog(HINSTANCE hInstance, HWND hwndPunctara);
// The launch prompt: IDYES when the user wants the application started, else IDNO.
INT_PTR ShowLaunchPrompt(HINSTANCE hInstance);
