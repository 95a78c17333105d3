// punctapack end to end: the built tool run with real arguments on real files, natively and under Wine.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "tests/support/pack_image.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/test_signer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

ProgramRun Tool(const std::vector<std::string>& args) { return RunProgram("punctapack", args); }

std::string N(const std::string& path) { return TempDir::Native(path); }

// The lines of stdout that name a file ("FILE: problem").
std::map<std::string, std::vector<std::string>> ProblemsByFile(const std::string& out) {
    std::map<std::string, std::vector<std::string>> problems;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(": ", line.find(".olp"));
        if (colon != std::string::npos) problems[line.substr(0, colon)].push_back(line.substr(colon + 2));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return problems;
}

// A program that cannot be started fails the test with the system's error, so that a failure under load
// tells a start that failed from a program that did.
TEST(PackTool, ProgramThatCouldNotStartSaysWhy) {
    ::testing::TestPartResultArray failures;
    ProgramRun run;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run = RunProgram("no-such-program", {});
    }
    ASSERT_EQ(1, failures.size());
    EXPECT_NE(std::string::npos,
              std::string(failures.GetTestPartResult(0).message()).find("could not start no-such-program: not started: "));
    EXPECT_EQ(-1, run.nExitCode);
    EXPECT_NE(std::string::npos, run.ending.find("error 0x00000002")) << run;  // the file is not found
    ProgramRun version = Tool({"--version"});
    EXPECT_EQ("exit code 0x00000000", version.ending);
}

TEST(PackTool, CreateListVerifyExtractCompressGiveTheInputsBack) {
    TempDir dir;
    const std::map<std::string, std::string> inputs = {
        {"strings.dll", NoiseBytes(300000, 3)},
        {"command.cmd", "[RUN]\r\nx=setup.exe\r\n"},
        {"readme.txt", "Läs mig"},
    };
    for (const auto& f : inputs) TempDir::WriteFile(dir / f.first, f.second);
    TempDir::MakeDir(dir / "plain");
    TempDir::MakeDir(dir / "compressed");

    ProgramRun create = Tool({"create", N(dir / "sv.olp"), "--title", "Svenska", N(dir / "strings.dll") + ":..\\Help\\",
                              N(dir / "command.cmd") + ":.\\",
                              N(dir / "readme.txt") + ":[HKEY_LOCAL_MACHINE]\\Software\\K{Lang}"});
    ASSERT_EQ(0, create.nExitCode) << create;

    ProgramRun list = Tool({"list", "--json", N(dir / "sv.olp")});
    ASSERT_EQ(0, list.nExitCode) << list;
    nlohmann::json document = nlohmann::json::parse(list.out);
    EXPECT_EQ("Svenska", document["title"]);
    EXPECT_EQ(3, document["entryCount"]);
    EXPECT_EQ(true, document["whole"]);
    ASSERT_EQ(3u, document["entries"].size());
    EXPECT_EQ("strings.dll", document["entries"][0]["name"]);
    EXPECT_EQ(300000, document["entries"][0]["size"]);
    EXPECT_EQ("..\\Help\\", document["entries"][0]["target"]);
    EXPECT_EQ(false, document["entries"][0]["registry"]);
    EXPECT_EQ("[HKEY_LOCAL_MACHINE]\\Software\\K{Lang}", document["entries"][2]["target"]);
    EXPECT_EQ(true, document["entries"][2]["registry"]);

    ProgramRun text = Tool({"list", N(dir / "sv.olp")});
    EXPECT_EQ(0, text.nExitCode) << text;
    EXPECT_NE(std::string::npos, text.out.find("Svenska"));
    EXPECT_NE(std::string::npos, text.out.find("command.cmd"));

    ProgramRun compress = Tool({"compress", N(dir / "sv.olp")});
    ASSERT_EQ(0, compress.nExitCode) << compress;
    EXPECT_TRUE(TempDir::Exists(dir / "sv.olp")) << "the source is kept";
    EXPECT_EQ(Compress(TempDir::ReadFile(dir / "sv.olp"), 9), TempDir::ReadFile(dir / "sv.olp.gz"));

    ProgramRun verify = Tool({"verify", N(dir / "sv.olp"), N(dir / "sv.olp.gz")});
    EXPECT_EQ(0, verify.nExitCode) << verify;
    EXPECT_EQ("", verify.out);

    for (const char* pszForm : {"plain", "compressed"}) {
        const std::string pack = std::string(pszForm) == "plain" ? dir / "sv.olp" : dir / "sv.olp.gz";
        ProgramRun extract = Tool({"extract", N(pack), N(dir / pszForm)});
        ASSERT_EQ(0, extract.nExitCode) << pszForm << "\n" << extract;
        for (const auto& f : inputs) EXPECT_EQ(f.second, TempDir::ReadFile(dir / pszForm + "\\" + f.first)) << f.first;
    }

    // The plain form back from the compressed one, over the original only when asked.
    const std::string original = TempDir::ReadFile(dir / "sv.olp");
    TempDir::WriteFile(dir / "sv.olp", "other");
    ProgramRun refused = Tool({"decompress", N(dir / "sv.olp.gz")});
    EXPECT_EQ(1, refused.nExitCode) << refused;
    EXPECT_EQ("other", TempDir::ReadFile(dir / "sv.olp"));
    ProgramRun forced = Tool({"decompress", "--force", N(dir / "sv.olp.gz")});
    EXPECT_EQ(0, forced.nExitCode) << forced;
    EXPECT_EQ(original, TempDir::ReadFile(dir / "sv.olp"));

    // A pack created under a ".gz" name is the compressed form at once.
    ProgramRun createGz = Tool({"create", N(dir / "direct.olp.gz"), "--title", "Svenska",
                                N(dir / "strings.dll") + ":..\\Help\\", N(dir / "command.cmd") + ":.\\",
                                N(dir / "readme.txt") + ":[HKEY_LOCAL_MACHINE]\\Software\\K{Lang}"});
    ASSERT_EQ(0, createGz.nExitCode) << createGz;
    EXPECT_EQ(TempDir::ReadFile(dir / "sv.olp.gz"), TempDir::ReadFile(dir / "direct.olp.gz"));
}

