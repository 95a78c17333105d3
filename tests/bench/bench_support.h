// Measuring for the benchmarks: work timed in child processes with their peak memory, generated data,
// and the report line with its ratio and goal.
#pragma once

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

#include "pack/fileio_os.h"
#include "pack/pack.h"

// Times work in forked child processes, generates repeatable input files, and prints how two
// measurements compare. A program run is wrapped as work for the child, which redirects its own
// descriptors and then replaces itself with the program. Only the exit code, the time and the
// resource usage come back to the parent; changes the work makes in memory are lost. The remaining
// helpers compress, compare and size files, and build packs.
const size_t MIB = 1024 * 1024;

struct Measure {
    double dSeconds;   // best of the repeats
    long nPeakKiB;     // largest peak resident size of the working process
    bool bOk;
};

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs work in a child process nRepeats times; the time includes the fork, as the tools' times include theirs.
inline Measure MeasureChild(const std::function<bool()>& work, int nRepeats = 3) {
    // The huge start value gives way to the first measured time.
    Measure m{1e30, 0, true};
    for (int i = 0; i < nRepeats; ++i) {
        double dStart = Now();
        pid_t pid = fork();
        // _exit skips the exit handlers and the stdio flush, so output buffered in the parent
        // before the fork is not written twice. Work that prints through stdio must flush it
        // itself.
        if (pid == 0) _exit(work() ? 0 : 1);
        int nStatus = 0;
        struct rusage usage;
        // wait4 reports the usage of this one child, so each repeat has its own peak.
        wait4(pid, &nStatus, 0, &usage);
        double dTime = Now() - dStart;
        m.dSeconds = std::min(m.dSeconds, dTime);
        m.nPeakKiB = std::max(m.nPeakKiB, usage.ru_maxrss);
        // One failed repeat, by exit code or by signal, marks the whole measurement as failed,
        // though its time still counts towards the best.
        if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) m.bOk = false;
    }
    return m;
}

// Runs a program with stdin and stdout redirected to files (either may be empty).
// stderr goes to err when it is not empty.
inline Measure MeasureProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                              int nRepeats = 3, const std::string& err = "") {
    return MeasureChild([&] {
        // This runs in the child, so the parent's own stdin, stdout and stderr stay as they were.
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
        if (!err.empty()) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            dup2(fd, 2);
            close(fd);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // execvp returns only when the program could not be started; false then becomes exit code
        // 1.
        return false;
    }, nRepeats);
}

// Deterministic data: blocks of noise and blocks of text, so that deflate halves it roughly.
inline void FillData(unsigned char* p, size_t n, uint32_t& nSeed) {
    static const char TEXT[] = "Punctara braille display driver 4.2: Sprachdatei Zeile %05u, status ok; ";
    for (size_t nBlock = 0; nBlock < n; nBlock += 65536) {
        size_t nLen = std::min<size_t>(65536, n - nBlock);
        nSeed = nSeed * 1103515245u + 12345u;
        // Remainders 0 to 3 make a noise block, 4 to 7 a text block. From seed 1 the step above
        // gives 1103527590; shifted right by 16 that is 16838, remainder 6, so the first block is
        // text starting at line number 27590.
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
                // The last line is cut where the block ends, so nothing is written past nLen.
                size_t nCopy = std::min<size_t>(static_cast<size_t>(nLineLen), nLen - i);
                std::memcpy(p + nBlock + i, szLine, nCopy);
                i += nCopy;
            }
        }
    }
}

// Pure noise, which deflate cannot shrink.
inline void FillNoise(unsigned char* p, size_t n, uint32_t& nSeed) {
    // The seed must not be 0: these shifts keep it at 0, and every byte would be 0. The caller's
    // seed moves on, so the next call continues the sequence.
    for (size_t i = 0; i < n; ++i) {
        nSeed ^= nSeed << 13;
        nSeed ^= nSeed >> 17;
        nSeed ^= nSeed << 5;
        p[i] = static_cast<unsigned char>(nSeed);
    }
}

// The same size, seed and kind give the same file. The seed is carried from one piece to the next,
// and a piece of 1 MiB holds exactly 16 of FillData's blocks, so the pieces do not shift the block
// borders.
inline bool WriteGenerated(const std::string& path, size_t nSize, uint32_t nSeed, bool bNoise) {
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
    // Buffered bytes may reach the disk only at the close, so its result decides success too.
    return std::fclose(f) == 0;
}


// A ratio above 1 means ours is faster: 3.0 s against 1.5 s gives 2.00. The unrounded ratio is
// compared, so 1.996 prints as 2.00 yet misses a goal of 2.00. A failed run on either side is
// never "met".
inline void Report(const char* pszWhat, const Measure& ours, const Measure& theirs, const char* pszTheirs, double dGoal) {
    double dRatio = theirs.dSeconds / ours.dSeconds;
    std::printf("%-34s ours %7.3f s  %-22s %7.3f s  ratio %5.2f (goal >= %.2f) %s\n", pszWhat, ours.dSeconds,
                pszTheirs, theirs.dSeconds, dRatio, dGoal, dRatio >= dGoal && ours.bOk && theirs.bOk ? "met" : "NOT MET");
}

// Streams a file through deflate at the given level into another.
inline bool CompressFile(const std::string& in, const std::string& out, int nLevel) {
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
        // When the size is an exact multiple of 1 MiB, the end shows only at the next read, which
        // returns 0 bytes; deflate then finishes with empty input.
        nFlush = std::feof(fin) ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that more is waiting, so deflate is called again until it
        // leaves room.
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

inline long long FileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(n);
}

inline bool SameFiles(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool bSame = fa && fb;
    std::vector<char> ba(MIB), bb(MIB);
    while (bSame) {
        size_t na = std::fread(ba.data(), 1, MIB, fa), nb = std::fread(bb.data(), 1, MIB, fb);
        // The counts are compared first, so memcmp sees only bytes read in this round. Two empty
        // files are the same; a file that cannot be opened matches nothing.
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) bSame = false;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return bSame;
}

// A Linux path in the Windows shape the core and the packs use (component names after the last backslash).
inline std::string CorePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A plain pack of the given sources, written by SavePack.
inline bool MakePack(const std::string& pack, const std::vector<std::string>& sources, const char* pszTitle) {
    PackRecord ctx{};
    std::snprintf(ctx.szPackagePath, sizeof ctx.szPackagePath, "%s", pack.c_str());
    std::snprintf(ctx.header.szTitle, sizeof ctx.header.szTitle, "%s", pszTitle);
    ctx.header.nEntries = static_cast<int32_t>(sources.size());
    // calloc leaves the entry fields not set below at zero. The array belongs to this function and
    // is freed after SavePack returns.
    ctx.pEntries = static_cast<PackEntry*>(std::calloc(sources.size(), sizeof(PackEntry)));
    for (size_t i = 0; i < sources.size(); ++i) {
        std::snprintf(ctx.pEntries[i].szSourcePath, PACK_PATH_SIZE, "%s", CorePath(sources[i]).c_str());
        std::snprintf(ctx.pEntries[i].szTargetDir, PACK_TARGET_SIZE, "..\\lang\\");
    }
    int nResult = SavePack(PlatformFileBackend(), &ctx);
    std::free(ctx.pEntries);
    return nResult == 1;
}
