// The language packs of a directory for the language selection dialog: titles and file names.
#pragma once

#include "pack/seam.h"

#include <string>
#include <vector>

// A listed pack: its title and its file name (no directory).
typedef void (*PackTitleCallback)(const char* pszTitle, const char* pszFileName, void* pUser);

// Calls pfn with the title of every "*.gz" pack of pszLanguageDir (which ends in a backslash), then
// of every "*.olp" pack, in the order the file system lists them; a file that cannot be read gives
// the empty title. Nothing is deleted or written. True when any file matched either pattern.
bool ListPackTitles(SystemSeam* pSystem, const char* pszLanguageDir, PackTitleCallback pfn,
                    void* pUser);

// The file names (no directory) of every pack whose title equals pszTitle byte for byte, in the
// order of the list: compressed packs first, each kind as the file system lists it. A title maps to
// all of them, so that a pack that cannot be loaded does not hide a good one with the same title.
std::vector<std::string> PacksTitled(SystemSeam* pSystem, const char* pszLanguageDir, const char* pszTitle);

// Replaces the title in pszBuffer (PATH_TEXT_SIZE bytes) with the file name (no directory) of the first pack
// whose title equals it, compressed packs before plain ones; leaves the title when none does.
void MapTitleToFileName(SystemSeam* pSystem, const char* pszLanguageDir, char* pszBuffer);

// The index of the title the answer file names among the listed ones: the first that is the same text, else
// the first the same without regard to letter case, folded as file names are (pack/name_fold.h) so that one
// answer file chooses the same pack on every machine, whatever its language; -1 when none is.
int FindListedTitle(const std::vector<std::string>& titles, const char* pszWanted);

// pszOut (PATH_TEXT_SIZE bytes) = pszLanguageDir and pszFileName, joined as JoinPath joins them (the directory ends in
// a backslash already). False, with pszOut untouched, when the two together are longer than 259 characters.
bool JoinPackagePath(const char* pszLanguageDir, const char* pszFileName, char* pszOut);

// The title field of a header as text: up to its first NUL, never beyond its 100 bytes.
// pszOut holds 101 bytes; a null header gives the empty text.
void CopyPackTitle(const struct PackHeader* pHeader, char* pszOut);
