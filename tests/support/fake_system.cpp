// The SystemSeam double of the tests: the platform's real files and profile strings, a registry and processes in
// memory, folder operations that fail on demand, listings in a fixed order.
#include "tests/support/fake_system.h"

#include <cstring>
#include <iterator>

#include "pack/name_fold.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include "pack/win32/win32_system.h"
// Answers the calls of the SystemSeam interface for tests, passing most file, folder and profile
// calls on to the real platform system in m_real and playing registry and processes from maps in
// memory. Registry calls share one order: LoadRegistry, then the maps, then SaveRegistry after a
// change, so processes that name the same registryFile see one registry. Files() hands out a
// wrapper that chooses its backend at each call and can log deletions. A handle from StartProcess
// is polled with WaitProcess and has to end in CloseProcess, which frees it.
typedef Win32System RealSystem;
#else
#include "pack/posix/posix_system.h"
typedef PosixSystem RealSystem;
#endif

FakeSystem::FakeSystem() : m_real(new RealSystem()) {}
FakeSystem::~FakeSystem() {}

namespace {

// Folds ASCII letters only, without asking the locale, so bytes of other characters stay as they
// are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Puts the root's number in front so that equal paths under two roots stay apart: root 1 with
// "Software\App" becomes "1:software\app".
std::string FakeSystem::KeyName(RegistryRoot eRoot, const std::string& keyPath) {
    return Lower(std::to_string(static_cast<int>(eRoot)) + ":" + keyPath);
}

void FakeSystem::SetRegistry(RegistryRoot eRoot, const std::string& keyPath, const std::string& value) {
    // Loading comes first because SaveRegistry rewrites the whole file; a stale map would wipe out
    // what another process had stored there.
    LoadRegistry();
    m_registry[KeyName(eRoot, keyPath)] = Key{value, true};
    SaveRegistry();
}

void FakeSystem::SetRegistryKeyOnly(RegistryRoot eRoot, const std::string& keyPath) {
    LoadRegistry();
    // A key that already had a default value loses it here, while its named values in m_values
    // stay.
    m_registry[KeyName(eRoot, keyPath)] = Key{"", false};
    SaveRegistry();
}

int FakeSystem::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut,
                                    uint32_t nOutSize, RegistryApi eApi) {
    // Recorded before any check, so reads that find nothing are listed too.
    registryReads.push_back(std::to_string(static_cast<int>(eRoot)) + ":" + pszKeyPath + ":" +
                            (eApi == REGAPI_CLASSIC ? "classic" : "ex"));
    LoadRegistry();
    // With no room at all not even the terminator may be written; from here on every failure
    // leaves an empty string.
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    auto it = m_registry.find(KeyName(eRoot, pszKeyPath));
    if (it == m_registry.end()) return 0;
    // The two interfaces differ for a key without a default value: the classic one succeeds with
    // the empty string already in pszOut, the other one fails.
    if (!it->second.bHasValue) return eApi == REGAPI_CLASSIC ? 1 : 0;
    // The terminator counts: a value of 3 characters needs a buffer of 4. A value that doesn't fit
    // is refused, not cut.
    if (it->second.value.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, it->second.value.c_str(), it->second.value.size() + 1);
    return 1;
}

void FakeSystem::SetRegistryValue(RegistryRoot eRoot, const std::string& keyPath, const std::string& name,
                                  uint32_t dwType, const std::string& bytes) {
    LoadRegistry();
    // Only a missing key is created, as assigning to an existing one would erase its default
    // value.
    if (!m_registry.count(KeyName(eRoot, keyPath))) m_registry[KeyName(eRoot, keyPath)] = Key{"", false};
    m_values[KeyName(eRoot, keyPath) + "\t" + Lower(name)] = Value{dwType, bytes};
    SaveRegistry();
}

// The key itself stays, even when its last named value goes.
void FakeSystem::RemoveRegistryValue(RegistryRoot eRoot, const std::string& keyPath, const std::string& name) {
    LoadRegistry();
    m_values.erase(KeyName(eRoot, keyPath) + "\t" + Lower(name));
    SaveRegistry();
}

