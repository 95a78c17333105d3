// End to end under Wine: Punctaloc terminated in the middle of an installation; its next start in
// installer mode undoes what the cut-off run changed, says so in the status line, and goes on as usual.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/gui/installer_support.h"

namespace {

using namespace installer_test;

const int IDC_STATUS = 1012;

typedef std::map<std::string, std::string> Tree;

// The RUN line of a command file whose program keeps the run waiting until its window is closed.
std::string WaiterCommand(const LanguageFolder& s) {
    return "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "office_window.exe\" Waiter \"" + s.root / "waiter.log" +
           "\" 0\r\n";
}

// Starts a quiet installation of Svenska in working folder cwd, waits until its RUN program keeps it
// waiting, calls whileWaiting, then terminates the run and lets the program go.
void TerminateWhileWaiting(const LanguageFolder& s, const std::string& cwd, const std::function<void()>& whileWaiting) {
    const std::string answerFile = s.root / "answer.ini";
    TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=Svenska\r\n");
    HWND hwndWaiter = nullptr;
    {
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile, cwd));
        ASSERT_TRUE(gui::WaitUntil([&] { return (hwndWaiter = FindWindowA("Waiter", nullptr)) != nullptr; }, 15000));
        whileWaiting();
        // p goes out of scope: the process is terminated while its worker waits for the RUN command.
    }
    PostMessageW(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(gui::WaitUntil([&] { return FindWindowA("Waiter", nullptr) == nullptr; }, 10000));
    EXPECT_EQ(1u, EndedJournalsOf(s.languageDir).size());
}

// The next start, in working folder cwd: it says the cut-off run was undone and goes on as usual, with
// the tree as before the run (but for the answer file and the waiter's log) and no journal left.
void ExpectUndoneAtTheNextStart(const LanguageFolder& s, const std::string& cwd, const Tree& before) {
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir, cwd));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(L"An interrupted installation of sv.olp was undone", gui::ItemText(hwnd, IDC_STATUS));
    ASSERT_TRUE(WaitChoosing(hwnd)) << "then it goes on as usual";
    auto now = TempDir::Tree(s.root.Path());
    now.erase("answer.ini");
    now.erase("waiter.log");
    EXPECT_EQ(before, now);
    EXPECT_TRUE(EndedJournalsOf(s.languageDir).empty());
    SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(p.WaitExit(15000));
}

TEST(InstallerRecovery, TerminatedRunIsUndoneAtTheNextStart) {
    LanguageFolder s;
    TempDir::WriteFile(s.appDir + "a.txt", "old a");
    TempDir::WriteFile(s.appDir + "obsolete.txt", "named by a DELETE line after the RUN line");
    // The RUN command keeps the worker waiting after two components are in place: one replaced, one in a
    // folder the run made. The value must not end in a quote (the profile reader takes off one pair).
    const std::string command = WaiterCommand(s) + "[DELETE]\r\nfiles=1\r\nfile1=" + s.appDir + "obsolete.txt\r\n";
    TempDir::WriteFile(s.languageDir + "sv.olp",
                       PackBytes("Svenska", {{"a.txt", "..\\App\\", false, "new a"},
                                             {"b.txt", "..\\App\\New\\", false, "new b"},
                                             {"command.cmd", "..\\App\\", false, command},
                                             {"after.txt", "..\\App\\", false, "after"}}));
    const Tree before = TempDir::Tree(s.root.Path());
    TerminateWhileWaiting(s, "", [&] {
        EXPECT_EQ("new a", TempDir::ReadFile(s.appDir + "a.txt"));
        EXPECT_EQ("new b", TempDir::ReadFile(s.appDir + "New\\b.txt"));
        // the journal is the machine's, held by the live run: nothing of it is in the language folder
        EXPECT_FALSE(TempDir::Exists(s.languageDir + "Punctaloc.journal"));
        EXPECT_TRUE(EndedJournalsOf(s.languageDir).empty());
    });
    EXPECT_TRUE(TempDir::Exists(s.appDir + "obsolete.txt"));
    ExpectUndoneAtTheNextStart(s, "", before);
}

// A DELETE line with a relative path is carried out in the run's working folder; a second command file's
// RUN program then keeps the run waiting, and the run is terminated there. The next start, from another
// working folder, puts the file the relative path named back under its own name.
TEST(InstallerRecovery, RelativeDeletePathIsRestoredFromAnotherWorkingFolder) {
    LanguageFolder s;
    const std::string cwd1 = s.root / "cwd1\\", cwd2 = s.root / "cwd2\\";
    TempDir::MakeDir(cwd1);
    TempDir::MakeDir(cwd2);
    TempDir::WriteFile(cwd1 + "victim.txt", "in the first working folder");
    const std::string deleter = "[DELETE]\r\nfiles=1\r\nfile1=victim.txt\r\n";
    TempDir::WriteFile(s.languageDir + "sv.olp",
                       PackBytes("Svenska", {{"command.cmd", "..\\App\\", false, deleter},
                                             {"command.cmd", "..\\App\\Later\\", false, WaiterCommand(s)},
                                             {"after.txt", "..\\App\\", false, "after"}}));
    const Tree before = TempDir::Tree(s.root.Path());
    TerminateWhileWaiting(s, cwd1, [&] { EXPECT_FALSE(TempDir::Exists(cwd1 + "victim.txt")); });
    ExpectUndoneAtTheNextStart(s, cwd2, before);
}

