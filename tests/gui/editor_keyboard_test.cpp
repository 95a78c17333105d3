// The editor and its target dialog from the keyboard alone: Tab, Enter, Escape, Space, arrows.
#include "tests/gui/editor_fixture.h"

using editor::Session;

namespace {

// Returns -1 when no control has the focus, a value that matches none of the ids used in these
// tests.
int FocusedId(HWND hwndDlg) {
    HWND hwndFocus = gui::FocusedControl(hwndDlg);
    return hwndFocus ? GetDlgCtrlID(hwndFocus) : -1;
}

// Tabs until control nId has the focus (at most a round of the dialog).
bool TabTo(HWND hwndDlg, int nId) {
    // The focus is checked before each Tab, so a control that already has it costs no key press.
    // The check after the loop covers the fourteenth Tab.
    for (int i = 0; i < 14; ++i) {
        if (FocusedId(hwndDlg) == nId) return true;
        gui::PressKey(VK_TAB);
    }
    return FocusedId(hwndDlg) == nId;
}

}  // namespace

// With no pack in hand the mask is 0, so Tab may stop only at Open..., New... and the closing
// button.
TEST(EditorKeyboard, TabVisitsOnlyEnabledControlsAndEscapeEnds) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_TRUE(gui::Activate(s.hwnd));
    EXPECT_EQ(1007, FocusedId(s.hwnd)) << "Open... first";
    std::vector<int> order;
    // Three stops and four Tabs: the third comes back to Open... and the fourth reaches New...
    // again, which shows that the order wraps round.
    for (int i = 0; i < 4; ++i) {
        gui::PressKey(VK_TAB);
        order.push_back(FocusedId(s.hwnd));
    }
    EXPECT_EQ((std::vector<int>{1008, IDOK, 1007, 1008}), order);
    gui::PressKey(VK_ESCAPE);
    EXPECT_TRUE(s.program.WaitExit(editor::kWait));
}

// Open... has the focus at the start, so Enter alone must bring up its dialog. Cancelling leaves
// the caption and the mask as they were.
TEST(EditorKeyboard, EnterOpensTheOpenDialogAndEscapeCancelsIt) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_TRUE(gui::Activate(s.hwnd));
    gui::PressKey(VK_RETURN);
    HWND hwndOpen = s.Dialog(0, &editor::kOpenTitle);
    ASSERT_NE(nullptr, hwndOpen);
    ASSERT_TRUE(gui::Activate(hwndOpen));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(gui::WaitGone(hwndOpen, editor::kWait));
    EXPECT_EQ(editor::kAppTitle, s.Caption());
    EXPECT_EQ(0, s.Mask());
    EXPECT_TRUE(gui::WaitUntil([&] { return FocusedId(s.hwnd) == 1007; }, 3000)) << "focus back on Open...";
}

// Follows the list selection and the focus through a whole edit, from typing the title to a save
// that disables the button just pressed.
TEST(EditorKeyboard, SpaceTogglesLinesAndFocusSurvivesDisabledSave) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.dll", "a");
    TempDir::WriteFile(s.dir / "b.dll", "b");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "keys.olp"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "b.dll", L"y"));
    // LB_SETSEL with index -1 applies to the whole list. Added lines arrive selected, and the
    // counts below must start from none.
    s.Select(-1, false);

    ASSERT_TRUE(gui::Activate(s.hwnd));
    ASSERT_TRUE(TabTo(s.hwnd, 1006));
    gui::TypeText(L"Keys");
    // The typed title adds Save, bit value 4, to the 51 of a new pack: 51 + 4 = 55.
    EXPECT_TRUE(s.WaitMask(55));
    ASSERT_TRUE(TabTo(s.hwnd, 1000));
    // Home puts the caret on the first line. In a multiple-selection list the arrows move the
    // caret without selecting, so only Space changes the count: 1, 2, then 1 again.
    gui::PressKey(VK_HOME);
    gui::PressKey(VK_SPACE);
    EXPECT_EQ(1, s.SelectedCount());
    gui::PressKey(VK_DOWN);
    gui::PressKey(VK_SPACE);
    EXPECT_EQ(2, s.SelectedCount());
    gui::PressKey(VK_SPACE);
    EXPECT_EQ(1, s.SelectedCount()) << "Space toggles the line under the caret";

    // Save from the keyboard: mask 56 disables Save, and the focus moves on instead of vanishing.
    ASSERT_TRUE(TabTo(s.hwnd, 1009));
    gui::PressKey(VK_SPACE);
    // The first line is still selected here. That is needed for 56, as a save with no line
    // selected leaves the mask at 55.
    ASSERT_TRUE(s.WaitMask(56));
    int nFocus = FocusedId(s.hwnd);
    EXPECT_NE(-1, nFocus);
    EXPECT_NE(1009, nFocus);
    EXPECT_TRUE(nFocus > 0 && gui::Enabled(s.hwnd, nFocus));
}

