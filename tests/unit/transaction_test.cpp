// The installation transaction: a failed run leaves the tree as it was (replaced, new and deleted files,
// created folders), a run cut off is finished from its journal, and a damaged or hostile journal never
// makes recovery delete anything but the current pack's own output paths.
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/name_cache.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "resources/resource.h"

namespace {

typedef std::map<std::string, std::string> Tree;
typedef std::vector<std::string> Lines;

// A journal line as the transaction writes it: the fields, a tab, their CRC-32 in hex, a line feed.
std::string Line(const std::string& body) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    char szCrc[16];
    std::snprintf(szCrc, sizeof szCrc, "\t%08lx\n", static_cast<unsigned long>(crc & 0xffffffffUL));
    return body + szCrc;
}

// The run identifier of the hand-made journals, and the name a file kept aside by that run has.
const std::string RUN = "0000abcd";
std::string Kept(const std::string& path) { return path + ".~" + RUN; }

// The file marked read-only, as Windows lets no deletion or replacement past (Linux asks only the folder).
void SetReadOnly(const std::string& path) {
#ifdef _WIN32
    _chmod(path.c_str(), _S_IREAD);  // the runtime sets the read-only attribute
#else
    chmod(TempDir::Native(path).c_str(), 0444);
#endif
}
// The header of a journal an older version wrote beside the pack.
std::string Header(const std::string& packName) { return Line("PUNCTALOC-JOURNAL\t1\t" + packName + "\t" + RUN); }

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        system.journalDirectories = {journals.Path()};
        TempDir::MakeDir(lang);
        TempDir::WriteFile(lang + "b.txt", "original b");
        TempDir::WriteFile(lang + "old.txt", "to be deleted");
        TempDir::WriteFile(dir / "victim.txt", "outside");
    }

    // A pack that creates lang\App\ with a new file, replaces lang\b.txt, and deletes lang\old.txt
    // by its command file; extra entries come after.
    PackImage Pack() const {
        PackImage image;
        image.Add("C:\\src\\a.txt", ".\\App\\", "new a")
            .Add("C:\\src\\b.txt", ".\\", "new b")
            .Add("C:\\src\\command.cmd", ".\\", "[DELETE]\r\nfiles=1\r\nfile1=" + lang + "old.txt\r\n");
        return image;
    }

    int Install(const PackImage& image) {
        TempDir::WriteFile(pack, image.Bytes());
        EXPECT_EQ(1, owned.Load(pack));
        return InstallPack(seam, &owned.pack) == INSTALL_OK;
    }

    // The tree without the pack itself, which no run changes.
    Tree Now() const {
        Tree tree = TempDir::Tree(dir.Path());
        tree.erase("lang/sv.olp");
        return tree;
    }

    // The journals of this machine's runs, then the header of one naming a pack of lang by its full paths.
    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        for (auto& e : TempDir::Tree(journals.Path())) names.push_back(e.first);
        return names;
    }
    // A file's identity as a journal line holds it.
    std::string Identity(const std::string& path) {
        uint64_t nVolume = 0, nIndex = 0;
        EXPECT_EQ(1, system.GetFileIdentity(path.c_str(), &nVolume, &nIndex)) << path;
        char sz[40];
        std::snprintf(sz, sizeof sz, "%016llx:%016llx", static_cast<unsigned long long>(nVolume),
                      static_cast<unsigned long long>(nIndex));
        return sz;
    }
    // A run of the pack at packPath that creates lang\\App\\ and a new file in it, replaces lang\\b.txt and deletes
    // lang\\old.txt, then ends without commit or rollback, as a killed process would; *pJournal: its journal.
    void CutOffAfterEveryKindOfChange(const std::string& packPath, std::string* pJournal) {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(packPath.c_str()));
        if (pJournal) *pJournal = transaction.JournalPath();
        ASSERT_EQ(1, transaction.CreateFolder((lang + "App\\").c_str()));
        ASSERT_EQ(PREPARE_NEW, transaction.PrepareFile((lang + "App\\a.txt").c_str(), false));
        // Made as the installation makes a new file: its identity is taken from the handle that created it.
        PackFile* pNew = PackOpen(system.Files(), (lang + "App\\a.txt").c_str(), "wbx");
        ASSERT_NE(nullptr, pNew);
        ASSERT_EQ(1, transaction.FileCreated((lang + "App\\a.txt").c_str(), pNew));
        EXPECT_EQ(5u, PackWrite("new a", 5, pNew));
        EXPECT_TRUE(PackClose(pNew));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile((lang + "b.txt").c_str(), true));
        TempDir::WriteFile(lang + "b.txt", "new b");
        ASSERT_EQ(1, transaction.RemoveFile((lang + "old.txt").c_str()));
    }
    std::string RunHeader(const std::string& packName) const {
        return Line("PUNCTALOC-JOURNAL\t2\t" + RUN + "\t" + lang + "\t" + lang + packName);
    }

    TempDir dir;
    TempDir journals;
    const std::string lang = dir / "lang\\";
    const std::string pack = lang + "sv.olp";
    // An older version's journal, and the place of one of this machine's runs.
    const std::string journal = lang + JOURNAL_NAME;
    const std::string runJournal = journals / ("Punctaloc-" + RUN + ".journal");
    RecordingView view;
    FakeSystem system;
    InstallSeam seam{&view, &system};
    OwnedPack owned;
};