// The run is terminated after it replaced a.txt; its pack is then replaced by a newer one of the same title
// without a.txt, or removed (another pack stays, so the dialog opens). The next start puts the original a.txt
// back all the same and says the run was undone.
TEST(InstallerRecovery, TerminatedRunIsUndoneWhateverBecameOfItsPack) {
    for (bool bReplaced : {true, false}) {
        SCOPED_TRACE(bReplaced ? "pack replaced" : "pack removed");
        LanguageFolder s;
        s.AddPack("en.olp", "English");
        TempDir::WriteFile(s.appDir + "a.txt", "old a");
        const std::string pack = s.languageDir + "sv.olp";
        TempDir::WriteFile(pack, PackBytes("Svenska", {{"a.txt", "..\\App\\", false, "new a"},
                                                       {"command.cmd", "..\\App\\", false, WaiterCommand(s)},
                                                       {"after.txt", "..\\App\\", false, "after"}}));
        Tree before = TempDir::Tree(s.root.Path());
        TerminateWhileWaiting(s, "", [&] { EXPECT_EQ("new a", TempDir::ReadFile(s.appDir + "a.txt")); });
        if (bReplaced) {
            TempDir::WriteFile(pack, PackBytes("Svenska", {{"b.txt", "..\\App\\", false, "newer b"}}));
            before["Language/sv.olp"] = TempDir::ReadFile(pack);
        } else {
            ASSERT_TRUE(DeleteFileA(pack.c_str()));
            before.erase("Language/sv.olp");
        }
        ExpectUndoneAtTheNextStart(s, "", before);
    }
}

// An original that cannot be put back (a folder has taken its name since the run was terminated, and the
// pack was replaced by a newer one of the same title): the next quiet start installs nothing and ends with 13, its log names where the original is kept and the journal,
// which stays; once the way is clear, the start after it puts the original back.
TEST(InstallerRecovery, AnOriginalThatCannotBePutBackIsReportedAndItsJournalStays) {
    LanguageFolder s;
    TempDir::WriteFile(s.appDir + "a.txt", "old a");
    TempDir::WriteFile(s.languageDir + "sv.olp",
                       PackBytes("Svenska", {{"a.txt", "..\\App\\", false, "new a"},
                                             {"command.cmd", "..\\App\\", false, WaiterCommand(s)}}));
    TerminateWhileWaiting(s, "", [] {});
    const std::vector<std::string> journals = EndedJournalsOf(s.languageDir);
    ASSERT_EQ(1u, journals.size());
    // a newer pack of the title, without the RUN line; a folder, not empty, where a.txt was
    TempDir::WriteFile(s.languageDir + "sv.olp", PackBytes("Svenska", {{"b.txt", "..\\App\\", false, "newer b"}}));
    const std::string a = s.appDir + "a.txt";
    ASSERT_TRUE(DeleteFileA(a.c_str()));
    ASSERT_TRUE(CreateDirectoryA(a.c_str(), nullptr));
    TempDir::WriteFile(a + "\\in.txt", "someone's");
    const std::string log = s.root / "setup.log", answerFile = s.root / "answer.ini";
    TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=Svenska\r\n[SETUP]\r\nQuiet=1\r\nLog=" + log + "\r\n");
    {
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile, ""));
        ASSERT_TRUE(p.WaitExit(30000)) << TempDir::ReadFile(log);
        EXPECT_EQ(13u, p.ExitCode());
    }
    const std::string text = TempDir::ReadFile(log);
    EXPECT_NE(std::string::npos, text.find("An original could not be put back; it is kept as " + a + ".~"));
    EXPECT_NE(std::string::npos, text.find("Could not undo every change (" + journals[0] + ")"));
    EXPECT_EQ(std::string::npos, text.find("was undone"));
    EXPECT_EQ(journals, EndedJournalsOf(s.languageDir));

    EXPECT_FALSE(TempDir::Exists(s.appDir + "b.txt"));
    ASSERT_TRUE(DeleteFileA((a + "\\in.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryA(a.c_str()));
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir, ""));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(L"An interrupted installation of sv.olp was undone", gui::ItemText(hwnd, IDC_STATUS));
    ASSERT_TRUE(WaitChoosing(hwnd));
    EXPECT_EQ("old a", TempDir::ReadFile(a));
    EXPECT_TRUE(EndedJournalsOf(s.languageDir).empty());
    SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(p.WaitExit(15000));
}

}  // namespace
