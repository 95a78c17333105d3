// What every SystemSeam of the product promises, as one typed test: PosixSystem natively, Win32System under Wine.
// <windows.h> comes first, as in the product: no name of the seam may collide with its macros.
#ifdef _WIN32
#include <windows.h>

#include "pack/win32/win32_system.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include "pack/posix/posix_system.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ini_cases.h"
#include "tests/support/temp_dir.h"

namespace {

// What the contract needs of each platform: its seam, the test program's own folder, and a command
// that appends "start ARGS" to a log, sleeps, then appends "end ARGS" (lines ending in CR LF).
#ifdef _WIN32
struct Win32Platform {
    typedef Win32System System;
    // A wait bounded at 100 ms returns within this, on a busy machine under Wine.
    static constexpr int kWaitRoomMs = 3000;
    static std::string ProgramDir() {
        char sz[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
        std::string path(sz, n);
        return path.substr(0, path.rfind('\\') + 1);
    }
    static std::string Recorder(const std::string& log, int nSleepMs, const std::string& args) {
        return "\"" + ProgramDir() + "recorder.exe\" \"" + log + "\" --sleep=" + std::to_string(nSleepMs) + " " + args;
    }
    static void SetReadOnly(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); }
    static std::string CurrentFolder() {
        char sz[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(MAX_PATH, sz);
        std::string dir(sz, n);
        if (dir.back() != '\\') dir += '\\';
        return dir;
    }
    // A seam whose registry may be written: the machine's own.
    static std::unique_ptr<SystemSeam> WithRegistry(const std::string&) { return std::unique_ptr<SystemSeam>(new Win32System); }
};
typedef ::testing::Types<Win32Platform> Platforms;
#else
struct PosixPlatform {
    typedef PosixSystem System;
    static constexpr int kWaitRoomMs = 1000;
    static std::string ProgramDir() {
        char szExe[4096];
        ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
        std::string dir(szExe, n > 0 ? static_cast<size_t>(n) : 0);
        dir.erase(dir.rfind('/') + 1);
        std::replace(dir.begin(), dir.end(), '/', '\\');
        return dir;
    }
    static std::string Recorder(const std::string& log, int nSleepMs, const std::string& args) {
        const std::string to = " >> " + TempDir::Native(log);
        return "/bin/sh -c \"printf 'start %s\\r\\n' \\\"$*\\\"" + to + "; sleep " + std::to_string(nSleepMs / 1000.0) +
               "; printf 'end %s\\r\\n' \\\"$*\\\"" + to + "\" sh " + args;
    }
    static void SetReadOnly(const std::string& path) { chmod(TempDir::Native(path).c_str(), 0444); }
    static std::string CurrentFolder() {
        char sz[4096];
        std::string dir = getcwd(sz, sizeof sz) ? sz : "";
        std::replace(dir.begin(), dir.end(), '/', '\\');
        if (dir.back() != '\\') dir += '\\';
        return dir;
    }
    // A seam whose registry may be written: a store in the test's folder.
    static std::unique_ptr<SystemSeam> WithRegistry(const std::string& dir) {
        return std::unique_ptr<SystemSeam>(new PosixSystem((dir + "registry").c_str()));
    }
};
typedef ::testing::Types<PosixPlatform> Platforms;
#endif

template <typename Platform>
class SystemSeamContract : public ::testing::Test {
protected:
    TempDir dir;
    typename Platform::System system;
};
TYPED_TEST_SUITE(SystemSeamContract, Platforms);

// A detection key as installed languages use it: values written (the key made), read back, and the key deleted
// with its values; deleting a key that is not there succeeds too.
TYPED_TEST(SystemSeamContract, RegistryValuesAreWrittenAndTheirKeyDeleted) {
    std::unique_ptr<SystemSeam> system = TypeParam::WithRegistry(this->dir.Path());
    const std::string key = "Software\\Orvane Braille\\Punctara\\Punctaloc\\Installed\\Contract " +
                            std::to_string(static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    ASSERT_EQ(1, system->WriteRegistryValue(ROOT_CURRENT_USER, key.c_str(), "Pack", REGTYPE_SZ, "sv.olp", 7));
    ASSERT_EQ(1, system->WriteRegistryValue(ROOT_CURRENT_USER, key.c_str(), "Sha256", REGTYPE_SZ, "ab", 3));
    char sz[16] = "";
    uint32_t dwType = 0, nSize = sizeof sz;
    ASSERT_EQ(1, system->ReadRegistryValue(ROOT_CURRENT_USER, key.c_str(), "Pack", &dwType, sz, &nSize));
    EXPECT_EQ(static_cast<uint32_t>(REGTYPE_SZ), dwType);
    EXPECT_STREQ("sv.olp", sz);
    EXPECT_EQ(1, system->DeleteRegistryKey(ROOT_CURRENT_USER, key.c_str()));
    nSize = sizeof sz;
    EXPECT_EQ(0, system->ReadRegistryValue(ROOT_CURRENT_USER, key.c_str(), "Sha256", &dwType, sz, &nSize));
    EXPECT_EQ(0, system->ReadRegistryDefault(ROOT_CURRENT_USER, key.c_str(), sz, sizeof sz, REGAPI_EX));
    EXPECT_EQ(1, system->DeleteRegistryKey(ROOT_CURRENT_USER, key.c_str()));
}

TYPED_TEST(SystemSeamContract, ProfileStringsGiveTheWindowsAnswers) {
    int nCase = 0;
    // a file per case: the Windows profile functions keep recently read files
    for (const IniCase& c : INI_CASES)
        ExpectIniCase(this->system, c, this->dir / ("case" + std::to_string(nCase++) + ".ini"));
}

TYPED_TEST(SystemSeamContract, MissingProfileFileGivesTheDefault) {
    char buf[30];
    const std::string missing = this->dir / "no\\such\\file.ini";
    EXPECT_EQ(1u, this->system.ReadProfileText("RUN", "files", "0", buf, sizeof buf, missing.c_str()));
    EXPECT_STREQ("0", buf);
    EXPECT_EQ(0u, this->system.ReadProfileText(nullptr, nullptr, "", buf, sizeof buf, missing.c_str()));
    EXPECT_EQ('\0', buf[0]);
}

TYPED_TEST(SystemSeamContract, ProfileWriteReplacesAddsAndCreates) {
    auto& system = this->system;
    auto read = [&system](const char* pszSection, const char* pszKey, const std::string& file) {
        char buf[64];
        system.ReadProfileText(pszSection, pszKey, "-", buf, sizeof buf, file.c_str());
        return std::string(buf);
    };
    const std::string created = this->dir / "created.ini";
    EXPECT_EQ(1, system.WriteProfileText("LANGUAGE", "Language", "Deutsch", created.c_str()));
    EXPECT_EQ("Deutsch", read("LANGUAGE", "Language", created));

    const std::string answers = this->dir / "answers.ini";
    TempDir::WriteFile(answers, "[SETUP]\r\nQuiet=1\r\n\r\n[language]\r\n language = Old \r\nOther=x\r\n");
    EXPECT_EQ(1, system.WriteProfileText("LANGUAGE", "Language", "New Title", answers.c_str()));
    EXPECT_EQ(1, system.WriteProfileText("SETUP", "Log", "run.log", answers.c_str()));
    EXPECT_EQ(1, system.WriteProfileText("EXTRA", "k", "v", answers.c_str()));
    const struct {
        const char* pszSection;
        const char* pszKey;
        const char* pszValue;
    } expected[] = {
        {"LANGUAGE", "Language", "New Title"}, {"LANGUAGE", "Other", "x"}, {"SETUP", "Quiet", "1"},
        {"SETUP", "Log", "run.log"},           {"EXTRA", "k", "v"},
    };
    for (const auto& e : expected) EXPECT_EQ(e.pszValue, read(e.pszSection, e.pszKey, answers)) << e.pszKey;
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(answers).find("Old"));  // replaced, not added beside it
}

TYPED_TEST(SystemSeamContract, DirectoriesFilesAndSearch) {
    auto& system = this->system;
    const TempDir& dir = this->dir;
    std::string sub = dir / "Sub\\";
    EXPECT_EQ(0, system.IsDirectory(sub.c_str()));
    EXPECT_EQ(1, system.CreateDirectoryOne(sub.c_str()));
    EXPECT_EQ(1, system.IsDirectory(sub.c_str()));
    EXPECT_EQ(1, system.IsDirectory((dir / "Sub").c_str()));
    EXPECT_EQ(0, system.CreateDirectoryOne(sub.c_str()));
    EXPECT_EQ(0, system.CreateDirectoryOne((dir / "a\\b\\").c_str()));  // one level only
    TempDir::WriteFile(dir / "x.GZ", "1");
    TempDir::WriteFile(dir / "y.gz", "2");
    TempDir::WriteFile(dir / "z.olp", "3");
    EXPECT_EQ(0, system.IsDirectory((dir / "z.olp").c_str()));
    EXPECT_EQ(1, system.FileExists((dir / "z.olp").c_str()));
    std::vector<std::string> names;
    auto add = [](const char* pszName, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pszName); };
    EXPECT_EQ(1, system.ListFiles((dir / "*.gz").c_str(), add, &names));  // without regard to case
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<std::string>({"x.GZ", "y.gz"}), names);
    names.clear();
    EXPECT_EQ(0, system.ListFiles((dir / "*.zip").c_str(), add, &names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(1, system.Files().Remove((dir / "z.olp").c_str()));
    EXPECT_EQ(0, system.Files().Remove((dir / "z.olp").c_str()));
    EXPECT_EQ(0, system.FileExists((dir / "z.olp").c_str()));
    EXPECT_EQ(0, system.Files().Remove(sub.c_str()));  // a folder is no file
    EXPECT_EQ(1, system.RemoveDirectoryOne(sub.c_str()));
    EXPECT_EQ(0, system.IsDirectory(sub.c_str()));
}

// A file's identity follows it through a rename and is no other file's; the read-only mark, which Windows
// lets no deletion past, can be cleared.
TYPED_TEST(SystemSeamContract, FileIdentityAndReadOnlyFiles) {
    auto& system = this->system;
    const std::string a = this->dir / "a.txt", b = this->dir / "b.txt", moved = this->dir / "moved.txt";
    TempDir::WriteFile(a, "a");
    TempDir::WriteFile(b, "b");
    uint64_t nVolumeA = 0, nIndexA = 0, nVolumeB = 0, nIndexB = 0, nVolume = 0, nIndex = 0;
    ASSERT_EQ(1, system.GetFileIdentity(a.c_str(), &nVolumeA, &nIndexA));
    ASSERT_EQ(1, system.GetFileIdentity(b.c_str(), &nVolumeB, &nIndexB));
    EXPECT_FALSE(nVolumeA == nVolumeB && nIndexA == nIndexB);
    ASSERT_EQ(0, std::rename(TempDir::Native(a).c_str(), TempDir::Native(moved).c_str()));
    ASSERT_EQ(1, system.GetFileIdentity(moved.c_str(), &nVolume, &nIndex));
    EXPECT_TRUE(nVolume == nVolumeA && nIndex == nIndexA);
    EXPECT_EQ(0, system.GetFileIdentity(a.c_str(), &nVolume, &nIndex));
    EXPECT_EQ(0, system.GetFileIdentity(this->dir.Path().c_str(), &nVolume, &nIndex));  // a folder is no file

    TypeParam::SetReadOnly(b);
#ifdef _WIN32
    EXPECT_EQ(0, system.Files().Remove(b.c_str()));  // refused for the mark alone
#endif
    EXPECT_EQ(1, system.ClearReadOnly(b.c_str()));
    EXPECT_EQ(1, system.Files().Remove(b.c_str()));
    EXPECT_EQ(0, system.ClearReadOnly(b.c_str()));
}

// A relative path is completed from the current folder; a full one stays as it is.
TYPED_TEST(SystemSeamContract, FullPathTakesTheCurrentFolder) {
    char sz[1024];
    ASSERT_EQ(1, this->system.GetFullPath("rel.txt", sz, sizeof sz));
    EXPECT_EQ(TypeParam::CurrentFolder() + "rel.txt", sz);
    const std::string full = this->dir / "x.txt";
    ASSERT_EQ(1, this->system.GetFullPath(full.c_str(), sz, sizeof sz));
    EXPECT_EQ(full, sz);
    EXPECT_EQ(0, this->system.GetFullPath(full.c_str(), sz, 4));  // cut: none told
    EXPECT_STREQ("", sz);
}

// The machine's journal folder and the account's own: there, ending in a backslash, and a journal can be
// made in each.
TYPED_TEST(SystemSeamContract, JournalFoldersCanBeWritten) {
    for (int nIndex : {0, 1}) {
        char sz[1024];
        ASSERT_EQ(1, this->system.GetJournalDirectory(nIndex, sz, sizeof sz)) << nIndex;
        const std::string folder = sz;
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ('\\', folder.back());
        EXPECT_EQ(1, this->system.IsDirectory(folder.c_str()));
        const std::string probe = folder + "probe-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".tmp";
        TempDir::WriteFile(probe, "x");
        EXPECT_EQ("x", TempDir::ReadFile(probe));
        EXPECT_EQ(1, this->system.Files().Remove(probe.c_str()));
    }
    char sz[8];
    EXPECT_EQ(0, this->system.GetJournalDirectory(2, sz, sizeof sz));
    EXPECT_EQ(0, this->system.GetJournalDirectory(0, sz, 2));  // cut: none told
}

// One folder has one identity however its path is spelled; another folder, or a file in it, has another.
// A file this account made is its own, in a journal folder too; a folder or a missing file is no file of its.
// (Natively, a file given to another user is not.)
TYPED_TEST(SystemSeamContract, AFileThisAccountMadeIsItsOwn) {
    auto& system = this->system;
    const std::string made = this->dir / "made.txt";
    TempDir::WriteFile(made, "x");
    EXPECT_EQ(1, system.IsOwnedByThisAccount(made.c_str()));
    EXPECT_EQ(0, system.IsOwnedByThisAccount((this->dir / "missing.txt").c_str()));
    EXPECT_EQ(0, system.IsOwnedByThisAccount(this->dir.Path().c_str()));
    char szJournals[1024];
    ASSERT_EQ(1, system.GetJournalDirectory(0, szJournals, sizeof szJournals));
    const std::string journal =
        std::string(szJournals) + "owner-" + std::to_string(std::hash<std::string>()(this->dir.Path())) + ".tmp";
    TempDir::WriteFile(journal, "x");
    EXPECT_EQ(1, system.IsOwnedByThisAccount(journal.c_str()));
    std::remove(TempDir::Native(journal).c_str());
#ifndef _WIN32
    ASSERT_EQ(0, chown(TempDir::Native(made).c_str(), 54321, 54321));
    EXPECT_EQ(geteuid() == 54321 ? 1 : 0, system.IsOwnedByThisAccount(made.c_str()));
#endif
}

TYPED_TEST(SystemSeamContract, IdentityFollowsTheFolderNotItsSpelling) {
    auto& system = this->system;
    const TempDir& dir = this->dir;
    const std::string folder = dir / "Language Packs";
    TempDir::MakeDir(folder);
    TempDir::MakeDir(dir / "Other");
    TempDir::WriteFile(dir / "Language Packs\\en.olp", "pack");
    std::vector<std::string> spellings = {folder, folder + "\\", dir / "Other\\..\\Language Packs\\",
                                          dir / "Language Packs\\.\\"};
#ifdef _WIN32
    char szShort[MAX_PATH];
    DWORD n = GetShortPathNameA(folder.c_str(), szShort, sizeof szShort);
    ASSERT_TRUE(n > 0 && n < sizeof szShort);
    ASSERT_NE(folder, std::string(szShort));
    spellings.push_back(szShort);
    std::string upper = folder;
    CharUpperA(&upper[0]);
    spellings.push_back(upper);
#endif
    uint64_t nVolume = 0, nIndex = 0;
    ASSERT_EQ(1, system.GetFolderIdentity(folder.c_str(), &nVolume, &nIndex));
    for (const std::string& spelling : spellings) {
        uint64_t nSameVolume = 0, nSameIndex = 0;
        EXPECT_EQ(1, system.GetFolderIdentity(spelling.c_str(), &nSameVolume, &nSameIndex)) << spelling;
        EXPECT_TRUE(nSameVolume == nVolume && nSameIndex == nIndex) << spelling;
    }
    uint64_t nOtherVolume = 0, nOtherIndex = 0;
    ASSERT_EQ(1, system.GetFolderIdentity((dir / "Other\\").c_str(), &nOtherVolume, &nOtherIndex));
    EXPECT_FALSE(nOtherVolume == nVolume && nOtherIndex == nIndex);
    // A file is no folder, and a missing folder has no identity.
    EXPECT_EQ(0, system.GetFolderIdentity((dir / "Language Packs\\en.olp").c_str(), &nOtherVolume, &nOtherIndex));
    EXPECT_EQ(0, system.GetFolderIdentity((dir / "missing\\").c_str(), &nOtherVolume, &nOtherIndex));
}

TYPED_TEST(SystemSeamContract, ModuleDirectoryIsTheProgramsOwn) {
    char buf[1022];
    ASSERT_EQ(1, this->system.GetModuleDirectory(buf, sizeof buf));
    EXPECT_EQ(TypeParam::ProgramDir(), buf);
    EXPECT_EQ(0, this->system.GetModuleDirectory(buf, 3));  // cut: no directory told
    EXPECT_STREQ("", buf);
}

TYPED_TEST(SystemSeamContract, ProcessIsStartedAwaitedAndGetsItsArguments) {
    auto& system = this->system;
    const std::string log = this->dir / "log.txt";
    void* h = system.StartProcess(TypeParam::Recorder(log, 400, "one \"two words\"").c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, system.WaitProcess(h, 50));  // still sleeping
    EXPECT_EQ(1, system.WaitProcess(h, 10000));
    EXPECT_EQ(1, system.WaitProcess(h, 0));  // an ended process stays ended
    system.CloseProcess(h);
    EXPECT_EQ("start one two words\r\nend one two words\r\n", TempDir::ReadFile(log));
}

TYPED_TEST(SystemSeamContract, BoundedWaitLeavesARunningProcessRunning) {
    auto& system = this->system;
    const std::string log = this->dir / "log.txt";
    void* h = system.StartProcess(TypeParam::Recorder(log, 1500, "late").c_str());
    ASSERT_NE(nullptr, h);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, system.WaitProcess(h, 100));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(TypeParam::kWaitRoomMs));  // bounded, with room for a busy machine
    system.CloseProcess(h);  // not ended: it goes on
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(log).find("end"));
    for (int i = 0; i < 500 && TempDir::ReadFile(log).find("end late") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("start late\r\nend late\r\n", TempDir::ReadFile(log));
}

TYPED_TEST(SystemSeamContract, ProgramThatDoesNotExistIsNotStarted) {
    EXPECT_EQ(nullptr, this->system.StartProcess((TypeParam::ProgramDir() + "no-such-program.exe /q").c_str()));
    EXPECT_EQ(nullptr, this->system.StartProcess(""));
}

}  // namespace
