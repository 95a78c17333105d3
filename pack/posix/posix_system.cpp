// The system seam on Linux: profile strings by the Windows rules, a registry store in a text file,
// processes through posix_spawn with a bounded wait, Windows-shaped paths mapped to slashes.
#include "pack/posix/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "pack/posix/posix_path.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------------
// Profile strings

// Blanks as the profile functions trim them: C white space and ^Z (a DOS end of file).
bool IsProfileSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1a;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const char* b, size_t nb) {
    if (a.size() != nb) return false;
    for (size_t i = 0; i < nb; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

struct ProfileKey {
    std::string name;
    std::string value;
    bool bHasValue;  // the line had "="
};

struct ProfileSection {
    std::string name;  // empty for the keys before the first section line
    std::vector<ProfileKey> keys;
};

// Splits the file's text into sections and keys, line by line, as the profile functions do.
std::vector<ProfileSection> ParseProfile(const std::string& text) {
    std::vector<ProfileSection> sections(1);
    size_t nPos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) nPos = 3;
    const ProfileKey* pPrevKey = nullptr;
    while (nPos < text.size()) {
        // A line ends at a line feed or a carriage return, alone or in a run.
        size_t nEnd = text.find_first_of("\r\n", nPos);
        if (nEnd == std::string::npos) nEnd = text.size();
        size_t nNext = text.find_first_not_of("\r\n", nEnd);
        if (nNext == std::string::npos) nNext = text.size();
        const char* pStart = text.data() + nPos;
        const char* pEnd = text.data() + nEnd;
        nPos = nNext;
        while (pStart < pEnd && IsProfileSpace(*pStart)) ++pStart;
        while (pEnd > pStart && IsProfileSpace(pEnd[-1])) --pEnd;
        if (pStart >= pEnd) continue;

        if (*pStart == '[') {
            // The name runs to the last "]" of the line; a line without one is read as a key.
            const char* pClose = pEnd;
            while (pClose > pStart && pClose[-1] != ']') --pClose;
            if (pClose > pStart) {
                // The name between the brackets, trimmed.
                const char* pName = pStart + 1;
                const char* pNameEnd = pClose - 1;
                while (pName < pNameEnd && IsProfileSpace(*pName)) ++pName;
                while (pNameEnd > pName && IsProfileSpace(pNameEnd[-1])) --pNameEnd;
                ProfileSection section;
                section.name.assign(pName, pNameEnd);
                sections.push_back(section);
                pPrevKey = nullptr;
                continue;
            }
        }

        ProfileKey key;
        const char* pEqual = static_cast<const char*>(std::memchr(pStart, '=', pEnd - pStart));
        if (pEqual) {
            const char* pNameEnd = pEqual;
            while (pNameEnd > pStart && IsProfileSpace(pNameEnd[-1])) --pNameEnd;
            const char* pValue = pEqual + 1;
            while (pValue < pEnd && IsProfileSpace(*pValue)) ++pValue;
            key.name.assign(pStart, pNameEnd);
            key.value.assign(pValue, pEnd);
            key.bHasValue = true;
        } else {
            key.name.assign(pStart, pEnd);
            key.bHasValue = false;
        }
        // Lines with an empty name directly after one another count once.
        if (!key.name.empty() || !pPrevKey || !pPrevKey->name.empty()) {
            sections.back().keys.push_back(key);
            pPrevKey = &sections.back().keys.back();
        }
    }
    return sections;
}

// Copies a value into the buffer of nLen characters, cutting it to fit; with bStripQuote one pair
// of enclosing quotes (both ' or both ") is removed, the closing one only when it was copied.
void CopyEntry(char* pszOut, const char* pszValue, uint32_t nLen, bool bStripQuote) {
    if (nLen == 0) return;
    bool bQuote = false;
    if (bStripQuote && (*pszValue == '\'' || *pszValue == '"')) {
        size_t n = std::strlen(pszValue);
        if (pszValue[1] && pszValue[n - 1] == *pszValue) {
            bQuote = true;
            ++pszValue;
        }
    }
    size_t n = std::strlen(pszValue);
    size_t nCopy = n < nLen - 1 ? n : nLen - 1;
    std::memcpy(pszOut, pszValue, nCopy);
    pszOut[nCopy] = '\0';
    if (bQuote && nLen >= n && nCopy > 0) pszOut[nCopy - 1] = '\0';
}

const ProfileSection* FindSection(const std::vector<ProfileSection>& sections, const char* pszName,
                                  bool bTrim) {
    const char* p = pszName;
    size_t n = std::strlen(p);
    if (bTrim) {
        while (n > 0 && IsProfileSpace(*p)) ++p, --n;
        while (n > 0 && IsProfileSpace(p[n - 1])) --n;
    }
    // The empty name reaches the keys before the first section line.
    for (const ProfileSection& s : sections)
        if (EqualNoCase(s.name, p, n)) return &s;
    return nullptr;
}

// Section names, each terminated, the list ended by a second NUL; cut as the profile functions cut.
uint32_t SectionNames(const std::vector<ProfileSection>& sections, char* pszOut, uint32_t nLen) {
    if (nLen == 0) return 0;
    if (nLen == 1) {
        pszOut[0] = '\0';
        return 0;
    }
    uint32_t nLeft = nLen - 1;
    char* p = pszOut;
    for (const ProfileSection& s : sections) {
        if (s.name.empty()) continue;
        uint32_t nName = static_cast<uint32_t>(s.name.size()) + 1;
        if (nName >= nLeft) {
            if (nLeft > 0) {
                std::memcpy(p, s.name.data(), nLeft - 1);
                p += nLeft - 1;
                *p++ = '\0';
            }
            *p = '\0';
            return nLen - 2;
        }
        std::memcpy(p, s.name.c_str(), nName);
        p += nName;
        nLeft -= nName;
    }
    *p = '\0';
    return static_cast<uint32_t>(p - pszOut);
}

// Key names of a section (lines with "=", no comments), listed like the section names.
uint32_t KeyNames(const ProfileSection* pSection, char* pszOut, uint32_t nLen) {
    if (!pSection) {
        pszOut[0] = '\0';
        if (nLen > 1) pszOut[1] = '\0';
        return 0;
    }
    uint32_t nOld = nLen;
    char* p = pszOut;
    for (const ProfileKey& k : pSection->keys) {
        if (nLen <= 2) break;
        // Comments and lines without "=" are not keys; an empty name is listed as an empty text.
        if ((!k.name.empty() && k.name[0] == ';') || !k.bHasValue) continue;
        CopyEntry(p, k.name.c_str(), nLen - 1, false);
        uint32_t n = static_cast<uint32_t>(std::strlen(p)) + 1;
        nLen -= n;
        p += n;
        if (nLen < 2) break;
    }
    *p = '\0';
    if (nLen <= 1) {
        if (p > pszOut) p[-1] = '\0';
        return nOld >= 2 ? nOld - 2 : 0;
    }
    return nOld - nLen;
}

// ---------------------------------------------------------------------------------------------
// Registry store

const char* const ROOT_NAMES[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                  "HKEY_DYN_DATA"};

std::string FullKey(RegistryRoot eRoot, const char* pszKeyPath) {
    std::string key = ROOT_NAMES[eRoot];
    if (pszKeyPath && *pszKeyPath) {
        key += '\\';
        key += pszKeyPath;
    }
    return key;
}

bool SameKey(const std::string& a, const std::string& b) { return EqualNoCase(a, b.data(), b.size()); }

std::string ReadWholeFile(const std::string& path, bool* pbOpened) {
    std::ifstream in(PosixPath(path.c_str()).c_str(), std::ios::binary);
    if (pbOpened) *pbOpened = static_cast<bool>(in);
    if (!in) return std::string();
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct StoreLine {
    std::string key;
    std::string value;
    bool bHasValue;
};

std::vector<StoreLine> ReadStore(const std::string& path) {
    std::vector<StoreLine> lines;
    if (path.empty()) return lines;
    std::istringstream in(ReadWholeFile(path, nullptr));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t nTab = line.find('\t');
        StoreLine s;
        s.key = line.substr(0, nTab);
        s.bHasValue = nTab != std::string::npos;
        if (s.bHasValue) s.value = line.substr(nTab + 1);
        lines.push_back(s);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Processes

struct PosixProcess {
    pid_t pid;
    bool bEnded;
};

// The words of a command line by the Windows rules: the program is the first word (up to a blank,
// or between double quotes); arguments follow the runtime's rules for quotes and backslashes.
std::vector<std::string> SplitCommandLine(const char* pszCommandLine) {
    std::vector<std::string> words;
    const char* p = pszCommandLine;
    while (*p == ' ' || *p == '\t') ++p;
    std::string program;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') program += *p++;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') program += *p++;
    }
    words.push_back(PosixPath(program.c_str()).c_str());
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string word;
        bool bQuoted = false;
        while (*p && (bQuoted || (*p != ' ' && *p != '\t'))) {
            size_t nSlashes = 0;
            while (*p == '\\') ++nSlashes, ++p;
            if (*p == '"') {
                word.append(nSlashes / 2, '\\');
                if (nSlashes % 2) {
                    word += '"';
                } else {
                    bQuoted = !bQuoted;
                }
                ++p;
            } else {
                word.append(nSlashes, '\\');
                if (*p && (bQuoted || (*p != ' ' && *p != '\t'))) word += *p++;
            }
        }
        words.push_back(word);
    }
    return words;
}

