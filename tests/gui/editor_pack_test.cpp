// The editor end to end: start state, New..., Add..., Save, Open..., Delete..., the overwrite question.
#include <cstdlib>
#include <cstring>

#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "tests/gui/editor_fixture.h"

using editor::Session;

namespace {

// A pack as the core's reader sees it; empty entries when it does not load.
struct LoadedPack {
    // Zeroed before the load, so pEntries starts as null, which free accepts.
    PackRecord context{};
    int bLoaded = 0;
    explicit LoadedPack(const std::string& path) {
        lstrcpynA(context.szPackagePath, path.c_str(), sizeof context.szPackagePath);
        bLoaded = LoadPack(PlatformFileBackend(), &context);
    }
    // The array belongs to this object. Don't copy a LoadedPack: both copies would free the same
    // array.
    ~LoadedPack() { std::free(context.pEntries); }
    // The index is not checked, so callers assert Count() before they look at an entry.
    const PackEntry& operator[](int i) const { return context.pEntries[i]; }
    int Count() const { return bLoaded ? context.header.nEntries : 0; }
};

// Writes a pack of the given component files (all with relative target "out") with SavePack.
void MakePack(const std::string& path, const char* pszTitle, const std::vector<std::string>& sources) {
    // The entries are zeroed by calloc, and bRegistryTarget stays 0. The source files must already
    // exist, as their lengths are read here.
    PackRecord context{};
    lstrcpynA(context.szPackagePath, path.c_str(), sizeof context.szPackagePath);
    context.header.dwSignature = PACK_SIGNATURE;
    lstrcpynA(context.header.szTitle, pszTitle, sizeof context.header.szTitle);
    context.header.nEntries = static_cast<int32_t>(sources.size());
    context.pEntries = static_cast<PackEntry*>(std::calloc(sources.size(), sizeof(PackEntry)));
    for (size_t i = 0; i < sources.size(); ++i) {
        lstrcpynA(context.pEntries[i].szSourcePath, sources[i].c_str(), PACK_PATH_SIZE);
        context.pEntries[i].nDataSize = GetFileLength(PlatformFileBackend(), sources[i].c_str());
        lstrcpyA(context.pEntries[i].szTargetDir, "out");
    }
    // A failure here returns from this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(1, SavePack(PlatformFileBackend(), &context));
    std::free(context.pEntries);
}

// Open... of a file that does not load: the warning names it, and the editor has finished the
// command once the warning is gone.
void OpenAndDismissTheWarning(Session& s, const std::string& path) {
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(path));
    const std::wstring warning = L"Warning!";
    // A message box gives its text control the id 0xFFFF, so the id and the caption together pick
    // out the warning, and the same id then reads its text.
    HWND hwndBox = s.Dialog(0xFFFF, &warning);
    ASSERT_NE(nullptr, hwndBox);
    EXPECT_EQ(L"Could not open " + gui::Widen(path), gui::ItemText(hwndBox, 0xFFFF));
    gui::Click(hwndBox, IDOK);
    ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
    // WM_NULL does nothing, but SendMessage returns only when the editor's thread takes messages
    // again, which is after it has left the command that showed the warning.
    SendMessageW(s.hwnd, WM_NULL, 0, 0);
}

}  // namespace

// Mask 0 covers the six controls that need a pack; the three buttons outside the mask are checked
// one by one.
TEST(EditorStart, OnlyOpenNewAndCloseAreEnabled) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    EXPECT_EQ(0, s.Mask());
    EXPECT_TRUE(gui::Enabled(s.hwnd, 1007));
    EXPECT_TRUE(gui::Enabled(s.hwnd, 1008));
    EXPECT_TRUE(gui::Enabled(s.hwnd, IDOK));
    EXPECT_EQ(editor::kAppTitle, s.Caption());
    EXPECT_TRUE(s.Lines().empty());
}