TEST_F(TransactionTest, SuccessCommitsAndLeavesNoKeptFileNorJournal) {
    EXPECT_EQ(1, Install(Pack()));
    Tree expected = {{"lang/", ""},          {"lang/App/", ""}, {"lang/App/a.txt", "new a"}, {"lang/b.txt", "new b"},
                     {"lang/command.cmd", TempDir::ReadFile(lang + "command.cmd")}, {"victim.txt", "outside"}};
    EXPECT_EQ(expected, Now());
    EXPECT_EQ("status 12", view.lines.back());
    EXPECT_TRUE(Journals().empty());
}

TEST_F(TransactionTest, FailureAtTheLastComponentPutsEverythingBack) {
    const Tree before = Now();
    PackImage image = Pack();
    image.Add("C:\\src\\lost.txt", ".\\no\\such\\", "cannot be written");
    EXPECT_EQ(0, Install(image));
    EXPECT_EQ(before, Now());
    EXPECT_EQ("status " + std::to_string(IDS_UNDONE_CANNOT_OPEN) + " " + lang + "no\\such\\lost.txt", view.lines.back());
    // each change undone is shown, newest first
    Lines expected = {"status 65 " + lang + "old.txt", "status 65 " + lang + "command.cmd", "status 65 " + lang + "b.txt",
                      "status 65 " + lang + "App\\a.txt", "status 65 " + lang + "App\\"};
    EXPECT_EQ(expected, view.Only("status 65"));
}

TEST_F(TransactionTest, AFileWrittenTwiceStillRestoresTheOriginalAndNothingIsLeftAside) {
    // someone's file named like a file kept by another run is not touched
    TempDir::WriteFile(Kept(lang + "b.txt"), "not ours");
    // a file where a folder should be: c.txt cannot be written
    TempDir::WriteFile(lang + "no", "");
    const Tree before = Now();
    PackImage image;
    image.Add("C:\\src\\b.txt", ".\\", "first").Add("C:\\x\\b.txt", ".\\", "second").Add("C:\\src\\c.txt", ".\\no\\", "x");
    EXPECT_EQ(0, Install(image));
    EXPECT_EQ(before, Now());

    PackImage good;
    good.Add("C:\\src\\b.txt", ".\\", "first").Add("C:\\x\\b.txt", ".\\", "second");
    EXPECT_EQ(1, Install(good));
    Tree expected = before;
    expected["lang/b.txt"] = "second";
    EXPECT_EQ(expected, Now());
}

// A run cut off after every kind of change: the journal on disk is all that is left of it.
TEST_F(TransactionTest, RecoveryUndoesARunCutOffAndCompletesOneThatHadCommitted) {
    const Tree before = Now();
    std::string cutOff;
    auto CutOffRun = [&]() { CutOffAfterEveryKindOfChange(pack, &cutOff); };
    TempDir::WriteFile(pack, Pack().Bytes());
    CutOffRun();
    EXPECT_NE(before, Now());
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ(before, Now());
    EXPECT_EQ("status 70 sv.olp", view.lines.front());
    EXPECT_EQ("status 71 sv.olp", view.lines.back());
    // nothing left to do: a second start finds no journal
    EXPECT_EQ(RECOVERY_NONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));

    // cut off after the commit line reached the disk: the originals it kept are removed
    CutOffRun();
    TempDir::WriteFile(cutOff, TempDir::ReadFile(cutOff) + Line("C"));
    view.lines.clear();
    EXPECT_EQ(RECOVERY_COMPLETED, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    Tree expected = {{"lang/", ""}, {"lang/App/", ""}, {"lang/App/a.txt", "new a"}, {"lang/b.txt", "new b"},
                     {"victim.txt", "outside"}};
    EXPECT_EQ(expected, Now());
    EXPECT_EQ("status 72 sv.olp", view.lines.back());
}

TEST_F(TransactionTest, InstallationFinishesALeftoverJournalFirst) {
    const Tree before = Now();
    {
        TempDir::WriteFile(pack, Pack().Bytes());
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile((lang + "b.txt").c_str(), true));
        TempDir::WriteFile(lang + "b.txt", "half written");
    }
    PackImage image = Pack();
    image.Add("C:\\src\\lost.txt", ".\\no\\such\\", "cannot be written");
    EXPECT_EQ(0, Install(image));
    EXPECT_EQ(before, Now());
    Lines statuses = view.Only("status 7");
    EXPECT_EQ(Lines({"status 7 " + pack, "status 70 sv.olp", "status 71 sv.olp"}), statuses);
}

