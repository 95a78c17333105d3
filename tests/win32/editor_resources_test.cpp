// The editor's resources as the program carries them: its icon and the Open dialog's title panel.
#include <windows.h>

#include <gtest/gtest.h>

#include "resources/resource.h"

TEST(EditorResources, LargeIconAndTitlePanel) {
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    EXPECT_NE(nullptr, LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_EDITOR)));
    // The panel is a child template whose read-only box 1006 follows its label.
    HWND hwndOwner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, hInstance, nullptr);
    HWND hwndPanel = CreateDialogParamA(hInstance, MAKEINTRESOURCEA(IDD_OPEN_TITLE), hwndOwner,
                                        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(nullptr, hwndPanel);
    HWND hwndTitle = GetDlgItem(hwndPanel, IDC_TITLE);
    ASSERT_NE(nullptr, hwndTitle);
    EXPECT_TRUE(GetWindowLongA(hwndTitle, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongA(hwndPanel, GWL_STYLE) & WS_CHILD);
    char szLabel[64] = "";
    GetWindowTextA(GetWindow(hwndTitle, GW_HWNDPREV), szLabel, sizeof szLabel);
    EXPECT_STREQ("Title of the selected pack:", szLabel);
    DestroyWindow(hwndPanel);
    DestroyWindow(hwndOwner);
}
