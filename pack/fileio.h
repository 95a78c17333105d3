// Buffered file streams for the portable core: one place for path mapping, large stream buffers and fault injection.
#pragma once

#include <cstddef>
#include <cstdint>

struct PackFile;

// Modes as for fopen ("rb", "r+b", "wb", "w+b"). Paths are Windows-shaped (backslashes);
// the Linux side maps them to slashes. Returns null on failure.
PackFile* PackOpen(const char* pszPath, const char* pszMode);
size_t PackRead(void* pBuffer, size_t nBytes, PackFile* pFile);
size_t PackWrite(const void* pBuffer, size_t nBytes, PackFile* pFile);
// whence as for fseek (SEEK_SET, SEEK_CUR, SEEK_END). Returns 0 on success.
int PackSeek(PackFile* pFile, int64_t nOffset, int nWhence);
int64_t PackTell(PackFile* pFile);
// Hands the buffered bytes to the system (they then outlive the process) and, with bToDisk, waits
// until they are on the disk. Returns 0 when every byte written so far got there.
int PackFlush(PackFile* pFile, int bToDisk);
// Returns 0 when every byte written reached the file, non-zero otherwise. Null is allowed.
int PackClose(PackFile* pFile);
// Replaces pszTo with pszFrom. Returns 1 on success.
int PackRename(const char* pszFrom, const char* pszTo);
// Returns 1 when the file was deleted.
int PackRemove(const char* pszPath);

// Fault injection for tests: the nth call (counting from 1 after ResetFileFaults) of the
// operation fails; 0 turns it off. Counters count every call, failing or not.
enum FileFaultOp { FAULT_OPEN, FAULT_READ, FAULT_WRITE, FAULT_RENAME, FAULT_OP_COUNT };
void SetFileFault(FileFaultOp eOp, int nFailAt);
int GetFileOpCount(FileFaultOp eOp);
void ResetFileFaults();