// Hand-made journals, each beside a pack whose output paths are lang\App\a.txt and lang\b.txt: none
// may make recovery delete or remove anything else. The last case, a sound journal, shows that the
// check would see a deletion.
TEST_F(TransactionTest, DamagedOrHostileJournalsDeleteNothingOutsideThePacksOwnPaths) {
    TempDir::WriteFile(pack, Pack().Bytes());
    PackImage other;
    other.Add("C:\\src\\b.txt", ".\\Other\\", "other");
    TempDir::WriteFile(lang + "other.olp", other.Bytes());
    TempDir::MakeDir(dir / "Outside");
    TempDir::MakeDir(lang + "Empty");
    TempDir::WriteFile(lang + "victim.txt", "in a target folder, not an output path");
    TempDir::WriteFile(Kept(dir / "victim.txt"), "someone's file");
    const std::string root = dir.Path();
    const std::string b = lang + "b.txt";

    struct Case {
        const char* pszName;
        std::string text;
    } cases[] = {
        {"a new file outside the targets", Header("sv.olp") + Line("N\t" + root + "victim.txt")},
        {"a new file in a target folder that no entry writes", Header("sv.olp") + Line("N\t" + lang + "victim.txt")},
        {"a path that names an output another way", Header("sv.olp") + Line("N\t" + lang + ".\\b.txt")},
        {"a folder outside the targets", Header("sv.olp") + Line("D\t" + root + "Outside")},
        {"an empty folder that is no target", Header("sv.olp") + Line("D\t" + lang + "Empty\\")},
        {"a committed run keeping a file outside", Header("sv.olp") + Line("K\t" + root + "victim.txt") + Line("C")},
        {"a pack outside its folder", Header("..\\lang\\sv.olp") + Line("N\t" + b)},
        {"a pack name that is no pack", Header("victim.txt") + Line("N\t" + b)},
        {"a pack that is gone", Header("gone.olp") + Line("N\t" + b)},
        {"another pack, whose outputs differ", Header("other.olp") + Line("N\t" + b)},
        {"a damaged line before a sound one", Header("sv.olp") + "N\t" + root + "x\t00000000\n" + Line("N\t" + b)},
        {"a line cut off", Header("sv.olp") + Line("N\t" + b).substr(0, 20)},
        {"a kind never written", Header("sv.olp") + Line("X\t" + b) + Line("N\t" + b)},
        {"a control character in a path", Header("sv.olp") + Line("N\t" + b + "\x01") + Line("N\t" + b)},
        {"a kept line with a field too many", Header("sv.olp") + Line("K\t" + b + "\t0")},
        {"another version", Line("PUNCTALOC-JOURNAL\t2\tsv.olp\t" + RUN) + Line("N\t" + b)},
        {"a run identifier that is none", Line("PUNCTALOC-JOURNAL\t1\tsv.olp\t..\\x") + Line("N\t" + b)},
        {"a damaged header", Header("sv.olp").substr(0, 10) + "X" + Header("sv.olp").substr(11) + Line("N\t" + b)},
        {"bytes of no journal", std::string("\x00\xff\n\t\t\n", 6) + Line("N\t" + b)},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        const Tree before = Now();
        TempDir::WriteFile(journal, c.text);
        view.lines.clear();
        RecoveryResult eResult = RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
        EXPECT_NE(RECOVERY_INCOMPLETE, eResult) << c.pszName;
        // the journal goes: it would be acted on no differently at the next start
        EXPECT_FALSE(TempDir::Exists(journal)) << c.pszName;
        EXPECT_EQ(before, Now()) << c.pszName;
    }

    // A kept file outside the targets whose name someone's file has taken: neither is touched, and the journal,
    // whose original is not back, stays and says where it is.
    TempDir::WriteFile(journal, Header("sv.olp") + Line("K\t" + root + "victim.txt"));
    const Tree taken = Now();
    view.lines.clear();
    EXPECT_EQ(RECOVERY_INCOMPLETE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ(taken, Now());
    EXPECT_EQ(Lines({"status 70 sv.olp", "status 65 " + root + "victim.txt",
                     "status " + std::to_string(IDS_ORIGINAL_KEPT) + " " + Kept(root + "victim.txt"),
                     "status " + std::to_string(IDS_UNDO_INCOMPLETE) + " " + journal}),
              view.lines);
    ASSERT_EQ(0, std::remove(TempDir::Native(journal).c_str()));

    // A sound journal of the same pack: the original kept aside comes back; the new file at its output
    // path stays, since an older version's journal never proves a file its run's, and goes once a run's
    // journal records it as the file that run created.
    TempDir::MakeDir(lang + "App");
    const std::string a = lang + "App\\a.txt";
    TempDir::WriteFile(a, "new a");
    TempDir::WriteFile(Kept(b), "original b");
    TempDir::WriteFile(journal, Header("sv.olp") + Line("N\t" + a) + Line("K\t" + b));
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("new a", TempDir::ReadFile(a));
    EXPECT_EQ("original b", TempDir::ReadFile(b));
    EXPECT_FALSE(TempDir::Exists(Kept(b)));
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("N\t" + a) + Line("I\t" + a + "\t" + Identity(a)));
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_FALSE(TempDir::Exists(a));

    // A kept file outside the targets whose name is free is renamed back, never deleted.
    TempDir::WriteFile(journal, Header("sv.olp") + Line("K\t" + root + "free.txt"));
    TempDir::WriteFile(Kept(root + "free.txt"), "kept by a DELETE line");
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("kept by a DELETE line", TempDir::ReadFile(root + "free.txt"));
}

// After a power cut the journal may hold only its first line while the disk holds renames made after
// it: the run's kept files at the pack's own output paths are found by their names and put back; a file
// with the same kind of name elsewhere is left alone.
TEST_F(TransactionTest, KeptFilesWhoseLinesWereLostAreFoundByTheirNames) {
    TempDir::WriteFile(pack, Pack().Bytes());
    const std::string b = lang + "b.txt";
    TempDir::WriteFile(Kept(b), "original b");
    TempDir::WriteFile(b, "new b, half written");
    TempDir::WriteFile(Kept(lang + "victim.txt"), "not at an output path");
    TempDir::WriteFile(runJournal, RunHeader("sv.olp"));
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("original b", TempDir::ReadFile(b));
    EXPECT_FALSE(TempDir::Exists(Kept(b)));
    EXPECT_EQ("not at an output path", TempDir::ReadFile(Kept(lang + "victim.txt")));

    // the same after the commit line: the kept original is what goes
    TempDir::WriteFile(Kept(b), "original b");
    TempDir::WriteFile(b, "new b");
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("C"));
    EXPECT_EQ(RECOVERY_COMPLETED, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("new b", TempDir::ReadFile(b));
    EXPECT_FALSE(TempDir::Exists(Kept(b)));
}

