// Shows each dialog of the two programs in a known state and writes its picture, as the display
// shows it, to $SCREENSHOT_DIR/<name>.png, or <name>-$SCREENSHOT_SUFFIX.png for a run under another
// interface language (run by scripts/make-screenshots, not by ctest).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "langtool/core/editor_rules.h"
#include "resources/resource.h"
#include "tests/dialogs/dialog_templates.h"
#include "tests/gui/driver.h"
#include "tests/gui/editor_fixture.h"
#include "tests/gui/installer_support.h"
#include "tests/gui/saved_value.h"
#include "tests/support/temp_dir.h"

using installer_test::Component;
using installer_test::LanguageFolder;
using installer_test::PackBytes;

namespace {

// The Windows form of a Unix path (drive Z: is /).
std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// The window's picture, frame included, as the display shows it. The display shows a new window
// a little after Wine has it: the picture is taken again until two in a row are the same (but for
// a caret) and not blank, then written as <name>.png.
void Capture(HWND hwnd, const char* pszName) {
    const char* pszDir = std::getenv("SCREENSHOT_DIR");
    ASSERT_NE(nullptr, pszDir) << "SCREENSHOT_DIR names the folder for the pictures";
    ASSERT_TRUE(IsWindow(hwnd)) << pszName;
    RECT rc;
    GetWindowRect(hwnd, &rc);
    const char* pszSuffix = std::getenv("SCREENSHOT_SUFFIX");
    const std::string base =
        std::string(pszDir) + "/" + pszName + (pszSuffix && *pszSuffix ? std::string("-") + pszSuffix : "");
    char szCrop[128];
    std::snprintf(szCrop, sizeof szCrop, "-crop %ldx%ld+%ld+%ld +repage", rc.right - rc.left, rc.bottom - rc.top,
                  rc.left, rc.top);
    std::string previous;
    bool bStable = false;
    for (int i = 0; i < 20 && !bStable; ++i) {
        Sleep(400);
        DeleteFileA(WindowsPath(base + ".ppm").c_str());
        gui::RunUnix("import -window root " + std::string(szCrop) + " " + base + ".ppm");
        std::string picture = TempDir::ReadFile(WindowsPath(base + ".ppm"));
        // A blank picture is one colour throughout: no frame, no text. Its pixels follow the
        // header's three lines (kind, size, largest value).
        size_t nPixels = 0;
        for (int nLines = 0; nLines < 3 && nPixels != std::string::npos; ++nLines)
            nPixels = picture.find('\n', nPixels ? nPixels + 1 : 0);
        bool bBlank = nPixels == std::string::npos || nPixels + 1 >= picture.size() ||
                      picture.find_first_not_of(picture[nPixels + 1], nPixels + 1) == std::string::npos;
        // A blinking caret changes a few pixels; anything more is the window still painting.
        size_t nDiffer = picture.size() == previous.size() ? 0 : picture.size();
        for (size_t j = 0; j < picture.size() && nDiffer < picture.size(); ++j)
            if (picture.size() == previous.size() && picture[j] != previous[j]) ++nDiffer;
        bStable = !bBlank && nDiffer * 500 < picture.size();
        previous = picture;
    }
    EXPECT_TRUE(bStable) << pszName << ": the display never settled";
    gui::RunUnix("convert " + base + ".ppm " + base + ".png");
    DeleteFileA(WindowsPath(base + ".ppm").c_str());
    EXPECT_TRUE(TempDir::Exists(WindowsPath(base + ".png"))) << pszName;
}

// Stops or resumes every thread of a process: a dialog that closes itself by timer stays still
// while its picture is taken.
void FreezeProcess(DWORD pid, bool bFreeze) {
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL b = Thread32First(hSnapshot, &entry); b; b = Thread32Next(hSnapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE hThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!hThread) continue;
        if (bFreeze) SuspendThread(hThread);
        else ResumeThread(hThread);
        CloseHandle(hThread);
    }
    CloseHandle(hSnapshot);
}

// A pack such as a translator makes: the program's texts, help, and the command file.
std::string SamplePack(const std::string& title) {
    return PackBytes(title, {
        {"punctr_de.lng", "[HKEY_LOCAL_MACHINE]\\Software\\Orvane Braille\\Punctara\\SRCDir", true, "texts"},
        {"punctr_de.chm", "..\\Help\\", false, "help"},
        {"resurgo.ini", "..\\", false, "[RESURGO]"},
        {"braille_de.tbl", "..\\Tables\\", false, "table"},
        {"command.cmd", "..\\", false, "[DELETE]\r\nfiles=0\r\n"},
    });
}

// A folder on drive C: of the picture-taking prefix, where a translator would keep packs: the
// paths in captions and logs read as a user's would.
std::string UserFolder(const std::string& name) {
    std::string path = "C:\\Translations\\";
    CreateDirectoryA(path.c_str(), nullptr);
    path += name + "\\";
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

void AddLanguages(LanguageFolder& folder) {
    folder.AddPack("de.olp", "Deutsch");
    folder.AddPack("en.gz", "English (United Kingdom)", true);
    folder.AddPack("fr.olp", "Fran\xE7" "ais");
    folder.AddPack("nl.olp", "Nederlands");
    folder.AddPack("sv.gz", "Svenska", true);
}

}  // namespace

