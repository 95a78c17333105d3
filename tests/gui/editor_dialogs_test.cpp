// The editor's file dialogs and target dialog: the Save hook's extension rule, the browsed
// title, the target dialog's first state and memory, a failed save, Close and Escape.
#include <cstring>

#include "pack/pack.h"
#include "tests/gui/editor_fixture.h"

using editor::Session;

namespace {

// Picks entry nIndex (from 0) of the dialog's file type list. CB_SETCURSEL tells the parent
// nothing, so the notification a user's choice would cause is sent by hand. Both messages are
// sent, not posted: on return the dialog has handled the change, and the name box can be read
// without waiting.
void ChooseType(HWND hwndDlg, int nIndex) {
    HWND hwndCombo = GetDlgItem(hwndDlg, 1136);
    SendMessageW(hwndCombo, CB_SETCURSEL, nIndex, 0);
    SendMessageW(hwndDlg, WM_COMMAND, MAKEWPARAM(1136, CBN_SELENDOK), reinterpret_cast<LPARAM>(hwndCombo));
}

// Carries the result out of FindTitleBox. The callback writes found only on a match, so the caller
// must set it to null first.
struct ChildFind {
    HWND found;
};
// EnumChildWindows also reaches children of children, where GetDlgItem sees direct children only,
// so the box is found when it sits in a panel inside the dialog. FALSE ends the walk at the first
// match.
BOOL CALLBACK FindTitleBox(HWND hwnd, LPARAM lParam) {
    wchar_t szClass[32];
    GetClassNameW(hwnd, szClass, 32);
    // Both id and class must match, so another kind of control that happens to have id 1006 is
    // passed over.
    if (GetDlgCtrlID(hwnd) == 1006 && lstrcmpiW(szClass, L"Edit") == 0) {
        reinterpret_cast<ChildFind*>(lParam)->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Type 1 is expected to give the extension .* and type 0 to give .olp. A name is cut at its first
// dot and loses its folder: C:\Temp\my.pack.txt becomes my.* and then my.olp. An empty name leaves
// just the extension.
TEST(EditorSaveDialog, TypeChangeAndConfirmKeepTheExtensionInLine) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    s.Press(1008);
    HWND hwndSave = s.Dialog(editor::kFileNameBox, &editor::kNewTitle);
    ASSERT_NE(nullptr, hwndSave);
    struct Case {
        const wchar_t* typed;
        int nType;
        const wchar_t* shown;
    } cases[] = {
        {L"mypack.olp", 1, L"mypack.*"},
        {nullptr, 0, L"mypack.olp"},
        {L"C:\\Temp\\my.pack.txt", 1, L"my.*"},
        {L"C:\\Temp\\my.pack.txt", 0, L"my.olp"},
        {L"", 1, L".*"},
        {L"", 0, L".olp"},
    };
    for (const Case& c : cases) {
        // A null name leaves the box as the row before left it, so the order of the rows matters:
        // the second row starts from mypack.* and must turn it into mypack.olp.
        if (c.typed) editor::SetText(hwndSave, editor::kFileNameBox, c.typed);
        ChooseType(hwndSave, c.nType);
        EXPECT_EQ(c.shown, gui::ItemText(hwndSave, editor::kFileNameBox)) << (c.typed ? gui::Narrow(c.typed) : "");
    }
    gui::Click(hwndSave, IDCANCEL);
    ASSERT_TRUE(gui::WaitGone(hwndSave, editor::kWait));
    EXPECT_EQ(0, s.Mask()) << "a cancelled New... changes nothing";
}

TEST(EditorSaveDialog, CreatedFileAgreesWithTheNameBox) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // Wine returns x.OLP for the name x.OLP (it has an extension); the box then shows x.OLP.olp.
    // The caption names the file Save writes; New... itself writes none.
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "x.OLP"));
    EXPECT_EQ(editor::kAppTitle + L"-" + gui::Widen(s.dir / "x.OLP.olp"), s.Caption());
    EXPECT_FALSE(TempDir::Exists(s.dir / "x.OLP.olp"));
    EXPECT_FALSE(TempDir::Exists(s.dir / "x.OLP"));
    EXPECT_TRUE(s.WaitMask(51));
}

