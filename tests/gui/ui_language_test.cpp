// The programs started under a user-interface language, as the locale of this run sets it: each dialog
// reads that language from its caption to its last control (English for a language the programs do not
// carry), Tab, Enter and Escape work as in English, and the installation log stays English. ctest runs
// this program once per locale (LC_ALL); UI_LANGUAGE_RUN names the language the programs should speak, in hex.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "resources/resurgo_res.h"
#include "tests/dialogs/dialog_templates.h"
#include "tests/gui/driver.h"
#include "tests/gui/installer_support.h"
#include "tests/gui/saved_value.h"
#include "tests/support/temp_dir.h"

using dialogs::ProgramResources;
using dialogs::TemplateDialog;
using installer_test::LanguageFolder;

namespace {

// The language this run's programs should speak.
LANGID ExpectedLanguage() {
    const char* psz = std::getenv("UI_LANGUAGE_RUN");
    return static_cast<LANGID>(psz ? std::strtoul(psz, nullptr, 16) : dialogs::kEnglish);
}

// The texts of the running dialog's controls, in order, as a screen reader reaches them.
std::vector<std::wstring> ShownTexts(HWND hwndDlg) {
    std::vector<std::wstring> texts;
    for (HWND h = GetWindow(hwndDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) texts.push_back(gui::Text(h));
    return texts;
}

// The texts template nId gives its controls in the language, in order; an empty text stays empty
// (the running dialog may fill it). A picture's static has no text to compare: it is left empty too.
std::vector<std::wstring> TemplateTexts(const ProgramResources& program, WORD nId, LANGID lang) {
    std::vector<std::wstring> texts;
    TemplateDialog dialog(program.Module(), nId, lang);
    for (HWND h : dialog.Controls()) texts.push_back(dialogs::ShowsText(h) ? dialogs::WindowText(h) : L"");
    return texts;
}

// Every text the template fills is the one shown; the ones it leaves empty are left to the dialog.
void ExpectTemplateTexts(HWND hwndDlg, const ProgramResources& program, WORD nId, LANGID lang) {
    std::vector<std::wstring> expected = TemplateTexts(program, nId, lang);
    std::vector<std::wstring> shown = ShownTexts(hwndDlg);
    ASSERT_EQ(expected.size(), shown.size()) << program.Name() << " dialog " << nId;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].empty()) continue;
        EXPECT_EQ(gui::Narrow(expected[i]), gui::Narrow(shown[i]))
            << program.Name() << " dialog " << nId << " control " << i;
    }
}

int FocusedId(HWND hwndDlg) {
    HWND hwndFocus = gui::FocusedControl(hwndDlg);
    return hwndFocus ? GetDlgCtrlID(hwndFocus) : -1;
}

bool WaitFocus(HWND hwndDlg, int nId) {
    return gui::WaitUntil([&] { return FocusedId(hwndDlg) == nId; }, 3000);
}

// The Tab walk from the focused control: the focus after each press.
void ExpectTabWalk(HWND hwndDlg, const std::vector<int>& order) {
    for (int nId : order) {
        gui::PressKey(VK_TAB);
        EXPECT_TRUE(WaitFocus(hwndDlg, nId)) << "Tab to " << nId << ", focus on " << FocusedId(hwndDlg);
    }
}

// The installer on a folder of packs with an answer file that asks for a log and names no title, so
// the language dialog waits for the user.
struct LoggedInstaller {
    LanguageFolder s;
    std::string log = s.root / "setup.log";
    gui::Program program;

    // The language dialog, once it is ready for the user; null when it never was.
    HWND Start() {
        std::string answer = s.root / "answer.ini";
        TempDir::WriteFile(answer, "[SETUP]\r\nLog=" + log + "\r\n");
        if (!program.Start(installer_test::Punctaloc(), s.languageDir + " /SI=" + answer)) return nullptr;
        HWND hwnd = installer_test::WaitForLanguageDialog(program.Pid());
        return hwnd && installer_test::WaitChoosing(hwnd) ? hwnd : nullptr;
    }
    std::string Log() const { return TempDir::ReadFile(log); }
};

class UiLanguage : public ::testing::Test {
protected:
    LANGID lang = ExpectedLanguage();
    ProgramResources punctaloc{"Punctaloc.exe"};
    ProgramResources resurgo{"Resurgo.exe"};
    // The caption every Punctaloc dialog sets: the program's title in the language.
    std::wstring Title() const { return punctaloc.String(IDS_APP_TITLE, lang); }
};

}  // namespace