bool ReapIfEnded(PosixProcess* pProcess) {
    if (pProcess->bEnded) return true;
    int nStatus = 0;
    pid_t r = waitpid(pProcess->pid, &nStatus, WNOHANG);
    if (r == pProcess->pid || (r < 0 && errno == ECHILD)) pProcess->bEnded = true;
    return pProcess->bEnded;
}

// Case-insensitive match of * and ? wildcards, as the file search matches names.
bool MatchPattern(const char* pPattern, const char* pName) {
    if (std::strcmp(pPattern, "*.*") == 0) return true;
    const char* pStar = nullptr;
    const char* pResume = nullptr;
    while (*pName) {
        if (*pPattern == '*') {
            pStar = pPattern++;
            pResume = pName;
        } else if (*pPattern == '?' || Lower(*pPattern) == Lower(*pName)) {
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

}  // namespace

namespace {

uint32_t ProfileWide(const std::vector<ProfileSection>& sections, const char* pszSection, const char* pszKey,
                     const char* pszDefault, char* pszOut, uint32_t nOutSize) {
    if (!pszSection) return SectionNames(sections, pszOut, nOutSize);
    const std::string def = pszDefault;
    if (pszKey) {
        const char* pszValue = def.c_str();
        if (const ProfileSection* pSection = FindSection(sections, pszSection, true)) {
            const char* p = pszKey;
            size_t n = std::strlen(p);
            while (n > 0 && IsProfileSpace(*p)) ++p, --n;
            while (n > 0 && IsProfileSpace(p[n - 1])) --n;
            for (const ProfileKey& k : pSection->keys) {
                if (EqualNoCase(k.name, p, n)) {
                    if (k.bHasValue) pszValue = k.value.c_str();
                    break;
                }
            }
        }
        CopyEntry(pszOut, pszValue, nOutSize, true);
        return static_cast<uint32_t>(std::strlen(pszOut));
    }
    uint32_t nResult = KeyNames(FindSection(sections, pszSection, false), pszOut, nOutSize);
    if (!pszOut[0]) {
        CopyEntry(pszOut, def.c_str(), nOutSize, true);
        nResult = static_cast<uint32_t>(std::strlen(pszOut));
    }
    return nResult;
}

}  // namespace

uint32_t ProfileStringFromText(const std::string& text, const char* pszSection, const char* pszKey,
                               const char* pszDefault, char* pszOut, uint32_t nOutSize) {
    if (!pszOut || nOutSize == 0) return 0;
    // Trailing blanks of the default are dropped.
    std::string def = pszDefault ? pszDefault : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();

    std::vector<ProfileSection> sections = ParseProfile(text);
    // The text is made at full width first; the caller's buffer then receives the result and its
    // terminator only, so a cut list ends in one NUL, not two, as the ANSI profile function gives it.
    std::vector<char> work(nOutSize, '\0');
    uint32_t nResult = ProfileWide(sections, pszSection, pszKey, def.c_str(), work.data(), nOutSize);
    uint32_t nCopy = nResult + 1 < nOutSize ? nResult + 1 : nOutSize;
    std::memcpy(pszOut, work.data(), nCopy);
    return nResult;
}

PosixSystem::PosixSystem(const char* pszRegistryFile)
    : m_registryFile(pszRegistryFile ? pszRegistryFile : ""), m_bModuleDirectorySet(false) {}

void PosixSystem::SetModuleDirectory(const char* pszDirectory) {
    m_moduleDirectory = pszDirectory ? pszDirectory : "";
    m_bModuleDirectorySet = true;
}

int PosixSystem::WriteRegistryLine(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
    if (m_registryFile.empty()) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    std::string text;
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) continue;
        text += s.key;
        if (s.bHasValue) text += '\t' + s.value;
        text += '\n';
    }
    text += key;
    if (pszValue) {
        text += '\t';
        text += pszValue;
    }
    text += '\n';
    std::ofstream out(PosixPath(m_registryFile.c_str()).c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 1 : 0;
}

int PosixSystem::SetRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
    return WriteRegistryLine(eRoot, pszKeyPath, pszValue ? pszValue : "");
}

