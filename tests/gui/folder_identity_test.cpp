// One language folder under several spellings on one machine: every spelling meets the same guard, the
// editor's Extract included, and a run cut off on one spelling is undone from another.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/gui/editor_fixture.h"
#include "tests/gui/installer_support.h"

using namespace installer_test;

namespace {

// The folder's short name as the system gives it (it must differ from the long one to mean anything).
std::string ShortName(const std::string& path) {
    char sz[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), sz, sizeof sz);
    return n > 0 && n < sizeof sz ? std::string(sz) : std::string();
}

// The names in a tree, for a message that does not print every byte.
std::string Names(const std::map<std::string, std::string>& tree) {
    std::string names;
    for (const auto& e : tree) names += e.first + " ";
    return names;
}

// Every text of a window and its children, one after another.
BOOL CALLBACK AppendText(HWND hwnd, LPARAM lParam) {
    *reinterpret_cast<std::wstring*>(lParam) += gui::Text(hwnd) + L"\n";
    return TRUE;
}
std::wstring AllTexts(HWND hwnd) {
    std::wstring texts = gui::Text(hwnd) + L"\n";
    EnumChildWindows(hwnd, AppendText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// A language folder with a long name, whose pack "English" holds a command file that keeps the run
// waiting (a window of class "Waiter") after its first component is in place, then one more component.
struct HeldFolder {
    TempDir root;
    std::string languageDir = root / "Language Packs For Testing\\";
    std::string appDir = root / "App\\";

    HeldFolder() {
        TempDir::MakeDir(languageDir);
        TempDir::MakeDir(appDir);
        TempDir::WriteFile(appDir + "first.txt", "old first");
        std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "office_window.exe\" Waiter \"" +
                              (root / "waiter.log") + "\" 0\r\n";
        TempDir::WriteFile(languageDir + "en.olp",
                           PackBytes("English", {{"first.txt", "..\\App\\", false, "new first"},
                                                 {"command.cmd", "..\\App\\", false, command},
                                                 {"last.txt", "..\\App\\", false, "last"}}));
    }
    // A waiting window left by a failed test would hold the next test's output open: closed whatever happened.
    ~HeldFolder() {
        while (HWND hwnd = FindWindowA("Waiter", nullptr)) {
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
            if (!gui::WaitGone(hwnd, 5000)) break;
        }
    }
    // The command line of a quiet run on folder, with its answer file written beside logFile, its log.
    std::string Args(const std::string& folder, const std::string& logFile) const {
        TempDir::WriteFile(logFile + ".ini", "[LANGUAGE]\r\nLanguage=English\r\n[SETUP]\r\nQuiet=1\r\nLog=" + logFile + "\r\n");
        return folder + " /SI=" + logFile + ".ini";
    }
    bool InstalledWhole() const {
        return TempDir::ReadFile(appDir + "first.txt") == "new first" && TempDir::ReadFile(appDir + "last.txt") == "last";
    }

    // The waiting window, once it has logged that it is open (nothing more changes then until it closes).
    HWND WaitWaiter() const {
        HWND hwnd = nullptr;
        gui::WaitUntil([&] { return (hwnd = FindWindowA("Waiter", nullptr)) != nullptr; }, 15000);
        gui::WaitUntil([&] { return TempDir::ReadFile(root / "waiter.log").find("open") != std::string::npos; }, 5000);
        return hwnd;
    }
};

// While a quiet run installs from the folder, a run on any other spelling of it ends at once with 14 and
// touches nothing; the first then finishes whole.
TEST(FolderIdentity, EverySpellingOfTheFolderMeetsTheRunningInstallation) {
    HeldFolder f;
    const std::string longName = f.languageDir.substr(0, f.languageDir.size() - 1);
    const std::string shortName = ShortName(longName);
    ASSERT_FALSE(shortName.empty());
    ASSERT_NE(longName, shortName);
    std::string upper = longName;
    CharUpperA(&upper[0]);
    const struct {
        const char* pszName;
        std::string folder;
    } spellings[] = {
        {"closing backslash", longName + "\\"},
        {"no closing backslash", longName},
        {"short name", shortName},
        {"short name, closing backslash", shortName + "\\"},
        {"upper case", upper},
        {"a climb through another folder", f.root / "App\\..\\Language Packs For Testing"},
    };

    gui::Program first;
    ASSERT_TRUE(first.Start(Punctaloc(), f.Args(longName, f.root / "first.log")));
    HWND hwndWaiter = f.WaitWaiter();
    ASSERT_NE(nullptr, hwndWaiter);
    const auto during = TempDir::Tree(f.root.Path());
    int nRun = 0;
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.pszName);
        const std::string log = f.root / ("second" + std::to_string(++nRun) + ".log");
        gui::Program second;
        ASSERT_TRUE(second.Start(Punctaloc(), f.Args(s.folder, log)));
        ASSERT_TRUE(second.WaitExit(15000));
        EXPECT_EQ(14u, second.ExitCode()) << TempDir::ReadFile(log);
        EXPECT_NE(std::string::npos, TempDir::ReadFile(log).find("Another installation into "));
    }
    EXPECT_TRUE(first.Running());
    // Nothing but the second runs' own logs and answer files changed meanwhile.
    auto now = TempDir::Tree(f.root.Path());
    for (int i = 1; i <= nRun; ++i) {
        now.erase("second" + std::to_string(i) + ".log");
        now.erase("second" + std::to_string(i) + ".log.ini");
    }
    EXPECT_TRUE(during == now) << "nothing changed: " << Names(during) << "\nnow: " << Names(now);

    PostMessageA(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(first.WaitExit(15000));
    EXPECT_EQ(0u, first.ExitCode()) << TempDir::ReadFile(f.root / "first.log");
    EXPECT_TRUE(f.InstalledWhole());
}

// The editor's Extract of a pack in the folder, opened by its short name, is refused while a quiet run
// installs from the folder: a message says so, no installation starts, and the quiet run ends whole.
TEST(FolderIdentity, ExtractIsRefusedWhileAQuietRunInstalls) {
    HeldFolder f;
    const std::string shortDir = ShortName(f.languageDir);
    ASSERT_FALSE(shortDir.empty());
    editor::Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(shortDir + "en.olp"));
    ASSERT_TRUE(s.WaitMask(56));

    gui::Program quiet;
    ASSERT_TRUE(quiet.Start(Punctaloc(), f.Args(f.languageDir, f.root / "quiet.log")));
    HWND hwndWaiter = f.WaitWaiter();
    ASSERT_NE(nullptr, hwndWaiter);
    const auto during = TempDir::Tree(f.root.Path());
    s.Press(1010);
    const std::wstring warning = L"Warning!";
    HWND hwndBox = s.Dialog(0, &warning);
    ASSERT_NE(nullptr, hwndBox);
    EXPECT_NE(std::wstring::npos, AllTexts(hwndBox).find(L"Another installation into " + gui::Widen(shortDir) + L" is running"))
        << gui::Narrow(AllTexts(hwndBox));
    gui::Click(hwndBox, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
    // The editor is enabled again once Extract has returned: no extraction dialog can come after that.
    ASSERT_TRUE(gui::WaitUntil([&] { return IsWindowEnabled(s.hwnd) != 0; }, 3000));
    EXPECT_EQ(nullptr, s.Dialog(1011, nullptr, 0)) << "no extraction dialog";
    EXPECT_TRUE(during == TempDir::Tree(f.root.Path())) << "nothing changed";

    PostMessageA(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(quiet.WaitExit(15000));
    EXPECT_EQ(0u, quiet.ExitCode());
    EXPECT_TRUE(f.InstalledWhole());

    // With the folder free, Extract installs.
    TempDir::WriteFile(f.appDir + "last.txt", "replaced by hand");
    s.Press(1010);
    HWND hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    hwndWaiter = f.WaitWaiter();
    ASSERT_NE(nullptr, hwndWaiter);
    PostMessageA(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::ReadFile(f.appDir + "last.txt") == "last"; }, 15000));
}

