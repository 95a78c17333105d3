// The common Open and Save dialogs with their hooks: each returns the path the user chose.
#pragma once

#include <windows.h>
#include <commdlg.h>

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

// Asks for a file to read: true with its full path in szFile when one was chosen that opens for
// reading, else false ("File Creation Failed" is shown when it does not open). With bRemember
// the chosen file's folder is stored as InitialDir.
bool PromptOpenFile(HWND hwnd, FileDialogRequest* pRequest, bool bRemember);
// PromptOpenFile for a pack: a panel below the file list shows the title of the selected pack.
bool PromptOpenPack(HWND hwnd, FileDialogRequest* pRequest);
// Asks for the name of a file to write: true with its full path in szFile, false when the user
// cancelled or the file could not be written. Nothing is created or changed on disk.
bool PromptSaveFile(HWND hwnd, FileDialogRequest* pRequest);
