// Benchmark of signed packs: installing a 1 GiB pack under a policy that requires a trusted signature against
// installing it without one (plain and compressed; goal: at most 1.1 times), the bytes a signed installation
// reads from the pack against its size (goal: 1.00), and punctapack sign against sha256sum of the same file
// (goal: at least twice as fast).
// Usage: bench_signing_bench [--mib=1024] [--dir=/tmp]
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "pack/posix/posix_system.h"
#include "pack/signature.h"

namespace fs = std::filesystem;

namespace {

// Every callback does nothing, so the child can run InstallPack without a display and the measured
// time holds no cost of drawing.
class QuietView : public InstallView {
public:
    void ShowStatusText(int, const char*) override {}
    void SetStatusNumber(int, int) override {}
    void ShowProgress() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Takes its own copy, so the caller's path keeps its slashes: "/tmp/a/big.olp" comes back as
// "\tmp\a\big.olp". No drive letter is added.
std::string Windows(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The platform's files, counting the bytes read from one file.
class CountingFiles : public FileBackend {
public:
    explicit CountingFiles(const std::string& path) : m_path(path) {}
    // Adds up over every handle opened on the watched path, and bytes read again after a Seek
    // count again.
    int64_t nRead = 0;
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = PlatformFileBackend().Open(pszPath, pszMode);
        // The match is on the exact spelling, so the constructor must get the path as the
        // installer will pass it to Open. A failed open stays null, and other files go unwrapped.
        return pFile && m_path == pszPath ? new Counted(this, pFile) : pFile;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return PlatformFileBackend().Rename(pszFrom, pszTo); }
    bool Remove(const char* pszPath) override { return PlatformFileBackend().Remove(pszPath); }

private:
    // Owns the inner file and deletes it with itself; the CountingFiles it reports to must outlive
    // it.
    struct Counted : PackFile {
        Counted(CountingFiles* pOwner, PackFile* pInner) : m_pOwner(pOwner), m_pInner(pInner) {}
        ~Counted() override { delete m_pInner; }
        size_t Read(void* p, size_t n) override {
            size_t nRead = m_pInner->Read(p, n);
            // Adds what Read returned and not what was asked for, so a short read at the end of
            // the file counts only its real bytes.
            m_pOwner->nRead += static_cast<int64_t>(nRead);
            return nRead;
        }
        size_t Write(const void* p, size_t n) override { return m_pInner->Write(p, n); }
        bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
        int64_t Tell() override { return m_pInner->Tell(); }
        bool Flush(int bToDisk) override { return m_pInner->Flush(bToDisk); }
        bool Close() override { return m_pInner->Close(); }
        CountingFiles* m_pOwner;
        PackFile* m_pInner;
    };
    std::string m_path;
};

// Differs from PosixSystem only in Files(), which is how the counting backend gets into
// InstallPack through the seam.
class CountingSystem : public PosixSystem {
public:
    CountingSystem(const char* pszRegistry, const std::string& pack) : PosixSystem(pszRegistry), files(pack) {}
    FileBackend& Files() override { return files; }
    CountingFiles files;
};

// The load and installation of a pack in a child process, with the policy of the registry store (none when
// empty); the seconds they took, and (pnRead) the bytes the installation read from the pack file.
double InstallInChild(const std::string& pack, const std::string& registry, int64_t* pnRead = nullptr) {
    // The child's counter lives in its own address space, so the number comes back through this
    // small file beside the pack, which the parent deletes after reading.
    const std::string count = pack + ".read";
    // Started before the fork, so the time covers the fork, LoadPack, InstallPack, the writing of
    // the count and the child's exit.
    double t0 = Now();
    pid_t pid = fork();
    if (pid == 0) {
        PackRecord* pContext = static_cast<PackRecord*>(std::calloc(1, sizeof(PackRecord)));
        std::strcpy(pContext->szPackagePath, Windows(pack).c_str());
        // Loading goes through the plain platform backend: it is part of the time, but its reads
        // are not in the count.
        if (!LoadPack(PlatformFileBackend(), pContext)) _exit(2);
        QuietView view;
        CountingSystem system(registry.empty() ? nullptr : registry.c_str(), Windows(pack));
        InstallSeam seam = {&view, &system};
        const bool bDone = InstallPack(seam, pContext) == INSTALL_OK;
        if (FILE* f = std::fopen(count.c_str(), "wb")) {
            std::fprintf(f, "%lld\n", static_cast<long long>(system.files.nRead));
            std::fclose(f);
        }
        // Unlike exit, _exit does not flush the stdio buffers inherited from the parent; otherwise
        // report text still buffered there could be printed twice. Code 2 means the load failed, 3
        // that the installation did.
        _exit(bDone ? 0 : 3);
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // The number printed is the raw wait status, not the exit code: on Linux a child leaving with
    // 3 shows as 768 (3 * 256).
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        std::fprintf(stderr, "installation of %s failed (%d)\n", pack.c_str(), nStatus);
        std::exit(1);
    }
    const double dSeconds = Now() - t0;
    if (pnRead) {
        // Stays -1 when the count is missing or unreadable; no file size equals that, so the read
        // check then reports a miss.
        long long n = -1;
        if (FILE* f = std::fopen(count.c_str(), "rb")) {
            if (std::fscanf(f, "%lld", &n) != 1) n = -1;
            std::fclose(f);
        }
        *pnRead = n;
    }
    std::remove(count.c_str());
    return dSeconds;
}

double Shell(const std::string& command) {
    double t0 = Now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Now() - t0;
}

// The character after the name must be '=', so "--mib=256" gives "256" while "--mib" alone falls
// through to the default. The first match wins.
std::string Arg(int argc, char** argv, const char* pszName, const char* pszDefault) {
    size_t n = std::strlen(pszName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], pszName, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return pszDefault;
}

std::string ProgramDir() {
    char sz[4096];
    // readlink does not terminate the buffer, so the string is built from the returned length. On
    // failure it is empty, rfind gives npos, and npos + 1 wraps to 0, which makes the result empty
    // too.
    ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
    std::string dir(sz, n > 0 ? static_cast<size_t>(n) : 0);
    return dir.substr(0, dir.rfind('/') + 1);
}

// Starts true and is only ever cleared, so one missed bar anywhere decides the exit code.
bool g_bAllMet = true;

// The caller computes both ratio and verdict because the direction differs: signing wants a high
// ratio, installing a low one. pszBar is only printed.
void Report(const char* pszWhat, double dOurs, const char* pszOurs, double dTheirs, const char* pszTheirs,
            double dRatio, const char* pszBar, bool bMet) {
    if (!bMet) g_bAllMet = false;
    std::printf("%-36s %-10s %7.3f s  %-10s %7.3f s  ratio %.2f (%s)  %s\n", pszWhat, pszOurs, dOurs, pszTheirs, dTheirs,
                dRatio, pszBar, bMet ? "met" : "MISSED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    long nMiB = std::atol(Arg(argc, argv, "--mib", "1024").c_str());
    std::string work = Arg(argc, argv, "--dir", "/tmp") + "/signing-bench-" + std::to_string(getpid());
    fs::create_directories(work + "/Lang");
    const std::string punctapack = ProgramDir() + "punctapack";
    const int nRounds = 3;

    // The pack: one entry of nMiB, bytes that compress about as a language's files do.
    const std::string plain = work + "/Lang/big.olp";
    const std::string compressed = work + "/Lang/bigz.olp.gz";
    {
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        PackHeader h;
        // The structs are written to the file as raw bytes, so fields not set below must be zero.
        std::memset(&h, 0, sizeof h);
        h.dwSignature = PACK_SIGNATURE;
        h.dwHeaderSize = PACK_HEADER_SIZE;
        h.dwVersion = PACK_VERSION;
        h.nEntries = 1;
        std::strcpy(h.szTitle, "Benchmark");
        PackEntry e;
        std::memset(&e, 0, sizeof e);
        std::strcpy(e.szSourcePath, "C:\\build\\payload.bin");
        // The size field is a signed 32-bit number, so --mib must stay below 2048: 1024 << 20 is
        // 1073741824, while 2048 << 20 would be one past the maximum.
        e.nDataSize = static_cast<int32_t>(nMiB << 20);
        // Relative to the pack's folder: from work/Lang this leads to work/out, the folder the
        // rounds below remove and check.
        std::strcpy(e.szTargetDir, "..\\out\\");
        FILE* f = std::fopen(plain.c_str(), "wb");
        // A zlib stream (not gzip): deflate at level 1 keeps the making of the fixture short; any level inflates.
        z_stream stream;
        // Null allocator fields make zlib use its own, so this has to come before deflateInit.
        std::memset(&stream, 0, sizeof stream);
        deflateInit(&stream, 1);
        FILE* fz = std::fopen(compressed.c_str(), "wb");
        std::vector<unsigned char> out(1 << 20);
        // Feeds the same bytes to both files, so the compressed pack inflates to exactly the plain
        // one.
        auto Put = [&](const void* p, size_t n, int nFlush) {
            std::fwrite(p, 1, n, f);
            stream.next_in = static_cast<Bytef*>(const_cast<void*>(p));
            stream.avail_in = static_cast<uInt>(n);
            // A completely filled output buffer may mean that deflate holds more, so it is called
            // again until it leaves room.
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, nFlush);
                std::fwrite(out.data(), 1, out.size() - stream.avail_out, fz);
            } while (stream.avail_out == 0);
        };
        Put(&h, sizeof h, Z_NO_FLUSH);
        Put(&e, sizeof e, Z_NO_FLUSH);
        for (long i = 0; i < nMiB; ++i) {
            // Changes the first byte of each MiB; the value wraps, so blocks 0 and 256 are the
            // same.
            block[0] = static_cast<char>(i);
            // Only the last block finishes the stream, which also writes zlib's closing checksum.
            Put(block.data(), block.size(), i + 1 == nMiB ? Z_FINISH : Z_NO_FLUSH);
        }
        deflateEnd(&stream);
        std::fclose(f);
        std::fclose(fz);
    }

