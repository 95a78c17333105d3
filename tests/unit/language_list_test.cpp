// The language list's file logic: titles in listing order, nothing deleted, title to file name, path limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "langtool/core/language_list.h"
#include "pack/fileio.h"
#include "pack/pack.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

// A pack of one empty record with this title.
std::string PackBytes(const std::string& title) {
    PackImage image;
    image.title = title;
    return image.Add("", "", "").Bytes();
}

void Collect(const char* pszTitle, const char*, void* pUser) {
    static_cast<std::vector<std::string>*>(pUser)->push_back(pszTitle);
}

struct Folder {
    TempDir dir;
    FakeSystem system;
    void Put(const std::string& name, const std::string& bytes) {
        TempDir::WriteFile(dir / name, bytes);
        system.listing.push_back(name);
    }
    std::vector<std::string> Titles(bool* pbListed = nullptr) {
        std::vector<std::string> titles;
        const bool bListed = ListPackTitles(&system, dir.Path().c_str(), Collect, &titles);
        if (pbListed) *pbListed = bListed;
        return titles;
    }
};

TEST(LanguageList, CompressedPacksFirstThenPlainInListingOrder) {
    Folder f;
    f.Put("sv.olp", PackBytes("Svenska"));
    f.Put("en.olp.gz", Compress(PackBytes("English")));
    f.Put("de.olp", PackBytes("Deutsch"));
    f.Put("notes.txt", "not a pack");
    bool bListed = false;
    EXPECT_EQ((std::vector<std::string>{"English", "Svenska", "Deutsch"}), f.Titles(&bListed));
    EXPECT_TRUE(bListed);
    EXPECT_EQ((std::vector<std::string>{f.dir / "*.gz", f.dir / "*.olp"}), f.system.listPatterns);
}

// A file X beside an X.gz is an ordinary file: a plain pack is listed like any other, and nothing is deleted,
// whether X.gz is a pack, damaged, or no pack at all.
TEST(LanguageList, AFileBesideACompressedOneIsListedAndKept) {
    Folder f;
    f.Put("Sv.olp", PackBytes("Plain beside"));
    f.Put("Sv.olp.gz", Compress(PackBytes("Svenska")));
    f.Put("De.olp", PackBytes("Deutsch"));
    f.Put("De.olp.gz", Compress(PackBytes("Deutsch")).substr(0, 20));
    f.Put("readme.txt", "read me");
    f.Put("readme.txt.gz", "no pack");
    const auto before = TempDir::Tree(f.dir.Path());
    EXPECT_EQ((std::vector<std::string>{"Svenska", "Deutsch", "", "Plain beside", "Deutsch"}), f.Titles());
    EXPECT_EQ(before, TempDir::Tree(f.dir.Path()));
    EXPECT_TRUE(f.system.log.empty());
}

TEST(LanguageList, OnlyAnExactLowerCaseGzHasACopyToDelete) {
    Folder f;
    f.Put("Up.olp", PackBytes("Plain twin"));
    f.Put("Up.olp.GZ", PackBytes("Capital GZ"));  // matched by the pattern, read as a plain pack
    std::vector<std::string> titles = f.Titles();
    EXPECT_EQ((std::vector<std::string>{"Capital GZ", "Plain twin"}), titles);
    EXPECT_TRUE(f.system.log.empty());  // nothing deleted
    EXPECT_TRUE(TempDir::Exists(f.dir / "Up.olp"));
}

TEST(LanguageList, TitlesAreReadAsTheHeaderGivesThem) {
    struct Case {
        std::string bytes;
        std::string title;
    } cases[] = {
        {PackBytes(std::string(100, 'T')), std::string(100, 'T')},  // no NUL: the whole field
        {PackBytes("Short"), "Short"},
        {"", ""},                                                 // empty file: empty title
        {"garbage that is no pack", "no pack"},                   // short file: what is there
        {std::string(16, '\0') + "Odd title" + std::string(200, '\0'), "Odd title"},
    };
    for (const Case& c : cases) {
        Folder f;
        f.Put("x.olp", c.bytes);
        EXPECT_EQ(std::vector<std::string>{c.title}, f.Titles());
    }
}

TEST(LanguageList, NoPackFileGivesZero) {
    Folder f;
    f.Put("readme.txt", "x");
    bool bListed = true;
    EXPECT_TRUE(f.Titles(&bListed).empty());
    EXPECT_FALSE(bListed);
}

