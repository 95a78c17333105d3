// Resurgo end to end: the real program waits for a real window, asks the user, and starts a stand-in Punctr.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gui/driver.h"
#include "tests/gui/saved_value.h"
#include "tests/support/temp_dir.h"

namespace {

const wchar_t kWaitCaption[] = L"Punctara Launch Application Tool";
const wchar_t kWaitMessage[] = L"Wait while Punctara restarts...";
const int IDC_WAIT_TEXT = 1000;
const int IDC_LAUNCH_TEXT = 1001;

// The handle is cut to its low 32 bits, which is enough because Windows keeps window handles
// within 32 significant bits. The format must hold exactly one unsigned conversion: "0x%X" turns
// handle 0x1A2B into "0x1A2B".
std::string Hex(HWND hwnd, const char* szFormat) {
    char sz[64];
    std::snprintf(sz, sizeof sz, szFormat, static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hwnd)));
    return sz;
}

// The window Resurgo watches, in a helper process that records the window's handle.
class WatchedWindow {
public:
    // An old record is deleted first, so that the wait below can only be ended by this helper's
    // own file. On any failure m_hwnd stays null.
    explicit WatchedWindow(const TempDir& dir) : m_record(dir / "watched.txt") {
        DeleteFileA(m_record.c_str());
        if (!m_program.Start(gui::BinDir() + "watched_window.exe", "\"" + m_record + "\"")) return;
        gui::WaitUntil([&] { return TempDir::Exists(m_record); }, 10000);
        unsigned n = 0;
        // The number is widened by its sign, as Windows widens 32-bit handles: in a 64-bit build
        // FFFF1234 becomes FFFFFFFFFFFF1234. A record that exists but holds no hex number counts
        // as a failure too.
        if (std::sscanf(TempDir::ReadFile(m_record).c_str(), "%X", &n) == 1)
            m_hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(n)));
        else
            ADD_FAILURE() << "the watched window recorded no handle; watched_window.exe " << m_program.State()
                          << (gui::FindProcessWindow(m_program.Pid(), L"Watched window", true) ? ", its window shown"
                                                                                                 : ", no window of it shown");
    }
    HWND Handle() const { return m_hwnd; }
    // The message is only posted, so the wait for the helper's end is what makes the window gone
    // when this returns. A time-out here is not reported.
    void Close() {
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        m_program.WaitExit(10000);
    }

private:
    std::string m_record;
    gui::Program m_program;
    HWND m_hwnd = nullptr;
};

// Waits for a Resurgo to end by itself; false when it did not, or showed a window on the way.
bool EndsWithoutWindow(gui::Program& resurgo) {
    bool bShown = false;
    bool bEnded = gui::WaitUntil(
        [&] {
            // The look for a window comes before the check for the end, so even a process that
            // ends at once is examined. The flag stays set, so a window that closes again still
            // counts; one that comes and goes between two polls is not seen.
            if (gui::FindProcessWindow(resurgo.Pid(), L"", true)) bShown = true;
            return !resurgo.Running();
        },
        10000);
    return bEnded && !bShown;
}

class ResurgoTest : public ::testing::Test {
protected:
    ResurgoTest()
        : m_srcDir(HKEY_LOCAL_MACHINE, kSrcDirKey, ""), m_newInstallation(HKEY_CURRENT_USER, kAppKey, "NewInstallation") {
        m_app = m_dir / "app\\";
        TempDir::MakeDir(m_app);
        CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (m_app + "Punctr.exe").c_str(), FALSE);
        m_srcDir.Set(m_app);
        m_newInstallation.Delete();
    }

    // The current folder is m_dir and not the installation folder m_app, so a path wrongly taken
    // from the current folder would miss the program.
    bool Start(const std::string& args) { return m_resurgo.Start(gui::ProgramDir() + "Resurgo.exe", args, m_dir.Path()); }
    // The stand-in records its start beside itself.
    static bool Started(const std::string& folder) { return TempDir::Exists(folder + "punctr_started.txt"); }
    bool Started() const { return Started(m_app); }
    // Polls, because Resurgo may end before the program it started has got as far as writing its
    // record.
    bool WaitStarted(const std::string& folder) {
        return gui::WaitUntil([&] { return Started(folder); }, 10000);
    }
    // A failed ASSERT leaves only this function, not the calling test, which goes on with the
    // failure recorded.
    void ExpectExitZero() {
        ASSERT_TRUE(m_resurgo.WaitExit(10000));
        EXPECT_EQ(0u, m_resurgo.ExitCode());
    }
    // The name is appended as it is, so the folder must end with a backslash.
    void WriteIni(const std::string& folder, const std::string& text) {
        TempDir::WriteFile(folder + "resurgo.ini", text);
    }

    TempDir m_dir;
    std::string m_app;
    // Destruction runs in reverse order: m_resurgo goes first, then the registry values are put
    // back, and the scratch folder goes last.
    SavedValue m_srcDir, m_newInstallation;
    gui::Program m_resurgo;
};

