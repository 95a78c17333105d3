// The directory of Punctaloc's own executable, ending in a backslash: the folder "#" puts the language
// folder in, the same one the command file's "[]" names.
#pragma once

#include <windows.h>

// Fills pszBuffer (nSize bytes) with the module's folder as ProgramFolderOf gives it: the path up to and
// including its last backslash, its letters as written. Empty when the path does not fit or names no
// absolute folder.
void GetProgramDirectory(HINSTANCE hInstance, char* pszBuffer, DWORD nSize);
