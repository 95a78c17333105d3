// Failing disks: every open, read, write and rename of a save, a load and an installation fails in
// turn (and every directory creation of the installation); afterwards the pack that was on disk is
// intact, nothing cut short is left behind as if done, and the operation says whether it failed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

const FileFaultOp ALL_OPS[] = {FAULT_OPEN, FAULT_READ, FAULT_WRITE, FAULT_RENAME};

const char* OpName(FileFaultOp eOp) {
    switch (eOp) {
        case FAULT_OPEN: return "open";
        case FAULT_READ: return "read";
        case FAULT_WRITE: return "write";
        case FAULT_RENAME: return "rename";
        default: return "?";
    }
}

std::string Names(const std::map<std::string, std::string>& files) {
    std::string s;
    for (auto& f : files) s += f.first + " ";
    return s;
}

// How the runs of one operation ended, printed for the record.
struct Tally {
    std::map<std::string, int> tried;     // operation name -> points tried
    int nFailedCleanly = 0;               // reported failure, nothing damaged
    int nUnaffected = 0;                  // fault fell where it changes nothing: same result as without it
    void Print(const char* pszWhat) const {
        std::string points;
        for (auto& t : tried) points += t.first + " 1.." + std::to_string(t.second) + ", ";
        std::printf("[fault injection] %s: %s%d points: %d failed cleanly, %d unaffected\n", pszWhat,
                    points.c_str(), nFailedCleanly + nUnaffected, nFailedCleanly, nUnaffected);
    }
};

class FaultInjection : public ::testing::Test {
protected:
    void TearDown() override { std::free(m_context.pEntries); }

    // The context names a pack; it holds an earlier pack of one entry on the heap.
    void PrepareContext(const std::string& packagePath) {
        std::free(m_context.pEntries);
        std::memset(&m_context, 0, sizeof m_context);
        std::snprintf(m_context.szPackagePath, sizeof m_context.szPackagePath, "%s", packagePath.c_str());
        m_context.header.dwSignature = PACK_SIGNATURE;
        m_context.header.dwVersion = PACK_VERSION;
        m_context.header.nEntries = 1;
        std::snprintf(m_context.header.szTitle, PACK_TITLE_SIZE, "earlier");
        m_context.pEntries = static_cast<PackEntry*>(std::calloc(1, sizeof(PackEntry)));
    }

    // The two sources a save over the old pack writes (a.dll of 70000 bytes, b.txt) and the old pack's bytes.
    std::string WriteSaveInputs() {
        TempDir::WriteFile(m_dir / "a.dll", NoiseBytes(70000, 1));
        TempDir::WriteFile(m_dir / "b.txt", "second");
        PackImage old;
        old.title = "Old";
        return old.Add("C:\\old\\x.txt", "..\\", "old payload").Bytes();
    }

    // Runs pfnSave once without faults, then once for each failing point that run passed, each after
    // pfnPrepare (which puts oldPack at pack). A failing save must leave the old pack byte for byte and
    // no file beside it that was not there; one that succeeds must write what the run without faults did.
    Tally SweepSave(const std::string& pack, const std::string& oldPack, const std::function<void()>& pfnPrepare,
                    const std::function<bool()>& pfnSave) {
        Tally tally;
        pfnPrepare();
        m_faults.Reset();
        EXPECT_TRUE(pfnSave());
        const std::string newPack = TempDir::ReadFile(pack);
        EXPECT_NE(oldPack, newPack);
        int counts[FAULT_OP_COUNT];
        for (FileFaultOp eOp : ALL_OPS) counts[eOp] = m_faults.Count(eOp);
        pfnPrepare();
        const auto before = TempDir::Files(m_dir.Path());
        for (FileFaultOp eOp : ALL_OPS) {
            tally.tried[OpName(eOp)] = counts[eOp];
            for (int n = 1; n <= counts[eOp]; ++n) {
                SCOPED_TRACE(std::string(OpName(eOp)) + " " + std::to_string(n));
                pfnPrepare();
                m_faults.Reset();
                m_faults.FailAt(eOp, n);
                bool bSaved = pfnSave();
                EXPECT_GE(m_faults.Count(eOp), n);
                if (!bSaved) {
                    ++tally.nFailedCleanly;
                    EXPECT_EQ(oldPack, TempDir::ReadFile(pack));
                    EXPECT_EQ(Names(before), Names(TempDir::Files(m_dir.Path())));
                } else {
                    ++tally.nUnaffected;
                    EXPECT_EQ(newPack, TempDir::ReadFile(pack));
                }
            }
        }
        return tally;
    }

