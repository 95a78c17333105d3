// Profile-string cases with the answers of the Windows profile function (taken under Wine), shared by
// the tests of both seams: our own reader must give the very same bytes and results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "pack/seam.h"
#include "tests/support/temp_dir.h"

// Checks a profile reader against a table of recorded answers. Each row holds a file's text, the
// arguments of one query, and the result and exact bytes expected back. ExpectIniCase takes one
// row, writes its text to a file, puts the query to the given SystemSeam over a buffer filled with
// a marker character, and compares both the returned number and the bytes. Printable makes the
// NULs inside those bytes visible in failure messages. Since the table does not depend on a
// particular SystemSeam, different implementations can be held to the same answers.
struct IniCase {
    const char* text;     // the file's bytes (NUL-free)
    // When a key is looked up, case and outer blanks do not matter: " RUN " finds "[ RUN ]". When
    // keys are listed, " S " does not find "[S]". An empty name reaches the lines before the first
    // header.
    const char* section;  // null: list the section names
    // A listing repeats duplicate names and leaves out comment lines and lines without '='. A line
    // "=4" counts as a key with an empty name, which the key "" finds.
    const char* key;      // null: list the section's key names
    // Treated much like a value when it is used: trailing blanks go ("abc  " gives "abc"), leading
    // ones stay, and a matching pair of quotes is removed. Null acts as an empty text.
    const char* def;
    // Must not exceed the 200 bytes of the buffer in ExpectIniCase. With 0 nothing at all may be
    // written.
    uint32_t nSize;       // buffer size given
    // The length without the last NUL: 1 for "v" and its NUL, but 2 for a list holding just "k",
    // as the NUL ending each name counts and the one closing the list does not.
    uint32_t nResult;
    const char* expected;  // the bytes written, NULs included (the test's buffer is pre-filled with '#')
    // One more than nResult, for the last NUL, except where nSize is 0 and both are 0.
    uint32_t nExpected;    // their number
};

// Fills two fields, expected and nExpected. The argument must be a string literal: sizeof then
// counts NULs inside it, and the 1 taken off is the literal's own terminator. The rows break their
// literals after \x00 because a hex escape takes in every hex digit that follows: without the
// break, \x00 before "bb" would be read as one longer escape.
#define INI_CASE_BYTES(s) s, sizeof(s) - 1

