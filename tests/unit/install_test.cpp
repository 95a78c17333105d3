// Extraction: target directories, the copy with its progress, failures, and the command file's moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/install.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<std::string> Lines;

TEST(RelativeTarget, WorkedExamplesAndDecisions) {
    struct Case {
        const char* target;
        const char* directory;
    } cases[] = {
        {"..\\", "C:\\Prog\\App\\"},
        {"..\\Help\\", "C:\\Prog\\App\\Help\\"},
        {"..\\..\\Shared\\", "C:\\Prog\\Shared\\"},
        {".\\Sub\\", "C:\\Prog\\App\\Lang\\Sub\\"},
        {"...\\Doc\\", "C:\\Prog\\App\\Doc\\"},
        {"..\\Help", "C:\\Prog\\App\\Help"},
        // n = 0: the pack's own directory, as zero levels give
        {"", "C:\\Prog\\App\\Lang\\"},
        {"Sub\\", "C:\\Prog\\App\\Lang\\Sub\\"},
        // a climb past the top stops at the path's first backslash
        {"..\\..\\..\\", "C:\\"},
        {"..\\..\\..\\..\\..\\..\\..\\X\\", "C:\\X\\"},
        // targets made only of dots and backslashes
        {"\\\\\\\\\\\\", "C:\\Prog\\"},
        {"..............", "C:\\"},
        {".\\.\\.\\", "C:\\Prog\\"},
    };
    for (const Case& c : cases) {
        char szDir[INSTALL_PATH_SIZE];
        EXPECT_EQ(TARGET_OK, ResolveRelativeTarget("C:\\Prog\\App\\Lang\\sv.olp", c.target, szDir)) << c.target;
        EXPECT_STREQ(c.directory, szDir) << c.target;
    }
}

TEST(RelativeTarget, ShortPathsAndOverlongResults) {
    char szDir[INSTALL_PATH_SIZE];
    // no backslash at all: the base is empty, and the climb has nowhere to go
    EXPECT_EQ(TARGET_OK, ResolveRelativeTarget("sv.olp", "..\\..\\Help\\", szDir));
    EXPECT_STREQ("Help\\", szDir);
    // a network path stops at its first backslash too
    EXPECT_EQ(TARGET_OK, ResolveRelativeTarget("\\\\srv\\share\\sv.olp", "..\\..\\..\\..\\", szDir));
    EXPECT_STREQ("\\", szDir);
    // 259 characters fit; 260 do not
    std::string base = "C:\\Lang\\sv.olp";  // base "C:\Lang\" is 8 characters
    EXPECT_EQ(TARGET_OK, ResolveRelativeTarget(base.c_str(), (std::string(250, 'a') + "\\").c_str(), szDir));
    EXPECT_EQ(259u, std::strlen(szDir));
    EXPECT_EQ(TARGET_TOO_LONG, ResolveRelativeTarget(base.c_str(), (std::string(251, 'a') + "\\").c_str(), szDir));
}

class RegistryTargetTest : public ::testing::Test {
protected:
    FakeSystem system;
    void SetUp() override { system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App"); }
    std::string Resolve(const char* pszTarget, TargetStatus eExpected = TARGET_OK) {
        char szDir[INSTALL_PATH_SIZE];
        EXPECT_EQ(eExpected, ResolveRegistryTarget(system, pszTarget, szDir)) << pszTarget;
        return szDir;
    }
};

TEST_F(RegistryTargetTest, WorkedExamples) {
    system.SetRegistry(ROOT_CURRENT_USER, "Software\\K", "D:\\App");
    struct Case {
        const char* target;
        const char* directory;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE]\\Software\\K", "D:\\App\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang}", "D:\\App\\Lang\\"},
        {"[HKEY_CURRENT_USER]\\Software\\K{\\Lang\\Braille}", "D:\\App\\Lang\\Braille\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{}", "D:\\App\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{\\Lang}", "D:\\App\\Lang\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang\\}", "D:\\App\\Lang\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang", "D:\\App\\Lang\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.directory, Resolve(c.target)) << c.target;
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]Software\\K", TARGET_UNRESOLVED));
    EXPECT_EQ("", Resolve("", TARGET_UNRESOLVED));
}

