// The system seam on Windows: the registry, profile-string, file, process and module calls themselves.
#pragma once

#include "pack/seam.h"

// Implements SystemSeam with direct Windows calls, so code written against the seam runs on the
// real machine. It has no fields, so an object costs nothing to make, and what a method did is
// seen only in the system and in its outputs. The process methods are the ones with an order:
// StartProcess, then WaitProcess as often as needed, then CloseProcess.
class Win32System : public SystemSeam {
public:
    int ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut, uint32_t nOutSize,
                            RegistryApi eApi) override;
    // pnSize goes in as the capacity of pData in bytes and comes out as the size read; -1 says the
    // capacity was too small.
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
    // nIndex 0 is the folder common to all accounts and 1 the running account's; other values give
    // 0, so a caller can try them in turn.
    int GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override;
    int GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) override;
    int WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                           const void* pData, uint32_t nSize) override;
    int DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) override;
    int ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) override;
    // Returns null when the process cannot be started.
    void* StartProcess(const char* pszCommandLine) override;
    int WaitProcess(void* hProcess, uint32_t nMilliseconds) override;
    // Null is accepted and ignored.
    void CloseProcess(void* hProcess) override;
    int GetModuleDirectory(char* pszOut, uint32_t nOutSize) override;
    FileBackend& Files() override;  // the platform's own
};