// The rows that differ only in nSize fix how answers are cut. Listing a, bb and ccc needs 10
// bytes. Size 7 holds a and bb with the closing NUL, result 5; size 6 still holds both names but
// has no room for the closing NUL, result 4; size 5 cuts the second name to "b", result 3. Quoted
// values are cut differently from plain ones: "ABC" in quotes gives only AB at size 4 and needs
// size 5 to come whole, while a plain abcdef gives abc at size 4.
static const IniCase INI_CASES[] = {
    {"[RUN]\r\nfile1=a\rb\r\nfile2=c\r\n", "RUN", "file1", "", 100, 1, INI_CASE_BYTES("a\x00""")},
    {"[RUN]\r\nfile1=a\rb\r\nfile2=c\r\n", "RUN", "file2", "", 100, 1, INI_CASE_BYTES("c\x00""")},
    {"[RUN]\r\nfile1=a\rb\r\nfile2=c\r\n", "RUN", "b", "", 100, 0, INI_CASE_BYTES("\x00""")},
    {"[ RUN ]\nk=v\n", "RUN", "k", "d", 100, 1, INI_CASE_BYTES("v\x00""")},
    {"[ RUN ]\nk=v\n", " RUN ", "k", "d", 100, 1, INI_CASE_BYTES("v\x00""")},
    {"[ RUN ]\n[x]\n", nullptr, nullptr, "d", 100, 6, INI_CASE_BYTES("RUN\x00""x\x00""\x00""")},
    {"k=v\n[S]\nk=w\n", "", "k", "d", 100, 1, INI_CASE_BYTES("v\x00""")},
    {"k=v\n[S]\nk=w\n", "S", "k", "d", 100, 1, INI_CASE_BYTES("w\x00""")},
    {"[S]\nk=\"ABC\"\n", "S", "k", "", 10, 3, INI_CASE_BYTES("ABC\x00""")},
    {"[S]\nk=\"ABC\"\n", "S", "k", "", 5, 3, INI_CASE_BYTES("ABC\x00""")},
    {"[S]\nk=\"ABC\"\n", "S", "k", "", 4, 2, INI_CASE_BYTES("AB\x00""")},
    {"[S]\nk=\"ABC\"\n", "S", "k", "", 3, 2, INI_CASE_BYTES("AB\x00""")},
    {"[S]\nk='x'\n", "S", "k", "", 10, 1, INI_CASE_BYTES("x\x00""")},
    {"[S]\nk=\"x'\n", "S", "k", "", 10, 3, INI_CASE_BYTES("\"x'\x00""")},
    {"[S]\nk=\"\"\n", "S", "k", "", 10, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\nk=\"\n", "S", "k", "", 10, 1, INI_CASE_BYTES("\"\x00""")},
    {"[S]\nk=  \" spaced \"  \n", "S", "k", "", 20, 8, INI_CASE_BYTES(" spaced \x00""")},
    {"[S]\nk=\"a\"b\"\n", "S", "k", "", 20, 3, INI_CASE_BYTES("a\"b\x00""")},
    {"[S]\n", "S", "k", "abc  ", 20, 3, INI_CASE_BYTES("abc\x00""")},
    {"[S]\n", "S", "k", "  abc", 20, 5, INI_CASE_BYTES("  abc\x00""")},
    {"[S]\n", "S", "k", "\"q\"", 20, 1, INI_CASE_BYTES("q\x00""")},
    {"[S]\n", "S", "k", nullptr, 20, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\na=1\n", "T", nullptr, "def", 20, 3, INI_CASE_BYTES("def\x00""")},
    {"[S]\na=1\nb\n;c=3\n=4\nd = 5\n e=6\n", "S", nullptr, "", 100, 7, INI_CASE_BYTES("a\x00""\x00""d\x00""e\x00""\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 100, 9, INI_CASE_BYTES("a\x00""bb\x00""ccc\x00""\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 7, 5, INI_CASE_BYTES("a\x00""bb\x00""\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 6, 4, INI_CASE_BYTES("a\x00""bb\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 5, 3, INI_CASE_BYTES("a\x00""b\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 3, 1, INI_CASE_BYTES("a\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 2, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "S", nullptr, "", 1, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", " S ", nullptr, "", 100, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\na=1\nbb=2\nccc=3\n", "s", nullptr, "", 100, 9, INI_CASE_BYTES("a\x00""bb\x00""ccc\x00""\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 100, 9, INI_CASE_BYTES("A\x00""BB\x00""CCC\x00""\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 7, 5, INI_CASE_BYTES("A\x00""BB\x00""\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 6, 4, INI_CASE_BYTES("A\x00""BB\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 5, 3, INI_CASE_BYTES("A\x00""B\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 3, 1, INI_CASE_BYTES("A\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 2, 0, INI_CASE_BYTES("\x00""")},
    {"[A]\n[BB]\n[CCC]\n", nullptr, nullptr, "", 1, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\na=1\n[S]\nb=2\n", "S", "b", "none", 20, 4, INI_CASE_BYTES("none\x00""")},
    {"[S]\na=1\n[S]\nb=2\n", "S", nullptr, "", 20, 2, INI_CASE_BYTES("a\x00""\x00""")},
    {"[S]\na=1\n[S]\nb=2\n", nullptr, nullptr, "", 20, 4, INI_CASE_BYTES("S\x00""S\x00""\x00""")},
    {"[S]\na=1\na=2\n", "S", "a", "", 20, 1, INI_CASE_BYTES("1\x00""")},
    {"[s]\nKEY=1\n", "S", "key", "", 20, 1, INI_CASE_BYTES("1\x00""")},
    {"[S]\nkey=1\n", " S ", " key ", "", 20, 1, INI_CASE_BYTES("1\x00""")},
    {"[S]\nkey=1\n", "S", "", "d", 20, 1, INI_CASE_BYTES("d\x00""")},
    {"[S\nk=v\n", "S", "k", "d", 20, 1, INI_CASE_BYTES("d\x00""")},
    {"[S\nk=v\n", "S", "[S", "d", 20, 1, INI_CASE_BYTES("d\x00""")},
    {"[S]x]\nk=v\n", "S]x", "k", "d", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S] trailing\nk=v\n", "S", "k", "d", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk =   v  \t\n", "S", "k", "", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\t; comment\n", "S", "k", "", 20, 11, INI_CASE_BYTES("v\x09""; comment\x00""")},
    {"[S]\nk=abcdef\n", "S", "k", "", 4, 3, INI_CASE_BYTES("abc\x00""")},
    {"[S]\nk=abcdef\n", "S", "k", "", 1, 0, INI_CASE_BYTES("\x00""")},
    {"\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\x1a\n", "S", "k", "", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\rk=v\rj=w", "S", "j", "", 20, 1, INI_CASE_BYTES("w\x00""")},
    {"[S]\n=4\nk\n", "S", "", "d", 20, 1, INI_CASE_BYTES("4\x00""")},
    {"[S]\nk\n", "S", "k", "d", 20, 1, INI_CASE_BYTES("d\x00""")},
    {"", "S", "k", "d", 20, 1, INI_CASE_BYTES("d\x00""")},
    {"[S]\n;k=v\n", "S", ";k", "d", 20, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\n", "S", "k", "d", 0, 0, INI_CASE_BYTES("")},
    {"k=v\n[S]\nj=w\n", "", nullptr, "def", 100, 2, INI_CASE_BYTES("k\x00""\x00""")},
    {"k=v\n[]\nj=w\n", "", "j", "def", 100, 3, INI_CASE_BYTES("def\x00""")},
    {"k=v\n[]\nj=w\n", nullptr, nullptr, "def", 100, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\nk=v\n[ ]\nj=w\n", nullptr, nullptr, "def", 100, 2, INI_CASE_BYTES("S\x00""\x00""")},
    {"[S]\nk=v\nk=w\nK=x\n", "S", nullptr, "", 100, 6, INI_CASE_BYTES("k\x00""k\x00""K\x00""\x00""")},
    {"[S]\nfiles = 3 \n", "S", "files", "0", 30, 1, INI_CASE_BYTES("3\x00""")},
    {"[S]\n\"k\"=v\n", "S", "k", "d", 30, 1, INI_CASE_BYTES("d\x00""")},
    {"[S]\n\"k\"=v\n", "S", nullptr, "d", 30, 4, INI_CASE_BYTES("\"k\"\x00""\x00""")},
    {"[S]\nk=\"a\"\n", "S", nullptr, "d", 30, 2, INI_CASE_BYTES("k\x00""\x00""")},
    {"[S]\nk=v\n", "S", "k", "\"d", 30, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\n", "S", "k", "'d'", 30, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\n", "S", "x", "'d'  ", 30, 1, INI_CASE_BYTES("d\x00""")},
    {"[S]\nk=v\n", "S", "x", "d", 1, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\nk=v\n", "S", "x", "dd", 2, 1, INI_CASE_BYTES("d\x00""")},
    {"[S]\nk=\"\"\n", "S", "k", "", 1, 0, INI_CASE_BYTES("\x00""")},
    {"[S]\nk='ab'\n", "S", "k", "", 3, 1, INI_CASE_BYTES("a\x00""")},
    {"[S]\nk='ab'\n", "S", "k", "", 2, 1, INI_CASE_BYTES("a\x00""")},
    {"[S] ; c\nk=v\n", "S", "k", "d", 30, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\n  [T]\nk=v\n", "T", "k", "d", 30, 1, INI_CASE_BYTES("v\x00""")},
    {"[S]\nk=v\n", "s", "K", "d", 30, 1, INI_CASE_BYTES("v\x00""")},
};

