// The directory of Punctaloc's own executable, lower case, ending in a backslash.
#include "langtool/program_directory.h"

#include "langtool/core/command_line.h"

void GetProgramDirectory(HINSTANCE hInstance, char* pszBuffer, DWORD nSize) {
    if (!pszBuffer || nSize == 0) return;
    DWORD nLength = GetModuleFileNameA(hInstance, pszBuffer, nSize);
    // A path cut to the buffer is terminated on every system version.
    pszBuffer[nLength < nSize ? nLength : nSize - 1] = '\0';
    TrimProgramDirectory(pszBuffer);
}
