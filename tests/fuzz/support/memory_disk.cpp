// A Windows file system held in memory for the fuzz targets.
#include "tests/fuzz/support/memory_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pack/posix/posix_text.h"

namespace {

// The closing zero is counted, so the longest path that resolves has 259 characters.
const size_t MAX_PATH_CHARS = 260;

std::string Lower(std::string s) {
    for (char& c : s) c = LowerAscii(c);
    return s;
}

// Only the part before the first dot counts, less trailing spaces: "nul.txt" and "COM1 .log" are
// devices, "com0" and "com10" are not.
bool IsDeviceName(const std::string& name) {
    std::string stem = Lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    // The system takes the superscript digits of the code page (Windows-1252 0xB9, 0xB2, 0xB3) as digits too.
    const unsigned char c = stem.size() == 4 ? static_cast<unsigned char>(stem[3]) : 0;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           ((c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3);
}

// Root and rest of a path with backslashes only; false for a path Windows cannot resolve.
bool SplitRoot(const std::string& p, const std::string& current, std::string* pRoot, std::string* pRest) {
    // "\\server\share\a" splits into the root "\\server\share" and the rest "\a"; an empty server
    // or share name is refused.
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        size_t nServer = p.find('\\', 2);
        if (nServer == std::string::npos || nServer == 2) return false;
        size_t nShare = p.find('\\', nServer + 1);
        if (nShare == std::string::npos) nShare = p.size();
        if (nShare == nServer + 1) return false;
        *pRoot = p.substr(0, nShare);
        *pRest = p.substr(nShare);
        return true;
    }
    std::string currentRoot, currentRest;
    if (current.size() >= 2 && current[1] == ':') {
        currentRoot = current.substr(0, 2);
        currentRest = current.substr(2);
    }
    // With "c:\work" current, "C:a" gets the rest "\work\a" and "d:a" gets "\\a", whose empty name
    // ResolveAnew skips.
    if (p.size() >= 2 && p[1] == ':') {
        char c = p[0];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
        *pRoot = p.substr(0, 2);
        *pRest = p.substr(2);
        // "X:name" starts from the current folder of that drive: the current one on its drive, else the root.
        if (pRest->empty() || (*pRest)[0] != '\\')
            *pRest = (Lower(*pRoot) == Lower(currentRoot) ? currentRest : std::string("\\")) + "\\" + *pRest;
        return true;
    }
    *pRoot = currentRoot;
    *pRest = p[0] == '\\' ? p : currentRest + "\\" + p;
    return true;
}

// A file handle of the disk: its node, a position and what the mode allows.
class MemoryFile : public PackFile {
public:
    MemoryFile(MemoryDisk& disk, const std::string& key, std::shared_ptr<MemoryDisk::Node> pNode, bool bRead, bool bWrite)
        : m_disk(disk), m_key(key), m_pNode(std::move(pNode)), m_bRead(bRead), m_bWrite(bWrite) {}

