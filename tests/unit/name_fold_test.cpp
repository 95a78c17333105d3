// The name fold and hash: which names are one to Windows, natively and under Wine, where the system's own
// comparison of file names and its file lookup are asked too.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>

#include "pack/name_fold.h"
#include "tests/support/temp_dir.h"

namespace {

// Names in code page 1252, and whether Windows takes them for one.
const struct NamePair {
    const char* a;
    const char* b;
    bool bSame;
} NAME_PAIRS[] = {
    {"readme.txt", "README.TXT", true},
    {"Setup-1_2 (x).dll", "SETUP-1_2 (X).DLL", true},
    {"\xC4.txt", "\xE4.txt", true},       // Ä ä
    {"\xC0\xDE", "\xE0\xFE", true},       // À Þ, à þ: the ends of the Latin-1 range
    {"\xC9t\xC9", "\xE9T\xE9", true},     // É é
    {"\x8A", "\x9A", true},               // Š š
    {"\x8C", "\x9C", true},               // Œ œ
    {"\x8E", "\x9E", true},               // Ž ž
    {"\x9F", "\xFF", true},               // Ÿ ÿ: far apart in the code page
    {"\xDF", "\xDF", true},               // ß is itself
    {"\xDF", "ss", false},                // ß has no single capital: no "SS"
    {"\xDF", "SS", false},
    {"\xDF", "\xFF", false},              // ß and ÿ lie 0x20 apart, but are no pair
    {"\xD7", "\xF7", false},              // × ÷ lie 0x20 apart, but are no letters
    {"\xB5", "M", false},                 // µ: its capital is Greek, which the code page lacks
    {"\xB5", "m", false},
    {"\x83", "F", false},                 // ƒ: its capital is not in the code page either
    {"i", "I", true},                     // no Turkish rule: i and I are one
    {"i", "\xCD", false},                 // í is not i
    {"\xCC", "I", false},                 // nor Ì I
    {"\xC5", "A", false},                 // accents stay
    {"\x8A", "S", false},
    {"\x80", "E", false},                 // €
    {"\xAA", "a", false},                 // ª º: no case
    {"\xBA", "O", false},
    {"1", "\xB9", false},                 // digits are not their superscripts
    {"2", "\xB2", false},
    {"[", "{", false},                    // ASCII 0x20 apart, but no letters
    {"@", "`", false},
    {"^", "~", false},
    {"ab", "a", false},
    {"", "", true},
};

TEST(NameFold, NamesWindowsTakesForOneFoldTogetherAndNoOthers) {
    for (const NamePair& c : NAME_PAIRS) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::string a = c.a, b = c.b;
        EXPECT_EQ(c.bSame, SameName(c.a, c.b));
        EXPECT_EQ(c.bSame, SameName(a.data(), a.size(), b.data(), b.size()));
        EXPECT_EQ(c.bSame, FoldName(a) == FoldName(b));
        if (c.bSame) {
            EXPECT_EQ(NameHash(c.a), NameHash(c.b));
        }
        EXPECT_EQ(NameHash(c.a), NameHash(a.data(), a.size()));
    }
}

// A name folds to its capitals, as Windows upper-cases names; a path's separators and bytes without case
// stay; a NUL within the bytes compares as a byte.
TEST(NameFold, FoldsToTheCapitalAndComparesEveryByte) {
    EXPECT_EQ("C:\\APP\\\xC4\x8A\x8C\x8E\x9F\xDF\xB5.TXT", FoldName("c:\\App\\\xE4\x9A\x9C\x9E\xFF\xDF\xB5.txt"));
    EXPECT_TRUE(SameName("a\0b", 3, "A\0B", 3));
    EXPECT_FALSE(SameName("a\0b", 3, "a\0c", 3));
    EXPECT_FALSE(SameName("ab", 1, "ac", 2));
    EXPECT_NE(NameHash("a.txt"), NameHash("b.txt"));
    EXPECT_NE(NameHash("ab"), NameHash("ba"));
}

// The bytes of a pair, and those another byte folds with, are the same bytes.
TEST(NameFold, CasePairBytesAreThoseAnotherByteFoldsWith) {
    for (int a = 1; a < 256; ++a) {
        bool bPartner = false;
        for (int b = 1; b < 256; ++b)
            bPartner = bPartner || (b != a && FoldNameByte(static_cast<unsigned char>(a)) ==
                                                  FoldNameByte(static_cast<unsigned char>(b)));
        EXPECT_EQ(bPartner, IsCasePairByte(static_cast<unsigned char>(a))) << a;
    }
    EXPECT_TRUE(IsCasePairByte('q'));
    EXPECT_TRUE(IsCasePairByte(0x9F));
    EXPECT_FALSE(IsCasePairByte(0xDF));
    EXPECT_FALSE(IsCasePairByte('~'));
}

#ifdef _WIN32
std::wstring Wide1252(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    int n = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(n));
    return wide;
}

// Every byte against every other, as names of one character: one to the fold exactly when one to the
// system's ordinal comparison without case.
TEST(NameFold, EveryByteFoldsAsTheSystemComparesNames) {
    for (int a = 1; a < 256; ++a) {
        const std::wstring wa = Wide1252(std::string(1, static_cast<char>(a)));
        ASSERT_EQ(1u, wa.size()) << a;
        for (int b = 1; b < 256; ++b) {
            const std::wstring wb = Wide1252(std::string(1, static_cast<char>(b)));
            const bool bSystem = CompareStringOrdinal(wa.c_str(), 1, wb.c_str(), 1, TRUE) == CSTR_EQUAL;
            const char ca = static_cast<char>(a), cb = static_cast<char>(b);
            EXPECT_EQ(bSystem, SameName(&ca, 1, &cb, 1)) << std::hex << a << " / " << b;
        }
    }
    for (const NamePair& c : NAME_PAIRS) {
        const std::wstring wa = Wide1252(c.a), wb = Wide1252(c.b);
        EXPECT_EQ(c.bSame, CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL)
            << c.a << " / " << c.b;
    }
}

// A file made under one spelling is found under the other exactly when the two are one name.
TEST(NameFold, TheFileSystemFindsAFileUnderTheSpellingsThatFoldTogether) {
    TempDir dir;
    const std::wstring folder = Wide1252(TempDir::Native(dir.Path()));
    for (const NamePair& c : NAME_PAIRS) {
        if (!c.a[0]) continue;
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::wstring made = folder + Wide1252(c.a), asked = folder + Wide1252(c.b);
        HANDLE hMade = CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hMade);
        CloseHandle(hMade);
        HANDLE hAsked = CreateFileW(asked.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(c.bSame, hAsked != INVALID_HANDLE_VALUE);
        if (hAsked != INVALID_HANDLE_VALUE) CloseHandle(hAsked);
        ASSERT_TRUE(DeleteFileW(made.c_str()));
    }
}
#endif

}  // namespace