TEST(Screenshot, LanguageChoice) {
    LanguageFolder folder;
    AddLanguages(folder);
    gui::Program p;
    ASSERT_TRUE(p.Start(installer_test::Punctaloc(), folder.languageDir));
    HWND hwnd = installer_test::WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(installer_test::WaitChoosing(hwnd));
    SendDlgItemMessageW(hwnd, IDC_LIST, LB_SETCURSEL, 1, 0);
    Capture(hwnd, "installer-language");
}

TEST(Screenshot, OfficeCheck) {
    LanguageFolder folder;
    AddLanguages(folder);
    gui::Program word;
    ASSERT_TRUE(word.Start(gui::BinDir() + "office_window.exe", "OpusApp \"" + (folder.root / "office.log") + "\" 0"));
    ASSERT_TRUE(gui::WaitUntil([&] { return FindWindowA("OpusApp", nullptr) != nullptr; }, 10000));
    gui::Program p;
    ASSERT_TRUE(p.Start(installer_test::Punctaloc(), folder.languageDir));
    HWND hwnd = installer_test::WaitForOfficeDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Visible(hwnd, IDC_CLOSE_OFFICE); }, 10000));
    Capture(hwnd, "installer-office-check");
}

TEST(Screenshot, EditorWithAPackOpen) {
    editor::Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const std::string pack = UserFolder("Deutsch") + "deutsch.olp";
    TempDir::WriteFile(pack, SamplePack("Deutsch"));
    // The Open dialog's caption in the language of the run (UI_LANGUAGE_RUN, in hex; English without it).
    const char* pszLanguage = std::getenv("UI_LANGUAGE_RUN");
    dialogs::ProgramResources punctaloc("Punctaloc.exe");
    LANGID lang = pszLanguage ? static_cast<LANGID>(std::strtoul(pszLanguage, nullptr, 16)) : dialogs::kEnglish;
    std::wstring openTitle = punctaloc.String(IDS_OPEN_PACK_TITLE, lang);
    ASSERT_FALSE(openTitle.empty());
    s.Press(IDC_OPEN);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(openTitle, pack));
    ASSERT_TRUE(s.WaitMask(EDITOR_MASK_LOADED));
    Capture(s.hwnd, "editor");
}

TEST(Screenshot, TargetDialog) {
    editor::Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    editor::WriteLastTarget(1, 1, "[HKEY_LOCAL_MACHINE]\\Software\\Orvane Braille\\Punctara\\SRCDir");
    const std::string folder = UserFolder("Svenska");
    TempDir::WriteFile(folder + "punctr_sv.lng", "texts");
    ASSERT_NO_FATAL_FAILURE(s.NewPack(folder + "svenska.olp"));
    s.Press(IDC_ADD);
    ASSERT_NO_FATAL_FAILURE(s.ChooseFile(editor::kAddTitle, folder + "punctr_sv.lng"));
    HWND hwndTarget = s.TargetDialog();
    ASSERT_NE(nullptr, hwndTarget);
    // The caret at the start, as after a click into the text: the root shows, not the end.
    SendDlgItemMessageW(hwndTarget, IDC_TARGET_EDIT, EM_SETSEL, 0, 0);
    SendDlgItemMessageW(hwndTarget, IDC_TARGET_EDIT, EM_SCROLLCARET, 0, 0);
    Capture(hwndTarget, "editor-target");
    gui::Click(hwndTarget, IDCANCEL);
    ASSERT_TRUE(gui::WaitGone(hwndTarget, editor::kWait));
}

TEST(Screenshot, OpenDialogWithTheBrowsedTitle) {
    editor::Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    TempDir::MakeDir(s.dir / "Language");
    TempDir::WriteFile(s.dir / "Language\\deutsch.olp", SamplePack("Deutsch"));
    s.Press(IDC_OPEN);
    HWND hwndOpen = s.Dialog(0, &editor::kOpenTitle);
    ASSERT_NE(nullptr, hwndOpen);
    editor::SetText(hwndOpen, editor::kFileNameBox, gui::Widen(s.dir / "Language"));
    gui::Click(hwndOpen, IDOK);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwndOpen, 1137) == L"Language"; }, editor::kWait));
    // Onto the one file with the keyboard, as a user browses: the hook shows its title.
    ASSERT_NE(nullptr, editor::FocusFileList(hwndOpen));
    gui::PressKey(VK_HOME);
    ASSERT_TRUE(gui::WaitUntil(
        [&] {
            HWND hwndPanel = FindWindowExW(hwndOpen, nullptr, nullptr, nullptr);
            for (; hwndPanel; hwndPanel = FindWindowExW(hwndOpen, hwndPanel, nullptr, nullptr))
                if (GetDlgItem(hwndPanel, IDC_TITLE) && gui::ItemText(hwndPanel, IDC_TITLE) == L"Deutsch") return true;
            return false;
        },
        editor::kWait));
    Capture(hwndOpen, "editor-open");
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(gui::WaitGone(hwndOpen, editor::kWait));
}