int FakeSystem::ReadRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t* pdwType,
                                  void* pData, uint32_t* pnSize) {
    valueReads.push_back(std::to_string(static_cast<int>(eRoot)) + ":" + pszKeyPath + ":" + pszName);
    LoadRegistry();
    auto it = m_values.find(KeyName(eRoot, pszKeyPath) + "\t" + Lower(pszName));
    if (it == m_values.end()) return 0;
    // Too small a buffer gives -1, unlike the 0 of a missing value, and leaves *pnSize and
    // *pdwType untouched. A value of exactly *pnSize bytes fits, as no terminator is added.
    if (it->second.bytes.size() > *pnSize) return -1;
    std::memcpy(pData, it->second.bytes.data(), it->second.bytes.size());
    *pdwType = it->second.dwType;
    *pnSize = static_cast<uint32_t>(it->second.bytes.size());
    return 1;
}

uint32_t FakeSystem::ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                                      char* pszOut, uint32_t nOutSize, const char* pszFile) {
    ++nProfileReads;
    return m_real->ReadProfileText(pszSection, pszKey, pszDefault, pszOut, nOutSize, pszFile);
}

int FakeSystem::WriteProfileText(const char* pszSection, const char* pszKey, const char* pszValue,
                                 const char* pszFile) {
    return m_real->WriteProfileText(pszSection, pszKey, pszValue, pszFile);
}

int FakeSystem::IsDirectory(const char* pszPath) { return m_real->IsDirectory(pszPath); }

int FakeSystem::CreateDirectoryOne(const char* pszPath) {
    // FolderFails counts the call even when it passes. With nFolderFailAt at 2, the first call
    // reaches the disk, the second returns 0 without touching it, and the third goes through
    // again.
    return FolderFails(FOLDER_CREATE) ? 0 : m_real->CreateDirectoryOne(pszPath);
}

FileBackend& FakeSystem::Files() { return m_files; }

// Looked up at each call, so a test can set or change pFiles even after the tested code has taken
// its reference from Files().
FileBackend& FakeSystem::Files_::Inner() { return m_system.pFiles ? *m_system.pFiles : m_system.m_real->Files(); }

PackFile* FakeSystem::Files_::Open(const char* pszPath, const char* pszMode) { return Inner().Open(pszPath, pszMode); }

bool FakeSystem::Files_::Rename(const char* pszFrom, const char* pszTo) { return Inner().Rename(pszFrom, pszTo); }

bool FakeSystem::Files_::Remove(const char* pszPath) {
    // Logged before the attempt, so a deletion that fails is in the log as well; onDeleted hears
    // only of those that succeeded.
    if (m_system.bLogDeletions) m_system.log.push_back(std::string("delete ") + pszPath);
    if (!Inner().Remove(pszPath)) return false;
    if (m_system.onDeleted) m_system.onDeleted(pszPath);
    return true;
}

int64_t FakeSystem::Files_::ReadableLength(const char* pszPath) { return Inner().ReadableLength(pszPath); }

PackFile* FakeSystem::Files_::OpenToRead(const char* pszPath, int64_t* pnLength) {
    return Inner().OpenToRead(pszPath, pnLength);
}

int FakeSystem::FileExists(const char* pszPath) {
    existsQuestions.push_back(pszPath);
    return m_real->FileExists(pszPath);
}

int FakeSystem::RemoveDirectoryOne(const char* pszPath) {
    return FolderFails(FOLDER_REMOVE) ? 0 : m_real->RemoveDirectoryOne(pszPath);
}

int FakeSystem::IsSameFile(const char* pszPathA, const char* pszPathB) {
    return m_real->IsSameFile(pszPathA, pszPathB);
}


int FakeSystem::ListFiles(const char* pszPattern, FileListCallback pfn, void* pUser) {
    listPatterns.push_back(pszPattern);
    if (listing.empty()) {
        int bAny = m_real->ListFiles(pszPattern, pfn, pUser);
        if (onList) onList(pszPattern);
        return bAny;
    }
    const std::string pattern = pszPattern;
    // Splits at the last star: "C:\In\*.OLP" gives the folder "C:\In\" and the suffix ".olp".
    const size_t nStar = pattern.rfind('*');
    const std::string folder = pattern.substr(0, nStar), suffix = Lower(pattern.substr(nStar + 1));
    int bAny = 0;
    for (const std::string& name : listing) {
        const std::string lower = Lower(name);
        // The length test has to come first, since the unsigned subtraction would wrap for a name
        // shorter than the suffix. Existence is checked as each name's turn comes, so a file the
        // callback has removed meanwhile is left out.
        if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            TempDir::Exists(folder + name)) {
            bAny = 1;
            pfn(name.c_str(), pUser);
        }
    }
    return bAny;
}