// A folder whose path, with its trailing backslash, is exactly nLength characters long.
std::string FolderOfLength(const std::string& base, size_t nLength) {
    // The base must end with a backslash and be at least two characters shorter than nLength, or
    // equal to it. From 50 characters to 248, the first round adds 100 letters and a backslash,
    // giving 151; the second has 97 left and adds 96 letters and a backslash, giving 248.
    std::string path = base;
    while (path.size() + 1 < nLength) {
        size_t nLeft = nLength - path.size();  // characters still to add, each level's backslash included
        size_t nPart = std::min<size_t>(100, nLeft - 1);
        // With 102 characters left, a level of 100 letters and its backslash would leave one.
        // Taking 99 letters leaves two, enough for a last level of one letter and a backslash.
        if (nLeft - (nPart + 1) == 1) --nPart;  // never leave room for a level of one backslash alone
        path += std::string(nPart, 'p') + "\\";
        // The result is not checked, since a level may already exist from an earlier call with the
        // same base. The caller checks the length, and copying a file into the folder shows that
        // it is there.
        CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
}

}  // namespace

TEST_F(ResurgoTest, RestartWaitsForTheWindowThenStartsPunctr) {
    // The Language key picks the section whose texts are used, here one with both texts of the
    // wait dialog.
    WriteIni(m_app, "[RESURGO]\r\nLanguage=Deutsch\r\n[Deutsch]\r\nCaption1=Punctara Neustart\r\n"
                    "Message1=Bitte warten, Punctara startet neu...\r\n");
    WatchedWindow watched(m_dir);
    ASSERT_NE(nullptr, watched.Handle());
    ASSERT_TRUE(Start(Hex(watched.Handle(), "%X")));

    HWND hwndWait = gui::WaitForWindow(m_resurgo.Pid(), L"", 10000);
    ASSERT_NE(nullptr, hwndWait);
    // The translated texts replace the template's after the first second.
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Text(hwndWait) == L"Punctara Neustart"; }, 10000));
    EXPECT_EQ(L"Bitte warten, Punctara startet neu...", gui::ItemText(hwndWait, IDC_WAIT_TEXT));

    // No time-out and no way to close it, but it can be brought to the front and read.
    ASSERT_TRUE(gui::Activate(hwndWait));
    gui::PressKey(VK_ESCAPE);
    // A sent message returns after the dialog's thread has handled it, or after the time-out, so
    // the checks below do not run while the close request is still waiting in a queue.
    SendMessageTimeoutW(hwndWait, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    SendMessageTimeoutW(hwndWait, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwndWait));
    EXPECT_TRUE(m_resurgo.Running());
    EXPECT_FALSE(Started()) << "started while the watched window was still there";

    watched.Close();
    ASSERT_TRUE(WaitStarted(m_app));
    ExpectExitZero();
    EXPECT_EQ("arguments=0\r\n", TempDir::ReadFile(m_app + "punctr_started.txt"));
}

