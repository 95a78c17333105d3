// The system seam of the fuzz targets, over a MemoryDisk.
#include "tests/fuzz/support/memory_system.h"

#include <cstring>

#include "pack/posix/posix_system.h"
#include "resources/resource.h"

MemorySystem::MemorySystem(MemoryDisk& disk) : m_disk(disk) {}
MemorySystem::~MemorySystem() {}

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

std::shared_ptr<const ProfileText> MemorySystem::Profile(const char* pszFile) {
    const char* pszPath = pszFile ? pszFile : "";
    const uint64_t nVersion = m_disk.FileVersion(pszPath);
    if (!m_pProfile || m_profilePath != pszPath || nVersion != m_nProfileVersion) {
        std::string text;
        if (!pszFile || !m_disk.GetFile(pszFile, &text)) text.clear();
        m_pProfile = std::make_shared<ProfileText>(text);
        m_profilePath = pszPath;
        m_nProfileVersion = nVersion;
    }
    return m_pProfile;
}

int MemorySystem::IsDirectory(const char* pszPath) { return m_disk.IsDirectory(pszPath); }

int MemorySystem::CreateDirectoryOne(const char* pszPath) { return m_disk.CreateDirectoryOne(pszPath); }

int MemorySystem::RemoveFile(const char* pszPath) {
    log.push_back(std::string("delete ") + pszPath);
    int bRemoved = m_disk.Remove(pszPath);
    if (bRemoved && pView && pView->bCommandDelete) commandDeletions.push_back(m_disk.Resolve(pszPath).key);
    return bRemoved;
}

void FuzzView::ShowStatusText(int nStringId, const char* pszArg) {
    Count();
    bCommandDelete = nStringId == IDS_PROCESSING_COMMAND && pszArg && std::strcmp(pszArg, "DELETE") == 0;
}

int MemorySystem::FileExists(const char* pszPath) { return m_disk.FileExists(pszPath); }

int MemorySystem::RemoveDirectoryOne(const char* pszPath) { return m_disk.RemoveDirectoryOne(pszPath); }

int MemorySystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    return m_disk.IsSameFile(pszPathA, pszPathB);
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
    return nServer != std::string::npos && nServer > 2 && nServer + 1 < p.size() && p[nServer + 1] != '\\';
}
