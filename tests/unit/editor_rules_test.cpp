// The editor's window-free rules: caption, button masks, list lines, Save extension, filters,
// remembered folder, removing entries by list position, and the pack an Open puts in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "langtool/core/editor_rules.h"
#include "pack/fileio_os.h"
#include "pack/pack_memory.h"
#include "pack/text.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"

// Exercises pure functions that work on caller-owned character buffers, integers and pack records,
// so no window has to exist. Most tests are tables: a row holds the inputs and the expected
// result, and the loop copies the input into a writable buffer when the function edits it in
// place. The return value and the buffer are checked separately, because a refused change must
// also leave the old text alone. The entry tests build records on the heap, since removal can
// shrink or free the array. The last test goes through real files in a temporary folder and
// compares the record before and after an attempted open.
static const char* const kAppTitle = "Punctara Language Setup Tool";  // 28 characters

// Title and path are joined with a dash while their lengths total less than 80. From 80 on, only
// the last (80 - title length) characters of the path are considered, and the caption shows them
// from their first backslash after "-..". With a title of 30 that is 50 characters: for the
// 60-character path they start at index 10, among the a's, and the first backslash after that is
// at index 20.
TEST(EditorCaption, TitleAloneJoinedOrCutAtABackslash) {
    const std::string title30(30, 'T');
    // 60 characters: "C:\" + 17 x 'a' + "\" + 19 x 'b' + "\" + 19 x 'c'
    const std::string path60 = "C:\\" + std::string(17, 'a') + "\\" + std::string(19, 'b') + "\\" + std::string(19, 'c');
    ASSERT_EQ(60u, path60.size());
    const std::string path51 = std::string("C:\\") + std::string(48, 'x');  // 51: 28 + 51 = 79
    const std::string path52 = std::string("C:\\") + std::string(49, 'x');  // 52: 28 + 52 = 80
    struct Case {
        std::string title, path, caption;
    } cases[] = {
        {kAppTitle, "", kAppTitle},
        {kAppTitle, "C:\\Packs\\german.olp", std::string(kAppTitle) + "-C:\\Packs\\german.olp"},
        {kAppTitle, path51, std::string(kAppTitle) + "-" + path51},
        // 80 together: the last 52 characters of the path hold the backslash at index 2
        {kAppTitle, path52, std::string(kAppTitle) + "-..\\" + std::string(49, 'x')},
        // the last 50 characters of the 60, from their first backslash
        {title30, path60, title30 + "-..\\" + std::string(19, 'b') + "\\" + std::string(19, 'c')},
        // no backslash among the kept characters: all of them
        {title30, std::string(60, 'n'), title30 + "-.." + std::string(50, 'n')},
    };
    for (const Case& c : cases) {
        char szCaption[260];
        FormatEditorCaption(szCaption, sizeof szCaption, c.title.c_str(), c.path.c_str());
        EXPECT_EQ(c.caption, szCaption) << "path " << c.path;
    }
}

// The function is told 10 although the array holds 16, so the spare bytes act as a guard. Nine
// characters and the terminator fill indexes 0 to 9, and index 10 must still hold the 'z' from the
// memset.
TEST(EditorCaption, NeverOverrunsItsBuffer) {
    char szCaption[16];
    std::memset(szCaption, 'z', sizeof szCaption);
    FormatEditorCaption(szCaption, 10, kAppTitle, "C:\\a.olp");
    EXPECT_STREQ("Punctara ", szCaption);
    EXPECT_EQ('z', szCaption[10]);
}

namespace {
// The controls a mask enables, by name; what EDITOR_MASK_KEEP leaves alone is "as they are".
std::string Enabled(int nMask) {
    // This value is an instruction to change nothing, not a set of buttons, so it has to be
    // compared whole before any bit is tested. Otherwise it would be read as a list of enabled
    // controls.
    if (nMask == EDITOR_MASK_KEEP) return "as they are";
    const struct {
        int nBit;
        const char* pszName;
    } controls[] = {{EDITOR_BUTTON_ADD, "add"},         {EDITOR_BUTTON_DELETE, "delete"}, {EDITOR_BUTTON_SAVE, "save"},
                    {EDITOR_BUTTON_EXTRACT, "extract"}, {EDITOR_BUTTON_TITLE, "title"},   {EDITOR_BUTTON_LIST, "list"}};
    std::string names;
    // Names come out in table order, not in the order the mask was built, so the expected strings
    // must list them as add, delete, save, extract, title, list.
    for (const auto& control : controls)
        if (nMask & control.nBit) names += (names.empty() ? "" : " ") + std::string(control.pszName);
    return names;
}
}  // namespace

