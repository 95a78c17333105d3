// The Office check end to end: stand-in Word and Excel windows, the real Punctaloc.exe in front of them.
#include <gtest/gtest.h>

#include "tests/gui/installer_support.h"

using namespace installer_test;

namespace {

const int IDC_STATUS = 1012;
const int IDC_CLOSE_OFFICE = 1001;
const wchar_t* const kOfficeText =
    L"Punctara has detected that some Microsoft Applications are running on the system. In order to continue "
    L"the installation of a new Language Interface, these applications need to be shut down.";

struct OfficeSetup : LanguageFolder {
    std::string log = root / "office.log";
    gui::Program word;
    gui::Program excel;

    // Starts a stand-in main window and waits until it exists.
    void Start(gui::Program& program, const char* pszClass, int nRefusals = 0) {
        ASSERT_TRUE(program.Start(gui::BinDir() + "office_window.exe",
                                  std::string(pszClass) + " \"" + log + "\" " + std::to_string(nRefusals)));
        ASSERT_TRUE(gui::WaitUntil([&] { return FindWindowA(pszClass, nullptr) != nullptr; }, 10000));
    }
    std::string Log() const { return TempDir::ReadFile(log); }
};

TEST(OfficeCheck, TextAndButtonAfterTheFirstTickThenClosedByHand) {
    OfficeSetup s;
    s.AddPack("en.olp", "English");
    s.Start(s.word, "OpusApp");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));

    HWND hwnd = WaitForOfficeDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(kCaption, gui::Text(hwnd));
    // Until the first tick the template's text shows and the button is hidden. The text is read
    // first: the dialog answers that only between ticks, so a hidden button read after it means the
    // tick has not come yet.
    std::wstring firstText = gui::ItemText(hwnd, IDC_STATUS);
    if (!gui::Visible(hwnd, IDC_CLOSE_OFFICE)) {
        EXPECT_EQ(L"Checking if Microsoft Office applications are running...", firstText);
    }
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 5000));
    EXPECT_EQ(kOfficeText, gui::ItemText(hwnd, IDC_STATUS));
    EXPECT_EQ(L"Close Microsoft Applications", gui::ItemText(hwnd, IDC_CLOSE_OFFICE));
    EXPECT_TRUE(gui::HoldsFor([&] { return IsWindowVisible(hwnd) != 0; }, 700, "the dialog waits while Word runs"));

    // The user closes Word without the button: the next tick ends the check (7) and the choice follows.
    PostMessageA(FindWindowA("OpusApp", nullptr), WM_CLOSE, 0, 0);
    ASSERT_TRUE(gui::WaitGone(hwnd, 5000));
    HWND hwndLanguage = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwndLanguage);
    ASSERT_TRUE(WaitChoosing(hwndLanguage));
    gui::Click(hwndLanguage, IDOK);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_TRUE(s.Installed("English"));
}

TEST(OfficeCheck, WordIsAskedFirstThenExcelByTheButtonPressedForTheUser) {
    OfficeSetup s;
    s.AddPack("en.olp", "English");
    std::string answerFile = s.root / "answer.ini";
    TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=English\r\n");
    s.Start(s.word, "OpusApp", 1);  // Word stays after the first request, as if its user said Cancel
    s.Start(s.excel, "XLMain");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile));

    HWND hwnd = WaitForOfficeDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 5000));
    const std::string kOpened = "OpusApp open\r\nXLMain open\r\n";
    ASSERT_EQ(kOpened, s.Log());

    gui::Click(hwnd, IDC_CLOSE_OFFICE);
    ASSERT_TRUE(gui::WaitUntil([&] { return s.Log() == kOpened + "OpusApp close\r\n"; }, 5000)) << s.Log();
    EXPECT_TRUE(gui::HoldsFor([&] { return s.Log() == kOpened + "OpusApp close\r\n" && IsWindowVisible(hwnd); }, 1200,
                              "two ticks with Word still there leave Excel alone"))
        << s.Log();
    EXPECT_TRUE(s.AppFiles().empty()) << "silent mode waits for the Office check";

    // Pressed again, Word goes; the next tick presses the button for Excel; then the install runs.
    gui::Click(hwnd, IDC_CLOSE_OFFICE);
    ASSERT_TRUE(s.word.WaitExit(5000));
    ASSERT_TRUE(s.excel.WaitExit(5000));
    EXPECT_EQ(kOpened + "OpusApp close\r\nOpusApp close\r\nXLMain close\r\n", s.Log());
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_TRUE(s.Installed("English"));
}

TEST(OfficeCheck, EscapeOrEnterEndsTheRunWithNothingInstalled) {
    const WORD keys[] = {VK_ESCAPE, VK_RETURN};
    for (WORD vk : keys) {
        SCOPED_TRACE(vk);
        OfficeSetup s;
        s.AddPack("en.olp", "English");
        std::string answerFile = s.root / "answer.ini";
        TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=English\r\n");
        s.Start(s.excel, "XLMain");
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir + " /SI=" + answerFile));

        HWND hwnd = WaitForOfficeDialog(p.Pid());
        ASSERT_NE(nullptr, hwnd);
        ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 5000));
        EXPECT_TRUE(WaitFocus(hwnd, IDCANCEL));
        ASSERT_TRUE(Activate(hwnd));
        gui::PressKey(vk);
        ASSERT_TRUE(p.WaitExit(10000));
        EXPECT_TRUE(s.AppFiles().empty());
        EXPECT_EQ("XLMain open\r\n", s.Log()) << "Excel was not asked to close";
        EXPECT_TRUE(s.excel.Running());
    }
}

TEST(OfficeCheck, TabReachesTheCloseButtonAndSpacePressesIt) {
    OfficeSetup s;
    s.AddPack("en.olp", "English");
    s.Start(s.excel, "XLMain");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForOfficeDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 5000));
    ASSERT_TRUE(Activate(hwnd));
    gui::PressKey(VK_TAB);
    ASSERT_TRUE(WaitFocus(hwnd, IDC_CLOSE_OFFICE));
    gui::PressKey(VK_SPACE);
    ASSERT_TRUE(s.excel.WaitExit(5000));
    ASSERT_TRUE(gui::WaitGone(hwnd, 5000));
    HWND hwndLanguage = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwndLanguage);
}

}  // namespace
