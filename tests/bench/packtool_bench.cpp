// punctapack against what a packager would otherwise run, on the same data in one run: build against
// tar -cf, verify of a 1 GiB compressed pack against zlib-flate -uncompress, compress against
// zlib-flate -compress=9, each with the peak memory of the process that did the work.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bench/bench_support.h"

namespace {

const int SOURCES = 20000;
const size_t SOURCE_SIZE = 4096;
// All sources in one pack, as a translation job builds it.
const int FILES_PER_SECTION = 20000;
// Half noise, half text: 1.75 GiB of pack (the format's limit is 2 GiB) deflate to about 1 GiB.
const int VERIFY_ENTRIES = 7;
const size_t VERIFY_ENTRY_SIZE = 256 * MIB;
const size_t COMPRESS_SIZE = 256 * MIB;

std::string ToolPath() {
    char szPath[4096];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    std::string path(szPath, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "punctapack";
}

// The sources and a batch file with one section per FILES_PER_SECTION of them.
bool MakeBuildInput(const std::string& dir) {
    std::filesystem::create_directories(dir + "src");
    std::filesystem::create_directories(dir + "out");
    FILE* batch = std::fopen((dir + "batch.ini").c_str(), "wb");
    if (!batch) return false;
    uint32_t nSeed = 99;
    std::vector<unsigned char> data(SOURCE_SIZE);
    for (int i = 0; i < SOURCES; ++i) {
        // Paths in the batch file are Windows-shaped, as the pack's component names must be.
        if (i % FILES_PER_SECTION == 0)
            std::fprintf(batch, "[Pack %d]\nDestinationFile=%s\n", i / FILES_PER_SECTION,
                         CorePath(dir + "out/p" + std::to_string(i / FILES_PER_SECTION) + ".olp").c_str());
        const std::string source = dir + "src/f" + std::to_string(i) + ".txt";
        FillData(data.data(), data.size(), nSeed);
        FILE* f = std::fopen(source.c_str(), "wb");
        if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) return false;
        std::fprintf(batch, "f%d=%s,..\\Lang\\\n", i % FILES_PER_SECTION, CorePath(source).c_str());
    }
    return std::fclose(batch) == 0;
}

}  // namespace

