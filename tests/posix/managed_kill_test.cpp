// Uninstallation, repair and upgrade killed at every point: a child process runs one and is ended with SIGKILL
// right after its nth file write, rename or deletion; the next start's recovery of the language folder leaves the
// machine (the files, the records and the detection keys) either as before the run or as the run leaves it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "pack/fileio_os.h"
#include "pack/transaction.h"
#include "tests/support/installed_machine.h"
#include "tests/support/test_bytes.h"

namespace {

typedef std::map<std::string, std::string> Tree;

// The file layer of a child that is to die: its nth change (a write, a rename or a deletion) is made, and the
// process is killed right after. Without a kill point it counts the changes.
class KillingFiles : public FileBackend {
public:
    explicit KillingFiles(int nKillAt) : m_nKillAt(nKillAt), m_pInner(&PlatformFileBackend()) {}
    int Changes() const { return m_nChanges; }

    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = m_pInner->Open(pszPath, pszMode);
        return pFile ? new File(*this, pFile) : nullptr;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return Changed(m_pInner->Rename(pszFrom, pszTo)); }
    bool Remove(const char* pszPath) override { return Changed(m_pInner->Remove(pszPath)); }

private:
    bool Changed(bool bResult) {
        if (++m_nChanges == m_nKillAt) kill(getpid(), SIGKILL);
        return bResult;
    }
    class File : public PackFile {
    public:
        File(KillingFiles& owner, PackFile* pInner) : m_owner(owner), m_pInner(pInner) {}
        ~File() override { delete m_pInner; }
        size_t Read(void* pBuffer, size_t nBytes) override { return m_pInner->Read(pBuffer, nBytes); }
        size_t Write(const void* pBuffer, size_t nBytes) override {
            size_t n = m_pInner->Write(pBuffer, nBytes);
            m_owner.Changed(true);
            return n;
        }
        bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
        int64_t Tell() override { return m_pInner->Tell(); }
        bool Flush(int bToDisk) override { return m_pInner->Flush(bToDisk); }
        bool Close() override { return m_pInner->Close(); }

    private:
        KillingFiles& m_owner;
        PackFile* m_pInner;
    };

    int m_nKillAt;
    int m_nChanges = 0;
    FileBackend* m_pInner;
};

// The machine as a test compares it: its files and records, and the detection keys of the titles. An
// installation's date (in its list file and key) is left out, as two runs of one installation differ in it.
Tree Snapshot(const InstalledMachine& m) {
    Tree state;
    for (auto& e : TempDir::Tree(m.dir.Path())) state["dir/" + e.first] = e.second;
    for (auto& e : TempDir::Tree(m.records.Path())) {
        InstalledRecord r;
        state["records/" + e.first] = ParseRecord(e.second, &r) ? RecordText([&] {
            r.date.clear();
            return r;
        }()) : e.second;
    }
    for (const char* pszTitle : {"Alpha", "Beta"})
        for (const char* pszValue : {INSTALLED_VALUE_PACK, INSTALLED_VALUE_SHA256, INSTALLED_VALUE_FILE_LIST})
            state[std::string("key/") + pszTitle + "/" + pszValue] = m.DetectionValue(pszTitle, pszValue);
    return state;
}

void Restore(InstalledMachine& m, const Tree& dir, const Tree& records, const std::string& registry) {
    TempDir::Restore(m.dir.Path(), dir);
    TempDir::Restore(m.records.Path(), records);
    TempDir::WriteFile(m.registry / "registry", registry);
}

struct Scenario {
    const char* pszName;
    std::function<void(InstalledMachine&)> setUp;  // the machine before the run
    // The run, with the seam given (its files may kill the process); true when it succeeded.
    std::function<bool(InstalledMachine&, const InstallSeam&)> run;
};

PackImage Alpha(const std::string& version) {
    PackImage image;
    image.title = "Alpha";
    image.Add("C:\\b\\a1.txt", "..\\App\\", "alpha one " + version)
        .Add("C:\\b\\shared.txt", "..\\App\\", "shared by alpha")
        .Add("C:\\b\\table.dat", "..\\App\\Tables\\", NoiseBytes(70000, 1));
    if (version == "1") image.Add("C:\\b\\stale.txt", "..\\App\\Old\\", "only in version 1");
    return image;
}

