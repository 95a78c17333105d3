// Punctaloc's lasting values in the current user's registry: one key, one value per operation.
#include "langtool/settings.h"

#include <windows.h>

#include <cstring>

// The readers open the key for querying only: reading is all they do, and a user who may read
// but not change the key still gets the settings back.
static HKEY OpenSettingsForReading() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return nullptr;
    return hKey;
}

// The writers create the key path when it is missing and notice no failure.
static void WriteSetting(const char* pszName, DWORD dwType, const void* pData, DWORD cbData) {
    HKEY hKey = nullptr;
    if (RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &hKey) != ERROR_SUCCESS) return;
    RegSetValueExA(hKey, pszName, 0, dwType, static_cast<const BYTE*>(pData), cbData);
    RegCloseKey(hKey);
}

// Reads value pszName into pOut (at most cbLimit bytes); the byte count read, or -1 on failure
// (no key, no value, or more data than the limit). pOut is untouched on failure.
static long ReadSetting(const char* pszName, void* pOut, DWORD cbLimit) {
    HKEY hKey = OpenSettingsForReading();
    if (!hKey) return -1;
    BYTE buffer[sizeof(LastTarget)];
    DWORD cbData = cbLimit;
    LONG status = ERROR_MORE_DATA;
    if (cbLimit <= sizeof(buffer))
        status = RegQueryValueExA(hKey, pszName, nullptr, nullptr, buffer, &cbData);
    RegCloseKey(hKey);
    if (status != ERROR_SUCCESS || cbData > cbLimit) return -1;
    memcpy(pOut, buffer, cbData);
    return static_cast<long>(cbData);
}

void SaveLastTarget(const LastTarget* pTarget) {
    WriteSetting("Target", REG_BINARY, pTarget, sizeof(LastTarget));
}

bool LoadLastTarget(LastTarget* pTarget) {
    // A shorter value fills only its own length; the rest of the record keeps what it held.
    return ReadSetting("Target", pTarget, sizeof(LastTarget)) >= 0;
}

void SaveLanguageFile(const char* pszFileName) {
    WriteSetting("LanguageFile", REG_SZ, pszFileName, static_cast<DWORD>(strlen(pszFileName) + 1));
}

void SaveInitialDir(const char* pszDirectory) {
    WriteSetting("InitialDir", REG_SZ, pszDirectory, static_cast<DWORD>(strlen(pszDirectory) + 1));
}

bool LoadInitialDir(char* pszDirectory) {
    char szValue[MAX_PATH];
    long cbRead = ReadSetting("InitialDir", szValue, MAX_PATH);
    if (cbRead < 0) return false;
    size_t nLength = strnlen(szValue, static_cast<size_t>(cbRead));
    // A value stored without its NUL ends after the last byte read; one that fills all 260 bytes
    // without a NUL has no room for the terminator and is refused rather than cut.
    if (nLength >= MAX_PATH) return false;
    memcpy(pszDirectory, szValue, nLength);
    pszDirectory[nLength] = '\0';
    return true;
}
