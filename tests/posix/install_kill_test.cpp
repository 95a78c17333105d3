// A killed installation: a child process runs InstallPack and is ended with SIGKILL after its nth file
// write, for every n of the run; the next start's recovery leaves the tree as it was before the run (or,
// when the kill came after the commit point, as a finished run leaves it), byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "pack/fileio.h"
#include "pack/install.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

typedef std::map<std::string, std::string> Tree;

// Ends the process with SIGKILL once the file layer has made nKillAt writes: checked at every call the
// installation makes to its view and to the seam, so between each write and the next step.
struct KillSwitch {
    int nKillAt = 0;
    void Check() const {
        if (nKillAt && GetFileOpCount(FAULT_WRITE) >= nKillAt) kill(getpid(), SIGKILL);
    }
};

class KillingView : public RecordingView {
public:
    explicit KillingView(const KillSwitch& s) : m_switch(s) {}
    void SetStatusText(int nStringId, const char* pszArg) override {
        m_switch.Check();
        RecordingView::SetStatusText(nStringId, pszArg);
    }
    void SetStatusNumber(int nStringId, int nArg) override {
        m_switch.Check();
        RecordingView::SetStatusNumber(nStringId, nArg);
    }
    void SetProgressPos(int nPos) override {
        m_switch.Check();
        RecordingView::SetProgressPos(nPos);
    }

private:
    const KillSwitch& m_switch;
};

class KillingSystem : public FakeSystem {
public:
    explicit KillingSystem(const KillSwitch& s) : m_switch(s) {}
    int FileExists(const char* pszPath) override {
        m_switch.Check();
        return FakeSystem::FileExists(pszPath);
    }
    int IsDirectory(const char* pszPath) override {
        m_switch.Check();
        return FakeSystem::IsDirectory(pszPath);
    }
    int CreateDirectoryOne(const char* pszPath) override {
        m_switch.Check();
        return FakeSystem::CreateDirectoryOne(pszPath);
    }
    int RenameFile(const char* pszFrom, const char* pszTo) override {
        m_switch.Check();
        return FakeSystem::RenameFile(pszFrom, pszTo);
    }
    int RemoveFile(const char* pszPath) override {
        m_switch.Check();
        return FakeSystem::RemoveFile(pszPath);
    }

private:
    const KillSwitch& m_switch;
};

TEST(InstallKill, EveryKillPointIsRecoveredAtTheNextStart) {
    TempDir dir;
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
    TempDir::WriteFile(dir / "App\\obsolete.dll", "removed by the command file");
    image.Add("C:\\b\\command.cmd", "..\\App\\",
              "[DELETE]\r\nfiles=1\r\nfile1=" + dir / "App\\obsolete.dll" + "\r\n");
    image.Add("C:\\b\\last.txt", "..\\App\\", "last");
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = TempDir::Tree(dir.Path());

    // Installs in a child process killed after its nth write. Returns how the child ended.
    auto Run = [&](int nKillAt) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            KillSwitch killSwitch;
            killSwitch.nKillAt = nKillAt;
            OwnedContext owned;
            std::snprintf(owned.context.szPackagePath, sizeof owned.context.szPackagePath, "%s", pack.c_str());
            if (!LoadPack(&owned.context)) _exit(3);
            ResetFileFaults();
            KillingView view(killSwitch);
            KillingSystem system(killSwitch);
            InstallSeam seam{&view, &system};
            _exit(InstallPack(seam, &owned.context) == 1 ? 0 : 2);
        }
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        return nStatus;
    };
    auto Recover = [&]() {
        RecordingView view;
        FakeSystem system;
        InstallSeam seam{&view, &system};
        return RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
    };

    // The run without a kill, here, to count its writes.
    OwnedContext owned;
    std::snprintf(owned.context.szPackagePath, sizeof owned.context.szPackagePath, "%s", pack.c_str());
    ASSERT_EQ(1, LoadPack(&owned.context));
    RecordingView view;
    FakeSystem system;
    InstallSeam seam{&view, &system};
    ResetFileFaults();
    ASSERT_EQ(1, InstallPack(seam, &owned.context));
    const int nWrites = GetFileOpCount(FAULT_WRITE);
    const Tree after = TempDir::Tree(dir.Path());
    ASSERT_NE(before, after);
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
        EXPECT_FALSE(TempDir::Exists(lang + JOURNAL_NAME));
    }
    std::printf("[kill test] %d kill points by write count, %d of them with the tree changed: %d trees restored as "
                "before, %d completed (killed after the commit point)\n",
                nWrites, nChanged, nUndone, nCompleted);
    EXPECT_GT(nChanged, nWrites / 2);
}

}  // namespace
