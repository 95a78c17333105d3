// The installation's listings of its target folders, answering whether a name is taken.
#include "pack/name_cache.h"

#include <cstring>

#include "pack/name_fold.h"
#include "pack/path.h"

namespace {

// A folder's key: its path folded, either separator as a backslash, ending in one.
std::string FolderKey(const char* pszDir, size_t nDir) {
    std::string key;
    key.reserve(nDir + 1);
    for (size_t i = 0; i < nDir; ++i) {
        const unsigned char c = static_cast<unsigned char>(pszDir[i]);
        key += IsPathSeparator(pszDir[i]) ? '\\' : static_cast<char>(FoldNameByte(c));
    }
    if (key.empty() || key.back() != '\\') key += '\\';
    return key;
}

// True when a name asked about folds as surely as the listed names: printable ASCII but "~" (a short alias
// such as "LONGNA~1.TXT" names a file whose listed name is the long one) and "?", and the Windows-1252
// letters of a pair.
bool FoldsSurely(const char* pszName) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszName); *p; ++p) {
        if (*p < 0x80 ? *p < 0x20 || *p == '~' || *p == '?' : !IsCasePairByte(*p)) return false;
    }
    return true;
}

// A listing reads the folder once and looks at each of its files; a question about a name the folder lacks
// reads it whole too (under Wine). So a folder the run asks about only once or twice is not listed.
const int LIST_AFTER = 2;

}  // namespace

void NameCache::ListedName(const char* pszName, void* pUser) {
    Folder& folder = *static_cast<Folder*>(pUser);
    if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) return;
    // A character the code page lacks is listed as "?": what that name folds to is not known.
    if (std::strchr(pszName, '?')) folder.eState = Folder::UNSURE;
    folder.hashes.insert(NameHash(pszName));
}

bool NameCache::FileExists(const char* pszPath) {
    const size_t nFolder = PathFolderLength(pszPath);
    const char* pszName = pszPath + nFolder;
    if (nFolder == 0 || !*pszName || !FoldsSurely(pszName)) return m_system.FileExists(pszPath);
    Folder& folder = m_folders[FolderKey(pszPath, nFolder)];
    if (folder.eState == Folder::UNLISTED && ++folder.nAsked > LIST_AFTER) {
        folder.eState = Folder::SURE;
        std::string pattern(pszPath, nFolder);
        pattern += '*';
        // Nothing listed, not even "." and "..": no folder there, or one that cannot be read.
        if (!m_system.ListFiles(pattern.c_str(), ListedName, &folder)) folder.eState = Folder::UNSURE;
    }
    if (folder.eState == Folder::SURE && !folder.hashes.count(NameHash(pszName))) return false;
    return m_system.FileExists(pszPath);
}

void NameCache::Added(const char* pszPath) {
    const size_t nFolder = PathFolderLength(pszPath);
    if (nFolder == 0 || !pszPath[nFolder]) return;
    auto it = m_folders.find(FolderKey(pszPath, nFolder));
    if (it != m_folders.end() && it->second.eState == Folder::SURE)
        it->second.hashes.insert(NameHash(pszPath + nFolder));
}

void NameCache::FolderMade(const char* pszDir) {
    Folder& folder = m_folders[FolderKey(pszDir, std::strlen(pszDir))];
    folder = Folder();
    folder.eState = Folder::SURE;
}

void NameCache::Forget() { m_folders.clear(); }
