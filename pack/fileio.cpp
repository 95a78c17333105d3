// The core's file streams, handed to the backend of the seam.
#include "pack/fileio.h"

#include <cstdio>

// Thin calls that forward to the file backend or open stream they are given and keep no state of
// their own. PackClose also frees the stream, so it ends every successful open. The two
// FileBackend methods measure a file through the backend's own Open.
PackFile* PackOpen(FileBackend& files, const char* pszPath, const char* pszMode) {
    return files.Open(pszPath, pszMode);
}

size_t PackRead(void* pBuffer, size_t nBytes, PackFile* pFile) { return pFile->Read(pBuffer, nBytes); }

size_t PackWrite(const void* pBuffer, size_t nBytes, PackFile* pFile) { return pFile->Write(pBuffer, nBytes); }

bool PackSeek(PackFile* pFile, int64_t nOffset, int nWhence) { return pFile->Seek(nOffset, nWhence); }

int64_t PackTell(PackFile* pFile) { return pFile->Tell(); }

bool PackFlush(PackFile* pFile, int bToDisk) { return pFile->Flush(bToDisk); }

bool PackClose(PackFile* pFile) {
    if (!pFile) return true;
    // The result is taken before the delete, which runs even when closing failed: the pointer is
    // dead either way.
    bool bWritten = pFile->Close();
    delete pFile;
    return bWritten;
}

bool PackRename(FileBackend& files, const char* pszFrom, const char* pszTo) { return files.Rename(pszFrom, pszTo); }

bool PackRemove(FileBackend& files, const char* pszPath) { return files.Remove(pszPath); }

int64_t PackReadableLength(FileBackend& files, const char* pszPath) { return files.ReadableLength(pszPath); }

PackFile* PackOpenToRead(FileBackend& files, const char* pszPath, int64_t* pnLength) {
    return files.OpenToRead(pszPath, pnLength);
}

int64_t FileBackend::ReadableLength(const char* pszPath) {
    PackFile* pFile = Open(pszPath, "rb");
    if (!pFile) return -1;
    // The offset at the end is the length, so an empty file gives 0, not -1.
    int64_t nLength = pFile->Seek(0, SEEK_END) ? pFile->Tell() : -1;
    PackClose(pFile);
    return nLength;
}

PackFile* FileBackend::OpenToRead(const char* pszPath, int64_t* pnLength) {
    PackFile* pFile = Open(pszPath, "rb");
    if (!pFile) return nullptr;
    int64_t nLength = pFile->Seek(0, SEEK_END) ? pFile->Tell() : -1;
    // Measuring left the position at the end; without this rewind the caller's first read would
    // give nothing.
    if (nLength < 0 || !pFile->Seek(0, SEEK_SET)) {
        PackClose(pFile);
        return nullptr;
    }
    *pnLength = nLength;
    return pFile;
}
