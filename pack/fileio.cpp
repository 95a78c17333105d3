// Buffered file streams over stdio with 1 MiB stream buffers, so 4096-byte chunks cost no system call each.
#include "pack/fileio.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "pack/fileio_os.h"

namespace {

const size_t STREAM_BUFFER_SIZE = 1 << 20;

std::atomic<int> g_nFailAt[FAULT_OP_COUNT];
std::atomic<int> g_nCount[FAULT_OP_COUNT];

// Counts the call and tells whether it is the one chosen to fail.
bool Faulted(FileFaultOp eOp) {
    int n = ++g_nCount[eOp];
    int nFailAt = g_nFailAt[eOp].load();
    return nFailAt != 0 && n == nFailAt;
}

}  // namespace

struct PackFile {
    FILE* pStream;
    char* pBuffer;
    bool bWriteFailed;
};

PackFile* PackOpen(const char* pszPath, const char* pszMode) {
    if (Faulted(FAULT_OPEN)) return nullptr;
    FILE* pStream = OsOpenFile(pszPath, pszMode);
    if (!pStream) return nullptr;
    PackFile* pFile = static_cast<PackFile*>(std::malloc(sizeof(PackFile)));
    if (!pFile) {
        std::fclose(pStream);
        return nullptr;
    }
    pFile->pStream = pStream;
    pFile->bWriteFailed = false;
    pFile->pBuffer = static_cast<char*>(std::malloc(STREAM_BUFFER_SIZE));
    if (pFile->pBuffer) std::setvbuf(pStream, pFile->pBuffer, _IOFBF, STREAM_BUFFER_SIZE);
    return pFile;
}

size_t PackRead(void* pBuffer, size_t nBytes, PackFile* pFile) {
    if (Faulted(FAULT_READ)) return 0;
    return std::fread(pBuffer, 1, nBytes, pFile->pStream);
}

size_t PackWrite(const void* pBuffer, size_t nBytes, PackFile* pFile) {
    if (Faulted(FAULT_WRITE)) {
        pFile->bWriteFailed = true;
        return 0;
    }
    size_t nWritten = std::fwrite(pBuffer, 1, nBytes, pFile->pStream);
    if (nWritten != nBytes) pFile->bWriteFailed = true;
    return nWritten;
}

int PackSeek(PackFile* pFile, int64_t nOffset, int nWhence) {
#ifdef _WIN32
    return _fseeki64(pFile->pStream, nOffset, nWhence);
#else
    return fseeko(pFile->pStream, static_cast<off_t>(nOffset), nWhence);
#endif
}

int64_t PackTell(PackFile* pFile) {
#ifdef _WIN32
    return _ftelli64(pFile->pStream);
#else
    return static_cast<int64_t>(ftello(pFile->pStream));
#endif
}

int PackFlush(PackFile* pFile, int bToDisk) {
    if (std::fflush(pFile->pStream) != 0) pFile->bWriteFailed = true;
    if (!pFile->bWriteFailed && bToDisk && !OsSyncFile(pFile->pStream)) pFile->bWriteFailed = true;
    return pFile->bWriteFailed ? 1 : 0;
}

int PackClose(PackFile* pFile) {
    if (!pFile) return 0;
    int nResult = std::fclose(pFile->pStream) != 0 || pFile->bWriteFailed ? 1 : 0;
    std::free(pFile->pBuffer);
    std::free(pFile);
    return nResult;
}

int PackRename(const char* pszFrom, const char* pszTo) {
    if (Faulted(FAULT_RENAME)) return 0;
    return OsRenameReplace(pszFrom, pszTo);
}

int PackRemove(const char* pszPath) { return OsRemoveFile(pszPath); }

void SetFileFault(FileFaultOp eOp, int nFailAt) { g_nFailAt[eOp] = nFailAt; }

int GetFileOpCount(FileFaultOp eOp) { return g_nCount[eOp].load(); }

void ResetFileFaults() {
    for (int i = 0; i < FAULT_OP_COUNT; ++i) {
        g_nFailAt[i] = 0;
        g_nCount[i] = 0;
    }
}