    TempDir m_dir;
    FileFaults m_faults;
    PackRecord m_context{};
};

// A save of two entries over an existing pack, plain and compressed. Every failing point leaves the old
// pack byte for byte and no temporary file beside it, and SavePack returns 0.
TEST_F(FaultInjection, SaveKeepsTheOldPackAtEveryFailingPoint) {
    for (const char* pszName : {"de.olp", "de.olp.gz"}) {
        SCOPED_TRACE(pszName);
        const std::string pack = m_dir / pszName;
        const std::string oldPack = WriteSaveInputs();
        auto Prepare = [&]() {
            PrepareContext(pack);
            std::snprintf(m_context.header.szTitle, PACK_TITLE_SIZE, "Deutsch");
            m_context.header.nEntries = 2;
            m_context.pEntries = static_cast<PackEntry*>(std::realloc(m_context.pEntries, 2 * sizeof(PackEntry)));
            std::memset(m_context.pEntries, 0, 2 * sizeof(PackEntry));
            std::snprintf(m_context.pEntries[0].szSourcePath, PACK_PATH_SIZE, "%s", (m_dir / "a.dll").c_str());
            std::snprintf(m_context.pEntries[0].szTargetDir, PACK_TARGET_SIZE, "..\\");
            m_context.pEntries[0].nDataSize = 70000;
            std::snprintf(m_context.pEntries[1].szSourcePath, PACK_PATH_SIZE, "%s", (m_dir / "b.txt").c_str());
            std::snprintf(m_context.pEntries[1].szTargetDir, PACK_TARGET_SIZE, ".\\Sub\\");
            m_context.pEntries[1].nDataSize = 6;
            TempDir::WriteFile(pack, oldPack);
        };
        Tally tally = SweepSave(pack, oldPack, Prepare, [&] { return SavePack(m_faults, &m_context) == 1; });
        tally.Print((std::string("SavePack over an existing pack ") + pszName).c_str());
        // Every one of a save's opens, writes and renames matters.
        EXPECT_EQ(0, tally.nUnaffected);
    }
}

// A batch section of two files built over an existing pack, plain (written while its keys are read) and
// compressed (saved at the section's end). Every failing point ends the build as failed, with the old pack
// byte for byte and no temporary file beside it; a point whose failure changes nothing gives the new pack.
TEST_F(FaultInjection, BatchBuildKeepsTheOldPackAtEveryFailingPoint) {
    for (const char* pszName : {"de.olp", "de.olp.gz"}) {
        SCOPED_TRACE(pszName);
        const std::string pack = m_dir / pszName;
        const std::string oldPack = WriteSaveInputs();
        const std::string batch = InstallBatchText("[Deutsch]\r\nDestinationFile={dir}" + std::string(pszName) +
                                                       "\r\nf1={dir}a.dll,..\\\r\nf2={dir}b.txt,.\\Sub\\\r\n",
                                                   m_dir);
        Tally tally = SweepSave(pack, oldPack, [&] { TempDir::WriteFile(pack, oldPack); }, [&] {
            BatchOutcome eOutcome = BuildBatchFile(batch, RecordingSink(), &m_faults).eOutcome;
            EXPECT_NE(BATCH_CANCELLED, eOutcome);
            return eOutcome == BATCH_DONE;
        });
        tally.Print((std::string("Batch build over an existing pack ") + pszName).c_str());
        EXPECT_GT(tally.nFailedCleanly, 0);
    }
}

