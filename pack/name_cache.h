// What an installation knows of the names in its target folders: each folder listed once and its names kept
// case folded, so that asking whether a file is there costs no question to the system for a name no file has
// (a question the system may answer only by reading the whole folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pack/seam.h"

class NameCache {
public:
    explicit NameCache(SystemSeam& system) : m_system(system) {}
    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;

    // True when a file (not a folder) is at pszPath, as the system's FileExists says. A name that folds to none
    // of its folder's listed names is answered false from the listing, which a file made since by someone else
    // does not change; any other name, a folder not listed or that could not be, and a listing or a name the
    // folding is not sure of is asked of the system.
    bool FileExists(const char* pszPath);
    // The run made a file at pszPath.
    void Added(const char* pszPath);
    // The run made the folder pszDir (ending in a backslash): nothing is in it.
    void FolderMade(const char* pszDir);
    // Something outside the run may have changed the folders: every listing is dropped.
    void Forget();

private:
    // One folder: the hashes of its names, folded. A hash found means "perhaps there"; a hash not found means
    // no listed name folds to it.
    struct Folder {
        enum State {
            UNLISTED,  // asked nAsked times, not listed yet
            SURE,      // listed (or made by the run), and every name folded with certainty
            UNSURE     // not listable, or a name the folding is not sure of: every question goes to the system
        } eState = UNLISTED;
        int nAsked = 0;
        std::unordered_set<uint64_t> hashes;
    };
    static void ListedName(const char* pszName, void* pUser);

    SystemSeam& m_system;
    std::unordered_map<std::string, Folder> m_folders;  // by the folder's path, folded
};