int PosixSystem::CreateRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
    return WriteRegistryLine(eRoot, pszKeyPath, nullptr);
}

int PosixSystem::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut,
                                     uint32_t nOutSize, RegistryApi eApi) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (static_cast<unsigned>(eRoot) > ROOT_DYN_DATA) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    bool bKeyExists = false;
    const StoreLine* pFound = nullptr;
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) {
            bKeyExists = true;
            if (s.bHasValue) pFound = &s;
        } else if (s.key.size() > key.size() && s.key[key.size()] == '\\' &&
                   EqualNoCase(s.key.substr(0, key.size()), key.data(), key.size())) {
            bKeyExists = true;  // a key above a stored one
        }
    }
    if (!bKeyExists) return 0;
    // Without a default value the classic call reads the empty text, the newer one fails.
    if (!pFound) return eApi == REGAPI_CLASSIC ? 1 : 0;
    if (pFound->value.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, pFound->value.c_str(), pFound->value.size() + 1);
    return 1;
}

uint32_t PosixSystem::GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault,
                                       char* pszOut, uint32_t nOutSize, const char* pszFile) {
    std::string text = pszFile ? ReadWholeFile(pszFile, nullptr) : std::string();
    return ProfileStringFromText(text, pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

int PosixSystem::IsDirectory(const char* pszPath) {
    struct stat st;
    return stat(PosixPath(pszPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int PosixSystem::CreateDirectoryOne(const char* pszPath) {
    return mkdir(PosixPath(pszPath).c_str(), 0777) == 0 ? 1 : 0;
}

int PosixSystem::RemoveFile(const char* pszPath) {
    return unlink(PosixPath(pszPath).c_str()) == 0 ? 1 : 0;
}

int PosixSystem::FileExists(const char* pszPath) {
    struct stat st;
    return stat(PosixPath(pszPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int PosixSystem::RenameFile(const char* pszFrom, const char* pszTo) {
    PosixPath from(pszFrom), to(pszTo);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without the no-replace rename: a second name, then the first one dropped.
    if (link(from.c_str(), to.c_str()) != 0) return 0;
    unlink(from.c_str());
    return 1;
}

int PosixSystem::RemoveDirectoryOne(const char* pszPath) {
    return rmdir(PosixPath(pszPath).c_str()) == 0 ? 1 : 0;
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

void* PosixSystem::StartProcess(const char* pszCommandLine) {
    std::vector<std::string> words = SplitCommandLine(pszCommandLine);
    if (words.empty() || words[0].empty()) return nullptr;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
    return new PosixProcess{pid, false};
}

int PosixSystem::WaitProcess(void* hProcess, uint32_t nMilliseconds) {
    PosixProcess* pProcess = static_cast<PosixProcess*>(hProcess);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long nPause = 1;  // milliseconds, growing to 10
    for (;;) {
        if (ReapIfEnded(pProcess)) return 1;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // In nanoseconds: milliseconds taken from the two parts apart can count a whole one too many.
        long long nElapsed = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        long long nLeft = nMilliseconds * 1000000LL - nElapsed;
        if (nLeft <= 0) return 0;
        struct timespec pause = {0, static_cast<long>(nLeft < nPause * 1000000LL ? nLeft : nPause * 1000000LL)};
        nanosleep(&pause, nullptr);
        if (nPause < 10) ++nPause;
    }
}

void PosixSystem::CloseProcess(void* hProcess) {
    PosixProcess* pProcess = static_cast<PosixProcess*>(hProcess);
    if (!pProcess) return;
    // A process still running is left running; a thread of its own collects it when it ends.
    if (!ReapIfEnded(pProcess)) {
        pid_t pid = pProcess->pid;
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    delete pProcess;
}

int PosixSystem::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    std::string dir;
    if (m_bModuleDirectorySet) {
        dir = m_moduleDirectory;
    } else {
        char szPath[4096];
        ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
        if (n <= 0) return 0;
        szPath[n] = '\0';
        dir = szPath;
        dir.erase(dir.rfind('/') + 1);
        for (char& c : dir)
            if (c == '/') c = '\\';
    }
    if (dir.empty() || dir.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, dir.c_str(), dir.size() + 1);
    return 1;
}
