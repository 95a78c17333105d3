// The directory of Punctaloc's own executable, ending in a backslash.
#include "langtool/program_directory.h"

#include "pack/path.h"

void GetProgramDirectory(HINSTANCE hInstance, char* pszBuffer, DWORD nSize) {
    if (!pszBuffer || nSize == 0) return;
    DWORD nLength = GetModuleFileNameA(hInstance, pszBuffer, nSize);
    // A path that filled the buffer was cut short: it names no directory of ours, so none is kept.
    if (nLength >= nSize) nLength = 0;
    pszBuffer[nLength] = '\0';
    ProgramFolderOf(pszBuffer, pszBuffer, nSize);
}