// Loads of a plain and of a compressed pack. A failing point makes LoadPack return 0 with the earlier
// pack kept in the context; a decompressed copy is never left cut short; the pack file is untouched.
TEST_F(FaultInjection, LoadKeepsTheEarlierPackAtEveryFailingPoint) {
    PackImage image;
    image.title = "Svenska";
    image.Add("C:\\b\\a.dll", "..\\", NoiseBytes(9000, 2))
        .Add("C:\\b\\command.cmd", ".\\", "[RUN]\r\n")
        .Add("C:\\b\\c.txt", "[HKEY_CURRENT_USER]\\Software\\K", NoiseBytes(5000, 3), 1);
    const std::string plain = image.Bytes();
    const std::string compressed = Compress(plain);
    ASSERT_GT(compressed.size(), 2u * INFLATE_CHUNK);

    struct Form {
        const char* pszName;
        std::string bytes;
    } forms[] = {{"sv.olp", plain}, {"sv.olp.gz", compressed}};

    for (const Form& form : forms) {
        const std::string path = m_dir / form.pszName;
        const std::string copy = m_dir / "sv.olp";
        TempDir::WriteFile(path, form.bytes);
        m_faults.Reset();
        PrepareContext(path);
        ASSERT_EQ(1, LoadPack(m_faults, &m_context)) << form.pszName;
        const PackHeader loadedHeader = m_context.header;
        const std::vector<PackEntry> loadedEntries(m_context.pEntries, m_context.pEntries + 3);
        int counts[FAULT_OP_COUNT];
        for (FileFaultOp eOp : ALL_OPS) counts[eOp] = m_faults.Count(eOp);

        Tally tally;
        for (FileFaultOp eOp : ALL_OPS) {
            if (counts[eOp] == 0) continue;
            tally.tried[OpName(eOp)] = counts[eOp];
            for (int n = 1; n <= counts[eOp]; ++n) {
                SCOPED_TRACE(std::string(form.pszName) + " " + OpName(eOp) + " " + std::to_string(n));
                if (IsCompressedPackPath(path.c_str())) PackRemove(m_faults, copy.c_str());
                PrepareContext(path);
                PackEntry* pEarlier = m_context.pEntries;
                m_faults.Reset();
                m_faults.FailAt(eOp, n);
                int nResult = LoadPack(m_faults, &m_context);
                EXPECT_GE(m_faults.Count(eOp), n);
                if (nResult == 0) {
                    ++tally.nFailedCleanly;
                    EXPECT_EQ(pEarlier, m_context.pEntries);
                    EXPECT_STREQ("earlier", m_context.header.szTitle);
                } else {
                    ++tally.nUnaffected;
                    EXPECT_EQ(0, std::memcmp(&loadedHeader, &m_context.header, sizeof loadedHeader));
                    EXPECT_EQ(0, std::memcmp(loadedEntries.data(), m_context.pEntries, 3 * sizeof(PackEntry)));
                }
                EXPECT_EQ(form.bytes, TempDir::ReadFile(path));
                // A decompressed copy that stays is whole.
                if (TempDir::Exists(copy)) {
                    EXPECT_EQ(plain, TempDir::ReadFile(copy));
                }
            }
        }
        tally.Print(IsCompressedPackPath(path.c_str()) ? "LoadPack of a compressed pack" : "LoadPack of a plain pack");
    }
}

