// The language packs of a directory for the language selection dialog: titles and file names.
#include "langtool/core/language_list.h"

#include <cstdio>
#include <cstring>

#include "pack/name_fold.h"
#include "pack/pack.h"
#include "pack/path.h"

// Room for a directory and a file name of up to 259 characters each: long enough to read a pack
// whose full path would not fit the package path (PATH_TEXT_SIZE bytes).
#define LONG_PATH_SIZE (2 * PATH_TEXT_SIZE)

void CopyPackTitle(const PackHeader* pHeader, char* pszOut) {
    if (pHeader)
        FieldText(pszOut, pHeader->szTitle, PACK_TITLE_SIZE);
    else
        pszOut[0] = '\0';
}

namespace {

struct ListState {
    FileBackend& files;
    const char* pszLanguageDir;
    PackTitleCallback pfn;
    void* pUser;
};

// The title of the pack pszName of the directory into pszTitle (PACK_TITLE_SIZE + 1 bytes); its path into szPath.
void PeekTitle(FileBackend& files, const char* pszLanguageDir, const char* pszName, char (&szPath)[LONG_PATH_SIZE],
               char* pszTitle) {
    const bool bJoined = JoinPath(szPath, sizeof szPath, pszLanguageDir, pszName) != 0;
    CopyPackTitle(bJoined ? PeekPackHeader(files, szPath) : nullptr, pszTitle);
}

void ListOne(const char* pszName, void* pUser) {
    ListState* pState = static_cast<ListState*>(pUser);
    char szPath[LONG_PATH_SIZE];
    char szTitle[PACK_TITLE_SIZE + 1];
    PeekTitle(pState->files, pState->pszLanguageDir, pszName, szPath, szTitle);
    pState->pfn(szTitle, pszName, pState->pUser);
}

struct MapState {
    FileBackend& files;
    const char* pszLanguageDir;
    const char* pszTitle;
    std::vector<std::string>* pNames;
};

void MapOne(const char* pszName, void* pUser) {
    MapState* pState = static_cast<MapState*>(pUser);
    char szPath[LONG_PATH_SIZE];
    char szTitle[PACK_TITLE_SIZE + 1];
    PeekTitle(pState->files, pState->pszLanguageDir, pszName, szPath, szTitle);
    if (strcmp(szTitle, pState->pszTitle) == 0) pState->pNames->push_back(pszName);
}

}  // namespace

bool ListPackTitles(SystemSeam* pSystem, const char* pszLanguageDir, PackTitleCallback pfn,
                    void* pUser) {
    char szPattern[LONG_PATH_SIZE];
    bool bListed = false;
    // An empty language directory names no folder (one refused as too long): it is not the current one.
    if (!*pszLanguageDir) return false;
    ListState state = {pSystem->Files(), pszLanguageDir, pfn, pUser};
    if (JoinPath(szPattern, sizeof szPattern, pszLanguageDir, "*.gz") &&
        pSystem->ListFiles(szPattern, ListOne, &state))
        bListed = true;
    // Then the plain packs, a plain pack beside a compressed one among them.
    if (JoinPath(szPattern, sizeof szPattern, pszLanguageDir, "*.olp") &&
        pSystem->ListFiles(szPattern, ListOne, &state))
        bListed = true;
    return bListed;
}

std::vector<std::string> PacksTitled(SystemSeam* pSystem, const char* pszLanguageDir, const char* pszTitle) {
    std::vector<std::string> names;
    if (!*pszLanguageDir) return names;
    char szPattern[LONG_PATH_SIZE];
    MapState state = {pSystem->Files(), pszLanguageDir, pszTitle, &names};
    if (JoinPath(szPattern, sizeof szPattern, pszLanguageDir, "*.gz")) pSystem->ListFiles(szPattern, MapOne, &state);
    if (JoinPath(szPattern, sizeof szPattern, pszLanguageDir, "*.olp")) pSystem->ListFiles(szPattern, MapOne, &state);
    return names;
}

void MapTitleToFileName(SystemSeam* pSystem, const char* pszLanguageDir, char* pszBuffer) {
    std::vector<std::string> names = PacksTitled(pSystem, pszLanguageDir, pszBuffer);
    if (!names.empty()) snprintf(pszBuffer, PATH_TEXT_SIZE, "%s", names.front().c_str());
}

int FindListedTitle(const std::vector<std::string>& titles, const char* pszWanted) {
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == pszWanted) return static_cast<int>(i);
    for (size_t i = 0; i < titles.size(); ++i)
        if (SameName(titles[i].c_str(), pszWanted)) return static_cast<int>(i);
    return -1;
}

bool JoinPackagePath(const char* pszLanguageDir, const char* pszFileName, char* pszOut) {
    return JoinPath(pszOut, PATH_TEXT_SIZE, pszLanguageDir, pszFileName);
}