TEST_F(ResurgoTest, RestartReadsTheHandleInEveryHexForm) {
    WatchedWindow watched(m_dir);
    ASSERT_NE(nullptr, watched.Handle());
    // Either case of digits and prefix, leading blanks, and text after the number must all give
    // the same handle.
    const char* forms[] = {"%X", "%x", "0x%X", "0X%x", "  0x%x trailing words", "%X,more"};
    // The watched window stays open throughout the loop, so each of these runs is still waiting
    // when its turn is over; none of them may have launched anything.
    for (const char* szForm : forms) {
        gui::Program resurgo;
        ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", Hex(watched.Handle(), szForm), m_dir.Path()));
        // Waiting proves the handle named the watched window: any other number names none.
        EXPECT_NE(nullptr, gui::WaitForWindow(resurgo.Pid(), kWaitCaption, 10000)) << szForm;
        EXPECT_TRUE(resurgo.Running()) << szForm;
        EXPECT_FALSE(Started()) << szForm;
    }
    // The last form, run to its end.
    ASSERT_TRUE(Start(Hex(watched.Handle(), "0x%x")));
    ASSERT_NE(nullptr, gui::WaitForWindow(m_resurgo.Pid(), kWaitCaption, 10000));
    watched.Close();
    ASSERT_TRUE(WaitStarted(m_app));
    ExpectExitZero();
}

TEST_F(ResurgoTest, RestartStartsAtOnceWhenThereIsNoWindowToWaitFor) {
    std::string gone;
    {
        // The inner scope yields a handle that was real and whose window is gone by the time it is
        // used.
        WatchedWindow watched(m_dir);
        ASSERT_NE(nullptr, watched.Handle());
        gone = Hex(watched.Handle(), "%X");
        watched.Close();
    }
    // After the dead handle come text that is no hex number, a prefix without digits, a negative
    // number and more digits than a handle can hold. Each one must lead to an immediate launch,
    // not to an error or an endless wait.
    const std::string cases[] = {gone, "zz", "0x", "-1", "123456789ABCDEF0123"};
    for (const std::string& args : cases) {
        // Without this, the record of the previous case would satisfy WaitStarted.
        DeleteFileA((m_app + "punctr_started.txt").c_str());
        gui::Program resurgo;
        ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", args, m_dir.Path()));
        ASSERT_TRUE(EndsWithoutWindow(resurgo)) << args << ": did not end, or the wait dialog became visible";
        // The process has already ended, so no time is needed before its exit code is read.
        resurgo.WaitExit(0);
        EXPECT_EQ(0u, resurgo.ExitCode()) << args;
        EXPECT_TRUE(WaitStarted(m_app)) << args;
    }
}