// NULs shown as "\0", so a failing comparison reads well.
inline std::string Printable(const char* p, size_t n) {
    std::string s;
    // The length comes from n because a NUL does not end the data: the two bytes 'a' and NUL
    // become the three characters a\0.
    for (size_t i = 0; i < n; ++i) s += p[i] ? std::string(1, p[i]) : std::string("\\0");
    return s;
}

// Writes the case's text to file, asks the reader, and expects the recorded bytes and result,
// with nothing written past them.
inline void ExpectIniCase(SystemSeam& system, const IniCase& c, const std::string& file) {
    TempDir::WriteFile(file, c.text);
    char buf[200];
    // The marker shows which bytes the reader left alone; without it, leftover stack contents
    // could pass for an answer.
    std::memset(buf, '#', sizeof buf);
    uint32_t n = system.ReadProfileText(c.section, c.key, c.def, buf, c.nSize, file.c_str());
    // Null pointers are spelled out, since adding a null char pointer to a std::string is
    // undefined.
    std::string where = Printable(c.text, std::strlen(c.text)) + " [" + (c.section ? c.section : "(null)") + "] " +
                        (c.key ? c.key : "(null)") + " size " + std::to_string(c.nSize);
    EXPECT_EQ(c.nResult, n) << where;
    // Compares by the recorded length, not by n, so bytes after an inner NUL are checked too and a
    // wrong result does not change what is compared.
    EXPECT_EQ(Printable(c.expected, c.nExpected), Printable(buf, c.nExpected)) << where;
    if (c.nExpected < sizeof buf) {
        // Looks at the one byte right after the answer. For the row with size 0 that is buf[0], so
        // even a lone terminator written there fails the test.
        EXPECT_EQ('#', buf[c.nExpected]) << where << ": wrote past the answer";
    }
}
