// The batch builder on real batch files read through this platform's profile reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/batch_builder.h"
#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "resources/resource.h"
#include "tests/support/temp_dir.h"
#include "tests/support/batch_fixture.h"

namespace {

// The files a save writes while it runs and renames or removes before it returns.
std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& file : TempDir::Files(dir.Path()))
        if (file.first.size() > 7 && file.first.compare(file.first.size() - 7, 7, ".saving") == 0) names.push_back(file.first);
    return names;
}

// Four small source files a.txt to d.txt of different lengths, and an empty zero.txt.
void WriteSources(const TempDir& dir) {
    TempDir::WriteFile(dir / "a.txt", "alpha");
    TempDir::WriteFile(dir / "b.txt", std::string(5000, 'b'));
    TempDir::WriteFile(dir / "c.txt", "charlie\r\n");
    TempDir::WriteFile(dir / "d.txt", std::string(1, '\0') + "delta");
    TempDir::WriteFile(dir / "zero.txt", "");
}

TEST(BatchBuilder, TwoSectionsGiveTwoPacksEqualToTheCoresOwn) {
    TempDir dir;
    WriteSources(dir);
    std::string batch = InstallBatchFixture("two_sections.ini", dir);
    BuildRun r = BuildBatchFile(batch);
    EXPECT_EQ(BATCH_DONE, r.eOutcome);
    std::vector<std::string> expected = {
        L(IDS_LOG_BATCHFILE, batch),
        L(IDS_LOG_CREATING_PACK, "German"),
        L(IDS_LOG_PACKAGE_NAME, "German"),
        L(IDS_LOG_ADDING_FILE, dir / "a.txt"),
        L(IDS_LOG_ADDING_FILE, dir / "b.txt"),
        L(IDS_LOG_SAVING, "German"),
        L(IDS_LOG_CREATING_PACK, "French"),
        L(IDS_LOG_PACKAGE_NAME, "French"),
        L(IDS_LOG_ADDING_FILE, dir / "c.txt"),
        L(IDS_LOG_ADDING_FILE, dir / "d.txt"),
        L(IDS_LOG_SAVING, "French"),
    };
    EXPECT_EQ(expected, r.events);

    // The same packs built by hand and saved by the core.
    EXPECT_EQ(SampleBatchPack(dir, "German"), TempDir::ReadFile(dir / "german.olp"));
    EXPECT_EQ(SampleBatchPack(dir, "French"), TempDir::ReadFile(dir / "french.olp"));

    // Registry flag and sizes as recorded in the records.
    PackReadBack g = ReadBackPack(dir / "german.olp");
    ASSERT_EQ(2u, g.entries.size());
    EXPECT_EQ(0, g.entries[0].bRegistryTarget);
    EXPECT_EQ(1, g.entries[1].bRegistryTarget);
    EXPECT_EQ(5, g.entries[0].nDataSize);
    EXPECT_EQ(5000, g.entries[1].nDataSize);
    EXPECT_STREQ("German", g.header.szTitle);
}

TEST(BatchBuilder, FileBeforeDestinationIsLoggedButLeftOutOfThePack) {
    TempDir dir;
    WriteSources(dir);
    BuildRun r = BuildBatchFile(InstallBatchFixture("file_before_destination.ini", dir));
    EXPECT_EQ(BATCH_DONE, r.eOutcome);
    std::vector<std::string> tail(r.events.begin() + 1, r.events.end());
    std::vector<std::string> expected = {
        L(IDS_LOG_CREATING_PACK, "Early"), L(IDS_LOG_ADDING_FILE, dir / "a.txt"), L(IDS_LOG_PACKAGE_NAME, "Early"),
        L(IDS_LOG_ADDING_FILE, dir / "b.txt"), L(IDS_LOG_SAVING, "Early"),
    };
    EXPECT_EQ(expected, tail);
    EXPECT_EQ(ReferencePack(dir, "Early", {{dir / "b.txt", "..\\late\\"}}), TempDir::ReadFile(dir / "early.olp"));
}

