// Extraction: target directories, the copy with its progress, failures, and the command file's moment.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/signature.h"
#include "pack/target.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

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
        // a climb past the top stops at the root
        {"..\\..\\..\\", "C:\\"},
        {"..\\..\\..\\..\\..\\..\\..\\X\\", "C:\\X\\"},
        // targets made only of dots and backslashes
        {"\\\\\\\\\\\\", "C:\\Prog\\"},
        {"..............", "C:\\"},
        {".\\.\\.\\", "C:\\Prog\\"},
    };
    for (const Case& c : cases) {
        char szDir[PATH_TEXT_SIZE];
        EXPECT_EQ(TARGET_OK, ResolveRelativeTarget("C:\\Prog\\App\\Lang\\sv.olp", c.target, szDir)) << c.target;
        EXPECT_STREQ(c.directory, szDir) << c.target;
    }
}

// Every climb, by leading groups or by ".." names further on, stops at the root of the pack's path:
// "X:\", "\\server\share\", or else the path's first backslash. "." names are dropped.
TEST(RelativeTarget, NoClimbPassesTheRootOfThePacksPath) {
    struct Case {
        const char* pack;
        const char* target;
        const char* directory;
    } cases[] = {
        {"\\\\srv\\share\\Lang\\sv.olp", "..\\Help\\", "\\\\srv\\share\\Help\\"},
        {"\\\\srv\\share\\Lang\\sv.olp", "..\\..\\Help\\", "\\\\srv\\share\\Help\\"},
        {"\\\\srv\\share\\Lang\\sv.olp", "..\\..\\..\\..\\..\\Windows\\", "\\\\srv\\share\\Windows\\"},
        {"\\\\srv\\share\\sv.olp", "..\\..\\", "\\\\srv\\share\\"},
        {"//srv/share/Lang\\sv.olp", "..\\..\\..\\x\\", "//srv/share/x\\"},
        // ".." names in the middle climb from what is built so far, never past the root
        {"C:\\Prog\\App\\Lang\\sv.olp", "Sub\\..\\..\\..\\x\\", "C:\\Prog\\x\\"},
        {"C:\\Prog\\App\\Lang\\sv.olp", "Sub\\..\\..\\..\\..\\..\\..\\x\\", "C:\\x\\"},
        {"C:\\Prog\\App\\Lang\\sv.olp", "..\\Help\\..\\..\\..\\..\\Doc\\", "C:\\Doc\\"},
        {"\\\\srv\\share\\Lang\\sv.olp", "x\\..\\..\\..\\..\\Windows\\", "\\\\srv\\share\\Windows\\"},
        // "/" separates names on both systems, so it climbs as "\" does
        {"C:\\Prog\\App\\Lang\\sv.olp", "a/../../../../../../w/", "C:\\w/"},
        {"\\\\srv\\share\\Lang\\sv.olp", "../../../../Windows/", "\\\\srv\\share\\Windows/"},
        {"C:\\Prog\\App\\Lang\\sv.olp", "Sub\\.\\x\\", "C:\\Prog\\App\\Lang\\Sub\\x\\"},
        {"C:\\Prog\\App\\Lang\\sv.olp", "Sub\\\\\\x\\", "C:\\Prog\\App\\Lang\\Sub\\x\\"},
        // a last name without its backslash is glued to the file name: "..x.dll" climbs nowhere
        {"C:\\Prog\\App\\Lang\\sv.olp", "Sub\\..", "C:\\Prog\\App\\Lang\\Sub\\.."},
        // a path without a root stops at its first backslash, as before
        {"\\Lang\\sv.olp", "x\\..\\..\\..\\y\\", "\\y\\"},
        {"Lang\\Sub\\sv.olp", "..\\..\\..\\y\\", "Lang\\y\\"},
    };
    for (const Case& c : cases) {
        char szDir[PATH_TEXT_SIZE];
        EXPECT_EQ(TARGET_OK, ResolveRelativeTarget(c.pack, c.target, szDir)) << c.pack << " " << c.target;
        EXPECT_STREQ(c.directory, szDir) << c.pack << " " << c.target;
    }
}

