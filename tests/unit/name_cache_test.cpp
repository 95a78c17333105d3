// The target folders' name cache: a folder is listed once, a name no listed name folds to is answered
// without asking the system, and every name the cache cannot be sure of is asked of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pack/name_cache.h"
#include "tests/support/fake_system.h"
#include "tests/support/temp_dir.h"

namespace {

class NameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        TempDir::MakeDir(folder);
        TempDir::MakeDir(folder + "Sub");
        TempDir::WriteFile(folder + "Readme.TXT", "r");
        TempDir::WriteFile(folder + "\xC0" "b.dll", "a grave");  // Windows-1252 capital A grave
    }

    // Asks about a name in the folder; whether the system was asked, and the answer.
    std::pair<bool, int> Ask(const std::string& name) {
        system.existsQuestions.clear();
        int bExists = names.FileExists((folder + name).c_str());
        return {!system.existsQuestions.empty(), bExists};
    }

    // Asks about absent names until the cache has listed the folder.
    void Warm() {
        for (int i = 0; i < 8; ++i) Ask("warm" + std::to_string(i) + ".txt");
    }

    int Listings() const {
        int n = 0;
        for (const std::string& pattern : system.listPatterns) n += pattern == folder + "*";
        return n;
    }

    TempDir dir;
    const std::string folder = dir / "Target\\";
    FakeSystem system;
    NameCache names{system};
};

TEST_F(NameCacheTest, ListsAFolderOnceAndAsksTheSystemOnlyWhatTheListingCannotRuleOut) {
    Warm();
    EXPECT_EQ(1, Listings());
    TempDir::WriteFile(folder + "made.txt", "m");
    names.Added((folder + "made.txt").c_str());

    const struct {
        const char* pszName;
        bool bAsksSystem;
    } cases[] = {
        {"new.txt", false},
        {"Readme.TXT", true},
        {"README.txt", true},       // folds to a listed name: the system knows whether case matters
        {"\xE0" "B.DLL", true},     // small a grave folds to the listed capital
        {"\xC0" "b.dll", true},
        {"sub", true},              // a folder's name: the system tells that it is no file
        {"made.txt", true},         // made by the run after the listing
        {"MADE.TXT", true},
        {"README~1.TXT", true},     // a short alias may name a listed long name
        {"\xB5.txt", true},         // micro sign: folds as the code page has it, not as Windows-1252
        {"\xC0" "c.dll", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::pair<bool, int> answer = Ask(c.pszName);
        EXPECT_EQ(c.bAsksSystem, answer.first);
        EXPECT_EQ(system.FileExists((folder + c.pszName).c_str()), answer.second);
    }
    EXPECT_EQ(1, Listings());
}

TEST_F(NameCacheTest, ForgettingListsAgainAndSeesWhatChangedMeanwhile) {
    Warm();
    TempDir::WriteFile(folder + "late.txt", "behind the cache's back");
    EXPECT_FALSE(Ask("late.txt").first);  // the listing cannot know: the exclusive create is the guard
    names.Forget();
    Warm();
    EXPECT_EQ(2, Listings());
    EXPECT_EQ(std::make_pair(true, 1), Ask("late.txt"));
}

TEST_F(NameCacheTest, AFolderTheRunMadeIsNeverListedAndOneThatCannotBeIsNeverTrusted) {
    const std::string made = dir / "Made\\";
    TempDir::MakeDir(made);
    names.FolderMade(made.c_str());
    system.existsQuestions.clear();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, names.FileExists((made + "f" + std::to_string(i) + ".txt").c_str()));
    EXPECT_TRUE(system.existsQuestions.empty());
    EXPECT_TRUE(system.listPatterns.empty());

    const std::string missing = dir / "Missing\\";
    system.existsQuestions.clear();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, names.FileExists((missing + "f" + std::to_string(i) + ".txt").c_str()));
    EXPECT_EQ(8u, system.existsQuestions.size());
}

// A name the code page cannot show is listed with "?": nothing in that folder is answered from the listing.
TEST_F(NameCacheTest, AListedNameWithACharacterTheCodePageLacksMakesTheFolderUnsure) {
#ifdef _WIN32
    std::wstring wide;
    for (char c : TempDir::Native(folder + "x")) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    wide.back() = L'\x0416';  // Cyrillic Zhe, not in Windows-1252
    FILE* f = _wfopen(wide.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
#else
    TempDir::WriteFile(folder + "?", "listed as a Windows listing shows Cyrillic Zhe");
#endif
    Warm();
    EXPECT_EQ(1, Listings());
    EXPECT_TRUE(Ask("new.txt").first);
    EXPECT_TRUE(Ask("x.txt").first);
}

}  // namespace
