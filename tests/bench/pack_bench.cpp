// Pack operations against the tools a user would otherwise run, on the same data in one run:
// InflateFile against zlib-flate, SavePack against cat, PeekPackHeader on a large pack against a small one,
// each with the peak memory of the process that did the work.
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
#include <functional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/setup_context.h"

namespace {

const size_t MIB = 1024 * 1024;
const int SOURCE_FILES = 8;
const size_t SOURCE_SIZE = 64 * MIB;  // 512 MiB of sources in all
const int REPEATS = 3;

struct Measure {
    double dSeconds;   // best of the repeats
    long nPeakKiB;     // largest peak resident size of the working process
    bool bOk;
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs work in a child process, REPEATS times; the time includes the fork, as the tools' times include theirs.
Measure MeasureChild(const std::function<bool()>& work) {
    Measure m{1e30, 0, true};
    for (int i = 0; i < REPEATS; ++i) {
        double dStart = Now();
        pid_t pid = fork();
        if (pid == 0) _exit(work() ? 0 : 1);
        int nStatus = 0;
        struct rusage usage;
        wait4(pid, &nStatus, 0, &usage);
        double dTime = Now() - dStart;
        m.dSeconds = std::min(m.dSeconds, dTime);
        m.nPeakKiB = std::max(m.nPeakKiB, usage.ru_maxrss);
        if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) m.bOk = false;
    }
    return m;
}

// Runs a program with stdin and stdout redirected to files (either may be empty).
Measure MeasureProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    return MeasureChild([&] {
        if (!in.empty()) {
            int fd = open(in.c_str(), O_RDONLY);
            if (fd < 0) return false;
            dup2(fd, 0);
            close(fd);
        }
        if (!out.empty()) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            dup2(fd, 1);
            close(fd);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        return false;
    });
}

// Deterministic data: blocks of noise and blocks of text, so that deflate halves it roughly.
void FillData(unsigned char* p, size_t n, uint32_t& nSeed) {
    static const char TEXT[] = "Punctara braille display driver 4.2: Sprachdatei Zeile %05u, status ok; ";
    for (size_t nBlock = 0; nBlock < n; nBlock += 65536) {
        size_t nLen = std::min<size_t>(65536, n - nBlock);
        nSeed = nSeed * 1103515245u + 12345u;
        if ((nSeed >> 16) % 8 < 4) {
            for (size_t i = 0; i < nLen; ++i) {
                nSeed ^= nSeed << 13;
                nSeed ^= nSeed >> 17;
                nSeed ^= nSeed << 5;
                p[nBlock + i] = static_cast<unsigned char>(nSeed);
            }
        } else {
            size_t i = 0;
            unsigned nLine = nSeed % 100000;
            while (i < nLen) {
                char szLine[128];
                int nLineLen = std::snprintf(szLine, sizeof szLine, TEXT, nLine++ % 100000);
                size_t nCopy = std::min<size_t>(static_cast<size_t>(nLineLen), nLen - i);
                std::memcpy(p + nBlock + i, szLine, nCopy);
                i += nCopy;
            }
        }
    }
}

// Pure noise, which deflate cannot shrink.
void FillNoise(unsigned char* p, size_t n, uint32_t& nSeed) {
    for (size_t i = 0; i < n; ++i) {
        nSeed ^= nSeed << 13;
        nSeed ^= nSeed >> 17;
        nSeed ^= nSeed << 5;
        p[i] = static_cast<unsigned char>(nSeed);
    }
}

