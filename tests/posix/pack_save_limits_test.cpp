// Saves that the system itself refuses: a file-size limit standing in for a full disk, a read-only folder,
// and sources it cannot give (unreadable, a named pipe).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

std::string Posix(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// A context with one entry whose source is the given file.
struct OneEntryContext : PackRecord {
    explicit OneEntryContext(const std::string& pack, const std::string& source) {
        std::memset(static_cast<PackRecord*>(this), 0, sizeof(PackRecord));
        std::snprintf(szPackagePath, sizeof szPackagePath, "%s", pack.c_str());
        header.nEntries = 1;
        pEntries = static_cast<PackEntry*>(std::calloc(1, sizeof(PackEntry)));
        std::snprintf(pEntries[0].szSourcePath, PACK_PATH_SIZE, "%s", source.c_str());
    }
    ~OneEntryContext() { std::free(pEntries); }
};

// Runs pfn with writes limited to nBytes per file: past it they fail as they would on a full disk.
template <typename Fn>
auto WithFileSizeLimit(rlim_t nBytes, Fn pfn) -> decltype(pfn()) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*pPrevious)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = nBytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    auto result = pfn();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pPrevious);
    return result;
}

// Writes past the limit fail with EFBIG as they would with ENOSPC on a full disk; the old pack stays.
TEST(PackSaveLimits, DiskFullLeavesOldPack) {
    TempDir dir;
    const std::string old(5000, 'o');
    TempDir::WriteFile(dir / "de.olp", old);
    TempDir::WriteFile(dir / "big.bin", std::string(3 * 1024 * 1024, 'b'));
    OneEntryContext ctx(dir / "de.olp", dir / "big.bin");

    int nResult = WithFileSizeLimit(1024 * 1024, [&] { return SavePack(PlatformFileBackend(), &ctx); });

    EXPECT_EQ(0, nResult);
    EXPECT_EQ(old, TempDir::ReadFile(dir / "de.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "de.olp.saving"));
    EXPECT_EQ(0, ctx.pEntries[0].nDataSize);

    // The same save without the limit succeeds: the limit was the only obstacle.
    EXPECT_EQ(1, SavePack(PlatformFileBackend(), &ctx));
    EXPECT_EQ(3 * 1024 * 1024, ctx.pEntries[0].nDataSize);
}

// A batch section whose pack outgrows the disk stops at the key whose bytes no longer fit: "Could not
// save" there, the earlier pack kept, no temporary file.
TEST(PackSaveLimits, DiskFullInTheMiddleOfABatchSection) {
    TempDir dir;
    const std::string old(5000, 'o');
    TempDir::WriteFile(dir / "de.olp", old);
    std::string text = "[Big]\nDestinationFile={dir}de.olp\n";
    for (int i = 0; i < 3; ++i) {
        TempDir::WriteFile(dir / ("s" + std::to_string(i) + ".bin"), std::string(512 * 1024, static_cast<char>('a' + i)));
        text += "f" + std::to_string(i) + "={dir}s" + std::to_string(i) + ".bin,..\\\n";
    }
    const std::string batch = InstallBatchText(text, dir);

    BuildRun full = WithFileSizeLimit(1024 * 1024, [&] { return BuildBatchFile(batch); });
    EXPECT_EQ(BATCH_FAILED, full.eOutcome);
    const std::vector<std::string> tail = {L(IDS_LOG_ADDING_FILE, dir / "s0.bin"), L(IDS_LOG_CANNOT_SAVE, "Big")};
    ASSERT_GE(full.events.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::string>(full.events.end() - 2, full.events.end()));
    EXPECT_EQ(old, TempDir::ReadFile(dir / "de.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "de.olp.saving"));

    // Without the limit the same section is built: the limit was the only obstacle.
    EXPECT_EQ(BATCH_DONE, BuildBatchFile(batch).eOutcome);
    EXPECT_EQ(static_cast<size_t>(120 + 3 * (780 + 512 * 1024)), TempDir::ReadFile(dir / "de.olp").size());
}

// A named pipe given as a source is refused at its key by name, at once: nothing waits for a writer.
TEST(PackSaveLimits, NamedPipeSourceIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(0, mkfifo(Posix(dir / "pipe").c_str(), 0644));
    int64_t nLength = -1;
    EXPECT_EQ(nullptr, PackOpenToRead(PlatformFileBackend(), (dir / "pipe").c_str(), &nLength));
    BuildRun r = BuildBatchFile(InstallBatchText("[P]\nDestinationFile={dir}p.olp\nf={dir}pipe,..\\\n", dir));
    EXPECT_EQ(BATCH_FAILED, r.eOutcome);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(B(IDS_BATCH_FILE_NOT_FOUND, dir / "pipe"), r.events.back());
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.saving"));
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
    check(SavePack(PlatformFileBackend(), &ctx) == 0, "save into a read-only folder refused");
    check(TempDir::ReadFile(dir / "ro\\de.olp") == old, "old pack kept");
    chmod(Posix(dir / "ro").c_str(), 0755);

    // A read-only file is measured, and a read-only pack loads, plain or compressed.
    check(SavePack(PlatformFileBackend(), &ctx) == 1, "save into the writable folder");
    check(chmod(Posix(dir / "ro\\de.olp").c_str(), 0444) == 0, "chmod pack");
    const std::string saved = TempDir::ReadFile(dir / "ro\\de.olp");
    TempDir::WriteFile(dir / "src.txt", "changed payload");
    check(SavePack(PlatformFileBackend(), &ctx) == 0, "read-only pack not replaced");
    check(TempDir::ReadFile(dir / "ro\\de.olp") == saved, "read-only pack kept");
    check(!TempDir::Exists(dir / "ro\\de.olp.saving"), "no temporary file beside the read-only pack");
    PackRecord load;
    std::memset(&load, 0, sizeof load);
    std::snprintf(load.szPackagePath, sizeof load.szPackagePath, "%s", (dir / "ro\\de.olp").c_str());
    check(GetFileLength(PlatformFileBackend(), (dir / "ro\\de.olp").c_str()) == static_cast<int32_t>(saved.size()), "read-only file measured");
    check(LoadPack(PlatformFileBackend(), &load) == 1, "read-only pack loads");
    TempDir::WriteFile(dir / "ro\\de.olp.gz", Compress(saved));
    check(chmod(Posix(dir / "ro\\de.olp.gz").c_str(), 0444) == 0, "chmod compressed pack");
    check(chmod(Posix(dir / "ro").c_str(), 0555) == 0, "chmod folder again");
    std::snprintf(load.szPackagePath, sizeof load.szPackagePath, "%s", (dir / "ro\\de.olp.gz").c_str());
    check(LoadPack(PlatformFileBackend(), &load) == 1, "read-only compressed pack in a read-only folder loads");
    std::free(load.pEntries);
    chmod(Posix(dir / "ro").c_str(), 0755);
    // A read-only source still saves: sources are only read.
    check(chmod(Posix(dir / "src.txt").c_str(), 0444) == 0, "chmod source");
    OneEntryContext fromReadOnly(dir / "out.olp", dir / "src.txt");
    check(SavePack(PlatformFileBackend(), &fromReadOnly) == 1, "save from a read-only source");
    check(fromReadOnly.pEntries[0].nDataSize == 15, "read-only source measured");
    check(GetSourceLength(PlatformFileBackend(), (dir / "src.txt").c_str()) == 15, "read-only source measured for a pack");
    check(chmod(Posix(dir / "src.txt").c_str(), 0) == 0, "chmod source unreadable");
    check(GetSourceLength(PlatformFileBackend(), (dir / "src.txt").c_str()) == -1, "unreadable source not measured");
    int64_t nLength = -1;
    check(PackOpenToRead(PlatformFileBackend(), (dir / "src.txt").c_str(), &nLength) == nullptr, "unreadable source not opened to read");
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
