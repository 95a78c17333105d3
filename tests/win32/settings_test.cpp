// The settings store against the real registry of the test's Wine prefix.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "langtool/settings.h"

namespace {

// These tests run the save and load functions of the settings store against the live registry
// under HKEY_CURRENT_USER. The fixture's raw helpers stand on the other side: a value written by a
// saver is inspected byte by byte, and a value planted raw is handed to a loader. That way a saver
// and a loader sharing the same mistake cannot hide it from each other. The registry subtree below
// is the shared state, deleted before and after each test, so two runs must not use the same user
// hive at once.
const char* const kVendorKey = "Software\\Orvane Braille";

class SettingsTest : public ::testing::Test {
protected:
    // The result is ignored because a missing key is the normal case. Deleting here as well as in
    // TearDown also clears what an aborted run left behind.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey); }

    // Stores any type and length, including strings without a terminator. It returns void because
    // ASSERT_EQ leaves the function with a plain return.
    static void PutRaw(const char* pszName, DWORD dwType, const void* pData, DWORD cbData) {
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(hKey, pszName, 0, dwType,
                                                static_cast<const BYTE*>(pData), cbData));
        RegCloseKey(hKey);
    }

    // The stored type and bytes of a value; type 0 when it is missing.
    static std::string GetRaw(const char* pszName, DWORD* pdwType) {
        // A value over 2048 bytes makes the read fail and comes back as an empty string.
        BYTE data[2048];
        DWORD cbData = sizeof(data);
        *pdwType = 0;
        if (RegGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, pszName, RRF_RT_ANY | RRF_NOEXPAND,
                         pdwType, data, &cbData) != ERROR_SUCCESS)
            return std::string();
        // Built with an explicit length so that zero bytes and a stored terminator count in the
        // result.
        return std::string(reinterpret_cast<char*>(data), cbData);
    }

    // Any failure to open counts as absent, a refusal of read access included.
    static bool KeyExists(const char* pszPath) {
        HKEY hKey;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, pszPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }
};

TEST_F(SettingsTest, FirstRunReadersFindNothingAndCreateNothing) {
    LastTarget target;
    // The fill is a marker: four untouched bytes read back as 0x5A5A5A5A in the check below.
    memset(&target, 0x5A, sizeof(target));
    char szDir[MAX_PATH];
    strcpy(szDir, "untouched");

    EXPECT_FALSE(LoadLastTarget(&target));
    EXPECT_FALSE(LoadInitialDir(szDir));
    EXPECT_STREQ("untouched", szDir);
    EXPECT_EQ(0x5A5A5A5A, target.bRegistryTarget);
    EXPECT_FALSE(KeyExists(kVendorKey)) << "readers must not create the key";
}

TEST_F(SettingsTest, EachWriterCreatesTheWholeKeyPath) {
    struct Case {
        const char* pszName;
        void (*write)();
        DWORD dwType;
    } cases[] = {
        {"Target", [] { LastTarget t{}; SaveLastTarget(&t); }, REG_BINARY},
        {"LanguageFile", [] { SaveLanguageFile("Sv.olp.gz"); }, REG_SZ},
        {"InitialDir", [] { SaveInitialDir("C:\\Components"); }, REG_SZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each writer must start without the key, or the second and third would find the one made
        // by the first.
        RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
        ASSERT_FALSE(KeyExists(kVendorKey));
        c.write();
        EXPECT_TRUE(KeyExists(SETTINGS_KEY));
        DWORD dwType;
        GetRaw(c.pszName, &dwType);
        // A missing value gives type 0, which matches none of the expected types, so this also
        // proves that the value exists under that name.
        EXPECT_EQ(c.dwType, dwType);
    }
}

TEST_F(SettingsTest, LastTargetIsStoredWholeAndReadBack) {
    LastTarget saved;
    // All 520 bytes are compared later, so those behind the short text need known values too.
    memset(&saved, 0, sizeof(saved));
    saved.bRegistryTarget = 1;
    saved.bLocalMachineRoot = 1;
    strcpy(saved.szTargetDir, "Software\\Orvane Braille\\Punctara{Language}");
    SaveLastTarget(&saved);

    DWORD dwType;
    std::string raw = GetRaw("Target", &dwType);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), dwType);
    // This has to stop the test on a mismatch, because the memcmp below reads 520 bytes from raw.
    ASSERT_EQ(520u, raw.size()) << "a short target text still writes the whole record";
    EXPECT_EQ(0, memcmp(raw.data(), &saved, 520));

    LastTarget loaded;
    memset(&loaded, 0x77, sizeof(loaded));
    ASSERT_TRUE(LoadLastTarget(&loaded));
    EXPECT_EQ(0, memcmp(&loaded, &saved, 520));
}

