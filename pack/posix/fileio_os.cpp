// The Linux file backend: files of the system by open, read, write and lseek, Windows-shaped paths mapped
// to slashes.
#include "pack/fileio_os.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "pack/posix/posix_path.h"

namespace {

class PosixFiles : public FileBackend {
public:
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        OsHandle hFile;
        return OsOpen(pszPath, pszMode, &hFile) ? NewOsFile(hFile, pszMode) : nullptr;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override {
        return std::rename(PosixPath(pszFrom).c_str(), PosixPath(pszTo).c_str()) == 0;
    }
    bool Remove(const char* pszPath) override { return unlink(PosixPath(pszPath).c_str()) == 0; }
    // Two calls on the path instead of an open, a measure and a close.
    int64_t ReadableLength(const char* pszPath) override {
        const PosixPath path(pszPath);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return -1;
        return static_cast<int64_t>(st.st_size);
    }
    // Without blocking, so a pipe is refused by its kind instead of waiting for a writer at the open.
    PackFile* OpenToRead(const char* pszPath, int64_t* pnLength) override {
        int fd;
        do {
            fd = open(PosixPath(pszPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return nullptr;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return nullptr;
        }
        // A regular file reads alike with or without O_NONBLOCK.
        *pnLength = static_cast<int64_t>(st.st_size);
        return NewOsFile(fd, "rb");
    }
};

}  // namespace

FileBackend& PlatformFileBackend() {
    static PosixFiles files;
    return files;
}

bool OsOpen(const char* pszPath, const char* pszMode, OsHandle* pHandle) {
    // A mode ending in "l": the file is held alone (see FileBackend::Open).
    char szMode[8];
    const bool bAlone = TakeAloneMode(pszMode, szMode);
    pszMode = szMode;
    int nFlags;
    if (std::strcmp(pszMode, "rb") == 0 || std::strcmp(pszMode, "rbs") == 0)
        nFlags = O_RDONLY;
    else if (std::strcmp(pszMode, "r+b") == 0)
        nFlags = O_RDWR;
    else if (std::strcmp(pszMode, "wb") == 0)
        nFlags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (std::strcmp(pszMode, "wbx") == 0)
        nFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    else if (std::strcmp(pszMode, "w+bx") == 0)
        nFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    else if (std::strcmp(pszMode, "w+b") == 0)
        nFlags = O_RDWR | O_CREAT | O_TRUNC;
    else
        return false;
    int fd;
    do {
        fd = open(PosixPath(pszPath).c_str(), nFlags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    if (bAlone) {
        // A holder that deleted the file after this open found it is done with it: that file is no one's.
        struct stat st;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
            close(fd);
            return false;
        }
    }
    *pHandle = fd;
    return true;
}

int64_t OsRead(OsHandle hFile, void* pBuffer, size_t nBytes) {
    ssize_t n;
    do {
        n = read(static_cast<int>(hFile), pBuffer, nBytes);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t OsWrite(OsHandle hFile, const void* pBuffer, size_t nBytes) {
    ssize_t n;
    do {
        n = write(static_cast<int>(hFile), pBuffer, nBytes);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t OsSeek(OsHandle hFile, int64_t nOffset, int nWhence) {
    return lseek(static_cast<int>(hFile), static_cast<off_t>(nOffset), nWhence);
}

int64_t OsLength(OsHandle hFile) {
    struct stat st;
    if (fstat(static_cast<int>(hFile), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool OsIdentity(OsHandle hFile, uint64_t* pnVolume, uint64_t* pnIndex) {
    struct stat st;
    if (fstat(static_cast<int>(hFile), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    *pnVolume = static_cast<uint64_t>(st.st_dev);
    *pnIndex = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool OsSync(OsHandle hFile) { return fdatasync(static_cast<int>(hFile)) == 0; }

void OsStartWriteback(OsHandle hFile, int64_t nOffset, int64_t nBytes) {
    sync_file_range(static_cast<int>(hFile), nOffset, nBytes, SYNC_FILE_RANGE_WRITE);
}

bool OsClose(OsHandle hFile) { return close(static_cast<int>(hFile)) == 0; }
