// Operations all of Punctaloc's dialogs and workers share: string-table message boxes, status and log lines.
#pragma once

#include <windows.h>

// Message box with string-table text (formatted with the arguments) and caption; returns the button.
int ResMessageBox(HWND hwndOwner, int nTextId, int nCaptionId, UINT uType, ...);
// Formatted string-table entry into static control nControlId of the dialog.
void SetStatusText(HWND hwndDlg, int nControlId, int nStringId, ...);
// Formatted string-table entry appended to list box nListId and scrolled into view.
void AppendLogLine(HWND hwndDlg, int nListId, int nStringId, ...);