    size_t Read(void* pBuffer, size_t nBytes) override {
        if (!m_bRead || !m_pNode || m_nPos >= static_cast<int64_t>(m_pNode->bytes.size())) return 0;
        size_t n = std::min(nBytes, m_pNode->bytes.size() - static_cast<size_t>(m_nPos));
        std::memcpy(pBuffer, m_pNode->bytes.data() + m_nPos, n);
        m_nPos += static_cast<int64_t>(n);
        return n;
    }
    // A full disk stores what still fits: with 3 bytes left, a write of 10 stores 3 and returns 3.
    // The failure sticks to the handle, so a later Flush or Close reports it even if the caller
    // ignored the short count.
    size_t Write(const void* pBuffer, size_t nBytes) override {
        if (!m_bWrite) {
            m_bFailed = true;
            return 0;
        }
        size_t n = m_disk.TakeSpace(m_key, nBytes);
        if (n < nBytes) m_bFailed = true;
        if (!m_pNode) return n;  // a device: the bytes go nowhere
        std::string& bytes = m_pNode->bytes;
        const size_t nPos = static_cast<size_t>(m_nPos);
        // Most writes add to the end: append instead of filling with zeros and copying over them.
        if (nPos == bytes.size()) {
            bytes.append(static_cast<const char*>(pBuffer), n);
        } else {
            // A Seek may have gone past the end; the gap is filled with zeros, so 2 bytes at
            // position 10 of a 4-byte file make 12 bytes with six zeros between.
            if (bytes.size() < nPos + n) bytes.resize(nPos + n, '\0');
            std::memcpy(&bytes[nPos], pBuffer, n);
        }
        m_pNode->nVersion = m_disk.NewVersion();
        m_nPos += static_cast<int64_t>(n);
        return n;
    }
    bool Seek(int64_t nOffset, int nWhence) override {
        int64_t nBase = nWhence == SEEK_SET ? 0 : nWhence == SEEK_CUR ? m_nPos : Size();
        if (nWhence != SEEK_SET && nWhence != SEEK_CUR && nWhence != SEEK_END) return false;
        // nBase is never negative, so neither the subtraction nor the sum can overflow. Positions
        // past the end are allowed, those before the start are not.
        if (nOffset > INT64_MAX - nBase || nBase + nOffset < 0) return false;
        m_nPos = nBase + nOffset;
        return true;
    }
    int64_t Tell() override { return m_nPos; }
    bool Flush(int) override { return !m_bFailed; }
    bool Close() override { return !m_bFailed; }

private:
    int64_t Size() const { return m_pNode ? static_cast<int64_t>(m_pNode->bytes.size()) : 0; }

    MemoryDisk& m_disk;
    std::string m_key;
    // Shared with the disk, so a file removed or replaced while open keeps what it had; null for a device.
    std::shared_ptr<MemoryDisk::Node> m_pNode;
    bool m_bRead;
    bool m_bWrite;
    bool m_bFailed = false;
    int64_t m_nPos = 0;
};

}  // namespace

// Compares whole names: "c:\a\b" and "c:\a" itself lie within "c:\a", "c:\ab" does not. Both
// arguments must be keys, lower-cased and without a closing backslash.
bool KeyWithin(const std::string& key, const std::string& root) {
    return key.size() >= root.size() && key.compare(0, root.size(), root) == 0 &&
           (key.size() == root.size() || key[root.size()] == '\\');
}

// Resolved paths depend on their text and the current folder, not on the nodes, so they may
// outlive a reset. A space of -1 means unlimited. References from Resolve must not be kept across
// this call, as it may empty the cache they point into.
void MemoryDisk::Reset() {
    m_nodes.clear();
    m_writes.clear();
    m_removals.clear();
    m_nSpaceLeft = -1;
    // A fuzzer meets ever new paths: the memory of resolved paths stays bounded.
    if (m_resolved.size() > 1 << 16) m_resolved.clear();
}

// The result points into the cache. Callers hold two at once (Rename) or one across further calls
// (PutFolder), so insertions must not move existing entries. Null gives the shared invalid result.
const MemoryDisk::Resolved& MemoryDisk::Resolve(const char* pszPath) const {
    static const Resolved invalid;
    if (!pszPath) return invalid;
    std::string path = pszPath;
    auto it = m_resolved.find(path);
    if (it == m_resolved.end()) it = m_resolved.emplace(path, ResolveAnew(path)).first;
    return it->second;
}

