// The editor's common Open and Save dialogs, and its Open... and New... commands.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "pack/setup_context.h"

// Callers zero the whole block and set the fields they need.
struct FileDialogRequest {
    const char* pszFilter;      // (description, pattern) pairs of NUL-ended texts, ended by an empty one
    char szFile[MAX_PATH];      // in: initial name; out: the chosen full path
    const char* pszTitle;
    const char* pszInitialDir;
    HINSTANCE hInstance;
    LPOFNHOOKPROC pfnHook;      // Open dialog only
    int nTemplateId;            // Open dialog only: child template for the hook
};

// The chosen file opened for reading (the caller closes it), or INVALID_HANDLE_VALUE.
// With bRemember non-zero the chosen file's folder is stored as InitialDir.
HANDLE PromptOpenFile(HWND hwnd, FileDialogRequest* pRequest, int bRemember);
// Asks for the name of a file to write and returns 1 with its full path in szFile, or 0 when the
// user cancelled or the file could not be written. Nothing is created or changed on disk.
int PromptSaveFile(HWND hwnd, FileDialogRequest* pRequest);

UINT_PTR CALLBACK SaveFileHookProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK OpenPackHookProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

int OpenPackFile(HWND hwnd, SetupContext* pContext);
int NewPackFile(HWND hwnd, SetupContext* pContext);
