// Windows path rules, written once for the whole tree: separators, roots, climbs held at a floor, device and
// plain file names, absolute directories, joining a directory and a name, and the program's own folder.
#pragma once

#include <cstddef>

// "\" or "/": Windows takes either as a separator.
bool IsPathSeparator(char c);

// Length of the root a path starts with: 3 for "X:\", up to and including the separator after the share for
// "\\server\share\" (the whole text when it ends after the share); 0 for any other path. Either separator
// counts, as on Windows. A path with a root names the same place whatever the current drive and folder.
size_t PathRootLength(const char* pszPath);

// True for a directory that does not depend on the current drive or folder: "X:\" or "\\server\share" (on
// Linux also "\" and a name, the Linux root "/" that "\" becomes there).
bool IsAbsoluteDirectoryPath(const char* pszPath);

// Length of a path's folder part: up to and including its last separator (either); 0 when it has none.
size_t PathFolderLength(const char* pszPath);

// The text just after the last backslash of pszPath, or the whole text when it has none; null for null. The
// base name of a path as a pack stores it: only a backslash ends a folder there.
const char* BaseNameOf(const char* pszPath);
char* BaseNameOf(char* pszPath);

// True when the text ends in a backslash, as a directory text that is joined with names does.
bool EndsWithBackslash(const char* pszPath);

// pszOut (nOutSize bytes) receives pszDir, one backslash unless pszDir is empty (the current folder: the name
// alone) or already ends in one, then pszName. pszDir may be pszOut itself. False when the whole does not fit:
// pszOut is then left as it was.
bool JoinPath(char* pszOut, size_t nOutSize, const char* pszDir, const char* pszName);

// A name Windows gives to a device in every folder: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case,
// also with an extension ("nul.txt") and with blanks before it ("CON .log").
bool IsDeviceName(const char* pszName);

// True when a component's base name names a file of its own in its target directory itself: not empty,
// without "/" or ":", not ending in a dot or a blank, and no device name. The installer writes no other.
bool IsPlainFileName(const char* pszName);

// Removes the last directory name of pszDir (*pnLength characters, ending in a separator) without cutting into
// its first nFloor characters. False when it is already at the floor.
bool ClimbOneLevel(char* pszDir, size_t* pnLength, size_t nFloor);

// Appends nText characters of a path text to pszDir (*pnLength characters, ending in a separator, or empty), as
// Windows resolves them: a "." name is dropped, an empty one between two separators too, and ".." removes the
// name before it, never cutting into the first nFloor characters. With bLastIsName a last piece without its
// separator is a directory name as well (a backslash closes it); otherwise it is appended as written. pszDir
// has room for *pnLength + nText + 2 bytes. False when a ".." met the floor (the climb then stays there).
bool AppendResolved(char* pszDir, size_t* pnLength, const char* pszText, size_t nText, size_t nFloor,
                    bool bLastIsName);

// The running program's folder from its module path: the path up to and including its last separator, when that
// folder is absolute (IsAbsoluteDirectoryPath) and fits in nOutSize bytes; pszModulePath may be pszOut itself.
// False (and the empty text) otherwise: a folder the current drive or folder would decide is no program's folder.
bool ProgramFolderOf(const char* pszModulePath, char* pszOut, size_t nOutSize);
