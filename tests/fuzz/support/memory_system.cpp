// The system seam of the fuzz targets, over a MemoryDisk.
#include "tests/fuzz/support/memory_system.h"

#include <cstring>

#include "pack/posix/posix_system.h"
#include "pack/posix/posix_text.h"

MemorySystem::MemorySystem(MemoryDisk& disk) : m_disk(disk) {}
MemorySystem::~MemorySystem() {}

std::string MemorySystem::KeyName(RegistryRoot eRoot, const std::string& keyPath) {
    std::string name = std::to_string(static_cast<int>(eRoot)) + ":" + keyPath;
    for (char& c : name) c = LowerAscii(c);
    return name;
}

void MemorySystem::SetRegistry(RegistryRoot eRoot, const std::string& keyPath, const std::string& value) {
    m_registry[KeyName(eRoot, keyPath)] = Key{value, true};
}

void MemorySystem::SetRegistryKeyOnly(RegistryRoot eRoot, const std::string& keyPath) {
    m_registry[KeyName(eRoot, keyPath)] = Key{"", false};
}

int MemorySystem::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut, uint32_t nOutSize,
                                      RegistryApi eApi) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    const std::string name = KeyName(eRoot, pszKeyPath);
    auto it = m_registry.find(name);
    if (it == m_registry.end()) {
        // A key above a stored one exists, without a default value.
        auto below = m_registry.upper_bound(name + "\\");
        if (below == m_registry.end() || below->first.compare(0, name.size() + 1, name + "\\") != 0) return 0;
        return eApi == REGAPI_CLASSIC ? 1 : 0;
    }
    if (!it->second.bHasValue) return eApi == REGAPI_CLASSIC ? 1 : 0;
    if (it->second.value.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, it->second.value.c_str(), it->second.value.size() + 1);
    return 1;
}

uint32_t MemorySystem::GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                                        char* pszOut, uint32_t nOutSize, const char* pszFile) {
    const char* pszPath = pszFile ? pszFile : "";
    if (!m_pProfile || m_profilePath != pszPath || m_disk.Generation() != m_nProfileGeneration) {
        std::string text;
        if (!pszFile || !m_disk.GetFile(pszFile, &text)) text.clear();
        m_pProfile = std::make_shared<ProfileText>(text);
        m_profilePath = pszPath;
        m_nProfileGeneration = m_disk.Generation();
    }
    return m_pProfile->Get(pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

int MemorySystem::IsDirectory(const char* pszPath) { return m_disk.IsDirectory(pszPath); }

int MemorySystem::CreateDirectoryOne(const char* pszPath) { return m_disk.CreateDirectoryOne(pszPath); }

int MemorySystem::RemoveFile(const char* pszPath) {
    log.push_back(std::string("delete ") + pszPath);
    return m_disk.Remove(pszPath);
}

int MemorySystem::FileExists(const char* pszPath) { return m_disk.FileExists(pszPath); }

int MemorySystem::RemoveDirectoryOne(const char* pszPath) { return m_disk.RemoveDirectoryOne(pszPath); }

int MemorySystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    return m_disk.IsSameFile(pszPathA, pszPathB);
}

int MemorySystem::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    return m_disk.ListFiles(pszPattern, pfn, pUser);
}

void* MemorySystem::StartProcess(const char* pszCommandLine) {
    log.push_back(std::string("run ") + pszCommandLine);
    ++nOpenProcesses;
    return new int(0);
}

int MemorySystem::WaitProcess(void*, uint32_t) { return 1; }

void MemorySystem::CloseProcess(void* hProcess) {
    --nOpenProcesses;
    delete static_cast<int*>(hProcess);
}

int MemorySystem::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (moduleDirectory.empty() || moduleDirectory.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, moduleDirectory.c_str(), moduleDirectory.size() + 1);
    return 1;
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