// Builds a pack through the dialogs with one relative and one registry target, then compares the
// saved file with what LoadPack and SavePack make of it.
TEST(EditorPack, NewAddSaveWritesWhatTheCoreReadsBack) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::MakeDir(s.dir / "src");
    TempDir::MakeDir(s.dir / "other");
    TempDir::WriteFile(s.dir / "src\\a.dll", "AAAA");
    TempDir::WriteFile(s.dir / "other\\notes.txt", "notes for the pack");
    const std::string packPath = s.dir / "mypack.olp";

    // New... names the pack (the typed name gets the pack extension) and writes nothing yet.
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "mypack"));
    EXPECT_FALSE(TempDir::Exists(packPath));
    EXPECT_EQ(editor::kAppTitle + L"-" + gui::Widen(packPath), s.Caption());
    // 51 is 1 + 2 + 16 + 32: Add..., Delete..., the title box and the list. Save, 4, and Extract,
    // 8, are still missing.
    EXPECT_TRUE(s.WaitMask(51));

    SendMessageW(GetDlgItem(s.hwnd, 1006), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Deutsch"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "src\\a.dll", L"..\\bin"));
    EXPECT_EQ(s.dir / "src", editor::StoredInitialDir()) << "the component's folder, no trailing backslash";
    std::vector<unsigned char> target = editor::StoredTarget();
    // The size is asserted before the memcpy, which reads sizeof last bytes from the vector.
    ASSERT_EQ(520u, target.size());
    LastTarget last;
    std::memcpy(&last, target.data(), sizeof last);
    EXPECT_EQ(0, last.bRegistryTarget);
    EXPECT_EQ(0, last.bLocalMachineRoot);
    EXPECT_STREQ("..\\bin", last.szTargetDir);
    EXPECT_TRUE(s.WaitMask(55)) << "a title and an entry make the pack savable";

    // Root position 1 is the local machine. The stored target keeps the bracketed root in its text
    // as well as in the flag.
    ASSERT_NO_FATAL_FAILURE(s.AddRegistry(s.dir / "other\\notes.txt", 1, L"Software\\Orvane\\Docs"));
    target = editor::StoredTarget();
    ASSERT_EQ(520u, target.size());
    std::memcpy(&last, target.data(), sizeof last);
    EXPECT_EQ(1, last.bRegistryTarget);
    EXPECT_EQ(1, last.bLocalMachineRoot);
    EXPECT_STREQ("[HKEY_LOCAL_MACHINE]\\Software\\Orvane\\Docs", last.szTargetDir);
    EXPECT_EQ(s.dir / "other", editor::StoredInitialDir());

    EXPECT_EQ((std::vector<std::wstring>{L"a.dll\t..\\bin", L"notes.txt\t[HKEY_LOCAL_MACHINE]\\Software\\Orvane\\Docs"}),
              s.Lines());
    // Each added line joins the selection, so both are selected when Save is pressed; the mask
    // after the save depends on that.
    EXPECT_EQ(2, s.SelectedCount());

    s.Press(1009);
    // Saved: EditorMode 1 with lines selected, so the pack is no longer edited.
    EXPECT_TRUE(s.WaitMask(56));
    LoadedPack saved(packPath);
    ASSERT_EQ(1, saved.bLoaded);
    EXPECT_STREQ("Deutsch", saved.context.header.szTitle);
    ASSERT_EQ(2, saved.Count());
    EXPECT_EQ(s.dir / "src\\a.dll", saved[0].szSourcePath);
    // The lengths are those of the component files: "AAAA" has 4 bytes and "notes for the pack"
    // has 18.
    EXPECT_EQ(4, saved[0].nDataSize);
    EXPECT_EQ(0, saved[0].bRegistryTarget);
    EXPECT_STREQ("..\\bin", saved[0].szTargetDir);
    EXPECT_EQ(s.dir / "other\\notes.txt", saved[1].szSourcePath);
    EXPECT_EQ(18, saved[1].nDataSize);
    EXPECT_EQ(1, saved[1].bRegistryTarget);
    EXPECT_STREQ("[HKEY_LOCAL_MACHINE]\\Software\\Orvane\\Docs", saved[1].szTargetDir);

    // The core's writer makes the very same bytes from the same entries.
    const std::string again = s.dir / "again.olp";
    // Only the path in the loaded record changes, so title, entries and targets go into the second
    // file just as they were read from the first.
    lstrcpynA(saved.context.szPackagePath, again.c_str(), sizeof saved.context.szPackagePath);
    ASSERT_EQ(1, SavePack(PlatformFileBackend(), &saved.context));
    EXPECT_EQ(TempDir::ReadFile(again), TempDir::ReadFile(packPath));
    // The header takes 120 bytes and each entry 780, followed by the contents: 120 + 1560 + 4 + 18
    // = 1702.
    EXPECT_EQ(120u + 2 * 780u + 4 + 18, TempDir::ReadFile(packPath).size());
}

