// The Linux seam's processes: posix_spawn with the command line split by the Windows rules, a bounded wait.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "pack/posix/posix_path.h"
#include "pack/posix/posix_system.h"

extern char** environ;

namespace {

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

}  // namespace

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
