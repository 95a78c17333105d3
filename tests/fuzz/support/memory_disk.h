// A Windows file system held in memory for the fuzz targets: the core's file backend and the file side of
// the system seam over one tree of drives, shares, folders and files, with paths resolved as Windows
// resolves them, and a record of every place that was written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pack/seam.h"

class MemoryDisk : public FileBackend {
public:
    // A path as Windows resolves it against the current folder: root ("c:" or "\\srv\share"), ".", ".."
    // (held at the root), trailing dots and blanks of the last name dropped; key is the full path in lower
    // case. Invalid: characters Windows refuses, a share without a name, or 260 characters or more.
    struct Resolved {
        bool bValid = false;
        bool bDevice = false;  // the last name is a device (CON, NUL, COM1, "nul.txt", ...)
        std::string key;
        std::string parent;  // key of the folder that holds it; empty for a root
        std::string name;    // the last name as written
    };
    const Resolved& Resolve(const char* pszPath) const;

    // The folder relative paths start from, whose drive a path "\x" names.
    void SetCurrentFolder(const std::string& folder) {
        if (folder == m_currentFolder) return;
        m_currentFolder = folder;
        m_resolved.clear();
    }
    // An empty disk again, without limit, for the next input: no file, folder or record is left, while
    // paths resolved so far stay known and versions keep counting up (a version is never given twice).
    void Reset();
    // Bytes that may still be written before the disk is full; negative: no limit.
    void SetSpaceLeft(int64_t nBytes) { m_nSpaceLeft = nBytes; }

    // Set-up and inspection by path; folders above a file put are made.
    void PutFolder(const std::string& path);
    void PutFile(const std::string& path, const std::string& bytes, bool bReadOnly = false);
    bool GetFile(const std::string& path, std::string* pBytes) const;
    // The bytes of the file with that key, or null when there is none; valid until the disk changes.
    const std::string* FileBytes(const std::string& key) const;
    // Every file by key, with its bytes.
    std::map<std::string, std::string> Files() const;

    // Every key written, in order: files created, emptied, written to or renamed onto, folders created,
    // devices written to (as "device:" and the key).
    const std::vector<std::string>& Writes() const { return m_writes; }
    // Every key removed, in order.
    const std::vector<std::string>& Removals() const { return m_removals; }

    PackFile* Open(const char* pszPath, const char* pszMode) override;
    bool Rename(const char* pszFrom, const char* pszTo) override;
    bool Remove(const char* pszPath) override;
    int64_t ReadableLength(const char* pszPath) override;

    // The file side of the system seam.
    int IsDirectory(const char* pszPath) const;
    int CreateDirectoryOne(const char* pszPath);
    int FileExists(const char* pszPath) const;
    int RemoveDirectoryOne(const char* pszPath);  // an empty folder that is not a root
    int IsSameFile(const char* pszPathA, const char* pszPathB) const;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) const;
    // A file's identity: given when the file is made, kept by a rename, never given twice and not to be
    // foretold by an input. 0 when there is no file.
    int FileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) const;
    // The read-only mark taken off; 0 when there is no file.
    int ClearReadOnly(const char* pszPath);
    const std::string& CurrentFolder() const { return m_currentFolder; }

    // A number that changes whenever the file at that path changes or another takes its place; 0 for no file.
    uint64_t FileVersion(const char* pszPath) const;

    struct Node {
        bool bFolder;
        bool bReadOnly;
        std::string name;
        std::string bytes;
        uint64_t nVersion;  // from m_nVersions, new at every change of the bytes
        uint64_t nIdentity;
    };
    // Takes up to nBytes of the space left for a write to the file with that key; returns how many
    // may be written.
    size_t TakeSpace(const std::string& key, size_t nBytes);
    // A version no node had before.
    uint64_t NewVersion() { return ++m_nVersions; }

private:
    std::shared_ptr<Node> NewNode(bool bFolder, bool bReadOnly, const std::string& name, const std::string& bytes) {
        uint64_t nVersion = NewVersion();
        // The version mixed (splitmix64), so that no input can name a file's identity by counting.
        uint64_t z = nVersion * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return std::make_shared<Node>(Node{bFolder, bReadOnly, name, bytes, nVersion, z ^ (z >> 31)});
    }
    Resolved ResolveAnew(const std::string& path) const;
    void NoteWrite(const std::string& key);
    bool FolderExists(const std::string& key) const;
    std::shared_ptr<Node> Find(const std::string& key) const;

    std::map<std::string, std::shared_ptr<Node>> m_nodes;
    std::string m_currentFolder = "E:\\Cwd\\";
    // Every path resolved so far: a run resolves the same few paths again and again.
    mutable std::unordered_map<std::string, Resolved> m_resolved;
    int64_t m_nSpaceLeft = -1;
    uint64_t m_nVersions = 0;
    std::vector<std::string> m_writes;
    std::vector<std::string> m_removals;
};

// True when the key lies in the folder with key root, or is that folder.
bool KeyWithin(const std::string& key, const std::string& root);
