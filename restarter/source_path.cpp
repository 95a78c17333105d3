// The registry values Resurgo reads, the paths into the installation directory, and the start of Punctr.exe.
#include "restarter/resurgo.h"

#include <cstdlib>

namespace {

const char APP_KEY[] = "Software\\Orvane Braille\\Punctara";
const char SRCDIR_KEY[] = "Software\\Orvane Braille\\Punctara\\SRCDir";

// Resurgo's surroundings on Windows.
class Win32ResurgoSeam : public ResurgoSeam {
public:
    uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszOut,
                             uint32_t nOutSize, const char* pszFile) override {
        return GetPrivateProfileStringA(pszSection, pszKey, pszDefault, pszOut, nOutSize, pszFile);
    }
};

}  // namespace

BOOL RegistryNewInstallation() {
    // Reading needs no more than the right to query values: a user who may only read the
    // key still gets the answer.
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, APP_KEY, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return FALSE;
    BOOL bResult = FALSE;
    DWORD dwSize = 0;
    if (RegQueryValueExA(hKey, "NewInstallation", nullptr, nullptr, nullptr, &dwSize) == ERROR_SUCCESS) {
        char* pszValue = static_cast<char*>(std::malloc(static_cast<std::size_t>(dwSize) + 1));
        if (pszValue) {
            DWORD dwRead = dwSize;
            if (RegQueryValueExA(hKey, "NewInstallation", nullptr, nullptr, reinterpret_cast<BYTE*>(pszValue),
                                 &dwRead) == ERROR_SUCCESS &&
                dwRead <= dwSize)
                bResult = IsNewInstallationValue(pszValue, dwRead) ? TRUE : FALSE;
            std::free(pszValue);
        }
    }
    RegCloseKey(hKey);
    return bResult;
}

bool MakeSourcePath(const char* pszName, char* pszOut, std::size_t nOutSize) {
    if (!pszOut) return false;
    // The value holds at most 255 characters; one byte more keeps it terminated whatever is stored.
    char szValue[257] = "";
    const char* pszSrcDir = nullptr;  // stays null when the value cannot be read, or is too long to be the directory
    HKEY hKey;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, SRCDIR_KEY, &hKey) == ERROR_SUCCESS) {
        LONG nSize = 256;
        if (RegQueryValueA(hKey, nullptr, szValue, &nSize) == ERROR_SUCCESS) pszSrcDir = szValue;
        RegCloseKey(hKey);
        szValue[256] = '\0';
    }
    char szModule[MAX_PATH + 1];
    DWORD nModule = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    szModule[nModule < MAX_PATH ? nModule : 0] = '\0';
    // Never a path relative to the current folder: without a usable SRCDir, Resurgo's own folder.
    char szDir[MAX_PATH];
    if (!ChooseSourceDirectory(pszSrcDir, szModule, szDir, sizeof szDir)) {
        if (nOutSize) pszOut[0] = '\0';
        return false;
    }
    return JoinSourcePath(szDir, pszName, pszOut, nOutSize);
}

void LaunchMainApplication() {
    char szPath[MAX_PATH];
    if (!MakeSourcePath("Punctr.exe", szPath, sizeof szPath)) return;

    WIN32_FIND_DATAA findData;
    HANDLE hFind = FindFirstFileA(szPath, &findData);
    if (hFind == INVALID_HANDLE_VALUE) return;
    FindClose(hFind);

    // The path is the program to run; the command line repeats it quoted, with no arguments,
    // so the new program sees its own name whole even when the path holds blanks.
    char szCommand[MAX_PATH + 2];
    wsprintfA(szCommand, "\"%s\"", szPath);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (CreateProcessA(szPath, szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void LoadResurgoText(ResurgoText eText, HWND hwndShowing, char* pszOut) {
    char szDefault[RESURGO_TEXT_SIZE] = "";
    GetWindowTextA(hwndShowing, szDefault, static_cast<int>(sizeof szDefault));
    char szIni[MAX_PATH];
    // Paths the ANSI file functions cannot open are not tried: the defaults apply.
    bool bPath = MakeSourcePath("resurgo.ini", szIni, sizeof szIni);
    Win32ResurgoSeam system;
    ReadResurgoText(system, bPath ? szIni : nullptr, eText, pszOut, szDefault);
}