// What the user can do in each state: a new pack is filled (add, delete) and saved only once it has a title
// and an entry; an opened pack is extracted; before anything is opened, nothing but Open and New.
TEST(EditorButtonMask, EnablingRule) {
    // The rows show which inputs count in which mode. In a new pack the selection is ignored, and
    // save needs both title and entries to be nonzero: (1, 0) and (0, 2) lack it, (1, 1) has it.
    // Outside a new pack the selection decides: with none the controls stay as they are, with one
    // the extract set applies, even in the mode where nothing is opened.
    struct Case {
        int mode, title, entries, selected;
        const char* pszEnabled;
    } cases[] = {
        {EDITOR_MODE_NONE, 0, 0, 0, "as they are"},
        {EDITOR_MODE_NONE, 5, 3, 1, "extract title list"},
        {EDITOR_MODE_OPENED, 5, 3, 3, "extract title list"},
        {EDITOR_MODE_OPENED, 5, 3, 0, "as they are"},
        {EDITOR_MODE_NEW, 0, 0, 0, "add delete title list"},
        {EDITOR_MODE_NEW, 1, 0, 0, "add delete title list"},
        {EDITOR_MODE_NEW, 0, 2, 2, "add delete title list"},
        {EDITOR_MODE_NEW, 1, 1, 0, "add delete save title list"},
        {EDITOR_MODE_NEW, 1, 1, 1, "add delete save title list"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pszEnabled, Enabled(EditorButtonMask(c.mode, c.title, c.entries, c.selected)))
            << "mode " << c.mode << " title " << c.title << " entries " << c.entries << " selected " << c.selected;
    // An empty mask disables every control in the table, which is a different result from leaving
    // them as they are.
    EXPECT_EQ("", Enabled(EDITOR_MASK_NONE));  // the editor as it opens
}

// Only the text after the last backslash of the source is shown, while the target is copied whole.
// A source that ends in a backslash has an empty base name, so with an empty target the line is
// just the tab.
TEST(EditorEntryLine, BaseNameTabTarget) {
    struct Case {
        const char *source, *target, *line;
    } cases[] = {
        {"C:\\Data\\a.dll", "..\\bin", "a.dll\t..\\bin"},
        {"name.txt", "[HKEY_LOCAL_MACHINE]\\Software\\X", "name.txt\t[HKEY_LOCAL_MACHINE]\\Software\\X"},
        {"C:\\dir\\", "", "\t"},
    };
    for (const Case& c : cases) {
        char szLine[1024];
        FormatEntryText(szLine, sizeof szLine, c.source, c.target);
        EXPECT_STREQ(c.line, szLine);
    }
}

// The position is the width in quarters of the average character, rounded, plus a gap of 8, and
// never under 50. For 100 and 6: 100 * 4 / 6 = 66.7, rounded to 67, plus 8 gives 75. For 4000 and
// 5: 3200 + 8 = 3208, so there is no upper cap at that width. An average of 0 cannot be divided by
// and takes the minimum.
TEST(EditorEntryLine, TabStopFollowsTheWidestName) {
    struct Case {
        int nWidest, nAverage, nTabStop;
    } cases[] = {
        {0, 6, 50},       // an empty list keeps the least position
        {60, 6, 50},      // 40 units and the gap of 8 stay under it
        {100, 6, 75},     // 66.7 units round up to 67, then the gap
        {72, 6, 56},      // exactly 48 units, then the gap
        {100, 0, 50},     // no font measure: the least position
        {4000, 5, 3208},  // a very wide name still gets its column
    };
    for (const Case& c : cases) EXPECT_EQ(c.nTabStop, EntryTabStop(c.nWidest, c.nAverage)) << c.nWidest;
}

// The folder is dropped first and the first dot is looked for only in what remains.
// "C:\Temp\my.pack.txt" becomes "my.pack.txt", is cut to "my" and ends as "my.olp", so later
// dotted parts are lost too. An empty name, or one that is only a folder, leaves the bare
// extension.
TEST(EditorSaveExtension, TypeChangeReplacesFromTheFirstDot) {
    struct Case {
        const char *name, *ext, *result;
    } cases[] = {
        {"mypack.olp", ".*", "mypack.*"},
        {"mypack.*", ".olp", "mypack.olp"},
        {"C:\\Temp\\my.pack.txt", ".olp", "my.olp"},
        {"", ".olp", ".olp"},
        {"noext", ".olp", "noext.olp"},
        {"dir\\", ".olp", ".olp"},
    };
    for (const Case& c : cases) {
        char szName[260];
        std::snprintf(szName, sizeof szName, "%s", c.name);
        NameForTypeChange(szName, sizeof szName, c.ext);
        EXPECT_STREQ(c.result, szName) << c.name;
    }
}

// The search is case-sensitive and not tied to the end of the name. That is why "x.OLP" gains a
// second extension and "a.olp.bak" gains none. The result tells whether the text was changed.
TEST(EditorSaveExtension, FileOkAppendsUnlessTheExactExtensionIsThere) {
    struct Case {
        const char *name, *ext, *result;
        bool bChanged;
    } cases[] = {
        {"mypack", ".olp", "mypack.olp", true},
        {"mypack.olp", ".olp", "mypack.olp", false},
        {"x.OLP", ".olp", "x.OLP.olp", true},
        {"a.olp.bak", ".olp", "a.olp.bak", false},  // "anywhere in the text"
        {"", ".olp", ".olp", true},
    };
    for (const Case& c : cases) {
        char szName[260];
        std::snprintf(szName, sizeof szName, "%s", c.name);
        EXPECT_EQ(c.bChanged, NameForFileOk(szName, sizeof szName, c.ext)) << c.name;
        EXPECT_STREQ(c.result, szName) << c.name;
    }
    // A name that leaves no room for the extension stays as it is.
    char szFull[8] = "abcdef";
    // Six characters plus four and the terminator need 11 bytes, and the buffer has 8. The result
    // is false here as well, so false alone does not prove that the extension is present.
    EXPECT_FALSE(NameForFileOk(szFull, sizeof szFull, ".olp"));
    EXPECT_STREQ("abcdef", szFull);
}

// Here true means that the path is usable, not that it was changed: it is also returned when the
// extension was already there or is the wildcard. The search starts after the last backslash, so
// the ".olp" inside the folder "my.olp.d" does not stop the extension from being added to "pack".
TEST(EditorSaveExtension, CreatedPathAgreesWithTheNameBox) {
    struct Case {
        const char *returned, *ext, *created;
        bool bOk;
    } cases[] = {
        {"C:\\Packs\\mypack", ".olp", "C:\\Packs\\mypack.olp", true},
        {"C:\\Packs\\mypack.olp", ".olp", "C:\\Packs\\mypack.olp", true},
        {"C:\\Packs\\x.OLP", ".olp", "C:\\Packs\\x.OLP.olp", true},
        {"C:\\my.olp.d\\pack", ".olp", "C:\\my.olp.d\\pack.olp", true},  // only the file name counts
        {"C:\\Packs\\notes", ".*", "C:\\Packs\\notes", true},              // never a wildcard
    };
    for (const Case& c : cases) {
        char szPath[260];
        std::snprintf(szPath, sizeof szPath, "%s", c.returned);
        EXPECT_EQ(c.bOk, SavedPathForName(szPath, sizeof szPath, c.ext)) << c.returned;
        EXPECT_STREQ(c.created, szPath) << c.returned;
    }
    // 257 characters plus ".olp" and the terminator need 262 bytes, two more than the buffer. The
    // path is refused and keeps its full length instead of receiving part of the extension.
    char szLong[260];
    std::memset(szLong, 'a', 257);
    szLong[257] = '\0';
    EXPECT_FALSE(SavedPathForName(szLong, sizeof szLong, ".olp"));
    EXPECT_EQ(257u, std::strlen(szLong));
}

TEST(EditorFilter, PairsPatternsAndExtensions) {
    char szPack[200] = "Orvane Language Pack Files|*.olp|All Files|*.*|";
    // The separators are turned into string terminators in place, so the same buffer then reads as
    // a run of strings, description and pattern by turns. Pattern numbers start at 1, and both 0
    // and a number past the last pair give null.
    MakeFilterPairs(szPack);
    EXPECT_STREQ("Orvane Language Pack Files", szPack);
    EXPECT_STREQ("*.olp", FilterPattern(szPack, 1));
    EXPECT_STREQ("*.*", FilterPattern(szPack, 2));
    EXPECT_EQ(nullptr, FilterPattern(szPack, 3));
    EXPECT_EQ(nullptr, FilterPattern(szPack, 0));

    char szExt[EDITOR_EXT_SIZE] = ".keep";
    EXPECT_TRUE(PatternExtension(szExt, "*.olp"));
    EXPECT_STREQ(".olp", szExt);
    EXPECT_TRUE(PatternExtension(szExt, "*.*"));
    EXPECT_STREQ(".*", szExt);
    // A pattern without an extension fails and leaves the ".*" of the previous call in the buffer,
    // so a caller keeps the extension it had.
    EXPECT_FALSE(PatternExtension(szExt, "readme"));
    EXPECT_STREQ(".*", szExt);
    EXPECT_TRUE(PatternExtension(szExt, "*.verylongext"));
    EXPECT_STREQ(".verylo", szExt);  // at most 7 characters
}

// The folder is stored without its closing backslash, so a file in the root gives "C:". When the
// text before the last backslash is empty, or there is no backslash, the call reports false and
// the earlier folder stays in the buffer.
TEST(EditorRememberedFolder, TextBeforeTheLastBackslash) {
    struct Case {
        const char *path, *dir;
    } cases[] = {
        {"C:\\Data\\a.dll", "C:\\Data"},
        {"C:\\a.dll", "C:"},
        {"\\a.dll", nullptr},
        {"a.dll", nullptr},
    };
    for (const Case& c : cases) {
        char szDir[260] = "unchanged";
        EXPECT_EQ(c.dir != nullptr, FolderToRemember(szDir, sizeof szDir, c.path)) << c.path;
        EXPECT_STREQ(c.dir ? c.dir : "unchanged", szDir) << c.path;
    }
}

namespace {
// A pack in memory whose entries are named by their source base names.
struct Pack {
    PackRecord record{};
    // The array comes from calloc because RemoveEntriesAt may reallocate or free it, which
    // requires a block from the C heap. It also leaves the other fields of each entry zero.
    explicit Pack(const std::vector<std::string>& names) {
        record.header.nEntries = static_cast<int32_t>(names.size());
        record.pEntries = static_cast<PackEntry*>(std::calloc(names.size(), sizeof(PackEntry)));
        for (size_t i = 0; i < names.size(); ++i)
            std::snprintf(record.pEntries[i].szSourcePath, PACK_PATH_SIZE, "C:\\src\\%s", names[i].c_str());
    }
    // Frees whatever block the record holds at the end, which may have been moved by a removal.
    // After all entries are removed the pointer is null, and free accepts that.
    ~Pack() { std::free(record.pEntries); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < record.header.nEntries; ++i)
            names.push_back(BaseNameOf(record.pEntries[i].szSourcePath));
        return names;
    }
};
// Imitates realloc out of memory: it returns null and leaves the old block allocated and valid.
void* FailingRealloc(void*, size_t) { return nullptr; }
}  // namespace