void* FakeSystem::StartProcess(const char* pszCommandLine) {
    std::string command = pszCommandLine;
    log.push_back("run " + command);
    // Runs before failToStart is searched, so the callback can still make this very start fail. A
    // failed start is in the log but not in nStarted.
    if (onStart) onStart(command);
    for (const std::string& s : failToStart)
        if (s == command) return nullptr;
    ++nStarted;
    auto it = slicesToRun.find(command);
    // The caller owns this object through the handle until CloseProcess deletes it.
    return new Process{it == slicesToRun.end() ? 0 : it->second};
}

// No time passes here; each call uses up one slice. With 2 slices the first two waits return 0 and
// the third returns 1, and so does every later one. A negative count is never lowered, so such a
// process never ends.
int FakeSystem::WaitProcess(void* hProcess, uint32_t nMilliseconds) {
    waits.push_back(nMilliseconds);
    Process* p = static_cast<Process*>(hProcess);
    if (p->nSlicesLeft == 0) return 1;
    if (p->nSlicesLeft > 0) --p->nSlicesLeft;
    return 0;
}

void FakeSystem::CloseProcess(void* hProcess) {
    ++nClosed;
    delete static_cast<Process*>(hProcess);
}

// Gives the whole directory or nothing: when it is unset or too long, the result is 0 and an empty
// string.
int FakeSystem::GetModuleDirectory(char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (moduleDirectory.empty() || moduleDirectory.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, moduleDirectory.c_str(), moduleDirectory.size() + 1);
    return 1;
}

int FakeSystem::GetFileIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    return m_real->GetFileIdentity(pszPath, pnVolume, pnIndex);
}

int FakeSystem::GetFolderIdentity(const char* pszPath, uint64_t* pnVolume, uint64_t* pnIndex) {
    return m_real->GetFolderIdentity(pszPath, pnVolume, pnIndex);
}

int FakeSystem::IsOwnedByThisAccount(const char* pszPath) {
    // The test's list is asked first and overrides the real owner of the file.
    for (const std::string& path : othersFiles)
        if (SameName(path.c_str(), pszPath)) return 0;
    return m_real->IsOwnedByThisAccount(pszPath);
}

int FakeSystem::ClearReadOnly(const char* pszPath) { return m_real->ClearReadOnly(pszPath); }

int FakeSystem::GetFullPath(const char* pszPath, char* pszOut, uint32_t nOutSize) {
    return m_real->GetFullPath(pszPath, pszOut, nOutSize);
}

int FakeSystem::GetJournalDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    std::string dir;
    if (journalDirectories.empty()) {
        // One folder per test process, so that tests running side by side never see each other's journals.
        static TempDir processJournals;
        // Only index 0 exists by default; any other index leaves dir empty and fails below.
        if (nIndex == 0) dir = processJournals.Path();
    } else if (nIndex >= 0 && static_cast<size_t>(nIndex) < journalDirectories.size()) {
        dir = journalDirectories[static_cast<size_t>(nIndex)];
    }
    // The folder has to exist already; unlike GetRecordDirectory, this method doesn't create it.
    if (dir.empty() || dir.size() + 1 > nOutSize || !m_real->IsDirectory(dir.c_str())) return 0;
    std::memcpy(pszOut, dir.c_str(), dir.size() + 1);
    return 1;
}

int FakeSystem::GetRecordDirectory(int nIndex, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= recordDirectories.size()) return 0;
    const std::string& dir = recordDirectories[static_cast<size_t>(nIndex)];
    if (dir.empty() || dir.size() + 1 > nOutSize) return 0;
    // Creates a missing folder through m_real directly, so it neither counts in nFolderCalls nor
    // meets a failure planned for FOLDER_CREATE.
    if (!m_real->IsDirectory(dir.c_str()) && !m_real->CreateDirectoryOne(dir.c_str())) return 0;
    std::memcpy(pszOut, dir.c_str(), dir.size() + 1);
    return 1;
}

