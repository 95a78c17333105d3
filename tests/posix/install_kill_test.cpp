// A killed installation: a child process runs InstallPack and is ended with SIGKILL after its nth file
// write, for every n of the run; the next start's recovery, from another current folder, leaves the tree
// as it was before the run (or, when the kill came after the commit point, as a finished run leaves it),
// byte for byte. And a run that is still going is never undone by a start beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

typedef std::map<std::string, std::string> Tree;

// The file layer of a child that is to die: its nth write is made, and the process is killed with
// SIGKILL right after, whatever the stream still buffers.
class KillingFiles : public FileBackend {
public:
    explicit KillingFiles(int nKillAt) : m_nKillAt(nKillAt), m_pInner(&PlatformFileBackend()) {}

    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = m_pInner->Open(pszPath, pszMode);
        return pFile ? new File(*this, pFile) : nullptr;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return m_pInner->Rename(pszFrom, pszTo); }
    bool Remove(const char* pszPath) override { return m_pInner->Remove(pszPath); }

private:
    class File : public PackFile {
    public:
        File(KillingFiles& owner, PackFile* pInner) : m_owner(owner), m_pInner(pInner) {}
        ~File() override { delete m_pInner; }
        size_t Read(void* pBuffer, size_t nBytes) override { return m_pInner->Read(pBuffer, nBytes); }
        size_t Write(const void* pBuffer, size_t nBytes) override {
            size_t n = m_pInner->Write(pBuffer, nBytes);
            if (++m_owner.m_nWrites == m_owner.m_nKillAt) kill(getpid(), SIGKILL);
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
    int m_nWrites = 0;
    FileBackend* m_pInner;
};

// A start's recovery of the folder lang, with the machine's journals in the folder journals.
RecoveryResult RecoverFolder(const std::string& lang, const std::string& journals) {
    RecordingView view;
    FakeSystem system;
    system.journalDirectories = {journals};
    InstallSeam seam{&view, &system};
    return RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
}

// Installs the pack in a child process, from the current folder cwd (empty: this one), killed after its nth
// write. Returns how the child ended.
int InstallKilledAfter(const std::string& pack, const std::string& journals, const std::string& cwd, int nKillAt) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(TempDir::Native(cwd).c_str()) != 0) _exit(4);
        OwnedPack owned;
        if (!owned.Load(pack)) _exit(3);
        KillingFiles files(nKillAt);
        RecordingView view;
        FakeSystem system;
        system.pFiles = &files;
        system.journalDirectories = {journals};
        InstallSeam seam{&view, &system};
        _exit(InstallPack(seam, &owned.pack) == INSTALL_OK ? 0 : 2);
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return nStatus;
}

// Installs the pack here without a kill; the writes it made, or -1 when it failed.
int CountedWrites(const std::string& pack, const std::string& journals) {
    OwnedPack owned;
    if (!owned.Load(pack)) return -1;
    RecordingView view;
    FakeSystem system;
    system.journalDirectories = {journals};
    InstallSeam seam{&view, &system};
    FileFaults counter(system);
    return InstallPack(seam, &owned.pack) == INSTALL_OK ? counter.Count(FAULT_WRITE) : -1;
}