    // A key, the signatures, and a policy that requires them.
    const std::string key = work + "/key.pem";
    Shell("'" + punctapack + "' keygen '" + key + "' > '" + work + "/key.pub' 2>/dev/null");
    // Only the compressed pack is signed here; the plain one gets its signature in the timing loop
    // below.
    Shell("'" + punctapack + "' sign '" + compressed + "' --key '" + key + "' > /dev/null");
    std::string line;
    {
        FILE* f = std::fopen((work + "/key.pub").c_str(), "rb");
        char sz[256] = "";
        if (!f || !std::fgets(sz, sizeof sz, f)) return 1;
        std::fclose(f);
        line = sz;
    }
    const std::string registry = work + "/registry.txt";
    {
        PosixSystem system(registry.c_str());
        // A multi-string value ends with one null for the string and one for the list. A "\0\0"
        // literal would append nothing, hence the counted constructor.
        std::string keys = line + std::string(2, '\0');
        const uint32_t dwOne = 1;
        system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_MULTI_SZ, keys.data(),
                                static_cast<uint32_t>(keys.size()));
        system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, REGTYPE_DWORD, &dwOne, 4);
    }

    // punctapack sign (its blocks hashed on every core) against sha256sum of the same file (both read it from the
    // cache after the first round).
    double dSign = 1e9, dSha = 1e9;
    for (int r = 0; r < nRounds; ++r) {
        dSha = std::min(dSha, Shell("sha256sum '" + plain + "' > /dev/null"));
        // Besides being timed, this leaves the plain pack signed, so it must run before the
        // installations under the policy.
        dSign = std::min(dSign, Shell("'" + punctapack + "' sign '" + plain + "' --key '" + key + "' > /dev/null"));
    }
    char szWhat[64];
    std::snprintf(szWhat, sizeof szWhat, "sign a pack of %ld MiB", nMiB);
    // For example, 5.0 s for sha256sum and 2.0 s for sign give 2.50, which meets the bar.
    Report(szWhat, dSign, "sign", dSha, "sha256sum", dSha / dSign, "bar >= 2", dSha / dSign >= 2);

    // Installations: unsigned without a policy against signed under one, each output removed before a round.
    for (const std::string& pack : {plain, compressed}) {
        double dUnsigned = 1e9, dSigned = 1e9;
        int64_t nRead = -1;
        for (int r = 0; r < nRounds; ++r) {
            fs::remove_all(work + "/out");
            // Both packs already carry signatures by now; this run differs from the next in having
            // no registry store, and so no policy.
            dUnsigned = std::min(dUnsigned, InstallInChild(pack, ""));
            fs::remove_all(work + "/out");
            // nRead is overwritten in each round, so the figure reported below is the last round's
            // and not a sum.
            dSigned = std::min(dSigned, InstallInChild(pack, registry, &nRead));
        }
        // Looks at what the last signed round left. Only the size is compared, and file_size
        // throws if the file is missing.
        if (fs::file_size(work + "/out/payload.bin") != static_cast<uintmax_t>(nMiB << 20)) {
            std::fprintf(stderr, "wrong output size\n");
            return 1;
        }
        std::snprintf(szWhat, sizeof szWhat, "install %ld MiB %s", nMiB, pack == plain ? "plain" : "compressed");
        Report(szWhat, dSigned, "signed", dUnsigned, "unsigned", dSigned / dUnsigned, "bar <= 1.1",
               dSigned / dUnsigned <= 1.1);
        const double dSize = static_cast<double>(fs::file_size(pack));
        // The verdict is an exact comparison, so a single extra byte is a miss even though the
        // ratio still prints as 1.00.
        std::printf("%-36s read %lld of %.0f bytes  ratio %.2f (bar 1.00)  %s\n",
                    pack == plain ? "signed install reads, plain" : "signed install reads, compressed",
                    static_cast<long long>(nRead), dSize, static_cast<double>(nRead) / dSize,
                    static_cast<double>(nRead) == dSize ? "met" : "MISSED");
        // This line is printed without Report, so it has to clear the flag itself.
        if (static_cast<double>(nRead) != dSize) g_bAllMet = false;
    }
    fs::remove_all(work);
    return g_bAllMet ? 0 : 1;
}
