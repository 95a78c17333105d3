// What the portable core asks of its surroundings: the dialog's view of an installation, the system, and files.
// pack/win32 implements them with the Win32 calls the dialogs and the installation need;
// pack/posix implements the system and file sides on Linux, and tests record the view.
#pragma once

#include <cstddef>
#include <cstdint>

// Predefined registry roots, in the order of their Win32 handles.
enum RegistryRoot {
    ROOT_CLASSES_ROOT,
    ROOT_CURRENT_USER,
    ROOT_LOCAL_MACHINE,
    ROOT_USERS,
    ROOT_PERFORMANCE_DATA,
    ROOT_CURRENT_CONFIG,
    ROOT_DYN_DATA
};

// Each root's name as the registry spells it, in the order of RegistryRoot.
inline constexpr const char* REGISTRY_ROOT_NAMES[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
static_assert(sizeof REGISTRY_ROOT_NAMES / sizeof REGISTRY_ROOT_NAMES[0] == ROOT_DYN_DATA + 1, "a name per root");

// Types of named registry values, as the registry numbers them.
enum RegistryValueType { REGTYPE_SZ = 1, REGTYPE_DWORD = 4, REGTYPE_MULTI_SZ = 7 };

// How a registry default value is read: RegOpenKeyA + RegQueryValueA, or
// RegOpenKeyExA (KEY_QUERY_VALUE) + RegQueryValueExA of the unnamed value.
enum RegistryApi { REGAPI_CLASSIC, REGAPI_EX };

// The four dialog operations of an installation, plus the command file's animation.
// Texts are string-table ids with their argument; the view formats them.
class InstallView {
public:
    virtual ~InstallView() {}
    // Status line 1012: string nStringId formatted with a text argument (null for none).
    virtual void ShowStatusText(int nStringId, const char* pszArg) = 0;
    // Status line 1012: string nStringId formatted with a number ("%d").
    virtual void SetStatusNumber(int nStringId, int nArg) = 0;
    virtual void ShowProgress() = 0;                          // progress bar 1011 shown
    virtual void SetProgressRange(int nLow, int nHigh) = 0;  // PBM_SETRANGE
    virtual void SetProgressPos(int nPos) = 0;               // PBM_SETPOS
    virtual void StartAnimation() = 0;  // clip 112 opened in 1014, shown, played without end
    virtual void StopAnimation() = 0;   // clip closed; the control stays shown, empty
    // An event for the installation log only (a command started or ended, a file deleted):
    // string nStringId formatted with a text argument. Nothing shows it; without a log it is dropped.
    virtual void LogEvent(int nStringId, const char* pszArg) {
        (void)nStringId;
        (void)pszArg;
    }
    // The run is about to replace or delete the file that stands at pszPath. A view that writes a file of
    // its own (the log) stops writing to it when it is that file, so that the two never mix.
    virtual void WillChangeFile(const char* pszPath) { (void)pszPath; }
};

typedef void (*FileListCallback)(const char* pszName, void* pUser);

class FileBackend;

class SystemSeam {
public:
    virtual ~SystemSeam() {}

    // Default value of pszKeyPath under root into pszOut (nOutSize bytes with the terminator).
    // Returns 1 and a terminated text on success; 0 when the key cannot be opened or the value
    // cannot be read within nOutSize bytes (pszOut then holds the empty text).
    virtual int ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut,
                                    uint32_t nOutSize, RegistryApi eApi) = 0;
    // The named value pszName of pszKeyPath under root (RegOpenKeyExA with KEY_QUERY_VALUE, RegQueryValueExA):
    // its type in *pdwType and its bytes in pData, *pnSize bytes at most, *pnSize then the bytes read.
    // Returns 1 when read; 0 when the key or value is missing; -1 when the value is larger than *pnSize.
    virtual int ReadRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName,
                                  uint32_t* pdwType, void* pData, uint32_t* pnSize) = 0;

    // GetPrivateProfileStringA with its rules: null section lists section names, null key lists
    // key names (each NUL-terminated, the list ended by a second NUL); values are trimmed and one
    // pair of enclosing quotes removed; the result is cut to fit; returns characters copied.
    virtual uint32_t ReadProfileText(const char* pszSection, const char* pszKey,
                                      const char* pszDefault, char* pszOut, uint32_t nOutSize,
                                      const char* pszFile) = 0;
    // WritePrivateProfileStringA with a section, a key and a value: the key's line replaced, or added at
    // the end of its section, or the section added at the end of the file (created when missing).
    // Returns 1 on success.
    virtual int WriteProfileText(const char* pszSection, const char* pszKey, const char* pszValue,
                                 const char* pszFile) = 0;

    virtual int IsDirectory(const char* pszPath) = 0;         // FindFirstFileA finds a directory
    virtual int CreateDirectoryOne(const char* pszPath) = 0;  // one level; 1 on success
    virtual int FileExists(const char* pszPath) = 0;          // a file, not a directory, is there
    virtual int RemoveDirectoryOne(const char* pszPath) = 0;  // an empty directory; 1 on success
    // 1 when both paths name one existing file (or one folder), however each is spelled (Windows: the same
    // volume serial number and file index; Linux: the same st_dev and st_ino); 0 otherwise.
    virtual int IsSameFile(const char* pszPathA, const char* pszPathB) = 0;
    // The six calls below have the answer of a system without them, for seams that never install (the
    // platforms and the tests' double give the real ones).
    // The identity of an existing file, which a rename keeps and no other file shares while it exists
    // (Windows: the volume serial number and the file index; Linux: st_dev and st_ino). 0 when there is none.
    virtual int GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
        (void)pszPath;
        (void)pnVolume;
        (void)pnIndex;
        return 0;
    }
    // The identity of an existing folder, however its path is spelled (a closing backslash, the short name,
    // other letter case), in the same terms. 0 when it is no folder or cannot be reached.
    virtual int GetFolderIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
        (void)pszPath;
        (void)pnVolume;
        (void)pnIndex;
        return 0;
    }
    // 1 when an existing file belongs to the running account or to the machine's administrators (Windows: its
    // owner is the account's user, the Administrators group or LocalSystem; Linux: the effective user or
    // root): what it says, whoever wrote it could have done himself. 0 for another account's file, or when
    // the owner cannot be told.
    virtual int IsOwnedByThisAccount(const char* pszPath) {
        (void)pszPath;
        return 0;
    }
    // Makes a file the system would refuse to delete or replace for its read-only attribute deletable
    // (Windows: the attribute cleared; Linux: nothing to do). 1 when the file is there and deletable.
    virtual int ClearReadOnly(const char* pszPath) {
        (void)pszPath;
        return 0;
    }
    // The full path of a file as the system resolves it now, from the current folder (GetFullPathNameA).
    // 0 (and the empty text) when it does not fit in nOutSize bytes with the terminator.
    virtual int GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) {
        (void)pszPath;
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    // A folder of this machine, not of any pack, where an installation keeps its journal, ending in a
    // backslash and made when missing: nIndex 0 is the one every account shares (Windows: the common
    // application data folder), 1 the running account's own (its local application data folder), for an
    // account that cannot write the first. 0 (and the empty text) when that folder is not to be had.
    virtual int GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
        (void)nIndex;
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    // The folder beside the journal folder of the same index where the records of installed languages live
    // (Windows: ...\Punctaloc\Installed\ of the same application data folder), ending in a backslash and made
    // when missing. 0 (and the empty text) when there is none: a seam without it keeps no records.
    virtual int GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
        (void)nIndex;
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    // Sets the named value pszName of pszKeyPath under root, the key made when missing (RegCreateKeyExA,
    // RegSetValueExA). 1 on success; 0 when the account may not write there.
    virtual int WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                                   const void* pData, uint32_t nSize) {
        (void)eRoot, (void)pszKeyPath, (void)pszName, (void)dwType, (void)pData, (void)nSize;
        return 0;
    }
    // Deletes the key pszKeyPath under root with its values (it has no subkeys). 1 when the key is gone,
    // also when it was never there; 0 when it stays.
    virtual int DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
        (void)eRoot, (void)pszKeyPath;
        return 0;
    }
    // Calls pfn with the name (no directory) of each file matching a pattern such as "dir\*.gz",
    // in the order the file system returns them. Returns 1 when anything matched.
    virtual int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) = 0;

    // Starts a command line (its first token names the program); null when not started.
    virtual void* StartProcess(const char* pszCommandLine) = 0;
    // Waits up to nMilliseconds; 1 when the process has ended.
    virtual int WaitProcess(void* hProcess, uint32_t nMilliseconds) = 0;
    // Releases the handles; a running process is left running.
    virtual void CloseProcess(void* hProcess) = 0;

    // The running program's directory, ending in a backslash; 0 (and the empty text) when unknown.
    virtual int GetModuleDirectory(char* pszOut, uint32_t nOutSize) = 0;

    // The files of this system: every open, read, write, rename and deletion of a file by the core goes
    // through them (pack/fileio).
    virtual FileBackend& Files() = 0;
};

