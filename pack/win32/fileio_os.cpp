// The Windows file backend: files of the system by CreateFileA, ReadFile, WriteFile and SetFilePointerEx;
// renames and deletions by their Win32 calls.
#include "pack/fileio_os.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The most one ReadFile or WriteFile call is asked for (its count is 32 bits).
const size_t MAX_CALL = 1u << 30;

HANDLE Handle(OsHandle hFile) { return reinterpret_cast<HANDLE>(hFile); }

class Win32Files : public FileBackend {
public:
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        OsHandle hFile;
        return OsOpen(pszPath, pszMode, &hFile) ? NewOsFile(hFile, pszMode) : nullptr;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override {
        return MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    bool Remove(const char* pszPath) override { return DeleteFileA(pszPath) != 0; }
    // The file's attributes instead of an open, a measure and a close. A file that another program holds
    // without sharing it for reading is measured here and refused when it is opened to be copied.
    int64_t ReadableLength(const char* pszPath) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
            return -1;
        return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    // Files on a disk only: a device or pipe opens but is refused.
    PackFile* OpenToRead(const char* pszPath, int64_t* pnLength) override {
        OsHandle hFile;
        if (!OsOpen(pszPath, "rb", &hFile)) return nullptr;
        LARGE_INTEGER size;
        if (GetFileType(Handle(hFile)) != FILE_TYPE_DISK || !GetFileSizeEx(Handle(hFile), &size)) {
            OsClose(hFile);
            return nullptr;
        }
        *pnLength = size.QuadPart;
        return NewOsFile(hFile, "rb");
    }
};

}  // namespace

FileBackend& PlatformFileBackend() {
    static Win32Files files;
    return files;
}

bool OsOpen(const char* pszPath, const char* pszMode, OsHandle* pHandle) {
    // A mode ending in "l": the file is held alone (see FileBackend::Open).
    char szMode[8];
    const bool bAlone = TakeAloneMode(pszMode, szMode);
    pszMode = szMode;
    DWORD dwAccess;
    DWORD dwCreation;
    // Shared for reading and writing, as the runtime's fopen shares its files, unless held alone; a pack is
    // read shared with readers only, so no writer changes it while it is open.
    DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (std::strcmp(pszMode, "rbs") == 0) {
        dwAccess = GENERIC_READ;
        dwCreation = OPEN_EXISTING;
        dwShare = FILE_SHARE_READ;
    } else if (std::strcmp(pszMode, "rb") == 0) {
        dwAccess = GENERIC_READ;
        dwCreation = OPEN_EXISTING;
    } else if (std::strcmp(pszMode, "r+b") == 0) {
        dwAccess = GENERIC_READ | GENERIC_WRITE;
        dwCreation = OPEN_EXISTING;
    } else if (std::strcmp(pszMode, "wb") == 0) {
        dwAccess = GENERIC_WRITE;
        dwCreation = CREATE_ALWAYS;
    } else if (std::strcmp(pszMode, "wbx") == 0) {
        dwAccess = GENERIC_WRITE;
        dwCreation = CREATE_NEW;
    } else if (std::strcmp(pszMode, "w+bx") == 0) {
        dwAccess = GENERIC_READ | GENERIC_WRITE;
        dwCreation = CREATE_NEW;
    } else if (std::strcmp(pszMode, "w+b") == 0) {
        dwAccess = GENERIC_READ | GENERIC_WRITE;
        dwCreation = CREATE_ALWAYS;
    } else {
        return false;
    }
    HANDLE hFile = CreateFileA(pszPath, dwAccess, bAlone ? 0 : dwShare, nullptr, dwCreation, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    *pHandle = reinterpret_cast<OsHandle>(hFile);
    return true;
}

int64_t OsRead(OsHandle hFile, void* pBuffer, size_t nBytes) {
    DWORD dwRead = 0;
    if (!ReadFile(Handle(hFile), pBuffer, static_cast<DWORD>(nBytes < MAX_CALL ? nBytes : MAX_CALL), &dwRead, nullptr))
        return -1;
    return dwRead;
}

int64_t OsWrite(OsHandle hFile, const void* pBuffer, size_t nBytes) {
    DWORD dwWritten = 0;
    if (!WriteFile(Handle(hFile), pBuffer, static_cast<DWORD>(nBytes < MAX_CALL ? nBytes : MAX_CALL), &dwWritten,
                   nullptr))
        return -1;
    return dwWritten;
}

int64_t OsSeek(OsHandle hFile, int64_t nOffset, int nWhence) {
    DWORD dwMethod = nWhence == SEEK_SET ? FILE_BEGIN : nWhence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = nOffset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(Handle(hFile), distance, &position, dwMethod)) return -1;
    return position.QuadPart;
}

int64_t OsLength(OsHandle hFile) {
    LARGE_INTEGER size;
    return GetFileSizeEx(Handle(hFile), &size) ? size.QuadPart : -1;
}

bool OsIdentity(OsHandle hFile, uint64_t* pnVolume, uint64_t* pnIndex) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Handle(hFile), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *pnVolume = info.dwVolumeSerialNumber;
    *pnIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool OsSync(OsHandle hFile) { return FlushFileBuffers(Handle(hFile)) != 0; }

// Windows has no call that starts a write-out without waiting for it.
void OsStartWriteback(OsHandle, int64_t, int64_t) {}

bool OsClose(OsHandle hFile) { return CloseHandle(Handle(hFile)) != 0; }
