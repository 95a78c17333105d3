// The one SystemSeam double of the tests: files, directories and profile strings are the platform's real
// ones (or the files of a failing disk the test gives it); the registry, processes and the program's
// directory are played in memory and recorded; folder operations can be made to fail and directory
// listings given a fixed order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pack/seam.h"

class FakeSystem : public SystemSeam {
public:
    FakeSystem();
    ~FakeSystem() override;

    // Registry: a key with a default value, or a key without one. Keys compare without case.
    void SetRegistry(RegistryRoot eRoot, const std::string& keyPath, const std::string& value);
    void SetRegistryKeyOnly(RegistryRoot eRoot, const std::string& keyPath);
    // A named value of a key (type as the registry numbers it, bytes as stored); the key then exists too.
    void SetRegistryValue(RegistryRoot eRoot, const std::string& keyPath, const std::string& name, uint32_t dwType,
                          const std::string& bytes);
    void RemoveRegistryValue(RegistryRoot eRoot, const std::string& keyPath, const std::string& name);
    // Every named value read, as "<root index>:<key path>:<name>".
    std::vector<std::string> valueReads;
    // Every registry read, as "<root index>:<key path>:<classic|ex>".
    std::vector<std::string> registryReads;

    // The directory "[]" stands for; empty: not obtainable.
    std::string moduleDirectory = "C:\\Prog\\Setup\\";

    // The files Files() gives: the platform's own while null, else these (a failing disk, say).
    FileBackend* pFiles = nullptr;
    // Processes: every start, in order, as "run <command line>"; with bLogDeletions every file deleted through
    // Files() too, as "delete <path>" (off by default: an installation's journal and kept files go that way).
    std::vector<std::string> log;
    bool bLogDeletions = false;
    // Called with the path of each file deleted through Files().
    std::function<void(const std::string&)> onDeleted;
    // Command lines that fail to start.
    std::vector<std::string> failToStart;
    // Slices a command runs before it ends (default 0: it has ended at the first wait); -1 never ends.
    std::map<std::string, int> slicesToRun;
    // Called at each start with the command line (to look at the files at that moment).
    std::function<void(const std::string&)> onStart;
    // Every wait, with its time-out, and every handle closed.
    std::vector<uint32_t> waits;
    int nClosed = 0;
    int nStarted = 0;
    // The journal folders (ending in a backslash), by index; a missing or empty one is not to be had. Empty:
    // one folder of the test process's own, made at its first use and removed when the process ends.
    std::vector<std::string> journalDirectories;

    // The record folders (ending in a backslash), by index; a missing or empty one is not to be had (the default:
    // no records are kept).
    std::vector<std::string> recordDirectories;
    // Roots whose keys the account may not write (WriteRegistryValue and DeleteRegistryKey fail there).
    std::vector<RegistryRoot> readOnlyRoots;
    // When not empty, a file the registry is kept in as well, so that processes of one test share it: read before
    // each registry call, written after each change.
    std::string registryFile;
    // Whether a key is there (made by SetRegistry, SetRegistryKeyOnly, SetRegistryValue or WriteRegistryValue).
    bool RegistryKeyExists(RegistryRoot eRoot, const std::string& keyPath);
    // A named value as a text (the bytes up to the first NUL); empty when missing.
    std::string RegistryText(RegistryRoot eRoot, const std::string& keyPath, const std::string& name);

    // Number of profile-string reads.
    int nProfileReads = 0;

    // Folder operations that fail at their nth call (0: none), and the calls so far.
    enum FolderOp { FOLDER_CREATE, FOLDER_REMOVE, FOLDER_OP_COUNT };
    int nFolderFailAt[FOLDER_OP_COUNT] = {};
    int nFolderCalls[FOLDER_OP_COUNT] = {};

    // A listing in a fixed order instead of the platform's: when not empty, ListFiles gives the names of
    // this list that end as the pattern's "*suffix" does (without regard to case, as Windows matches)
    // and that exist in the pattern's folder, in this order.
    std::vector<std::string> listing;
    // Every ListFiles pattern, in order.
    std::vector<std::string> listPatterns;
    // Called after each listing with its pattern (to change the folder behind the lister's back).
    std::function<void(const std::string&)> onList;
    // Files another account owns, as IsOwnedByThisAccount answers (the others as the system does).
    std::vector<std::string> othersFiles;
    // Every FileExists path, in order.
    std::vector<std::string> existsQuestions;

    int ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut, uint32_t nOutSize,
                            RegistryApi eApi) override;
    int ReadRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t* pdwType,
                          void* pData, uint32_t* pnSize) override;
    uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                              char* pszOut, uint32_t nOutSize, const char* pszFile) override;
    int WriteProfileText(const char* pszSection, const char* pszKey, const char* pszValue,
                         const char* pszFile) override;
    int IsDirectory(const char* pszPath) override;
    int CreateDirectoryOne(const char* pszPath) override;
    int FileExists(const char* pszPath) override;
    int RemoveDirectoryOne(const char* pszPath) override;
    int IsSameFile(const char* pszPathA, const char* pszPathB) override;
    int GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) override;
    int GetFolderIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) override;
    int IsOwnedByThisAccount(const char* pszPath) override;
    int ClearReadOnly(const char* pszPath) override;
    int GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) override;
    int GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override;
    int GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override;
    int WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                           const void* pData, uint32_t nSize) override;
    int DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) override;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) override;
    void* StartProcess(const char* pszCommandLine) override;
    int WaitProcess(void* hProcess, uint32_t nMilliseconds) override;
    void CloseProcess(void* hProcess) override;
    int GetModuleDirectory(char* pszOut, uint32_t nOutSize) override;
    FileBackend& Files() override;

private:
    // The files given: pFiles or the platform's, deletions recorded in the log when asked to.
    class Files_ : public FileBackend {
    public:
        explicit Files_(FakeSystem& system) : m_system(system) {}
        PackFile* Open(const char* pszPath, const char* pszMode) override;
        bool Rename(const char* pszFrom, const char* pszTo) override;
        bool Remove(const char* pszPath) override;
        int64_t ReadableLength(const char* pszPath) override;
        PackFile* OpenToRead(const char* pszPath, int64_t* pnLength) override;

    private:
        FileBackend& Inner();
        FakeSystem& m_system;
    };

    struct Key {
        std::string value;
        bool bHasValue;
    };
    struct Process {
        int nSlicesLeft;
    };
    static std::string KeyName(RegistryRoot eRoot, const std::string& keyPath);
    void LoadRegistry();
    void SaveRegistry();
    bool FolderFails(FolderOp eOp) { return ++nFolderCalls[eOp] == nFolderFailAt[eOp]; }
    struct Value {
        uint32_t dwType;
        std::string bytes;
    };
    std::map<std::string, Key> m_registry;
    std::map<std::string, Value> m_values;  // by KeyName of the key, a tab and the lower-case name
    std::unique_ptr<SystemSeam> m_real;
    Files_ m_files{*this};
};
