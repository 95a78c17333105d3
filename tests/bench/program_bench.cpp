// The whole program as a user runs it: silent installs by Punctaloc.exe under Wine, from process start to
// exit, against the platform's own floors made in the same run by bench_floor.exe under the same Wine.
// Run inside a display and a Wine prefix with unmanaged windows (scripts/run-benchmarks arranges both).
// With --replace, the installations' output files are there before each round, so Punctaloc replaces them (the
// installation's transaction then keeps each original aside until it commits); the floors are unchanged.
// Signed installations of both packs under a policy are measured against the unsigned ones.
// Usage: bench_program_bench [--bin=<Windows build bin>] [--mib=1024] [--files=20000] [--rounds=5] [--many-rounds=1]
//                      [--dir=/tmp] [--replace] [--checks]
// --files=0 leaves the many-file case out. With --checks, the many-file case also shows the bare loop with one
// and with two GetFileAttributesA per file before it is made: under Wine each question about a name that is not
// there reads the whole folder.
#include <fcntl.h>
#include <sys/resource.h>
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

#include "pack/pack.h"
#include "tests/bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

const char WINE[] = "/usr/lib/wine/wine64";
const char TITLE[] = "Benchmark";

struct Run {
    double dSeconds;  // best (smallest) of the rounds
    long nPeakKiB;    // largest peak resident size of the process
    bool bOk;         // every round exited with 0 and left the expected output
};