// Texts of a pack are bytes of the Windows code page; the JSON document carries them as UTF-8.
TEST(PackTool, ListJsonCarriesTextsAsUtf8) {
    TempDir dir;
    PackImage image;
    image.title = "Fran\xE7" "ais \x80";
    image.Add("C:\\b\\r\xE9sum\xE9.txt", "..\\Aide\\", "x");
    TempDir::WriteFile(dir / "fr.olp", image.Bytes());
    ProgramRun list = Tool({"list", "--json", N(dir / "fr.olp")});
    ASSERT_EQ(0, list.nExitCode) << list;
    nlohmann::json document = nlohmann::json::parse(list.out);
    EXPECT_EQ("Fran\xC3\xA7" "ais \xE2\x82\xAC", document["title"]);
    EXPECT_EQ("r\xC3\xA9sum\xC3\xA9.txt", document["entries"][0]["name"]);
}

// Damaged packs as the damaged-pack sweep makes them: every one fails verify with a reason naming it.
TEST(PackTool, VerifyNamesAReasonForEveryDamagedPack) {
#ifdef _WIN32
    const size_t SAMPLE = 23;  // every prefix costs a file; under Wine a sample of them
#else
    const size_t SAMPLE = 1;
#endif
    TempDir dir;
    PackImage image;
    image.title = "Svenska";
    image.Add("C:\\build\\sv\\a.txt", ".\\A\\", std::string(300, 'a') + "\r\nend of a\r\n");
    image.Add("C:\\build\\sv\\b.dll", "..\\B\\", NoiseBytes(200, 7));
    image.Add("C:\\build\\sv\\c.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Sweep{C}", "third component", 1);
    const std::string plain = image.Bytes();
    const std::string compressed = Compress(plain, 9);

    std::map<std::string, std::string> damaged;  // file name -> bytes
    for (size_t n = 0; n < plain.size(); n += (n % 780 < 2 ? 1 : SAMPLE))
        damaged["cut" + std::to_string(n) + ".olp"] = plain.substr(0, n);
    for (size_t n = 0; n < compressed.size(); n += SAMPLE)
        damaged["cut" + std::to_string(n) + ".olp.gz"] = compressed.substr(0, n);
    damaged["extra.olp"] = plain + "x";
    damaged["extra.olp.gz"] = Compress(plain + "x", 9);
    // Bytes after a whole stream are no part of the pack, as for a plain pack.
    damaged["text-after-stream.olp.gz"] = compressed + "x";
    damaged["second-stream.olp.gz"] = compressed + Compress("x", 9);
    std::string flipped = compressed;
    flipped[compressed.size() / 2] ^= 0x20;
    damaged["flipped.olp.gz"] = flipped;
    damaged["gzip-named-plain.olp.gz"] = plain;

    // Numbers of the header and the records (offsets in the plain pack).
    const size_t SIZE_OF_ENTRY[] = {120 + 260, 120 + 780 + 312 + 260, 120 + 2 * 780 + 312 + 200 + 260};
    struct Patch {
        const char* pszName;
        size_t nOffset;
        uint32_t nValue;
    } patches[] = {
        {"signature", 0, 0x075BCD16}, {"version", 8, 2},           {"no-entries", 12, 0},
        {"negative-count", 12, 0xFFFFFFFF}, {"more-entries", 12, 4}, {"fewer-entries", 12, 2},
        {"size-up", SIZE_OF_ENTRY[0], 313}, {"size-down", SIZE_OF_ENTRY[1], 199},
        {"size-negative", SIZE_OF_ENTRY[2], 0xFFFFFFF0}, {"size-huge", SIZE_OF_ENTRY[0], 0x7FFFFFFF},
    };
    for (const Patch& p : patches) {
        std::string bytes = plain;
        std::memcpy(&bytes[p.nOffset], Le32(p.nValue).data(), 4);
        damaged[std::string(p.pszName) + ".olp"] = bytes;
        damaged[std::string(p.pszName) + ".olp.gz"] = Compress(bytes, 9);
    }

    // Whole in layout, but the installer would refuse an entry.
    struct Entry {
        const char* pszName;
        const char* pszSource;
        const char* pszTarget;
        int bRegistry;
    } entries[] = {
        {"name-dotdot", "C:\\build\\..", ".\\", 0},
        {"name-empty", "C:\\build\\", ".\\", 0},
        {"name-slash", "C:\\build\\a/../../x.txt", ".\\", 0},
        {"name-stream", "C:\\build\\a.txt:hidden", ".\\", 0},
        {"name-device", "C:\\build\\Con.txt", ".\\", 0},
        {"name-trailing-dot", "C:\\build\\sv.olp.", ".\\", 0},
        {"name-trailing-blank", "C:\\build\\a.txt ", ".\\", 0},
        {"registry-climbs", "C:\\build\\a.txt", "[HKEY_LOCAL_MACHINE]\\Software\\K{..\\..\\Windows}", 1},
        {"registry-without-root", "C:\\build\\a.txt", "[HKEY_LOCAL_MACHINE]Software\\K", 1},
        {"registry-empty", "C:\\build\\a.txt", "", 1},
        // the target runs into the name: ".\nul" and ".txt" make the device name nul.txt
        {"glued-device", "C:\\build\\.txt", ".\\nul", 0},
        // a 200-character name under a 100-character folder is over 259 characters wherever the pack is
        {"output-too-long", nullptr, nullptr, 0},
    };
    const std::string folder100 = std::string(99, 'd') + "\\";
    const std::string name200 = "C:\\build\\" + std::string(196, 'n') + ".txt";
    for (const Entry& e : entries) {
        PackImage bad;
        bad.Add("C:\\build\\ok.txt", ".\\", "ok")
            .Add(e.pszSource ? e.pszSource : name200, e.pszTarget ? e.pszTarget : folder100, "payload", e.bRegistry);
        damaged[std::string(e.pszName) + ".olp"] = bad.Bytes();
    }

    std::vector<std::string> args = {"verify"};
    for (const auto& d : damaged) {
        TempDir::WriteFile(dir / d.first, d.second);
        args.push_back(N(dir / d.first));
    }
    TempDir::WriteFile(dir / "whole.olp", plain);
    TempDir::WriteFile(dir / "whole.olp.gz", compressed);
    // 3 + 100 + 156 = 259 characters from a drive's root: the installer writes it there.
    PackImage longButFits;
    longButFits.Add("C:\\build\\" + std::string(152, 'n') + ".txt", folder100, "payload");
    TempDir::WriteFile(dir / "long-but-fits.olp", longButFits.Bytes());
    args.push_back(N(dir / "whole.olp"));
    args.push_back(N(dir / "whole.olp.gz"));
    args.push_back(N(dir / "long-but-fits.olp"));

    ProgramRun verify = Tool(args);
    EXPECT_EQ(1, verify.nExitCode) << verify;
    auto problems = ProblemsByFile(verify.out);
    for (const auto& d : damaged) {
        auto it = problems.find(N(dir / d.first));
        ASSERT_NE(problems.end(), it) << d.first << " passed verify";
        for (const std::string& reason : it->second) EXPECT_FALSE(reason.empty()) << d.first;
    }
    EXPECT_EQ(0u, problems.count(N(dir / "whole.olp")));
    EXPECT_EQ(0u, problems.count(N(dir / "whole.olp.gz")));
    EXPECT_EQ(0u, problems.count(N(dir / "long-but-fits.olp")));
    std::printf("[punctapack] verify refused %zu damaged packs\n", damaged.size());
}

