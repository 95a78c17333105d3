// Benchmark of InstallPack against what a user would run instead: cat for one 1 GiB entry, tar -xf for
// 20,000 files of 4 KiB, zlib-flate -uncompress into a file for a compressed pack of one 1 GiB entry, each
// with its peak memory; and the disk the installation of that compressed pack takes beyond its component.
// The Windows build is measured whole by bench_program_bench.
// With --replace, every output file is already there before each round (ours and the other tool's alike),
// so the installation replaces files instead of making new ones.
// Usage: bench_install_bench [--mib=1024] [--files=20000] [--dir=/tmp] [--replace]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "pack/posix/posix_system.h"
#include "tests/bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

class CountingView : public InstallView {
public:
    long nCalls = 0;
    void ShowStatusText(int, const char*) override { ++nCalls; }
    void SetStatusNumber(int, int) override { ++nCalls; }
    void ShowProgress() override { ++nCalls; }
    void SetProgressRange(int, int) override { ++nCalls; }
    void SetProgressPos(int) override { ++nCalls; }
    void StartAnimation() override {}
    void StopAnimation() override {}
};

std::string Windows(const std::string& path) {
    std::string s = path;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

void WriteRecord(FILE* f, const std::string& source, int32_t nSize, const std::string& target) {
    PackEntry e;
    std::memset(&e, 0, sizeof e);
    std::strncpy(e.szSourcePath, source.c_str(), sizeof e.szSourcePath - 1);
    e.nDataSize = nSize;
    std::strncpy(e.szTargetDir, target.c_str(), sizeof e.szTargetDir - 1);
    std::fwrite(&e, sizeof e, 1, f);
}

void WriteHeader(FILE* f, int32_t nEntries) {
    PackHeader h;
    std::memset(&h, 0, sizeof h);
    h.dwSignature = PACK_SIGNATURE;
    h.dwHeaderSize = PACK_HEADER_SIZE;
    h.dwVersion = PACK_VERSION;
    h.nEntries = nEntries;
    std::strcpy(h.szTitle, "Benchmark");
    std::fwrite(&h, sizeof h, 1, f);
}

struct Run {
    double seconds;
    long nPeakKiB;  // peak resident memory of the process
    long nOwnKiB;   // of which InstallPack added (peak less the resident size once the pack was loaded)
};

long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long n = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) n = std::atol(line + 6);
    if (f) std::fclose(f);
    return n;
}

// The bytes the files written through the core's file layer hold, at their peak and now: each file counts
// what this run wrote into it (a file it truncates starts again from nothing), until it is removed.
class DiskCount : public FileBackend {
public:
    int64_t nNow = 0;
    int64_t nPeak = 0;

    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = m_inner.Open(pszPath, pszMode);
        if (!pFile) return nullptr;
        if (pszMode[0] == 'w') Resize(pszPath, 0);
        return std::strchr(pszMode, '+') || pszMode[0] == 'w' ? new CountedFile(*this, pszPath, pFile) : pFile;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override {
        if (!m_inner.Rename(pszFrom, pszTo)) return false;
        int64_t nFrom = Size(pszFrom);
        Resize(pszFrom, 0);
        Resize(pszTo, nFrom);
        return true;
    }
    bool Remove(const char* pszPath) override {
        if (!m_inner.Remove(pszPath)) return false;
        Resize(pszPath, 0);
        return true;
    }

private:
    class CountedFile : public PackFile {
    public:
        CountedFile(DiskCount& count, const char* pszPath, PackFile* pInner) : m_count(count), m_path(pszPath), m_pInner(pInner) {}
        ~CountedFile() override { delete m_pInner; }
        size_t Read(void* pBuffer, size_t nBytes) override { return m_pInner->Read(pBuffer, nBytes); }
        size_t Write(const void* pBuffer, size_t nBytes) override {
            size_t nDone = m_pInner->Write(pBuffer, nBytes);
            int64_t nEnd = m_pInner->Tell();
            if (nEnd > m_count.Size(m_path)) m_count.Resize(m_path, nEnd);
            return nDone;
        }
        bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
        int64_t Tell() override { return m_pInner->Tell(); }
        bool Flush(int bToDisk) override { return m_pInner->Flush(bToDisk); }
        bool Close() override { return m_pInner->Close(); }