TEST_F(RegistryTargetTest, RootKeyAndApiChosenByTheText) {
    system.SetRegistry(ROOT_CURRENT_USER, "Software\\K", "E:\\User");
    EXPECT_EQ("E:\\User\\", Resolve("[HKEY_CURRENT_USER]\\Software\\K"));
    EXPECT_EQ("D:\\App\\", Resolve("[HKEY_LOCAL_MACHINE]\\Software\\K"));
    // any other text in the brackets reads under the current user
    EXPECT_EQ("E:\\User\\", Resolve("[HKEY_USERS]\\Software\\K"));
    Lines expected = {"1:Software\\K:classic", "2:Software\\K:classic", "1:Software\\K:classic"};
    EXPECT_EQ(expected, system.registryReads);
}

TEST_F(RegistryTargetTest, ValuesAtTheBoundsAndMissingKeys) {
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Slash", "D:\\App\\");
    EXPECT_EQ("D:\\App\\", Resolve("[HKEY_LOCAL_MACHINE]\\Slash"));
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]\\Missing", TARGET_UNRESOLVED));
    // a value of 259 characters that still needs its backslash does not fit
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Long", "D:\\" + std::string(256, 'x'));
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]\\Long", TARGET_TOO_LONG));
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Long", "D:\\" + std::string(255, 'x') + "\\");
    EXPECT_EQ(259u, Resolve("[HKEY_LOCAL_MACHINE]\\Long").size());
    // a value that cannot be read within 260 bytes cannot be resolved
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Long", "D:\\" + std::string(257, 'x'));
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]\\Long", TARGET_UNRESOLVED));
    // a sub-path that makes the directory too long
    EXPECT_EQ("", Resolve(("[HKEY_LOCAL_MACHINE]\\Software\\K{" + std::string(260, 's') + "}").c_str(),
                          TARGET_TOO_LONG));
}

class InstallTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeSystem system;
    RecordingView view;
    OwnedContext owned;
    SetupContext* context = &owned.context;

    // Writes the pack into the temporary folder (under name, in folder "Lang") and loads it.
    std::string Place(const PackImage& image, const std::string& name = "sv.olp") {
        TempDir::MakeDir(dir / "Lang");
        std::string path = dir / ("Lang\\" + name);
        TempDir::WriteFile(path, image.Bytes());
        image.Fill(context, path);
        return path;
    }
    int Install() {
        InstallSeam seam = {&view, &system};
        return InstallPack(seam, context);
    }
};

TEST_F(InstallTest, WritesEachEntryAndShowsEveryStep) {
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", dir.Path() + "App");
    TempDir::MakeDir(dir / "App");
    std::string big(10000, 'b');
    PackImage image;
    image.Add("C:\\build\\one.txt", "..\\Shared\\", big)
        .Add("two.dll", "[HKEY_LOCAL_MACHINE]\\Software\\K{Lang}", "2", 1)
        .Add("D:\\x\\empty.dat", ".\\", "");
    std::string path = Place(image);

    EXPECT_EQ(1, Install());
    EXPECT_EQ(big, TempDir::ReadFile(dir / "Shared\\one.txt"));
    EXPECT_EQ("2", TempDir::ReadFile(dir / "App\\Lang\\two.dll"));
    EXPECT_TRUE(TempDir::Exists(dir / "Lang\\empty.dat"));
    EXPECT_EQ("", TempDir::ReadFile(dir / "Lang\\empty.dat"));
    Lines expected = {
        "status 7 " + path, "show",
        "status 9 one.txt", "range 0 100", "pos 0",
        "number 10 4096", "pos 40", "number 10 8192", "pos 81", "number 10 10000", "pos 100",
        "pos 100", "status 11 one.txt",
        "status 9 two.dll", "range 0 100", "pos 0", "number 10 1", "pos 100", "pos 100", "status 11 two.dll",
        "status 9 empty.dat", "range 0 100", "pos 0", "pos 100", "status 11 empty.dat",
        "status 12",
    };
    EXPECT_EQ(expected, view.lines);
}