// A file standing at a temporary name (left by a run cut off) is neither written through nor removed:
// the next free name serves, and the command succeeds.
TEST(PackTool, FilesAtTheTemporaryNamesAreLeftAlone) {
    TempDir dir;
    TempDir::WriteFile(dir / "a.txt", "alpha");
    const char* const taken[] = {"p.olp.saving", "p.olp.gz.saving", "q.olp.inflating"};
    for (const char* pszName : taken) TempDir::WriteFile(dir / pszName, std::string("kept ") + pszName);
    ProgramRun create = Tool({"create", N(dir / "p.olp"), "--title", "Svenska", N(dir / "a.txt") + ":..\\"});
    EXPECT_EQ(0, create.nExitCode) << create;
    ProgramRun compress = Tool({"compress", N(dir / "p.olp")});
    EXPECT_EQ(0, compress.nExitCode) << compress;
    TempDir::WriteFile(dir / "q.olp.gz", TempDir::ReadFile(dir / "p.olp.gz"));
    ProgramRun decompress = Tool({"decompress", N(dir / "q.olp.gz")});
    EXPECT_EQ(0, decompress.nExitCode) << decompress;
    EXPECT_EQ(TempDir::ReadFile(dir / "p.olp"), TempDir::ReadFile(dir / "q.olp"));
    EXPECT_EQ(Compress(TempDir::ReadFile(dir / "p.olp"), 9), TempDir::ReadFile(dir / "p.olp.gz"));
    for (const char* pszName : taken) EXPECT_EQ(std::string("kept ") + pszName, TempDir::ReadFile(dir / pszName));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.1.saving"));
    EXPECT_FALSE(TempDir::Exists(dir / "p.olp.gz.1.saving"));
    EXPECT_FALSE(TempDir::Exists(dir / "q.olp.1.inflating"));
}

