// Benchmark of installed languages under management, side by side in one run: an installation that writes its
// record against one that does not (one entry of 1 GiB, and 20,000 entries of 4 KiB), an uninstallation of the
// 20,000 files against rm of the same files, and a repair of an intact 1 GiB installation against sha256sum of the
// file. Each is timed from its process's start to its exit, best of three.
// Usage: bench_managed_bench [--mib=1024] [--files=20000] [--dir=/tmp]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/install.h"
#include "pack/posix/posix_system.h"
#include "pack/uninstall.h"
#include "tests/bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

class SilentView : public InstallView {
public:
    void ShowStatusText(int, const char*) override {}
    void SetStatusNumber(int, int) override {}
    void ShowProgress() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
};

// The platform's system, its journals, records and registry in the benchmark's folder; without a record folder
// it installs as an installation did before records were kept.
class BenchSystem : public PosixSystem {
public:
    BenchSystem(const std::string& root, bool bRecord)
        : PosixSystem((root + "/registry").c_str()), m_journals(CorePath(root + "/journals/")),
          m_records(bRecord ? CorePath(root + "/records/") : std::string()) {}
    int GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override { return Give(nIndex, m_journals, pszOut, nOutSize); }
    int GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override { return Give(nIndex, m_records, pszOut, nOutSize); }

private:
    static int Give(int nIndex, const std::string& dir, char* pszOut, uint32_t nOutSize) {
        if (nOutSize) pszOut[0] = '\0';
        if (nIndex != 0 || dir.empty() || dir.size() + 1 > nOutSize) return 0;
        std::memcpy(pszOut, dir.c_str(), dir.size() + 1);
        return 1;
    }
    std::string m_journals, m_records;
};

bool Install(const std::string& root, const std::string& pack, bool bRecord) {
    PackRecord record{};
    std::snprintf(record.szPackagePath, sizeof record.szPackagePath, "%s", CorePath(pack).c_str());
    if (!LoadPack(PlatformFileBackend(), &record)) return false;
    SilentView view;
    BenchSystem system(root, bRecord);
    InstallSeam seam{&view, &system};
    const bool bOk = InstallPack(seam, &record) == INSTALL_OK;
    std::free(record.pEntries);
    return bOk;
}

// The machine as before an installation: no outputs, no record, no registry.
void Clean(const std::string& root) {
    for (const char* pszName : {"lang", "records", "journals"}) {
        fs::remove_all(root + "/" + pszName);
        fs::create_directories(root + "/" + pszName);
    }
    fs::remove(root + "/registry");
}

// One round, prepared by prepare() outside the timing.
Measure Rounds1(const std::function<void()>& prepare, const std::function<bool()>& work) {
    prepare();
    return MeasureChild(work, 1);
}

// Best of three such rounds.
Measure Rounds(const std::function<void()>& prepare, const std::function<bool()>& work) {
    Measure best{1e30, 0, true};
    for (int i = 0; i < 3; ++i) {
        const Measure m = Rounds1(prepare, work);
        best.dSeconds = std::min(best.dSeconds, m.dSeconds);
        best.nPeakKiB = std::max(best.nPeakKiB, m.nPeakKiB);
        best.bOk = best.bOk && m.bOk;
    }
    return best;
}

std::string Arg(int argc, char** argv, const char* pszName, const char* pszDefault) {
    size_t n = std::strlen(pszName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], pszName, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return pszDefault;
}

}  // namespace