// Changes are announced ahead of the entries that make them: a run cut off after the announcement leaves
// files it never came to as they are, the originals there and the names that were free.
TEST_F(TransactionTest, ChangesAnnouncedButNotMadeAreLeftAsTheyAre) {
    PackImage image;
    image.Add("C:\\src\\a.txt", ".\\", "new a").Add("C:\\src\\b.txt", ".\\", "new b").Add("C:\\src\\c.txt", ".\\", "new c");
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = Now();
    {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        const std::string a = lang + "a.txt", b = lang + "b.txt", c = lang + "c.txt";
        const char* apszPaths[] = {a.c_str(), b.c_str(), c.c_str()};
        const bool abExists[] = {false, true, false};
        ASSERT_EQ(3, transaction.AnnounceFiles(apszPaths, abExists, 3));
        ASSERT_EQ(PREPARE_NEW, transaction.PrepareFile(a.c_str(), false));
        TempDir::WriteFile(a, "new a");
        ASSERT_EQ(1, transaction.FileCreated(a.c_str()));
        // cut off here, with b.txt and c.txt announced
    }
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ(before, Now());
}

// What the command file's programs do comes before what the entries after it find: a file a program
// made at a later entry's path is that entry's original, kept and put back, never removed as the run's.
TEST_F(TransactionTest, AFileAProgramMadeAtALaterEntrysPathIsPutBack) {
    PackImage image;
    image.Add("C:\\src\\command.cmd", ".\\", "[RUN]\r\nfiles=1\r\nfile1=maker.exe\r\n")
        .Add("C:\\src\\late.txt", ".\\", "from the pack")
        .Add("C:\\src\\lost.txt", ".\\no\\such\\", "cannot be written");
    system.onStart = [&](const std::string&) { TempDir::WriteFile(lang + "late.txt", "made by the program"); };
    EXPECT_EQ(0, Install(image));
    EXPECT_EQ("made by the program", TempDir::ReadFile(lang + "late.txt"));
}

// A new file announced, then found there when it was to be made (someone made it after the run looked):
// that file is kept aside as an original, and a rollback or the recovery of the cut-off run puts it back.
TEST_F(TransactionTest, AFileFoundWhereANewOneWasAnnouncedIsKeptAsAnOriginal) {
    const std::string a = lang + "a.txt";
    PackImage image;
    image.Add("C:\\src\\a.txt", ".\\", "new a");
    for (bool bCutOff : {false, true}) {
        SCOPED_TRACE(bCutOff ? "cut off" : "rolled back");
        const Tree before = Now();
        TempDir::WriteFile(pack, image.Bytes());  // the pack the journal names
        {
            InstallTransaction transaction(system);
            ASSERT_EQ(1, transaction.Begin(pack.c_str()));
            const char* apszPaths[] = {a.c_str()};
            const bool abExists[] = {false};
            ASSERT_EQ(1, transaction.AnnounceFiles(apszPaths, abExists, 1));
            ASSERT_EQ(PREPARE_NEW, transaction.PrepareFile(a.c_str(), false));
            TempDir::WriteFile(a, "someone's");
            ASSERT_EQ(nullptr, PackOpen(PlatformFileBackend(), a.c_str(), "wbx"));
            ASSERT_EQ(1, transaction.KeepFoundFile(a.c_str()));
            TempDir::WriteFile(a, "new a");
            if (!bCutOff) {
                EXPECT_EQ(1, transaction.Rollback(view));
            }
        }
        if (bCutOff) {
            EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
        }
        EXPECT_EQ("someone's", TempDir::ReadFile(a));
        TempDir::Restore(dir.Path(), before);
    }
}

// The run and the name cache take the same spellings for one file, Latin-1 letters too: a file the run made
// under one spelling is written again under the other (the cache does not rule that name out, the
// transaction does not keep it aside as an original); a file of another name is kept aside.
TEST_F(TransactionTest, TheRunAndTheNameCacheTakeTheSameSpellingsForOneFile) {
    const struct {
        const char* pszMade;
        const char* pszAgain;
        bool bSame;
    } cases[] = {
        {"\xC4.txt", "\xE4.txt", true},  // Ä ä
        {"\x9F.txt", "\xFF.txt", true},  // Ÿ ÿ
        {"\x8C.txt", "\x9C.txt", true},  // Œ œ
        {"Readme.txt", "README.TXT", true},
        {"\xDF.txt", "ss.txt", false},    // ß
        {"\xD7.txt", "\xF7.txt", false},  // × ÷
    };
    TempDir::WriteFile(pack, Pack().Bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszMade) + " / " + c.pszAgain);
        const Tree start = TempDir::Tree(dir.Path());
        const std::string made = lang + c.pszMade, again = lang + c.pszAgain;
        if (!c.bSame) TempDir::WriteFile(again, "there before");
        const Tree before = Now();
        NameCache names(system);
        for (int i = 0; i < 4; ++i) names.FileExists((lang + "absent" + std::to_string(i)).c_str());  // listed

        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        ASSERT_EQ(PREPARE_NEW, transaction.PrepareFile(made.c_str(), false));
        TempDir::WriteFile(made, "made");
        names.Added(made.c_str());
        system.existsQuestions.clear();
        names.FileExists(again.c_str());
        EXPECT_FALSE(system.existsQuestions.empty());  // the system is asked: Windows says it is there

        EXPECT_EQ(PREPARE_WRITE, transaction.PrepareFile(again.c_str(), true));
        if (!c.bSame) {
            EXPECT_FALSE(TempDir::Exists(again));  // kept aside
        }
        EXPECT_EQ("made", TempDir::ReadFile(made));
        EXPECT_EQ(1, transaction.Rollback(view));
        EXPECT_EQ(before, Now());
        TempDir::Restore(dir.Path(), start);
    }
}