// Turns a path into the lower-cased key of m_nodes, its parent's key and the last name in its own
// case: "C:/Work/Sub/../A.TXT." gives "c:\work\a.txt", "c:\work" and "A.TXT". A bare root is valid
// but has an empty parent, which other methods test to refuse creating, opening or removing it.
MemoryDisk::Resolved MemoryDisk::ResolveAnew(const std::string& path) const {
    Resolved r;
    if (path.empty() || path.size() >= MAX_PATH_CHARS) return r;
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    std::string root, rest;
    if (!SplitRoot(p, m_currentFolder, &root, &rest)) return r;
    std::vector<std::string> names;
    bool bEndsWithSeparator = !rest.empty() && rest.back() == '\\';
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string name = rest.substr(i, j - i);
        bool bLast = j == rest.size();
        i = j + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        // Unsigned, so that bytes from 0x80 up are not taken for values below 32. A colon beyond
        // the drive's is refused here, which rules out stream names such as "a.txt:s".
        for (unsigned char c : name)
            if (c < 32 || std::strchr("<>:\"|?*", c)) return r;
        // The last name loses all its trailing dots and spaces, a folder name in the middle a
        // single dot: "c:\dir.\a. ." is "c:\dir\a", while "dir..\a" keeps both dots.
        if (bLast && !bEndsWithSeparator) {
            while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        } else if (name.size() >= 2 && name.back() == '.' && name[name.size() - 2] != '.') {
            name.pop_back();
        }
        if (name.empty()) continue;
        names.push_back(name);
    }
    std::string full = root;
    for (const std::string& name : names) full += "\\" + name;
    // Checked again because a short relative name can pass the limit once the current folder is
    // put before it.
    if (full.size() >= MAX_PATH_CHARS) return r;
    r.bValid = true;
    r.key = Lower(full);
    if (!names.empty()) {
        r.name = names.back();
        r.parent = r.key.substr(0, r.key.size() - names.back().size() - 1);
        r.bDevice = IsDeviceName(names.back());
    }
    return r;
}

void MemoryDisk::NoteWrite(const std::string& key) {
    if (m_writes.empty() || m_writes.back() != key) m_writes.push_back(key);
}

bool MemoryDisk::FolderExists(const std::string& key) const {
    // Roots have no node and count as existing: "c:" has no backslash, "\\server\share" none after
    // the one that ends the server's name.
    if (key.find('\\', key.compare(0, 2, "\\\\") == 0 ? 2 : 0) == std::string::npos ||
        (key.compare(0, 2, "\\\\") == 0 && key.find('\\', key.find('\\', 2) + 1) == std::string::npos))
        return true;  // a drive or a share
    std::shared_ptr<Node> pNode = Find(key);
    return pNode && pNode->bFolder;
}

std::shared_ptr<MemoryDisk::Node> MemoryDisk::Find(const std::string& key) const {
    auto it = m_nodes.find(key);
    return it == m_nodes.end() ? nullptr : it->second;
}

void MemoryDisk::PutFolder(const std::string& path) {
    const Resolved& r = Resolve(path.c_str());
    if (!r.bValid || r.parent.empty()) return;
    // The recursion ends at the root, which FolderExists accepts. Parents made on the way take
    // their names from the lower-cased key.
    if (!FolderExists(r.parent)) PutFolder(r.parent);
    if (!Find(r.key)) m_nodes[r.key] = NewNode(true, false, r.name, std::string());
}

// Goes round the rules for writes: nothing is noted, no space is charged and a read-only file is
// replaced. Handles on the old node keep the old bytes.
void MemoryDisk::PutFile(const std::string& path, const std::string& bytes, bool bReadOnly) {
    const Resolved& r = Resolve(path.c_str());
    if (!r.bValid || r.parent.empty()) return;
    if (!FolderExists(r.parent)) PutFolder(r.parent);
    m_nodes[r.key] = NewNode(false, bReadOnly, r.name, bytes);
}

bool MemoryDisk::GetFile(const std::string& path, std::string* pBytes) const {
    const Resolved& r = Resolve(path.c_str());
    std::shared_ptr<Node> pNode = r.bValid ? Find(r.key) : nullptr;
    if (!pNode || pNode->bFolder) return false;
    *pBytes = pNode->bytes;
    return true;
}

const std::string* MemoryDisk::FileBytes(const std::string& key) const {
    auto it = m_nodes.find(key);
    return it == m_nodes.end() || it->second->bFolder ? nullptr : &it->second->bytes;
}

std::map<std::string, std::string> MemoryDisk::Files() const {
    std::map<std::string, std::string> files;
    for (auto& n : m_nodes)
        if (!n.second->bFolder) files[n.first] = n.second->bytes;
    return files;
}

uint64_t MemoryDisk::FileVersion(const char* pszPath) const {
    const Resolved& r = Resolve(pszPath);
    std::shared_ptr<Node> pNode = r.bValid ? Find(r.key) : nullptr;
    return pNode && !pNode->bFolder ? pNode->nVersion : 0;
}

