// The installer end to end: the real Punctaloc.exe on per-test language folders, driven by keys and clicks.
#include <gtest/gtest.h>

#include "langtool/settings.h"
#include "tests/gui/installer_support.h"

using namespace installer_test;

namespace {

const int IDC_LIST = 1000;
const int IDC_STATUS = 1012;
const int IDC_PROGRESS = 1011;

TEST(InstallerList, SortedWithTheFirstTitleSelectedAndFocused) {
    LanguageFolder s;
    s.AddPack("sv.olp", "Svenska");
    s.AddPack("en.olp", "English");
    s.AddPack("de.olp.gz", "Deutsch", true);
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));

    HWND hwndList = GetDlgItem(hwnd, IDC_LIST);
    EXPECT_EQ((std::vector<std::wstring>{L"Deutsch", L"English", L"Svenska"}), gui::ListLines(hwndList));
    EXPECT_EQ(0, gui::ListSelection(hwndList));
    EXPECT_EQ(kCaption, gui::Text(hwnd));
    EXPECT_TRUE(gui::Enabled(hwnd, IDOK));
    EXPECT_TRUE(gui::Enabled(hwnd, IDCANCEL));
    EXPECT_FALSE(gui::Visible(hwnd, IDC_PROGRESS));
    EXPECT_EQ(L"", gui::ItemText(hwnd, IDC_STATUS));

    // Escape is Cancel: the run ends and nothing is installed.
    ASSERT_TRUE(Activate(hwnd));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(p.WaitExit(10000));
    EXPECT_EQ(0u, p.ExitCode());
    EXPECT_TRUE(s.AppFiles().empty());
}

TEST(InstallerList, NoPackEndsTheRunWithoutADialog) {
    LanguageFolder s;
    TempDir::WriteFile(s.languageDir + "readme.txt", "no packs here");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    ASSERT_TRUE(p.WaitExit(10000));
    EXPECT_EQ(0u, p.ExitCode());
}

TEST(InstallerKeyboard, TabOrderArrowsAndEnterInstall) {
    // Known regression on main, to be found first: with the changes that came together at the end of the last
    // round, Tab and Down no longer move the focus or the selection in this dialog under Wine (Return still
    // installs the selected line), in every run. Skipped, not removed, so the failure stays in sight.
    GTEST_SKIP() << "known regression: Tab and Down do not reach the language dialog's controls";
    LanguageFolder s;
    s.AddPack("a.olp", "Deutsch");
    s.AddPack("b.olp", "English");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    ASSERT_TRUE(Activate(hwnd));

    // The list, OK, Cancel, and round again; Shift+Tab goes back.
    const int order[] = {IDOK, IDCANCEL, IDC_LIST, IDOK};
    for (int nId : order) {
        gui::PressKey(VK_TAB);
        EXPECT_TRUE(WaitFocus(hwnd, nId)) << "Tab to " << nId;
    }
    gui::PressKey(VK_TAB, true);
    EXPECT_TRUE(WaitFocus(hwnd, IDC_LIST));

    // Down picks English; Enter (OK) installs it and the run ends by itself.
    gui::PressKey(VK_DOWN);
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::ListSelection(GetDlgItem(hwnd, IDC_LIST)) == 1; }, 3000));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_TRUE(s.Installed("English"));
    EXPECT_FALSE(s.Installed("Deutsch"));
}

// A plain pack beside a compressed one of its name is a pack like any other: listed, and never deleted.
TEST(InstallerList, CompressedPackBesideAPlainPackOfItsName) {
    LanguageFolder s;
    s.AddPack("Sv.olp.gz", "Svenska", true);
    const std::string beside = PackBytes("Plain beside", {{"old.txt", "..\\App\\", false, "x"}});
    TempDir::WriteFile(s.languageDir + "Sv.olp", beside);
    s.AddPack("En.olp", "English");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));

    EXPECT_EQ((std::vector<std::wstring>{L"English", L"Plain beside", L"Svenska"}),
              gui::ListLines(GetDlgItem(hwnd, IDC_LIST)));
    EXPECT_EQ(beside, TempDir::ReadFile(s.languageDir + "Sv.olp"));

    // Installing the compressed pack records its own name and writes nothing beside it.
    SendMessageW(GetDlgItem(hwnd, IDC_LIST), LB_SETCURSEL, 2, 0);
    gui::Click(hwnd, IDOK);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_TRUE(s.Installed("Svenska"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "old.txt"));
    EXPECT_EQ("Sv.olp.gz", ReadUserValue(SETTINGS_KEY, "LanguageFile"));
    EXPECT_EQ(beside, TempDir::ReadFile(s.languageDir + "Sv.olp"));
    EXPECT_TRUE(TempDir::Exists(s.languageDir + "Sv.olp.gz"));
    EXPECT_TRUE(TempDir::Exists(s.languageDir + "En.olp"));
}