TEST_F(InstallTest, ProgressOnlyWhenTheWholePercentageChanges) {
    struct Case {
        int32_t nSize;
        size_t nSteps;            // status 10 lines
        int32_t nFirstShownAt;    // bytes copied at the first of them
    } cases[] = {
        {409600, 100, 4096},      // one percent per chunk
        {8192000, 100, 81920},    // twenty chunks per percent
        {4097, 2, 4096},          // 99 %, then 100 %
        {30000000, 100, 303104},  // past 21 MB, where 32-bit arithmetic would overflow
    };
    for (const Case& c : cases) {
        view.lines.clear();
        PackImage image;
        image.Add("big.bin", ".\\", std::string(static_cast<size_t>(c.nSize), 'z'));
        Place(image);
        ASSERT_EQ(1, Install());
        Lines numbers = view.Only("number 10 ");
        ASSERT_EQ(c.nSteps, numbers.size()) << c.nSize;
        EXPECT_EQ("number 10 " + std::to_string(c.nFirstShownAt), numbers.front()) << c.nSize;
        EXPECT_EQ("number 10 " + std::to_string(c.nSize), numbers.back()) << c.nSize;
        // positions rise strictly, one per status line, and every shown byte count is a chunk end
        int nLast = 0;
        for (size_t i = 0; i < view.lines.size(); ++i) {
            if (view.lines[i].compare(0, 10, "number 10 ") != 0) continue;
            long long nBytes = std::stoll(view.lines[i].substr(10));
            EXPECT_TRUE(nBytes % 4096 == 0 || nBytes == c.nSize) << nBytes;
            int nPos = std::stoi(view.lines[i + 1].substr(4));
            EXPECT_EQ(nBytes * 100 / c.nSize, nPos);
            EXPECT_GT(nPos, nLast);
            nLast = nPos;
        }
        EXPECT_EQ(static_cast<size_t>(c.nSize), TempDir::ReadFile(dir / "Lang\\big.bin").size());
    }
}

TEST_F(InstallTest, CompressedNameReadsThePlainCopyBesideIt) {
    PackImage image;
    image.Add("a.txt", ".\\", "A");
    TempDir::MakeDir(dir / "x.gz");
    // the plain copy is what is read; the .gz file itself need not even exist
    std::string gzPath = Place(image, "sv.olp.gz");
    TempDir::WriteFile(dir / "Lang\\sv.olp", image.Bytes());
    EXPECT_EQ(1, Install());
    EXPECT_EQ("status 7 " + gzPath, view.lines[0]);
    EXPECT_EQ("A", TempDir::ReadFile(dir / "Lang\\a.txt"));

    // ".gz" in a folder name does not count: the path is read as it is
    TempDir::WriteFile(dir / "x.gz\\sv.olp", image.Bytes());
    image.Fill(context, dir / "x.gz\\sv.olp");
    EXPECT_EQ(1, Install());
    EXPECT_EQ("A", TempDir::ReadFile(dir / "x.gz\\a.txt"));
}

TEST_F(InstallTest, PackThatCannotBeOpenedFails) {
    PackImage image;
    image.Add("a.txt", ".\\", "A");
    image.Fill(context, dir / "missing.olp");
    EXPECT_EQ(0, Install());
    Lines expected = {"status 7 " + dir / "missing.olp", "show", "status 8 " + dir / "missing.olp"};
    EXPECT_EQ(expected, view.lines);
}