// The pack is written by MakePack and not by the editor, so this checks opening apart from saving.
TEST(EditorPack, OpenSelectsEveryLineAndShowsTheTitle) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "one.dll", "1");
    TempDir::WriteFile(s.dir / "two.dll", "22");
    TempDir::WriteFile(s.dir / "three.dll", "333");
    ASSERT_NO_FATAL_FAILURE(MakePack(s.dir / "fr.olp", "Francais", {s.dir / "one.dll", s.dir / "two.dll", s.dir / "three.dll"}));

    ASSERT_NO_FATAL_FAILURE(s.OpenPack(s.dir / "fr.olp"));
    // An opened pack comes up in the same state as one just saved: it can be extracted, while
    // Add..., Delete... and Save are disabled.
    EXPECT_TRUE(s.WaitMask(56));
    EXPECT_EQ((std::vector<std::wstring>{L"one.dll\tout", L"two.dll\tout", L"three.dll\tout"}), s.Lines());
    EXPECT_EQ(3, s.SelectedCount());
    EXPECT_EQ(L"Francais", gui::ItemText(s.hwnd, 1006));
    EXPECT_EQ(editor::kAppTitle + L"-" + gui::Widen(s.dir / "fr.olp"), s.Caption());
}

// A failed Open... is tried twice, with no pack in hand and then over an unsaved one, because the
// second case has a path, lines and a title to lose.
TEST(EditorPack, FailedOpenKeepsThePackAndWhereSaveWritesIt) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // 200 bytes are more than the 120 of a header, so the file is not refused merely for being too
    // short to hold one.
    const std::string notAPack(200, 'x');
    TempDir::WriteFile(s.dir / "bad.olp", notAPack);
    TempDir::WriteFile(s.dir / "a.dll", "AAAA");

    // Before any pack: the file is named in a warning, and nothing changes, the caption included.
    ASSERT_NO_FATAL_FAILURE(OpenAndDismissTheWarning(s, s.dir / "bad.olp"));
    EXPECT_EQ(editor::kAppTitle, s.Caption());
    EXPECT_EQ(0, s.Mask());
    EXPECT_TRUE(s.Lines().empty());

    // While a new pack is filled: its path, caption, lines, title and mode stay.
    const std::string packPath = s.dir / "new.olp";
    ASSERT_NO_FATAL_FAILURE(s.NewPack(packPath));
    editor::SetText(s.hwnd, 1006, L"Neu");
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
    // The new pack must be savable before the failed open, or the 55 checked after it would not
    // show that the state was kept.
    ASSERT_TRUE(s.WaitMask(55));
    const std::wstring caption = s.Caption();
    ASSERT_EQ(editor::kAppTitle + L"-" + gui::Widen(packPath), caption);
    ASSERT_NO_FATAL_FAILURE(OpenAndDismissTheWarning(s, s.dir / "bad.olp"));
    EXPECT_EQ(caption, s.Caption());
    EXPECT_EQ((std::vector<std::wstring>{L"a.dll\tx"}), s.Lines());
    EXPECT_EQ(L"Neu", gui::ItemText(s.hwnd, 1006));
    EXPECT_EQ(55, s.Mask()) << "EditorMode stays 2";

    // Save writes the pack in hand to its own file, never over the one that failed to open.
    editor::ClickNow(s.hwnd, 1009);
    EXPECT_EQ(notAPack, TempDir::ReadFile(s.dir / "bad.olp"));
    LoadedPack saved(packPath);
    ASSERT_EQ(1, saved.Count());
    EXPECT_STREQ("Neu", saved.context.header.szTitle);
}

// Deletes two lines that are not neighbours, where removing one shifts the index of the other.
TEST(EditorPack, DeleteRemovesTheSelectedEntries) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"}) TempDir::WriteFile(s.dir / name, name);
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "del.olp"));
    SendMessageW(GetDlgItem(s.hwnd, 1006), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Title"));
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"}) ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / name, L"x"));
    ASSERT_EQ(4, s.SelectedCount()) << "every added line joins the selection";
    s.Select(0, false);
    s.Select(2, false);
    s.Press(1002);
    ASSERT_TRUE(gui::WaitUntil([&] { return s.Lines().size() == 2; }, 3000));
    EXPECT_EQ((std::vector<std::wstring>{L"a.dll\tx", L"c.dll\tx"}), s.Lines());
    EXPECT_TRUE(s.WaitMask(55));
    s.Press(1009);
    // The mask is 55 before and after this save, so it cannot tell when the save is done; the size
    // of the file does.
    EXPECT_TRUE(gui::WaitUntil([&] { return TempDir::ReadFile(s.dir / "del.olp").size() > 0; }, 3000));
    LoadedPack saved(s.dir / "del.olp");
    ASSERT_EQ(2, saved.Count());
    EXPECT_EQ(s.dir / "a.dll", saved[0].szSourcePath);
    EXPECT_EQ(s.dir / "c.dll", saved[1].szSourcePath);
    // No line selected after the save: the buttons keep their state.
    EXPECT_TRUE(s.WaitMask(55));
}