TEST(Screenshot, ExtractionProgress) {
    editor::Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // The command file runs a program that takes its time, so the progress dialog stays a while.
    const std::string log = s.dir / "run.log";
    std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "recorder.exe\" \"" + log +
                          "\" --sleep=15000\r\n";
    const std::string pack = UserFolder("Extract") + "deutsch.olp";
    TempDir::WriteFile(pack, PackBytes("Deutsch", {{"punctr_de.lng", "Test\\", false, std::string(200000, 't')},
                                                   {"command.cmd", "Test\\", false, command}}));
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(pack));
    ASSERT_TRUE(s.WaitMask(EDITOR_MASK_LOADED));
    s.Press(IDC_EXTRACT);
    HWND hwndProgress = s.Dialog(IDC_PROGRESS);
    ASSERT_NE(nullptr, hwndProgress);
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::ReadFile(log).find("start") != std::string::npos; }, editor::kWait));
    Capture(hwndProgress, "editor-extract");
}

TEST(Screenshot, BatchLog) {
    TempDir dir;
    const std::string de = UserFolder("de");
    const std::string sv = UserFolder("sv");
    for (const std::string& file : {de + "punctr_de.lng", de + "punctr_de.chm", sv + "punctr_sv.lng", sv + "punctr_sv.chm"})
        TempDir::WriteFile(file, "text");
    const std::string batch = UserFolder("Batch") + "packs.ini";
    TempDir::WriteFile(batch, "[Deutsch]\r\nDestinationFile=" + de + "deutsch.olp\r\n"
                              "file1=" + de + "punctr_de.lng,[HKEY_LOCAL_MACHINE]\\Software\\Orvane Braille\\Punctara\\SRCDir\r\n"
                              "file2=" + de + "punctr_de.chm,..\\Help\\\r\n"
                              "[Svenska]\r\nDestinationFile=" + sv + "svenska.olp\r\n"
                              "file1=" + sv + "punctr_sv.lng,[HKEY_LOCAL_MACHINE]\\Software\\Orvane Braille\\Punctara\\SRCDir\r\n"
                              "file2=" + sv + "punctr_sv.chm,..\\Help\\\r\n");
    gui::Program p;
    ASSERT_TRUE(p.Start(installer_test::Punctaloc(), "$\"" + batch + "\"", dir.Path()));
    HWND hwnd = gui::WaitForWindow(p.Pid(), installer_test::kCaption, 15000);
    ASSERT_NE(nullptr, hwnd);
    // The log closes a second after its last line: the program holds still for its picture.
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Enabled(hwnd, IDOK); }, 15000));
    FreezeProcess(p.Pid(), true);
    Capture(hwnd, "batch");
    FreezeProcess(p.Pid(), false);
}

TEST(Screenshot, ResurgoWaitAndLaunchPrompt) {
    TempDir dir;
    std::string app = dir / "app\\";
    TempDir::MakeDir(app);
    ASSERT_TRUE(CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (app + "Punctr.exe").c_str(), FALSE));
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, kSrcDirKey, &hKey));
    RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(app.c_str()), static_cast<DWORD>(app.size() + 1));
    RegCloseKey(hKey);

    // The wait: Resurgo watches a window that stays until the picture is taken.
    std::string record = dir / "watched.txt";
    gui::Program watched;
    ASSERT_TRUE(watched.Start(gui::BinDir() + "watched_window.exe", "\"" + record + "\""));
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::Exists(record); }, 10000));
    gui::Program wait;
    ASSERT_TRUE(wait.Start(gui::ProgramDir() + "Resurgo.exe", TempDir::ReadFile(record), dir.Path()));
    HWND hwndWait = gui::WaitForWindow(wait.Pid(), L"Punctara Launch Application Tool", 10000);
    ASSERT_NE(nullptr, hwndWait);
    Capture(hwndWait, "resurgo-wait");

    // The prompt after a new installation.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, kAppKey, &hKey));
    RegSetValueExA(hKey, "NewInstallation", 0, REG_SZ, reinterpret_cast<const BYTE*>("True"), 5);
    RegCloseKey(hKey);
    gui::Program prompt;
    ASSERT_TRUE(prompt.Start(gui::ProgramDir() + "Resurgo.exe", "", dir.Path()));
    HWND hwndPrompt = gui::WaitForWindow(prompt.Pid(), L"Punctara", 10000);
    ASSERT_NE(nullptr, hwndPrompt);
    Capture(hwndPrompt, "resurgo-launch");
    gui::Click(hwndPrompt, IDCANCEL);
    prompt.WaitExit(10000);
}