// Entries into one folder: it is listed once, the new files are not asked about one by one, and the
// command file's programs make it listed again.
TEST_F(TransactionTest, AFolderIsListedOnceAndAgainAfterTheCommandFile) {
    TempDir::MakeDir(lang + "App");
    TempDir::WriteFile(lang + "App\\f3.txt", "original f3");
    PackImage image;
    for (int i = 0; i < 24; ++i) {
        if (i == 12) image.Add("C:\\src\\command.cmd", ".\\", "[RUN]\r\nfiles=1\r\nfile1=maker.exe\r\n");
        image.Add("C:\\src\\f" + std::to_string(i) + ".txt", ".\\App\\", "new f" + std::to_string(i));
    }
    EXPECT_EQ(1, Install(image));
    int nListings = 0, nQuestions = 0;
    for (const std::string& pattern : system.listPatterns) nListings += pattern == lang + "App\\*";
    for (const std::string& path : system.existsQuestions)
        nQuestions += path.compare(0, lang.size() + 4, lang + "App\\") == 0;
    EXPECT_EQ(2, nListings);
    EXPECT_LT(nQuestions, 12);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ("new f" + std::to_string(i), TempDir::ReadFile(lang + "App\\f" + std::to_string(i) + ".txt"));
}

// A file made behind the run's back after it listed the folder is never overwritten unkept: the run that
// succeeds replaces it as any original, the run that fails puts it back.
TEST_F(TransactionTest, AFileMadeAfterTheListingIsKeptAside) {
    TempDir::MakeDir(lang + "App");
    for (bool bFails : {false, true}) {
        SCOPED_TRACE(bFails ? "failing run" : "successful run");
        const Tree before = Now();
        PackImage image;
        for (int i = 0; i < 12; ++i) image.Add("C:\\src\\f" + std::to_string(i) + ".txt", ".\\App\\", "new");
        if (bFails) image.Add("C:\\src\\lost.txt", ".\\no\\such\\", "cannot be written");
        const std::string late = lang + "App\\f9.txt";
        system.onList = [&](const std::string&) { TempDir::WriteFile(late, "someone's"); };
        EXPECT_EQ(bFails ? 0 : 1, Install(image));
        system.onList = nullptr;
        EXPECT_EQ(bFails ? "someone's" : "new", TempDir::ReadFile(late));
        if (bFails) {
            Tree expected = before;
            expected["lang/App/f9.txt"] = "someone's";
            EXPECT_EQ(expected, Now());
        } else {
            EXPECT_FALSE(TempDir::Exists(journal));
        }
        TempDir::Restore(dir.Path(), before);
    }
}

// A run that is still going holds its journal: a start on its folder, spelled either way, takes nothing of
// it. Once the run has ended (here: cut off) the next start on the folder finishes it; a start on another
// folder leaves it for one there.
TEST_F(TransactionTest, ALiveRunsJournalIsNeverTakenAndAnotherFoldersWaits) {
    TempDir::WriteFile(pack, Pack().Bytes());
    TempDir::MakeDir(dir / "other");
    const Tree before = Now();
    const std::string otherSpelling = dir / "other\\..\\lang\\.\\";
    {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile((lang + "b.txt").c_str(), true));
        TempDir::WriteFile(lang + "b.txt", "new b");
        const Tree live = Now();
        for (const std::string& folder : {lang, otherSpelling}) {
            EXPECT_EQ(RECOVERY_NONE, RecoverInterruptedInstall(seam, folder.c_str(), nullptr)) << folder;
            EXPECT_EQ(live, Now()) << folder;
            EXPECT_EQ(1u, Journals().size()) << folder;
        }
        // cut off here
    }
    EXPECT_EQ(RECOVERY_NONE, RecoverInterruptedInstall(seam, (dir / "other\\").c_str(), nullptr));
    EXPECT_EQ(1u, Journals().size());
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, otherSpelling.c_str(), nullptr));
    EXPECT_EQ(before, Now());
    EXPECT_TRUE(Journals().empty());
}

