// The registry values Resurgo reads, the paths into the installation directory, and the start of Punctr.exe.
#include "restarter/resurgo.h"

#include <cstdlib>

namespace {

const char kAppKey[] = "Software\\Orvane Braille\\Punctara";
const char kSrcDirKey[] = "Software\\Orvane Braille\\Punctara\\SRCDir";

unsigned long ReadProfileString(const char* szSection, const char* szKey, const char* szDefault, char* out,
                                unsigned long cbOut, const char* szFile) {
    return GetPrivateProfileStringA(szSection, szKey, szDefault, out, cbOut, szFile);
}

}  // namespace

BOOL RegistryNewInstallation() {
    // Reading needs no more than the right to query values: a user who may only read the
    // key still gets the answer.
    HKEY hkey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kAppKey, 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS) return FALSE;
    BOOL bResult = FALSE;
    DWORD cb = 0;
    if (RegQueryValueExA(hkey, "NewInstallation", nullptr, nullptr, nullptr, &cb) == ERROR_SUCCESS) {
        char* p = static_cast<char*>(std::malloc(static_cast<std::size_t>(cb) + 1));
        if (p) {
            DWORD cbRead = cb;
            if (RegQueryValueExA(hkey, "NewInstallation", nullptr, nullptr, reinterpret_cast<BYTE*>(p), &cbRead) ==
                    ERROR_SUCCESS &&
                cbRead <= cb)
                bResult = IsNewInstallationValue(p, cbRead) ? TRUE : FALSE;
            std::free(p);
        }
    }
    RegCloseKey(hkey);
    return bResult;
}

int MakeSourcePath(const char* szName, char* out, std::size_t cbOut) {
    if (!out) return 0;
    // The value holds at most 255 characters; one byte more keeps it terminated whatever is stored.
    char szValue[257] = "";
    const char* pszSrcDir = nullptr;  // stays null when the value cannot be read, or is too long to be the directory
    HKEY hkey;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kSrcDirKey, &hkey) == ERROR_SUCCESS) {
        LONG cb = 256;
        if (RegQueryValueA(hkey, nullptr, szValue, &cb) == ERROR_SUCCESS) pszSrcDir = szValue;
        RegCloseKey(hkey);
        szValue[256] = '\0';
    }
    char szModule[MAX_PATH + 1];
    DWORD nModule = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    szModule[nModule < MAX_PATH ? nModule : 0] = '\0';
    // Never a path relative to the current folder: without a usable SRCDir, Resurgo's own folder.
    char szDir[MAX_PATH];
    if (!ChooseSourceDirectory(pszSrcDir, szModule, szDir, sizeof szDir)) {
        if (cbOut) out[0] = '\0';
        return 0;
    }
    return JoinSourcePath(szDir, szName, out, cbOut);
}

void LaunchMainApplication() {
    char szPath[MAX_PATH];
    if (!MakeSourcePath("Punctr.exe", szPath, sizeof szPath)) return;
    Trace("\nResurgo:Path=%s", szPath);

    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(szPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    FindClose(hFind);

    // The path is the program to run; the command line repeats it quoted, with no arguments,
    // so the new program sees its own name whole even when the path holds blanks.
    char szCommand[MAX_PATH + 2];
    wsprintfA(szCommand, "\"%s\"", szPath);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    if (CreateProcessA(szPath, szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void LoadResurgoText(ResurgoText id, char* out) {
    char szIni[MAX_PATH];
    // Paths the ANSI file functions cannot open are not tried: the defaults apply.
    bool bPath = MakeSourcePath("resurgo.ini", szIni, sizeof szIni) != 0;
    ReadResurgoText(ReadProfileString, bPath ? szIni : nullptr, id, out);
}