// With "a.dll" at positions 0 and 3 the lower one is returned. Case matters, so "B.DLL" does not
// match "b.dll". A record with no entries and a null array gives -1.
TEST(EditorEntries, DuplicatesAreFoundByExactBaseNameInArrayOrder) {
    Pack pack({"a.dll", "A.DLL", "b.dll", "a.dll"});
    EXPECT_EQ(0, FindEntryByBaseName(&pack.record, "a.dll"));
    EXPECT_EQ(1, FindEntryByBaseName(&pack.record, "A.DLL"));
    EXPECT_EQ(-1, FindEntryByBaseName(&pack.record, "B.DLL"));
    PackRecord empty{};
    EXPECT_EQ(-1, FindEntryByBaseName(&empty, "a.dll"));
}

// Positions refer to the array as it was before the call: removing {1, 3} from a, b, c, d leaves
// a, c, although c has moved to index 1 by then. A position past the end is skipped and still
// counts as success, with 0 removed. Starting nRemoved at -1 shows that the count is written in
// that case too.
TEST(EditorEntries, RemovingByPositionKeepsLineIAsEntryI) {
    struct Case {
        std::vector<std::string> names;
        std::vector<int> positions;
        std::vector<std::string> left;
    } cases[] = {
        {{"a", "b", "c", "d"}, {1, 3}, {"a", "c"}},
        {{"a", "b", "c"}, {0}, {"b", "c"}},
        // equal base names: the selected line's own entry goes, not the first with that name
        {{"x.dll", "X.DLL", "x.dll"}, {2}, {"x.dll", "X.DLL"}},
        {{"a", "b"}, {5}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        Pack pack(c.names);
        int nRemoved = -1;
        EXPECT_EQ(1, RemoveEntriesAt(&pack.record, c.positions.data(), static_cast<int>(c.positions.size()), &nRemoved));
        EXPECT_EQ(c.left, pack.Names());
        EXPECT_EQ(static_cast<int>(c.names.size() - c.left.size()), nRemoved);
    }
}

// The pointer must be null after the free, or the destructor of Pack would free the same block
// again. The removed count is optional, so null is passed for it.
TEST(EditorEntries, RemovingEveryEntryFreesTheArray) {
    Pack pack({"a", "b"});
    const int positions[] = {0, 1};
    EXPECT_EQ(1, RemoveEntriesAt(&pack.record, positions, 2, nullptr));
    EXPECT_EQ(nullptr, pack.record.pEntries);
    EXPECT_EQ(0, pack.record.header.nEntries);
}

// The result 0 reports only that the block could not be shrunk. The removal itself has taken
// effect: c moved to index 1, the count is 2, and the old, larger block still belongs to the
// record.
TEST(EditorEntries, FailedShrinkKeepsTheOldBlockAndTheNewCount) {
    Pack pack({"a", "b", "c"});
    PackEntry* pBefore = pack.record.pEntries;
    const int positions[] = {1};
    int nRemoved = 0;
    EXPECT_EQ(0, RemoveEntriesAt(&pack.record, positions, 1, &nRemoved, FailingRealloc));
    EXPECT_EQ(pBefore, pack.record.pEntries);
    EXPECT_EQ(1, nRemoved);
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), pack.Names());
}