// Whatever names a pack holds, extract writes inside the folder or nowhere, and replaces only with --force.
TEST(PackTool, ExtractStaysInsideItsFolderAndAsksBeforeReplacing) {
    TempDir dir;
    TempDir::MakeDir(dir / "out");
    PackImage image;
    image.Add("C:\\b\\good.txt", ".\\", "good")
        .Add("C:\\b\\..", "..\\", "dotdot")
        .Add("C:\\b\\sub/../../escape.txt", ".\\", "slash")
        .Add("C:\\b\\x:stream", ".\\", "colon")
        .Add("..\\..\\up.txt", ".\\", "climbs but is named up.txt")
        .Add("C:\\b\\", ".\\", "empty name")
        .Add("C:\\b\\nul", ".\\", "device");
    TempDir::WriteFile(dir / "bad.olp", image.Bytes());

    ProgramRun extract = Tool({"extract", N(dir / "bad.olp"), N(dir / "out")});
    EXPECT_EQ(1, extract.nExitCode) << "entries not extracted are a failure" << "\n" << extract;
    EXPECT_EQ("good", TempDir::ReadFile(dir / "out\\good.txt"));
    EXPECT_EQ("climbs but is named up.txt", TempDir::ReadFile(dir / "out\\up.txt"));
    EXPECT_EQ(5u, extract.ErrLines().size()) << extract.err;
    EXPECT_FALSE(TempDir::Exists(dir / "escape.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "up.txt"));

    // Extracting again replaces nothing without --force, and with it replaces the files whole.
    TempDir::WriteFile(dir / "out\\good.txt", "changed");
    PackImage clean;
    clean.Add("C:\\b\\good.txt", ".\\", "good").Add("C:\\b\\new.txt", ".\\", "new");
    TempDir::WriteFile(dir / "clean.olp", clean.Bytes());
    ProgramRun again = Tool({"extract", N(dir / "clean.olp"), N(dir / "out")});
    EXPECT_EQ(1, again.nExitCode) << again;
    EXPECT_EQ("changed", TempDir::ReadFile(dir / "out\\good.txt"));
    EXPECT_EQ("new", TempDir::ReadFile(dir / "out\\new.txt"));
    ProgramRun forced = Tool({"extract", "--force", N(dir / "clean.olp"), N(dir / "out")});
    EXPECT_EQ(0, forced.nExitCode) << forced;
    EXPECT_EQ("good", TempDir::ReadFile(dir / "out\\good.txt"));

    // A damaged payload leaves no file of it behind.
    std::string cut = clean.Bytes();
    cut.resize(cut.size() - 1);
    TempDir::MakeDir(dir / "cut");
    TempDir::WriteFile(dir / "cut.olp", cut);
    ProgramRun damaged = Tool({"extract", N(dir / "cut.olp"), N(dir / "cut")});
    EXPECT_EQ(1, damaged.nExitCode) << damaged;
    EXPECT_EQ("good", TempDir::ReadFile(dir / "cut\\good.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "cut\\new.txt"));
}

TEST(PackTool, BadArgumentsAreUsageErrors) {
    TempDir dir;
    TempDir::WriteFile(dir / "a.txt", "a");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", "--bogus", N(dir / "x.olp")},
        {"verify"},
        {"extract", N(dir / "x.olp")},
        {"create", N(dir / "x.olp"), N(dir / "a.txt") + ":.\\"},
        {"create", N(dir / "x.olp"), "--title", "T"},
        {"create", N(dir / "x.olp"), "--title", "T", N(dir / "a.txt")},
        {"build"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        ProgramRun run = Tool(args);
        EXPECT_EQ(2, run.nExitCode) << shown << "\n" << run;
        EXPECT_EQ("", run.out) << shown;
        EXPECT_FALSE(run.err.empty()) << shown;
    }
    EXPECT_FALSE(TempDir::Exists(dir / "x.olp"));

    ProgramRun help = Tool({"verify", "--help"});
    EXPECT_EQ(0, help.nExitCode) << help;
    EXPECT_NE(std::string::npos, help.out.find("PACK"));
    ProgramRun version = Tool({"--version"});
    EXPECT_EQ(0, version.nExitCode) << version;
    EXPECT_NE(std::string::npos, version.out.find("punctapack"));
}

// The batch builder's own fixture: the same log lines as the dialog's list and the core's packs.
TEST(PackTool, BuildLogsAsTheDialogAndWritesTheCoresPacks) {
    TempDir dir;
    TempDir::WriteFile(dir / "a.txt", "alpha");
    TempDir::WriteFile(dir / "b.txt", std::string(5000, 'b'));
    TempDir::WriteFile(dir / "c.txt", "charlie\r\n");
    TempDir::WriteFile(dir / "d.txt", std::string(1, '\0') + "delta");
    const std::string batch = InstallBatchFixture("two_sections.ini", dir);

    ProgramRun build = Tool({"build", N(batch)});
    EXPECT_EQ(0, build.nExitCode) << build;
    const std::vector<std::string> expected = {
        "Processing BatchFile: " + N(batch),
        "Creating Language pack: German",
        "Package name: German",
        "Adding File " + dir / "a.txt",
        "Adding File " + dir / "b.txt",
        "Saving Package \"German\"",
        "Creating Language pack: French",
        "Package name: French",
        "Adding File " + dir / "c.txt",
        "Adding File " + dir / "d.txt",
        "Saving Package \"French\"",
        "Package creation process sucessfully completed!",
    };
    EXPECT_EQ(expected, build.ErrLines());
    EXPECT_EQ("", build.out);
    const std::string germanPack = SampleBatchPack(dir, "German");
    EXPECT_EQ(germanPack, TempDir::ReadFile(dir / "german.olp"));
    EXPECT_EQ(SampleBatchPack(dir, "French"), TempDir::ReadFile(dir / "french.olp"));

    // Only the sections named; a name the file does not have is a failure.
    PackRemove(PlatformFileBackend(), (dir / "german.olp").c_str());
    PackRemove(PlatformFileBackend(), (dir / "french.olp").c_str());
    ProgramRun one = Tool({"build", N(batch), "--section", "French"});
    EXPECT_EQ(0, one.nExitCode) << one;
    EXPECT_FALSE(TempDir::Exists(dir / "german.olp"));
    EXPECT_TRUE(TempDir::Exists(dir / "french.olp"));
    ProgramRun missing = Tool({"build", N(batch), "--section", "German", "--section", "Klingon"});
    EXPECT_EQ(1, missing.nExitCode) << missing;
    EXPECT_NE(std::string::npos, missing.err.find("Klingon"));
    EXPECT_EQ(germanPack, TempDir::ReadFile(dir / "german.olp"));

    // A failing section: the dialog's warning text, then its error line, and a non-zero exit.
    TempDir::WriteFile(dir / "zero.txt", "");
    const std::string zero = InstallBatchFixture("zero_length_source.ini", dir);
    ProgramRun failed = Tool({"build", N(zero)});
    EXPECT_EQ(1, failed.nExitCode) << failed;
    ASSERT_FALSE(failed.ErrLines().empty());
    EXPECT_EQ("An Error occurred during the Package creation process!", failed.ErrLines().back());
    EXPECT_NE(std::string::npos, failed.err.find("Warning: Could not find file " + dir / "zero.txt"));

    // A section or key given twice, in any case: the line names the repeat and no pack is made from it,
    // with the system's own profile reader.
    const std::string repeated = InstallBatchFixture("repeated_section.ini", dir);
    ProgramRun twice = Tool({"build", N(repeated), "--section", "s1"});
    EXPECT_EQ(1, twice.nExitCode) << twice;
    const std::vector<std::string> twiceLines = twice.ErrLines();
    EXPECT_NE(twiceLines.end(),
              std::find(twiceLines.begin(), twiceLines.end(), "Section or key given more than once: [s1]"))
        << twice.err;
    EXPECT_FALSE(TempDir::Exists(dir / "s1.olp"));
    const std::string repeatedKey = InstallBatchFixture("repeated_key.ini", dir);
    ProgramRun keyTwice = Tool({"build", N(repeatedKey)});
    EXPECT_EQ(1, keyTwice.nExitCode) << keyTwice;
    const std::vector<std::string> keyLines = keyTwice.ErrLines();
    EXPECT_NE(keyLines.end(),
              std::find(keyLines.begin(), keyLines.end(), "Section or key given more than once: [Keys] F1"))
        << keyTwice.err;
    EXPECT_FALSE(TempDir::Exists(dir / "keys.olp"));

    // A destination ending in ".gz" is written compressed and loads.
    const std::string gz = InstallBatchText("[Svenska]\nDestinationFile={dir}sv.olp.gz\nf={dir}a.txt,..\\\n", dir, "gz.ini");
    ProgramRun built = Tool({"build", N(gz)});
    ASSERT_EQ(0, built.nExitCode) << built;
    OwnedPack loaded;
    std::snprintf(loaded.pack.szPackagePath, sizeof loaded.pack.szPackagePath, "%s", (dir / "sv.olp.gz").c_str());
    ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &loaded.pack));
    EXPECT_STREQ("Svenska", loaded.pack.header.szTitle);
}

}  // namespace

namespace {

// A small pack, its signature by the signer beside it, and the signer's public key in a keys file.
struct SignedFolder {
    TempDir dir;
    TestSigner signer;
    std::string pack = dir / "sv.olp";
    std::string keys = dir / "trusted.txt";
    SignedFolder() {
        PackImage image;
        image.title = "Svenska";
        image.Add("a.txt", "..\\App\\", NoiseBytes(5000, 2));
        TempDir::WriteFile(pack, image.Bytes());
        TempDir::WriteFile(pack + ".sig", signer.SignatureFile(image.Bytes()));
        TempDir::WriteFile(keys, "\n" + TestSigner().PublicKeyLine() + "\r\n" + signer.PublicKeyLine() + "\n");
    }
};

}  // namespace

// verify --trusted names the signer of a good pack and the reason for every other; the exit code says whether
// every pack was whole and signed by a trusted key.
TEST(PackTool, VerifyTrustedNamesTheSignerOrWhyNot) {
    SignedFolder f;
    TestSigner stranger;
    const std::string bytes = TempDir::ReadFile(f.pack);
    struct Case {
        const char* pszName;
        std::string pack;
        std::string signature;  // "-": none
        std::string expected;
    } cases[] = {
        {"good", bytes, f.signer.SignatureFile(bytes), "signed by trusted key " + f.signer.KeyId()},
        {"untrusted", bytes, stranger.SignatureFile(bytes), "signed by key " + stranger.KeyId() + ", which is not trusted"},
        {"payload changed", bytes.substr(0, bytes.size() - 1) + "!", f.signer.SignatureFile(bytes),
         "the signature by key " + f.signer.KeyId() + " does not match the pack"},
        {"no signature", bytes, "-", "not signed"},
        {"signature damaged", bytes, "punctapack-signature 1\n", "the signature file "},
        {"block list good", bytes, f.signer.BlockSignatureFile(bytes), "signed by trusted key " + f.signer.KeyId()},
        {"block changed", bytes.substr(0, bytes.size() - 1) + "!", f.signer.BlockSignatureFile(bytes),
         "the signature by key " + f.signer.KeyId() + " does not match the pack"},
        {"block list of another length", bytes + "!", f.signer.BlockSignatureFile(bytes),
         "the signature by key " + f.signer.KeyId() + " does not match the pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir::WriteFile(f.pack, c.pack);
        if (c.signature == "-") {
            std::remove(N(f.pack + ".sig").c_str());
        } else {
            TempDir::WriteFile(f.pack + ".sig", c.signature);
        }
        ProgramRun run = Tool({"verify", N(f.pack), "--trusted", N(f.keys)});
        EXPECT_EQ(c.expected.compare(0, 6, "signed") == 0 && std::string(c.pszName).find("good") != std::string::npos ? 0 : 1,
                  run.nExitCode)
            << run;
        EXPECT_NE(std::string::npos, run.out.find(N(f.pack) + ": " + c.expected)) << run;
    }
    ProgramRun noKeys = Tool({"verify", N(f.pack), "--trusted", N(f.dir / "missing.txt")});
    EXPECT_EQ(1, noKeys.nExitCode) << noKeys;
    EXPECT_NE(std::string::npos, noKeys.err.find("missing.txt")) << noKeys.err;
}

// True when only the file's owner may read it: mode 0600 on Linux; on Windows an access list that allows the
// user who runs the test and no one else.
::testing::AssertionResult OwnerOnly(const std::string& path) {
#ifdef _WIN32
    DWORD nNeeded = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &nNeeded);
    std::vector<unsigned char> descriptor(nNeeded ? nNeeded : 1);
    if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), nNeeded, &nNeeded))
        return ::testing::AssertionFailure() << "no security descriptor";
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pAcl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &bPresent, &pAcl, &bDefaulted) || !bPresent || !pAcl)
        return ::testing::AssertionFailure() << "no access list";
    HANDLE hToken = nullptr;
    unsigned char user[256];
    DWORD nUser = 0;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    BOOL bUser = GetTokenInformation(hToken, TokenUser, user, sizeof user, &nUser);
    CloseHandle(hToken);
    if (!bUser) return ::testing::AssertionFailure() << "no user";
    PSID pUser = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    unsigned char system[SECURITY_MAX_SID_SIZE];
    DWORD nSystem = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &nSystem);
    // Every entry allows the user (or the system itself, which Wine always lists): no one else, and no group such
    // as Everyone or Users that a file made with its folder's inherited rights would carry.
    bool bUserAllowed = false;
    for (DWORD i = 0; i < pAcl->AceCount; ++i) {
        void* pAce = nullptr;
        if (!GetAce(pAcl, i, &pAce)) return ::testing::AssertionFailure() << "entry " << i << " unreadable";
        const ACCESS_ALLOWED_ACE* pAllowed = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
        if (pAllowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID pSid = const_cast<DWORD*>(&pAllowed->SidStart);
        if (EqualSid(pSid, pUser)) bUserAllowed = true;
        else if (!EqualSid(pSid, system)) return ::testing::AssertionFailure() << "entry " << i << " allows another";
    }
    if (!bUserAllowed) return ::testing::AssertionFailure() << "the user is not allowed";
    return ::testing::AssertionSuccess();
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << "missing";
    if ((st.st_mode & 0777u) != 0600u) return ::testing::AssertionFailure() << std::oct << (st.st_mode & 0777u);
    return ::testing::AssertionSuccess();
#endif
}

