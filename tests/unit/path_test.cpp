// The Windows path rules: one table of paths with each rule's answer beside it, natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pack/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
const bool kLinux = false;
#else
const bool kLinux = true;
#endif

// Each path with its root's length, whether it is an absolute directory (on Windows, and on Linux where "\"
// and a name is the Linux root), its folder's length (either separator) and its base name (backslash only).
TEST(PathRules, RootsAbsoluteDirectoriesFoldersAndBaseNames) {
    struct Case {
        const char* pszPath;
        size_t nRoot;
        bool bAbsoluteWindows;
        bool bAbsoluteLinux;
        size_t nFolder;
        const char* pszBase;
    } cases[] = {
        {"C:\\Prog\\App\\sv.olp", 3, true, true, 12, "sv.olp"},
        {"c:/Prog/sv.olp", 3, true, true, 8, "c:/Prog/sv.olp"},
        {"z:\\", 3, true, true, 3, ""},
        {"C:", 0, false, false, 0, "C:"},
        {"C:App\\x", 0, false, false, 6, "x"},  // the drive's current folder
        {"1:\\App", 0, false, false, 3, "App"},
        {"\\\\srv\\share", 11, true, true, 6, "share"},
        {"\\\\srv\\share\\Dir\\x.dll", 12, true, true, 16, "x.dll"},
        {"//srv/share/Lang\\sv.olp", 12, true, true, 17, "sv.olp"},
        {"\\\\srv", 0, false, false, 2, "srv"},
        {"\\\\srv\\", 0, false, false, 6, ""},       // no share
        {"\\\\\\share", 0, false, false, 3, "share"},  // no server
        {"\\\\srv\\\\x", 0, false, false, 7, "x"},     // an empty share
        {"\\App\\", 0, false, true, 5, ""},            // the current drive's root; "/App/" on Linux
        {"/opt/App", 0, false, true, 5, "/opt/App"},
        {"\\", 0, false, false, 1, ""},
        {"App\\Sub\\", 0, false, false, 8, ""},
        {"..\\App", 0, false, false, 3, "App"},
        {"sv.olp", 0, false, false, 0, "sv.olp"},
        {"", 0, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nRoot, PathRootLength(c.pszPath)) << c.pszPath;
        EXPECT_EQ(kLinux ? c.bAbsoluteLinux : c.bAbsoluteWindows, IsAbsoluteDirectoryPath(c.pszPath)) << c.pszPath;
        EXPECT_EQ(c.nFolder, PathFolderLength(c.pszPath)) << c.pszPath;
        EXPECT_STREQ(c.pszBase, BaseNameOf(c.pszPath)) << c.pszPath;
    }
}

// Device names in every folder, and the names a component may have: its own file in its target folder.
TEST(PathRules, DeviceNamesAndPlainFileNames) {
    struct Case {
        const char* pszName;
        bool bDevice;
        bool bPlain;
    } cases[] = {
        {"sv.olp", false, true},
        {"strings.dll", false, true},
        {".hidden", false, true},
        {"CON", true, false},
        {"con.txt", true, false},
        {"Nul.tar.gz", true, false},
        {"CON .log", true, false},
        {"aux", true, false},
        {"prn.", true, false},
        {"COM1", true, false},
        {"lpt9.dll", true, false},
        {"com\xB9", true, false},  // a superscript one, which the system reads as a digit
        {"LPT\xB3.txt", true, false},
        {"COM0", false, true},
        {"COM10", false, true},
        {"CONSOLE.txt", false, true},
        {"xcon", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"sv.olp.", false, false},
        {"sv.olp ", false, false},
        {"a/b.dll", false, false},
        {"C:b.dll", false, false},
        {"b.dll:stream", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bDevice, IsDeviceName(c.pszName)) << c.pszName;
        EXPECT_EQ(c.bPlain, IsPlainFileName(c.pszName)) << c.pszName;
#ifdef _WIN32
        // The system's own answer: a device name in any folder resolves to the device ("\\.\CON"). Names with
        // the superscript digits are refused whatever the system makes of them; "/", ":" and "" leave the folder.
        const bool bAscii = std::strpbrk(c.pszName, "\xB9\xB2\xB3") == nullptr;
        if (bAscii && std::strpbrk(c.pszName, "/:") == nullptr && *c.pszName) {
            char szFull[MAX_PATH];
            const std::string path = std::string("C:\\Prog\\") + c.pszName;
            ASSERT_NE(0u, GetFullPathNameA(path.c_str(), sizeof szFull, szFull, nullptr)) << c.pszName;
            EXPECT_EQ(c.bDevice, std::strncmp(szFull, "\\\\.\\", 4) == 0) << c.pszName << " " << szFull;
        }
#endif
    }
}

