// Dialog utilities on real windows: formatted status texts, log lines that scroll into view, message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "langtool/core/command_line.h"
#include "langtool/dialog_utils.h"
#include "langtool/program_directory.h"
#include "pack/command_file.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"
#include "tests/support/temp_dir.h"

namespace {

const int ID_STATUS = 1012;
const int ID_LOG = 1000;

// A parent window of this program's module with a static status line and a log list box.
class UtilsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        HINSTANCE hInstance = GetModuleHandleA(nullptr);
        hwnd = CreateWindowExA(0, "STATIC", "parent", WS_OVERLAPPEDWINDOW, 10, 10, 600, 300, nullptr,
                               nullptr, hInstance, nullptr);
        ASSERT_NE(nullptr, hwnd);
        CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 5, 5, 500, 20, hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ID_STATUS)), hInstance, nullptr);
        hwndList = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 5, 30, 500, 107, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(ID_LOG)), hInstance, nullptr);
        ASSERT_NE(nullptr, hwndList);
    }
    void TearDown() override { DestroyWindow(hwnd); }

    std::string StatusText() {
        char szText[4096] = "";
        GetDlgItemTextA(hwnd, ID_STATUS, szText, sizeof szText);
        return szText;
    }
    // Read with the wide messages: Wine's version-6 list box fails ANSI LB_GETTEXT of long lines.
    std::string LogLine(int nIndex) {
        LRESULT nLength = SendMessageW(hwndList, LB_GETTEXTLEN, nIndex, 0);
        if (nLength < 0) return "<none>";
        std::wstring line(static_cast<size_t>(nLength) + 1, L'\0');
        SendMessageW(hwndList, LB_GETTEXT, nIndex, reinterpret_cast<LPARAM>(&line[0]));
        line.resize(static_cast<size_t>(nLength));
        return std::string(line.begin(), line.end());
    }
    // True when line nIndex lies wholly inside the list box's client area.
    bool FullyVisible(int nIndex) {
        RECT client, item;
        GetClientRect(hwndList, &client);
        if (SendMessageA(hwndList, LB_GETITEMRECT, nIndex, reinterpret_cast<LPARAM>(&item)) == LB_ERR) return false;
        return item.top >= client.top && item.bottom <= client.bottom;
    }

    HWND hwnd = nullptr;
    HWND hwndList = nullptr;
};

TEST_F(UtilsWindow, StatusTextIsFormattedFromTheStringTable) {
    SetStatusText(hwnd, ID_STATUS, IDS_OPENING, "C:\\packs\\german.olp");
    EXPECT_EQ("Opening C:\\packs\\german.olp", StatusText());
    SetStatusText(hwnd, ID_STATUS, IDS_PROCESSING_BYTE, 4096);
    EXPECT_EQ("Processing byte 4096", StatusText());
    // no placeholders: shown unchanged, surplus arguments ignored
    SetStatusText(hwnd, ID_STATUS, IDS_WARNING, "surplus", 7);
    EXPECT_EQ("Warning!", StatusText());
}

TEST_F(UtilsWindow, LongTextsAreCutAtTheBuffers) {
    const std::string longPath(3000, 'p');
    SetStatusText(hwnd, ID_STATUS, IDS_CREATING, longPath.c_str());
    EXPECT_EQ("Creating " + longPath.substr(0, 1023 - 9), StatusText());
    AppendLogLine(hwnd, ID_LOG, IDS_LOG_ADDING_FILE, longPath.c_str());
    EXPECT_EQ("Adding File " + longPath.substr(0, 1023 - 12), LogLine(0));
    // the longest string-table entry still comes whole
    SetStatusText(hwnd, ID_STATUS, IDS_OFFICE_RUNNING);
    EXPECT_EQ(0u, StatusText().find("Punctara has detected"));
    EXPECT_EQ(std::string::npos, StatusText().find("%"));
}

TEST_F(UtilsWindow, EveryNewLogLineIsTheLastAndFullyVisible) {
    for (int i = 0; i < 120; ++i) {
        std::string name = "file" + std::to_string(i) + ".dll";
        AppendLogLine(hwnd, ID_LOG, IDS_LOG_ADDING_FILE, name.c_str());
        ASSERT_EQ(i + 1, SendMessageA(hwndList, LB_GETCOUNT, 0, 0));
        ASSERT_EQ("Adding File " + name, LogLine(i));
        ASSERT_TRUE(FullyVisible(i)) << "line " << i << " top " << SendMessageA(hwndList, LB_GETTOPINDEX, 0, 0);
        ASSERT_EQ(i, SendMessageA(hwndList, LB_GETCARETINDEX, 0, 0));
    }
    EXPECT_GT(SendMessageA(hwndList, LB_GETTOPINDEX, 0, 0), 100);
    AppendLogLine(hwnd, ID_LOG, IDS_LOG_COMPLETED);
    EXPECT_EQ("Package creation process sucessfully completed!", LogLine(120));
}