// An emptied pack must go back to the state of a new one, and Save and Extract must do nothing
// even when their commands arrive.
TEST(EditorPack, DeletingEveryLineLeavesNothingToSaveOrExtract) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::WriteFile(s.dir / "a.dll", "a");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "gone.olp"));
    SendMessageW(GetDlgItem(s.hwnd, 1006), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Title"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "a.dll", L"x"));
    EXPECT_TRUE(s.WaitMask(55));
    // The only line is selected because it was just added, so Delete... empties the list.
    s.Press(1002);
    EXPECT_TRUE(s.WaitMask(51)) << "no entries: Save disabled again";
    EXPECT_TRUE(s.Lines().empty());
    // Both buttons are disabled, so Press would do nothing. Command posts the message past the
    // button and tests the editor's own check.
    s.Command(1009);  // Save has nothing to write and EditorMode stays 2
    s.Command(1010);  // Extract does nothing
    EXPECT_TRUE(s.WaitMask(51));
    EXPECT_FALSE(TempDir::Exists(s.dir / "gone.olp"));
    // The timeout of 0 makes each look a single probe; HoldsFor repeats it for 500 ms, which
    // leaves a dialog time to appear.
    EXPECT_TRUE(gui::HoldsFor([&] { return s.Dialog(1011, nullptr, 0) == nullptr; }, 500, "no progress dialog"));
}

// Adding v2\a.dll to a pack that holds v1\a.dll must ask first; No keeps the entry and Yes
// replaces it at its old place.
TEST(EditorPack, SameBaseNameAsksBeforeReplacingInPlace) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::MakeDir(s.dir / "v1");
    TempDir::MakeDir(s.dir / "v2");
    TempDir::WriteFile(s.dir / "v1\\a.dll", "old");
    TempDir::WriteFile(s.dir / "v2\\a.dll", "newer");
    TempDir::WriteFile(s.dir / "v1\\b.dll", "b");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(s.dir / "dup.olp"));
    SendMessageW(GetDlgItem(s.hwnd, 1006), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Dup"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "v1\\a.dll", L"one"));
    ASSERT_NO_FATAL_FAILURE(s.AddRelative(s.dir / "v1\\b.dll", L"two"));
    // Both lines are deselected so that the selection shows what happened: only a replaced line
    // becomes selected.
    s.Select(0, false);
    s.Select(1, false);

    const std::wstring warning = L"Warning!";
    // The answer to give, and the first line expected after it. No comes first because it must
    // leave the pack as it was for the Yes that follows.
    struct Case {
        int nAnswer;
        std::wstring line0;
    } cases[] = {{IDNO, L"a.dll\tone"}, {IDYES, L"a.dll\tthree"}};
    for (const Case& c : cases) {
        s.Press(1001);
        ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, s.dir / "v2\\a.dll"));
        HWND hwndBox = s.Dialog(0, &warning);
        ASSERT_NE(nullptr, hwndBox);
        gui::Click(hwndBox, c.nAnswer);
        ASSERT_TRUE(gui::WaitGone(hwndBox, editor::kWait));
        // Only Yes leads on to the target dialog; after No the command ends with the question.
        if (c.nAnswer == IDYES) {
            HWND hwndTarget = s.TargetDialog();
            ASSERT_NE(nullptr, hwndTarget);
            editor::SetText(hwndTarget, 1003, L"three");
            gui::Click(hwndTarget, IDOK);
            ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
        }
        ASSERT_TRUE(gui::WaitUntil([&] { return !s.Lines().empty() && s.Lines()[0] == c.line0; }, 3000));
        EXPECT_EQ(2u, s.Lines().size());
        EXPECT_EQ(c.nAnswer == IDYES, s.IsSelected(0));
        EXPECT_FALSE(s.IsSelected(1));
    }
    s.Press(1009);
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::ReadFile(s.dir / "dup.olp").size() > 0; }, 3000));
    LoadedPack saved(s.dir / "dup.olp");
    ASSERT_EQ(2, saved.Count());
    EXPECT_EQ(s.dir / "v2\\a.dll", saved[0].szSourcePath);
    // "newer" has 5 bytes and "old" had 3, so the length was taken anew from the replacing file
    // along with its path and target.
    EXPECT_EQ(5, saved[0].nDataSize);
    EXPECT_STREQ("three", saved[0].szTargetDir);
}
