// The system seam on Linux: our own profile-string reader (posix_profile.cpp), a file-backed registry store
// (posix_registry.cpp), posix_spawn (posix_process.cpp), files and directories (posix_system.cpp).
#pragma once

#include <memory>
#include <string>

#include "pack/seam.h"

// An INI text parsed once, answering as the profile function does for a file holding that text.
class ProfileText {
public:
    explicit ProfileText(const std::string& text);
    ~ProfileText();
    ProfileText(const ProfileText&) = delete;
    ProfileText& operator=(const ProfileText&) = delete;
    uint32_t Get(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszOut,
                 uint32_t nOutSize) const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> m_pParsed;
};

// The registry store is a text file of one key per line: the root name, a backslash and the key
// path, then a tab and the key's default value ("HKEY_LOCAL_MACHINE\Software\K<TAB>D:\App").
// A line without a tab is a key without a default value. A named value is a line of its own: "=", the
// key, a tab, the value's name, a tab, its type (the registry's number) and a tab, then its bytes in hex. Key paths compare without regard to case,
// and every key above a stored key exists too, as in the registry.
class PosixSystem : public SystemSeam {
public:
    // pszRegistryFile: the store (Windows- or Linux-shaped path); null or missing: an empty registry.
    explicit PosixSystem(const char* pszRegistryFile = nullptr);

    // Writes a key's default value into the store (replacing an earlier one). 1 on success.
    int SetRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue);
    // Writes a key without a default value. 1 on success.
    int CreateRegistryKey(RegistryRoot eRoot, const char* pszKeyPath);
    // Writes a named value of a key (replacing an earlier one of that name); null pData removes it. 1 on success.
    int SetRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                         const void* pData, uint32_t nSize);
    // The directory "[]" stands for; by default the running program's own.
    void SetModuleDirectory(const char* pszDirectory);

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
    FileBackend& Files() override;  // the platform's own

private:
    int WriteRegistryLine(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue);

    std::string m_profileText;
    std::shared_ptr<ProfileText> m_pProfile;
    std::string m_registryFile;
    std::string m_moduleDirectory;
    bool m_bModuleDirectorySet;
};

// The profile-string rules on their own, for a file's text already in memory (tests and the seam).
uint32_t ProfileStringFromText(const std::string& text, const char* pszSection, const char* pszKey,
                               const char* pszDefault, char* pszOut, uint32_t nOutSize);