    private:
        DiskCount& m_count;
        std::string m_path;
        PackFile* m_pInner;
    };

    int64_t Size(const std::string& path) {
        auto it = m_sizes.find(path);
        return it == m_sizes.end() ? 0 : it->second;
    }
    void Resize(const std::string& path, int64_t nSize) {
        nNow += nSize - Size(path);
        m_sizes[path] = nSize;
        if (nNow > nPeak) nPeak = nNow;
    }

    FileBackend& m_inner = PlatformFileBackend();
    std::map<std::string, int64_t> m_sizes;
};

// The platform's system with its files counted.
class CountedSystem : public PosixSystem {
public:
    explicit CountedSystem(DiskCount& files) : m_files(files) {}
    FileBackend& Files() override { return m_files; }

private:
    DiskCount& m_files;
};

// InstallPack of the pack in a child process, so that its peak memory is its own.
Run InstallInChild(const std::string& packPath) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    double t0 = Now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PackRecord* pContext = static_cast<PackRecord*>(std::calloc(1, sizeof(PackRecord)));
        std::strcpy(pContext->szPackagePath, Windows(packPath).c_str());
        if (!LoadPack(PlatformFileBackend(), pContext)) _exit(2);
        long nLoaded = ResidentKiB();
        if (write(fds[1], &nLoaded, sizeof nLoaded) != sizeof nLoaded) _exit(4);
        CountingView view;
        PosixSystem system;
        InstallSeam seam = {&view, &system};
        _exit(InstallPack(seam, pContext) == INSTALL_OK ? 0 : 3);
    }
    close(fds[1]);
    long nLoaded = 0;
    if (read(fds[0], &nLoaded, sizeof nLoaded) != sizeof nLoaded) nLoaded = 0;
    close(fds[0]);
    int nStatus = 0;
    struct rusage usage;
    wait4(pid, &nStatus, 0, &usage);
    double t = Now() - t0;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        std::fprintf(stderr, "installation failed (%d)\n", nStatus);
        std::exit(1);
    }
    return Run{t, usage.ru_maxrss, usage.ru_maxrss - nLoaded};
}

// A shell command, timed, with the peak memory of its children.
Run Shell(const std::string& command) {
    double t0 = Now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int nStatus = 0;
    struct rusage usage;
    wait4(pid, &nStatus, 0, &usage);
    double t = Now() - t0;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Run{t, usage.ru_maxrss, usage.ru_maxrss};
}

std::string Arg(int argc, char** argv, const char* pszName, const char* pszDefault) {
    size_t n = std::strlen(pszName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], pszName, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return pszDefault;
}

bool g_bAllMet = true;

void Report(const char* pszWhat, const Run& ours, const Run& theirs, const char* pszTheirs, double dBar,
            bool bMemory) {
    double dRatio = theirs.seconds / ours.seconds;
    // The memory bar is on what the installation itself takes: the loaded entry array (780 bytes
    // per entry) is the pack held in memory by design and is shown beside it.
    bool bMet = dRatio >= dBar && (!bMemory || ours.nOwnKiB < 16 * 1024);
    if (!bMet) g_bAllMet = false;
    std::printf("%-34s install %7.3f s  %-10s %7.3f s  ratio %.2f (bar %.1f)", pszWhat, ours.seconds, pszTheirs,
                theirs.seconds, dRatio, dBar);
    if (bMemory)
        std::printf("  memory: installation %.1f MiB (bar 16), process peak %.1f MiB, %s %.1f MiB",
                    ours.nOwnKiB / 1024.0, ours.nPeakKiB / 1024.0, pszTheirs, theirs.nPeakKiB / 1024.0);
    std::printf("  %s\n", bMet ? "met" : "MISSED");
    std::fflush(stdout);
}

// The fastest time of the rounds (the one least disturbed by other work on the machine), the largest memory.
Run Best(const Run& a, const Run& b) {
    return Run{a.seconds < b.seconds ? a.seconds : b.seconds, a.nPeakKiB > b.nPeakKiB ? a.nPeakKiB : b.nPeakKiB,
               a.nOwnKiB > b.nOwnKiB ? a.nOwnKiB : b.nOwnKiB};
}

}  // namespace

