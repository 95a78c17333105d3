// The platform's own file backend, which the platform's SystemSeam gives as its files; pack/posix and
// pack/win32 each provide it and the calls on an open file of the system that the core's buffered file
// (pack/os_file.cpp) is made of.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/seam.h"

FileBackend& PlatformFileBackend();

// An open file of the system: a descriptor on Linux, a HANDLE on Windows.
typedef intptr_t OsHandle;

// Opens with an fopen mode ("rb", "r+b", "wb", "w+b"; "wbx" and "w+bx" as "wb" and "w+b" but only where no
// file is, a link included; "rbs" as "rb", kept from writers while open where the system can; any of them
// ending in "l" to hold the file alone); false on failure or any other mode.
bool OsOpen(const char* pszPath, const char* pszMode, OsHandle* pHandle);
// The fopen mode without a closing "l", which asks for the file held alone, into szOut: true when it had one.
bool TakeAloneMode(const char* pszMode, char (&szOut)[8]);
// Bytes read, 0 at the end of the file, -1 on failure.
int64_t OsRead(OsHandle hFile, void* pBuffer, size_t nBytes);
// Bytes written (possibly fewer than asked), -1 on failure.
int64_t OsWrite(OsHandle hFile, const void* pBuffer, size_t nBytes);
// Moves the system's file position (whence as for fseek); the new position, -1 on failure.
int64_t OsSeek(OsHandle hFile, int64_t nOffset, int nWhence);
// The file's length, the system's position left where it is; -1 when the system gives none for this
// kind of file (a seek to the end measures it then).
int64_t OsLength(OsHandle hFile);
// The open file's identity (Windows: the volume serial number and the file index; Linux: st_dev and st_ino);
// false when the system gives none.
bool OsIdentity(OsHandle hFile, uint64_t* pnVolume, uint64_t* pnIndex);
// Puts the file's bytes on the disk; true on success.
bool OsSync(OsHandle hFile);
// Starts putting the bytes written in the given range on the disk and returns without waiting for it.
void OsStartWriteback(OsHandle hFile, int64_t nOffset, int64_t nBytes);
// True on success.
bool OsClose(OsHandle hFile);

// The core's buffered file over a system file OsOpen opened with pszMode (closed when memory is short:
// null then). Reads and writes the mode does not allow fail as they do on a stdio stream.
PackFile* NewOsFile(OsHandle hFile, const char* pszMode);