TEST(InstallKill, EveryKillPointIsRecoveredAtTheNextStart) {
    TempDir dir;
    TempDir journals;
    const std::string lang = dir / "lang\\", pack = lang + "sv.olp";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(dir / "App");
    PackImage image;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dll";
        // every other component replaces a file that is there, one in four goes into a new folder
        if (i % 2 == 0) TempDir::WriteFile(dir / "App\\" + name, NoiseBytes(3000 + i, 100 + i));
        image.Add("C:\\b\\" + name, i % 4 == 3 ? "..\\New" + std::to_string(i) + "\\" : "..\\App\\",
                  NoiseBytes(i == 2 ? (5 << 20) : 20000 * (i + 1), i));
    }
    // small new files in a row: their changes are announced together, ahead of them
    for (int i = 0; i < 3; ++i) image.Add("C:\\b\\small" + std::to_string(i) + ".txt", "..\\App\\", NoiseBytes(100, 50 + i));
    TempDir::WriteFile(dir / "App\\obsolete.dll", "removed by the command file");
    // DELETE lines also name a file outside every folder of the pack and, by a relative path, one in the
    // run's current folder (the next start has another).
    TempDir::MakeDir(dir / "kother");
    TempDir::WriteFile(dir / "kother\\del2.txt", "outside the pack's folders");
    TempDir::MakeDir(dir / "cwd1");
    TempDir::WriteFile(dir / "cwd1\\victim.txt", "in the run's current folder");
    image.Add("C:\\b\\command.cmd", "..\\App\\",
              "[DELETE]\r\nfiles=3\r\nfile1=victim.txt\r\nfile2=" + dir / "kother\\del2.txt" + "\r\nfile3=" +
                  dir / "App\\obsolete.dll" + "\r\n");
    image.Add("C:\\b\\last.txt", "..\\App\\", "last");
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = TempDir::Tree(dir.Path());

    auto Run = [&](int nKillAt) { return InstallKilledAfter(pack, journals.Path(), dir / "cwd1", nKillAt); };
    auto Recover = [&]() { return RecoverFolder(lang, journals.Path()); };

    // The run without a kill, here, to count its writes, from the same current folder.
    char szCwd[4096];
    ASSERT_NE(nullptr, getcwd(szCwd, sizeof szCwd));
    ASSERT_EQ(0, chdir(TempDir::Native(dir / "cwd1").c_str()));
    const int nWrites = CountedWrites(pack, journals.Path());
    ASSERT_EQ(0, chdir(szCwd));
    const Tree after = TempDir::Tree(dir.Path());
    ASSERT_NE(before, after);
    ASSERT_FALSE(after.count("cwd1/victim.txt") || after.count("kother/del2.txt"));
    ASSERT_GT(nWrites, 20);

    int nUndone = 0, nCompleted = 0, nChanged = 0;
    for (int n = 1; n <= nWrites; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        TempDir::Restore(dir.Path(), before);
        ASSERT_EQ(before, TempDir::Tree(dir.Path()));
        int nStatus = Run(n);
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;
        if (TempDir::Tree(dir.Path()) != before) ++nChanged;
        RecoveryResult eResult = Recover();
        Tree now = TempDir::Tree(dir.Path());
        if (now == before) {
            ++nUndone;
        } else {
            ++nCompleted;
            EXPECT_EQ(RECOVERY_COMPLETED, eResult);
            EXPECT_TRUE(now == after) << "neither the tree before nor the one after the run";
        }
        EXPECT_TRUE(TempDir::Tree(journals.Path()).empty());
    }
    std::printf("[kill test] %d kill points by write count, %d of them with the tree changed: %d trees restored as "
                "before, %d completed (killed after the commit point)\n",
                nWrites, nChanged, nUndone, nCompleted);
    EXPECT_GT(nChanged, nWrites / 2);
}