// keygen writes a PKCS#8 key only its owner may read, never over another file, and prints only the public key;
// sign and build --sign write signatures that verify --trusted accepts.
TEST(PackTool, KeygenSignAndBuildSignMakeSignaturesVerifyAccepts) {
    TempDir dir;
    ProgramRun keygen = Tool({"keygen", N(dir / "key.pem")});
    ASSERT_EQ(0, keygen.nExitCode) << keygen;
    EXPECT_TRUE(OwnerOnly(N(dir / "key.pem")));
    const std::string key = TempDir::ReadFile(dir / "key.pem");
    EXPECT_EQ(0u, key.find("-----BEGIN PRIVATE KEY-----"));
    // stdout is one base64 line, the public key: nothing of the private key is printed.
    ASSERT_FALSE(keygen.out.empty());
    EXPECT_EQ(keygen.out.size() - 1, keygen.out.find('\n'));
    unsigned char point[P256_POINT_SIZE];
    EXPECT_EQ(1, DecodePublicKey(keygen.out.data(), keygen.out.size(), point));
    const std::string body = key.substr(key.find('\n') + 1, 40);
    EXPECT_EQ(std::string::npos, keygen.out.find(body));
    EXPECT_EQ(std::string::npos, keygen.err.find(body));
    TempDir::WriteFile(dir / "key.pub", keygen.out);

    ProgramRun again = Tool({"keygen", N(dir / "key.pem")});
    EXPECT_EQ(1, again.nExitCode) << again;
    EXPECT_EQ(key, TempDir::ReadFile(dir / "key.pem")) << "an existing key is never replaced";

    TempDir::WriteFile(dir / "a.txt", "component");
    ASSERT_EQ(0, Tool({"create", N(dir / "sv.olp.gz"), "--title", "Svenska", N(dir / "a.txt") + ":.\\"}).nExitCode);
    ProgramRun sign = Tool({"sign", N(dir / "sv.olp.gz"), "--key", N(dir / "key.pem")});
    ASSERT_EQ(0, sign.nExitCode) << sign;
    EXPECT_EQ(std::string::npos, sign.out.find(body));
    // A signed list of the pack's blocks, the size its pack's length gives.
    const std::string signature = TempDir::ReadFile(dir / "sv.olp.gz.sig");
    EXPECT_EQ(0u, signature.find("punctapack-signature 2\n")) << signature;
    EXPECT_EQ(BlockSignatureFileSize(static_cast<int64_t>(TempDir::ReadFile(dir / "sv.olp.gz").size())),
              static_cast<int64_t>(signature.size()));
    ProgramRun verify = Tool({"verify", N(dir / "sv.olp.gz"), "--trusted", N(dir / "key.pub")});
    EXPECT_EQ(0, verify.nExitCode) << verify;

    TempDir::WriteFile(dir / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    for (const char* pszKey : {"not-a-key.pem", "missing.pem"}) {
        ProgramRun bad = Tool({"sign", N(dir / "sv.olp.gz"), "--key", N(dir / pszKey)});
        EXPECT_EQ(1, bad.nExitCode) << pszKey << "\n" << bad;
        EXPECT_NE(std::string::npos, bad.err.find(pszKey)) << bad.err;
    }

    // build --sign: each pack is signed as it is saved.
    TempDir::WriteFile(dir / "packs.ini", "[Svenska]\r\nDestinationFile=" + N(dir / "out.olp") + "\r\nfile1=" +
                                              (dir / "a.txt") + ",..\\App\\\r\n");
    ProgramRun build = Tool({"build", N(dir / "packs.ini"), "--sign", N(dir / "key.pem")});
    ASSERT_EQ(0, build.nExitCode) << build;
    ProgramRun built = Tool({"verify", N(dir / "out.olp"), "--trusted", N(dir / "key.pub")});
    EXPECT_EQ(0, built.nExitCode) << built;
    ProgramRun badKey = Tool({"build", N(dir / "packs.ini"), "--sign", N(dir / "missing.pem")});
    EXPECT_EQ(1, badKey.nExitCode) << "a pack that could not be signed fails the build" << "\n" << badKey;
}