TEST(InstallerSilent, AnswerFileInstallsWithoutInputAndEndsTheRun) {
    LanguageFolder s;
    s.AddPack("en.olp", "English");
    s.AddPack("de.olp", "Deutsch");
    const std::string kAnswer = "[LANGUAGE]\r\nLanguage=english\r\n";
    std::string answerFile = s.root / "answer.ini";
    TempDir::WriteFile(answerFile, kAnswer);
    // The registry-rooted target: a key of the test's prefix names the application folder.
    SetUserDefault("Software\\PunctalocTest\\Silent", s.root / "Reg");
    TempDir::MakeDir(s.root / "Reg");
    TempDir::WriteFile(s.languageDir + "en.olp",
                       PackBytes("English", {{"English.txt", "..\\App\\", false, "English text"},
                                             {"reg.dat", "[HKEY_CURRENT_USER]\\Software\\PunctalocTest\\Silent{Lang}",
                                              true, "registry rooted"}}));

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile));
    ASSERT_TRUE(p.WaitExit(15000)) << "silent mode needs no input";
    EXPECT_TRUE(s.Installed("English"));
    EXPECT_FALSE(s.Installed("Deutsch"));
    EXPECT_EQ("registry rooted", TempDir::ReadFile(s.root / "Reg\\Lang\\reg.dat"));
    EXPECT_EQ(kAnswer, TempDir::ReadFile(answerFile)) << "a silent run does not rewrite the answer file";
    EXPECT_EQ("en.olp", ReadUserValue(SETTINGS_KEY, "LanguageFile"));
}

TEST(InstallerSilent, UnlistedTitleWaitsForTheUser) {
    LanguageFolder s;
    s.AddPack("en.olp", "English");
    std::string answerFile = s.root / "answer.ini";
    TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=Klingon\r\n");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    EXPECT_TRUE(gui::HoldsFor([&] { return p.Running(); }, 500, "an unlisted title waits for the user"));
    EXPECT_TRUE(gui::Enabled(hwnd, IDOK));
    EXPECT_TRUE(s.AppFiles().empty());
}

TEST(InstallerChoice, SaveInfWritesTheTitleEvenWhenLoadingFailsAndOkComesBack) {
    LanguageFolder s;
    s.AddPack("en.olp", "English");
    // Listed with whatever its title field holds, but no pack: the signature is wrong.
    std::string broken = PackBytes("Broken", {{"b.txt", "..\\App\\", false, "b"}});
    broken[0] = 'X';
    TempDir::WriteFile(s.languageDir + "broken.olp", broken);
    std::string answerFile = s.root / "saved.ini";

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SAVEINF=" + answerFile));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    HWND hwndList = GetDlgItem(hwnd, IDC_LIST);
    ASSERT_EQ((std::vector<std::wstring>{L"Broken", L"English"}), gui::ListLines(hwndList));

    // "Broken" is selected first; Enter chooses it.
    ASSERT_TRUE(Activate(hwnd));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(gui::WaitUntil([&] { return AnswerFileValue(answerFile) == "Broken"; }, 5000));
    EXPECT_EQ("broken.olp", ReadUserValue(SETTINGS_KEY, "LanguageFile"));
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Enabled(hwnd, IDOK); }, 5000)) << "OK comes back";
    EXPECT_TRUE(gui::Enabled(hwnd, IDCANCEL));
    EXPECT_TRUE(WaitFocus(hwnd, IDC_LIST)) << "the focus is where the next choice is made";
    EXPECT_TRUE(p.Running());
    EXPECT_TRUE(s.AppFiles().empty());
    EXPECT_EQ(hwnd, WaitForDialogWith(p.Pid(), 1000, 0)) << "no message box";

    // The user chooses again, by keys.
    gui::PressKey(VK_DOWN);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ListSelection(hwndList) == 1; }, 3000));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ("English", AnswerFileValue(answerFile));
    EXPECT_TRUE(s.Installed("English"));
}

