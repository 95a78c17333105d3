// Saves that the system itself refuses: a file-size limit standing in for a full disk, and a read-only folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pack/pack.h"
#include "pack/setup_context.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Posix(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// A context with one entry whose source is the given file.
struct OneEntryContext : SetupContext {
    explicit OneEntryContext(const std::string& pack, const std::string& source) {
        std::memset(static_cast<SetupContext*>(this), 0, sizeof(SetupContext));
        std::snprintf(szPackagePath, sizeof szPackagePath, "%s", pack.c_str());
        header.nEntries = 1;
        pEntries = static_cast<PackEntry*>(std::calloc(1, sizeof(PackEntry)));
        std::snprintf(pEntries[0].szSourcePath, PACK_PATH_SIZE, "%s", source.c_str());
    }
    ~OneEntryContext() { std::free(pEntries); }
};

// Writes past the limit fail with EFBIG as they would with ENOSPC on a full disk; the old pack stays.
TEST(PackSaveLimits, DiskFullLeavesOldPack) {
    TempDir dir;
    const std::string old(5000, 'o');
    TempDir::WriteFile(dir / "de.olp", old);
    TempDir::WriteFile(dir / "big.bin", std::string(3 * 1024 * 1024, 'b'));
    OneEntryContext ctx(dir / "de.olp", dir / "big.bin");

    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*pPrevious)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    int nResult = SavePack(&ctx);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pPrevious);

    EXPECT_EQ(0, nResult);
    EXPECT_EQ(old, TempDir::ReadFile(dir / "de.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "de.olp.saving"));
    EXPECT_EQ(0, ctx.pEntries[0].nDataSize);

    // The same save without the limit succeeds: the limit was the only obstacle.
    EXPECT_EQ(1, SavePack(&ctx));
    EXPECT_EQ(3 * 1024 * 1024, ctx.pEntries[0].nDataSize);
}

// The read-only cases, as checks that name what went wrong (empty when all held).
std::string ReadOnlyChecks(const TempDir& dir) {
    std::string failures;
    auto check = [&failures](bool bHeld, const char* pszWhat) {
        if (!bHeld) failures += std::string(pszWhat) + "; ";
    };
    TempDir::MakeDir(dir / "ro");
    const std::string old = "old pack bytes";
    TempDir::WriteFile(dir / "ro\\de.olp", old);
    TempDir::WriteFile(dir / "src.txt", "payload");
    check(chmod(Posix(dir / "ro").c_str(), 0555) == 0, "chmod folder");
    OneEntryContext ctx(dir / "ro\\de.olp", dir / "src.txt");
    check(SavePack(&ctx) == 0, "save into a read-only folder refused");
    check(TempDir::ReadFile(dir / "ro\\de.olp") == old, "old pack kept");
    chmod(Posix(dir / "ro").c_str(), 0755);

    // A read-only file has no length for GetFileLength, and a read-only pack does not load.
    check(SavePack(&ctx) == 1, "save into the writable folder");
    check(chmod(Posix(dir / "ro\\de.olp").c_str(), 0444) == 0, "chmod pack");
    check(GetFileLength((dir / "ro\\de.olp").c_str()) == 0, "read-only file has length 0");
    const std::string saved = TempDir::ReadFile(dir / "ro\\de.olp");
    TempDir::WriteFile(dir / "src.txt", "changed payload");
    check(SavePack(&ctx) == 0, "read-only pack not replaced");
    check(TempDir::ReadFile(dir / "ro\\de.olp") == saved, "read-only pack kept");
    check(!TempDir::Exists(dir / "ro\\de.olp.saving"), "no temporary file beside the read-only pack");
    SetupContext load;
    std::memset(&load, 0, sizeof load);
    std::snprintf(load.szPackagePath, sizeof load.szPackagePath, "%s", (dir / "ro\\de.olp").c_str());
    check(LoadPack(&load) == 0, "read-only pack does not load");
    // A read-only source still saves: sources are only read.
    check(chmod(Posix(dir / "src.txt").c_str(), 0444) == 0, "chmod source");
    OneEntryContext fromReadOnly(dir / "out.olp", dir / "src.txt");
    check(SavePack(&fromReadOnly) == 1, "save from a read-only source");
    check(fromReadOnly.pEntries[0].nDataSize == 15, "read-only source measured");
    check(GetSourceLength((dir / "src.txt").c_str()) == 15, "read-only source measured for a pack");
    check(chmod(Posix(dir / "src.txt").c_str(), 0) == 0, "chmod source unreadable");
    check(GetSourceLength((dir / "src.txt").c_str()) == 0, "unreadable source not measured");
    return failures;
}

// Permissions do not stop root: as root the checks run in a child that has become the user nobody.
TEST(PackSaveLimits, ReadOnlyFolderAndFiles) {
    TempDir dir;
    if (geteuid() != 0) {
        EXPECT_EQ("", ReadOnlyChecks(dir));
        return;
    }
    ASSERT_EQ(0, chown(Posix(dir.Path()).c_str(), 65534, 65534));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string failures = (setgid(65534) == 0 && setuid(65534) == 0) ? ReadOnlyChecks(dir) : "could not drop root";
        if (write(fds[1], failures.data(), failures.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string failures;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) failures.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_EQ("", failures);
}

}  // namespace