PackImage Beta() {
    PackImage image;
    image.title = "Beta";
    image.Add("C:\\b\\b1.txt", "..\\App\\", "beta one").Add("C:\\b\\shared.txt", "..\\App\\", "shared by beta");
    return image;
}

bool InstallFrom(InstalledMachine& m, const InstallSeam& seam, const std::string& name) {
    OwnedPack owned;
    return owned.Load(m.lang + name) && InstallPack(seam, &owned.pack) == INSTALL_OK;
}

TEST(ManagedKill, EveryKillPointLeavesTheMachineAsBeforeOrAsAfter) {
    const Scenario scenarios[] = {
        {"uninstall with a shared file, a changed file and a folder made",
         [](InstalledMachine& m) {
             ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha("2")));
             ASSERT_EQ(INSTALL_OK, m.Install("beta.olp", Beta()));
             TempDir::WriteFile(m.dir / "App\\a1.txt", "changed by the user");
         },
         [](InstalledMachine& m, const InstallSeam& seam) {
             return UninstallLanguage(seam, m.lang.c_str(), "Alpha") == UNINSTALL_OK;
         }},
        {"repair of a deleted and a changed file",
         [](InstalledMachine& m) {
             ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha("2")));
             std::remove(TempDir::Native(m.dir / "App\\a1.txt").c_str());
             TempDir::WriteFile(m.dir / "App\\Tables\\table.dat", "changed");
         },
         [](InstalledMachine& m, const InstallSeam& seam) {
             (void)m;
             return RepairLanguage(seam, "Alpha", nullptr) == REPAIR_OK;
         }},
        {"upgrade that leaves a stale file and folder behind",
         [](InstalledMachine& m) {
             ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha("1")));
             TempDir::WriteFile(m.lang + "alpha-2.olp", Alpha("2").Bytes());
         },
         [](InstalledMachine& m, const InstallSeam& seam) { return InstallFrom(m, seam, "alpha-2.olp"); }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.pszName);
        InstalledMachine m;
        TempDir::MakeDir(m.dir / "App");
        scenario.setUp(m);
        if (::testing::Test::HasFatalFailure()) return;
        const Tree dirBefore = TempDir::Tree(m.dir.Path()), recordsBefore = TempDir::Tree(m.records.Path());
        const std::string registryBefore = TempDir::ReadFile(m.registry / "registry");
        const Tree before = Snapshot(m);

        // The run without a kill, to count its changes and see the machine after it.
        int nChanges = 0;
        {
            KillingFiles counter(0);
            RecordingView view;
            FakeSystem system;
            m.Equip(system);
            system.pFiles = &counter;
            InstallSeam seam{&view, &system};
            ASSERT_TRUE(scenario.run(m, seam));
            nChanges = counter.Changes();
        }
        const Tree after = Snapshot(m);
        ASSERT_NE(before, after);
        ASSERT_TRUE(TempDir::Tree(m.journals.Path()).empty());
        ASSERT_GT(nChanges, 5);

        int nBefore = 0, nAfter = 0;
        for (int n = 1; n <= nChanges; ++n) {
            SCOPED_TRACE("killed after change " + std::to_string(n));
            Restore(m, dirBefore, recordsBefore, registryBefore);
            ASSERT_EQ(before, Snapshot(m));
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                KillingFiles files(n);
                RecordingView view;
                FakeSystem system;
                m.Equip(system);
                system.pFiles = &files;
                InstallSeam seam{&view, &system};
                _exit(scenario.run(m, seam) ? 0 : 2);
            }
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;
            {
                RecordingView view;
                FakeSystem system;
                m.Equip(system);
                InstallSeam seam{&view, &system};
                EXPECT_NE(RECOVERY_INCOMPLETE, RecoverInterruptedInstall(seam, m.lang.c_str(), nullptr));
            }
            const Tree now = Snapshot(m);
            if (now == before) ++nBefore;
            else if (now == after) ++nAfter;
            else ADD_FAILURE() << "neither the machine before nor the one after the run: before " << TempDir::Diff(before, now)
                               << "; after " << TempDir::Diff(after, now);
            EXPECT_TRUE(TempDir::Tree(m.journals.Path()).empty());
        }
        std::printf("[kill test] %s: %d kill points, %d left as before, %d as after\n", scenario.pszName, nChanges,
                    nBefore, nAfter);
        EXPECT_GT(nBefore, 0);
        EXPECT_GT(nAfter, 0);
    }
}

}  // namespace
