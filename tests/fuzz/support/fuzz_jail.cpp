// Keeps a fuzz target's writes inside one folder.
#include "tests/fuzz/support/fuzz_jail.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/posix/posix_system.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

// FuzzSetJail sets the folder, policy and count together; the file backend and FuzzSystem judge
// write targets by them. The folder is held as Normal gives it, absolute with forward slashes, and
// without a closing slash.
std::string g_jail;
JailPolicy g_ePolicy = JAIL_OFF;
int g_nRefusals = 0;

// Works on the text alone and never follows symbolic links. With /tmp/run as the current
// directory, "a\..\b.txt" becomes "/tmp/run/b.txt"; null counts as empty and gives the current
// directory.
std::string Normal(const char* pszPath) {
    std::string s = pszPath ? pszPath : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    std::filesystem::path p(s);
    if (p.is_relative()) {
        char szCwd[4096];
        // The empty result is never longer than the jail's path, so FuzzInJail counts it as
        // outside.
        if (!getcwd(szCwd, sizeof szCwd)) return std::string();
        p = std::filesystem::path(szCwd) / p;
    }
    return p.lexically_normal().string();
}

// Decides on one write: true to let it happen.
bool AllowWrite(const char* pszPath, const char* pszWhat) {
    if (g_ePolicy == JAIL_OFF || FuzzInJail(pszPath)) return true;
    if (g_ePolicy == JAIL_ABORT) {
        std::string what = std::string(pszWhat) + " outside the folder of the run: " + (pszPath ? pszPath : "");
        FuzzFail(what.c_str(), __FILE__, __LINE__);
    }
    // Only JAIL_REFUSE gets here, since FuzzFail does not return; the caller then reports an
    // ordinary failure.
    ++g_nRefusals;
    return false;
}

// The platform's files, with every open for writing and every rename held to the jail.
class JailedFiles : public FileBackend {
public:
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        // "r+" creates nothing but can change a file, so the plus sign counts as writing too.
        bool bWrites = pszMode && (std::strpbrk(pszMode, "wa+") != nullptr);
        if (bWrites && !AllowWrite(pszPath, "file opened for writing")) return nullptr;
        return PlatformFileBackend().Open(pszPath, pszMode);
    }
    int Rename(const char* pszFrom, const char* pszTo) override {
        if (!AllowWrite(pszTo, "file renamed")) return 0;
        return PlatformFileBackend().Rename(pszFrom, pszTo);
    }
    int Remove(const char* pszPath) override { return PlatformFileBackend().Remove(pszPath); }
};

}  // namespace

void FuzzSetJail(const std::string& dir, JailPolicy ePolicy) {
    g_jail = Normal(dir.c_str());
    while (g_jail.size() > 1 && g_jail.back() == '/') g_jail.pop_back();
    g_ePolicy = ePolicy;
    g_nRefusals = 0;
    // Static, so that the address handed over stays valid after the return. JAIL_OFF installs the
    // backend as well, which then lets the opens through.
    static JailedFiles files;
    SetFileBackend(&files);
}

bool FuzzInJail(const char* pszPath) {
    if (g_ePolicy == JAIL_OFF) return true;
    std::string p = Normal(pszPath);
    // The slash after the prefix keeps neighbours out: with the jail "/tmp/run", "/tmp/run/a" is
    // inside, "/tmp/runner/a" has an "n" at that place and is not, and "/tmp/run" itself is too
    // short.
    return p.size() > g_jail.size() && p.compare(0, g_jail.size(), g_jail) == 0 && p[g_jail.size()] == '/';
}

int FuzzJailRefusals() { return g_nRefusals; }

FuzzSystem::FuzzSystem() : m_pReal(new PosixSystem()) {}
FuzzSystem::~FuzzSystem() { delete m_pReal; }

int FuzzSystem::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut, uint32_t nOutSize,
                                    RegistryApi) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    auto it = registry.find(std::to_string(static_cast<int>(eRoot)) + ":" + pszKeyPath);
    // A value is handed over whole or not at all: five characters need a size of six for the
    // closing zero, and a smaller buffer is left with the empty string.
    if (it == registry.end() || it->second.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, it->second.c_str(), it->second.size() + 1);
    return 1;
}

uint32_t FuzzSystem::GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                                      char* pszOut, uint32_t nOutSize, const char* pszFile) {
    return m_pReal->GetProfileString(pszSection, pszKey, pszDefault, pszOut, nOutSize, pszFile);
}

int FuzzSystem::IsDirectory(const char* pszPath) { return m_pReal->IsDirectory(pszPath); }

int FuzzSystem::CreateDirectoryOne(const char* pszPath) {
    if (!AllowWrite(pszPath, "directory created")) return 0;
    return m_pReal->CreateDirectoryOne(pszPath);
}

int FuzzSystem::RemoveFile(const char* pszPath) {
    // Logged before the check, so the log also holds refused deletions. Asking FuzzInJail instead
    // of AllowWrite keeps a refusal out of the count and from aborting under JAIL_ABORT.
    log.push_back(std::string("delete ") + pszPath);
    // A command file may name any file to delete; only those of the run's folder really go.
    if (!FuzzInJail(pszPath)) return 0;
    return m_pReal->RemoveFile(pszPath);
}

int FuzzSystem::FileExists(const char* pszPath) { return m_pReal->FileExists(pszPath); }

int FuzzSystem::RemoveDirectoryOne(const char* pszPath) {
    if (!FuzzInJail(pszPath)) return 0;
    return m_pReal->RemoveDirectoryOne(pszPath);
}

int FuzzSystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    return m_pReal->IsSameFile(pszPathA, pszPathB);
}

int FuzzSystem::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    return m_pReal->ListFiles(pszPattern, pfn, pUser);
}

void* FuzzSystem::StartProcess(const char* pszCommandLine) {
    log.push_back(std::string("run ") + pszCommandLine);
    ++nOpenProcesses;
    // The int only lends its address as a handle. CloseProcess frees it and lowers the count, so
    // each handle must be closed exactly once; a count above zero at the end shows one left open.
    return new int(0);
}

int FuzzSystem::WaitProcess(void*, uint32_t) { return 1; }

void FuzzSystem::CloseProcess(void* hProcess) {
    --nOpenProcesses;
    delete static_cast<int*>(hProcess);
}

int FuzzSystem::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (moduleDirectory.size() + 1 > nOutSize) {
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    std::memcpy(pszOut, moduleDirectory.c_str(), moduleDirectory.size() + 1);
    return 1;
}
