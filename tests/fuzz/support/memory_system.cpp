// The system seam of the fuzz targets, over a MemoryDisk.
#include "tests/fuzz/support/memory_system.h"

#include <cstring>

#include "pack/posix/posix_system.h"
#include "resources/resource.h"

// The disk is the system's files: each deletion is logged and, during a DELETE line, recorded as the
// command file's.
MemorySystem::MemorySystem(MemoryDisk& disk) : m_disk(disk) {
    pFiles = &disk;
    bLogDeletions = true;
    // The key, not the path as given, is recorded, so two spellings of one file match each other
    // and MemoryDisk::Removals(). pView is null after ForgetRun() until the caller sets it again,
    // and deletions are not recorded here meanwhile.
    onDeleted = [this](const std::string& path) {
        if (pView && pView->bCommandDelete) commandDeletions.push_back(m_disk.Resolve(path.c_str()).key);
    };
}
MemorySystem::~MemorySystem() {}

// The parsed profile is kept: Profile() compares versions, and since the disk never gives a
// version twice, a stale parse cannot match a new file.
void MemorySystem::ForgetRun() {
    log.clear();
    registryReads.clear();
    waits.clear();
    nClosed = 0;
    nStarted = 0;
    nProfileReads = 0;
    pView = nullptr;
    commandDeletions.clear();
}

uint32_t MemorySystem::ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                                        char* pszOut, uint32_t nOutSize, const char* pszFile) {
    return Profile(pszFile)->Get(pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

// Parses again when the path text or the file's version differs from the last call. A missing file
// has version 0 and is kept as empty text; once the file is made its version is at least 1, so the
// next call reads it.
std::shared_ptr<const ProfileText> MemorySystem::Profile(const char* pszFile) {
    const char* pszPath = pszFile ? pszFile : "";
    const uint64_t nVersion = m_disk.FileVersion(pszPath);
    if (!m_pProfile || m_profilePath != pszPath || nVersion != m_nProfileVersion) {
        std::string text;
        if (!pszFile || !m_disk.GetFile(pszFile, &text)) text.clear();
        // A new object replaces the old one, so a caller still holding the earlier pointer keeps
        // the text it had.
        m_pProfile = std::make_shared<ProfileText>(text);
        m_profilePath = pszPath;
        m_nProfileVersion = nVersion;
    }
    return m_pProfile;
}

int MemorySystem::IsDirectory(const char* pszPath) { return m_disk.IsDirectory(pszPath); }

int MemorySystem::CreateDirectoryOne(const char* pszPath) { return m_disk.CreateDirectoryOne(pszPath); }

void FuzzView::ShowStatusText(int nStringId, const char* pszArg) {
    // Count() clears the flag and the next line sets it for a DELETE line, so it holds until the
    // next counted call. Starting or stopping the animation leaves it alone.
    Count();
    bCommandDelete = nStringId == IDS_PROCESSING_COMMAND && pszArg && std::strcmp(pszArg, "DELETE") == 0;
}

int MemorySystem::FileExists(const char* pszPath) { return m_disk.FileExists(pszPath); }

int MemorySystem::RemoveDirectoryOne(const char* pszPath) { return m_disk.RemoveDirectoryOne(pszPath); }

int MemorySystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    return m_disk.IsSameFile(pszPathA, pszPathB);
}

int MemorySystem::GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    return m_disk.FileIdentity(pszPath, pnVolume, pnIndex);
}

int MemorySystem::ClearReadOnly(const char* pszPath) { return m_disk.ClearReadOnly(pszPath); }

int MemorySystem::GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    std::string path = pszPath;
    // With "E:\Cwd\" current, "\x" becomes "E:\x" and "a.txt" becomes "E:\Cwd\a.txt". This relies
    // on the folder starting with a drive and ending in a backslash.
    const std::string& cwd = m_disk.CurrentFolder();
    // "\x" starts at the root of the current folder's drive; any other relative path at the folder itself.
    if (!IsAbsolutePath(path)) path = (!path.empty() && (path[0] == '\\' || path[0] == '/') ? cwd.substr(0, 2) : cwd) + path;
    // The terminator counts too. A path that does not fit is never cut: the caller gets 0 and an
    // empty string.
    if (path.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, path.c_str(), path.size() + 1);
    return 1;
}

int MemorySystem::GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    // sizeof counts the terminator, so the size test and the copy both include it.
    if (nIndex != 0 || !m_disk.IsDirectory(JOURNAL_FOLDER) || sizeof JOURNAL_FOLDER > nOutSize) return 0;
    std::memcpy(pszOut, JOURNAL_FOLDER, sizeof JOURNAL_FOLDER);
    return 1;
}

int MemorySystem::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    return m_disk.ListFiles(pszPattern, pfn, pUser);
}

bool IsAbsolutePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '\\')
        return true;
    if (p.size() < 2 || p[0] != '\\' || p[1] != '\\') return false;
    size_t nServer = p.find('\\', 2);
    // The server name and the first character of the share must be there: "\\srv\s" passes,
    // "\\srv\" and "\\\s" do not.
    return nServer != std::string::npos && nServer > 2 && nServer + 1 < p.size() && p[nServer + 1] != '\\';
}