TEST_F(InstallTest, NoEntriesEndsAtOnce) {
    PackImage image;
    std::string path = Place(image);
    context->header.nEntries = 0;
    EXPECT_EQ(1, Install());
    Lines expected = {"status 7 " + path, "show", "status 12"};
    EXPECT_EQ(expected, view.lines);

    view.lines.clear();
    context->header.nEntries = 3;
    std::free(context->pEntries);
    context->pEntries = nullptr;
    EXPECT_EQ(1, Install());
    EXPECT_EQ(expected, view.lines);

    view.lines.clear();
    context->header.nEntries = -5;
    EXPECT_EQ(1, Install());
    EXPECT_EQ(expected, view.lines);
}

TEST_F(InstallTest, UnresolvedRegistryTargetStopsTheRun) {
    PackImage image;
    image.Add("first.txt", ".\\", "1")
        .Add("reg.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Missing", "2", 1)
        .Add("third.txt", ".\\", "3");
    Place(image);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 9 reg.txt", view.lines.back());
    EXPECT_TRUE(TempDir::Exists(dir / "Lang\\first.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\third.txt"));

    // an empty target with the registry flag set has no "]\"
    view.lines.clear();
    PackImage empty;
    empty.Add("e.txt", "", "e", 1);
    Place(empty);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 9 e.txt", view.lines.back());
}

TEST_F(InstallTest, OutputThatCannotBeOpenedIsSkippedAndTheNextEntryReadFromItsPlace) {
    PackImage image;
    image.Add("lost.txt", ".\\no\\such\\", std::string(5000, 'l'))
        .Add("kept.txt", ".\\", "kept");
    Place(image);
    // the run goes on, but a component that was not written makes it fail, naming the file
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 " + dir / "Lang\\no\\such\\lost.txt", view.lines.back());
    EXPECT_EQ("kept", TempDir::ReadFile(dir / "Lang\\kept.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\no"));
    Lines expected = {"status 9 lost.txt", "range 0 100", "pos 0", "status 9 kept.txt"};
    Lines got(view.lines.begin() + 2, view.lines.begin() + 6);
    EXPECT_EQ(expected, got);
}

TEST_F(InstallTest, OnlyTheLastLevelIsCreatedAndExistingFilesAreReplaced) {
    PackImage image;
    image.Add("a.txt", ".\\New\\", "new").Add("b.txt", ".\\", "replaced");
    Place(image);
    TempDir::WriteFile(dir / "Lang\\b.txt", "old old old");
    EXPECT_EQ(1, Install());
    EXPECT_EQ("new", TempDir::ReadFile(dir / "Lang\\New\\a.txt"));
    EXPECT_EQ("replaced", TempDir::ReadFile(dir / "Lang\\b.txt"));
    // a relative target without its backslash glues the name to the last directory name
    PackImage glued;
    glued.Add("x.dll", "..\\Help", "x");
    Place(glued);
    EXPECT_EQ(1, Install());
    EXPECT_EQ("x", TempDir::ReadFile(dir / "Helpx.dll"));
}

TEST_F(InstallTest, OverlongTargetsAreSkippedNeverCut) {
    // the temporary folder's own length decides how much more fits: build both sides of 259
    std::string langDir = dir / "Lang\\";
    size_t nRoom = 259 - langDir.size();  // characters a target directory may add
    PackImage image;
    image.Add("a.txt", ".\\" + std::string(nRoom, 'd') + "\\", "too long directory")
        .Add(std::string(nRoom + 1, 'n'), ".\\", "too long output path")
        .Add(std::string(nRoom, 'm'), ".\\", "fits")
        .Add("after.txt", ".\\", "after");
    Place(image);
    // the skipped components make the run fail, naming the first of them
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 a.txt", view.lines.back());
    EXPECT_EQ("fits", TempDir::ReadFile(langDir + std::string(nRoom, 'm')));
    EXPECT_EQ("after", TempDir::ReadFile(langDir + "after.txt"));
    Lines closing = view.Only("status 11");
    Lines expected = {"status 11 " + std::string(nRoom, 'm'), "status 11 after.txt"};
    EXPECT_EQ(expected, closing);
}