size_t MemoryDisk::TakeSpace(const std::string& key, size_t nBytes) {
    NoteWrite(key);
    // A negative budget is unlimited; a limited one stops at 0, so a full disk does not turn into
    // an unlimited one. The write is noted even when nothing fits.
    if (m_nSpaceLeft < 0) return nBytes;
    size_t n = nBytes < static_cast<uint64_t>(m_nSpaceLeft) ? nBytes : static_cast<size_t>(m_nSpaceLeft);
    m_nSpaceLeft -= static_cast<int64_t>(n);
    return n;
}

PackFile* MemoryDisk::Open(const char* pszPath, const char* pszMode) {
    const Resolved& r = Resolve(pszPath);
    if (!r.bValid || r.parent.empty() || !pszMode) return nullptr;
    bool bCreate = pszMode[0] == 'w' || pszMode[0] == 'a';
    bool bWrite = bCreate || std::strchr(pszMode, '+') != nullptr;
    bool bRead = pszMode[0] == 'r' || std::strchr(pszMode, '+') != nullptr;
    // Devices need no node and no existing folder. The "device:" prefix keeps their writes apart
    // from file keys in m_writes.
    if (r.bDevice) return new MemoryFile(*this, "device:" + r.key, nullptr, bRead, bWrite);
    std::shared_ptr<Node> pNode = Find(r.key);
    if (pNode && (pNode->bFolder || (bWrite && pNode->bReadOnly) || std::strchr(pszMode, 'x'))) return nullptr;
    if (!pNode) {
        if (!bCreate || !FolderExists(r.parent)) return nullptr;
        pNode = NewNode(false, false, r.name, std::string());
        m_nodes[r.key] = pNode;
    } else if (pszMode[0] == 'w') {
        // The node is kept, so handles already open on the file see it emptied.
        pNode->bytes.clear();
        pNode->nVersion = NewVersion();
    }
    // Opening with "w" or "a" counts as a write even if no bytes follow; "r+" is noted only once
    // MemoryFile::Write runs.
    if (bCreate) NoteWrite(r.key);
    MemoryFile* pFile = new MemoryFile(*this, r.key, pNode, bRead, bWrite);
    if (pszMode[0] == 'a') pFile->Seek(0, SEEK_END);
    return pFile;
}

int64_t MemoryDisk::ReadableLength(const char* pszPath) {
    const Resolved& r = Resolve(pszPath);
    if (!r.bValid || r.parent.empty()) return -1;
    if (r.bDevice) return 0;
    std::shared_ptr<Node> pNode = Find(r.key);
    return pNode && !pNode->bFolder ? static_cast<int64_t>(pNode->bytes.size()) : -1;
}

bool MemoryDisk::Rename(const char* pszFrom, const char* pszTo) {
    const Resolved& from = Resolve(pszFrom);
    const Resolved& to = Resolve(pszTo);
    if (!from.bValid || !to.bValid || to.bDevice || to.parent.empty()) return false;
    std::shared_ptr<Node> pNode = Find(from.key);
    // Folders are refused: the keys of their contents carry the old path and would not follow.
    if (!pNode || pNode->bFolder || !FolderExists(to.parent)) return false;
    // Must come before the check of the target, or a read-only file would be refused a rename to
    // itself.
    if (from.key == to.key) return true;
    std::shared_ptr<Node> pOld = Find(to.key);
    if (pOld && (pOld->bFolder || pOld->bReadOnly)) return false;
    NoteWrite(to.key);
    // The node itself moves, so its identity, version and open handles go with it; a replaced file
    // lives on in the handles that hold it.
    m_nodes.erase(from.key);
    pNode->name = to.name;
    m_nodes[to.key] = pNode;
    return true;
}

bool MemoryDisk::Remove(const char* pszPath) {
    const Resolved& r = Resolve(pszPath);
    std::shared_ptr<Node> pNode = r.bValid ? Find(r.key) : nullptr;
    if (!pNode || pNode->bFolder || pNode->bReadOnly) return false;
    m_removals.push_back(r.key);
    m_nodes.erase(r.key);
    return true;
}