// Read-only originals, replaced by a component or deleted by a DELETE line: a run that succeeds leaves
// neither a kept file nor its journal behind, so the next run goes as well; one that fails puts them back.
TEST_F(TransactionTest, ReadOnlyFilesReplacedOrDeletedLeaveNothingBehind) {
    for (bool bFails : {true, false}) {
        SCOPED_TRACE(bFails ? "failing run" : "successful run");
        SetReadOnly(lang + "b.txt");
        SetReadOnly(lang + "old.txt");
        const Tree before = Now();
        PackImage image = Pack();
        if (bFails) image.Add("C:\\src\\lost.txt", ".\\no\\such\\", "cannot be written");
        EXPECT_EQ(bFails ? 0 : 1, Install(image));
        EXPECT_TRUE(Journals().empty());
        if (bFails) {
            EXPECT_EQ(before, Now());
            continue;
        }
        Tree expected = {{"lang/", ""},          {"lang/App/", ""}, {"lang/App/a.txt", "new a"}, {"lang/b.txt", "new b"},
                         {"lang/command.cmd", TempDir::ReadFile(lang + "command.cmd")}, {"victim.txt", "outside"}};
        EXPECT_EQ(expected, Now());
        EXPECT_EQ(1, Install(Pack()));
        EXPECT_EQ(RECOVERY_NONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    }
}

// Journals made up to delete a user's file: a language folder holds evil.olp, whose one entry puts
// thesis.doc into ..\happ\, and a journal naming it records that thesis.doc as the run's new file. An
// installation of another pack finishes the journal first and leaves thesis.doc as it was.
TEST_F(TransactionTest, MadeUpJournalsNeverDeleteAFileThatWasThere) {
    PackImage evil;
    evil.Add("C:\\src\\thesis.doc", "..\\happ\\", "x");
    TempDir::WriteFile(lang + "evil.olp", evil.Bytes());
    TempDir::MakeDir(dir / "happ");
    const std::string thesis = dir / "happ\\thesis.doc";
    TempDir::WriteFile(thesis, "my thesis");
    // Another file's identity: one that lives through the test, so that no file made meanwhile takes its number.
    TempDir elsewhere;
    const std::string other = elsewhere / "other.txt";
    TempDir::WriteFile(other, "another file");
    const Tree before = TempDir::Tree(dir.Path());
    // Each journal is made when its case comes, from the files as they are then.
    const struct {
        const char* pszName;
        std::string path;
        std::function<std::string()> text;
    } cases[] = {
        {"an older version's journal beside the pack", journal, [&] { return Header("evil.olp") + Line("N\t" + thesis); }},
        {"a run's journal without the file's identity", runJournal,
         [&] { return RunHeader("evil.olp") + Line("N\t" + thesis); }},
        {"a run's journal with another file's identity", runJournal,
         [&] { return RunHeader("evil.olp") + Line("N\t" + thesis) + Line("I\t" + thesis + "\t" + Identity(other)); }},
        {"an identity line without its new-file line", runJournal,
         [&] { return RunHeader("evil.olp") + Line("I\t" + thesis + "\t" + Identity(thesis)); }},
    };
    for (const auto& c : cases) {
        TempDir::WriteFile(c.path, c.text());
        EXPECT_EQ(1, Install(Pack())) << c.pszName;
        EXPECT_EQ("my thesis", TempDir::ReadFile(thesis)) << c.pszName;
        EXPECT_FALSE(TempDir::Exists(c.path)) << c.pszName;
        TempDir::Restore(dir.Path(), before);
    }
}

// A journal of any length is read whole: a new file recorded after 64 MiB of lines goes too.
TEST_F(TransactionTest, AJournalOfAnyLengthIsReadWhole) {
    TempDir::WriteFile(pack, Pack().Bytes());
    TempDir::MakeDir(lang + "App");
    const std::string a = lang + "App\\a.txt";
    TempDir::WriteFile(a, "new a");
    // Lines of folders that no target of the pack names, which recovery passes over.
    const std::string filler = Line("D\t" + dir.Path() + std::string(200, 'f') + "\\");
    std::string text = RunHeader("sv.olp");
    text.reserve((65u << 20) + filler.size());
    while (text.size() <= (64u << 20)) text += filler;
    text += Line("N\t" + a) + Line("I\t" + a + "\t" + Identity(a));
    TempDir::WriteFile(runJournal, text);
    text.clear();
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_FALSE(TempDir::Exists(a));
    EXPECT_TRUE(Journals().empty());
}

// After the commit line, the file a DELETE line set aside outside the pack's folders is removed while it is
// still that file (the journal holds its identity); one the journal cannot show is left as it is.
TEST_F(TransactionTest, ACommittedRunsKeptFileOutsideThePacksFoldersGoesWhenItIsTheOneKept) {
    TempDir::WriteFile(pack, Pack().Bytes());
    const std::string deleted = dir / "gone.txt";
    TempDir::WriteFile(Kept(deleted), "set aside by a DELETE line");
    const std::string identity = Identity(Kept(deleted));
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("K\t" + deleted + "\t" + Identity(lang + "b.txt")) + Line("C"));
    EXPECT_EQ(RECOVERY_COMPLETED, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("set aside by a DELETE line", TempDir::ReadFile(Kept(deleted)));
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("K\t" + deleted + "\t" + identity) + Line("C"));
    EXPECT_EQ(RECOVERY_COMPLETED, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_FALSE(TempDir::Exists(Kept(deleted)));
    EXPECT_EQ("outside", TempDir::ReadFile(dir / "victim.txt"));
}

// A committed run's kept file goes without its identity only from a folder one of the pack's outputs lies in.
// An output whose last separator is a "/" lies in the folder that separator closes, not in the one before it.
TEST_F(TransactionTest, ACommittedRunsKeptFileGoesByItsFolderOnlyFromTheFolderAnOutputLiesIn) {
    PackImage image;
    image.Add("C:\\src\\a.txt", ".\\Sub/x", "glued");  // written as lang\Sub/xa.txt
    TempDir::WriteFile(pack, image.Bytes());
    TempDir::MakeDir(lang + "Sub");
    const std::string beside = lang + "victim.txt";
    const std::string inside = lang + "Sub/other.txt";
    TempDir::WriteFile(Kept(beside), "someone's file");
    TempDir::WriteFile(Kept(inside), "the run's original");
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("K\t" + beside) + Line("K\t" + inside) + Line("C"));
    EXPECT_EQ(RECOVERY_COMPLETED, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("someone's file", TempDir::ReadFile(Kept(beside)));
    EXPECT_FALSE(TempDir::Exists(Kept(inside)));
}

// A journal whose pack is there but cannot be read now is not judged on an empty reach: it stays, undoing
// nothing, until a start that can read the pack undoes the run.
TEST_F(TransactionTest, AJournalWhosePackCannotBeReadNowWaits) {
    TempDir::MakeDir(lang + "App");
    const std::string a = lang + "App\\a.txt";
    TempDir::WriteFile(a, "new a");
    TempDir::WriteFile(runJournal, RunHeader("sv.olp") + Line("N\t" + a) + Line("I\t" + a + "\t" + Identity(a)));
    TempDir::WriteFile(pack, "not a pack yet");
    EXPECT_EQ(RECOVERY_NONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_TRUE(TempDir::Exists(a));
    EXPECT_EQ(1u, Journals().size());
    TempDir::WriteFile(pack, Pack().Bytes());
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_FALSE(TempDir::Exists(a));
    EXPECT_TRUE(Journals().empty());
}

// A run cut off after every kind of change, whose pack is then replaced by one of the same title that lacks
// the file it replaced, removed, renamed, or moved with its folder: the journal holds the pack's reach as it
// was, and the next start puts every original back all the same (the new pack's installation too).
TEST_F(TransactionTest, ARunCutOffIsUndoneWhateverBecameOfItsPack) {
    const std::string packs = dir / "packs\\", packs2 = dir / "packs2\\";
    const std::string ownPack = packs + "sv.olp";
    PackImage image;
    image.Add("C:\\src\\a.txt", "..\\lang\\App\\", "new a").Add("C:\\src\\b.txt", "..\\lang\\", "new b");
    PackImage newer;  // the same title, without b.txt
    newer.Add("C:\\src\\a.txt", "..\\lang\\App\\", "newer a");
    const struct {
        const char* pszName;
        std::function<void()> change;
        std::string startFolder;
    } cases[] = {
        {"replaced by a pack without the file", [&] { TempDir::WriteFile(ownPack, newer.Bytes()); }, packs},
        {"removed", [&] { ASSERT_EQ(0, std::remove(TempDir::Native(ownPack).c_str())); }, packs},
        {"renamed", [&] { ASSERT_EQ(0, std::rename(TempDir::Native(ownPack).c_str(), TempDir::Native(packs + "sv-1.olp").c_str())); }, packs},
        {"moved with its folder", [&] { ASSERT_EQ(0, std::rename(TempDir::Native(dir / "packs").c_str(), TempDir::Native(dir / "packs2").c_str())); }, packs2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir::MakeDir(packs);
        TempDir::WriteFile(ownPack, image.Bytes());
        const Tree before = Now();
        CutOffAfterEveryKindOfChange(ownPack, nullptr);
        c.change();
        const Tree changed = Now();
        view.lines.clear();
        EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, c.startFolder.c_str(), nullptr));
        Tree expected = before;
        for (const auto& e : changed)
            if (e.first.compare(0, 5, "packs") == 0) expected[e.first] = e.second;
        for (const auto& e : before)
            if (e.first.compare(0, 5, "packs") == 0 && !changed.count(e.first)) expected.erase(e.first);
        EXPECT_EQ(expected, Now());
        EXPECT_EQ("status " + std::to_string(IDS_RECOVERED) + " sv.olp", view.lines.back());
        EXPECT_TRUE(Journals().empty());
        TempDir::Restore(dir.Path(), before);
    }

    // The next start installs the newer pack of the same title: the original b.txt is back first.
    TempDir::WriteFile(ownPack, image.Bytes());
    const Tree before = Now();
    {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(ownPack.c_str()));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile((lang + "b.txt").c_str(), true));
        TempDir::WriteFile(lang + "b.txt", "new b, cut off");
    }
    TempDir::WriteFile(ownPack, newer.Bytes());
    ASSERT_EQ(1, owned.Load(ownPack));
    EXPECT_EQ(INSTALL_OK, InstallPack(seam, &owned.pack));
    EXPECT_EQ("original b", TempDir::ReadFile(lang + "b.txt"));
    EXPECT_EQ("newer a", TempDir::ReadFile(lang + "App\\a.txt"));
    EXPECT_FALSE(TempDir::Exists(Kept(lang + "b.txt")));
}

