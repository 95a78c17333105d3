// Keeps a fuzz target's writes inside one folder: every open for writing and every rename of the core's
// file layer (through a file backend of the seam) and every directory creation and deletion is checked.
// A write outside either stops the fuzzer (an escape the code must never make) or is refused
// quietly (where the input may name any path, as a batch file's destinations may).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pack/seam.h"

enum JailPolicy { JAIL_OFF, JAIL_ABORT, JAIL_REFUSE };

// dir: a Linux path of an existing folder. Paths are judged after "\" becomes "/", relative ones
// against the current directory, "." and ".." resolved by their text.
void FuzzSetJail(const std::string& dir, JailPolicy ePolicy);
// True when the path lies inside the jail (or no jail is set).
bool FuzzInJail(const char* pszPath);
// Writes refused since the jail was set.
int FuzzJailRefusals();

// A SystemSeam for fuzzing: profile strings and directories are Linux's own (through the posix seam),
// directory creation and deletion are held to the jail, the registry is a small map, and processes
// are recorded and never started.
class FuzzSystem : public SystemSeam {
public:
    FuzzSystem();
    ~FuzzSystem() override;
    std::map<std::string, std::string> registry;  // "<root index>:<key path>" -> default value
    std::string moduleDirectory = "C:\\Prog\\Setup\\";
    std::vector<std::string> log;  // "run <line>", "delete <path>"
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
    SystemSeam* m_pReal;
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