int main(int argc, char** argv) {
    bool bReplace = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--replace") == 0) bReplace = true;
    long nMiB = std::atol(Arg(argc, argv, "--mib", "1024").c_str());
    long nFiles = std::atol(Arg(argc, argv, "--files", "20000").c_str());
    std::string base = Arg(argc, argv, "--dir", "/tmp");

    std::string work = base + "/install-bench-" + std::to_string(getpid());
    fs::create_directories(work);
    const int nRounds = 5;

    // One large entry against cat of the same payload to the same file system.
    {
        std::string payload = work + "/payload.bin";
        std::string pack = work + "/big.olp";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        FILE* fp = std::fopen(payload.c_str(), "wb");
        FILE* fk = std::fopen(pack.c_str(), "wb");
        WriteHeader(fk, 1);
        WriteRecord(fk, "C:\\build\\payload.bin", static_cast<int32_t>(nMiB << 20), ".\\out\\");
        for (long i = 0; i < nMiB; ++i) {
            block[0] = static_cast<char>(i);
            std::fwrite(block.data(), 1, block.size(), fp);
            std::fwrite(block.data(), 1, block.size(), fk);
        }
        std::fclose(fp);
        std::fclose(fk);
        fs::create_directories(work + "/out");
        fs::create_directories(work + "/catout");
        Run ours{1e9, 0, 0}, cat{1e9, 0, 0};
        for (int r = 0; r < nRounds; ++r) {
            fs::remove(work + "/catout/payload.bin");
            if (bReplace) Shell("cp '" + payload + "' '" + work + "/catout/payload.bin' && sync");
            cat = Best(cat, Shell("cat '" + payload + "' > '" + work + "/catout/payload.bin'"));
            fs::remove(work + "/out/payload.bin");
            // Files that were installed long ago are on the disk, not waiting in the cache to be written.
            if (bReplace) Shell("cp '" + payload + "' '" + work + "/out/payload.bin' && sync");
            ours = Best(ours, InstallInChild(pack));
        }
        if (fs::file_size(work + "/out/payload.bin") != static_cast<uintmax_t>(nMiB << 20)) {
            std::fprintf(stderr, "wrong output size\n");
            return 1;
        }
        char szWhat[64];
        std::snprintf(szWhat, sizeof szWhat, "one entry of %ld MiB%s", nMiB, bReplace ? ", replacing" : "");
        Report(szWhat, ours, cat, "cat", 1.0, true);

        fs::remove(payload);
        fs::remove(pack);
        fs::remove_all(work + "/out");
        fs::remove_all(work + "/catout");
    }

    // A compressed pack of one large entry (text and noise, as a pack's files are) against zlib-flate
    // decompressing it into a file: the installation reads the stream twice (its records when it is loaded,
    // then the payload) and writes the payload once. Then the disk the installation's own files take at
    // their peak beyond the component, counted at the core's file layer.
    {
        std::string plain = work + "/big.olp";
        std::string gz = work + "/lang/big.olp.gz";
        fs::create_directories(work + "/lang");
        FILE* fk = std::fopen(plain.c_str(), "wb");
        WriteHeader(fk, 1);
        WriteRecord(fk, "C:\\build\\payload.bin", static_cast<int32_t>(nMiB << 20), ".\\out\\");
        std::vector<unsigned char> block(MIB);
        uint32_t nSeed = 1;
        for (long i = 0; i < nMiB; ++i) {
            FillData(block.data(), block.size(), nSeed);
            std::fwrite(block.data(), 1, block.size(), fk);
        }
        std::fclose(fk);
        if (!CompressFile(plain, gz, 1)) {
            std::fprintf(stderr, "could not compress the pack\n");
            return 1;
        }
        fs::remove(plain);
        fs::create_directories(work + "/flateout");
        Run ours{1e9, 0, 0}, flate{1e9, 0, 0};
        for (int r = 0; r < nRounds; ++r) {
            fs::remove(work + "/flateout/big.olp");
            // zlib-flate ends a good stream of some sizes with a warning and a nonzero code: its output is judged
            // by its size instead.
            flate = Best(flate, Shell("zlib-flate -uncompress < '" + gz + "' > '" + work + "/flateout/big.olp' 2>/dev/null || true"));
            fs::remove_all(work + "/lang/out");
            ours = Best(ours, InstallInChild(gz));
        }
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(work + "/lang")) left.push_back(e.path().filename().string());
        if (fs::file_size(work + "/lang/out/payload.bin") != static_cast<uintmax_t>(nMiB << 20) || left.size() != 2 ||
            fs::file_size(work + "/flateout/big.olp") != static_cast<uintmax_t>(nMiB << 20) + 900) {
            std::fprintf(stderr, "wrong output, or files left beside the pack\n");
            return 1;
        }
        char szWhat[64];
        std::snprintf(szWhat, sizeof szWhat, "compressed pack of %ld MiB", nMiB);
        Report(szWhat, ours, flate, "zlib-flate", 1.0, true);

        fs::remove_all(work + "/lang/out");
        int fds[2];
        if (pipe(fds) != 0) return 1;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            DiskCount count;
            PackRecord* pContext = static_cast<PackRecord*>(std::calloc(1, sizeof(PackRecord)));
            std::strcpy(pContext->szPackagePath, Windows(gz).c_str());
            CountingView view;
            CountedSystem system(count);
            InstallSeam seam = {&view, &system};
            if (!LoadPack(count, pContext) || InstallPack(seam, pContext) != INSTALL_OK) _exit(3);
            int64_t nBeyond = count.nPeak - (static_cast<int64_t>(nMiB) << 20);
            _exit(write(fds[1], &nBeyond, sizeof nBeyond) == sizeof nBeyond ? 0 : 4);
        }
        close(fds[1]);
        int64_t nBeyond = -1;
        if (read(fds[0], &nBeyond, sizeof nBeyond) != sizeof nBeyond) nBeyond = -1;
        close(fds[0]);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        bool bMet = nBeyond >= 0 && nBeyond <= static_cast<int64_t>(MIB) && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
        if (!bMet) g_bAllMet = false;
        std::printf("%-34s disk beyond the component at its peak %.1f KiB (goal <= 1024 KiB)  %s\n", szWhat,
                    nBeyond / 1024.0, bMet ? "met" : "MISSED");
        std::fflush(stdout);
        fs::remove_all(work + "/lang");
        fs::remove_all(work + "/flateout");
    }

    // Many small entries against tar -xf of the same files.
    {
        std::string src = work + "/src";
        std::string pack = work + "/small.olp";
        fs::create_directories(src);
        std::vector<char> data(4096);
        FILE* fk = std::fopen(pack.c_str(), "wb");
        WriteHeader(fk, static_cast<int32_t>(nFiles));
        for (long i = 0; i < nFiles; ++i) {
            for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>((i * 31 + j * 7) & 0xff);
            std::string name = "f" + std::to_string(i) + ".dat";
            FILE* f = std::fopen((src + "/" + name).c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            WriteRecord(fk, "C:\\build\\" + name, 4096, ".\\out\\");
            std::fwrite(data.data(), 1, data.size(), fk);
        }
        std::fclose(fk);
        Shell("tar -cf '" + work + "/small.tar' -C '" + src + "' .");
        Run ours{1e9, 0, 0}, tar{1e9, 0, 0};
        for (int r = 0; r < nRounds; ++r) {
            fs::remove_all(work + "/tarout");
            fs::create_directories(work + "/tarout");
            if (bReplace) Shell("tar -xf '" + work + "/small.tar' -C '" + work + "/tarout' && sync");
            tar = Best(tar, Shell("tar -xf '" + work + "/small.tar' -C '" + work + "/tarout'"));
            fs::remove_all(work + "/out");
            fs::create_directories(work + "/out");
            if (bReplace) Shell("tar -xf '" + work + "/small.tar' -C '" + work + "/out' && sync");
            ours = Best(ours, InstallInChild(pack));
        }
        long nOut = 0;
        for (auto& e : fs::directory_iterator(work + "/out")) nOut += e.is_regular_file() ? 1 : 0;
        if (nOut != nFiles) {
            std::fprintf(stderr, "wrong file count %ld\n", nOut);
            return 1;
        }
        char szWhat[64];
        std::snprintf(szWhat, sizeof szWhat, "%ld entries of 4 KiB%s", nFiles, bReplace ? ", replacing" : "");
        Report(szWhat, ours, tar, "tar -xf", 1.0, true);
    }
    fs::remove_all(work);
    return g_bAllMet ? 0 : 1;
}