TEST_F(SettingsTest, TargetLengthsAroundTheLimit) {
    struct Case {
        DWORD cbStored;
        bool bExpected;
    } cases[] = {{521, false}, {4000, false}, {520, true}, {519, true}, {8, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cbStored);
        std::string stored(c.cbStored, '\0');
        // The letters run from a to z and repeat, so byte 26 is 'a' again. None equals the 0xEE
        // fill, and a shifted copy would show.
        for (DWORD i = 0; i < c.cbStored; ++i) stored[i] = static_cast<char>('a' + i % 26);
        PutRaw("Target", REG_BINARY, stored.data(), c.cbStored);

        unsigned char buffer[sizeof(LastTarget)];
        memset(buffer, 0xEE, sizeof(buffer));
        EXPECT_EQ(c.bExpected, LoadLastTarget(reinterpret_cast<LastTarget*>(buffer)));
        if (c.bExpected) {
            // The value's own bytes, and the rest of the buffer as it was.
            EXPECT_EQ(0, memcmp(buffer, stored.data(), c.cbStored));
            // With 519 stored bytes the check starts at index 519; with 0 it covers the whole
            // buffer.
            for (size_t i = c.cbStored; i < sizeof(buffer); ++i) ASSERT_EQ(0xEE, buffer[i]) << i;
        } else {
            for (size_t i = 0; i < sizeof(buffer); ++i) ASSERT_EQ(0xEE, buffer[i]) << i;
        }
    }
}

TEST_F(SettingsTest, StringValuesCountTheirTerminator) {
    SaveLanguageFile("Svenska.olp.gz");
    SaveInitialDir("C:\\Lang\\Parts");
    DWORD dwType;
    // The text has 14 characters, and the length 15 takes in the literal's own terminator.
    EXPECT_EQ(std::string("Svenska.olp.gz", 15), GetRaw("LanguageFile", &dwType));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), dwType);
    EXPECT_EQ(std::string("C:\\Lang\\Parts", 14), GetRaw("InitialDir", &dwType));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), dwType);

    char szDir[MAX_PATH];
    ASSERT_TRUE(LoadInitialDir(szDir));
    EXPECT_STREQ("C:\\Lang\\Parts", szDir);
}

TEST_F(SettingsTest, InitialDirLengthsAndTerminators) {
    struct Case {
        std::string stored;  // the bytes stored, terminator included or not
        bool bExpected;
        std::string expected;
    } cases[] = {
        {std::string("C:\\NoNul"), true, "C:\\NoNul"},
        {std::string("C:\\A\0junk", 9), true, "C:\\A"},
        {std::string(259, 'd') + '\0', true, std::string(259, 'd')},
        {std::string(259, 'e'), true, std::string(259, 'e')},
        // No room for a terminator in the caller's 260 bytes: refused, not cut.
        {std::string(260, 'f'), false, ""},
        {std::string(300, 'g') + '\0', false, ""},
        {std::string(1, '\0'), true, ""},
    };
    for (const Case& c : cases) {
        // The size 260 appears for two cases: 259 letters with a terminator, which is accepted,
        // and 260 letters without one, which is refused.
        SCOPED_TRACE(c.stored.size());
        PutRaw("InitialDir", REG_SZ, c.stored.data(), static_cast<DWORD>(c.stored.size()));
        // The 8 extra bytes give an overrun somewhere harmless to land, and the first of them,
        // index 260, is checked below.
        char szDir[MAX_PATH + 8];
        memset(szDir, 'X', sizeof(szDir));
        EXPECT_EQ(c.bExpected, LoadInitialDir(szDir));
        if (c.bExpected) {
            EXPECT_EQ(c.expected, std::string(szDir));
        }
        EXPECT_EQ('X', szDir[MAX_PATH]) << "nothing written past 260 bytes";
    }
}

// A user allowed to read the key but not to change it still gets the settings.
TEST_F(SettingsTest, ReadersNeedOnlyReadAccess) {
    // Both saves must come before the access list is narrowed, since writing needs more than read
    // access.
    SaveInitialDir("C:\\ReadOnly");
    LastTarget saved{};
    saved.bRegistryTarget = 1;
    strcpy(saved.szTargetDir, "Here");
    SaveLastTarget(&saved);

    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_ALL_ACCESS, &hKey));
    PSECURITY_DESCRIPTOR pReadOnly = nullptr;
    // The list grants key read to Everyone and nothing else. The P flag keeps out inherited
    // entries, which could otherwise grant full access again.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;;KR;;;WD)", SDDL_REVISION_1, &pReadOnly, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pReadOnly));
    LocalFree(pReadOnly);
    RegCloseKey(hKey);

    // A control for the test itself: if full access still opened the key, the loads below would
    // succeed whatever rights they asked for.
    HKEY hAll = nullptr;
    LONG allStatus = RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_ALL_ACCESS, &hAll);
    if (hAll) RegCloseKey(hAll);
    EXPECT_EQ(ERROR_ACCESS_DENIED, allStatus) << "the key is not read-only: the test proves nothing";

    char szDir[MAX_PATH];
    // These checks use EXPECT so that a failure still reaches the code restoring the rights.
    EXPECT_TRUE(LoadInitialDir(szDir));
    EXPECT_STREQ("C:\\ReadOnly", szDir);
    LastTarget loaded{};
    EXPECT_TRUE(LoadLastTarget(&loaded));
    EXPECT_STREQ("Here", loaded.szTargetDir);

    // Give the rights back so that the fixture can remove the key.
    PSECURITY_DESCRIPTOR pOpen = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(A;;KA;;;WD)", SDDL_REVISION_1, &pOpen, nullptr));
    // Only WRITE_DAC is requested, because the list now in force would refuse full access. Windows
    // grants that right to the key's owner even when the list does not.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, WRITE_DAC, &hKey));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pOpen));
    LocalFree(pOpen);
    RegCloseKey(hKey);
}

}  // namespace
