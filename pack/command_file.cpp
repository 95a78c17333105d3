// The command file of a pack: placeholders expanded, RUN commands awaited in order, DELETE lines after them.
#include "pack/command_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pack/fileio.h"
#include "pack/path.h"
#include "pack/profile_names.h"
#include "pack/status_ids.h"
#include "pack/text.h"
#include "pack/transaction.h"

namespace {

// The result of one expansion, appended to with its bound kept. bUnusable: it would be cut, or a
// placeholder gave nothing and left a path relative to the current folder.
struct Expansion {
    char sz[COMMAND_RESULT_SIZE];
    size_t n;
    bool bUnusable;

    void Reset() {
        sz[0] = '\0';
        n = 0;
        bUnusable = false;
    }
    void Append(const char* p, size_t nText) {
        if (bUnusable) return;
        if (n + nText > COMMAND_RESULT_SIZE - 1) {
            bUnusable = true;
            return;
        }
        std::memcpy(sz + n, p, nText);
        n += nText;
        sz[n] = '\0';
    }
};

Expansion g_result;

// Puts the program word (from nStart to nEnd of the result) between double quotes when it holds a blank
// or a tab: unquoted, the system would take "C:\Program" for the program of "C:\Program Files\x.exe"
// and try "C:\Program.exe" first. A word that also holds a quote cannot be quoted: the line is unusable,
// as is one that would no longer fit.
void QuoteProgram(Expansion& r, size_t nStart, size_t nEnd) {
    if (nEnd <= nStart) return;
    const char* pWord = r.sz + nStart;
    const size_t nWord = nEnd - nStart;
    if (!std::memchr(pWord, ' ', nWord) && !std::memchr(pWord, '\t', nWord)) return;
    if (std::memchr(pWord, '"', nWord) || r.n + 2 > COMMAND_RESULT_SIZE - 1) {
        r.bUnusable = true;
        return;
    }
    std::memmove(r.sz + nEnd + 2, r.sz + nEnd, r.n - nEnd + 1);
    std::memmove(r.sz + nStart + 1, r.sz + nStart, nWord);
    r.sz[nStart] = '"';
    r.sz[nEnd + 1] = '"';
    r.n += 2;
}

// Root names are matched exactly, letter case included.
bool FindRoot(const char* p, size_t n, RegistryRoot* peRoot) {
    for (int i = ROOT_CLASSES_ROOT; i <= ROOT_DYN_DATA; ++i) {
        const char* pszName = REGISTRY_ROOT_NAMES[i];
        if (std::strlen(pszName) == n && std::memcmp(pszName, p, n) == 0) {
            *peRoot = static_cast<RegistryRoot>(i);
            return true;
        }
    }
    return false;
}

// Number N of a key name "file<N>" as "file%d" writes it (decimal, no leading zero, N >= 1),
// the name compared without regard to case as the profile functions compare it; 0 otherwise.
long long NumberOfFileKey(const char* pszName) {
    static const char szPrefix[] = "file";
    for (int i = 0; i < 4; ++i) {
        if (LowerAscii(pszName[i]) != szPrefix[i]) return 0;
    }
    const char* p = pszName + 4;
    if (*p < '1' || *p > '9') return 0;
    long long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) return 0;
    }
    return n;
}

