// The Windows seam under Wine beyond the contract both seams keep: real registry keys read by both calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/target.h"
#include "pack/win32/win32_system.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks how a key's default value is read from the real registry, first directly and then through
// the resolvers that turn a registry target into a directory. Each test stores its values under
// one test key and compares what comes back with the text just written. Both roots are written, so
// the process needs write access to HKEY_LOCAL_MACHINE too. The key is wiped before and after each
// test, so nothing left by an aborted run can change a result.
const char* const kTestKey = "Software\\PunctalocEngineTest";

class EngineWin32Registry : public ::testing::Test {
protected:
    Win32System system;
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // The results are ignored because a key that is not there yet is no failure.
    static void Clean() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestKey);
    }
    // A null pData creates the key but leaves its default value unset, which is not the same as
    // storing an empty text. cbData is stored as given, so the caller decides whether the
    // terminator belongs to the value.
    static void Put(HKEY hRoot, const std::string& subkey, const void* pData, DWORD cbData, DWORD dwType = REG_SZ) {
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hRoot, (std::string(kTestKey) + subkey).c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
        if (pData) {
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(hKey, nullptr, 0, dwType, static_cast<const BYTE*>(pData), cbData));
        }
        RegCloseKey(hKey);
    }
    static void PutText(HKEY hRoot, const std::string& subkey, const std::string& value) {
        Put(hRoot, subkey, value.c_str(), static_cast<DWORD>(value.size() + 1));
    }
    std::string Read(RegistryRoot eRoot, const std::string& subkey, RegistryApi eApi, int nExpected,
                     uint32_t nSize = 260) {
        char buf[1100];
        // With the buffer filled, an expected empty text can only come from a terminator the call
        // itself wrote, even when it fails.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(nExpected, system.ReadRegistryDefault(eRoot, (std::string(kTestKey) + subkey).c_str(), buf, nSize,
                                                        eApi))
            << subkey << (eApi == REGAPI_CLASSIC ? " classic" : " ex");
        return buf;
    }
};

TEST_F(EngineWin32Registry, DefaultValuesUnderBothRootsWithBothCalls) {
    // The same subkey holds a different text in each root, so a read from the wrong root shows.
    PutText(HKEY_LOCAL_MACHINE, "\\K", "D:\\App");
    PutText(HKEY_CURRENT_USER, "\\K", "E:\\User");
    Put(HKEY_CURRENT_USER, "\\NoValue", nullptr, 0);
    for (RegistryApi eApi : {REGAPI_CLASSIC, REGAPI_EX}) {
        EXPECT_EQ("D:\\App", Read(ROOT_LOCAL_MACHINE, "\\K", eApi, 1));
        EXPECT_EQ("E:\\User", Read(ROOT_CURRENT_USER, "\\K", eApi, 1));
        EXPECT_EQ("", Read(ROOT_CURRENT_USER, "\\Missing", eApi, 0));
    }
    // a key without a default value: the classic call reads the empty text, the newer one fails
    EXPECT_EQ("", Read(ROOT_CURRENT_USER, "\\NoValue", REGAPI_CLASSIC, 1));
    EXPECT_EQ("", Read(ROOT_CURRENT_USER, "\\NoValue", REGAPI_EX, 0));
}

TEST_F(EngineWin32Registry, ValuesAtTheBufferBound) {
    // 259 characters and the terminator take 260 bytes: a size of 260 just fits, while 259 must
    // fail with an empty text rather than a cut one.
    std::string v259(259, 'v');
    PutText(HKEY_CURRENT_USER, "\\Long", v259);
    for (RegistryApi eApi : {REGAPI_CLASSIC, REGAPI_EX}) {
        EXPECT_EQ(v259, Read(ROOT_CURRENT_USER, "\\Long", eApi, 1, 260));
        EXPECT_EQ("", Read(ROOT_CURRENT_USER, "\\Long", eApi, 0, 259));
    }
    // stored without its terminator: still read as a terminated text when there is room
    Put(HKEY_CURRENT_USER, "\\Bare", "abc", 3);
    EXPECT_EQ("abc", Read(ROOT_CURRENT_USER, "\\Bare", REGAPI_EX, 1, 10));
    // The three bytes would fit, but the terminator to be added would not.
    EXPECT_EQ("", Read(ROOT_CURRENT_USER, "\\Bare", REGAPI_EX, 0, 3));
}

TEST_F(EngineWin32Registry, RegistryDirectoriesOfTheTargets) {
    PutText(HKEY_LOCAL_MACHINE, "\\K", "D:\\App");
    PutText(HKEY_CURRENT_USER, "\\K", "E:\\User\\");
    // The value has 3 + 256 = 259 characters, and the closing backslash makes 260 before the
    // terminator.
    PutText(HKEY_LOCAL_MACHINE, "\\Long", "D:\\" + std::string(256, 'x'));
    char szDir[PATH_TEXT_SIZE];
    std::string hklm = std::string("[HKEY_LOCAL_MACHINE]\\") + kTestKey;
    std::string hkcu = std::string("[HKEY_CURRENT_USER]\\") + kTestKey;
    EXPECT_EQ(TARGET_OK, ResolveRegistryTarget(system, (hklm + "\\K{Lang}").c_str(), szDir));
    EXPECT_STREQ("D:\\App\\Lang\\", szDir);
    // The stored text ends in a backslash and the folder starts with one, yet the result has a
    // single separator.
    EXPECT_EQ(TARGET_OK, ResolveRegistryTarget(system, (hkcu + "\\K{\\Lang\\Braille}").c_str(), szDir));
    EXPECT_STREQ("E:\\User\\Lang\\Braille\\", szDir);
    EXPECT_EQ(TARGET_UNRESOLVED, ResolveRegistryTarget(system, (hkcu + "\\Missing").c_str(), szDir));
    EXPECT_EQ(TARGET_TOO_LONG, ResolveRegistryTarget(system, (hklm + "\\Long").c_str(), szDir));
    EXPECT_EQ(1, ResolveRegistryDirectory(system, kTestKey, "K", 1, szDir, sizeof szDir));
    EXPECT_STREQ("D:\\App\\", szDir);
    // a key without a default value reads as the empty text with the classic call; empty, relative
    // and drive-relative directories are not used
    Put(HKEY_LOCAL_MACHINE, "\\NoValue", nullptr, 0);
    PutText(HKEY_LOCAL_MACHINE, "\\Empty", "");
    PutText(HKEY_LOCAL_MACHINE, "\\Relative", "App");
    PutText(HKEY_LOCAL_MACHINE, "\\Rooted", "\\App");
    // A share also starts with a backslash but names a full location, so unlike \App it is
    // accepted.
    PutText(HKEY_LOCAL_MACHINE, "\\Share", "\\\\srv\\share");
    for (const char* pszKey : {"\\NoValue{Lang}", "\\Empty", "\\Relative", "\\Rooted{Lang}"})
        EXPECT_EQ(TARGET_UNRESOLVED, ResolveRegistryTarget(system, (hklm + pszKey).c_str(), szDir)) << pszKey;
    EXPECT_EQ(TARGET_OK, ResolveRegistryTarget(system, (hklm + "\\Share{Lang}").c_str(), szDir));
    EXPECT_STREQ("\\\\srv\\share\\Lang\\", szDir);
}

}  // namespace
