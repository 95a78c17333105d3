// The Linux seam beyond the contract both seams keep: the registry store, the module directory set by tests,
// a command line split into arguments by the Windows rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pack/posix/posix_system.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a fresh folder and only the path of a store in it. PosixSystem objects built on
// that path share their keys through the file.
class RegistryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string store = dir / "registry.txt";
    std::string Read(PosixSystem& system, RegistryRoot eRoot, const char* pszKey, RegistryApi eApi,
                     int nExpected, uint32_t nSize = 260) {
        char buf[1100];
        // The '#' fill makes an empty result meaningful: it appears only if the call itself put a
        // terminator at the start, even when it fails. nSize must stay within buf.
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

    // A second object on the same path, while the writer still lives: the values have to come from
    // the file, not from the writer's memory.
    PosixSystem system(store.c_str());
    // This value was stored under "SOFTWARE\\k", so both replacing and reading must ignore case in
    // key names.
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
    // "Soft" is only the beginning of a stored name, not a whole key above one, so it must not be
    // found.
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "Soft", REGAPI_CLASSIC, 0));
}

TEST_F(RegistryStoreTest, ValueMustFitWithItsTerminator) {
    PosixSystem system(store.c_str());
    system.SetRegistryDefault(ROOT_LOCAL_MACHINE, "K", std::string(259, 'v').c_str());
    // 259 characters and the terminator fill 260 bytes exactly; with 259 the call fails and leaves
    // empty text, not a shortened value.
    EXPECT_EQ(std::string(259, 'v'), Read(system, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 1, 260));
    EXPECT_EQ("", Read(system, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 0, 259));
    PosixSystem none;
    EXPECT_EQ("", Read(none, ROOT_LOCAL_MACHINE, "K", REGAPI_CLASSIC, 0));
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
    // The shell writes the file, so it must have ended before the file is read.
    EXPECT_EQ(1, system.WaitProcess(h, 5000));
    system.CloseProcess(h);
    EXPECT_EQ("plain|two words|a\\\\b|q\"uote|c:\\dir\\|", TempDir::ReadFile(out));
}

TEST(PosixFiles, ModuleDirectoryCanBeSetForTests) {
    PosixSystem system;
    system.SetModuleDirectory("C:\\Prog\\");
    char buf[1022];
    ASSERT_EQ(1, system.GetModuleDirectory(buf, sizeof buf));
    EXPECT_STREQ("C:\\Prog\\", buf);
}

}  // namespace