int main() {
    char szTemplate[] = "/tmp/packtoolbench-XXXXXX";
    if (!mkdtemp(szTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = std::string(szTemplate) + "/";
    const std::string tool = ToolPath();
    std::printf("Generating data in %s ...\n", dir.c_str());
    std::fflush(stdout);

    bool bReady = MakeBuildInput(dir);
    std::vector<std::string> parts;
    for (int i = 0; bReady && i < VERIFY_ENTRIES; ++i) {
        parts.push_back(dir + "part" + std::to_string(i) + ".bin");
        bReady = WriteGenerated(parts.back(), VERIFY_ENTRY_SIZE, 500u + static_cast<uint32_t>(i), false);
    }
    bReady = bReady && MakePack(dir + "big.olp", parts, "Big") && CompressFile(dir + "big.olp", dir + "big.olp.gz", 1);
    for (const std::string& path : parts) std::filesystem::remove(path);
    std::filesystem::remove(dir + "big.olp");
    bReady = bReady && WriteGenerated(dir + "mixed.bin", COMPRESS_SIZE, 77, false) &&
             MakePack(dir + "mixed.olp", {dir + "mixed.bin"}, "Mixed");
    std::filesystem::remove(dir + "mixed.bin");
    if (!bReady) {
        std::fprintf(stderr, "could not generate the data\n");
        return 1;
    }

    // The tool's output goes to files, shown when a run fails.
    const std::string out = dir + "tool.out", err = dir + "tool.err";
    auto Shown = [&](const char* pszWhat, const Measure& m) {
        if (!m.bOk) {
            std::printf("%s failed:\n", pszWhat);
            std::fflush(stdout);
            MeasureProgram({"tail", "-n", "5", out, err}, "", "", 1);
        }
        return m;
    };
    Measure tar = MeasureProgram({"tar", "-cf", dir + "src.tar", "-C", dir, "src"}, "", "");
    // The built pack is on the disk before its rename; the archive synced the same way is the like floor.
    Measure tarSync = MeasureProgram(
        {"sh", "-c", "tar -cf \"$0\" -C \"$1\" src && sync -d \"$0\"", dir + "src.tar", dir}, "", "");
    Measure build = Shown("build", MeasureProgram({tool, "build", dir + "batch.ini"}, "", out, 3, err));
    Measure flate = MeasureProgram({"zlib-flate", "-uncompress"}, dir + "big.olp.gz", "/dev/null");
    Measure verify = Shown("verify", MeasureProgram({tool, "verify", dir + "big.olp.gz"}, "", out, 3, err));
    Measure flateCompress = MeasureProgram({"zlib-flate", "-compress=9"}, dir + "mixed.olp", dir + "flate.gz", 2);
    Measure compress =
        Shown("compress", MeasureProgram({tool, "compress", "--force", dir + "mixed.olp"}, "", out, 2, err));
    bool bSame = SameFiles(dir + "flate.gz", dir + "mixed.olp.gz");

    std::printf("\nbuild: %d sources of %zu KiB in %d pack(s); verify: %.1f MiB compressed pack; compress: %.1f MiB "
                "pack; best of 3 runs (2 for compress)\n\n",
                SOURCES, SOURCE_SIZE / 1024, SOURCES / FILES_PER_SECTION, FileSize(dir + "big.olp.gz") / double(MIB),
                FileSize(dir + "mixed.olp") / double(MIB));
    Report("build (speed vs tar)", build, tar, "tar -cf", 1.0);
    Report("build (vs tar + fdatasync)", build, tarSync, "tar -cf, sync -d", 1.0);
    Report("verify 1 GiB .gz (vs zlib-flate)", verify, flate, "zlib-flate -uncompress", 0.95);
    Report("compress (vs zlib-flate)", compress, flateCompress, "zlib-flate -compress=9", 0.95);

    // The build holds its entry array (FILES_PER_SECTION records) besides its buffers.
    const long nEntryArrayKiB = static_cast<long>(FILES_PER_SECTION * sizeof(PackEntry) / 1024);
    const long nLimitKiB = 16 * 1024;
    std::printf("\nPeak memory (ru_maxrss of the working process; goal < 16 MiB beyond the entry array):\n");
    std::printf("  build %.1f MiB, entry array %.1f MiB (tar %.1f MiB)\n", build.nPeakKiB / 1024.0,
                nEntryArrayKiB / 1024.0, tar.nPeakKiB / 1024.0);
    std::printf("  verify %.1f MiB (zlib-flate %.1f MiB)\n", verify.nPeakKiB / 1024.0, flate.nPeakKiB / 1024.0);
    std::printf("  compress %.1f MiB (zlib-flate %.1f MiB)\n", compress.nPeakKiB / 1024.0,
                flateCompress.nPeakKiB / 1024.0);
    std::printf("  compressed output identical to zlib-flate's: %s\n", bSame ? "yes" : "NO");

    bool bMet = bSame && build.bOk && tar.bOk && verify.bOk && flate.bOk && compress.bOk && flateCompress.bOk &&
                tar.dSeconds / build.dSeconds >= 1.0 && flate.dSeconds / verify.dSeconds >= 0.95 &&
                flateCompress.dSeconds / compress.dSeconds >= 0.95 && build.nPeakKiB - nEntryArrayKiB < nLimitKiB &&
                verify.nPeakKiB < nLimitKiB && compress.nPeakKiB < nLimitKiB;
    std::printf("\nAll goals %s\n", bMet ? "met" : "NOT met");
    std::error_code ec;
    std::filesystem::remove_all(szTemplate, ec);
    return bMet ? 0 : 2;
}
