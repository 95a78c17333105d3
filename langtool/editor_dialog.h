// The pack editor's operations that its commands share (the editor dialog itself is
// ShowEditorDialog in dialogs.h).
#pragma once

#include <windows.h>

#include "pack/setup_context.h"

INT_PTR CALLBACK EditorDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ExtractProgressProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

void EnableEditorButtons(HWND hwnd, int nMask);
void FormatEntryLine(char* pszOut, const char* pszSourcePath, const char* pszTargetDir);
#define ENTRY_LINE_SIZE (PACK_PATH_SIZE + PACK_TARGET_SIZE + 2)  // room for any entry's line
int ClearPack(HWND hwnd, SetupContext* pContext);
void RefreshEntryList(HWND hwnd, SetupContext* pContext);
void ShowTitleField(HWND hwnd, SetupContext* pContext);
int DeleteSelectedEntries(HWND hwnd, SetupContext* pContext);
int SaveEditedPack(HWND hwnd, SetupContext* pContext);
int ExtractPack(HWND hwnd, SetupContext* pContext);
void UpdateEditorCaption(HWND hwnd, SetupContext* pContext);

// Enables or disables a dialog control; when it loses its enabling while it has the keyboard
// focus, the focus moves on to the next control that can take it, so it is never lost.
void EnableDialogControl(HWND hwndDlg, int nId, BOOL bEnable);