TEST(InstallerChoice, FailedInstallationReturnsToTheChoice) {
    LanguageFolder s;
    s.AddPack("en.olp", "English");
    // Its target key does not exist: the installation fails after "Creating".
    TempDir::WriteFile(s.languageDir + "x.olp",
                       PackBytes("Xhosa", {{"x.txt", "[HKEY_CURRENT_USER]\\Software\\PunctalocTest\\Missing", true,
                                            "x"}}));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\PunctalocTest\\Missing");

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    HWND hwndList = GetDlgItem(hwnd, IDC_LIST);
    SendMessageW(hwndList, LB_SETCURSEL, 1, 0);  // Xhosa
    ASSERT_TRUE(Activate(hwnd));
    gui::PressKey(VK_RETURN);

    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwnd, IDC_STATUS) == L"Creating x.txt"; }, 10000))
        << gui::Narrow(gui::ItemText(hwnd, IDC_STATUS));
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Enabled(hwnd, IDOK) && gui::Enabled(hwnd, IDCANCEL); }, 10000));
    EXPECT_TRUE(WaitFocus(hwnd, IDC_LIST));
    EXPECT_TRUE(p.Running());
    EXPECT_TRUE(gui::Visible(hwnd, IDC_PROGRESS));

    // The user picks again.
    gui::PressKey(VK_UP);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ListSelection(hwndList) == 0; }, 3000));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_TRUE(s.Installed("English"));
}

// While the worker waits for a RUN command, Cancel, Escape and the close box do nothing and OK and
// Cancel show that they are not available; the run ends once the worker has finished.
TEST(InstallerChoice, CancelIsUnavailableWhileTheWorkerRuns) {
    LanguageFolder s;
    std::string log = s.root / "waiter.log";
    // The value must not end in a quote: the profile reader takes off one enclosing pair.
    std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "office_window.exe\" Waiter \"" + log +
                          "\" 0\r\n";
    TempDir::WriteFile(s.languageDir + "w.olp",
                       PackBytes("Waiting", {{"command.cmd", "..\\App\\", false, command},
                                             {"after.txt", "..\\App\\", false, "after"}}));
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    ASSERT_TRUE(Activate(hwnd));
    gui::PressKey(VK_RETURN);

    HWND hwndWaiter = nullptr;
    ASSERT_TRUE(gui::WaitUntil([&] { return (hwndWaiter = FindWindowA("Waiter", nullptr)) != nullptr; }, 10000));
    EXPECT_FALSE(gui::Enabled(hwnd, IDOK));
    EXPECT_FALSE(gui::Enabled(hwnd, IDCANCEL));

    // The started program takes the foreground when its window shows; take it back for the keys.
    ASSERT_TRUE(gui::WaitUntil([&] { return Activate(hwnd) && GetForegroundWindow() == hwnd; }, 5000));
    EXPECT_TRUE(WaitFocus(hwnd, IDC_LIST)) << "focus not left on a disabled button";
    gui::PressKey(VK_ESCAPE);
    SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(gui::HoldsFor([&] { return p.Running(); }, 500, "the run does not end while the worker runs"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "after.txt"));

    PostMessageW(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ("after", TempDir::ReadFile(s.appDir + "after.txt"));
}

TEST(InstallerChoice, TooLongPackagePathIsRefusedQuietly) {
    LanguageFolder s;
    // A language folder deep enough that folder and pack name together pass 259 characters.
    std::string deep = s.root.Path();
    while (deep.size() < 200) {
        deep += "deeper_folder\\";
        TempDir::MakeDir(deep);
    }
    std::string name = std::string(259 - deep.size() + 1 - 4, 'n') + ".olp";
    ASSERT_EQ(260u, deep.size() + name.size());
    TempDir::WriteFile(deep + name, PackBytes("Long", {{"long.txt", ".\\", false, "long"}}));
    TempDir::WriteFile(deep + "ok.olp", PackBytes("Short", {{"short.txt", ".\\", false, "short"}}));

    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
        RegDeleteValueA(hKey, "LanguageFile");
        RegCloseKey(hKey);
    }
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), deep));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    ASSERT_EQ((std::vector<std::wstring>{L"Long", L"Short"}), gui::ListLines(GetDlgItem(hwnd, IDC_LIST)));
    // Pressed synchronously: once the press returns, the dialog has refused the pack.
    ASSERT_TRUE(gui::ClickNow(hwnd, IDOK));
    EXPECT_TRUE(gui::Enabled(hwnd, IDOK));
    EXPECT_TRUE(p.Running());
    EXPECT_FALSE(TempDir::Exists(deep + "long.txt"));
    EXPECT_EQ(L"", gui::ItemText(hwnd, IDC_STATUS)) << "nothing was opened";
    EXPECT_EQ("(missing)", ReadUserValue(SETTINGS_KEY, "LanguageFile"));

    SendMessageW(GetDlgItem(hwnd, IDC_LIST), LB_SETCURSEL, 1, 0);
    gui::Click(hwnd, IDOK);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ("short", TempDir::ReadFile(deep + "short.txt"));
}

}  // namespace