TEST_F(InstallTest, EntryNamedLikeThePackItselfNeverOverwritesIt) {
    PackImage image;
    image.Add("C:\\build\\SV.OLP", ".\\", "would truncate the pack").Add("after.txt", ".\\", "after");
    std::string path = Place(image);
    std::string bytes = image.Bytes();
    // the component is not installed, so the run fails after the others, naming it
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 " + dir / "Lang\\SV.OLP", view.lines.back());
    EXPECT_EQ(bytes, TempDir::ReadFile(path));
    EXPECT_EQ("after", TempDir::ReadFile(dir / "Lang\\after.txt"));
    EXPECT_TRUE(view.Only("status 11 SV.OLP").empty());

    // the plain copy of a compressed pack is what is read, so it is the one kept
    view.lines.clear();
    PackImage gz;
    gz.Add("sv.olp", ".\\", "would truncate the copy").Add("after.txt", ".\\", "after");
    Place(gz, "sv.olp.gz");
    TempDir::WriteFile(dir / "Lang\\sv.olp", gz.Bytes());
    EXPECT_EQ(0, Install());
    EXPECT_EQ(gz.Bytes(), TempDir::ReadFile(dir / "Lang\\sv.olp"));
}

TEST_F(InstallTest, DamagedPackFailsAndLeavesNoCutShortFile) {
    struct Case {
        const char* name;
        int32_t nRecordedSize;
        size_t nBytesPresent;
    } cases[] = {
        {"cut short by one byte", 10000, 9999},
        {"cut short at a chunk end", 12288, 8192},
        {"nothing left", 100, 0},
        {"huge size", 2147483647, 5000},
    };
    for (const Case& c : cases) {
        view.lines.clear();
        PackImage image;
        image.Add("first.txt", ".\\", "ok").Add("cut.bin", ".\\", std::string(c.nBytesPresent, 'c'));
        image.entries[1].nDataSize = c.nRecordedSize;
        std::string path = Place(image);
        EXPECT_EQ(0, Install()) << c.name;
        EXPECT_EQ("status 27 " + path, view.lines.back()) << c.name;
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\cut.bin")) << c.name;
        // the layout is checked against the file before anything is written
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\first.txt")) << c.name;
        EXPECT_TRUE(view.Only("status 11 cut.bin").empty()) << c.name;
        EXPECT_TRUE(view.Only("status 12").empty()) << c.name;
    }
}

TEST_F(InstallTest, NegativeSizeIsADamagedPack) {
    PackImage image;
    image.Add("neg.bin", ".\\", "abc").Add("after.txt", ".\\", "x");
    image.entries[0].nDataSize = -780;
    std::string path = Place(image);
    EXPECT_EQ(0, Install());
    Lines expected = {"status 7 " + path, "show", "status 27 " + path};
    EXPECT_EQ(expected, view.lines);
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\neg.bin"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt"));
}

TEST_F(InstallTest, TextFieldsWithoutTerminatorEndAtTheirWidth) {
    PackImage image;
    image.Add("a.txt", ".\\", "A");
    Place(image);
    // a source path filling all 260 bytes: its base name is the text after the last backslash
    PackEntry& e = context->pEntries[0];
    std::memset(e.szSourcePath, 'q', sizeof e.szSourcePath);
    e.szSourcePath[200] = '\\';
    // a target filling all 512 bytes is read to its width, and is too long to be used
    std::memset(e.szTargetDir, 't', sizeof e.szTargetDir);
    EXPECT_EQ(0, Install());
    std::string base(59, 'q');
    Lines expected = {"status 7 " + std::string(context->szPackagePath), "show", "status 9 " + base, "status 8 " + base};
    EXPECT_EQ(expected, view.lines);
}

