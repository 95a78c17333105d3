// Editor rules that need no window: caption, list lines, button masks, the Save dialog's
// extension rule, filters, the remembered folder, and removing entries by list position.
#include "langtool/core/editor_rules.h"

#include <cstdio>
#include <cstring>

#include "pack/text.h"

// The caption keeps at most this many characters of title and path together.
static const size_t CAPTION_LIMIT = 80;

// Title and entry count matter only for a new pack. In the other modes the selection alone
// decides, and an empty selection leaves the controls as they were.
int EditorButtonMask(int nEditorMode, int nTitleLength, int32_t nEntries, int nSelectedLines) {
    if (nEditorMode == EDITOR_MODE_NEW)
        return (nTitleLength > 0 && nEntries != 0) ? EDITOR_MASK_SAVABLE : EDITOR_MASK_FILLING;
    return nSelectedLines > 0 ? EDITOR_MASK_LOADED : EDITOR_MASK_KEEP;
}

void FormatEditorCaption(char* pszOut, size_t nOutSize, const char* pszAppTitle, const char* pszPackagePath) {
    size_t nTitle = std::strlen(pszAppTitle);
    size_t nPath = std::strlen(pszPackagePath);
    if (nPath == 0) {
        std::snprintf(pszOut, nOutSize, "%s", pszAppTitle);
    } else if (nTitle + nPath < CAPTION_LIMIT) {
        std::snprintf(pszOut, nOutSize, "%s-%s", pszAppTitle, pszPackagePath);
    } else {
        // A title of 10 characters leaves the last 70 of the path. The tail then moves on to its
        // first backslash, so that it starts at a whole name; without one it is shown as it is.
        size_t nKeep = nTitle < CAPTION_LIMIT ? CAPTION_LIMIT - nTitle : 0;
        if (nKeep > nPath) nKeep = nPath;
        const char* pszTail = pszPackagePath + (nPath - nKeep);
        const char* pszSlash = std::strchr(pszTail, '\\');
        std::snprintf(pszOut, nOutSize, "%s-..%s", pszAppTitle, pszSlash ? pszSlash : pszTail);
    }
}

void FormatEntryText(char* pszOut, size_t nOutSize, const char* pszSourcePath, const char* pszTargetDir) {
    std::snprintf(pszOut, nOutSize, "%s\t%s", BaseNameOf(pszSourcePath), pszTargetDir);
}

int EntryTabStop(int nWidestName, int nAverageWidth) {
    if (nAverageWidth <= 0) return ENTRY_TAB_STOP_MIN;
    // The division rounds up so that the column clears the name, and 8 quarters add the two
    // characters: 100 pixels at an average of 7 give 58 + 8 = 66.
    int nUnits = (nWidestName * 4 + nAverageWidth - 1) / nAverageWidth + 8;
    return nUnits > ENTRY_TAB_STOP_MIN ? nUnits : ENTRY_TAB_STOP_MIN;
}

void MakeFilterPairs(char* pszText) {
    size_t n = std::strlen(pszText);
    if (n == 0) return;
    // Read before the loop, which overwrites it. "Packs|*.olp|" becomes two strings, and the
    // text's own terminator then serves as the empty string that ends the list.
    char cSeparator = pszText[n - 1];
    for (size_t i = 0; i < n; ++i)
        if (pszText[i] == cSeparator) pszText[i] = '\0';
}

const char* FilterPattern(const char* pszFilter, int nIndex) {
    if (!pszFilter || nIndex < 1) return nullptr;
    const char* p = pszFilter;
    for (int i = 1; *p; ++i) {
        const char* pszPattern = p + std::strlen(p) + 1;  // the description, then its pattern
        if (i == nIndex) return pszPattern;
        // An empty pattern ends the walk, because stepping past it could leave the text.
        if (!*pszPattern) return nullptr;
        p = pszPattern + std::strlen(pszPattern) + 1;
    }
    return nullptr;
}

bool PatternExtension(char* pszExt, const char* pszPattern) {
    const char* pszDot = pszPattern ? std::strchr(pszPattern, '.') : nullptr;
    if (!pszDot) return false;
    std::snprintf(pszExt, EDITOR_EXT_SIZE, "%s", pszDot);
    return true;
}

void NameForTypeChange(char* pszName, size_t nSize, const char* pszExt) {
    if (nSize == 0) return;
    const char* pszSlash = std::strrchr(pszName, '\\');
    // Source and target overlap, hence memmove; the extra 1 carries the terminator along. Dropping
    // the directory first keeps a dot in a folder's name from being taken for the extension's.
    if (pszSlash) std::memmove(pszName, pszSlash + 1, std::strlen(pszSlash + 1) + 1);
    char* pszDot = std::strchr(pszName, '.');
    if (pszDot) *pszDot = '\0';
    size_t nName = std::strlen(pszName);
    // What follows the first dot is gone by now: "a.b.olp" with ".gz" gives "a.gz". An extension
    // too long for the room left is cut.
    std::snprintf(pszName + nName, nSize - nName, "%s", pszExt);
}

bool NameForFileOk(char* pszName, size_t nSize, const char* pszExt) {
    // An empty extension is found in every text, so it changes nothing.
    if (std::strstr(pszName, pszExt)) return false;
    return AppendText(pszName, nSize, pszExt);
}

bool SavedPathForName(char* pszPath, size_t nSize, const char* pszExt) {
    if (std::strpbrk(pszExt, "*?")) return true;
    // Only the file name is searched, so a folder whose name holds the extension does not stop it
    // from being appended.
    const char* pszName = BaseNameOf(pszPath);
    if (std::strstr(pszName, pszExt)) return true;
    return AppendText(pszPath, nSize, pszExt);
}

bool FolderToRemember(char* pszDir, size_t nSize, const char* pszPath) {
    const char* pszSlash = std::strrchr(pszPath, '\\');
    if (!pszSlash || pszSlash == pszPath) return false;
    size_t n = static_cast<size_t>(pszSlash - pszPath);
    // The terminator needs a byte too: "C:\packs\de.olp" gives the 8 characters "C:\packs" and
    // takes 9 bytes. On refusal pszDir is left untouched.
    if (n + 1 > nSize) return false;
    std::memcpy(pszDir, pszPath, n);
    pszDir[n] = '\0';
    return true;
}

// The result indexes pEntries directly; a record without an entry array gives -1, like a name not
// found.
int FindEntryByBaseName(const PackRecord* pRecord, const char* pszBaseName) {
    if (!pRecord->pEntries) return -1;
    for (int32_t i = 0; i < pRecord->header.nEntries; ++i) {
        const PackEntry& entry = pRecord->pEntries[i];
        // The source path field may lack its terminator: compare within its width.
        char szSource[PACK_PATH_SIZE + 1];
        FieldText(szSource, entry.szSourcePath, PACK_PATH_SIZE);
        if (std::strcmp(BaseNameOf(szSource), pszBaseName) == 0) return i;
    }
    return -1;
}