// A run terminated while it installs from one spelling is undone whole by the next run, started on another.
TEST(FolderIdentity, RunCutOffOnOneSpellingIsUndoneFromAnother) {
    HeldFolder f;
    const auto before = TempDir::Tree(f.root.Path());
    HWND hwndWaiter = nullptr;
    {
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), f.Args(f.languageDir, f.root / "cut.log")));
        hwndWaiter = f.WaitWaiter();
        ASSERT_NE(nullptr, hwndWaiter);
        EXPECT_EQ("new first", TempDir::ReadFile(f.appDir + "first.txt"));
        EXPECT_TRUE(TempDir::Exists(f.appDir + "command.cmd"));
        // p goes out of scope: the process is terminated while its worker waits for the RUN command.
    }
    PostMessageW(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(gui::WaitUntil([&] { return FindWindowA("Waiter", nullptr) == nullptr; }, 10000));

    const std::string shortDir = ShortName(f.languageDir);
    ASSERT_FALSE(shortDir.empty());
    gui::Program next;
    ASSERT_TRUE(next.Start(Punctaloc(), shortDir));
    HWND hwnd = WaitForLanguageDialog(next.Pid());
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(L"An interrupted installation of en.olp was undone", gui::ItemText(hwnd, 1012));
    ASSERT_TRUE(WaitChoosing(hwnd));
    auto now = TempDir::Tree(f.root.Path());
    now.erase("waiter.log");
    now.erase("cut.log");
    now.erase("cut.log.ini");
    EXPECT_TRUE(before == now) << "back as it was: " << Names(before) << "\nnow: " << Names(now);
    SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(next.WaitExit(15000));
}

}  // namespace
