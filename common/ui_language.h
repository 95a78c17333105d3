// The language a program's dialogs and texts speak, chosen once at start-up, and resources loaded in it.
#pragma once

#include <windows.h>

#include "common/ui_language_choice.h"

// Chooses the language from the thread's user-interface language among the languages of the program's
// dialog nProbeDialogId, and makes it the main thread's interface language too.
void InitUiLanguage(HINSTANCE hInstance, int nProbeDialogId);
// The language chosen at start-up; English before InitUiLanguage.
LANGID UiLanguage();

// The dialog template nId in language lang, else in English; null when the program has none.
const DLGTEMPLATE* LoadDialogTemplate(HINSTANCE hInstance, int nId, LANGID lang);
// DialogBoxParamA with template nId in the chosen language.
INT_PTR UiDialogBox(HINSTANCE hInstance, int nId, HWND hwndOwner, DLGPROC pfnDialog, LPARAM lParam);

// String-table entry nId in exactly language lang: its length, then its UTF-16 text (not terminated).
// Null when the table has no such entry, or leaves it empty.
const WCHAR* FindStringIn(HINSTANCE hInstance, UINT nId, LANGID lang);
// String-table entry nId in language lang (else in English) converted to the ANSI code page, cut to
// fit nSize characters with the terminator, as LoadStringA does; its length, 0 when there is none.
int LoadStringIn(HINSTANCE hInstance, UINT nId, LANGID lang, char* pszOut, int nSize);
// The same in the chosen language.
int LoadUiString(HINSTANCE hInstance, UINT nId, char* pszOut, int nSize);
