// The Windows file backend: stdio streams of the runtime, renames and deletions by Win32 calls.
#include "pack/fileio_os.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

int SyncStream(FILE* pStream) {
    HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pStream)));
    return hFile != INVALID_HANDLE_VALUE && FlushFileBuffers(hFile) ? 0 : 1;
}

class Win32Files : public FileBackend {
public:
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        return NewStdioFile(std::fopen(pszPath, pszMode), SyncStream);
    }
    int Rename(const char* pszFrom, const char* pszTo) override {
        return MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
    }
    int Remove(const char* pszPath) override { return DeleteFileA(pszPath) ? 1 : 0; }
};

}  // namespace

FileBackend& PlatformFileBackend() {
    static Win32Files files;
    return files;
}
