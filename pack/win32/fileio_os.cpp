// Windows side of the core's file streams.
#include "pack/fileio_os.h"

#include <windows.h>

#include <io.h>

#include <cstdio>

FILE* OsOpenFile(const char* pszPath, const char* pszMode) { return std::fopen(pszPath, pszMode); }

int OsRenameReplace(const char* pszFrom, const char* pszTo) {
    return MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int OsSyncFile(FILE* pStream) { return _commit(_fileno(pStream)) == 0 ? 1 : 0; }

int OsRemoveFile(const char* pszPath) { return DeleteFileA(pszPath) ? 1 : 0; }
