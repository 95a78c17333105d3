// The core's file streams: every open, read, write, rename and removal of a pack or component file
// passes here, on to the file backend of the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/seam.h"

// Bytes a payload copy moves per read and write: more than the file layer's own buffer, so a block goes
// straight between the file and the caller's buffer, and little enough to stay in the processor's cache
// between the read and the write, which larger blocks do not.
const size_t COPY_BLOCK = 256 * 1024;

// Every call says success the same way: true, or for reads and writes the bytes moved. The files are
// those of the seam the caller was given (SystemSeam::Files); the core keeps no backend of its own.

// Modes as for fopen ("rb", "r+b", "wb", "w+b"; "wbx" and "w+bx" as "wb" and "w+b" but only where no file is,
// a link included; "rbs" as "rb", kept from writers while open where the system can), each also ending in
// "l": the file held alone while it is open (see FileBackend::Open).
// Paths are Windows-shaped (backslashes); the Linux side maps them to slashes. Returns null on failure.
PackFile* PackOpen(FileBackend& files, const char* pszPath, const char* pszMode);
size_t PackRead(void* pBuffer, size_t nBytes, PackFile* pFile);
size_t PackWrite(const void* pBuffer, size_t nBytes, PackFile* pFile);
// whence as for fseek (SEEK_SET, SEEK_CUR, SEEK_END). True on success.
bool PackSeek(PackFile* pFile, int64_t nOffset, int nWhence);
int64_t PackTell(PackFile* pFile);
// Writes what is buffered and hands it to the system, so it outlives the process; with bToDisk the
// system also puts it on the disk before the call returns. True on success.
bool PackFlush(PackFile* pFile, int bToDisk = 1);
// True when every byte written reached the file (and for null). The file is closed whatever the result.
bool PackClose(PackFile* pFile);
// Replaces pszTo with pszFrom. True on success.
bool PackRename(FileBackend& files, const char* pszFrom, const char* pszTo);
// True when the file was deleted.
bool PackRemove(FileBackend& files, const char* pszPath);
// Length of a regular file that can be read; -1 when there is none (missing, a folder, not readable).
int64_t PackReadableLength(FileBackend& files, const char* pszPath);
// A regular file opened for reading, its length in *pnLength; null when there is none (as above).
PackFile* PackOpenToRead(FileBackend& files, const char* pszPath, int64_t* pnLength);