int main(int argc, char** argv) {
    const long nMiB = std::atol(Arg(argc, argv, "--mib", "1024").c_str());
    const long nFiles = std::atol(Arg(argc, argv, "--files", "20000").c_str());
    const std::string root = Arg(argc, argv, "--dir", "/tmp") + "/managed_bench_" + std::to_string(getpid());
    fs::create_directories(root + "/packs");
    fs::create_directories(root + "/src");
    uint32_t nSeed = 7;

    // One entry of nMiB, and nFiles entries of 4 KiB, each into ..\lang\ beside the packs' folder.
    const std::string bigSource = root + "/src/big.bin", bigPack = root + "/packs/big.olp";
    if (!WriteGenerated(bigSource, static_cast<size_t>(nMiB) * MIB, nSeed, true) ||
        !MakePack(bigPack, {bigSource}, "Big")) {
        std::fprintf(stderr, "could not make the 1 GiB pack\n");
        return 1;
    }
    std::vector<std::string> smallSources;
    fs::create_directories(root + "/src/small");
    for (long i = 0; i < nFiles; ++i) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "/src/small/f%05ld.bin", i);
        smallSources.push_back(root + sz);
        if (!WriteGenerated(smallSources.back(), 4096, nSeed, true)) return 1;
    }
    const std::string smallPack = root + "/packs/small.olp";
    if (!MakePack(smallPack, smallSources, "Small")) return 1;

    char szWhat[80];
    bool bAllMet = true;
    auto Line = [&](const char* pszWhat, const Measure& ours, const Measure& theirs, const char* pszTheirs, double dGoal) {
        Report(pszWhat, ours, theirs, pszTheirs, dGoal);
        bAllMet = bAllMet && ours.bOk && theirs.bOk && theirs.dSeconds / ours.dSeconds >= dGoal;
    };

    // An installation with its record against one without (ratio: without / with; goal: with <= 1.05 x without).
    for (const auto& pack : {std::make_pair(bigPack, nMiB), std::make_pair(smallPack, nFiles)}) {
        const bool bBig = pack.first == bigPack;
        // Rounds in turn, so that neither side has the pack in the system's cache and the other not.
        Measure with{1e30, 0, true}, without{1e30, 0, true};
        for (int i = 0; i < 3; ++i) {
            for (bool bRecord : {true, false}) {
                Measure& best = bRecord ? with : without;
                const Measure m = Rounds1([&] { Clean(root); }, [&] { return Install(root, pack.first, bRecord); });
                best.dSeconds = std::min(best.dSeconds, m.dSeconds);
                best.nPeakKiB = std::max(best.nPeakKiB, m.nPeakKiB);
                best.bOk = best.bOk && m.bOk;
            }
        }
        std::snprintf(szWhat, sizeof szWhat, bBig ? "install %ld MiB with record" : "install %ld x 4 KiB with record",
                      pack.second);
        Line(szWhat, with, without, "without record", 1 / 1.05);
    }

    // Uninstallation of the 4 KiB files against rm of the same files (goal >= 0.9).
    Measure uninstall = Rounds([&] { Clean(root), Install(root, smallPack, true); }, [&] {
        SilentView view;
        BenchSystem system(root, true);
        InstallSeam seam{&view, &system};
        return UninstallLanguage(seam, CorePath(root + "/packs/").c_str(), "Small") == UNINSTALL_OK;
    });
    Measure rm = Rounds([&] { Clean(root), Install(root, smallPack, true); },
                        [&] { return std::system(("rm -f " + root + "/lang/*.bin").c_str()) == 0; });
    std::snprintf(szWhat, sizeof szWhat, "uninstall %ld x 4 KiB", nFiles);
    Line(szWhat, uninstall, rm, "rm of the files", 0.9);

    // Repair of an intact installation of nMiB (nothing to write) against sha256sum of the file (goal >= 1.0).
    Clean(root);
    Install(root, bigPack, true);
    Measure repair = Rounds([] {}, [&] {
        SilentView view;
        BenchSystem system(root, true);
        InstallSeam seam{&view, &system};
        return RepairLanguage(seam, "Big", nullptr) == REPAIR_OK;
    });
    Measure sha = Rounds([] {}, [&] { return std::system(("sha256sum " + root + "/lang/big.bin > /dev/null").c_str()) == 0; });
    std::snprintf(szWhat, sizeof szWhat, "repair of intact %ld MiB", nMiB);
    Line(szWhat, repair, sha, "sha256sum of the file", 1.0);

    fs::remove_all(root);
    return bAllMet ? 0 : 1;
}
