// The core's file streams, handed to the backend of the seam.
#include "pack/fileio.h"

#include <atomic>
#include <cstdio>

#include "pack/fileio_os.h"

namespace {

std::atomic<FileBackend*> g_pBackend{nullptr};

}  // namespace

FileBackend& GetFileBackend() {
    FileBackend* pBackend = g_pBackend.load();
    return pBackend ? *pBackend : PlatformFileBackend();
}

FileBackend* SetFileBackend(FileBackend* pBackend) {
    FileBackend* pOld = g_pBackend.exchange(pBackend);
    return pOld ? pOld : &PlatformFileBackend();
}

PackFile* PackOpen(const char* pszPath, const char* pszMode) { return GetFileBackend().Open(pszPath, pszMode); }

size_t PackRead(void* pBuffer, size_t nBytes, PackFile* pFile) { return pFile->Read(pBuffer, nBytes); }

size_t PackWrite(const void* pBuffer, size_t nBytes, PackFile* pFile) { return pFile->Write(pBuffer, nBytes); }

int PackSeek(PackFile* pFile, int64_t nOffset, int nWhence) { return pFile->Seek(nOffset, nWhence); }

int64_t PackTell(PackFile* pFile) { return pFile->Tell(); }

int PackFlush(PackFile* pFile, int bToDisk) { return pFile->Flush(bToDisk); }

int PackClose(PackFile* pFile) {
    if (!pFile) return 0;
    int nResult = pFile->Close();
    delete pFile;
    return nResult;
}

int PackRename(const char* pszFrom, const char* pszTo) { return GetFileBackend().Rename(pszFrom, pszTo); }

int PackRemove(const char* pszPath) { return GetFileBackend().Remove(pszPath); }

int64_t PackReadableLength(const char* pszPath) { return GetFileBackend().ReadableLength(pszPath); }

PackFile* PackOpenToRead(const char* pszPath, int64_t* pnLength) {
    return GetFileBackend().OpenToRead(pszPath, pnLength);
}

int64_t FileBackend::ReadableLength(const char* pszPath) {
    PackFile* pFile = Open(pszPath, "rb");
    if (!pFile) return -1;
    int64_t nLength = pFile->Seek(0, SEEK_END) == 0 ? pFile->Tell() : -1;
    PackClose(pFile);
    return nLength;
}

PackFile* FileBackend::OpenToRead(const char* pszPath, int64_t* pnLength) {
    PackFile* pFile = Open(pszPath, "rb");
    if (!pFile) return nullptr;
    int64_t nLength = pFile->Seek(0, SEEK_END) == 0 ? pFile->Tell() : -1;
    if (nLength < 0 || pFile->Seek(0, SEEK_SET) != 0) {
        PackClose(pFile);
        return nullptr;
    }
    *pnLength = nLength;
    return pFile;
}
