// The system seam on Windows, each operation one Win32 call (or the few it needs), nothing more.
#include "pack/win32/win32_system.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <cstring>
#include <initializer_list>

#include "pack/fileio_os.h"
#include "pack/path.h"

namespace {

// Translates between Windows conventions and the seam's plain results: a nonzero return means the
// work was done, 0 means it was refused or failed, and a text that does not fit its buffer is not
// passed on cut short by the registry and path readers. The registry methods find their root
// through RootKey, whose null for an unknown root makes them refuse. The identity methods share
// GetIdentity, and the journal and record folders share ProgramDataDirectory. The class keeps no
// state between calls. Handles are closed inside the call that opened them, except the process
// handle from StartProcess, which the caller hands to CloseProcess.
HKEY RootKey(RegistryRoot eRoot) {
    switch (eRoot) {
    case ROOT_CLASSES_ROOT: return HKEY_CLASSES_ROOT;
    case ROOT_CURRENT_USER: return HKEY_CURRENT_USER;
    case ROOT_LOCAL_MACHINE: return HKEY_LOCAL_MACHINE;
    case ROOT_USERS: return HKEY_USERS;
    case ROOT_PERFORMANCE_DATA: return HKEY_PERFORMANCE_DATA;
    case ROOT_CURRENT_CONFIG: return HKEY_CURRENT_CONFIG;
    case ROOT_DYN_DATA: return HKEY_DYN_DATA;
    }
    return nullptr;
}

// The bytes a query returned, as a terminated text: a value that filled the buffer without its
// terminator did not fit.
int TerminateValue(char* pszOut, DWORD cbData, uint32_t nOutSize) {
    // No bytes at all counts as an empty value that was read, not as a failure.
    if (cbData == 0) {
        pszOut[0] = '\0';
        return 1;
    }
    if (pszOut[cbData - 1] == '\0') return 1;
    // With nOutSize 4, the bytes "abcd" (cbData 4) leave no room for a terminator and are refused,
    // while an unterminated "abc" (cbData 3) passes this test and gets its terminator at index 3.
    if (cbData >= nOutSize) {
        pszOut[0] = '\0';
        return 0;
    }
    pszOut[cbData] = '\0';
    return 1;
}

// The identity of an existing file or folder, read without asking for any access to it.
bool GetIdentity(const char* pszPath, BY_HANDLE_FILE_INFORMATION* pInfo) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder. Sharing read, write and
    // delete keeps this short open from getting in the way of others who use the file.
    HANDLE hFile = CreateFileA(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    BOOL bGot = GetFileInformationByHandle(hFile, pInfo);
    CloseHandle(hFile);
    return bGot != FALSE;
}

}  // namespace

