// The operating system's side of the core's file streams; pack/posix and pack/win32 each provide it.
#pragma once

#include <cstdio>

FILE* OsOpenFile(const char* pszPath, const char* pszMode);
int OsRenameReplace(const char* pszFrom, const char* pszTo);  // 1 on success
int OsRemoveFile(const char* pszPath);                          // 1 on success
int OsSyncFile(FILE* pStream);  // the file's written bytes forced to the disk; 1 on success
