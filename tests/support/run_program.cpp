// Runs a program of the build with arguments and collects its output through files.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a program that lies at a place fixed relative to the running test, waits for it to end,
// and returns its exit code, a readable account of how it ended, and all it printed. Both platform
// branches of RunProgram send the child's output and error streams to files in a temporary folder
// and give it an empty input. The shared end of the function reads those files back once the child
// is done. Using files instead of pipes means the child cannot block on a full pipe while the
// parent waits.
extern char** environ;
#endif

namespace {

std::string ReadAll(const std::string& path) {
    // Binary mode keeps line ends as the program wrote them. A file that cannot be opened reads as
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef _WIN32
// One argument quoted by the runtime's rules: backslashes double only before a quote.
std::string QuoteArgument(const std::string& arg) {
    std::string quoted = "\"";
    size_t nSlashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++nSlashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote: a
        // single backslash and a quote come out as three backslashes and the quote. Before any
        // other character they stay as they are.
        quoted.append(c == '"' ? 2 * nSlashes + 1 : nSlashes, '\\');
        nSlashes = 0;
        quoted += c;
    }
    // Backslashes at the end are doubled too, or the last one would escape the closing quote.
    quoted.append(2 * nSlashes, '\\');
    return quoted + "\"";
}

HANDLE InheritableFile(const std::string& path, bool bWrite) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), bWrite ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       bWrite ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

std::string Hex(unsigned long n) {
    char sz[24];
    std::snprintf(sz, sizeof sz, "0x%08lX", n);
    return sz;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ProgramRun& run) {
    return os << run.ending << "\nstdout: " << run.out << "\nstderr: " << run.err;
}

std::vector<std::string> ProgramRun::ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        // Removes the CR that a CR LF line end leaves behind. Empty lines within the text are
        // kept.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string ProgramDir() {
#ifdef _WIN32
    // The Windows build puts the test programs in test-bin\ and the programs in bin\ beside it.
    char szPath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string path(szPath, n);
    path = path.substr(0, path.find_last_of('\\') + 1) + "..\\bin\\";
    n = GetFullPathNameA(path.c_str(), MAX_PATH, szPath, nullptr);
    // When the buffer is too small, n is the size needed, not a length written, so the result is
    // then empty.
    return std::string(szPath, n < MAX_PATH ? n : 0);
#else
    char szPath[4096];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    // readlink adds no terminator, so the length must come from n.
    std::string path(szPath, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.find_last_of('/') + 1);
#endif
}

ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& args) {
    ProgramRun run;
    TempDir output;
    const std::string outPath = TempDir::Native(output / "stdout.txt");
    const std::string errPath = TempDir::Native(output / "stderr.txt");
#ifdef _WIN32
    std::string commandLine = QuoteArgument(ProgramDir() + name + ".exe");
    for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
    HANDLE hOut = InheritableFile(outPath, true);
    HANDLE hErr = InheritableFile(errPath, true);
    HANDLE hIn = InheritableFile("NUL", false);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hIn;
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // A guard against a hang, generous for a loaded machine: a program still running is ended, and the
        // run says so.
        const DWORD nBound = 180000;
        const bool bHung = WaitForSingleObject(pi.hProcess, nBound) != WAIT_OBJECT_0;
        if (bHung) {
            TerminateProcess(pi.hProcess, 255);
            // Termination is only requested above; this gives the process up to 10 seconds to be
            // gone before its files are read.
            WaitForSingleObject(pi.hProcess, 10000);
        }
        DWORD dwCode = 0;
        GetExitCodeProcess(pi.hProcess, &dwCode);
        run.nExitCode = bHung ? -1 : static_cast<int>(dwCode);
        run.ending = bHung ? "still running after " + std::to_string(nBound) + " ms, ended by the test"
                           : "exit code " + Hex(dwCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        run.ending = "not started: CreateProcess error " + Hex(GetLastError());
    }
    CloseHandle(hIn);
    CloseHandle(hOut);
    CloseHandle(hErr);
#else
    const std::string program = ProgramDir() + name;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    // These pointers reach into program and args, which both outlive the spawn.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int nError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    if (nError == 0) {
        int nStatus = 0;
        // A signal to the test process can interrupt the wait, which is then taken up again;
        // otherwise nStatus would be read before the child had set it.
        while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(nStatus)) {
            run.nExitCode = WEXITSTATUS(nStatus);
            run.ending = "exit code " + Hex(static_cast<unsigned long>(run.nExitCode));
        } else {
            run.ending = "ended by signal " + std::to_string(WTERMSIG(nStatus));
        }
    } else {
        run.ending = "not started: error " + Hex(static_cast<unsigned long>(nError));
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    // Both branches begin a failed start with these 11 characters, so their wording and this test
    // must change together. ADD_FAILURE marks the test as failed, yet the run is still returned.
    if (run.ending.compare(0, 11, "not started") == 0) ADD_FAILURE() << "could not start " << name << ": " << run.ending;
    return run;
}