// A run that replaced foo.dll is killed after its nth write, for every n; the pack is then replaced by a newer
// one of the same title without foo.dll, removed, or renamed. The next start puts every original back all
// the same (or, killed after the commit point, finishes the run) and leaves no journal.
TEST(InstallKill, AKilledRunIsUndoneWhateverBecameOfItsPack) {
    TempDir dir;
    TempDir journals;
    const std::string lang = dir / "lang\\", pack = lang + "ver.olp";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(dir / "App");
    TempDir::WriteFile(dir / "App\\foo.dll", NoiseBytes(4000, 1));
    TempDir::WriteFile(dir / "App\\bar.dll", NoiseBytes(3000, 2));
    PackImage image;
    image.title = "Svenska";
    image.Add("C:\\b\\foo.dll", "..\\App\\", NoiseBytes(300000, 3))
        .Add("C:\\b\\new.dll", "..\\App\\New\\", NoiseBytes(20000, 4))
        .Add("C:\\b\\bar.dll", "..\\App\\", NoiseBytes(200000, 5));
    PackImage newer;
    newer.title = "Svenska";
    newer.Add("C:\\b\\bar.dll", "..\\App\\", NoiseBytes(1000, 6));
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = TempDir::Tree(dir.Path());

    const int nWrites = CountedWrites(pack, journals.Path());
    const Tree after = TempDir::Tree(dir.Path());
    ASSERT_NE(before, after);
    ASSERT_GT(nWrites, 5);

    const struct {
        const char* pszName;
        std::function<void()> change;
    } changes[] = {
        {"replaced by a newer pack without foo.dll", [&] { TempDir::WriteFile(pack, newer.Bytes()); }},
        {"removed", [&] { ASSERT_EQ(0, std::remove(TempDir::Native(pack).c_str())); }},
        {"renamed", [&] { ASSERT_EQ(0, std::rename(TempDir::Native(pack).c_str(), TempDir::Native(lang + "ver-old.olp").c_str())); }},
    };
    int nChanged = 0;
    for (const auto& change : changes) {
        for (int n = 1; n <= nWrites; ++n) {
            SCOPED_TRACE(std::string(change.pszName) + ", killed after write " + std::to_string(n));
            TempDir::Restore(dir.Path(), before);
            int nStatus = InstallKilledAfter(pack, journals.Path(), "", n);
            ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;
            const bool bChanged = TempDir::Tree(dir.Path()) != before;
            change.change();
            Tree packs;
            for (const auto& e : TempDir::Tree(dir.Path()))
                if (e.first.compare(0, 5, "lang/") == 0) packs.insert(e);
            RecoveryResult eResult = RecoverFolder(lang, journals.Path());
            Tree now = TempDir::Tree(dir.Path()), expectedBefore = before, expectedAfter = after;
            for (Tree* pTree : {&expectedBefore, &expectedAfter}) {
                pTree->erase("lang/ver.olp");
                pTree->insert(packs.begin(), packs.end());
            }
            if (now != expectedBefore) {
                EXPECT_EQ(RECOVERY_COMPLETED, eResult);
                EXPECT_TRUE(now == expectedAfter) << "neither the tree before nor the one after the run";
            }
            nChanged += bChanged && eResult == RECOVERY_UNDONE;
            EXPECT_TRUE(TempDir::Tree(journals.Path()).empty());
        }
    }
    EXPECT_GT(nChanged, nWrites);
}

// A child process begins an installation's transaction, makes its changes and waits; a start beside it
// finds its journal held and changes nothing. Once the child is killed, the next start undoes its run.
TEST(InstallKill, ALiveRunIsNeverUndoneByAStartBesideIt) {
    TempDir dir;
    TempDir journals;
    const std::string lang = dir / "lang\\", pack = lang + "sv.olp";
    TempDir::MakeDir(lang);
    TempDir::WriteFile(lang + "b.txt", "original b");
    PackImage image;
    image.Add("C:\\b\\a.txt", ".\\", "new a").Add("C:\\b\\b.txt", ".\\", "new b");
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = TempDir::Tree(dir.Path());
    auto Recover = [&]() { return RecoverFolder(lang, journals.Path()); };

    int aReady[2];
    ASSERT_EQ(0, pipe(aReady));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(aReady[0]);
        FakeSystem system;
        system.journalDirectories = {journals.Path()};
        InstallTransaction transaction(system);
        if (!transaction.Begin(pack.c_str())) _exit(3);
        const std::string a = lang + "a.txt", b = lang + "b.txt";
        if (transaction.PrepareFile(a.c_str(), false) != PREPARE_NEW) _exit(3);
        TempDir::WriteFile(a, "new a");
        if (!transaction.FileCreated(a.c_str()) || transaction.PrepareFile(b.c_str(), true) != PREPARE_WRITE) _exit(3);
        TempDir::WriteFile(b, "new b");
        if (write(aReady[1], "r", 1) != 1) _exit(3);
        for (;;) pause();  // killed by the test
    }
    close(aReady[1]);
    char c = 0;
    ASSERT_EQ(1, read(aReady[0], &c, 1)) << "the child's run did not get going";
    close(aReady[0]);
    const Tree live = TempDir::Tree(dir.Path());
    EXPECT_NE(before, live);
    EXPECT_EQ(RECOVERY_NONE, Recover());
    EXPECT_EQ(live, TempDir::Tree(dir.Path()));
    EXPECT_EQ(1u, TempDir::Tree(journals.Path()).size());

    kill(pid, SIGKILL);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    EXPECT_EQ(RECOVERY_UNDONE, Recover());
    EXPECT_EQ(before, TempDir::Tree(dir.Path()));
    EXPECT_TRUE(TempDir::Tree(journals.Path()).empty());
}

}  // namespace