TEST_F(ResurgoTest, TextsMissingFromTheLanguageSectionTakeTheirDefaultsKeyByKey) {
    // Each text translated in one file and missing from the other; the English section, which
    // is not the one named, would give away a wrong section.
    const std::string english = "[English]\r\nCaption1=E1\r\nMessage1=E2\r\nCaption2=E3\r\nMessage2=E4\r\nYes=E5\r\nNo=E6\r\n";
    // The first two texts are read from the wait dialog and the other four from the prompt, so
    // each case runs Resurgo twice on the same file.
    struct Case {
        std::string ini;
        std::wstring caption1, message1, caption2, message2, yes, no;
    } cases[] = {
        {"[RESURGO]\r\nLanguage=Deutsch\r\n" + english +
             "[Deutsch]\r\nCaption1=Punctara Neustart\r\nMessage2=Anwendung starten?\r\nYes=Ja\r\n",
         L"Punctara Neustart", kWaitMessage, L"Punctara", L"Anwendung starten?", L"Ja", L"No"},
        {"[RESURGO]\r\nLanguage=Francais\r\n" + english +
             "[Francais]\r\nMessage1=Patientez pendant le redemarrage...\r\nCaption2=Punctara FR\r\nNo=Non\r\n",
         kWaitCaption, L"Patientez pendant le redemarrage...", L"Punctara FR", L"Launch Application?", L"Yes",
         L"Non"},
    };
    for (const Case& c : cases) {
        WriteIni(m_app, c.ini);
        {
            WatchedWindow watched(m_dir);
            gui::Program resurgo;
            ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", Hex(watched.Handle(), "%X"), m_dir.Path()));
            HWND hwndWait = gui::WaitForWindow(resurgo.Pid(), L"", 10000);
            ASSERT_NE(nullptr, hwndWait);
            // The first tick has passed once a translated text shows.
            ASSERT_TRUE(gui::WaitUntil(
                [&] {
                    // Both texts are watched because each file translates only one of them: the
                    // first changes the caption and leaves the message, the second does the
                    // reverse.
                    return gui::Text(hwndWait) != kWaitCaption || gui::ItemText(hwndWait, IDC_WAIT_TEXT) != kWaitMessage;
                },
                10000));
            EXPECT_EQ(c.caption1, gui::Text(hwndWait));
            EXPECT_EQ(c.message1, gui::ItemText(hwndWait, IDC_WAIT_TEXT));
            watched.Close();
            ASSERT_TRUE(resurgo.WaitExit(10000));
        }
        m_newInstallation.Set("True");
        gui::Program prompt;
        ASSERT_TRUE(prompt.Start(gui::ProgramDir() + "Resurgo.exe", "", m_dir.Path()));
        HWND hwndPrompt = gui::WaitForWindow(prompt.Pid(), L"", 10000);
        ASSERT_NE(nullptr, hwndPrompt);
        EXPECT_EQ(c.caption2, gui::Text(hwndPrompt));
        EXPECT_EQ(c.message2, gui::ItemText(hwndPrompt, IDC_LAUNCH_TEXT));
        EXPECT_EQ(c.yes, gui::ItemText(hwndPrompt, IDOK));
        EXPECT_EQ(c.no, gui::ItemText(hwndPrompt, IDCANCEL));
        // Answering No ends the prompt without starting Punctr.exe.
        gui::Click(hwndPrompt, IDCANCEL);
        ASSERT_TRUE(prompt.WaitExit(10000));
        // Brings the registry back to the state in which the first case found it.
        m_newInstallation.Delete();
    }
}

