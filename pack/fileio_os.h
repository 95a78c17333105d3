// The platform's own file backend; pack/posix and pack/win32 each provide it.
#pragma once

#include <cstdio>

#include "pack/seam.h"

FileBackend& PlatformFileBackend();

// The core's file over an open stdio stream with a 1 MiB buffer, so 4096-byte chunks cost no system
// call each; pSync puts the stream's bytes on the disk (0 on success). Null, the stream closed,
// when memory is short.
PackFile* NewStdioFile(FILE* pStream, int (*pSync)(FILE*));