// The name entered is a.b, which does not exist; the file in the way is a.b.olp. The question must
// therefore be asked about the completed name.
TEST(EditorSaveDialog, CompletedNameOfAnExistingFileIsAskedFirst) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.b.olp", "keep me");
    const std::wstring warning = L"Warning!";
    // No has to come first: it must leave the file and the editor as they were, so that the second
    // round meets the same question again and can answer Yes.
    for (int nAnswer : {IDNO, IDYES}) {
        s.Press(1008);
        ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kNewTitle, s.dir / "a.b"));
        HWND hwndBox = s.Dialog(0, &warning);
        ASSERT_NE(nullptr, hwndBox);
        gui::Click(hwndBox, nAnswer);
        ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
        if (nAnswer == IDNO) {
            // No is as if cancelled: "File Creation Failed" is not shown, the file is kept. Once the
            // editor's thread answers, it has done with the answer.
            ASSERT_TRUE(gui::WaitAnswers(s.hwnd));
            EXPECT_EQ(nullptr, gui::FindProcessWindow(s.program.Pid(), L"File Creation Failed", true));
            EXPECT_EQ("keep me", TempDir::ReadFile(s.dir / "a.b.olp"));
            EXPECT_EQ(editor::kAppTitle, s.Caption());
            EXPECT_EQ(0, s.Mask());
        }
    }
    // The loop ends with Yes, so from here on the checks are about that answer: the editor has
    // taken the pack on, under its completed name.
    EXPECT_TRUE(s.WaitMask(51));
    EXPECT_EQ(editor::kAppTitle + L"-" + gui::Widen(s.dir / "a.b.olp"), s.Caption());
    EXPECT_EQ("keep me", TempDir::ReadFile(s.dir / "a.b.olp")) << "replaced by Save, not before";
    EXPECT_FALSE(TempDir::Exists(s.dir / "a.b"));
}

TEST(EditorSaveDialog, NewWritesNothingAndCloseLeavesAnExistingPackAsItWas) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const char kPack[] = "an existing pack\0with \xff bytes";
    // The length is given because the text holds a zero byte: without it the string would end
    // after the 16 characters of "an existing pack". The -1 leaves out the literal's own
    // terminator, which makes 29 bytes.
    const std::string packBytes(kPack, sizeof kPack - 1);
    TempDir::WriteFile(s.dir / "keep.olp", packBytes);
    TempDir::WriteFile(s.dir / "a.dll", "a");

    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "fresh.olp"));
    EXPECT_TRUE(s.WaitMask(51));
    EXPECT_EQ(editor::kAppTitle + L"-" + gui::Widen(s.dir / "fresh.olp"), s.Caption());
    EXPECT_FALSE(TempDir::Exists(s.dir / "fresh.olp"));

    // The name of an existing pack: the dialog asks first, and the pack is still whole afterwards.
    s.Press(1008);
    HWND hwndSave = s.Dialog(editor::kFileNameBox, &editor::kNewTitle);
    ASSERT_NE(nullptr, hwndSave);
    editor::SetText(hwndSave, editor::kFileNameBox, gui::Widen(s.dir / "keep.olp"));
    // Click posts the press and returns at once. A sent press would be held here until the
    // overwrite question is answered, and that happens only further down.
    gui::Click(hwndSave, IDOK);
    HWND hwndAsk = s.Dialog(IDYES);
    ASSERT_NE(nullptr, hwndAsk) << "the overwrite question";
    gui::Click(hwndAsk, IDYES);
    ASSERT_TRUE(gui::WaitGone(hwndSave, editor::kWait));
    // The caption is polled because the dialog's window can be gone before the editor has dealt
    // with the chosen name.
    EXPECT_TRUE(gui::WaitUntil(
        [&] { return s.Caption() == editor::kAppTitle + L"-" + gui::Widen(s.dir / "keep.olp"); }, 3000));
    EXPECT_EQ(packBytes, TempDir::ReadFile(s.dir / "keep.olp"));

    // A title and an entry give the editor something unsaved, so leaving keep.olp untouched on
    // Close is a real result. With them the mask goes from 51 to 55.
    editor::SetText(s.hwnd, 1006, L"Unsaved");
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
    EXPECT_TRUE(s.WaitMask(55));
    s.Press(IDOK);
    ASSERT_TRUE(s.program.WaitExit(editor::kWait));
    EXPECT_EQ(packBytes, TempDir::ReadFile(s.dir / "keep.olp"));
    EXPECT_FALSE(TempDir::Exists(s.dir / "fresh.olp"));
}