// Reads the message box that appears on this process's desktop, then presses one of its buttons.
struct MessageBoxWatcher {
    std::string text, caption;
    std::thread worker;
    explicit MessageBoxWatcher(int nButton) {
        worker = std::thread([this, nButton] {
            for (int i = 0; i < 200; ++i) {
                HWND hwndBox = FindWindowA("#32770", nullptr);
                DWORD pid = 0;
                if (hwndBox) GetWindowThreadProcessId(hwndBox, &pid);
                char szText[2048] = "", szCaption[600] = "";
                if (hwndBox) GetDlgItemTextA(hwndBox, 0xFFFF, szText, sizeof szText);
                // the box is read once it is shown and filled
                if (hwndBox && pid == GetCurrentProcessId() && IsWindowVisible(hwndBox) && szText[0]) {
                    GetWindowTextA(hwndBox, szCaption, sizeof szCaption);
                    text = szText;
                    caption = szCaption;
                    PostMessageA(hwndBox, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(hwndBox, nButton)));
                    return;
                }
                Sleep(50);
            }
        });
    }
    ~MessageBoxWatcher() {
        if (worker.joinable()) worker.join();
    }
};

TEST_F(UtilsWindow, MessageBoxShowsStringTableTextAndReturnsTheButton) {
    {
        MessageBoxWatcher watcher(IDNO);
        EXPECT_EQ(IDNO, ResMessageBox(hwnd, IDS_FILE_EXISTS, IDS_WARNING, MB_YESNO));
        watcher.worker.join();
        EXPECT_EQ("The File already exist! Overwrite?", watcher.text);
        EXPECT_EQ("Warning!", watcher.caption);
    }
    {
        // no owner, as from a worker; a formatted text longer than the 512-character buffer is cut
        const std::string longPath(2000, 'q');
        MessageBoxWatcher watcher(IDOK);
        EXPECT_EQ(IDOK, ResMessageBox(nullptr, IDS_CANNOT_OPEN, IDS_WARNING, MB_OK, longPath.c_str()));
        watcher.worker.join();
        EXPECT_EQ("Could not open " + longPath.substr(0, 511 - 15), watcher.text);
    }
}

TEST(UtilsProgramDirectory, IsTheFolderOfTheModuleAsWritten) {
    char szModule[MAX_PATH];
    GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    std::string expected(szModule);
    expected.resize(expected.rfind('\\') + 1);
    char szDir[MAX_PATH + 8];
    std::memset(szDir, '#', sizeof szDir);
    GetProgramDirectory(GetModuleHandleA(nullptr), szDir, MAX_PATH);
    EXPECT_EQ(expected, szDir);
    EXPECT_EQ('#', szDir[MAX_PATH]);

    // A buffer too small for the module path holds no directory (a cut path would name another folder),
    // terminated, and nothing beyond it.
    char szSmall[16];
    std::memset(szSmall, '#', sizeof szSmall);
    GetProgramDirectory(GetModuleHandleA(nullptr), szSmall, 8);
    EXPECT_EQ(0u, std::strlen(szSmall));
    EXPECT_EQ('#', szSmall[8]);
}

// "#" puts the language folder beside the program, and "[]" in a pack's command file names the program's
// folder: the two name one folder, letter for letter.
TEST(UtilsProgramDirectory, HashAndBracketsNameTheSameFolder) {
    SetupContext context;
    std::memset(&context, 0, sizeof context);
    GetProgramDirectory(GetModuleHandleA(nullptr), context.szProgramDir, PATH_TEXT_SIZE);
    ASSERT_NE('\0', context.szProgramDir[0]);
    ParseCommandLine("#", &context);

    TempDir dir;
    const std::string commands = dir / "command.cmd";
    TempDir::WriteFile(commands, "[DELETE]\r\nfiles=1\r\nfile1=[]Language\\\r\n");
    Win32System system;
    EXPECT_EQ(std::string(context.szLanguageDir), ExpandCommandValue(system, commands.c_str(), "DELETE", 1));
    EXPECT_EQ(std::string(context.szProgramDir) + "Language\\", context.szLanguageDir);
}

}  // namespace