TEST(RelativeTarget, ShortPathsAndOverlongResults) {
    char szDir[PATH_TEXT_SIZE];
    // no backslash at all: the base is empty, and the climb has nowhere to go
    EXPECT_EQ(TARGET_OK, ResolveRelativeTarget("sv.olp", "..\\..\\Help\\", szDir));
    EXPECT_STREQ("Help\\", szDir);
    // 259 characters fit; 260 do not
    std::string base = "C:\\Lang\\sv.olp";  // base "C:\Lang\" is 8 characters
    EXPECT_EQ(TARGET_OK, ResolveRelativeTarget(base.c_str(), (std::string(250, 'a') + "\\").c_str(), szDir));
    EXPECT_EQ(259u, std::strlen(szDir));
    EXPECT_EQ(TARGET_TOO_LONG, ResolveRelativeTarget(base.c_str(), (std::string(251, 'a') + "\\").c_str(), szDir));
}

// The identity test of the seam (the test seam passes it to the platform's own, so this runs against
// the Linux seam natively and against the Windows seam under Wine).
TEST(FileIdentity, SameFileUnderEverySpellingAndNoOtherFile) {
    TempDir dir;
    FakeSystem system;
    TempDir::MakeDir(dir / "Sub");
    TempDir::WriteFile(dir / "f.txt", "same bytes");
    TempDir::WriteFile(dir / "g.txt", "same bytes");
    ASSERT_TRUE(TempDir::HardLink(dir / "f.txt", dir / "Sub\\link.txt"));
    struct Case {
        std::string a, b;
        int nSame;
    } cases[] = {
        {dir / "f.txt", dir / "f.txt", 1},
        {dir / "f.txt", dir / "Sub\\..\\f.txt", 1},
        {dir / "f.txt", dir / "Sub/.././f.txt", 1},
        {dir / "f.txt", dir / "Sub\\link.txt", 1},
        {dir / "Sub", dir / "Sub\\", 1},
        {dir / "f.txt", dir / "g.txt", 0},
        {dir / "f.txt", dir / "missing.txt", 0},
        {dir / "missing.txt", dir / "missing.txt", 0},
        {dir / "f.txt", dir / "Sub", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nSame, system.IsSameFile(c.a.c_str(), c.b.c_str())) << c.a << " " << c.b;
        EXPECT_EQ(c.nSame, system.IsSameFile(c.b.c_str(), c.a.c_str())) << c.b << " " << c.a;
    }
}