// First cancels the target dialog, then fills it in and accepts it, using keys for everything
// inside that dialog.
TEST(EditorKeyboard, TargetDialogByKeysAlone) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.dll", "a");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "keys.olp"));

    // Escape in the target dialog adds nothing.
    s.Press(1001);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "a.dll"));
    HWND hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    ASSERT_TRUE(gui::Activate(hwndTarget));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
    EXPECT_TRUE(s.Lines().empty());
    // Start has cleared the settings, so a stored target could only come from the cancelled
    // dialog.
    EXPECT_TRUE(editor::StoredTarget().empty());

    s.Press(1001);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "a.dll"));
    hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    ASSERT_TRUE(gui::Activate(hwndTarget));
    EXPECT_EQ(1004, FocusedId(hwndTarget)) << "the edit box is disabled: the first radio button has the focus";
    gui::PressKey(VK_SPACE);
    EXPECT_EQ(L"[HKEY_CURRENT_USER]\\", gui::ItemText(hwndTarget, 1003));
    EXPECT_TRUE(gui::Enabled(hwndTarget, 1003));
    // Arrows move between the two radio buttons and choose as they go.
    struct Step {
        // The radio button that has the focus and the check mark after the key press: 1005 for a
        // relative target, 1004 for a registry one.
        int nFocus;
        const wchar_t* edit;
        bool bCombo;
    } steps[] = {{1005, L"", false}, {1004, L"[HKEY_CURRENT_USER]\\", true}, {1005, L"", false}};
    // The group has two buttons, so Up wraps round: from 1004 to 1005, back to 1004, and to 1005
    // again. The walk ends on the relative target with an empty box, which the steps after the
    // loop rely on.
    for (const Step& step : steps) {
        gui::PressKey(VK_UP);
        int nOther = step.nFocus == 1004 ? 1005 : 1004;
        EXPECT_EQ(step.nFocus, FocusedId(hwndTarget));
        EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(hwndTarget, step.nFocus), BM_GETCHECK, 0, 0));
        EXPECT_EQ(BST_UNCHECKED, SendMessageW(GetDlgItem(hwndTarget, nOther), BM_GETCHECK, 0, 0)) << "one group";
        EXPECT_EQ(step.edit, gui::ItemText(hwndTarget, 1003));
        EXPECT_EQ(step.bCombo, gui::Enabled(hwndTarget, 1013));
    }
    // An empty relative target cannot be accepted; the first typed text enables OK.
    EXPECT_FALSE(gui::Enabled(hwndTarget, IDOK));
    ASSERT_TRUE(TabTo(hwndTarget, 1003));
    gui::TypeText(L"..\\lang");
    EXPECT_TRUE(gui::Enabled(hwndTarget, IDOK));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
    // The line is added by the editor after the target dialog has gone, so the list is polled and
    // not read once.
    EXPECT_TRUE(gui::WaitUntil([&] { return s.Lines() == std::vector<std::wstring>{L"a.dll\t..\\lang"}; }, 3000));
}