// An empty language directory is one refused as too long: it names no folder, not the current one.
TEST(LanguageList, EmptyLanguageDirectoryListsNothing) {
    FakeSystem system;
    int nCalls = 0;
    auto count = [](const char*, const char*, void* p) { ++*static_cast<int*>(p); };
    EXPECT_FALSE(ListPackTitles(&system, "", count, &nCalls));
    EXPECT_TRUE(PacksTitled(&system, "", "Svenska").empty());
    EXPECT_EQ(0, nCalls);
    EXPECT_TRUE(system.listPatterns.empty());
}

TEST(LanguageList, TitleMapsToTheFirstFileWithIt) {
    Folder f;
    f.Put("b.olp", PackBytes("English"));
    f.Put("a.olp", PackBytes("English"));
    f.Put("c.olp", PackBytes("Deutsch"));
    f.Put("e.olp.gz", Compress(PackBytes("Deutsch")));
    struct Case {
        const char* pszTitle;
        const char* pszFile;
    } cases[] = {
        {"English", "b.olp"},        // first in listing order
        {"Deutsch", "e.olp.gz"},     // compressed before plain
        {"english", "english"},      // compared with letter case: no match, the title stays
        {"Missing", "Missing"},
    };
    for (const Case& c : cases) {
        char szBuffer[260];
        strcpy(szBuffer, c.pszTitle);
        MapTitleToFileName(&f.system, f.dir.Path().c_str(), szBuffer);
        EXPECT_STREQ(c.pszFile, szBuffer) << c.pszTitle;
    }
}

// A title maps to every pack that carries it, in list order, so a pack that fails to load does not
// hide the next one (the installer tries them in turn).
TEST(LanguageList, TitleMapsToEveryPackWithItInListOrder) {
    Folder f;
    f.Put("sv.olp", PackBytes("Svenska"));
    f.Put("sv_new.olp.gz", Compress(PackBytes("Svenska")));
    f.Put("en.olp", PackBytes("English"));
    f.Put("sv2.olp", PackBytes("Svenska"));
    f.Put("other.olp.gz", Compress(PackBytes("Svenska")));
    typedef std::vector<std::string> Names;
    struct Case {
        const char* pszTitle;
        Names names;
    } cases[] = {
        {"Svenska", {"sv_new.olp.gz", "other.olp.gz", "sv.olp", "sv2.olp"}},
        {"English", {"en.olp"}},
        {"svenska", {}},  // with letter case
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.names, PacksTitled(&f.system, f.dir.Path().c_str(), c.pszTitle)) << c.pszTitle;
}

// The answer file's title picks the same text first, else the first title one without letter case as file
// names are: the same choice on every machine, whatever its language.
TEST(LanguageList, TheAnswersTitleIsTheSameTextElseTheFirstWithoutLetterCase) {
    const std::vector<std::string> titles = {"ENGLISH", "English", "Fran\xC7" "ais", "\xC4sti", "Stra\xDF" "e", ""};
    const struct {
        const char* pszWanted;
        int nTitle;
    } cases[] = {
        {"English", 1},                 // the same text, though another one before it differs in case alone
        {"english", 0},                 // else the first without letter case
        {"FRAN\xC7" "AIS", 2},          // Latin-1 letters too: Ç ç
        {"fran\xE7" "ais", 2},
        {"\xE4sti", 3},                 // ä Ä
        {"Francais", -1},               // accents count
        {"Strasse", -1},                // ß is no "ss"
        {"STRA\xDF" "E", 4},
        {"Deutsch", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.nTitle, FindListedTitle(titles, c.pszWanted)) << c.pszWanted;
    EXPECT_EQ(-1, FindListedTitle({}, "English"));
}

TEST(LanguageList, PackagePathLimit) {
    std::string dir(200, 'd');
    dir += "\\";
    struct Case {
        size_t nName;
        bool bExpected;
    } cases[] = {{58, true}, {59, false}, {300, false}, {1, true}};
    for (const Case& c : cases) {
        char szOut[260 + 16];
        memset(szOut, 'X', sizeof(szOut));
        std::string name(c.nName, 'n');
        EXPECT_EQ(c.bExpected, JoinPackagePath(dir.c_str(), name.c_str(), szOut)) << c.nName;
        if (c.bExpected) {
            EXPECT_EQ(dir + name, std::string(szOut));
        } else {
            EXPECT_EQ('X', szOut[0]);
        }
    }
}

}  // namespace