class RegistryTargetTest : public ::testing::Test {
protected:
    FakeSystem system;
    void SetUp() override { system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App"); }
    std::string Resolve(const char* pszTarget, TargetStatus eExpected = TARGET_OK) {
        char szDir[PATH_TEXT_SIZE];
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

// A registry directory that is empty or not absolute ("X:\" or "\\server\share\") would put the
// files under the current drive's root or the current folder: it counts as a value that cannot be read.
TEST_F(RegistryTargetTest, DirectoryThatIsEmptyOrNotAbsoluteIsUnresolved) {
    system.SetRegistryKeyOnly(ROOT_LOCAL_MACHINE, "NoValue");
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]\\NoValue", TARGET_UNRESOLVED));
    EXPECT_EQ("", Resolve("[HKEY_LOCAL_MACHINE]\\NoValue{Lang}", TARGET_UNRESOLVED));
    struct Case {
        const char* value;
        const char* directory;  // null: unresolved
    } cases[] = {
        {"", nullptr},
        {"App", nullptr},
        {"App\\Sub\\", nullptr},
        {"..\\App", nullptr},
        {"C:", nullptr},
        {"C:App", nullptr},
        {"1:\\App", nullptr},
        {"\\\\srv", nullptr},
        {"\\\\srv\\", nullptr},
        {"\\\\\\share", nullptr},
        {"D:\\", "D:\\"},
        {"d:/App", "d:/App\\"},
        {"\\\\srv\\share", "\\\\srv\\share\\"},
        {"\\\\srv\\share\\Dir", "\\\\srv\\share\\Dir\\"},
#ifdef _WIN32
        // rooted on the current drive
        {"\\App", nullptr},
#else
        // the Linux root, which "\" stands for
        {"\\opt\\App", "\\opt\\App\\"},
#endif
    };
    for (const Case& c : cases) {
        system.SetRegistry(ROOT_LOCAL_MACHINE, "V", c.value);
        EXPECT_EQ(c.directory ? c.directory : "",
                  Resolve("[HKEY_LOCAL_MACHINE]\\V", c.directory ? TARGET_OK : TARGET_UNRESOLVED))
            << c.value;
        char szDir[PATH_TEXT_SIZE];
        EXPECT_EQ(c.directory ? 1 : 0, ResolveRegistryDirectory(system, "V", "", 1, szDir, sizeof szDir)) << c.value;
    }
}

// A sub-path may name folders below the registry directory and nothing above it.
TEST_F(RegistryTargetTest, SubPathStaysBelowTheRegistryDirectory) {
    struct Case {
        const char* target;
        const char* directory;  // null: unresolved
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang\\..\\Help}", "D:\\App\\Help\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{.\\Lang\\.}", "D:\\App\\Lang\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang\\..}", "D:\\App\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{\\\\srv\\share}", "D:\\App\\srv\\share\\"},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{..\\..\\Windows}", nullptr},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{..}", nullptr},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{Lang\\..\\..\\x}", nullptr},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{a/../../x}", nullptr},
        {"[HKEY_LOCAL_MACHINE]\\Software\\K{\\..\\Windows\\}", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.directory ? c.directory : "", Resolve(c.target, c.directory ? TARGET_OK : TARGET_UNRESOLVED))
            << c.target;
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
    OwnedPack owned;
    PackRecord* context = &owned.pack;

    // Writes the pack into the temporary folder (under name, in folder "Lang") and loads it.
    std::string Place(const PackImage& image, const std::string& name = "sv.olp") {
        TempDir::MakeDir(dir / "Lang");
        std::string path = dir / ("Lang\\" + name);
        TempDir::WriteFile(path, image.Bytes());
        image.Fill(context, path);
        return path;
    }
    // The same, compressed.
    std::string PlaceCompressed(const PackImage& image, const std::string& name) {
        TempDir::MakeDir(dir / "Lang");
        std::string path = dir / ("Lang\\" + name);
        TempDir::WriteFile(path, Compress(image.Bytes()));
        image.Fill(context, path);
        return path;
    }
    int Install() {
        InstallSeam seam = {&view, &system};
        return InstallPack(seam, context) == INSTALL_OK;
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

// A compressed pack installs from its stream: nothing is written beside it, a file of its plain name is
// left alone. ".gz" in a folder name does not count: the path is read as it is.
TEST_F(InstallTest, CompressedPackInstallsFromItsStream) {
    PackImage image;
    image.Add("a.txt", ".\\", "A").Add("b.bin", ".\\Sub\\", NoiseBytes(3 * COPY_BLOCK + 11, 2));
    std::string gzPath = PlaceCompressed(image, "sv.olp.gz");
    TempDir::WriteFile(dir / "Lang\\sv.olp", "a file of the plain name");
    auto before = TempDir::Tree(dir / "Lang");
    EXPECT_EQ(1, Install());
    EXPECT_EQ("status 7 " + gzPath, view.lines[0]);
    EXPECT_EQ("status 12", view.lines.back());
    before["a.txt"] = "A";
    before["Sub/"] = "";
    before["Sub/b.bin"] = image.entries[1].payload;
    EXPECT_EQ(before, TempDir::Tree(dir / "Lang"));

    TempDir::MakeDir(dir / "x.gz");
    TempDir::WriteFile(dir / "x.gz\\sv.olp", image.Bytes());
    image.Fill(context, dir / "x.gz\\sv.olp");
    EXPECT_EQ(1, Install());
    EXPECT_EQ("A", TempDir::ReadFile(dir / "x.gz\\a.txt"));
}

// What only the end of a stream shows fails the run and leaves the tree as it was, wherever the command
// file is; no program of a command file starts from a stream not proven whole. A command file before the
// end makes a first pass that writes nothing; one at the end starts its programs after the end is checked.
TEST_F(InstallTest, DamageAtTheEndOfAStreamLeavesTheTreeAsItWas) {
    const std::string command = "[RUN]\r\nfiles=1\r\nfile1=tool.exe\r\n";
    const std::string last = NoiseBytes(200000, 7);  // the last payload, long enough to be cut inside
    enum Where { NONE, FIRST, LAST };
    auto Image = [&](Where eWhere) {
        PackImage image;
        if (eWhere == FIRST) image.Add("command.cmd", ".\\", command);
        image.Add("a.txt", ".\\Out\\", "A");
        if (eWhere == LAST) image.Add("middle.bin", ".\\Out\\", NoiseBytes(5000, 3)).Add("command.cmd", ".\\", command);
        else image.Add("last.bin", ".\\Out\\", last);
        return image;
    };
    struct Damage {
        const char* what;
        std::function<std::string(const std::string& plain)> make;
    } damages[] = {
        {"wrong check value", [](const std::string& plain) {
             std::string gz = Compress(plain);
             gz.back() = static_cast<char>(gz.back() ^ 0x40);
             return gz;
         }},
        {"cut short in its check value", [](const std::string& plain) {
             std::string gz = Compress(plain);
             return gz.substr(0, gz.size() - 3);
         }},
        {"cut short after the last record", [](const std::string& plain) {
             std::string gz = Compress(plain);
             return gz.substr(0, gz.size() - 600);
         }},
        {"bytes beyond the last payload", [](const std::string& plain) { return Compress(plain + "beyond"); }},
        {"text after the stream", [](const std::string& plain) { return Compress(plain) + "beyond"; }},
        {"a second stream after it", [](const std::string& plain) { return Compress(plain) + Compress("beyond"); }},
    };
    for (Where eWhere : {NONE, FIRST, LAST}) {
        for (const Damage& d : damages) {
            const std::string what = std::string(d.what) + (eWhere == NONE ? "" : eWhere == FIRST ? ", command file first" : ", command file last");
            PackImage image = Image(eWhere);
            TempDir::MakeDir(dir / "Lang");
            TempDir::WriteFile(dir / "Lang\\a.txt", "the original a.txt");
            TempDir::WriteFile(dir / "Lang\\sv.olp.gz", d.make(image.Bytes()));
            image.Fill(context, dir / "Lang\\sv.olp.gz");
            const auto before = TempDir::Tree(dir.Path());
            view.lines.clear();
            system.log.clear();
            EXPECT_EQ(0, Install()) << what;
            EXPECT_EQ(before, TempDir::Tree(dir.Path())) << what;
            for (const std::string& line : system.log) EXPECT_NE(0u, line.rfind("run ", 0)) << what << ": " << line;
            const std::string shown = view.Only("status").back();
            EXPECT_TRUE(shown == "status 27 " + dir / "Lang\\sv.olp.gz" || shown == "status 67 " + dir / "Lang\\sv.olp.gz")
                << what << ": " << shown;
            // A command file before the end: the stream is proven in a pass that writes nothing.
            if (eWhere == FIRST) {
                EXPECT_EQ(0u, view.Only("status 9").size()) << what;
            }
        }
    }
}

// A whole stream with its command file first and last: the programs run at their moment, as from a plain pack.
TEST_F(InstallTest, CommandFileOfAWholeStreamRunsAtItsMoment) {
    const std::string command = "[RUN]\r\nfiles=1\r\nfile1=tool.exe\r\n";
    PackImage image;
    image.Add("before.txt", ".\\", "b").Add("command.cmd", ".\\", command).Add("after.txt", ".\\", "a")
        .Add("C:\\src\\COMMAND.CMD", ".\\Sub\\", command);
    PlaceCompressed(image, "sv.olp.gz");
    Lines seen;
    system.onStart = [&](const std::string&) {
        seen.push_back(std::string(TempDir::Exists(dir / "Lang\\before.txt") ? "before" : "") +
                       (TempDir::Exists(dir / "Lang\\after.txt") ? " after" : ""));
    };
    EXPECT_EQ(1, Install());
    EXPECT_EQ((Lines{"before", "before after"}), seen);
    EXPECT_EQ("a", TempDir::ReadFile(dir / "Lang\\after.txt"));
}

// A read of the stream that fails, wherever it comes, fails the run: the tree is as it was, and the last
// entry's command file has started no program.
TEST_F(InstallTest, FailingReadOfAStreamFailsTheRunWhereverItComes) {
    PackImage image;
    image.Add("a.bin", ".\\Out\\", NoiseBytes(3 * COPY_BLOCK, 4))
        .Add("b.bin", ".\\Out\\", NoiseBytes(2 * COPY_BLOCK, 5))
        .Add("command.cmd", ".\\", "[RUN]\r\nfiles=1\r\nfile1=tool.exe\r\n");
    PlaceCompressed(image, "sv.olp.gz");
    const auto before = TempDir::Tree(dir.Path());
    int nReads = 0;
    {
        FileFaults counter(system);
        ASSERT_EQ(1, Install());
        nReads = counter.Count(FAULT_READ);
    }
    ASSERT_GT(nReads, 4);
    for (int n = 1; n <= nReads; ++n) {
        TempDir::Restore(dir.Path(), before);
        system.log.clear();
        FileFaults faults(system);
        faults.FailAt(FAULT_READ, n);
        EXPECT_EQ(0, Install()) << n;
        EXPECT_EQ(before, TempDir::Tree(dir.Path())) << n;
        for (const std::string& line : system.log) EXPECT_NE(0u, line.rfind("run ", 0)) << n << ": " << line;
    }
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
    // the component written before it is removed again
    EXPECT_EQ("status 68 reg.txt", view.lines.back());
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\first.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\third.txt"));

    // an empty target with the registry flag set has no "]\"; nothing had changed, so the line stays
    view.lines.clear();
    PackImage empty;
    empty.Add("e.txt", "", "e", 1);
    Place(empty);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 9 e.txt", view.lines.back());
}

// A key whose default value is empty or relative stops the run at its entry: nothing is written
// under the root of the current drive or into the current folder, and what came before is undone.
TEST_F(InstallTest, RegistryDirectoryThatIsEmptyOrRelativeStopsTheRun) {
    const std::string name = "pltest-unrooted-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             dir.Path().substr(dir.Path().size() - 6, 5) + ".txt";
    system.SetRegistryKeyOnly(ROOT_LOCAL_MACHINE, "Software\\NoValue");
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Empty", "");
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Relative", "App");
    for (const char* pszTarget : {"[HKEY_LOCAL_MACHINE]\\Software\\NoValue", "[HKEY_LOCAL_MACHINE]\\Software\\Empty",
                                  "[HKEY_LOCAL_MACHINE]\\Software\\Relative"}) {
        view.lines.clear();
        PackImage image;
        image.Add("first.txt", ".\\", "1").Add(name, pszTarget, "escaped", 1).Add("third.txt", ".\\", "3");
        Place(image);
        EXPECT_EQ(0, Install()) << pszTarget;
        EXPECT_EQ("status 68 " + name, view.lines.back()) << pszTarget;
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\first.txt")) << pszTarget;
        EXPECT_FALSE(TempDir::Exists("\\" + name)) << pszTarget;
        EXPECT_FALSE(TempDir::Exists(name)) << pszTarget;
        EXPECT_FALSE(TempDir::Exists("App\\" + name)) << pszTarget;
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\third.txt")) << pszTarget;
    }
}

// Names that Windows maps onto another file (a trailing dot or blank) or onto a device are never
// written: the run stops at the entry and fails naming it; names that only look alike are written.
TEST_F(InstallTest, ComponentNamesWindowsMapsElsewhereAreNotWritten) {
    struct Case {
        const char* name;
        bool bWritten;
    } cases[] = {
        {"CON", false},      {"con.txt", false},  {"Prn", false},       {"aux.dll", false},
        {"NUL", false},      {"nul .txt", false}, {"COM1", false},      {"com9.log", false},
        {"LPT1", false},     {"Lpt9.x.y", false}, {"a.txt.", false},    {"a.txt ", false},
        {"...", false},      {". ", false},       {"CONSOLE.txt", true}, {"COM10", true},
        {"LPT0.txt", true},  {"xnul", true},      {"com", true},        {".hidden", true},
        {"a b.txt", true},   {"CON_1", true},
        // the superscript digits one to three are digits to the system: "COM\xB9" is a serial port
        {"COM\xB9", false}, {"lpt\xB2.txt", false}, {"Com\xB3 .log", false}, {"COM\xB9\xB9", true},
        {"LPT\xBC.txt", true},
    };
    for (const Case& c : cases) {
        view.lines.clear();
        PackRemove(PlatformFileBackend(), (dir / "Lang\\Out\\after.txt").c_str());
        PackImage image;
        image.Add(std::string("C:\\src\\") + c.name, ".\\Out\\", "payload").Add("after.txt", ".\\Out\\", "after");
        Place(image);
        EXPECT_EQ(c.bWritten ? 1 : 0, Install()) << c.name;
        // (a device name is not opened here to look: reading CON would wait for the console)
        EXPECT_EQ(c.bWritten, !view.Only(std::string("status 11 ") + c.name).empty()) << c.name;
        EXPECT_EQ(c.bWritten, TempDir::Exists(dir / "Lang\\Out\\after.txt")) << c.name;
        if (c.bWritten) {
            EXPECT_EQ("payload", TempDir::ReadFile(dir / "Lang\\Out\\" + c.name)) << c.name;
            PackRemove(PlatformFileBackend(), (dir / "Lang\\Out\\" + c.name).c_str());
        } else {
            EXPECT_EQ("status 8 " + dir / "Lang\\Out\\" + c.name, view.lines.back()) << c.name;
#ifndef _WIN32
            EXPECT_FALSE(TempDir::Exists(dir / "Lang\\Out\\" + c.name)) << c.name;
#endif
        }
    }
}

// A target without a closing backslash runs into the component's name: the name that results is held to
// the same rule, so "con.txt" and "a.dll" never open the console, while a plain result is written as before.
TEST_F(InstallTest, ATargetRunningIntoTheNameMakesNoDeviceName) {
    struct Case {
        const char* target;
        const char* written;  // the file the run makes, or null when it must stop
    } cases[] = {{".\\con.txt", nullptr}, {".\\lpt1.", nullptr}, {".\\pre", "prea.dll"}};
    for (const Case& c : cases) {
        PackImage image;
        image.Add("C:\\src\\a.dll", c.target, "payload");
        Place(image);
        EXPECT_EQ(c.written ? 1 : 0, Install()) << c.target;
        if (c.written) EXPECT_EQ("payload", TempDir::ReadFile(dir / "Lang\\" + c.written)) << c.target;
        else EXPECT_EQ("status 8 " + dir / "Lang\\" + (c.target + 2) + "a.dll", view.lines.back()) << c.target;
    }
}

TEST_F(InstallTest, OutputThatCannotBeOpenedStopsTheRunAndUndoesIt) {
    PackImage image;
    image.Add("kept.txt", ".\\", "new").Add("lost.txt", ".\\no\\such\\", std::string(5000, 'l'))
        .Add("after.txt", ".\\", "after");
    Place(image);
    TempDir::WriteFile(dir / "Lang\\kept.txt", "old");
    // a component that was not written makes the run fail, naming the file; the one replaced
    // before it is back, and nothing after it is written
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 66 " + dir / "Lang\\no\\such\\lost.txt", view.lines.back());
    EXPECT_EQ("old", TempDir::ReadFile(dir / "Lang\\kept.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\no"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\" JOURNAL_NAME));
    EXPECT_EQ(Lines({"status 65 " + dir / "Lang\\kept.txt"}), view.Only("status 65"));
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
    // the first skipped component makes the run fail there, naming it
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 a.txt", view.lines.back());
    EXPECT_TRUE(view.Only("status 11").empty());
    // an output path one character too long, after a component that fits: that one is undone
    view.lines.clear();
    PackImage name;
    name.Add(std::string(nRoom, 'm'), ".\\", "fits").Add(std::string(nRoom + 1, 'n'), ".\\", "too long output path");
    Place(name);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 66 " + std::string(nRoom + 1, 'n'), view.lines.back());
    EXPECT_FALSE(TempDir::Exists(langDir + std::string(nRoom, 'm')));
    EXPECT_EQ(Lines({"status 11 " + std::string(nRoom, 'm')}), view.Only("status 11"));
}

TEST_F(InstallTest, EntryNamedLikeThePackItselfNeverOverwritesIt) {
    PackImage image;
    image.Add("C:\\build\\SV.OLP", ".\\", "would truncate the pack").Add("after.txt", ".\\", "after");
    std::string path = Place(image);
    std::string bytes = image.Bytes();
    // the component is not installed, so the run fails there, naming it
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 8 " + dir / "Lang\\SV.OLP", view.lines.back());
    EXPECT_EQ(bytes, TempDir::ReadFile(path));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt"));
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

// The pack is the same file under another spelling: through a folder and "..", or through a second
// name (a hard link) in another folder. Its identity, not its path text, keeps it from being written.
TEST_F(InstallTest, PackReachedUnderAnotherSpellingIsNeverOverwritten) {
    struct Case {
        const char* what;
        const char* name;
        const char* target;
    } cases[] = {
        {"a folder and ..", "sv.olp", "Sub\\..\\"},
        {"a doubled backslash", "sv.olp", ".\\Sub\\\\..\\"},
        {"a second name", "alias.olp", ".\\Linked\\"},
    };
    TempDir::MakeDir(dir / "Lang");
    TempDir::MakeDir(dir / "Lang\\Linked");
    for (const Case& c : cases) {
        view.lines.clear();
        PackImage image;
        image.Add("sub.txt", ".\\Sub\\", "s").Add(c.name, c.target, "would truncate the pack").Add("after.txt", ".\\", "a");
        std::string path = Place(image);
        std::string bytes = image.Bytes();
        PackRemove(PlatformFileBackend(), (dir / "Lang\\Linked\\alias.olp").c_str());
        ASSERT_TRUE(TempDir::HardLink(path, dir / "Lang\\Linked\\alias.olp")) << c.what;
        EXPECT_EQ(0, Install()) << c.what;
        EXPECT_EQ(bytes, TempDir::ReadFile(path)) << c.what;
        // the run stops there, and sub.txt written before it is undone
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt")) << c.what;
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\Sub")) << c.what;
        EXPECT_EQ(0u, view.lines.back().find("status 66 ")) << c.what;
        EXPECT_NE(std::string::npos, view.lines.back().find(c.name)) << c.what;
    }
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

// A command file is processed only when this run wrote it whole: an older one at the same path, put
// back because the new one could not be opened or written, is never run.
TEST_F(InstallTest, CommandFileNotWrittenWholeIsNotProcessed) {
    struct Case {
        const char* what;
        FileFaultOp eOp;
        int nFailAt;
    } cases[] = {
        {"output cannot be opened", FAULT_OPEN, 3},    // 1: the pack, 2: the journal, 3: the command file
        {"output cannot be written", FAULT_WRITE, 3},  // 1, 2: the journal's header and line, 3: the command file
    };
    for (const Case& c : cases) {
        system.log.clear();
        view.lines.clear();
        PackImage image;
        image.Add("command.cmd", ".\\", "[RUN]\r\nfiles=1\r\nfile1=new.exe\r\n").Add("after.txt", ".\\", "a");
        Place(image);
        TempDir::WriteFile(dir / "Lang\\command.cmd", "[RUN]\r\nfiles=1\r\nfile1=old.exe\r\n[DELETE]\r\nfiles=1\r\nfile1=x\r\n");
        {
            FileFaults faults(system);
            faults.FailAt(c.eOp, c.nFailAt);
            EXPECT_EQ(0, Install()) << c.what;
        }
        // nothing was started or deleted, and the older command file is back as it was
        EXPECT_EQ(Lines(), system.log) << c.what;
        EXPECT_TRUE(view.Only("status 26").empty()) << c.what;
        EXPECT_EQ("status 66 " + dir / "Lang\\command.cmd", view.lines.back()) << c.what;
        EXPECT_EQ("[RUN]\r\nfiles=1\r\nfile1=old.exe\r\n[DELETE]\r\nfiles=1\r\nfile1=x\r\n",
                  TempDir::ReadFile(dir / "Lang\\command.cmd")) << c.what;
        EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt")) << c.what;
    }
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

    // the second entry's write fails (a full disk): the run stops and fails, and one.txt goes again.
    // Writes: 1 the journal's header, 2 its lines for the three files of the folder, 3 the identity of
    // one.txt as created, 4 one.txt, 5 the identity of two.txt, 6 two.txt.
    FileFaults faults(system);
    faults.FailAt(FAULT_WRITE, 6);
    EXPECT_EQ(0, Install());
    EXPECT_EQ("status 66 " + dir / "Lang\\two.txt", view.lines.back());
    faults.Reset();
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\one.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\two.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\three.txt"));
    EXPECT_EQ(Lines({"status 11 one.txt"}), view.Only("status 11"));

    // a read of the pack that fails midway is a pack that could not be read, not a damaged one; the file it
    // was replacing is back
    view.lines.clear();
    TempDir::WriteFile(dir / "Lang\\two.txt", "old");
    faults.FailAt(FAULT_READ, 2);
    EXPECT_EQ(0, Install());
    faults.Reset();
    EXPECT_EQ("old", TempDir::ReadFile(dir / "Lang\\two.txt"));
    EXPECT_EQ("status 66 " + path, view.lines.back());

    // the second output cannot be opened (opens: 1 the pack, 2 the journal, 3 one.txt, 4 two.txt)
    view.lines.clear();
    faults.FailAt(FAULT_OPEN, 4);
    EXPECT_EQ(0, Install());
    faults.Reset();
    EXPECT_EQ("old", TempDir::ReadFile(dir / "Lang\\two.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\one.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\three.txt"));
}

// The outcome says why a run failed, which the quiet run's exit code is made from: each cause its own, the
// status line as before, and nothing left changed. A component named as the pack itself is a component not
// written (the status line names the pack's path, which must not make it a pack that could not be opened).
TEST(InstallOutcomeTest, EachFailureSaysItsCause) {
    struct Run {
        TempDir dir;
        TempDir journals;
        FakeSystem system;
        RecordingView view;
        OwnedPack owned;
        std::unique_ptr<FileFaults> disk;  // the system's files while it lives
        std::string Pack() const { return dir / "Lang\\sv.olp"; }
    };
    const struct Case {
        const char* pszName;
        const char* pszExtraSource;  // an entry after the pack's three, or null
        const char* pszExtraTarget;
        std::function<void(Run&)> arrange;  // once the pack is written and loaded
        InstallOutcome eOutcome;
        std::string lastStatus;  // how the last status line starts: @ the pack's folder, # the journal folder
    } cases[] = {
        {"installs", nullptr, nullptr, [](Run&) {}, INSTALL_OK, "12"},
        {"pack gone since it was loaded", nullptr, nullptr, [](Run& r) { std::remove(TempDir::Native(r.Pack()).c_str()); },
         INSTALL_PACK_UNOPENED, "8 @sv.olp"},
        {"policy that trusts nobody", nullptr, nullptr,
         [](Run& r) {
             r.system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_DWORD,
                                       std::string("\1\0\0\0", 4));
         },
         INSTALL_NOT_TRUSTED, "90 @sv.olp"},
        {"last payload cut short", nullptr, nullptr,
         [](Run& r) {
             const std::string bytes = TempDir::ReadFile(r.Pack());
             TempDir::WriteFile(r.Pack(), bytes.substr(0, bytes.size() - 1));
         },
         INSTALL_PACK_DAMAGED, "27 @sv.olp"},
        {"a read of the second payload fails", nullptr, nullptr,
         [](Run& r) {
             r.disk.reset(new FileFaults(r.system));
             r.disk->FailReadsPast("sv.olp", PACK_HEADER_SIZE + 2 * PACK_ENTRY_SIZE + 1);
         },
         INSTALL_PACK_UNREADABLE, "66 @sv.olp"},
        {"registry target missing", "C:\\b\\reg.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Missing", [](Run&) {},
         INSTALL_TARGET_UNRESOLVED, "68 reg.txt"},
        {"a folder where a component goes", nullptr, nullptr, [](Run& r) { TempDir::MakeDir(r.dir / "Lang\\b.txt"); },
         INSTALL_NOT_WRITTEN, "66 @b.txt"},
        {"a component named as the pack", "C:\\b\\sv.olp", ".\\", [](Run&) {}, INSTALL_NOT_WRITTEN,
         "66 @sv.olp"},
        {"no journal folder", nullptr, nullptr,
         [](Run& r) { r.system.journalDirectories = {r.dir / "no such folder\\"}; }, INSTALL_JOURNAL_FAILED,
         "8 @sv.olp"},
        {"an interrupted run that cannot be undone", nullptr, nullptr,
         [](Run& r) {
             {
                 InstallTransaction cut(r.system);
                 ASSERT_TRUE(cut.Begin(r.Pack().c_str()));
                 ASSERT_TRUE(cut.CreateFolder((r.dir / "Lang\\Sub\\").c_str()));
             }
             r.system.nFolderFailAt[FakeSystem::FOLDER_REMOVE] = 1;
         },
         INSTALL_RECOVERY_INCOMPLETE, "69 #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Run r;
        r.system.journalDirectories = {r.journals.Path()};
        TempDir::MakeDir(r.dir / "Lang");
        PackImage image;
        image.Add("C:\\b\\a.txt", ".\\", "a").Add("C:\\b\\b.txt", ".\\", "b").Add("C:\\b\\c.txt", ".\\Sub\\", "c");
        if (c.pszExtraSource) image.Add(c.pszExtraSource, c.pszExtraTarget, "extra", c.pszExtraTarget[0] == '[');
        TempDir::WriteFile(r.Pack(), image.Bytes());
        image.Fill(&r.owned.pack, r.Pack());
        c.arrange(r);
        const auto before = TempDir::Tree(r.dir.Path());

        InstallSeam seam = {&r.view, &r.system};
        EXPECT_EQ(c.eOutcome, InstallPack(seam, &r.owned.pack));
        std::string expected = "status " + c.lastStatus;
        const size_t nAt = expected.find_first_of("@#");
        if (nAt != std::string::npos)
            expected.replace(nAt, 1, expected[nAt] == '@' ? r.dir / "Lang\\" : r.journals.Path());
        const std::string last = r.view.Only("status").back();
        EXPECT_EQ(expected, last.substr(0, expected.size()));
        if (c.eOutcome != INSTALL_OK) {
            EXPECT_EQ(before, TempDir::Tree(r.dir.Path()));
        }
    }
}

}  // namespace
