// A Windows file system held in memory for the fuzz targets: the core's file backend and the file side of
// the system seam over one tree of drives, shares, folders and files, with paths resolved as Windows
// resolves them, and a record of every place that was written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
    Resolved Resolve(const char* pszPath) const;

    // The folder relative paths start from, whose drive a path "\x" names.
    void SetCurrentFolder(const std::string& folder) { m_currentFolder = folder; }
    // Bytes that may still be written before the disk is full; negative: no limit.
    void SetSpaceLeft(int64_t nBytes) { m_nSpaceLeft = nBytes; }

    // Set-up and inspection by path; folders above a file put are made.
    void PutFolder(const std::string& path);
    void PutFile(const std::string& path, const std::string& bytes, bool bReadOnly = false);
    bool GetFile(const std::string& path, std::string* pBytes) const;
    // Every file by key, with its bytes.
    std::map<std::string, std::string> Files() const;

    // Every key written, in order: files created, emptied, written to or renamed onto, folders created,
    // devices written to (as "device:" and the key).
    const std::vector<std::string>& Writes() const { return m_writes; }
    // Every key removed, in order.
    const std::vector<std::string>& Removals() const { return m_removals; }

    PackFile* Open(const char* pszPath, const char* pszMode) override;
    int Rename(const char* pszFrom, const char* pszTo) override;
    int Remove(const char* pszPath) override;

    // The file side of the system seam.
    int IsDirectory(const char* pszPath) const;
    int CreateDirectoryOne(const char* pszPath);
    int FileExists(const char* pszPath) const;
    int RemoveDirectoryOne(const char* pszPath);  // an empty folder that is not a root
    int IsSameFile(const char* pszPathA, const char* pszPathB) const;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) const;

    // Takes up to nBytes of the space left for a write to the file with that key; returns how many
    // may be written.
    size_t TakeSpace(const std::string& key, size_t nBytes);
    // A number that changes whenever anything on the disk may have changed.
    uint64_t Generation() const { return m_nGeneration; }

private:
    struct Node {
        bool bFolder;
        bool bReadOnly;
        std::string name;
        std::string bytes;
    };
    void NoteWrite(const std::string& key);
    bool FolderExists(const std::string& key) const;
    std::shared_ptr<Node> Find(const std::string& key) const;

    std::map<std::string, std::shared_ptr<Node>> m_nodes;
    std::string m_currentFolder = "E:\\Cwd\\";
    int64_t m_nSpaceLeft = -1;
    uint64_t m_nGeneration = 0;
    std::vector<std::string> m_writes;
    std::vector<std::string> m_removals;
};

// True when the key lies in the folder with key root, or is that folder.
bool KeyWithin(const std::string& key, const std::string& root);
