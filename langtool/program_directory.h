// The directory of Punctaloc's own executable, lower case, ending in a backslash.
#pragma once

#include <windows.h>

// Fills pszBuffer (nSize bytes) with the module's path, lowered and cut after the backslash before ".exe".
void GetProgramDirectory(HINSTANCE hInstance, char* pszBuffer, DWORD nSize);