// A run whose locale Wine ignored would test English under every name.
TEST_F(UiLanguage, TheRunHasTheLocaleAskedFor) {
    const char* pszLocale = std::getenv("LC_ALL");
    ASSERT_NE(nullptr, pszLocale);
    std::wstring name = gui::Widen(std::string(pszLocale).substr(0, std::string(pszLocale).find('.')));
    std::replace(name.begin(), name.end(), L'_', L'-');
    EXPECT_EQ(LANGIDFROMLCID(LocaleNameToLCID(name.c_str(), 0)), GetUserDefaultUILanguage()) << pszLocale;
    EXPECT_FALSE(Title().empty()) << "Punctaloc carries no " << dialogs::LanguageName(lang);
}

TEST_F(UiLanguage, EditorReadsTheLanguageAndTabAndEscapeWorkAsInEnglish) {
    TempDir dir;
    gui::Program p;
    ASSERT_TRUE(p.Start(installer_test::Punctaloc(), "", dir.Path()));
    HWND hwnd = gui::WaitForWindow(p.Pid(), Title(), 15000);
    ASSERT_NE(nullptr, hwnd) << "no editor captioned \"" << gui::Narrow(Title()) << "\"";
    ExpectTemplateTexts(hwnd, punctaloc, IDD_EDITOR, lang);
    ASSERT_TRUE(gui::Activate(hwnd));
    EXPECT_TRUE(WaitFocus(hwnd, IDC_OPEN)) << "Open... first";
    ExpectTabWalk(hwnd, {IDC_NEW, IDOK, IDC_OPEN, IDC_NEW});
    gui::PressKey(VK_ESCAPE);
    EXPECT_TRUE(p.WaitExit(10000));
}

// The installer waits for the user (the answer file names no title), Tab walks as in English, Enter
// installs the chosen pack; the log the answer file asks for is English whatever the dialog speaks.
TEST_F(UiLanguage, InstallerReadsTheLanguageEnterInstallsAndTheLogStaysEnglish) {
    LoggedInstaller installer;
    installer.s.AddPack("a.olp", "Deutsch");
    installer.s.AddPack("b.olp", "English");
    HWND hwnd = installer.Start();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(gui::Narrow(Title()), gui::Narrow(gui::Text(hwnd)));
    ExpectTemplateTexts(hwnd, punctaloc, IDD_LANGUAGE, lang);
    ASSERT_TRUE(gui::Activate(hwnd));
    ExpectTabWalk(hwnd, {IDOK, IDCANCEL, IDC_LIST, IDOK});
    gui::PressKey(VK_TAB, true);
    EXPECT_TRUE(WaitFocus(hwnd, IDC_LIST));
    gui::PressKey(VK_DOWN);
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::ListSelection(GetDlgItem(hwnd, IDC_LIST)) == 1; }, 3000));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(installer.program.WaitExit(15000));
    EXPECT_TRUE(installer.s.Installed("English"));
    std::string text = installer.Log();
    for (const char* pszLine : {"names no title", "Title \"English\" chosen: b.olp", "Opening ", "Creating English.txt",
                                "Closing English.txt", "Finished with exit code 0"})
        EXPECT_NE(std::string::npos, text.find(pszLine)) << pszLine << " in\n" << text;
}

TEST_F(UiLanguage, InstallerEscapeCancelsAndTheLogSaysSoInEnglish) {
    LoggedInstaller installer;
    installer.s.AddPack("a.olp", "Deutsch");
    HWND hwnd = installer.Start();
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(gui::Activate(hwnd));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(installer.program.WaitExit(15000));
    EXPECT_FALSE(installer.s.Installed("Deutsch"));
    EXPECT_NE(std::string::npos, installer.Log().find("Finished with exit code 1602")) << installer.Log();
}