TEST_F(ResurgoTest, PromptOnlyForTrueInAnyCaseAndOnlyWhenPunctrIsThere) {
    struct Case {
        const char* szValue;  // null: no value
        bool bPunctr;
        bool bPrompt;
    } cases[] = {
        {"TRUE", true, true}, {"true", true, true}, {"True", true, true},  {"Yes", true, false},
        {"1", true, false},   {nullptr, true, false}, {"True", false, false},
    };
    for (const Case& c : cases) {
        const char* szName = c.szValue ? c.szValue : "<none>";
        if (c.szValue)
            m_newInstallation.Set(c.szValue);
        else
            m_newInstallation.Delete();
        // Nothing copies the program back, so the case without it has to stay the last in the
        // table.
        if (!c.bPunctr) DeleteFileA((m_app + "Punctr.exe").c_str());

        gui::Program resurgo;
        ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", "", m_dir.Path()));
        if (c.bPrompt) {
            HWND hwndPrompt = gui::WaitForWindow(resurgo.Pid(), L"Punctara", 10000);
            ASSERT_NE(nullptr, hwndPrompt) << szName;
            // The close box counts as No.
            PostMessageW(hwndPrompt, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            EXPECT_TRUE(EndsWithoutWindow(resurgo)) << szName;
        }
        ASSERT_TRUE(resurgo.WaitExit(10000)) << szName;
        EXPECT_EQ(0u, resurgo.ExitCode()) << szName;
        // No case may launch: a prompt that appears is closed, and without a prompt nothing is
        // started.
        EXPECT_FALSE(Started()) << szName;
        // Resurgo writes nothing: the next start asks again.
        EXPECT_EQ(c.szValue ? c.szValue : "<none>", m_newInstallation.Get()) << szName;
    }
}

TEST_F(ResurgoTest, PromptShowsItsTextsAndPictureWithYesFocused) {
    m_newInstallation.Set("True");
    ASSERT_TRUE(Start(""));
    HWND hwnd = gui::WaitForWindow(m_resurgo.Pid(), L"Punctara", 10000);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(L"Launch Application?", gui::ItemText(hwnd, IDC_LAUNCH_TEXT));
    EXPECT_EQ(L"Yes", gui::ItemText(hwnd, IDOK));
    EXPECT_EQ(L"No", gui::ItemText(hwnd, IDCANCEL));
    for (int nId : {IDC_LAUNCH_TEXT, IDOK, IDCANCEL}) {
        EXPECT_TRUE(gui::Visible(hwnd, nId)) << nId;
        EXPECT_TRUE(gui::Enabled(hwnd, nId)) << nId;
    }
    // The button type sits in the low style bits, so the other style bits are masked off before
    // comparing.
    EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongW(GetDlgItem(hwnd, IDOK), GWL_STYLE) & BS_TYPEMASK);
    EXPECT_EQ(GetDlgItem(hwnd, IDOK), gui::FocusedControl(hwnd));

    // The picture: a bitmap static of the bitmap's own size, left of the question.
    HWND hwndPicture = nullptr;
    // The picture is found by its style among the dialog's direct children, so the test does not
    // depend on its control id.
    for (HWND h = GetWindow(hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if ((GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) hwndPicture = h;
    ASSERT_NE(nullptr, hwndPicture);
    // The static returns its bitmap's handle, or zero when it has no picture to draw.
    EXPECT_NE(0, SendMessageW(hwndPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    RECT rcPicture, rcText;
    GetWindowRect(hwndPicture, &rcPicture);
    GetWindowRect(GetDlgItem(hwnd, IDC_LAUNCH_TEXT), &rcText);
    // These are window rectangles, so a border around the static would make it larger than
    // expected.
    EXPECT_EQ(177, rcPicture.right - rcPicture.left);
    EXPECT_EQ(298, rcPicture.bottom - rcPicture.top);
    EXPECT_LT(rcPicture.right, rcText.left);

    gui::Click(hwnd, IDOK);
    ASSERT_TRUE(WaitStarted(m_app));
    ExpectExitZero();
}

TEST_F(ResurgoTest, PromptEnterLaunchesEscapeDoesNot) {
    // Escape has to come first: Enter leaves a start record that nothing deletes, and the check
    // after Escape would then find it.
    struct Case {
        WORD vk;
        bool bStarted;
    } cases[] = {{VK_ESCAPE, false}, {VK_RETURN, true}};
    m_newInstallation.Set("True");
    for (const Case& c : cases) {
        gui::Program resurgo;
        ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", "", m_dir.Path()));
        HWND hwnd = gui::WaitForWindow(resurgo.Pid(), L"Punctara", 10000);
        ASSERT_NE(nullptr, hwnd);
        // PressKey names no window, so the prompt must be the active one to receive the key.
        ASSERT_TRUE(gui::Activate(hwnd));
        gui::PressKey(c.vk);
        ASSERT_TRUE(resurgo.WaitExit(10000)) << c.vk;
        EXPECT_EQ(0u, resurgo.ExitCode());
        if (c.bStarted)
            EXPECT_TRUE(WaitStarted(m_app));
        else
            EXPECT_FALSE(Started());
    }
}

TEST_F(ResurgoTest, SrcDirWithoutTrailingBackslashLaunchesNothing) {
    // Resurgo joins folder and file name without adding a separator, so "...\app" gives
    // "...\appPunctr.exe".
    std::string noSlash = m_app.substr(0, m_app.size() - 1);
    m_srcDir.Set(noSlash);
    // The file the joined path names does not exist, so neither path starts anything.
    ASSERT_TRUE(Start("zz"));
    EXPECT_TRUE(EndsWithoutWindow(m_resurgo));
    ExpectExitZero();

    // Even with the value set to True no prompt is due, because the joined path names no program
    // to offer. The prompt process therefore has to end without a click.
    m_newInstallation.Set("True");
    gui::Program prompt;
    ASSERT_TRUE(prompt.Start(gui::ProgramDir() + "Resurgo.exe", "", m_dir.Path()));
    ASSERT_TRUE(prompt.WaitExit(10000));
    EXPECT_FALSE(Started());
    // Confirms the premise: had such a file existed, the test would prove nothing.
    EXPECT_FALSE(TempDir::Exists(noSlash + "Punctr.exe"));
}

TEST_F(ResurgoTest, BlankInTheInstallationPathStartsPunctrAndNoOtherProgram) {
    // Run without an application name, "...\Punct ara\Punctr.exe" would start "...\Punct.exe".
    std::string blank = m_dir / "Punct ara\\";
    TempDir::MakeDir(blank);
    CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (blank + "Punctr.exe").c_str(), FALSE);
    // The decoy would write its record into m_dir, which is where the last check looks.
    CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (m_dir / "Punct.exe").c_str(), FALSE);
    m_srcDir.Set(blank);
    ASSERT_TRUE(Start("zz"));
    ExpectExitZero();
    ASSERT_TRUE(WaitStarted(blank));
    // A count of zero also shows that the part of the path after the blank was not passed as an
    // argument.
    EXPECT_EQ("arguments=0\r\n", TempDir::ReadFile(blank + "punctr_started.txt"));
    EXPECT_FALSE(Started(m_dir.Path()));
}

TEST_F(ResurgoTest, InstallationPathsThatDoNotFitLaunchNothingAndKeepTheDefaultTexts) {
    // Paths are limited to 259 characters and a terminator: "Punctr.exe" fits after up to
    // 249 characters of SRCDir, "resurgo.ini" after up to 248.
    struct Case {
        // "Punctr.exe" has 10 characters and "resurgo.ini" 11. At 248 both fit, the longer path
        // being 259; at 249 the program's path is 259 but the ini's is 260, so only the texts are
        // lost; at 250 the program's path is 260 as well and nothing starts.
        size_t nLength;
        bool bTranslated, bStarted;
    } cases[] = {{248, true, true}, {249, false, true}, {250, false, false}};
    for (const Case& c : cases) {
        std::string folder = FolderOfLength(m_dir.Path(), c.nLength);
        ASSERT_EQ(c.nLength, folder.size());
        ASSERT_TRUE(CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (folder + "Punctr.exe").c_str(), FALSE))
            << c.nLength;
        // No Language key is given, so a caption from this section also shows that English is the
        // section used by default.
        WriteIni(folder, "[English]\r\nCaption1=Translated caption\r\n");
        m_srcDir.Set(folder);

        WatchedWindow watched(m_dir);
        gui::Program resurgo;
        ASSERT_TRUE(resurgo.Start(gui::ProgramDir() + "Resurgo.exe", Hex(watched.Handle(), "%X"), m_dir.Path()));
        HWND hwndWait = gui::WaitForWindow(resurgo.Pid(), L"", 10000);
        ASSERT_NE(nullptr, hwndWait);
        // Two ticks at the most show whether the texts were translated.
        auto translated = [&] { return gui::Text(hwndWait) == L"Translated caption"; };
        if (c.bTranslated) {
            EXPECT_TRUE(gui::WaitUntil(translated, 10000, "the translated caption")) << c.nLength;
        } else {
            // That something does not happen can only be shown by watching for a while; 2.5
            // seconds take in two ticks of a second each.
            EXPECT_TRUE(gui::HoldsFor([&] { return !translated(); }, 2500, "the caption stays untranslated")) << c.nLength;
        }
        // The file has no Message1, so the default message must show whether or not the file was
        // read.
        EXPECT_EQ(kWaitMessage, gui::ItemText(hwndWait, IDC_WAIT_TEXT));
        watched.Close();
        ASSERT_TRUE(resurgo.WaitExit(10000));
        EXPECT_EQ(0u, resurgo.ExitCode());
        if (c.bStarted)
            EXPECT_TRUE(WaitStarted(folder)) << c.nLength;
        else
            EXPECT_FALSE(Started(folder)) << c.nLength;
    }
}

TEST_F(ResurgoTest, WithoutAUsableSrcDirTheFolderOfResurgoIsUsedNeverTheCurrentOne) {
    // A copy of Resurgo with a Punctr.exe and a resurgo.ini beside it. Traps for a path taken
    // from the current folder: a Punctr.exe there, and one in "app\", which the relative forms
    // of the value below name from the current folder and drive.
    const std::string bin = m_dir / "bin\\";
    TempDir::MakeDir(bin);
    ASSERT_TRUE(CopyFileA((gui::ProgramDir() + "Resurgo.exe").c_str(), (bin + "Resurgo.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (bin + "Punctr.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((gui::BinDir() + "Punctr.exe").c_str(), (m_dir / "Punctr.exe").c_str(), FALSE));
    // Each of the three files has its own Caption2, so the prompt's caption tells which folder was
    // read.
    WriteIni(bin, "[English]\r\nCaption2=Beside Resurgo\r\n");
    WriteIni(m_dir.Path(), "[English]\r\nCaption2=Current folder\r\n");
    WriteIni(m_app, "[English]\r\nCaption2=Relative app folder\r\n");
    const std::string drive = m_dir.Path().substr(0, 2);  // "C:"
    ASSERT_EQ(':', drive[1]);

    struct Case {
        const char* szName;
        // With m_app as "C:\t\app\", the rooted form is "\t\app\" and the drive form "C:app\".
        // Both lack either the drive or the full path, so what they name depends on the current
        // folder or drive.
        std::string value;  // "<no key>" and "<no value>" remove them
    } cases[] = {
        {"no key", "<no key>"},
        {"no value", "<no value>"},
        {"empty", ""},
        {"relative", "app\\"},
        {"rooted on the current drive", m_app.substr(2)},
        {"relative to the drive's current folder", drive + "app\\"},
        {"longer than 255 characters", m_app + std::string(300, 'q') + "\\"},
    };
    for (const Case& c : cases) {
        // The value goes first and then its key, so that Resurgo finds no key at all.
        if (c.value == "<no key>") {
            m_srcDir.Delete();
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSrcDirKey);
        } else if (c.value == "<no value>") {
            // Set creates the key, which the case before has removed, and Delete takes away only
            // the value: the key is there but empty.
            m_srcDir.Set("x");
            m_srcDir.Delete();
        } else {
            m_srcDir.Set(c.value);
        }
        // All three folders are cleared, so that a record found later can only come from this
        // case.
        for (const std::string& folder : {bin, m_dir.Path(), m_app})
            DeleteFileA((folder + "punctr_started.txt").c_str());

        // The restart: the one program started is the one beside Resurgo.
        gui::Program restart;
        ASSERT_TRUE(restart.Start(bin + "Resurgo.exe", "zz", m_dir.Path())) << c.szName;
        ASSERT_TRUE(restart.WaitExit(10000)) << c.szName;
        EXPECT_TRUE(WaitStarted(bin)) << c.szName;
        EXPECT_FALSE(Started(m_dir.Path())) << c.szName;
        EXPECT_FALSE(Started(m_app)) << c.szName;

        // The prompt after an installation reads its texts from there too, and Yes starts that program.
        DeleteFileA((bin + "punctr_started.txt").c_str());
        // Set only now, after the restart run has ended, and with the restart's record deleted, so
        // the record awaited below must come from the click on Yes.
        m_newInstallation.Set("True");
        gui::Program prompt;
        ASSERT_TRUE(prompt.Start(bin + "Resurgo.exe", "", m_dir.Path())) << c.szName;
        HWND hwndPrompt = gui::WaitForWindow(prompt.Pid(), L"", 10000);
        ASSERT_NE(nullptr, hwndPrompt) << c.szName;
        EXPECT_EQ(L"Beside Resurgo", gui::Text(hwndPrompt)) << c.szName;
        gui::Click(hwndPrompt, IDOK);
        ASSERT_TRUE(prompt.WaitExit(10000)) << c.szName;
        EXPECT_TRUE(WaitStarted(bin)) << c.szName;
        EXPECT_FALSE(Started(m_dir.Path())) << c.szName;
        EXPECT_FALSE(Started(m_app)) << c.szName;
        m_newInstallation.Delete();
    }
}
