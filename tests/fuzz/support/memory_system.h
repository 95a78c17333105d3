// The system seam of the fuzz targets: the test seam's registry and recorded processes, with files,
// folders and profile strings on a MemoryDisk (deletions recorded and done there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/fuzz/support/memory_disk.h"
#include "tests/support/fake_system.h"

class ProfileText;

class MemorySystem : public FakeSystem {
public:
    explicit MemorySystem(MemoryDisk& disk);
    ~MemorySystem() override;

    // Processes started and not yet let go.
    int OpenProcesses() const { return nStarted - nClosed; }

    uint32_t GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszOut, uint32_t nOutSize, const char* pszFile) override;
    int IsDirectory(const char* pszPath) override;
    int CreateDirectoryOne(const char* pszPath) override;
    int RemoveFile(const char* pszPath) override;
    int IsSameFile(const char* pszPathA, const char* pszPathB) override;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) override;

private:
    MemoryDisk& m_disk;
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