// With Excel running the Office check comes first: its explanation and buttons in the language, Tab
// between its two buttons, and Escape gives up with nothing installed.
TEST_F(UiLanguage, OfficeCheckReadsTheLanguageTabWalksAndEscapeEndsTheRun) {
    LanguageFolder s;
    s.AddPack("en.olp", "English");
    gui::Program excel;
    ASSERT_TRUE(excel.Start(gui::BinDir() + "office_window.exe", "XLMain \"" + (s.root / "office.log") + "\" 0"));
    ASSERT_TRUE(gui::WaitUntil([] { return FindWindowA("XLMain", nullptr) != nullptr; }, 10000));
    gui::Program p;
    ASSERT_TRUE(p.Start(installer_test::Punctaloc(), s.languageDir));
    HWND hwnd = installer_test::WaitForOfficeDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 5000));
    EXPECT_EQ(gui::Narrow(Title()), gui::Narrow(gui::Text(hwnd)));
    EXPECT_EQ(gui::Narrow(punctaloc.String(IDS_OFFICE_RUNNING, lang)), gui::Narrow(gui::ItemText(hwnd, IDC_STATUS)));
    TemplateDialog office(punctaloc.Module(), IDD_OFFICE, lang);
    for (int nId : {IDC_CLOSE_OFFICE, IDCANCEL}) {
        EXPECT_EQ(gui::Narrow(dialogs::WindowText(GetDlgItem(office.Window(), nId))),
                  gui::Narrow(gui::ItemText(hwnd, nId)));
    }
    EXPECT_TRUE(WaitFocus(hwnd, IDCANCEL));
    ASSERT_TRUE(gui::Activate(hwnd));
    ExpectTabWalk(hwnd, {IDC_CLOSE_OFFICE, IDCANCEL});
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(p.WaitExit(10000));
    EXPECT_TRUE(s.AppFiles().empty());
    EXPECT_TRUE(excel.Running()) << "Excel was not asked to close";
}

// Resurgo with no resurgo.ini: its dialogs' own texts in the language are its defaults; Escape says No.
TEST_F(UiLanguage, ResurgoPromptReadsTheLanguageAndEscapeLaunchesNothing) {
    TempDir dir;
    std::string app = dir / "app\\";
    TempDir::MakeDir(app);
    ASSERT_TRUE(CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (app + "Punctr.exe").c_str(), FALSE));
    SavedValue srcDir(HKEY_LOCAL_MACHINE, kSrcDirKey, "");
    SavedValue newInstallation(HKEY_CURRENT_USER, kAppKey, "NewInstallation");
    srcDir.Set(app);
    newInstallation.Set("True");
    gui::Program p;
    ASSERT_TRUE(p.Start(gui::ProgramDir() + "Resurgo.exe", "", dir.Path()));
    HWND hwnd = gui::WaitForWindow(p.Pid(), L"", 10000);
    ASSERT_NE(nullptr, hwnd);
    TemplateDialog prompt(resurgo.Module(), IDD_LAUNCH_PROMPT, lang);
    EXPECT_EQ(gui::Narrow(dialogs::WindowText(prompt.Window())), gui::Narrow(gui::Text(hwnd)));
    ExpectTemplateTexts(hwnd, resurgo, IDD_LAUNCH_PROMPT, lang);
    EXPECT_TRUE(WaitFocus(hwnd, IDOK)) << "Yes first";
    ASSERT_TRUE(gui::Activate(hwnd));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(p.WaitExit(10000));
    EXPECT_FALSE(TempDir::Exists(app + "punctr_started.txt"));
}

// The wait dialog reads resurgo.ini after its first second; a text the file lacks stays the dialog's own.
TEST_F(UiLanguage, ResurgoWaitDialogKeepsItsLanguageWhereResurgoIniHasNoText) {
    TempDir dir;
    std::string app = dir / "app\\";
    TempDir::MakeDir(app);
    TempDir::WriteFile(app + "resurgo.ini", "[RESURGO]\r\nLanguage=Pirate\r\n[Pirate]\r\nMessage1=Arr, wait\r\n");
    SavedValue srcDir(HKEY_LOCAL_MACHINE, kSrcDirKey, "");
    srcDir.Set(app);
    HWND hwndWatched =
        CreateWindowExW(0, L"STATIC", L"watched", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwndWatched);
    char szHandle[32];
    std::snprintf(szHandle, sizeof szHandle, "%X", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hwndWatched)));
    gui::Program p;
    ASSERT_TRUE(p.Start(gui::ProgramDir() + "Resurgo.exe", szHandle, dir.Path()));
    TemplateDialog wait(resurgo.Module(), IDD_WAIT, lang);
    std::wstring caption = dialogs::WindowText(wait.Window());
    HWND hwnd = gui::WaitForWindow(p.Pid(), caption, 10000);
    ASSERT_NE(nullptr, hwnd) << "no wait dialog captioned \"" << gui::Narrow(caption) << "\"";
    EXPECT_EQ(gui::Narrow(dialogs::WindowText(GetDlgItem(wait.Window(), IDC_WAIT_TEXT))),
              gui::Narrow(gui::ItemText(hwnd, IDC_WAIT_TEXT)));
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwnd, IDC_WAIT_TEXT) == L"Arr, wait"; }, 5000));
    EXPECT_EQ(gui::Narrow(caption), gui::Narrow(gui::Text(hwnd)));
    DestroyWindow(hwndWatched);
    EXPECT_TRUE(p.WaitExit(10000));
}
