// punctapack's temporary files on Linux: made new, never through a link at their name, and gone after Ctrl+C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

extern char** environ;

namespace {

std::string N(const std::string& path) { return TempDir::Native(path); }

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(N(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link at each temporary name pointing outside the folder: the tool neither writes through it nor
// leaves its output a link; the link and its target stay as they were.
TEST(PackToolTemporaries, LinksAtTheTemporaryNamesAreNeverFollowed) {
    TempDir dir;
    TempDir outside;
    const std::string victim = outside / "victim.txt";
    TempDir::WriteFile(victim, "precious");
    TempDir::WriteFile(dir / "a.txt", "alpha");
    TempDir::WriteFile(dir / "langs.ini", "[Svenska]\nDestinationFile=" + dir / "built.olp\nf=" + dir / "a.txt,..\\\n");
    const char* const links[] = {"p.olp.saving", "p.olp.gz.saving", "q.olp.inflating", "built.olp.saving"};
    for (const char* pszLink : links) ASSERT_EQ(0, symlink(N(victim).c_str(), N(dir / pszLink).c_str()));

    struct Step {
        std::vector<std::string> args;
        const char* pszOutput;
    } steps[] = {
        {{"create", N(dir / "p.olp"), "--title", "Svenska", N(dir / "a.txt") + ":..\\"}, "p.olp"},
        {{"compress", N(dir / "p.olp")}, "p.olp.gz"},
        {{"build", N(dir / "langs.ini")}, "built.olp"},
    };
    for (const Step& step : steps) {
        ProgramRun run = RunProgram("punctapack", step.args);
        EXPECT_EQ(0, run.nExitCode) << step.args[0] << ": " << run;
        EXPECT_TRUE(TempDir::Exists(dir / step.pszOutput)) << step.args[0];
        EXPECT_FALSE(IsLink(dir / step.pszOutput)) << step.args[0];
    }
    ASSERT_EQ(0, rename(N(dir / "p.olp.gz").c_str(), N(dir / "q.olp.gz").c_str()));
    ProgramRun decompress = RunProgram("punctapack", {"decompress", N(dir / "q.olp.gz")});
    EXPECT_EQ(0, decompress.nExitCode) << decompress;
    EXPECT_EQ(TempDir::ReadFile(dir / "p.olp"), TempDir::ReadFile(dir / "q.olp"));
    EXPECT_FALSE(IsLink(dir / "q.olp"));

    EXPECT_EQ("precious", TempDir::ReadFile(victim));
    for (const char* pszLink : links) EXPECT_TRUE(IsLink(dir / pszLink)) << pszLink;
}

// Ctrl+C while compress, decompress or create works leaves neither the output nor a temporary file, and
// the exit code is 130. The signal comes once the temporary file is there.
class Interrupted : public ::testing::Test {
protected:
    TempDir dir;

    // Starts punctapack with args; its pid.
    static pid_t Start(const std::vector<std::string>& args) {
        std::string program = ProgramDir() + "punctapack";
        std::vector<char*> argv = {&program[0]};
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ));
        return pid;
    }
    static int ExitCode(pid_t pid) {
        int nStatus = 0;
        if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -1;
        return WEXITSTATUS(nStatus);
    }
    // A pipe at the path, opened here at both ends so the tool's open never waits for a writer: decompress
    // then waits for its data, which comes only after the signal.
    int Pipe(const std::string& path) {
        EXPECT_EQ(0, mkfifo(N(path).c_str(), 0600));
        return open(N(path).c_str(), O_RDWR | O_CLOEXEC);
    }
    // Waits for the tool to make path; bounded (a minute), so that a tool that never does fails the test.
    void WaitFor(const std::string& path) {
        for (int i = 0; i < 60000 && !TempDir::Exists(path); ++i) usleep(1000);
        EXPECT_TRUE(TempDir::Exists(path)) << "waited a minute in vain for " << path;
    }
    // Interrupts the tool once path exists, then lets it read the bytes (at most a pipe's buffer) and the end.
    int InterruptAt(pid_t pid, const std::string& path, int fdPipe, const std::string& bytes) {
        WaitFor(path);
        kill(pid, SIGINT);
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fdPipe, bytes.data(), bytes.size()));
        close(fdPipe);
        return ExitCode(pid);
    }
};

TEST_F(Interrupted, DecompressLeavesNothing) {
    const std::string compressed = Compress(NoiseBytes(1 << 20, 5), 9);
    int fd = Pipe(dir / "p.olp.gz");
    ASSERT_GE(fd, 0);
    pid_t pid = Start({"decompress", N(dir / "p.olp.gz")});
    EXPECT_EQ(130, InterruptAt(pid, dir / "p.olp.inflating", fd, compressed.substr(0, 32 * 1024)));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.inflating"));
}

// create and compress read regular files only: large ones, interrupted once the temporary file is there.
TEST_F(Interrupted, CreateLeavesNothing) {
    std::vector<std::string> args = {"create", N(dir / "p.olp"), "--title", "T"};
    for (const char* pszName : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        TempDir::WriteFile(dir / pszName, NoiseBytes(64 << 20, pszName[0]));
        args.push_back(N(dir / pszName) + ":..\\");
    }
    pid_t pid = Start(args);
    WaitFor(dir / "p.olp.saving");
    kill(pid, SIGINT);
    EXPECT_EQ(130, ExitCode(pid));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.saving"));
}

TEST_F(Interrupted, CompressLeavesNothing) {
    TempDir::WriteFile(dir / "p.olp", NoiseBytes(64 << 20, 9));
    pid_t pid = Start({"compress", N(dir / "p.olp")});
    WaitFor(dir / "p.olp.gz.saving");
    kill(pid, SIGINT);
    EXPECT_EQ(130, ExitCode(pid));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.gz"));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.gz.saving"));
}

}  // namespace