// One open file of the core's file layer (pack/fileio), made by a FileBackend.
struct PackFile {
    virtual ~PackFile() {}  // closes the file when Close was not called
    virtual size_t Read(void* pBuffer, size_t nBytes) = 0;
    virtual size_t Write(const void* pBuffer, size_t nBytes) = 0;
    // whence as for fseek (SEEK_SET, SEEK_CUR, SEEK_END); true on success.
    virtual bool Seek(int64_t nOffset, int nWhence) = 0;
    virtual int64_t Tell() = 0;
    // Writes what is buffered and hands it to the system (it then outlives the process); with bToDisk
    // the system also puts it on the disk. True on success.
    virtual bool Flush(int bToDisk) = 0;
    // True when every byte written reached the file; the file is closed whatever the result.
    virtual bool Close() = 0;
    // The file will be put on the disk (Flush with bToDisk) once it is written whole, so the system may
    // start writing out what it already holds; nothing else changes. A file may ignore it.
    virtual void WillFlushToDisk() {}
    // The open file's identity, in the terms of SystemSeam::GetFileIdentity, asked of the open file itself
    // (Windows: GetFileInformationByHandle; Linux: fstat). 0 when the file gives none.
    virtual int GetIdentity(uint64_t* pnVolume, uint64_t* pnIndex) {
        (void)pnVolume;
        (void)pnIndex;
        return 0;
    }
};