namespace {

// Hex keeps blanks and line breaks inside keys and values from being taken for the separators of
// the registry file. The loop reads unsigned bytes because a negative char would index outside
// DIGITS: byte 0xE4 gives "e4".
std::string ToHex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += std::string{DIGITS[c >> 4], DIGITS[c & 15]};
    return hex;
}

// Takes two digits at a time and ignores an odd one at the end; std::stoul throws if a pair
// doesn't start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

void FakeSystem::LoadRegistry() {
    if (registryFile.empty()) return;
    // Both maps are rebuilt from the file, so keys and values that another process deleted
    // disappear here too.
    m_registry.clear();
    m_values.clear();
    // Lines of hex fields split by blanks: "K", key, has-value, value; or "V", key and name, type, bytes.
    const std::string text = TempDir::ReadFile(registryFile);
    size_t nStart = 0;
    while (nStart < text.size()) {
        size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = text.size();
        std::vector<std::string> f;
        for (size_t i = nStart;;) {
            size_t j = text.find(' ', i);
            // A blank found beyond this line belongs to a later one, so the field is cut at the
            // line's end. An empty value still counts as a field: "K 313a61 1 " ends in a blank
            // and yields four fields, the last one empty.
            if (j == std::string::npos || j > nEnd) j = nEnd;
            f.push_back(text.substr(i, j - i));
            if (j == nEnd) break;
            i = j + 1;
        }
        // Lines with another letter or another number of fields are skipped.
        if (f.size() == 4 && f[0] == "K") m_registry[FromHex(f[1])] = Key{FromHex(f[3]), f[2] == "1"};
        if (f.size() == 4 && f[0] == "V") m_values[FromHex(f[1])] = Value{static_cast<uint32_t>(std::stoul(f[2])), FromHex(f[3])};
        nStart = nEnd + 1;
    }
}

void FakeSystem::SaveRegistry() {
    if (registryFile.empty()) return;
    std::string text;
    for (auto& k : m_registry)
        text += "K " + ToHex(k.first) + " " + (k.second.bHasValue ? "1" : "0") + " " + ToHex(k.second.value) + "\n";
    for (auto& v : m_values)
        text += "V " + ToHex(v.first) + " " + std::to_string(v.second.dwType) + " " + ToHex(v.second.bytes) + "\n";
    TempDir::WriteFile(registryFile, text);
}

bool FakeSystem::RegistryKeyExists(RegistryRoot eRoot, const std::string& keyPath) {
    LoadRegistry();
    return m_registry.count(KeyName(eRoot, keyPath)) > 0;
}

std::string FakeSystem::RegistryText(RegistryRoot eRoot, const std::string& keyPath, const std::string& name) {
    LoadRegistry();
    auto it = m_values.find(KeyName(eRoot, keyPath) + "\t" + Lower(name));
    return it == m_values.end() ? std::string() : std::string(it->second.bytes.c_str());
}

// A read-only root refuses before anything changes. Otherwise exactly nSize bytes are stored, NULs
// included.
int FakeSystem::WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                                   const void* pData, uint32_t nSize) {
    for (RegistryRoot e : readOnlyRoots)
        if (e == eRoot) return 0;
    SetRegistryValue(eRoot, pszKeyPath, pszName, dwType, std::string(static_cast<const char*>(pData), nSize));
    return 1;
}

// Succeeds even when the key wasn't there; only a read-only root makes it fail.
int FakeSystem::DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
    for (RegistryRoot e : readOnlyRoots)
        if (e == eRoot) return 0;
    LoadRegistry();
    const std::string key = KeyName(eRoot, pszKeyPath);
    m_registry.erase(key);
    // The tab in the compared prefix limits this to the key's own values: deleting "1:a" removes
    // "1:a", tab, "name", but keeps the values of "1:ab" and of the subkey "1:a\b". The iterator
    // moves on in the body because erase invalidates the one it is given.
    for (auto it = m_values.begin(); it != m_values.end();)
        it = it->first.compare(0, key.size() + 1, key + "\t") == 0 ? m_values.erase(it) : std::next(it);
    SaveRegistry();
    return 1;
}
