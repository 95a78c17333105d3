// The text toolkit: bounded copies and appends, case-insensitive comparison, record fields (base names: pack_file_test).
#include <gtest/gtest.h>

#include <cstring>

#include "pack/text.h"

namespace {

// Both table tests pass a size smaller than the real array, so an overrun lands in memory the test
// owns and can inspect. On failure the destination must be an empty string, not the old bytes.
TEST(Text, CopyTextCopiesWholeOrLeavesEmpty) {
    struct Case {
        const char* pszText;
        size_t nSize;
        int nResult;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"abc", 4, 1, "abc"},  // exactly fits with its NUL
        {"abcd", 4, 0, ""},    // one byte short: nothing, not a cut name
        {"", 1, 1, ""},
        {"x", 1, 0, ""},
    };
    for (const Case& c : cases) {
        char sz[8];
        // The fill has to come before the call. Sizes here go up to 4, so sz[nSize] stays inside
        // the 8 bytes and keeps its '#' unless the call writes too far.
        std::memset(sz, '#', sizeof sz);
        EXPECT_EQ(CopyText(sz, c.nSize, c.pszText), c.nResult) << c.pszText;
        EXPECT_STREQ(sz, c.pszExpected) << c.pszText;
        EXPECT_EQ(sz[c.nSize], '#') << "wrote past the buffer for " << c.pszText;
    }
}

// The smaller of the offered length and the size less one for the NUL decides: with size 4, six
// bytes offered give "abc" and two give "ab".
TEST(Text, CopyCutAndCopyBoundedCutToTheBuffer) {
    struct Case {
        const char* pszText;
        size_t nLength;  // bytes offered to CopyCut
        size_t nSize;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"abcdef", 6, 4, "abc"}, {"abcdef", 2, 4, "ab"}, {"abc", 3, 4, "abc"}, {"abc", 3, 1, ""}, {"abc", 0, 4, ""},
    };
    for (const Case& c : cases) {
        char sz[8];
        std::memset(sz, '#', sizeof sz);
        CopyCut(sz, c.nSize, c.pszText, c.nLength);
        EXPECT_STREQ(sz, c.pszExpected) << c.pszText << " " << c.nLength << " " << c.nSize;
        EXPECT_EQ(sz[c.nSize], '#');
    }
    char sz[4];
    CopyBounded(sz, sizeof sz, "long text");
    EXPECT_STREQ(sz, "lon");
    // Shorter than the "lon" already there, so a missing terminator would show as "okn".
    CopyBounded(sz, sizeof sz, "ok");
    EXPECT_STREQ(sz, "ok");
}

TEST(Text, AppendTextAllOrNothing) {
    // The steps share this buffer, so their order matters. From "abcde", two more characters and
    // the NUL take 5 + 2 + 1 = 8 bytes, an exact fit.
    char sz[8] = "ab";
    EXPECT_EQ(AppendText(sz, sizeof sz, "cde"), 1);
    EXPECT_STREQ(sz, "abcde");
    EXPECT_EQ(AppendText(sz, sizeof sz, "fgh"), 0);  // 8 characters and the NUL do not fit
    EXPECT_STREQ(sz, "abcde");
    EXPECT_EQ(AppendText(sz, sizeof sz, "fgh", 2), 1);
    EXPECT_STREQ(sz, "abcdefg");
    // The buffer is full by now, yet appending nothing still counts as success.
    EXPECT_EQ(AppendText(sz, sizeof sz, ""), 1);
}

TEST(Text, EqualsNoCaseFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool bEqual;
    };
    // '[' and '{', like '@' and '`', differ by 0x20 just as 'A' and 'a' do, so folding without a
    // letter range check would match them.
    const Case cases[] = {
        {"Command.CMD", "command.cmd", true}, {"DestinationFile", "destinationfile", true}, {"", "", true},
        {"abc", "abcd", false},               {"abcd", "abc", false},                       {"[", "{", false},  // not letters
        {"@", "`", false},                    {"\xC4", "\xE4", false},  // Latin-1 letters keep their case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.bEqual) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsNoCase(c.a, std::strlen(c.a), c.b, std::strlen(c.b)), c.bEqual) << c.a << " / " << c.b;
    }
    // The lengths bound the comparison, so "sole" is not considered.
    EXPECT_TRUE(EqualsNoCase("CONsole", 3, "con", 3));
    EXPECT_EQ(LowerAscii('Z'), 'z');
    EXPECT_EQ(LowerAscii('z'), 'z');
    EXPECT_EQ(LowerAscii('\xC4'), '\xC4');
}

TEST(Text, FieldTextStopsAtTheFieldsWidth) {
    const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator in the field
    const char shortField[4] = {'a', '\0', 'x', 'y'};
    // One byte more than the field, for the NUL after four full characters.
    char sz[5];
    FieldText(sz, full, sizeof full);
    EXPECT_STREQ(sz, "abcd");
    FieldText(sz, shortField, sizeof shortField);
    EXPECT_STREQ(sz, "a");
}

}  // namespace