int MemoryDisk::IsDirectory(const char* pszPath) const {
    const Resolved& r = Resolve(pszPath);
    return r.bValid && !r.bDevice && FolderExists(r.key) ? 1 : 0;
}

int MemoryDisk::CreateDirectoryOne(const char* pszPath) {
    const Resolved& r = Resolve(pszPath);
    if (!r.bValid || r.bDevice || r.parent.empty() || Find(r.key) || !FolderExists(r.parent)) return 0;
    NoteWrite(r.key);
    m_nodes[r.key] = NewNode(true, false, r.name, std::string());
    return 1;
}

int MemoryDisk::FileExists(const char* pszPath) const {
    const Resolved& r = Resolve(pszPath);
    std::shared_ptr<Node> pNode = r.bValid && !r.bDevice ? Find(r.key) : nullptr;
    return pNode && !pNode->bFolder ? 1 : 0;
}

int MemoryDisk::RemoveDirectoryOne(const char* pszPath) {
    const Resolved& r = Resolve(pszPath);
    if (!r.bValid || r.bDevice || r.parent.empty() || !FolderExists(r.key)) return 0;
    // The search starts at the key with its backslash, because a neighbour such as "c:\a-b" sorts
    // between "c:\a" and "c:\a\x". One entry below is enough to refuse.
    auto it = m_nodes.lower_bound(r.key + "\\");
    if (it != m_nodes.end() && it->first.compare(0, r.key.size() + 1, r.key + "\\") == 0) return 0;
    m_removals.push_back(r.key);
    m_nodes.erase(r.key);
    return 1;
}

int MemoryDisk::IsSameFile(const char* pszPathA, const char* pszPathB) const {
    const Resolved& a = Resolve(pszPathA);
    const Resolved& b = Resolve(pszPathB);
    if (!a.bValid || !b.bValid) return 0;
    std::shared_ptr<Node> pA = Find(a.key);
    // Compares nodes, not text: two missing files are not the same, and a bare root, having no
    // node, gives 0 even against itself.
    return pA && pA == Find(b.key) ? 1 : 0;
}

int MemoryDisk::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) const {
    std::string pattern = pszPattern ? pszPattern : "";
    size_t nSlash = pattern.find_last_of("\\/");
    // The separator stays on the folder so that "c:\*" looks in the root "c:\" and not in the
    // current folder of that drive.
    std::string folder = nSlash == std::string::npos ? "." : pattern.substr(0, nSlash + 1);
    std::string name = nSlash == std::string::npos ? pattern : pattern.substr(nSlash + 1);
    const Resolved& r = Resolve(folder.c_str());
    if (!r.bValid || !FolderExists(r.key)) return 0;
    int bAny = 0;
    for (auto it = m_nodes.upper_bound(r.key + "\\"); it != m_nodes.end() && KeyWithin(it->first, r.key); ++it) {
        // Deeper entries share the prefix; only direct children, folders included, are offered.
        if (it->first.find('\\', r.key.size() + 1) != std::string::npos) continue;
        if (!MatchPattern(name.c_str(), it->second->name.c_str())) continue;
        bAny = 1;
        // The iterator stands on this entry, so the callback must not remove it from the disk.
        pfn(it->second->name.c_str(), pUser);
    }
    return bAny;
}

int MemoryDisk::FileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) const {
    const Resolved& r = Resolve(pszPath);
    std::shared_ptr<Node> pNode = r.bValid && !r.bDevice ? Find(r.key) : nullptr;
    if (!pNode || pNode->bFolder) return 0;
    *pnVolume = 1;
    *pnIndex = pNode->nIdentity;
    return 1;
}

int MemoryDisk::ClearReadOnly(const char* pszPath) {
    const Resolved& r = Resolve(pszPath);
    std::shared_ptr<Node> pNode = r.bValid && !r.bDevice ? Find(r.key) : nullptr;
    if (!pNode || pNode->bFolder) return 0;
    // The flag belongs to the node, so from here Open for writing, Remove and a Rename onto the
    // file are no longer refused for it; no write is noted.
    pNode->bReadOnly = false;
    return 1;
}