int Win32System::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut,
                                     uint32_t nOutSize, RegistryApi eApi) {
    // A buffer of size 0 cannot even hold the terminator written next, so it must be refused
    // before pszOut is touched.
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    HKEY hRoot = RootKey(eRoot);
    if (!hRoot) return 0;
    HKEY hKey = nullptr;
    int bRead = 0;
    // The classic pair names no access rights and counts bytes in a LONG; the Ex pair asks for
    // KEY_QUERY_VALUE alone and counts in a DWORD. Both pass their count to TerminateValue, so the
    // same rule on fitting holds for either.
    if (eApi == REGAPI_CLASSIC) {
        if (RegOpenKeyA(hRoot, pszKeyPath, &hKey) != ERROR_SUCCESS) return 0;
        LONG cbData = static_cast<LONG>(nOutSize);
        if (RegQueryValueA(hKey, "", pszOut, &cbData) == ERROR_SUCCESS)
            bRead = TerminateValue(pszOut, static_cast<DWORD>(cbData), nOutSize);
    } else {
        if (RegOpenKeyExA(hRoot, pszKeyPath, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return 0;
        DWORD dwType = 0;
        DWORD cbData = nOutSize;
        if (RegQueryValueExA(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(pszOut), &cbData) ==
            ERROR_SUCCESS)
            bRead = TerminateValue(pszOut, cbData, nOutSize);
    }
    RegCloseKey(hKey);
    // A failed query may have left bytes in the buffer; clearing it makes a return of 0 go with an
    // empty text in either branch.
    if (!bRead) pszOut[0] = '\0';
    return bRead;
}

// Reads raw data of whatever type the value has and adds no terminator, so a caller expecting text
// must check the type and terminate it. On 0 or -1 the type and size outputs keep what the caller
// put there.
int Win32System::ReadRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName,
                                   uint32_t* pdwType, void* pData, uint32_t* pnSize) {
    HKEY hRoot = RootKey(eRoot);
    HKEY hKey = nullptr;
    if (!hRoot || RegOpenKeyExA(hRoot, pszKeyPath, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return 0;
    DWORD dwType = 0;
    DWORD cbData = *pnSize;
    LONG nResult = RegQueryValueExA(hKey, pszName, nullptr, &dwType, static_cast<BYTE*>(pData), &cbData);
    RegCloseKey(hKey);
    // The value exists but is larger than the buffer. It gets its own result so that a caller can
    // tell it from a missing value; the needed size is not passed back.
    if (nResult == ERROR_MORE_DATA) return -1;
    if (nResult != ERROR_SUCCESS) return 0;
    *pdwType = dwType;
    *pnSize = cbData;
    return 1;
}

uint32_t Win32System::ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                                       char* pszOut, uint32_t nOutSize, const char* pszFile) {
    // The result is the number of characters copied without the terminator. Windows cuts a longer
    // text to the buffer, so nOutSize - 1 can mean that the value was cut.
    return GetPrivateProfileStringA(pszSection, pszKey, pszDefault, pszOut, nOutSize, pszFile);
}

int Win32System::WriteProfileText(const char* pszSection, const char* pszKey, const char* pszValue,
                                  const char* pszFile) {
    // Windows takes a null value as an order to delete the key, and a null key as an order to
    // delete the whole section.
    return WritePrivateProfileStringA(pszSection, pszKey, pszValue, pszFile) ? 1 : 0;
}

int Win32System::IsDirectory(const char* pszPath) {
    // The search finds a directory by its name, without a trailing backslash.
    char szPath[MAX_PATH + 1];
    size_t n = std::strlen(pszPath);
    // The longest path accepted has MAX_PATH (260) characters, which with its terminator fills the
    // 261 bytes of szPath exactly. The loop below stops before a backslash that follows a colon,
    // so "C:\dir\\" becomes "C:\dir" but "C:\" stays as it is.
    if (n == 0 || n > MAX_PATH) return 0;
    std::memcpy(szPath, pszPath, n + 1);
    while (n > 1 && szPath[n - 1] == '\\' && szPath[n - 2] != ':') szPath[--n] = '\0';
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(szPath, &data);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    FindClose(hFind);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int Win32System::CreateDirectoryOne(const char* pszPath) { return CreateDirectoryA(pszPath, nullptr) ? 1 : 0; }

int Win32System::FileExists(const char* pszPath) {
    DWORD dwAttributes = GetFileAttributesA(pszPath);
    // A folder of that name counts as no file.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int Win32System::RemoveDirectoryOne(const char* pszPath) { return RemoveDirectoryA(pszPath) ? 1 : 0; }

int Win32System::IsSameFile(const char* pszPathA, const char* pszPathB) {
    BY_HANDLE_FILE_INFORMATION a, b;
    // If either path cannot be opened the answer is 0, so 0 does not prove that two different
    // files exist.
    if (!GetIdentity(pszPathA, &a) || !GetIdentity(pszPathB, &b)) return 0;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                   a.nFileIndexLow == b.nFileIndexLow
               ? 1
               : 0;
}

int Win32System::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(pszPattern, &data);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    do {
        // The callback gets the bare name without its folder, and folders that match the pattern
        // are passed too. The name lies in data, which the next FindNextFileA overwrites, so a
        // callback that needs it later must copy it.
        pfn(data.cFileName, pUser);
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
    return 1;
}

void* Win32System::StartProcess(const char* pszCommandLine) {
    // CreateProcessA may write into the command line, so it gets a copy.
    size_t n = std::strlen(pszCommandLine);
    char* pszCopy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, n + 1));
    if (!pszCopy) return nullptr;
    std::memcpy(pszCopy, pszCommandLine, n + 1);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    BOOL bStarted = CreateProcessA(nullptr, pszCopy, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // The copy is needed only during the CreateProcessA call and is freed whether or not the
    // process started.
    HeapFree(GetProcessHeap(), 0, pszCopy);
    if (!bStarted) return nullptr;
    // The thread handle is not used. The process handle stays open and belongs to the caller, who
    // can wait on it and must close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int Win32System::WaitProcess(void* hProcess, uint32_t nMilliseconds) {
    // A timeout and a failed wait both give 0; 1 means the process has ended.
    return WaitForSingleObject(static_cast<HANDLE>(hProcess), nMilliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

void Win32System::CloseProcess(void* hProcess) {
    if (hProcess) CloseHandle(static_cast<HANDLE>(hProcess));
}

int Win32System::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    // GetModuleFileNameA returns nOutSize when it had to cut the path, which is why a length equal
    // to the size is refused below.
    DWORD n = GetModuleFileNameA(nullptr, pszOut, nOutSize);
    // Nothing, or a path cut to the buffer: no directory can be told.
    if (n == 0 || n >= nOutSize) {
        pszOut[0] = '\0';
        return 0;
    }
    return ProgramFolderOf(pszOut, pszOut, nOutSize);
}

// Gives the volume and the 64-bit file index, which together name one file on this machine: a high
// part of 1 and a low part of 2 give 0x100000002. A folder is refused, and on failure the outputs
// stay untouched.
int Win32System::GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetIdentity(pszPath, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    *pnVolume = info.dwVolumeSerialNumber;
    *pnIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 1;
}

// The counterpart of GetFileIdentity for folders: here a plain file is the one refused.
int Win32System::GetFolderIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetIdentity(pszPath, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    *pnVolume = info.dwVolumeSerialNumber;
    *pnIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 1;
}

// Accepts more than the running account: a file owned by the built-in Administrators group or by
// the local system account passes as well. Anything that cannot be determined, such as a missing
// file or an unreadable owner, gives 0.
int Win32System::IsOwnedByThisAccount(const char* pszPath) {
    if (!FileExists(pszPath)) return 0;
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetNamedSecurityInfoA(pszPath, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr, nullptr,
                              &pDescriptor) != ERROR_SUCCESS)
        return 0;
    // A file system without owners gives none.
    bool bOwn = pOwner && IsValidSid(pOwner) &&
                (IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) || IsWellKnownSid(pOwner, WinLocalSystemSid));
    // The process token is opened only when the owner is neither of the two well-known accounts,
    // as only then must the running user's SID be compared.
    HANDLE hToken = nullptr;
    if (pOwner && !bOwn && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        // TOKEN_USER holds a pointer to a SID that Windows places behind it in the same buffer.
        // The byte array gives room for the largest SID, and the union gives it the alignment of
        // TOKEN_USER.
        union {
            TOKEN_USER user;
            BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        } token;
        DWORD cbToken = 0;
        if (GetTokenInformation(hToken, TokenUser, &token, sizeof token, &cbToken))
            bOwn = IsValidSid(pOwner) && EqualSid(pOwner, token.user.User.Sid);
        CloseHandle(hToken);
    }
    // pOwner points into this descriptor, so it may be freed only after the last comparison.
    LocalFree(pDescriptor);
    return bOwn ? 1 : 0;
}

int Win32System::ClearReadOnly(const char* pszPath) {
    DWORD dwAttributes = GetFileAttributesA(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    // A file that is already writable is a success and is left alone. Otherwise only the one bit
    // is dropped: attributes 0x21 become 0x20.
    if (!(dwAttributes & FILE_ATTRIBUTE_READONLY)) return 1;
    return SetFileAttributesA(pszPath, dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) ? 1 : 0;
}

int Win32System::GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed. Either way, n below nOutSize means that the whole path fitted.
    DWORD n = GetFullPathNameA(pszPath, nOutSize, pszOut, nullptr);
    if (n == 0 || n >= nOutSize) {
        pszOut[0] = '\0';
        return 0;
    }
    return 1;
}

// The common application data folder is the machine's own and every account may make files in it; an
// account that cannot write there (a machine locked down further) keeps its journals in its local,
// not roaming, application data folder: a journal concerns this machine only.
namespace {

// A folder of Punctaloc's own under an application data folder of the machine (nIndex 0: the common one, 1:
// the running account's), each level made when missing: "...\\Punctara\\Punctaloc\\" and pszLast.
int ProgramDataDirectory(int nIndex, const char* pszLast, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (nIndex != 0 && nIndex != 1) return 0;
    char szDir[MAX_PATH];
    // CSIDL_FLAG_CREATE has Windows make the application data folder itself if it is missing; the
    // loop makes the levels under it.
    if (SHGetFolderPathA(nullptr, (nIndex == 0 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA) | CSIDL_FLAG_CREATE,
                         nullptr, SHGFP_TYPE_CURRENT, szDir) != S_OK)
        return 0;
    size_t n = std::strlen(szDir);
    for (const char* pszLevel : {"\\Punctara", "\\Punctaloc", pszLast}) {
        size_t nLevel = std::strlen(pszLevel);
        // The 2 keeps room for the final backslash and the terminator. From "C:\ProgramData" (14
        // characters) levels of 9, 10 and 9 lead to 42, the backslash makes 43, and pszOut then
        // needs 44 bytes.
        if (n + nLevel + 2 > sizeof szDir) return 0;
        std::memcpy(szDir + n, pszLevel, nLevel + 1);
        n += nLevel;
        // CreateDirectoryA makes one level at a time, so each parent must be made before its
        // child. A level that already exists is the normal case on later calls.
        if (!CreateDirectoryA(szDir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
    }
    szDir[n++] = '\\';
    szDir[n] = '\0';
    // This is checked after the folders are made, so a pszOut that is too small gives 0 and an
    // empty text but leaves the folders on disk.
    if (n + 1 > nOutSize) return 0;
    std::memcpy(pszOut, szDir, n + 1);
    return 1;
}

}  // namespace

int Win32System::GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    return ProgramDataDirectory(nIndex, "\\Journals", pszOut, nOutSize);
}

int Win32System::GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    return ProgramDataDirectory(nIndex, "\\Installed", pszOut, nOutSize);
}

int Win32System::WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                                    const void* pData, uint32_t nSize) {
    HKEY hRoot = RootKey(eRoot);
    HKEY hKey = nullptr;
    // RegCreateKeyExA opens the key or makes it with its missing parents, so a write needs no
    // earlier step. If the write itself then fails, a key made here remains.
    if (!hRoot || RegCreateKeyExA(hRoot, pszKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                  &hKey, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG nResult = RegSetValueExA(hKey, pszName, 0, dwType, static_cast<const BYTE*>(pData), nSize);
    RegCloseKey(hKey);
    return nResult == ERROR_SUCCESS ? 1 : 0;
}

// A key that is not there counts as deleted, so the call can be repeated. RegDeleteKeyA refuses a
// key that still has subkeys, so a caller must delete from the deepest key upwards.
int Win32System::DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
    HKEY hRoot = RootKey(eRoot);
    if (!hRoot) return 0;
    LONG nResult = RegDeleteKeyA(hRoot, pszKeyPath);
    return nResult == ERROR_SUCCESS || nResult == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

FileBackend& Win32System::Files() { return PlatformFileBackend(); }