// A directory and a name: one backslash between them, none after an empty directory (the current folder),
// none added after a directory that ends in one. What does not fit leaves the buffer as it was.
TEST(PathRules, JoinPutsOneBackslashBetween) {
    const std::string dir249 = "C:\\" + std::string(245, 'd') + "\\";  // 249 characters
    struct Case {
        std::string dir;
        const char* pszName;
        size_t nOutSize;
        int nExpected;
        std::string joined;  // the buffer after the call
    } cases[] = {
        {"C:\\Lang\\", "sv.olp", 260, 1, "C:\\Lang\\sv.olp"},
        {"C:\\Lang", "sv.olp", 260, 1, "C:\\Lang\\sv.olp"},
        {"C:/Lang/", "sv.olp", 260, 1, "C:/Lang/\\sv.olp"},  // a directory text ends in a backslash
        {"\\", "sv.olp", 260, 1, "\\sv.olp"},
        {"", "sv.olp", 260, 1, "sv.olp"},
        {"D:\\App", "", 260, 1, "D:\\App\\"},
        {"D:\\App\\", "", 260, 1, "D:\\App\\"},
        {"", "", 260, 1, ""},
        {dir249, "sv_SE1.olp", 260, 1, dir249 + "sv_SE1.olp"},  // 259 characters and the terminator
        {dir249, "sv_SE12.olp", 260, 0, "untouched"},
        {dir249.substr(0, 248), "sv_SE1.olp", 260, 1, dir249.substr(0, 248) + "\\sv_SE1.olp"},
        {dir249.substr(0, 248), "sv_SE12.olp", 260, 0, "untouched"},
        {"ab", "c", 5, 1, "ab\\c"},
        {"ab", "cd", 5, 0, "untouched"},
    };
    for (const Case& c : cases) {
        char szOut[600];
        std::memset(szOut, 'x', sizeof szOut);
        std::strcpy(szOut, "untouched");
        EXPECT_EQ(c.nExpected, JoinPath(szOut, c.nOutSize, c.dir.c_str(), c.pszName)) << c.dir << " " << c.pszName;
        EXPECT_EQ(c.joined, szOut) << c.dir << " " << c.pszName;
        for (size_t i = std::max(c.nOutSize, sizeof "untouched"); i < sizeof szOut; ++i)
            ASSERT_EQ('x', szOut[i]) << "written past the buffer";
    }
    // The directory may be the buffer itself.
    char szDir[16] = "D:\\App";
    EXPECT_EQ(1, JoinPath(szDir, sizeof szDir, szDir, "x.dll"));
    EXPECT_STREQ("D:\\App\\x.dll", szDir);
}

// Climbs never cut into the floor (a root, or what the caller holds fixed); "." and empty names are dropped;
// a last piece without its separator is a name only when the caller says so.
TEST(PathRules, ClimbsAreHeldAtTheFloor) {
    struct Case {
        const char* pszDir;
        size_t nFloor;
        const char* pszText;
        bool bLastIsName;
        bool bStayed;
        const char* pszResult;
    } cases[] = {
        {"C:\\Prog\\App\\", 3, "..\\Help\\", false, true, "C:\\Prog\\Help\\"},
        {"C:\\Prog\\App\\", 3, "..\\..\\..\\x\\", false, false, "C:\\x\\"},
        {"C:\\Prog\\App\\", 12, "..\\x\\", false, false, "C:\\Prog\\App\\x\\"},
        {"C:\\Prog\\", 3, "a/../b/./c\\\\d\\", false, true, "C:\\Prog\\b/c\\d\\"},
        {"C:\\Prog\\", 3, "Sub\\..", false, true, "C:\\Prog\\Sub\\.."},
        {"C:\\Prog\\", 3, "Sub\\..", true, true, "C:\\Prog\\"},
        {"C:\\Prog\\", 3, "Lang", true, true, "C:\\Prog\\Lang\\"},
        {"C:\\Prog\\", 3, "Lang", false, true, "C:\\Prog\\Lang"},
        {"\\\\srv\\share\\Lang\\", 12, "..\\..\\Windows\\", false, false, "\\\\srv\\share\\Windows\\"},
        {"", 0, "..\\x\\", false, false, "x\\"},
    };
    for (const Case& c : cases) {
        char szDir[128];
        std::strcpy(szDir, c.pszDir);
        size_t nLength = std::strlen(szDir);
        EXPECT_EQ(c.bStayed, AppendResolved(szDir, &nLength, c.pszText, std::strlen(c.pszText), c.nFloor,
                                            c.bLastIsName))
            << c.pszDir << " " << c.pszText;
        EXPECT_STREQ(c.pszResult, szDir) << c.pszDir << " " << c.pszText;
        EXPECT_EQ(std::strlen(szDir), nLength) << c.pszDir << " " << c.pszText;
    }
    char szDir[16] = "C:\\a\\";
    size_t nLength = std::strlen(szDir);
    EXPECT_TRUE(ClimbOneLevel(szDir, &nLength, 3));
    EXPECT_STREQ("C:\\", szDir);
    EXPECT_FALSE(ClimbOneLevel(szDir, &nLength, 3));
    EXPECT_STREQ("C:\\", szDir);
}

