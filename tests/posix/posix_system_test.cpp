// The Linux seam: profile strings against the Windows answers, the registry store, real child processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pack/posix/posix_system.h"
#include "tests/support/ini_cases.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PosixProfile, SameAnswersAsTheWindowsProfileFunction) {
    TempDir dir;
    PosixSystem system;
    std::string file = dir / "case.ini";
    for (const IniCase& c : INI_CASES) ExpectIniCase(system, c, file);
}

TEST(PosixProfile, MissingFileGivesTheDefault) {
    PosixSystem system;
    char buf[30];
    EXPECT_EQ(1u, system.ReadProfileText("RUN", "files", "0", buf, sizeof buf, "\\no\\such\\file.ini"));
    EXPECT_STREQ("0", buf);
    EXPECT_EQ(0u, system.ReadProfileText(nullptr, nullptr, "", buf, sizeof buf, "\\no\\such\\file.ini"));
    EXPECT_EQ('\0', buf[0]);
}

class RegistryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string store = dir / "registry.txt";
    std::string Read(PosixSystem& system, RegistryRoot eRoot, const char* pszKey, RegistryApi eApi,
                     int nExpected, uint32_t nSize = 260) {
        char buf[1100];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(nExpected, system.ReadRegistryDefault(eRoot, pszKey, buf, nSize, eApi)) << pszKey;
        return buf;
    }
};

TEST_F(RegistryStoreTest, ValuesWrittenByTestsAreReadBack) {
    PosixSystem writer(store.c_str());
    ASSERT_EQ(1, writer.SetRegistryDefault(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App"));
    ASSERT_EQ(1, writer.SetRegistryDefault(ROOT_CURRENT_USER, "Software\\K", "E:\\User"));
    ASSERT_EQ(1, writer.CreateRegistryKey(ROOT_LOCAL_MACHINE, "Software\\NoValue"));
    ASSERT_EQ(1, writer.SetRegistryDefault(ROOT_LOCAL_MACHINE, "Software\\Empty", ""));
    // a second write replaces the first
    ASSERT_EQ(1, writer.SetRegistryDefault(ROOT_LOCAL_MACHINE, "SOFTWARE\\k", "D:\\New"));

    PosixSystem system(store.c_str());
    EXPECT_EQ("D:\\New", Read(system, ROOT_LOCAL_MACHINE, "Software\\K", REGAPI_CLASSIC, 1));
    EXPECT_EQ("D:\\New", Read(system, ROOT_LOCAL_MACHINE, "software\\K", REGAPI_EX, 1));
    EXPECT_EQ("E:\\User", Read(system, ROOT_CURRENT_USER, "Software\\K", REGAPI_EX, 1));
    EXPECT_EQ("", Read(system, ROOT_USERS, "Software\\K", REGAPI_EX, 0));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Software\\Missing", REGAPI_CLASSIC, 0));
    // a key without a default value: the classic call reads the empty text, the newer one fails
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Software\\NoValue", REGAPI_CLASSIC, 1));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Software\\NoValue", REGAPI_EX, 0));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Software\\Empty", REGAPI_EX, 1));
    // keys above stored ones exist, without values
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Software", REGAPI_CLASSIC, 1));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Soft", REGAPI_CLASSIC, 0));
}

TEST_F(RegistryStoreTest, ValueMustFitWithItsTerminator) {
    PosixSystem system(store.c_str());
    system.SetRegistryDefault(ROOT_LOCAL_MACHINE, "K", std::string(259, 'v').c_str());
    EXPECT_EQ(std::string(259, 'v'), Read(system, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 1, 260));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 0, 259));
    PosixSystem none;
    EXPECT_EQ("", Read(none, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 0));
}

TEST(PosixFiles, DirectoriesFilesAndSearch) {
    TempDir dir;
    PosixSystem system;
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
    std::vector<std::string> names;
    auto add = [](const char* pszName, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pszName); };
    EXPECT_EQ(1, system.ListFiles((dir / "*.gz").c_str(), add, &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<std::string>({"x.GZ", "y.gz"}), names);
    names.clear();
    EXPECT_EQ(0, system.ListFiles((dir / "*.zip").c_str(), add, &names));
    EXPECT_EQ(1, system.RemoveFile((dir / "z.olp").c_str()));
    EXPECT_EQ(0, system.RemoveFile((dir / "z.olp").c_str()));
    EXPECT_EQ(0, system.RemoveFile(sub.c_str()));
}

TEST(PosixFiles, ModuleDirectoryIsTheProgramsOwn) {
    PosixSystem system;
    char buf[1022];
    ASSERT_EQ(1, system.GetModuleDirectory(buf, sizeof buf));
    char szExe[4096];
    ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    szExe[n] = '\0';
    std::string expected = szExe;
    expected.erase(expected.rfind('/') + 1);
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(expected, buf);
    EXPECT_EQ(0, system.GetModuleDirectory(buf, 3));
    system.SetModuleDirectory("C:\\Prog\\");
    ASSERT_EQ(1, system.GetModuleDirectory(buf, sizeof buf));
    EXPECT_STREQ("C:\\Prog\\", buf);
}

TEST(PosixProcesses, ArgumentsReachTheChildByTheWindowsRules) {
    TempDir dir;
    PosixSystem system;
    std::string out = dir / "args.txt";
    std::string outNative = out;
    std::replace(outNative.begin(), outNative.end(), '\\', '/');
    std::string command = "\"/bin/sh\" -c \"printf '%s|' \\\"$@\\\" > " + outNative +
                          "\" sh plain \"two words\" a\\\\b \"q\\\"uote\" c:\\dir\\";
    void* h = system.StartProcess(command.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1, system.WaitProcess(h, 5000));
    system.CloseProcess(h);
    EXPECT_EQ("plain|two words|a\\\\b|q\"uote|c:\\dir\\|", TempDir::ReadFile(out));
}

TEST(PosixProcesses, BoundedWaitLeavesARunningChildRunning) {
    TempDir dir;
    PosixSystem system;
    std::string marker = dir / "late.txt";
    std::string markerNative = marker;
    std::replace(markerNative.begin(), markerNative.end(), '\\', '/');
    void* h = system.StartProcess(("/bin/sh -c \"sleep 1.5; echo x > " + markerNative + "\"").c_str());
    ASSERT_NE(nullptr, h);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, system.WaitProcess(h, 100));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));  // bounded, with room for a busy machine
    system.CloseProcess(h);  // not ended: it goes on
    EXPECT_FALSE(TempDir::Exists(marker));
    for (int i = 0; i < 250 && !TempDir::Exists(marker); ++i) usleep(20000);
    EXPECT_TRUE(TempDir::Exists(marker));
}

TEST(PosixProcesses, ProgramThatDoesNotExistIsNotStarted) {
    PosixSystem system;
    EXPECT_EQ(nullptr, system.StartProcess("\\no\\such\\program.exe /q"));
    EXPECT_EQ(nullptr, system.StartProcess(""));
    void* h = system.StartProcess("true");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1, system.WaitProcess(h, 5000));
    EXPECT_EQ(1, system.WaitProcess(h, 0));
    system.CloseProcess(h);
}

}  // namespace
