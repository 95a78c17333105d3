// Linux side of the core's file streams: Windows-shaped paths are mapped to slashes.
#include "pack/fileio_os.h"
#include "pack/posix/posix_path.h"

#include <cstdio>
#include <unistd.h>

FILE* OsOpenFile(const char* pszPath, const char* pszMode) {
    PosixPath path(pszPath);
    return std::fopen(path.c_str(), pszMode);
}

int OsRenameReplace(const char* pszFrom, const char* pszTo) {
    PosixPath from(pszFrom), to(pszTo);
    return std::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

int OsSyncFile(FILE* pStream) { return fsync(fileno(pStream)) == 0 ? 1 : 0; }

int OsRemoveFile(const char* pszPath) {
    PosixPath path(pszPath);
    return unlink(path.c_str()) == 0 ? 1 : 0;
}
