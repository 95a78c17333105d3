// Operations all of Punctaloc's dialogs and workers share: string-table message boxes, status and log
// lines, the caption, the keyboard focus and the enabling of controls.
#pragma once

#include <windows.h>

#include <cstdarg>

#include "common/ui_language.h"

// Characters of a formatted string-table text, with the terminator (the most wvsprintfA writes).
#define RES_TEXT_SIZE 1024

// String-table entry nStringId of hwnd's module formatted with the arguments into pszOut (RES_TEXT_SIZE).
void FormatResString(HWND hwnd, char* pszOut, int nStringId, ...);
void FormatResStringV(HWND hwnd, char* pszOut, int nStringId, va_list args);
// The program's English entry, whatever the dialogs speak: for texts that tools read, such as the log.
void FormatEnglishResStringV(char* pszOut, int nStringId, va_list args);
// Message box with string-table text (formatted with the arguments) and caption; returns the button.
// Caption id 0 leaves the caption to the system ("Error").
int ResMessageBox(HWND hwndOwner, int nTextId, int nCaptionId, UINT uType, ...);
// Formatted string-table entry into static control nControlId of the dialog.
void SetStatusText(HWND hwndDlg, int nControlId, int nStringId, ...);
// Formatted string-table entry appended to list box nListId and scrolled into view.
void AppendLogLine(HWND hwndDlg, int nListId, int nStringId, ...);

// Sets the dialog's caption to the program's title, loaded at start-up; an empty title leaves the
// template's caption.
void SetDialogCaption(HWND hwndDlg, const char* pszAppTitle);
// Moves the keyboard focus to control nId the way the dialog manager does, keeping the default button right.
void FocusControl(HWND hwndDlg, int nId);
// Enables or disables a dialog control; when it loses its enabling while it has the keyboard
// focus, the focus moves on to the next control that can take it, so it is never lost.
void EnableDialogControl(HWND hwndDlg, int nId, BOOL bEnable);
