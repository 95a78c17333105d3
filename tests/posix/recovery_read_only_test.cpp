// Recovery when the pack's folder cannot be written (a read-only bind mount, since root ignores permission
// bits): the run's journal lies on the machine, so its changes elsewhere are undone; an older version's
// journal in that folder is left alone; a live run of another folder is not touched.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/read_only_mount.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::map<std::string, std::string> Tree;

TEST(RecoveryReadOnlyFolder, RunsOfAFolderThatCannotBeWrittenAreUndone) {
    TempDir dir;
    TempDir journals;
    const std::string lang = dir / "lang\\", app = dir / "App\\", other = dir / "other\\";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(app);
    TempDir::MakeDir(other);
    TempDir::WriteFile(app + "b.txt", "original b");
    PackImage image;
    image.Add("C:\\b\\a.txt", "..\\App\\", "new a").Add("C:\\b\\b.txt", "..\\App\\", "new b");
    TempDir::WriteFile(lang + "sv.olp", image.Bytes());
    TempDir::WriteFile(other + "de.olp", image.Bytes());
    // An older version's journal: this version never undoes anything from a folder it cannot write.
    TempDir::WriteFile(lang + JOURNAL_NAME, "PUNCTALOC-JOURNAL\t1\tsv.olp\t0000abcd\t00000000\n");
    const Tree appBefore = TempDir::Tree(app);

    FakeSystem system;
    system.journalDirectories = {journals.Path()};
    RecordingView view;
    InstallSeam seam{&view, &system};
    const std::string a = app + "a.txt", b = app + "b.txt";
    {
        // A run of sv.olp, cut off after both its changes.
        InstallTransaction cut(system);
        ASSERT_EQ(1, cut.Begin((lang + "sv.olp").c_str()));
        ASSERT_EQ(PREPARE_NEW, cut.PrepareFile(a.c_str(), false));
        TempDir::WriteFile(a, "new a");
        ASSERT_EQ(1, cut.FileCreated(a.c_str()));
        ASSERT_EQ(PREPARE_WRITE, cut.PrepareFile(b.c_str(), true));
        TempDir::WriteFile(b, "new b");
    }
    ReadOnlyMount mount(lang);
    ASSERT_TRUE(mount.ReadOnly()) << "a read-only bind mount needs root";
    ASSERT_EQ(nullptr, PackOpen(PlatformFileBackend(), (lang + "probe").c_str(), "wb"));

    // Meanwhile a run of another folder is live.
    InstallTransaction live(system);
    ASSERT_EQ(1, live.Begin((other + "de.olp").c_str()));

    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ(appBefore, TempDir::Tree(app));
    EXPECT_TRUE(TempDir::Exists(lang + JOURNAL_NAME));
    EXPECT_EQ(live.JournalPath(), journals.Path() + TempDir::Tree(journals.Path()).begin()->first);
    EXPECT_EQ(1u, TempDir::Tree(journals.Path()).size());
}

}  // namespace
