// Pack operations against the tools a user would otherwise run, on the same data in one run:
// InflateFile against zlib-flate, SavePack against cat (and against cat synced to the disk, as a save is),
// PeekPackHeader on a large pack against a small one, each with the peak memory of the process that did the work.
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
#include "tests/bench/bench_support.h"

namespace {

const int SOURCE_FILES = 8;
const size_t SOURCE_SIZE = 64 * MIB;  // 512 MiB of sources in all
const int REPEATS = 3;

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
        // A save is on the disk before its rename; cat's output, synced the same way, is the like floor.
        std::vector<std::string> syncArgs{"sh", "-c", "cat \"$@\" > \"$0\" && sync -d \"$0\"", dir + "cat.out"};
        syncArgs.insert(syncArgs.end(), sources.begin(), sources.end());
        Measure catSync = MeasureProgram(syncArgs, "", "");
        Measure save = MeasureChild([&] { return MakePack(dir + "pack.olp", sources, "Deutsch"); });
        std::filesystem::remove(dir + "cat.out");

        // InflateFile of the compressed pack against zlib-flate -uncompress on it.
        bReady = CompressFile(dir + "pack.olp", dir + "pack.olp.gz", 6);
        Measure flate = MeasureProgram({"zlib-flate", "-uncompress"}, dir + "pack.olp.gz", dir + "flate.out");
        Measure inflate = MeasureChild([&] {
            return InflateFile(PlatformFileBackend(), (dir + "pack.olp.gz").c_str(), (dir + "inflated.olp").c_str()) == INFLATE_DONE;
        });
        bool bSame = SameFiles(dir + "inflated.olp", dir + "pack.olp") && SameFiles(dir + "flate.out", dir + "pack.olp");

        // PeekPackHeader, many calls per child, on the 1 GiB and the 1 MiB compressed packs.
        constexpr int PEEKS = 400;
        auto peek = [&](const std::string& path, const char* pszTitle) {
            return MeasureChild([path, pszTitle] {
                bool bOk = true;
                for (int i = 0; i < PEEKS; ++i) bOk = bOk && std::strcmp(PeekPackHeader(PlatformFileBackend(), path.c_str())->szTitle, pszTitle) == 0;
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
        Report("SavePack (vs cat, not synced)", save, cat, "cat", 0.95);
        Report("SavePack (vs cat + fdatasync)", save, catSync, "cat, sync -d", 0.95);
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

        bool bMet = bReady && bSame && save.bOk && inflate.bOk && catSync.bOk && flate.bOk &&
                    catSync.dSeconds / save.dSeconds >= 0.95 && flate.dSeconds / inflate.dSeconds >= 1.0 &&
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
