// The system seam of the fuzz targets, over a MemoryDisk: profile strings read from the disk's files, a
// registry held in a map, processes recorded and never started, deletions recorded and done on the disk.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pack/seam.h"
#include "tests/fuzz/support/memory_disk.h"

class ProfileText;

class MemorySystem : public SystemSeam {
public:
    explicit MemorySystem(MemoryDisk& disk);
    ~MemorySystem() override;

    // A key with a default value, or without one; every key above a key set exists too.
    void SetRegistry(RegistryRoot eRoot, const std::string& keyPath, const std::string& value);
    void SetRegistryKeyOnly(RegistryRoot eRoot, const std::string& keyPath);
    std::string moduleDirectory = "C:\\Prog\\Setup\\";
    // "run <command line>" and "delete <path>", in order.
    std::vector<std::string> log;
    int nOpenProcesses = 0;

    int ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut, uint32_t nOutSize,
                            RegistryApi eApi) override;
    uint32_t GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszOut, uint32_t nOutSize, const char* pszFile) override;
    int IsDirectory(const char* pszPath) override;
    int CreateDirectoryOne(const char* pszPath) override;
    int RemoveFile(const char* pszPath) override;
    int FileExists(const char* pszPath) override;
    int RemoveDirectoryOne(const char* pszPath) override;
    int IsSameFile(const char* pszPathA, const char* pszPathB) override;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) override;
    void* StartProcess(const char* pszCommandLine) override;
    int WaitProcess(void* hProcess, uint32_t nMilliseconds) override;
    void CloseProcess(void* hProcess) override;
    int GetModuleDirectory(char* pszOut, uint32_t nOutSize) override;

private:
    struct Key {
        std::string value;
        bool bHasValue;
    };
    static std::string KeyName(RegistryRoot eRoot, const std::string& keyPath);

    MemoryDisk& m_disk;
    std::map<std::string, Key> m_registry;
    // The profile file read last, parsed once while the disk stays the same.
    std::string m_profilePath;
    uint64_t m_nProfileGeneration = 0;
    std::shared_ptr<ProfileText> m_pProfile;
};

// An InstallView that only counts.
class FuzzView : public InstallView {
public:
    int nCalls = 0;
    int nAnimations = 0;  // started minus stopped
    void SetStatusText(int, const char*) override { ++nCalls; }
    void SetStatusNumber(int, int) override { ++nCalls; }
    void ShowProgress() override { ++nCalls; }
    void SetProgressRange(int, int) override { ++nCalls; }
    void SetProgressPos(int) override { ++nCalls; }
    void StartAnimation() override { ++nAnimations; }
    void StopAnimation() override { --nAnimations; }
};

// True for a path that names the same place from any current folder: "X:\..." or "\\server\share...".
bool IsAbsolutePath(const std::string& path);