// The numbers of the section's "file<N>" keys up to nCount, ascending, each once. Listing the
// section once keeps a huge count with few keys from costing one read per missing number.
std::vector<int> NumberedKeys(SystemSeam& system, const char* pszFile, const char* pszSection,
                              int nCount) {
    std::vector<int> numbers;
    ProfileNames names;
    if (!names.Read(system, pszSection, "", pszFile)) return numbers;
    for (const char* p = names.Next(nullptr); p; p = names.Next(p)) {
        long long n = NumberOfFileKey(p);
        if (n >= 1 && n <= nCount) numbers.push_back(static_cast<int>(n));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int ReadCount(SystemSeam& system, const char* pszFile, const char* pszSection) {
    char szCount[COMMAND_COUNT_SIZE];
    system.ReadProfileText(pszSection, "files", "0", szCount, sizeof szCount, pszFile);
    return ParseCommandCount(szCount);
}

}  // namespace

int ParseCommandCount(const char* pszText) {
    const char* p = pszText;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-') bNegative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    return bNegative ? 0 : static_cast<int>(n);
}

const char* ExpandCommandValue(SystemSeam& system, const char* pszCommandFile, const char* pszSection,
                               int nNumber) {
    char szKey[32];
    std::snprintf(szKey, sizeof szKey, "file%d", nNumber);
    char szValue[COMMAND_VALUE_SIZE];
    system.ReadProfileText(pszSection, szKey, "", szValue, sizeof szValue, pszCommandFile);

    Expansion& r = g_result;
    r.Reset();
    const char* p = szValue;
    // A RUN line's first word names its program. Unless the author quoted it, its end in the result is
    // kept, so that a program path a placeholder filled with blanks can be quoted afterwards.
    const bool bCommandLine = EqualsNoCase(pszSection, "RUN");
    const char* pFirst = p + std::strspn(p, " \t");
    bool bInProgram = bCommandLine && *pFirst != '"';
    size_t nProgramEnd = 0;
    while (*p) {
        if (bInProgram && p >= pFirst && (*p == ' ' || *p == '\t')) {
            bInProgram = false;
            nProgramEnd = r.n;
        }
        if (*p == '\r' || *p == '\n') {
            ++p;
        } else if (p[0] == '[' && p[1] == ']') {
            char szDir[COMMAND_MODULE_SIZE];
            if (system.GetModuleDirectory(szDir, sizeof szDir)) r.Append(szDir, std::strlen(szDir));
            else r.bUnusable = true;
            p += 2;
        } else if (*p == '[') {
            const char* pClose = std::strchr(p + 1, ']');
            if (!pClose) {
                ++p;  // a "[" that never closes is dropped; what follows is plain text
                continue;
            }
            const char* pInner = p + 1;
            size_t nInner = static_cast<size_t>(pClose - pInner);
            const char* pSlash = static_cast<const char*>(std::memchr(pInner, '\\', nInner));
            RegistryRoot eRoot;
            if (pSlash && FindRoot(pInner, static_cast<size_t>(pSlash - pInner), &eRoot)) {
                char szKeyPath[COMMAND_VALUE_SIZE];
                size_t nKeyPath = static_cast<size_t>(pClose - pSlash - 1);
                std::memcpy(szKeyPath, pSlash + 1, nKeyPath);
                szKeyPath[nKeyPath] = '\0';
                char szRegValue[COMMAND_REGISTRY_SIZE];
                char szRegDir[COMMAND_REGISTRY_SIZE + 1];  // the value and its closing backslash
                // A value that is empty or not an absolute directory would leave a path that the
                // current folder decides: it gives nothing.
                if (system.ReadRegistryDefault(eRoot, szKeyPath, szRegValue, sizeof szRegValue,
                                               REGAPI_EX) &&
                    IsAbsoluteDirectoryPath(szRegValue) && JoinPath(szRegDir, sizeof szRegDir, szRegValue, "")) {
                    r.Append(szRegDir, std::strlen(szRegDir));
                } else {
                    r.bUnusable = true;
                }
            } else {
                // Not a placeholder this system knows: kept as written, brackets included.
                r.Append(p, nInner + 2);
            }
            p = pClose + 1;
        } else {
            r.Append(p, 1);
            ++p;
        }
    }
    if (bInProgram) nProgramEnd = r.n;
    if (bCommandLine && !r.bUnusable) QuoteProgram(r, std::strspn(r.sz, " \t"), nProgramEnd);
    if (r.bUnusable) r.Reset();
    return r.sz;
}

bool RunAndWait(const InstallSeam& seam, const char* pszCommandLine) {
    seam.pView->StartAnimation();
    int bEnded = 0;
    void* hProcess = seam.pSystem->StartProcess(pszCommandLine);
    if (hProcess) {
        seam.pView->LogEvent(IDS_LOG_STARTED, pszCommandLine);
        for (int i = 0; i < COMMAND_WAIT_SLICES && !bEnded; ++i)
            bEnded = seam.pSystem->WaitProcess(hProcess, COMMAND_WAIT_SLICE_MS);
        seam.pSystem->CloseProcess(hProcess);
        seam.pView->LogEvent(bEnded ? IDS_LOG_ENDED : IDS_LOG_LEFT_RUNNING, pszCommandLine);
    } else {
        seam.pView->LogEvent(IDS_LOG_NOT_STARTED, pszCommandLine);
    }
    seam.pView->StopAnimation();
    return bEnded;
}

bool ProcessCommandFile(const InstallSeam& seam, const char* pszCommandFile, InstallTransaction* pTransaction) {
    SystemSeam& system = *seam.pSystem;
    // The expansion is taken into a buffer of our own: the next expansion overwrites the shared one.
    char szCommand[COMMAND_RESULT_SIZE];

    int nRun = ReadCount(system, pszCommandFile, "RUN");
    if (nRun > 0) {
        for (int n : NumberedKeys(system, pszCommandFile, "RUN", nRun)) {
            const char* pszText = ExpandCommandValue(system, pszCommandFile, "RUN", n);
            if (!*pszText) continue;
            std::strcpy(szCommand, pszText);
            seam.pView->ShowStatusText(IDS_PROCESSING_COMMAND, "RUN");
            RunAndWait(seam, szCommand);
        }
    }

    int nDelete = ReadCount(system, pszCommandFile, "DELETE");
    if (nDelete > 0) {
        for (int n : NumberedKeys(system, pszCommandFile, "DELETE", nDelete)) {
            const char* pszText = ExpandCommandValue(system, pszCommandFile, "DELETE", n);
            if (!*pszText) continue;
            std::strcpy(szCommand, pszText);
            seam.pView->ShowStatusText(IDS_PROCESSING_COMMAND, "DELETE");
            seam.pView->WillChangeFile(szCommand);
            bool bDeleted = pTransaction ? pTransaction->RemoveFile(szCommand) : PackRemove(system.Files(), szCommand);
            seam.pView->LogEvent(bDeleted ? IDS_LOG_DELETED : IDS_LOG_NOT_DELETED, szCommand);
            if (pTransaction && !pTransaction->IsOpen()) return false;
        }
    }
    return true;
}