// A target may resolve otherwise by the time the run comes to its entry (a program of the command file set the
// registry value it names): the file and folder the run changes there join the reach its journal records, so
// they are undone once the pack is gone too; only this account's journal extends its reach so.
TEST_F(TransactionTest, PathsTheRunCameToOutsideItsFirstReachAreRecordedWithIt) {
    TempDir::WriteFile(pack, Pack().Bytes());
    TempDir::MakeDir(dir / "Moved");
    const std::string replaced = dir / "Moved\\b.txt", made = dir / "Later\\";
    TempDir::WriteFile(replaced, "original there");
    const Tree before = Now();
    for (bool bOwn : {true, false}) {
        SCOPED_TRACE(bOwn ? "this account's journal" : "another account's");
        TempDir::WriteFile(pack, Pack().Bytes());
        {
            InstallTransaction transaction(system);
            ASSERT_EQ(1, transaction.Begin(pack.c_str()));
            ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile(replaced.c_str(), true));
            TempDir::WriteFile(replaced, "the run's");
            ASSERT_EQ(1, transaction.CreateFolder(made.c_str()));
            system.othersFiles = bOwn ? Lines() : Lines{transaction.JournalPath()};
        }
        ASSERT_EQ(0, std::remove(TempDir::Native(pack).c_str()));
        const RecoveryResult eResult = RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
        if (bOwn) {
            EXPECT_EQ(RECOVERY_UNDONE, eResult);
            EXPECT_EQ(before, Now());
        } else {
            // judged by a pack that is gone: the run's file stays, the original beside it, and so does the journal
            EXPECT_EQ(RECOVERY_INCOMPLETE, eResult);
            EXPECT_EQ("the run's", TempDir::ReadFile(replaced));
        }
        TempDir::Restore(dir.Path(), before);
        TempDir::Restore(journals.Path(), Tree());
    }
}

