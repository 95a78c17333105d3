// Start-up end to end: the command line picks the dialog, and the exit code outside batch mode is 0.
#include <gtest/gtest.h>

#include "resources/resource.h"
#include "tests/gui/driver.h"
#include "tests/support/temp_dir.h"

namespace {

// The editor for an empty command line; closing it (dialog result 2) still ends the process with 0.
TEST(UtilsStartup, EmptyLineOpensTheEditorAndExitsWithZero) {
    TempDir dir;
    gui::Program program;
    ASSERT_TRUE(program.Start(gui::ProgramDir() + "Punctaloc.exe", "", dir.Path()));
    HWND hwnd = gui::WaitForWindow(program.Pid(), L"", 15000);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_NE(nullptr, GetDlgItem(hwnd, IDC_NEW)) << "the editor's New button";
    EXPECT_NE(nullptr, GetDlgItem(hwnd, IDC_SAVE)) << "the editor's Save button";
    EXPECT_EQ(0u, gui::Text(hwnd).find(L"Punctara Language Setup Tool"));
    PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(program.WaitExit(10000));
    EXPECT_EQ(0u, program.ExitCode());
}

}  // namespace