bool WriteGenerated(const std::string& path, size_t nSize, uint32_t nSeed, bool bNoise) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> block(MIB);
    for (size_t nDone = 0; nDone < nSize; nDone += MIB) {
        size_t n = std::min(MIB, nSize - nDone);
        if (bNoise)
            FillNoise(block.data(), n, nSeed);
        else
            FillData(block.data(), n, nSeed);
        if (std::fwrite(block.data(), 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

// Streams a file through deflate at the given level into another.
bool CompressFile(const std::string& in, const std::string& out, int nLevel) {
    FILE* fin = std::fopen(in.c_str(), "rb");
    FILE* fout = std::fopen(out.c_str(), "wb");
    if (!fin || !fout) return false;
    z_stream s;
    std::memset(&s, 0, sizeof s);
    deflateInit(&s, nLevel);
    std::vector<unsigned char> bin(MIB), bout(MIB);
    int nFlush;
    do {
        s.avail_in = static_cast<uInt>(std::fread(bin.data(), 1, MIB, fin));
        s.next_in = bin.data();
        nFlush = std::feof(fin) ? Z_FINISH : Z_NO_FLUSH;
        do {
            s.next_out = bout.data();
            s.avail_out = static_cast<uInt>(MIB);
            deflate(&s, nFlush);
            std::fwrite(bout.data(), 1, MIB - s.avail_out, fout);
        } while (s.avail_out == 0);
    } while (nFlush != Z_FINISH);
    deflateEnd(&s);
    std::fclose(fin);
    return std::fclose(fout) == 0;
}

// A plain pack of one entry whose payload is the given file, written by SavePack.
bool MakePack(const std::string& pack, const std::vector<std::string>& sources, const char* pszTitle) {
    SetupContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    std::snprintf(ctx.szPackagePath, sizeof ctx.szPackagePath, "%s", pack.c_str());
    std::snprintf(ctx.header.szTitle, sizeof ctx.header.szTitle, "%s", pszTitle);
    ctx.header.nEntries = static_cast<int32_t>(sources.size());
    ctx.pEntries = static_cast<PackEntry*>(std::calloc(sources.size(), sizeof(PackEntry)));
    for (size_t i = 0; i < sources.size(); ++i) {
        std::snprintf(ctx.pEntries[i].szSourcePath, PACK_PATH_SIZE, "%s", sources[i].c_str());
        std::snprintf(ctx.pEntries[i].szTargetDir, PACK_TARGET_SIZE, "..\\lang");
    }
    int nResult = SavePack(&ctx);
    std::free(ctx.pEntries);
    return nResult == 1;
}

long long FileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(n);
}

bool SameFiles(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool bSame = fa && fb;
    std::vector<char> ba(MIB), bb(MIB);
    while (bSame) {
        size_t na = std::fread(ba.data(), 1, MIB, fa), nb = std::fread(bb.data(), 1, MIB, fb);
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) bSame = false;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return bSame;
}

void Report(const char* pszWhat, const Measure& ours, const Measure& theirs, const char* pszTheirs, double dGoal) {
    double dRatio = theirs.dSeconds / ours.dSeconds;
    std::printf("%-34s ours %7.3f s  %-22s %7.3f s  ratio %5.2f (goal >= %.2f) %s\n", pszWhat, ours.dSeconds,
                pszTheirs, theirs.dSeconds, dRatio, dGoal, dRatio >= dGoal && ours.bOk && theirs.bOk ? "met" : "NOT MET");
}

}  // namespace

int main() {
    char szTemplate[] = "/tmp/packbench-XXXXXX";
    if (!mkdtemp(szTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = std::string(szTemplate) + "/";
    int nExit = 0;
    const long nPeakLimitKiB = 16 * 1024;

    std::printf("Generating data in %s ...\n", dir.c_str());
    std::fflush(stdout);
    std::vector<std::string> sources;
    bool bReady = true;
    for (int i = 0; i < SOURCE_FILES; ++i) {
        sources.push_back(dir + "source" + std::to_string(i) + ".bin");
        bReady = bReady && WriteGenerated(sources.back(), SOURCE_SIZE, 1000u + static_cast<uint32_t>(i), false);
    }
    // The 1 MiB and the 1 GiB compressed packs for PeekPackHeader: one noise entry each, deflated.
    bReady = bReady && WriteGenerated(dir + "small.bin", MIB, 7, true) && WriteGenerated(dir + "big.bin", 1024 * MIB, 8, true) &&
             MakePack(dir + "small.olp", {dir + "small.bin"}, "Small") && MakePack(dir + "big.olp", {dir + "big.bin"}, "Big") &&
             CompressFile(dir + "small.olp", dir + "small.olp.gz", 1) && CompressFile(dir + "big.olp", dir + "big.olp.gz", 1);
    std::filesystem::remove(dir + "big.bin");
    std::filesystem::remove(dir + "big.olp");

    if (bReady) {
        // SavePack of 512 MiB of sources against cat of the same sources into one file.
        std::vector<std::string> catArgs{"cat"};
        catArgs.insert(catArgs.end(), sources.begin(), sources.end());
        Measure cat = MeasureProgram(catArgs, "", dir + "cat.out");
        Measure save = MeasureChild([&] { return MakePack(dir + "pack.olp", sources, "Deutsch"); });
        std::filesystem::remove(dir + "cat.out");

        // InflateFile of the compressed pack against zlib-flate -uncompress on it.
        bReady = CompressFile(dir + "pack.olp", dir + "pack.olp.gz", 6);
        Measure flate = MeasureProgram({"zlib-flate", "-uncompress"}, dir + "pack.olp.gz", dir + "flate.out");
        Measure inflate = MeasureChild([&] {
            return InflateFile((dir + "pack.olp.gz").c_str(), (dir + "inflated.olp").c_str()) == PACK_Z_STREAM_END;
        });
        bool bSame = SameFiles(dir + "inflated.olp", dir + "pack.olp") && SameFiles(dir + "flate.out", dir + "pack.olp");

        // PeekPackHeader, many calls per child, on the 1 GiB and the 1 MiB compressed packs.
        constexpr int PEEKS = 400;
        auto peek = [&](const std::string& path, const char* pszTitle) {
            return MeasureChild([path, pszTitle] {
                bool bOk = true;
                for (int i = 0; i < PEEKS; ++i) bOk = bOk && std::strcmp(PeekPackHeader(path.c_str())->szTitle, pszTitle) == 0;
                return bOk;
            });
        };
        Measure peekSmall = peek(dir + "small.olp.gz", "Small");
        Measure peekBig = peek(dir + "big.olp.gz", "Big");

        std::printf("\nSources %d x %zu MiB; pack %.1f MiB, compressed %.1f MiB; peek packs %.1f MiB and %.1f MiB "
                    "compressed; best of %d runs each\n\n",
                    SOURCE_FILES, SOURCE_SIZE / MIB, FileSize(dir + "pack.olp") / double(MIB),
                    FileSize(dir + "pack.olp.gz") / double(MIB), FileSize(dir + "small.olp.gz") / double(MIB),
                    FileSize(dir + "big.olp.gz") / double(MIB), REPEATS);
        Report("SavePack (speed vs cat)", save, cat, "cat", 0.95);
        Report("InflateFile (speed vs zlib-flate)", inflate, flate, "zlib-flate -uncompress", 1.0);
        double dPeekRatio = peekBig.dSeconds / peekSmall.dSeconds;
        std::printf("%-34s 1 GiB %7.3f ms  1 MiB %7.3f ms per call  cost ratio %5.2f (goal <= 2.00) %s\n",
                    "PeekPackHeader (1 GiB vs 1 MiB)", peekBig.dSeconds * 1000 / PEEKS,
                    peekSmall.dSeconds * 1000 / PEEKS, dPeekRatio,
                    dPeekRatio <= 2.0 && peekBig.bOk && peekSmall.bOk ? "met" : "NOT MET");
        std::printf("\nPeak memory (peak resident size, ru_maxrss, of the working process; goal < 16 MiB for ours):\n");
        std::printf("  SavePack %.1f MiB (cat %.1f MiB)\n", save.nPeakKiB / 1024.0, cat.nPeakKiB / 1024.0);
        std::printf("  InflateFile %.1f MiB (zlib-flate %.1f MiB)\n", inflate.nPeakKiB / 1024.0, flate.nPeakKiB / 1024.0);
        std::printf("  PeekPackHeader 1 GiB %.1f MiB, 1 MiB %.1f MiB\n", peekBig.nPeakKiB / 1024.0,
                    peekSmall.nPeakKiB / 1024.0);
        std::printf("  outputs identical to the pack: %s\n", bSame ? "yes" : "NO");

        bool bMet = bReady && bSame && save.bOk && inflate.bOk && cat.bOk && flate.bOk &&
                    cat.dSeconds / save.dSeconds >= 0.95 && flate.dSeconds / inflate.dSeconds >= 1.0 &&
                    dPeekRatio <= 2.0 && save.nPeakKiB < nPeakLimitKiB && inflate.nPeakKiB < nPeakLimitKiB &&
                    peekBig.nPeakKiB < nPeakLimitKiB;
        std::printf("\nAll goals %s\n", bMet ? "met" : "NOT met");
        if (!bMet) nExit = 2;
    } else {
        std::fprintf(stderr, "could not generate the data\n");
        nExit = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(szTemplate, ec);
    return nExit;
}
