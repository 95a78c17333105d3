// The system seam of the fuzz targets: the test seam's registry and recorded processes, with files,
// folders and profile strings on a MemoryDisk (its files; deletions recorded and done there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/support/memory_disk.h"
#include "tests/support/fake_system.h"

class ProfileText;
class FuzzView;

// The machine's journal folder on the disk.
const char JOURNAL_FOLDER[] = "C:\\ProgramData\\Punctara\\Punctaloc\\Journals\\";

class MemorySystem : public FakeSystem {
public:
    explicit MemorySystem(MemoryDisk& disk);
    ~MemorySystem() override;

    // Processes started and not yet let go.
    int OpenProcesses() const { return nStarted - nClosed; }
    // The view of the run, which tells a command file's deletions from the installation's own.
    const FuzzView* pView = nullptr;
    // Keys of the files a command file's DELETE lines removed.
    std::vector<std::string> commandDeletions;

    // Forgets what a run recorded (processes, deletions, reads, waits, the view) before the next input's
    // run; the registry and the disk stay as they are.
    void ForgetRun();

    // The profile file as the seam reads it now, parsed once while the file stays the same.
    std::shared_ptr<const ProfileText> Profile(const char* pszFile);
    uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszOut, uint32_t nOutSize, const char* pszFile) override;
    int IsDirectory(const char* pszPath) override;
    int CreateDirectoryOne(const char* pszPath) override;
    int FileExists(const char* pszPath) override;
    int RemoveDirectoryOne(const char* pszPath) override;
    int IsSameFile(const char* pszPathA, const char* pszPathB) override;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) override;
    int GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) override;
    int ClearReadOnly(const char* pszPath) override;
    int GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) override;
    // JOURNAL_FOLDER, when it is on the disk.
    int GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override;

private:
    MemoryDisk& m_disk;
    // The profile file read last, parsed once while that file stays the same.
    std::string m_profilePath;
    uint64_t m_nProfileVersion = 0;
    std::shared_ptr<ProfileText> m_pProfile;
};

// An InstallView that counts, and knows when a command file's DELETE line is being carried out.
class FuzzView : public InstallView {
public:
    int nCalls = 0;
    int nAnimations = 0;  // started minus stopped
    bool bCommandDelete = false;
    void ShowStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int, int) override { Count(); }
    void ShowProgress() override { Count(); }
    void SetProgressRange(int, int) override { Count(); }
    void SetProgressPos(int) override { Count(); }
    void StartAnimation() override { ++nAnimations; }
    void StopAnimation() override { --nAnimations; }

private:
    void Count() {
        ++nCalls;
        bCommandDelete = false;
    }
};

// True for a path that names the same place from any current folder: "X:\..." or "\\server\share...".
bool IsAbsolutePath(const std::string& path);