// Failures stop the job, keep the packs of earlier sections and write nothing for the failing one.
TEST(BatchBuilder, FailingSectionKeepsEarlierPacksAndWritesNothing) {
    struct Case {
        const char* fixture;
        const char* failedPack;  // must not exist afterwards
        std::vector<std::string> (*tail)(const TempDir&);
    } cases[] = {
        {"zero_length_source.ini", "broken.olp",
         [](const TempDir& d) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "Broken"), L(IDS_LOG_PACKAGE_NAME, "Broken"),
                                             L(IDS_LOG_ADDING_FILE, d / "c.txt"), B(IDS_BATCH_FILE_NOT_FOUND, d / "zero.txt")};
         }},
        {"no_file_keys.ini", "nofiles.olp",
         [](const TempDir&) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "NoFiles"), L(IDS_LOG_PACKAGE_NAME, "NoFiles"),
                                             L(IDS_LOG_CANNOT_SAVE, "NoFiles")};
         }},
        {"section_without_keys.ini", "after.olp",
         [](const TempDir&) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "Empty"), L(IDS_LOG_NO_KEYS, "Empty")};
         }},
        // No destination of its own: the earlier pack must not be written over.
        {"no_destination.ini", "",
         [](const TempDir& d) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "Homeless"), L(IDS_LOG_ADDING_FILE, d / "b.txt"),
                                             L(IDS_LOG_NO_DESTINATION, "Homeless"), L(IDS_LOG_CANNOT_SAVE, "Homeless")};
         }},
        // A name given twice (in any case) would be read as its first: a file would silently be left out.
        {"repeated_section.ini", "s1.olp",
         [](const TempDir&) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "S1"), L(IDS_LOG_REPEATED, "[S1]")};
         }},
        {"repeated_key.ini", "keys.olp",
         [](const TempDir&) {
             return std::vector<std::string>{L(IDS_LOG_CREATING_PACK, "Keys"), L(IDS_LOG_REPEATED, "[Keys] F1")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        WriteSources(dir);
        BuildRun r = BuildBatchFile(InstallBatchFixture(c.fixture, dir));
        EXPECT_EQ(BATCH_FAILED, r.eOutcome);
        std::vector<std::string> head = {
            L(IDS_LOG_CREATING_PACK, "German"), L(IDS_LOG_PACKAGE_NAME, "German"),
            L(IDS_LOG_ADDING_FILE, dir / "a.txt"), L(IDS_LOG_SAVING, "German")};
        std::vector<std::string> expected = head;
        for (const std::string& e : c.tail(dir)) expected.push_back(e);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(expected, std::vector<std::string>(r.events.begin() + 1, r.events.end()));
        EXPECT_EQ(ReferencePack(dir, "German", {{dir / "a.txt", "..\\Lang\\"}}), TempDir::ReadFile(dir / "german.olp"));
        if (*c.failedPack) {
            EXPECT_FALSE(TempDir::Exists(dir / c.failedPack));
        }
        EXPECT_EQ(std::vector<std::string>(), Temporaries(dir));
    }
}

// A file key must give a source and a target; anything else is refused by name, never added. A line
// "=value" lists an empty key name in the middle of the list: the keys after it are still read, and the
// nameless entry is refused like any file key without source and target.
TEST(BatchBuilder, FileValueWithoutSourceAndTargetIsRefused) {
    struct Case {
        std::string keys;
        const char* pszRefused;  // the key the log names
    } cases[] = {
        {"bad={dir}a.txt", "bad"},
        {"bad=", "bad"},
        {"bad=,,,", "bad"},
        {"bad={dir}a.txt,", "bad"},
        {"bad=,{dir}a.txt", "bad"},
        {"bad=\"\"", "bad"},
        {"f1={dir}a.txt,x\\\r\n=junk\r\nf2={dir}b.txt,y\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        WriteSources(dir);
        std::string text = "[Pack]\r\nDestinationFile={dir}out.olp\r\n" + c.keys + "\r\n";
        BuildRun r = BuildBatchFile(InstallBatchText(text, dir));
        EXPECT_EQ(BATCH_FAILED, r.eOutcome);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(L(IDS_LOG_BAD_FILE_ENTRY, c.pszRefused), r.events.back());
        EXPECT_FALSE(TempDir::Exists(dir / "out.olp"));
    }
}

// Texts that do not fit their fields are refused rather than cut (a cut path names another file).
TEST(BatchBuilder, OverlongTitleAndPathsAreRefused) {
    TempDir dir;
    WriteSources(dir);
    std::string title99(99, 't'), title100(100, 't');
    // Paths of exactly 259 and 260 characters that the reader can still hand over whole.
    auto PathOfLength = [&](size_t n) {
        std::string p = dir / "";
        p += std::string(n - p.size() - 4, 'p') + ".olp";
        return p;
    };
    std::string dest259 = PathOfLength(259), dest260 = PathOfLength(260);
    std::string src260 = PathOfLength(260);

    struct Case {
        std::string text;
        BatchOutcome eOutcome;
        std::string last;
    } cases[] = {
        {"[" + title99 + "]\r\nDestinationFile={dir}t.olp\r\nf={dir}a.txt,x\\\r\n", BATCH_DONE, L(IDS_LOG_SAVING, title99)},
        {"[" + title100 + "]\r\nDestinationFile={dir}t.olp\r\nf={dir}a.txt,x\\\r\n", BATCH_FAILED,
         L(IDS_LOG_TITLE_TOO_LONG, title100)},
        {"[P]\r\nDestinationFile=" + dest260 + "\r\nf={dir}a.txt,x\\\r\n", BATCH_FAILED, L(IDS_LOG_PATH_TOO_LONG, dest260)},
        {"[P]\r\nDestinationFile={dir}t.olp\r\nf=" + src260 + ",x\\\r\n", BATCH_FAILED, L(IDS_LOG_PATH_TOO_LONG, src260)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last.substr(0, 40));
        BuildRun r = BuildBatchFile(InstallBatchText(c.text, dir));
        EXPECT_EQ(c.eOutcome, r.eOutcome);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(c.last, r.events.back());
    }
    EXPECT_EQ(259u, dest259.size());
    // A destination of 259 characters fits; the pack is written under the full name (when the
    // file system takes a name that long).
    BuildRun ok = BuildBatchFile(InstallBatchText("[P]\r\nDestinationFile=" + dest259 + "\r\nf={dir}a.txt,x\\\r\n", dir));
    EXPECT_EQ(L(IDS_LOG_PACKAGE_NAME, "P"), ok.events[2]);
}

TEST(BatchBuilder, BatchFileAndCommandLineProblems) {
    TempDir dir;
    std::string missing = dir / "missing.ini";
    std::string empty = InstallBatchFixture("empty.ini", dir);
    struct Case {
        std::string commandLine;
        BatchOutcome eOutcome;
        std::vector<std::string> events;
    } cases[] = {
        {"$\"" + empty + "\"", BATCH_DONE, {L(IDS_LOG_BATCHFILE, empty)}},
        {"$\"" + missing + "\"", BATCH_FAILED, {L(IDS_LOG_BATCHFILE, missing), L(IDS_LOG_NO_BATCHFILE, missing)}},
        {"$" + empty, BATCH_FAILED, {L(IDS_LOG_NO_ARGUMENTS)}},
        {"$\"" + empty, BATCH_FAILED, {L(IDS_LOG_NO_ARGUMENTS)}},
        {"$", BATCH_FAILED, {L(IDS_LOG_NO_ARGUMENTS)}},
        // Text around the quotes is ignored.
        {"$ x \"" + empty + "\" trailing", BATCH_DONE, {L(IDS_LOG_BATCHFILE, empty)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        SetupContext ctx{};
        std::snprintf(ctx.szCommandLine, sizeof ctx.szCommandLine, "%s", c.commandLine.c_str());
        BatchSystem system;
        RecordingSink sink;
        EXPECT_EQ(c.eOutcome, RunBatchBuild(&ctx, system, sink));
        EXPECT_EQ(c.events, sink.events);
        ResetPackData(&ctx.pack);
    }
}

// A real section and key named like the reader's default are built like any other.
TEST(BatchBuilder, SectionAndKeyNamedNothingAreReal) {
    TempDir dir;
    WriteSources(dir);
    BuildRun r = BuildBatchFile(InstallBatchFixture("section_named_nothing.ini", dir));
    EXPECT_EQ(BATCH_DONE, r.eOutcome);
    EXPECT_EQ(ReferencePack(dir, "Nothing", {{dir / "a.txt", "..\\Lang\\"}}), TempDir::ReadFile(dir / "nothing.olp"));
}

TEST(BatchBuilder, CancelStopsAtTheNextKeyAndKeepsSavedPacks) {
    struct Case {
        int nCancelAfterKeys;
        bool bGermanSaved;
    } cases[] = {{0, false}, {2, false}, {3, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCancelAfterKeys);
        TempDir dir;
        WriteSources(dir);
        RecordingSink sink;
        sink.nCancelAfterKeys = c.nCancelAfterKeys;
        BuildRun r = BuildBatchFile(InstallBatchFixture("two_sections.ini", dir), sink);
        EXPECT_EQ(BATCH_CANCELLED, r.eOutcome);
        EXPECT_EQ(c.bGermanSaved, TempDir::Exists(dir / "german.olp"));
        EXPECT_FALSE(TempDir::Exists(dir / "french.olp"));
        EXPECT_EQ(std::vector<std::string>(), Temporaries(dir));
    }
}

// Each source is read once, at its key: what becomes of a file after its line was logged does not
// change the pack, and a file that is gone or unusable by its key's turn is named there.
TEST(BatchBuilder, EachSourceIsReadAtItsKey) {
    struct Case {
        const char* what;
        void (*change)(const TempDir&);  // done when a.txt's line is logged, before b.txt's key
        bool bBuilt;
    } cases[] = {
        {"a.txt removed after its key", [](const TempDir& d) { PackRemove(PlatformFileBackend(), (d / "a.txt").c_str()); }, true},
        {"a.txt rewritten after its key", [](const TempDir& d) { TempDir::WriteFile(d / "a.txt", "changed"); }, true},
        {"b.txt removed before its key", [](const TempDir& d) { PackRemove(PlatformFileBackend(), (d / "b.txt").c_str()); }, false},
        {"b.txt emptied before its key", [](const TempDir& d) { TempDir::WriteFile(d / "b.txt", ""); }, false},
        {"b.txt a folder by its key",
         [](const TempDir& d) {
             PackRemove(PlatformFileBackend(), (d / "b.txt").c_str());
             TempDir::MakeDir(d / "b.txt");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSources(dir);
        const std::string expected =
            ReferencePack(dir, "P", {{dir / "a.txt", "..\\Lang\\"}, {dir / "b.txt", "..\\Lang\\"}});
        PackRemove(PlatformFileBackend(), (dir / "reference.olp").c_str());
        const std::string batch = InstallBatchText(
            "[P]\r\nDestinationFile={dir}p.olp\r\nf1={dir}a.txt,..\\Lang\\\r\nf2={dir}b.txt,..\\Lang\\\r\n", dir);
        RecordingSink sink;
        sink.onAdded = [&](const std::string& source) {
            if (source == dir / "a.txt") c.change(dir);
        };
        BuildRun r = BuildBatchFile(batch, sink);
        if (c.bBuilt) {
            EXPECT_EQ(BATCH_DONE, r.eOutcome);
            EXPECT_EQ(expected, TempDir::ReadFile(dir / "p.olp"));
        } else {
            EXPECT_EQ(BATCH_FAILED, r.eOutcome);
            ASSERT_FALSE(r.events.empty());
            EXPECT_EQ(B(IDS_BATCH_FILE_NOT_FOUND, dir / "b.txt"), r.events.back());
            EXPECT_FALSE(TempDir::Exists(dir / "p.olp"));
        }
        EXPECT_EQ(std::vector<std::string>(), Temporaries(dir));
    }
}

// Name lists far beyond any first buffer: every section gives its pack, every key its entry.
// The platform's files with one of them read-only: opened for anything but reading, it is refused as the
// system refuses a read-only file (also to root, which the system would let write it).
class ReadOnlyFile : public FileBackend {
public:
    explicit ReadOnlyFile(const std::string& path) : m_path(path), m_pInner(&PlatformFileBackend()) {}
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        if (m_path == pszPath && std::strcmp(pszMode, "rb") != 0) return nullptr;
        return m_pInner->Open(pszPath, pszMode);
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return m_pInner->Rename(pszFrom, pszTo); }
    bool Remove(const char* pszPath) override { return m_pInner->Remove(pszPath); }

private:
    std::string m_path;
    FileBackend* m_pInner;
};

// Sources are only read: one that cannot be written to is packed like any other.
TEST(BatchBuilder, ReadOnlySourceIsPacked) {
    TempDir dir;
    WriteSources(dir);
    const std::string batch = InstallBatchText("[RO]\r\nDestinationFile={dir}ro.olp\r\nf={dir}b.txt,..\\Lang\\\r\n", dir);
    BuildRun r;
    {
        ReadOnlyFile readOnly(dir / "b.txt");
        r = BuildBatchFile(batch, RecordingSink(), &readOnly);
    }
    EXPECT_EQ(BATCH_DONE, r.eOutcome);
    EXPECT_EQ(L(IDS_LOG_SAVING, "RO"), r.events.back());
    PackReadBack pack = ReadBackPack(dir / "ro.olp");
    ASSERT_EQ(1u, pack.entries.size());
    EXPECT_EQ(5000, pack.entries[0].nDataSize);
    EXPECT_EQ(ReferencePack(dir, "RO", {{dir / "b.txt", "..\\Lang\\"}}), TempDir::ReadFile(dir / "ro.olp"));
}

TEST(BatchBuilder, ThousandsOfKeysAndLongListsOfSectionsAreAllBuilt) {
    auto SectionName = [](int i) { return "A section whose long name fills the list of sections, number " + std::to_string(i); };
    TempDir dir;
    WriteSources(dir);
    const int nKeys = 2000, nSections = 60;
    std::string text = "[Big]\r\nDestinationFile={dir}big.olp\r\n";
    for (int i = 0; i < nKeys; ++i) text += "file_number_" + std::to_string(i) + "={dir}a.txt,T" + std::to_string(i) + "\\\r\n";
    for (int i = 0; i < nSections; ++i)
        text += "[" + SectionName(i) + "]\r\nDestinationFile={dir}s" + std::to_string(i) +
                ".olp\r\nf={dir}c.txt,x\\\r\n";
    BuildRun r = BuildBatchFile(InstallBatchText(text, dir));
    EXPECT_EQ(BATCH_DONE, r.eOutcome);
    PackReadBack big = ReadBackPack(dir / "big.olp");
    ASSERT_EQ(nKeys, big.header.nEntries);
    ASSERT_EQ(static_cast<size_t>(nKeys), big.entries.size());
    for (int i = 0; i < nKeys; ++i) ASSERT_STREQ(("T" + std::to_string(i) + "\\").c_str(), big.entries[i].szTargetDir);
    for (int i = 0; i < nSections; ++i) {
        PackReadBack pack = ReadBackPack(dir / ("s" + std::to_string(i) + ".olp"));
        ASSERT_EQ(SectionName(i), pack.header.szTitle);
        ASSERT_EQ(1, pack.header.nEntries);
    }
}

TEST(ExtractQuoted, CopiesTheTextBetweenTheFirstTwoQuotes) {
    struct Case {
        const char* source;
        size_t nSize;
        int nResult;
        const char* text;
    } cases[] = {
        {"$\"C:\\b.ini\"", 260, 1, "C:\\b.ini"},
        {"$ before \"x\" after \"y\"", 260, 1, "x"},
        {"$\"\"", 260, 1, ""},
        {"$\"abcdef\"", 4, 1, "abc"},
        {"", 260, 0, nullptr},
        {"$C:\\b.ini", 260, 0, nullptr},
        {"$\"C:\\b.ini", 260, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char sz[260];
        std::memset(sz, 'X', sizeof sz);
        EXPECT_EQ(c.nResult, ExtractQuoted(c.source, sz, c.nSize));
        if (c.text) {
            EXPECT_STREQ(c.text, sz);
            for (size_t i = std::strlen(c.text); i < c.nSize; ++i) EXPECT_EQ('\0', sz[i]);
        }
    }
}

TEST(SplitFileValue, FirstTwoNonEmptyPartsAsWritten) {
    struct Case {
        const char* value;
        int nParts;
        const char* source;
        const char* target;
    } cases[] = {
        {"a.txt,..\\x\\", 2, "a.txt", "..\\x\\"},
        {",,a.txt,,,t,more", 2, "a.txt", "t"},
        {"a.txt, t ", 2, "a.txt", " t "},
        {"a.txt", 1, "a.txt", ""},
        {"a.txt,", 1, "a.txt", ""},
        {"", 0, "", ""},
        {",,", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char szSource[BATCH_VALUE_SIZE], szTarget[BATCH_VALUE_SIZE];
        EXPECT_EQ(c.nParts, SplitFileValue(c.value, szSource, szTarget));
        EXPECT_STREQ(c.source, szSource);
        EXPECT_STREQ(c.target, szTarget);
    }
}

TEST(IsRegistryTarget, EitherRootAnywhereInTheText) {
    struct Case {
        const char* target;
        int bRegistry;
    } cases[] = {
        {"[HKEY_CURRENT_USER]\\Software\\X", 1},
        {"[HKEY_LOCAL_MACHINE]\\Software\\X{Sub}", 1},
        {"..\\[HKEY_LOCAL_MACHINE]\\x", 1},
        {"[HKEY_CURRENT_USER]", 0},
        {"[hkey_current_user]\\x", 0},
        {"..\\Lang\\", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bRegistry, IsRegistryTarget(c.target)) << c.target;
}

}  // namespace