TEST(EditorOpenDialog, BrowsedPackTitleIsShownInALabelledBox) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::MakeDir(s.dir / "packs");
    // The string starts as 900 zero bytes. The four header numbers fill the first 16, the title's
    // 13 characters follow at offset 16, and the zero after them ends the title.
    std::string pack(120 + 780, '\0');
    const uint32_t header[4] = {PACK_SIGNATURE, 120, 1, 1};
    std::memcpy(&pack[0], header, sizeof header);
    std::memcpy(&pack[16], "Browsed Title", 13);
    TempDir::WriteFile(s.dir / "packs\\only.olp", pack);
    // A file that is no pack shows no title, however its bytes at the title's place read.
    std::string junk = "Not a pack, though long enough to hold a header. " + std::string(120, 'j');
    // The file names set the order in the list: a-junk.olp sorts before only.olp, so Home lands on
    // the junk and End on the pack.
    TempDir::WriteFile(s.dir / "packs\\a-junk.olp", junk);

    s.Press(1007);
    HWND hwndOpen = s.Dialog(0, &editor::kOpenTitle);
    ASSERT_NE(nullptr, hwndOpen);
    ChildFind find{nullptr};
    // The walk is repeated until the box turns up, since the dialog can be found before its title
    // panel has been created.
    ASSERT_TRUE(gui::WaitUntil(
        [&] {
            EnumChildWindows(hwndOpen, FindTitleBox, reinterpret_cast<LPARAM>(&find));
            return find.found != nullptr;
        },
        editor::kWait));
    EXPECT_TRUE(GetWindowLongW(find.found, GWL_STYLE) & ES_READONLY);
    // GW_HWNDPREV gives the sibling just before the box in the window order, which for dialog
    // controls follows the order of the template.
    EXPECT_EQ(L"Title of the selected pack:", gui::Text(GetWindow(find.found, GW_HWNDPREV))) << "its label comes first";
    // Box and label lie inside the Open dialog: the panel's template is no wider than the dialog.
    RECT rcOpen;
    GetClientRect(hwndOpen, &rcOpen);
    // GetWindowRect below gives screen coordinates, so the client area is turned into the same.
    // The two points are the rectangle's top left and bottom right corners.
    MapWindowPoints(hwndOpen, nullptr, reinterpret_cast<POINT*>(&rcOpen), 2);
    for (HWND hwndPart : {find.found, GetWindow(find.found, GW_HWNDPREV)}) {
        RECT rcPart;
        GetWindowRect(hwndPart, &rcPart);
        EXPECT_LE(rcPart.right, rcOpen.right) << gui::Narrow(gui::Text(hwndPart)) << " ends past the dialog's edge";
        EXPECT_GE(rcPart.left, rcOpen.left);
    }

    // Into the folder, then onto its files with the keyboard.
    editor::SetText(hwndOpen, editor::kFileNameBox, gui::Widen(s.dir / "packs"));
    gui::Click(hwndOpen, IDOK);
    // The keys must wait until the dialog shows the new folder, or they would move through the
    // files of the old one.
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwndOpen, 1137) == L"packs"; }, editor::kWait));
    ASSERT_NE(nullptr, editor::FocusFileList(hwndOpen));
    // The pack is selected before the junk: the box then holds a title that has to disappear. The
    // other way round, an empty box would prove nothing about the junk file.
    gui::PressKey(VK_END);
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::Text(find.found) == L"Browsed Title"; }, editor::kWait));
    gui::PressKey(VK_HOME);
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::Text(find.found).empty(); }, editor::kWait))
        << gui::Narrow(gui::Text(find.found));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(gui::WaitGone(hwndOpen, editor::kWait));
}