// Any account may write into the machine's journal folder: another account's journal is judged by its pack as
// it is now, whatever reach it records, and a journal is never acted on before its reach's last line. The
// same journals as this account's own show that each would act.
TEST_F(TransactionTest, AnotherAccountsJournalIsJudgedByItsPackAsItIsNow) {
    TempDir::WriteFile(pack, Pack().Bytes());
    TempDir::MakeDir(dir / "Outside");
    const std::string victim = dir / "victim.txt";
    const std::string outside = dir / "Outside\\";
    // A header of this version and a reach that names the victim's file and folder.
    auto Reaching = [&] {
        return Line("PUNCTALOC-JOURNAL\t3\t" + RUN + "\t" + lang + "\t" + pack) + Line("T\t" + outside) +
               Line("T\t" + dir.Path()) + Line("O\t" + victim);
    };
    const struct {
        const char* pszName;
        std::function<std::string()> text;
        bool bActsWhenOwn;  // this account's own journal would change the tree
    } cases[] = {
        {"a new file outside the pack", [&] { return Reaching() + Line("R") + Line("N\t" + victim) +
                                                     Line("I\t" + victim + "\t" + Identity(victim)); }, true},
        {"an original outside the pack put back over a file there", [&] {
             TempDir::WriteFile(Kept(victim), "the forger's");
             return Reaching() + Line("R") + Line("K\t" + victim); }, true},
        {"a folder outside the pack", [&] { return Reaching() + Line("R") + Line("D\t" + outside); }, true},
        {"a reach without its last line", [&] { return Reaching() + Line("N\t" + victim) +
                                                       Line("I\t" + victim + "\t" + Identity(victim)); }, false},
    };
    const Tree before = TempDir::Tree(dir.Path());
    for (bool bOwn : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pszName) + (bOwn ? ", this account's" : ", another account's"));
            TempDir::WriteFile(runJournal, c.text());
            const Tree made = TempDir::Tree(dir.Path());
            system.othersFiles = bOwn ? Lines() : Lines{runJournal};
            RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
            EXPECT_EQ(bOwn && c.bActsWhenOwn, made != TempDir::Tree(dir.Path()));
            TempDir::Restore(dir.Path(), before);
            TempDir::Restore(journals.Path(), Tree());
        }
    }
}

// An original that cannot be put back (a folder or another's file where it was) is never called undone: the
// status line names where it is kept, the journal stays, and the installation does nothing; once the way is
// clear, the next start puts it back.
TEST_F(TransactionTest, AnOriginalThatCannotBePutBackKeepsItsJournal) {
    TempDir::WriteFile(pack, Pack().Bytes());
    const std::string b = lang + "b.txt";
    {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile(b.c_str(), true));
        // cut off before the component was written; then a folder takes the name
    }
    TempDir::MakeDir(b);
    EXPECT_EQ(RECOVERY_INCOMPLETE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    const std::string journalLeft = journals / Journals().at(0);
    // the run's own kept name: the file's and the run's identifier, which names its journal too
    const std::string kept = b + ".~" + Journals().at(0).substr(10, 8);
    EXPECT_EQ(Lines({"status " + std::to_string(IDS_ORIGINAL_KEPT) + " " + kept,
                     "status " + std::to_string(IDS_UNDO_INCOMPLETE) + " " + journalLeft}),
              Lines(view.lines.end() - 2, view.lines.end()));
    EXPECT_EQ("original b", TempDir::ReadFile(kept));
    EXPECT_EQ(0, Install(Pack()));
    EXPECT_EQ("status " + std::to_string(IDS_UNDO_INCOMPLETE) + " " + journalLeft, view.lines.back());
    EXPECT_TRUE(TempDir::Exists(kept));
    ASSERT_EQ(1, system.RemoveDirectoryOne(b.c_str()));
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ("original b", TempDir::ReadFile(b));
    EXPECT_TRUE(Journals().empty());
}

// The journal goes into the first journal folder that takes one: the account's own when the machine's
// cannot be had, where the next start finds it too. Without any, nothing is installed.
TEST_F(TransactionTest, TheJournalFallsBackToTheAccountsFolderAndWithoutOneNothingIsInstalled) {
    TempDir own;
    const std::string missing = dir / "no such folder\\";
    system.journalDirectories = {missing, own.Path()};
    TempDir::WriteFile(pack, Pack().Bytes());
    const Tree before = Now();
    {
        InstallTransaction transaction(system);
        ASSERT_EQ(1, transaction.Begin(pack.c_str()));
        EXPECT_EQ(own.Path(), transaction.JournalPath().substr(0, own.Path().size()));
        ASSERT_EQ(PREPARE_WRITE, transaction.PrepareFile((lang + "b.txt").c_str(), true));
        TempDir::WriteFile(lang + "b.txt", "new b");
    }
    EXPECT_EQ(RECOVERY_UNDONE, RecoverInterruptedInstall(seam, lang.c_str(), nullptr));
    EXPECT_EQ(before, Now());
    EXPECT_TRUE(TempDir::Tree(own.Path()).empty());

    system.journalDirectories = {missing};
    EXPECT_EQ(0, Install(Pack()));
    EXPECT_EQ(before, Now());
    EXPECT_EQ("status " + std::to_string(IDS_CANNOT_OPEN) + " " + pack, view.lines.back());
}

}  // namespace