// The Windows form of a path on Wine's drive Z:.
std::string Win(const std::string& path) {
    std::string s = "Z:" + path;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Runs a program from fork to exit with its output discarded (stdin from pszInput when given, stdout to
// pszOutput when given); the time and peak memory of that one process.
Run Spawn(const std::vector<std::string>& args, const char* pszInput = nullptr, const char* pszOutput = nullptr) {
    double dStart = Now();
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(pszInput ? pszInput : "/dev/null", O_RDONLY);
        int fdOut = pszOutput ? open(pszOutput, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
        int fdNull = open("/dev/null", O_WRONLY);
        if (fdIn < 0 || fdOut < 0 || fdNull < 0) _exit(126);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdNull, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int nStatus = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(pid, &nStatus, 0, &usage);
    double dSeconds = Now() - dStart;
    return Run{dSeconds, usage.ru_maxrss, WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0};
}

Run Best(const Run& a, const Run& b) {
    return Run{std::min(a.dSeconds, b.dSeconds), std::max(a.nPeakKiB, b.nPeakKiB), a.bOk && b.bOk};
}

const Run NONE{1e30, 0, true};

void WriteHeader(FILE* f, int32_t nEntries) {
    PackHeader h;
    std::memset(&h, 0, sizeof h);
    h.dwSignature = PACK_SIGNATURE;
    h.dwHeaderSize = PACK_HEADER_SIZE;
    h.dwVersion = PACK_VERSION;
    h.nEntries = nEntries;
    std::strcpy(h.szTitle, TITLE);
    std::fwrite(&h, sizeof h, 1, f);
}

void WriteRecord(FILE* f, const std::string& name, int32_t nSize) {
    PackEntry e;
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.szSourcePath, sizeof e.szSourcePath, "C:\\build\\%s", name.c_str());
    e.nDataSize = nSize;
    std::strcpy(e.szTargetDir, ".\\out\\");
    std::fwrite(&e, sizeof e, 1, f);
}

// One MiB of text lines and noise, so that deflate shrinks it about as much as a real pack's files.
void FillBlock(std::vector<unsigned char>& block, uint32_t nSeed) {
    for (size_t nAt = 0; nAt < block.size(); nAt += 65536) {
        nSeed = nSeed * 1103515245u + 12345u;
        bool bText = (nSeed >> 16) % 2 == 0;
        for (size_t i = 0; i < 65536;) {
            if (bText) {
                char szLine[96];
                int n = std::snprintf(szLine, sizeof szLine, "Punctara braille line %06u: status ok;\r\n",
                                      static_cast<unsigned>((nSeed + i) % 1000000));
                size_t nCopy = std::min<size_t>(static_cast<size_t>(n), 65536 - i);
                std::memcpy(&block[nAt + i], szLine, nCopy);
                i += nCopy;
            } else {
                nSeed ^= nSeed << 13;
                nSeed ^= nSeed >> 17;
                nSeed ^= nSeed << 5;
                block[nAt + i++] = static_cast<unsigned char>(nSeed);
            }
        }
    }
}

// The payload file and a pack of one entry holding it; false when either cannot be written.
bool MakeLargePack(const std::string& payload, const std::string& pack, long nMiB) {
    FILE* fp = std::fopen(payload.c_str(), "wb");
    FILE* fk = std::fopen(pack.c_str(), "wb");
    if (!fp || !fk) return false;
    WriteHeader(fk, 1);
    WriteRecord(fk, "payload.bin", static_cast<int32_t>(nMiB * static_cast<long>(MIB)));
    std::vector<unsigned char> block(MIB);
    for (long i = 0; i < nMiB; ++i) {
        FillBlock(block, static_cast<uint32_t>(i));
        std::fwrite(block.data(), 1, MIB, fp);
        std::fwrite(block.data(), 1, MIB, fk);
    }
    return std::fclose(fp) == 0 && std::fclose(fk) == 0;
}

// nFiles entries of nBytes named f0.dat, f1.dat, ... (the names bench_floor create makes), and the same
// files in a folder for tar.
bool MakeManyPack(const std::string& pack, const std::string& sourceDir, long nFiles, long nBytes) {
    FILE* fk = std::fopen(pack.c_str(), "wb");
    if (!fk) return false;
    fs::create_directories(sourceDir);
    WriteHeader(fk, static_cast<int32_t>(nFiles));
    std::vector<char> data(static_cast<size_t>(nBytes));
    for (long i = 0; i < nFiles; ++i) {
        for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>((i * 31 + static_cast<long>(j) * 7) & 0xff);
        std::string name = "f" + std::to_string(i) + ".dat";
        WriteRecord(fk, name, static_cast<int32_t>(nBytes));
        std::fwrite(data.data(), 1, data.size(), fk);
        FILE* f = std::fopen((sourceDir + "/" + name).c_str(), "wb");
        if (!f) return false;
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return std::fclose(fk) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    return std::fclose(f) == 0;
}

long CountFiles(const std::string& dir) {
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

void Reset(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
}

std::string Arg(int argc, char** argv, const char* pszName, const std::string& dflt) {
    size_t n = std::strlen(pszName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], pszName, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return dflt;
}

bool g_bAllMet = true;

// One line: ours against the floor, the ratio floor/ours and its goal, the native tool for orientation.
void Report(const char* pszCase, const Run& ours, const char* pszFloor, double dFloor, double dGoal,
            const std::string& extra) {
    double dRatio = dFloor / ours.dSeconds;
    bool bMet = ours.bOk && dRatio >= dGoal;
    if (!bMet) g_bAllMet = false;
    std::printf("%-26s Punctaloc %8.3f s  %-24s %8.3f s  ratio %5.2f (goal >= %.2f) %-6s %s\n", pszCase,
                ours.dSeconds, pszFloor, dFloor, dRatio, dGoal, !ours.bOk ? "FAILED" : bMet ? "met" : "MISSED",
                extra.c_str());
    std::fflush(stdout);
}

// Memory the installation added: the peak beyond the 1 KiB run's (Wine and the dialog) and the entry array.
std::string Memory(const Run& ours, const Run& fixed, long nEntries) {
    double dMiB = (ours.nPeakKiB - fixed.nPeakKiB) / 1024.0 - nEntries * static_cast<double>(PACK_ENTRY_SIZE) / MIB;
    if (dMiB >= 16) g_bAllMet = false;
    char sz[128];
    std::snprintf(sz, sizeof sz, "memory %+.1f MiB (goal < 16)", dMiB);
    return sz;
}

// A process that keeps Wine's desktop up for the whole run, as the shell keeps it up on Windows.
struct DesktopHolder {
    pid_t pid = -1;
    int fdIn = -1;

    bool Start(const std::string& floorExe) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(WINE, WINE, floorExe.c_str(), "desktop", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        fdIn = in[1];
        char szLine[16] = "";
        ssize_t n = read(out[0], szLine, sizeof szLine - 1);
        close(out[0]);
        return n > 0 && std::strncmp(szLine, "desktop", 7) == 0;
    }
    ~DesktopHolder() {
        if (fdIn >= 0) close(fdIn);  // its input ends: it exits
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    char szSelf[4096];
    ssize_t nSelf = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    szSelf[nSelf > 0 ? nSelf : 0] = '\0';
    std::string bin = Arg(argc, argv, "--bin", fs::path(szSelf).parent_path().string() + "/../../windows/bin");
    long nMiB = std::atol(Arg(argc, argv, "--mib", "1024").c_str());
    long nFiles = std::atol(Arg(argc, argv, "--files", "20000").c_str());
    int nRounds = std::atoi(Arg(argc, argv, "--rounds", "5").c_str());
    int nManyRounds = std::atoi(Arg(argc, argv, "--many-rounds", "1").c_str());
    std::string base = Arg(argc, argv, "--dir", "/tmp");
    bool bReplace = false, bChecks = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0) bReplace = true;
        if (std::strcmp(argv[i], "--checks") == 0) bChecks = true;
    }
    std::string punctaloc = bin + "/Punctaloc.exe";
    // Test and bench helpers live apart from the shipped programs.
    std::string floorExe = bin + "/../test-bin/bench_floor.exe";

    const char* pszSkip = nullptr;
    if (!fs::exists(WINE))
        pszSkip = "Wine (wine64) is not installed";
    else if (!fs::exists(punctaloc) || !fs::exists(floorExe))
        pszSkip = "no Windows build (make windows)";
    else if (!getenv("DISPLAY") || !getenv("WINEPREFIX"))
        pszSkip = "no display or Wine prefix (run it through scripts/run-benchmarks)";
    if (pszSkip) {
        std::printf("Whole program under Wine: skipped, %s\n", pszSkip);
        return 0;
    }

    std::string work = base + "/program-bench-" + std::to_string(getpid());
    fs::create_directories(work);
    std::string answer = work + "/answer.inf";
    WriteText(answer, std::string("[LANGUAGE]\r\nLanguage=") + TITLE + "\r\n");
    std::string answerArg = "/SI=" + Win(answer);
    // A silent install of the pack in a language folder; its output goes to the folder's "out".
    auto install = [&](const std::string& langDir) {
        return Spawn({WINE, punctaloc, Win(langDir) + "\\", answerArg});
    };

    std::printf("Generating %ld MiB, its compressed pack and %ld files in %s ...\n", nMiB, nFiles, work.c_str());
    std::fflush(stdout);
    std::string payload = work + "/payload.bin";
    fs::create_directories(work + "/big");
    bool bReady = MakeLargePack(payload, work + "/big/big.olp", nMiB);
    fs::create_directories(work + "/gz");
    bReady = bReady && CompressFile(work + "/big/big.olp", work + "/gz/big.olp.gz", 1);
    fs::create_directories(work + "/small");
    {
        FILE* f = std::fopen((work + "/small/small.olp").c_str(), "wb");
        bReady = bReady && f;
        if (f) {
            WriteHeader(f, 1);
            WriteRecord(f, "small.dat", 1024);
            std::vector<char> data(1024, 'x');
            std::fwrite(data.data(), 1, data.size(), f);
            bReady = std::fclose(f) == 0 && bReady;
        }
    }
    fs::create_directories(work + "/many");
    bReady = bReady && MakeManyPack(work + "/many/many.olp", work + "/manysrc", nFiles, 4096) &&
             Spawn({"/bin/tar", "-cf", work + "/many.tar", "-C", work + "/manysrc", "."}).bOk;
    if (!bReady) {
        std::fprintf(stderr, "could not write the benchmark's data in %s\n", work.c_str());
        fs::remove_all(work);
        return 1;
    }

    DesktopHolder desktop;
    if (!desktop.Start(floorExe)) {
        std::fprintf(stderr, "the desktop could not be started\n");
        fs::remove_all(work);
        return 1;
    }
    std::printf("\nUnder Wine with unmanaged windows, the desktop kept up; each figure from process start to exit, best of "
                "%d rounds (%d for the many files)\n\n", nRounds, nManyRounds);

    // The fixed cost: a 1 KiB pack from start to exit.
    Run small = NONE, console = NONE, window = NONE;
    install(work + "/small");  // warms the prefix and the caches
    for (int r = 0; r < nRounds * 2; ++r) {
        Reset(work + "/small/out");
        Run one = install(work + "/small");
        one.bOk = one.bOk && SizeOf(work + "/small/out/small.dat") == 1024;
        small = Best(small, one);
        console = Best(console, Spawn({WINE, floorExe, "copy", Win(work + "/small/small.olp"), Win(work + "/x.dat")}));
        window = Best(window, Spawn({WINE, floorExe, "window"}));
    }
    bool bSmallMet = small.bOk && small.dSeconds <= 0.35;
    g_bAllMet = g_bAllMet && bSmallMet;
    std::printf("%-26s Punctaloc %8.3f s  (goal <= 0.35 s) %-6s [start to exit of a console program %.3f s, of a "
                "window shown and closed %.3f s]\n",
                "1 KiB pack", small.dSeconds, !small.bOk ? "FAILED" : bSmallMet ? "met" : "MISSED", console.dSeconds,
                window.dSeconds);
    std::fflush(stdout);

    // One large entry against CopyFileA of the same payload.
    const uintmax_t nLarge = static_cast<uintmax_t>(nMiB) * MIB;
    Run big = NONE, copy = NONE, cat = NONE;
    for (int r = 0; r < nRounds; ++r) {
        Reset(work + "/floor");
        copy = Best(copy, Spawn({WINE, floorExe, "copy", Win(payload), Win(work + "/floor/payload.bin")}));
        Reset(work + "/floor");
        cat = Best(cat, Spawn({"/bin/cat", payload}, nullptr, (work + "/floor/payload.bin").c_str()));
        Reset(work + "/big/out");
        // Files installed long ago are on the disk, not waiting in the cache to be written.
        if (bReplace) Spawn({"/bin/sh", "-c", "cp '" + payload + "' '" + work + "/big/out/payload.bin' && sync"});
        Run one = install(work + "/big");
        one.bOk = one.bOk && SizeOf(work + "/big/out/payload.bin") == nLarge;
        big = Best(big, one);
    }
    char szCase[64];
    std::snprintf(szCase, sizeof szCase, "one entry of %ld MiB%s", nMiB, bReplace ? ", replacing" : "");
    Report(szCase, big, "CopyFileA", copy.dSeconds, 0.9,
           Memory(big, small, 1) + " [cat " + std::to_string(cat.dSeconds).substr(0, 5) + " s]");
    Reset(work + "/big/out");

    // The compressed pack, installed from its stream, against zlib-flate's decompression plus CopyFileA of the
    // payload: what installing through a plain copy would take at the least.
    Run gz = NONE, flate = NONE;
    for (int r = 0; r < nRounds; ++r) {
        Reset(work + "/floor");
        flate = Best(flate, Spawn({"/usr/bin/zlib-flate", "-uncompress"}, (work + "/gz/big.olp.gz").c_str(),
                                  (work + "/floor/big.olp").c_str()));
        Reset(work + "/gz/out");
        Run one = install(work + "/gz");
        // Nothing is written beside the pack.
        one.bOk = one.bOk && SizeOf(work + "/gz/out/payload.bin") == nLarge && CountFiles(work + "/gz") == 2;
        gz = Best(gz, one);
    }
    std::snprintf(szCase, sizeof szCase, "compressed pack (.gz)");
    Report(szCase, gz, "zlib-flate + CopyFileA", flate.dSeconds + copy.dSeconds, 1.2,
           Memory(gz, small, 1) + " [zlib-flate " + std::to_string(flate.dSeconds).substr(0, 5) + " s]");
    Reset(work + "/gz/out");
    Reset(work + "/floor");

    // The same two packs signed, under a policy that requires a trusted signature, against the unsigned installs
    // above (ratio unsigned/signed; goal: the signed install costs at most 1.5 times the unsigned one, each from
    // process start to exit). The key and the signatures (version 2: lists of block hashes, checked as the pack is
    // read once) are made by the native punctapack beside this program; the policy goes into the prefix's
    // registry with reg.exe and is removed afterwards.
    {
        const std::string native = fs::path(szSelf).parent_path().string() + "/punctapack";
        const std::string policyKey = "HKLM\\Software\\Policies\\Orvane Braille\\Punctara\\Punctaloc";
        const std::string keyFile = work + "/sign.pem";
        bool bSigned = Spawn({native, "keygen", keyFile}, nullptr, (work + "/sign.pub").c_str()).bOk &&
                       Spawn({native, "sign", work + "/big/big.olp", "--key", keyFile}).bOk &&
                       Spawn({native, "sign", work + "/gz/big.olp.gz", "--key", keyFile}).bOk;
        std::string publicKey;
        if (FILE* f = std::fopen((work + "/sign.pub").c_str(), "rb")) {
            char sz[256] = "";
            if (std::fgets(sz, sizeof sz, f)) publicKey = sz;
            std::fclose(f);
        }
        while (!publicKey.empty() && (publicKey.back() == '\n' || publicKey.back() == '\r')) publicKey.pop_back();
        bSigned = bSigned && !publicKey.empty() &&
                  Spawn({WINE, "reg", "add", policyKey, "/v", "TrustedPackKeys", "/t", "REG_MULTI_SZ", "/d", publicKey,
                         "/f"}).bOk &&
                  Spawn({WINE, "reg", "add", policyKey, "/v", "RequireSignedPacks", "/t", "REG_DWORD", "/d", "1", "/f"})
                      .bOk;
        Run signedBig = NONE, signedGz = NONE;
        for (int r = 0; r < nRounds && bSigned; ++r) {
            Reset(work + "/big/out");
            Run one = install(work + "/big");
            one.bOk = one.bOk && SizeOf(work + "/big/out/payload.bin") == nLarge;
            signedBig = Best(signedBig, one);
            Reset(work + "/gz/out");
            one = install(work + "/gz");
            one.bOk = one.bOk && SizeOf(work + "/gz/out/payload.bin") == nLarge;
            signedGz = Best(signedGz, one);
        }
        Spawn({WINE, "reg", "delete", policyKey, "/f"});
        if (!bSigned) signedBig.bOk = signedGz.bOk = false;
        Report("signed, one entry", signedBig, "unsigned install", big.dSeconds, 1 / 1.5, "");
        Report("signed, compressed pack", signedGz, "unsigned install", gz.dSeconds, 1 / 1.5, "");
        Reset(work + "/big/out");
        Reset(work + "/gz/out");
    }

    // Many small entries against the bare create-and-write loop making the same files (with none, no case: a pack
    // without entries does not load, and the installer would wait for a choice).
    Run many = NONE, loop = NONE, tar = NONE;
    for (int r = 0; r < nManyRounds && nFiles > 0; ++r) {
        Reset(work + "/floor");
        Run one = Spawn({WINE, floorExe, "create", Win(work + "/floor") + "\\", std::to_string(nFiles), "4096"});
        one.bOk = one.bOk && CountFiles(work + "/floor") == nFiles;
        loop = Best(loop, one);
        Reset(work + "/floor");
        tar = Best(tar, Spawn({"/bin/tar", "-xf", work + "/many.tar", "-C", work + "/floor"}));
        Reset(work + "/many/out");
        if (bReplace) Spawn({"/bin/sh", "-c", "tar -xf '" + work + "/many.tar' -C '" + work + "/many/out' && sync"});
        one = install(work + "/many");
        one.bOk = one.bOk && CountFiles(work + "/many/out") == nFiles;
        many = Best(many, one);
    }
    std::snprintf(szCase, sizeof szCase, "%ld entries of 4 KiB%s", nFiles, bReplace ? ", replacing" : "");
    if (nFiles > 0) Report(szCase, many, "CreateFileA+WriteFile loop", loop.dSeconds, 0.9,
           Memory(many, small, nFiles) + " [tar -xf " + std::to_string(tar.dSeconds).substr(0, 5) + " s]");
    for (int nChecks = 1; bChecks && nFiles > 0 && nChecks <= 2; ++nChecks) {
        Reset(work + "/floor");
        Run checked = Spawn({WINE, floorExe, "create", Win(work + "/floor") + "\\", std::to_string(nFiles), "4096",
                             std::to_string(nChecks)});
        std::printf("%-26s the loop with %d GetFileAttributesA per file %8.3f s  (%.2f of the bare loop's speed)%s\n", "",
                    nChecks, checked.dSeconds, loop.dSeconds / checked.dSeconds, checked.bOk ? "" : " FAILED");
    }

    fs::remove_all(work);
    std::printf("\nWhole-program goals %s\n", g_bAllMet ? "met" : "NOT all met");
    return g_bAllMet ? 0 : 2;
}