// An installation of three components into three folders it creates, one of them the command
// file. Every failing open, read, write and directory creation makes InstallPack return 0; the
// files it leaves are whole components, never one cut short; the pack is untouched.
TEST_F(FaultInjection, InstallationFailsWithoutCutShortFilesAtEveryFailingPoint) {
    const std::string lang = m_dir / "lang\\", pack = lang + "sv.olp";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(m_dir / "reg");
    PackImage image;
    image.Add("C:\\b\\a.dll", ".\\A\\", NoiseBytes(70000, 4))
        .Add("C:\\b\\command.cmd", "..\\B\\", "[RUN]\r\nfiles=1\r\nfile1=[]tool.exe /q\r\n")
        .Add("C:\\b\\c.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Fault{C}", NoiseBytes(9000, 5), 1);
    const std::string bytes = image.Bytes();
    TempDir::WriteFile(pack, bytes);
    std::set<std::string> payloads;
    for (auto& e : image.entries) payloads.insert(e.payload);

    struct Result {
        int nResult;
        std::map<std::string, std::string> files;
        std::vector<std::string> processes;
        int counts[FAULT_OP_COUNT];
        int nDirectories;
    };
    // One installation of the freshly loaded pack, with the nth call of one operation failing.
    auto Install = [&](FileFaultOp eOp, int nFileFault, int nDirectoryFault) {
        std::error_code ec;
        for (const char* pszDir : {"lang\\A", "B", "reg\\C"}) std::filesystem::remove_all(TempDir::Native(m_dir / pszDir), ec);
        OwnedPack owned;
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", pack.c_str());
        m_faults.Reset();
        EXPECT_EQ(1, LoadPack(m_faults, &owned.pack));
        RecordingView view;
        FakeSystem system;
        system.pFiles = &m_faults;
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Fault", m_dir / "reg");
        system.nFolderFailAt[FakeSystem::FOLDER_CREATE] = nDirectoryFault;
        InstallSeam seam{&view, &system};
        m_faults.Reset();
        if (nFileFault) m_faults.FailAt(eOp, nFileFault);
        Result result{InstallPack(seam, &owned.pack) == INSTALL_OK, {}, {}, {}, system.nFolderCalls[FakeSystem::FOLDER_CREATE]};
        for (FileFaultOp e : ALL_OPS) result.counts[e] = m_faults.Count(e);
        m_faults.Reset();
        result.files = TempDir::Files(m_dir.Path());
        result.files.erase("lang/sv.olp");
        for (const std::string& line : system.log)
            if (line.compare(0, 4, "run ") == 0) result.processes.push_back(line);
        return result;
    };

    // Without a fault, to know how many of each operation the installation makes.
    const Result reference = Install(FAULT_OPEN, 0, 0);
    ASSERT_EQ(1, reference.nResult);
    ASSERT_EQ(3u, reference.files.size());
    ASSERT_EQ(1u, reference.processes.size());
    ASSERT_EQ(3, reference.nDirectories);

    Tally tally;
    auto Check = [&](const Result& r, const std::string& point) {
        SCOPED_TRACE(point);
        if (r.nResult == 0) {
            ++tally.nFailedCleanly;
            for (auto& f : r.files) EXPECT_EQ(1u, payloads.count(f.second)) << f.first << " is not a whole component";
        } else {
            ++tally.nUnaffected;
            EXPECT_EQ(reference.files, r.files);
            EXPECT_EQ(reference.processes, r.processes);
        }
        EXPECT_EQ(bytes, TempDir::ReadFile(pack));
    };
    for (FileFaultOp eOp : ALL_OPS) {
        if (reference.counts[eOp] == 0) continue;
        tally.tried[OpName(eOp)] = reference.counts[eOp];
        for (int n = 1; n <= reference.counts[eOp]; ++n)
            Check(Install(eOp, n, 0), std::string(OpName(eOp)) + " " + std::to_string(n));
    }
    tally.tried["directory creation"] = reference.nDirectories;
    for (int n = 1; n <= reference.nDirectories; ++n) Check(Install(FAULT_OPEN, 0, n), "directory creation " + std::to_string(n));
    tally.Print("InstallPack of three components");
    EXPECT_EQ(0, tally.nUnaffected);
}

}  // namespace
