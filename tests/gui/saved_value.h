// The end-to-end tests' registry fixture: the application's keys, and a value put back after a test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The keys of the application that the programs read: HKEY_CURRENT_USER's values, HKEY_LOCAL_MACHINE's
// installation folder.
const char kAppKey[] = "Software\\Orvane Braille\\Punctara";
const char kSrcDirKey[] = "Software\\Orvane Braille\\Punctara\\SRCDir";

// A registry value as it was before the test, put back afterwards.
class SavedValue {
public:
    // A missing key leaves both flags false; a key without the value sets only m_bKeyExisted. The
    // destructor relies on this difference.
    SavedValue(HKEY hRoot, const char* szKey, const char* szName) : m_hRoot(hRoot), m_key(szKey), m_name(szName) {
        HKEY hkey;
        if (RegOpenKeyExA(hRoot, szKey, 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS) return;
        m_bKeyExisted = true;
        DWORD cb = 0;
        // The first call asks for the size alone, the second fetches the data.
        if (RegQueryValueExA(hkey, NameOrNull(), nullptr, &m_nType, nullptr, &cb) == ERROR_SUCCESS) {
            m_data.resize(cb);
            if (RegQueryValueExA(hkey, NameOrNull(), nullptr, &m_nType, m_data.data(), &cb) == ERROR_SUCCESS) {
                m_data.resize(cb);
                m_bExisted = true;
            }
        }
        RegCloseKey(hkey);
    }
    ~SavedValue() {
        if (m_bExisted) {
            HKEY hkey;
            // Creates the key if needed, since a test may have deleted it. Type and bytes go back
            // as they were read, so a value that was not REG_SZ keeps its type.
            if (RegCreateKeyExA(m_hRoot, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey, nullptr) ==
                ERROR_SUCCESS) {
                RegSetValueExA(hkey, NameOrNull(), 0, m_nType, m_data.data(), static_cast<DWORD>(m_data.size()));
                RegCloseKey(hkey);
            }
            return;
        }
        Delete();
        // The key is removed only if it was absent at the start. RegDeleteKeyA refuses a key that
        // has subkeys.
        if (!m_bKeyExisted) RegDeleteKeyA(m_hRoot, m_key.c_str());
    }
    void Set(const std::string& value) {
        HKEY hkey;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(m_hRoot, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey, nullptr));
        // REG_SZ data includes the terminating zero, hence the extra byte.
        RegSetValueExA(hkey, NameOrNull(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(hkey);
    }
    // A missing key or value is no error, and the key itself stays.
    void Delete() {
        HKEY hkey;
        if (RegOpenKeyExA(m_hRoot, m_key.c_str(), 0, KEY_SET_VALUE, &hkey) != ERROR_SUCCESS) return;
        RegDeleteValueA(hkey, NameOrNull());
        RegCloseKey(hkey);
    }
    std::string Get() const {
        char sz[1024];
        DWORD cb = sizeof sz;
        if (RegGetValueA(m_hRoot, m_key.c_str(), NameOrNull(), RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
            return "<none>";
        return sz;
    }

private:
    // Null names the key's default value.
    const char* NameOrNull() const { return m_name.empty() ? nullptr : m_name.c_str(); }

    HKEY m_hRoot;
    std::string m_key, m_name;
    bool m_bKeyExisted = false, m_bExisted = false;
    DWORD m_nType = REG_SZ;
    std::vector<BYTE> m_data;
};
