// The Linux file backend: stdio streams, Windows-shaped paths mapped to slashes.
#include "pack/fileio_os.h"

#include <unistd.h>

#include <cstdio>

#include "pack/posix/posix_path.h"

namespace {

int SyncStream(FILE* pStream) { return fsync(fileno(pStream)) == 0 ? 0 : 1; }

class PosixFiles : public FileBackend {
public:
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        return NewStdioFile(std::fopen(PosixPath(pszPath).c_str(), pszMode), SyncStream);
    }
    int Rename(const char* pszFrom, const char* pszTo) override {
        return std::rename(PosixPath(pszFrom).c_str(), PosixPath(pszTo).c_str()) == 0 ? 1 : 0;
    }
    int Remove(const char* pszPath) override { return unlink(PosixPath(pszPath).c_str()) == 0 ? 1 : 0; }
};

}  // namespace

FileBackend& PlatformFileBackend() {
    static PosixFiles files;
    return files;
}
