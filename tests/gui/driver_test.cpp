// The driver itself: a real dialog in another process is found, and real keystrokes reach it.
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