TEST(EditorOpen, OnlyAPackThatLoadsReplacesThePackInHand) {
    TempDir dir;
    PackImage opened;
    opened.title = "Opened";
    opened.Add("C:\\src\\one.dll", "out", "1").Add("C:\\src\\two.dll", "out", "22");
    TempDir::WriteFile(dir / "good.olp", opened.Bytes());
    TempDir::WriteFile(dir / "bad.olp", std::string(200, 'x'));
    // Holds the first 520 bytes of the good pack, so its beginning is genuine and the load has to
    // fail on what is absent further on.
    TempDir::WriteFile(dir / "cut.olp", opened.Bytes().substr(0, 120 + 400));

    PackImage inHand;
    inHand.title = "In hand";
    inHand.Add("C:\\src\\mine.dll", "x", "m");
    const std::string before = dir / "mine.olp";
    const std::string failing[] = {dir / "bad.olp", dir / "cut.olp", dir / "missing.olp",
                                   dir / std::string(300, 'p')};
    for (const std::string& path : failing) {
        OwnedPack owned;
        inHand.Fill(&owned.pack, before);
        // This is a shallow copy, so the memcmp below also compares the entry pointer: the record
        // must still own the very same array. The contents of that array are outside the
        // comparison, which is why the first entry's path is checked separately.
        const PackRecord kept = owned.pack;
        EXPECT_EQ(0, ReplacePackFromFile(PlatformFileBackend(), &owned.pack, path.c_str())) << path;
        EXPECT_EQ(0, std::memcmp(&kept, &owned.pack, sizeof kept)) << path << ": the context changed";
        EXPECT_STREQ("C:\\src\\mine.dll", owned.pack.pEntries[0].szSourcePath);
    }

    OwnedPack owned;
    inHand.Fill(&owned.pack, before);
    // On success the record takes over path, title and entries together. The assertions on the
    // result and on the entry count stop the test before it reads entry 1 of an array that might
    // be shorter.
    ASSERT_EQ(1, ReplacePackFromFile(PlatformFileBackend(), &owned.pack, (dir / "good.olp").c_str()));
    EXPECT_EQ(dir / "good.olp", owned.pack.szPackagePath);
    EXPECT_STREQ("Opened", owned.pack.header.szTitle);
    ASSERT_EQ(2, owned.pack.header.nEntries);
    EXPECT_STREQ("C:\\src\\two.dll", owned.pack.pEntries[1].szSourcePath);
}