// The program's folder from its module path: up to its last separator, and only a folder of its own root. It is
// the one rule of "#" (the language folder beside the program) and of "[]" in a command file.
TEST(PathRules, ProgramFolderOfTheModulePath) {
    struct Case {
        const char* pszModule;
        size_t nOutSize;
        const char* pszWindows;  // null: none
        const char* pszLinux;
    } cases[] = {
        {"C:\\Program Files\\Punctara\\Punctaloc.exe", 260, "C:\\Program Files\\Punctara\\",
         "C:\\Program Files\\Punctara\\"},
        {"C:\\Resurgo.exe", 260, "C:\\", "C:\\"},
        {"C:/Tools/Punctaloc.exe", 260, "C:/Tools/", "C:/Tools/"},
        // ".exe" in a folder's name is part of the folder; the letters stay as written; any file name
        {"C:\\my.exe.files\\Punctaloc.exe", 260, "C:\\my.exe.files\\", "C:\\my.exe.files\\"},
        {"C:\\Program Files\\X\\PUNCTALOC.EXE", 260, "C:\\Program Files\\X\\", "C:\\Program Files\\X\\"},
        {"\\\\SERVER\\Share\\\xC4PP\\P.EXE", 260, "\\\\SERVER\\Share\\\xC4PP\\", "\\\\SERVER\\Share\\\xC4PP\\"},
        {"C:\\Tools\\Punctaloc.bin", 260, "C:\\Tools\\", "C:\\Tools\\"},
        {"\\\\srv\\share\\Resurgo.exe", 260, "\\\\srv\\share\\", "\\\\srv\\share\\"},
        {"\\usr\\bin\\punctapack", 260, nullptr, "\\usr\\bin\\"},
        {"\\\\srv\\Resurgo.exe", 260, nullptr, nullptr},
        {"C:Resurgo.exe", 260, nullptr, nullptr},
        {"Bin\\Resurgo.exe", 260, nullptr, nullptr},
        {"Resurgo.exe", 260, nullptr, nullptr},
        {"", 260, nullptr, nullptr},
        {"C:\\Tools\\P.exe", 10, "C:\\Tools\\", "C:\\Tools\\"},  // 9 characters and the terminator
        {"C:\\Tools\\P.exe", 9, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* pszExpected = kLinux ? c.pszLinux : c.pszWindows;
        char szOut[300];
        std::memset(szOut, 'x', sizeof szOut);
        EXPECT_EQ(pszExpected ? 1 : 0, ProgramFolderOf(c.pszModule, szOut, c.nOutSize)) << c.pszModule;
        EXPECT_STREQ(pszExpected ? pszExpected : "", szOut) << c.pszModule;
        for (size_t i = c.nOutSize; i < sizeof szOut; ++i) ASSERT_EQ('x', szOut[i]) << "written past the buffer";
    }
    // In place, as the seam reads the module path into the buffer it answers in.
    char szPath[64] = "D:\\Punctara\\Resurgo.exe";
    EXPECT_EQ(1, ProgramFolderOf(szPath, szPath, sizeof szPath));
    EXPECT_STREQ("D:\\Punctara\\", szPath);
    EXPECT_EQ(0, ProgramFolderOf(nullptr, szPath, sizeof szPath));
    EXPECT_STREQ("", szPath);
}

}  // namespace
