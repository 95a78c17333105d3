// The Linux seam's files, directories and program directory; its profile strings, registry and processes
// live in posix_profile.cpp, posix_registry.cpp and posix_process.cpp.
#include "pack/posix/posix_system.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pack/fileio_os.h"
#include "pack/name_fold.h"
#include "pack/path.h"
#include "pack/posix/posix_path.h"
#include "pack/posix/posix_text.h"

bool MatchPattern(const char* pPattern, const char* pName) {
    if (std::strcmp(pPattern, "*.*") == 0) return true;
    const char* pStar = nullptr;
    const char* pResume = nullptr;
    while (*pName) {
        if (*pPattern == '*') {
            pStar = pPattern++;
            pResume = pName;
        } else if (*pPattern == '?' || SameName(pPattern, 1, pName, 1)) {
            ++pPattern;
            ++pName;
        } else if (pStar) {
            pPattern = pStar + 1;
            pName = ++pResume;
        } else {
            return false;
        }
    }
    while (*pPattern == '*') ++pPattern;
    return *pPattern == '\0';
}

std::string ReadWholeFile(const char* pszPath, bool* pbOpened) {
    std::ifstream in(PosixPath(pszPath).c_str(), std::ios::binary);
    if (pbOpened) *pbOpened = static_cast<bool>(in);
    if (!in) return std::string();
    // Read at once into text sized by the file's length: a batch file of thousands of keys is not copied
    // again as a growing buffer would be. What has no length (a pipe), or grew meanwhile, is read on.
    std::string text;
    std::streamoff nLength = in.seekg(0, std::ios::end).tellg();
    in.seekg(0, std::ios::beg);
    if (nLength > 0 && in) {
        text.resize(static_cast<size_t>(nLength));
        in.read(&text[0], nLength);
        text.resize(static_cast<size_t>(in.gcount()));
    }
    in.clear();
    std::ostringstream rest;
    if (rest << in.rdbuf()) text += rest.str();
    return text;
}

PosixSystem::PosixSystem(const char* pszRegistryFile)
    : m_registryFile(pszRegistryFile ? pszRegistryFile : ""), m_bModuleDirectorySet(false) {}

void PosixSystem::SetModuleDirectory(const char* pszDirectory) {
    m_moduleDirectory = pszDirectory ? pszDirectory : "";
    m_bModuleDirectorySet = true;
}

int PosixSystem::IsDirectory(const char* pszPath) {
    struct stat st;
    return stat(PosixPath(pszPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int PosixSystem::CreateDirectoryOne(const char* pszPath) {
    return mkdir(PosixPath(pszPath).c_str(), 0777) == 0 ? 1 : 0;
}

int PosixSystem::FileExists(const char* pszPath) {
    struct stat st;
    return stat(PosixPath(pszPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int PosixSystem::RemoveDirectoryOne(const char* pszPath) {
    return rmdir(PosixPath(pszPath).c_str()) == 0 ? 1 : 0;
}

int PosixSystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    struct stat a, b;
    return stat(PosixPath(pszPathA).c_str(), &a) == 0 && stat(PosixPath(pszPathB).c_str(), &b) == 0 &&
                   a.st_dev == b.st_dev && a.st_ino == b.st_ino
               ? 1
               : 0;
}

int PosixSystem::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    std::string pattern = PosixPath(pszPattern).c_str();
    size_t nSlash = pattern.rfind('/');
    std::string dir = nSlash == std::string::npos ? "." : pattern.substr(0, nSlash + 1);
    std::string name = nSlash == std::string::npos ? pattern : pattern.substr(nSlash + 1);
    DIR* pDir = opendir(dir.c_str());
    if (!pDir) return 0;
    int bAny = 0;
    while (struct dirent* pEntry = readdir(pDir)) {
        if (!MatchPattern(name.c_str(), pEntry->d_name)) continue;
        bAny = 1;
        pfn(pEntry->d_name, pUser);
    }
    closedir(pDir);
    return bAny;
}

int PosixSystem::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (m_bModuleDirectorySet) {
        if (m_moduleDirectory.empty() || m_moduleDirectory.size() + 1 > nOutSize) return 0;
        std::memcpy(pszOut, m_moduleDirectory.c_str(), m_moduleDirectory.size() + 1);
        return 1;
    }
    char szPath[4096];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0) return 0;
    szPath[n] = '\0';
    for (char* p = szPath; *p; ++p)
        if (*p == '/') *p = '\\';
    return ProgramFolderOf(szPath, pszOut, nOutSize);
}

int PosixSystem::GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    struct stat st;
    if (stat(PosixPath(pszPath).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    *pnVolume = static_cast<uint64_t>(st.st_dev);
    *pnIndex = static_cast<uint64_t>(st.st_ino);
    return 1;
}

int PosixSystem::GetFolderIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    struct stat st;
    if (stat(PosixPath(pszPath).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    *pnVolume = static_cast<uint64_t>(st.st_dev);
    *pnIndex = static_cast<uint64_t>(st.st_ino);
    return 1;
}

int PosixSystem::IsOwnedByThisAccount(const char* pszPath) {
    struct stat st;
    return stat(PosixPath(pszPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0)
               ? 1
               : 0;
}

// Deleting or replacing a file on Linux asks only its folder, never the file's own permissions.
int PosixSystem::ClearReadOnly(const char* pszPath) { return FileExists(pszPath); }

int PosixSystem::GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    std::string full = pszPath;
    if (full.empty() || (full[0] != '\\' && full[0] != '/')) {
        char szCwd[4096];
        if (!getcwd(szCwd, sizeof szCwd)) return 0;
        std::string cwd = szCwd;
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        full = cwd + full;
    }
    for (char& c : full)
        if (c == '/') c = '\\';
    if (full.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, full.c_str(), full.size() + 1);
    return 1;
}

// The machine's folder is root's (/var/lib); the account's own lies under its home, as XDG places state.
namespace {

// A folder of Punctaloc's own (nIndex 0: the machine's, 1: the account's), each level made when missing, as
// a Windows-shaped path: "punctaloc/" and pszLast under /var/lib or the account's state folder.
int StateDirectory(int nIndex, const char* pszLast, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    std::string base;
    if (nIndex == 0) {
        base = std::string("/var/lib/punctaloc/") + pszLast;
    } else if (nIndex == 1) {
        const char* pszState = std::getenv("XDG_STATE_HOME");
        const char* pszHome = std::getenv("HOME");
        if (pszState && *pszState == '/') base = std::string(pszState) + "/punctaloc/" + pszLast;
        else if (pszHome && *pszHome == '/') base = std::string(pszHome) + "/.local/state/punctaloc/" + pszLast;
        else return 0;
    } else {
        return 0;
    }
    // Each level made in turn; one that is there already is fine.
    for (size_t nSlash = base.find('/', 1); nSlash != std::string::npos; nSlash = base.find('/', nSlash + 1)) {
        std::string level = base.substr(0, nSlash);
        struct stat st;
        if (stat(level.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
            return 0;
    }
    for (char& c : base)
        if (c == '/') c = '\\';
    if (base.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, base.c_str(), base.size() + 1);
    return 1;
}

}  // namespace

int PosixSystem::GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    return StateDirectory(nIndex, "journals/", pszOut, nOutSize);
}

int PosixSystem::GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    // Without a registry store no detection key could be set: such a system keeps no records.
    if (m_registryFile.empty()) {
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    return StateDirectory(nIndex, "installed/", pszOut, nOutSize);
}

FileBackend& PosixSystem::Files() { return PlatformFileBackend(); }