TEST(EditorTargetDialog, FirstRunStateAndTheRememberedAnswer) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.dll", "a");
    TempDir::WriteFile(s.dir / "b.dll", "b");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "t.olp"));

    s.Press(1001);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "a.dll"));
    HWND hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    EXPECT_EQ(editor::kAppTitle, gui::Text(hwndTarget));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(GetDlgItem(hwndTarget, 1004), BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(GetDlgItem(hwndTarget, 1005), BM_GETCHECK, 0, 0));
    EXPECT_FALSE(gui::Enabled(hwndTarget, 1003));
    EXPECT_FALSE(gui::Enabled(hwndTarget, IDOK));
    EXPECT_EQ(L"[HKEY_CURRENT_USER]\\", gui::ItemText(hwndTarget, 1013));
    // The sorted root list, and the combo box's own label before it.
    std::vector<std::wstring> roots;
    for (int i = 0; i < 2; ++i) {
        wchar_t sz[64];
        SendMessageW(GetDlgItem(hwndTarget, 1013), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(sz));
        roots.push_back(sz);
    }
    // The vector is compared whole, so the order of the two roots counts as well as their text.
    EXPECT_EQ((std::vector<std::wstring>{L"[HKEY_CURRENT_USER]\\", L"[HKEY_LOCAL_MACHINE]\\"}), roots);
    EXPECT_EQ(L"Registry root:", gui::Text(GetWindow(GetDlgItem(hwndTarget, 1013), GW_HWNDPREV)));

    // Registry first, then Relative: the combo follows, the typed text goes.
    editor::ClickNow(hwndTarget, 1004);
    editor::SetText(hwndTarget, 1003, L"[HKEY_CURRENT_USER]\\Software\\X");
    editor::ClickNow(hwndTarget, 1005);
    EXPECT_EQ(L"", gui::ItemText(hwndTarget, 1003));
    EXPECT_FALSE(gui::Enabled(hwndTarget, 1013));
    // Cancel must add no line to the list, yet the radio button chosen here still has an effect on
    // the next dialog, as the Enabled check there shows.
    gui::Click(hwndTarget, IDCANCEL);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
    EXPECT_TRUE(s.Lines().empty());

    // The edit box stays enabled for the run once a radio button was chosen.
    s.Press(1001);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "a.dll"));
    hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    EXPECT_TRUE(gui::Enabled(hwndTarget, 1003));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(GetDlgItem(hwndTarget, 1004), BM_GETCHECK, 0, 0));
    editor::SetText(hwndTarget, 1003, L"plain");
    gui::Click(hwndTarget, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
    std::vector<unsigned char> stored = editor::StoredTarget();
    // The size is asserted first, so a missing or differently sized value ends the test before
    // memcpy reads from it.
    ASSERT_EQ(520u, stored.size());
    LastTarget last;
    std::memcpy(&last, stored.data(), sizeof last);
    EXPECT_EQ(0, last.bRegistryTarget) << "neither radio button: not a registry target";
    EXPECT_EQ(0, last.bLocalMachineRoot);
    EXPECT_STREQ("plain", last.szTargetDir);

    // A stored registry answer opens the next dialog with it.
    editor::WriteLastTarget(1, 1, "[HKEY_LOCAL_MACHINE]\\Software\\Y");
    s.Press(1001);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "b.dll"));
    hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(hwndTarget, 1004), BM_GETCHECK, 0, 0));
    EXPECT_TRUE(gui::Enabled(hwndTarget, 1013));
    EXPECT_EQ(L"[HKEY_LOCAL_MACHINE]\\", gui::ItemText(hwndTarget, 1013));
    EXPECT_EQ(L"[HKEY_LOCAL_MACHINE]\\Software\\Y", gui::ItemText(hwndTarget, 1003));
    gui::Click(hwndTarget, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
    // Each line is the file name, a tab and the target. The single a.dll line comes from the
    // second dialog, as the first was cancelled.
    EXPECT_TRUE(gui::WaitUntil(
        [&] {
            return s.Lines() ==
                   std::vector<std::wstring>{L"a.dll\tplain", L"b.dll\t[HKEY_LOCAL_MACHINE]\\Software\\Y"};
        },
        3000));
}