TEST_F(InstallTest, CommandFileRunsRightAfterItsOwnEntryEachTime) {
    std::string first = "[RUN]\r\nfiles=1\r\nfile1=first.exe\r\n";
    std::string second = "[RUN]\nfiles=1\nfile1=second.exe\n";
    PackImage image;
    image.Add("before.txt", ".\\", "b")
        .Add("C:\\src\\COMMAND.CMD", ".\\", first)
        .Add("middle.txt", ".\\", "m")
        .Add("command.cmd", ".\\Sub\\", second)
        .Add("after.txt", ".\\", "a");
    Place(image);
    Lines seen;
    system.onStart = [&](const std::string& command) {
        seen.push_back(command + (TempDir::Exists(dir / "Lang\\before.txt") ? " before" : "") +
                       (TempDir::Exists(dir / "Lang\\middle.txt") ? " middle" : "") +
                       (TempDir::Exists(dir / "Lang\\after.txt") ? " after" : ""));
    };
    EXPECT_EQ(1, Install());
    Lines expected = {"first.exe before", "second.exe before middle"};
    EXPECT_EQ(expected, seen);
    // status 26 comes after the entry's closing text, and the run goes on after the command file
    Lines statuses = view.Only("status");
    Lines tail(statuses.end() - 6, statuses.end());
    Lines expectedTail = {"status 9 command.cmd", "status 11 command.cmd", "status 26 RUN",
                          "status 9 after.txt",   "status 11 after.txt",   "status 12"};
    EXPECT_EQ(expectedTail, tail);
}

TEST_F(InstallTest, SameTargetsWhenExtractedTwice) {
    system.SetRegistry(ROOT_CURRENT_USER, "Software\\K", dir.Path() + "App");
    TempDir::MakeDir(dir / "App");
    PackImage image;
    image.Add("r.txt", "[HKEY_CURRENT_USER]\\Software\\K{\\Sub}", "r", 1).Add("l.txt", "..\\Up\\", "l");
    Place(image);
    PackEntry before[2] = {context->pEntries[0], context->pEntries[1]};
    EXPECT_EQ(1, Install());
    Lines firstRun = view.lines;
    view.lines.clear();
    EXPECT_EQ(1, Install());
    EXPECT_EQ(firstRun, view.lines);
    EXPECT_EQ(0, std::memcmp(before, context->pEntries, sizeof before));
    EXPECT_EQ("r", TempDir::ReadFile(dir / "App\\Sub\\r.txt"));
    EXPECT_EQ("l", TempDir::ReadFile(dir / "Up\\l.txt"));
}

TEST_F(InstallTest, FailedWritesAndReadsAreNeverReportedAsInstalled) {
    PackImage image;
    image.Add("one.txt", ".\\", "1").Add("two.txt", ".\\", std::string(5000, '2')).Add("three.txt", ".\\", "3");
    std::string path = Place(image);

    // the second entry's write fails (a full disk): that file is removed, the run goes on and fails
    FileFaults faults;
    faults.FailAt(FAULT_WRITE, 2);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 " + dir / "Lang\\two.txt", view.lines.back());
    faults.Reset();
    EXPECT_EQ("1", TempDir::ReadFile(dir / "Lang\\one.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\two.txt"));
    EXPECT_EQ("3", TempDir::ReadFile(dir / "Lang\\three.txt"));
    Lines closing = view.Only("status 11");
    EXPECT_EQ(Lines({"status 11 one.txt", "status 11 three.txt"}), closing);

    // a read of the pack that fails midway is a pack that cannot be read whole
    view.lines.clear();
    TempDir::WriteFile(dir / "Lang\\two.txt", "old");
    faults.FailAt(FAULT_READ, 2);
    EXPECT_EQ(0, Install());
    faults.Reset();
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\two.txt"));
    EXPECT_EQ("status 27 " + path, view.lines.back());

    // the second output cannot be opened: skipped, its payload passed over, the run fails
    view.lines.clear();
    faults.FailAt(FAULT_OPEN, 3);  // 1: the pack, 2: one.txt, 3: two.txt
    EXPECT_EQ(0, Install());
    faults.Reset();
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\two.txt"));
    EXPECT_EQ("3", TempDir::ReadFile(dir / "Lang\\three.txt"));
}

}  // namespace
