// The driver itself: a real dialog in another process is found, and real keystrokes reach it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/gui/driver.h"

TEST(Driver, KeystrokesReachAnotherProcessDialog) {
    struct Case {
        WORD vk;
        DWORD nExitCode;
    } cases[] = {{VK_RETURN, IDYES}, {'N', IDNO}};
    for (const Case& c : cases) {
        gui::Program probe;
        ASSERT_TRUE(probe.Start(gui::BinDir() + "keyprobe.exe", ""));
        HWND hwnd = gui::WaitForWindow(probe.Pid(), L"Key probe", 10000);
        ASSERT_NE(nullptr, hwnd);
        ASSERT_TRUE(gui::Activate(hwnd));
        gui::PressKey(c.vk);
        ASSERT_TRUE(probe.WaitExit(10000));
        EXPECT_EQ(c.nExitCode, probe.ExitCode());
    }
}

// A program that cannot be started fails the test with CreateProcess's error, and says so where it is asked.
TEST(Driver, ProgramThatCouldNotStartSaysWhy) {
    ::testing::TestPartResultArray failures;
    gui::Program program;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_FALSE(program.Start(gui::BinDir() + "no-such-program.exe", ""));
    }
    ASSERT_EQ(1, failures.size());
    EXPECT_NE(std::string::npos, std::string(failures.GetTestPartResult(0).message()).find("CreateProcess error 0x00000002"));
    EXPECT_EQ("not started: CreateProcess error 0x00000002", program.State());
    ::testing::AssertionResult exited = program.WaitExit(0);
    EXPECT_FALSE(exited);
    EXPECT_NE(std::string::npos, std::string(exited.message()).find("not started")) << exited.message();
}