// Where the core's files live: the platform's file system (pack/posix, pack/win32) or, in tests
// and fuzzing, a wrapper that fails on request or a file system held in memory.
// Paths are Windows-shaped (backslashes).
class FileBackend {
public:
    virtual ~FileBackend() {}
    // Modes as for fopen ("rb", "r+b", "wb", "w+b"; "wbx" and "w+bx" as "wb" and "w+b" but only where no file
    // is, a link included; "rbs" as "rb", kept from writers while open where the system can); null on failure.
    // A mode ending in "l" ("wbxl", "rbl") holds the file alone while it is open: no other open of it
    // succeeds that way, and the open fails while another holds it (Windows: no sharing; Linux: an
    // exclusive lock, and a file deleted meanwhile is not opened).
    virtual PackFile* Open(const char* pszPath, const char* pszMode) = 0;
    // Replaces pszTo with pszFrom; true on success.
    virtual bool Rename(const char* pszFrom, const char* pszTo) = 0;
    // DeleteFileA: true when the file was deleted (a folder is no file).
    virtual bool Remove(const char* pszPath) = 0;
    // Length of the regular file at pszPath for a reader: -1 when it is missing, no regular file, or cannot
    // be read. The platforms ask the file system without opening the file; this default opens it "rb".
    virtual int64_t ReadableLength(const char* pszPath);
    // Opens a regular file for reading ("rb") and gives its length in *pnLength: null when it is missing,
    // no regular file, or cannot be read. A pipe or device is refused without waiting for a writer. The
    // platforms open once and ask the open file its length; this default opens with Open and seeks.
    virtual PackFile* OpenToRead(const char* pszPath, int64_t* pnLength);
};

// What one installation needs: the dialog's view and the system.
struct InstallSeam {
    InstallView* pView;
    SystemSeam* pSystem;
};