TEST(EditorSave, FailedSaveIsNamedAndKeepsTheModeAndTheCaption) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.dll", "a");
    const std::string packPath = s.dir / "blocked.olp";
    ASSERT_NO_FATAL_FAILURE(s.NewPack(packPath));
    editor::SetText(s.hwnd, 1006, L"Title");
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
    ASSERT_TRUE(s.WaitMask(55));
    const std::wstring caption = s.Caption();
    // A folder where the pack should go: the pack cannot be written.
    TempDir::MakeDir(packPath);
    s.Press(1009);
    const std::wstring warning = L"Warning!";
    HWND hwndBox = s.Dialog(0xFFFF, &warning);
    ASSERT_NE(nullptr, hwndBox) << "a failed Save says so";
    EXPECT_EQ(L"Could not save " + gui::Widen(packPath), gui::ItemText(hwndBox, 0xFFFF));
    gui::Click(hwndBox, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
    // The box being gone does not mean that Save has returned. This sent message is answered only
    // when the editor's thread gets to it, after which mode and caption are settled.
    SendMessageW(s.hwnd, WM_NULL, 0, 0);
    EXPECT_EQ(55, s.Mask()) << "EditorMode stays 2";
    EXPECT_EQ(caption, s.Caption());
    // Once the way is free, the same Save works and ends the editing.
    ASSERT_TRUE(RemoveDirectoryA(packPath.c_str()));
    editor::ClickNow(s.hwnd, 1009);
    EXPECT_EQ(56, s.Mask());
    // The pack must be larger than its 120-byte header, so it holds more than a title.
    EXPECT_GT(TempDir::ReadFile(packPath).size(), 120u);
}

TEST(EditorClose, CloseAndEscapeEndTheProgramWithoutAsking) {
    // Each round ends the program, so each needs a Session of its own.
    for (bool bEscape : {false, true}) {
        Session s;
        ASSERT_NO_FATAL_FAILURE(s.Start());
        TempDir::WriteFile(s.dir / "a.dll", "a");
        ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "c.olp"));
        ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
        if (bEscape) {
            // PressKey sends to whichever window is in the foreground, so the editor has to be
            // brought there first. The button press in the other branch needs no focus.
            ASSERT_TRUE(gui::Activate(s.hwnd));
            gui::PressKey(VK_ESCAPE);
        } else {
            s.Press(IDOK);
        }
        ASSERT_TRUE(s.program.WaitExit(editor::kWait)) << (bEscape ? "Escape" : "Close");
        EXPECT_FALSE(TempDir::Exists(s.dir / "c.olp")) << "nothing saved on the way out";
    }
}

TEST(EditorOpenDialog, MissingFileGivesFileCreationFailed) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    s.Press(1007);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kOpenTitle, s.dir / "missing.olp"));
    HWND hwndBox = s.Dialog(0xFFFF);  // the message box's text control
    ASSERT_NE(nullptr, hwndBox);
    EXPECT_EQ(L"File Creation Failed", gui::ItemText(hwndBox, 0xFFFF));
    EXPECT_EQ(L"Error", gui::Text(hwndBox)) << "the system's own caption";
    gui::Click(hwndBox, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
    EXPECT_EQ(editor::kAppTitle, s.Caption()) << "as if cancelled";
    // The mask is still 0, the value it has before a pack is opened or created, so the failed open
    // has not started any editing.
    EXPECT_EQ(0, s.Mask());
}
