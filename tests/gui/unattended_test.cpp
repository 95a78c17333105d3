// Unattended installs end to end: the answer file's [SETUP] section, exit codes, the log, no window ever
// shown, the Office check without a person, and two runs on one language folder at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pack/signature.h"
#include "policy_template.h"
#include "tests/gui/installer_support.h"
#include "tests/gui/signing_policy.h"
#include "tests/support/test_bytes.h"
#include "tests/support/test_signer.h"

using namespace installer_test;

namespace {

typedef std::vector<std::string> Lines;

// Length of a log line's time stamp with its blank: "2026-12-17 18:30:05.123 ".
const size_t kStampLength = 24;

// A compressed pack cut in half: its header still reads, so it is listed with its title, but its second
// record is gone with the first payload, so it cannot be loaded. The payload does not compress, so half is
// well past the header.
std::string CutShortPack(const std::string& title, const std::string& component) {
    std::string gz = Compress(PackBytes(title, {{component, "..\\App\\", false, NoiseBytes(60000, 7)},
                                                {"second.txt", "..\\App\\", false, "second"}}),
                              9);
    return gz.substr(0, gz.size() / 2);
}

struct QuietSetup : LanguageFolder {
    std::string answerFile = root / "answer.ini";
    std::string logFile = root / "setup.log";
    std::string officeLog = root / "office.log";

    // An answer file naming the title, with a [SETUP] section of these lines.
    void Answer(const std::string& title, const std::string& setup) {
        std::string text = title.empty() ? "" : "[LANGUAGE]\r\nLanguage=" + title + "\r\n";
        TempDir::WriteFile(answerFile, text + "[SETUP]\r\n" + setup);
    }
    void AnswerQuiet(const std::string& title, const std::string& extra = "") {
        Answer(title, "Quiet=1\r\nLog=" + logFile + "\r\n" + extra);
    }
    std::string Args() const { return languageDir + " /SI=" + answerFile; }

    // The log's lines without their time stamps; each line is checked for its stamp and CR LF.
    Lines LogTexts() const {
        std::string text = TempDir::ReadFile(logFile);
        Lines texts;
        size_t nStart = 0;
        while (nStart < text.size()) {
            size_t nEnd = text.find("\r\n", nStart);
            EXPECT_NE(std::string::npos, nEnd) << "every line ends in CR LF";
            if (nEnd == std::string::npos) break;
            std::string line = text.substr(nStart, nEnd - nStart);
            EXPECT_EQ(std::string::npos, line.find('\n')) << line;
            bool bStamped = line.size() >= kStampLength && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                            line[13] == ':' && line[16] == ':' && line[19] == '.' && line[23] == ' ';
            EXPECT_TRUE(bStamped) << line;
            texts.push_back(bStamped ? line.substr(kStampLength) : line);
            nStart = nEnd + 2;
        }
        return texts;
    }
    // True when the log holds lines starting with each prefix, in this order (other lines between).
    ::testing::AssertionResult LogHasInOrder(const Lines& prefixes) const {
        Lines texts = LogTexts();
        size_t i = 0;
        for (const std::string& text : texts)
            if (i < prefixes.size() && text.compare(0, prefixes[i].size(), prefixes[i]) == 0) ++i;
        if (i == prefixes.size()) return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string& text : texts) all += "\n  " + text;
        return ::testing::AssertionFailure() << "missing \"" << prefixes[i] << "\" in order; log:" << all;
    }
    // Starts a stand-in Word or Excel window that refuses nRefusals requests to close.
    void StartOffice(gui::Program& program, const char* pszClass, int nRefusals) {
        ASSERT_TRUE(program.Start(gui::BinDir() + "office_window.exe",
                                  std::string(pszClass) + " \"" + officeLog + "\" " + std::to_string(nRefusals)));
        ASSERT_TRUE(gui::WaitUntil([&] { return FindWindowA(pszClass, nullptr) != nullptr; }, 10000));
    }
};

// Waits for the run to end by itself with nCode (at most nBound ms, scaled by gui::Bound as every wait of
// these tests is: a guard against a hang, not a timing check), looking at the process's top-level
// windows all the while: none may be visible at any time. pnElapsed receives the run's time.
::testing::AssertionResult EndsUnseenWith(gui::Program& p, unsigned nCode, DWORD nBound = 15000,
                                          DWORD* pnElapsed = nullptr) {
    DWORD nStart = GetTickCount();
    bool bWindowShown = false;
    bool bEnded = false;
    while (!bEnded && GetTickCount() - nStart < gui::Bound(nBound)) {
        if (gui::FindProcessWindow(p.Pid(), L"", true)) bWindowShown = true;
        bEnded = p.WaitExit(10);
    }
    if (pnElapsed) *pnElapsed = GetTickCount() - nStart;
    if (!bEnded) return ::testing::AssertionFailure() << "still running after " << gui::Bound(nBound) << " ms";
    if (bWindowShown) return ::testing::AssertionFailure() << "a window was shown";
    if (p.ExitCode() != nCode) return ::testing::AssertionFailure() << "exit code " << p.ExitCode();
    return ::testing::AssertionSuccess();
}

TEST(QuietInstall, InstallsWithoutInputAndLogsEveryStepInOrder) {
    QuietSetup s;
    std::string record = s.root / "recorder.log";
    TempDir::WriteFile(s.appDir + "old.txt", "to be deleted");
    std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "recorder.exe\" \"" + record +
                          "\" hello\r\n[DELETE]\r\nfiles=1\r\nfile1=" + s.appDir + "old.txt\r\n";
    std::string payload(20000, 'p');
    TempDir::WriteFile(s.languageDir + "en.olp",
                       PackBytes("English", {{"English.txt", "..\\App\\", false, payload},
                                             {"command.cmd", "..\\App\\", false, command},
                                             {"after.txt", "..\\App\\", false, "after"}}));
    s.AddPack("de.olp.gz", "Deutsch", true);
    TempDir::WriteFile(s.languageDir + "de.olp", "a file of the compressed pack's plain name");
    s.AnswerQuiet("english");

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(p, 0u, 20000));
    EXPECT_EQ(payload, TempDir::ReadFile(s.appDir + "English.txt"));
    EXPECT_EQ("after", TempDir::ReadFile(s.appDir + "after.txt"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "old.txt"));
    EXPECT_FALSE(s.Installed("Deutsch"));
    EXPECT_EQ("a file of the compressed pack's plain name", TempDir::ReadFile(s.languageDir + "de.olp"));
    EXPECT_EQ("start hello\r\nend hello\r\n", TempDir::ReadFile(record));

    std::string recorder = "\"" + gui::BinDir() + "recorder.exe\" \"" + record + "\" hello";
    EXPECT_TRUE(s.LogHasInOrder({
        "Punctaloc ",
        "Found de.olp.gz titled \"Deutsch\"",
        "Found en.olp titled \"English\"",
        "Title \"English\" chosen: en.olp",
        "Opening " + s.languageDir + "en.olp",
        "Creating English.txt",
        "Processing byte 20000",
        "Closing English.txt",
        "Creating command.cmd",
        "Closing command.cmd",
        "Processing command: RUN",
        "Started " + recorder,
        "Ended " + recorder,
        "Processing command: DELETE",
        "Deleted " + s.appDir + "old.txt",
        "Creating after.txt",
        "Closing after.txt",
        "Finished with exit code 0 after ",
    }));
    Lines texts = s.LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::string::npos, texts.front().find("started with the command line \"" + s.Args() + "\"; language folder " +
                                                    s.languageDir))
        << texts.front();
    // The copy's byte count is one line per file, its last: the status line's many updates are not a log.
    EXPECT_EQ(3, std::count_if(texts.begin(), texts.end(),
                               [](const std::string& text) { return text.compare(0, 16, "Processing byte ") == 0; }));
    EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "Deleted " + s.appDir + "old.txt"));
}

// Each failure ends the run by itself with its own code, installs nothing, and shows no window.
TEST(QuietInstall, FailuresEndWithTheirCodes) {
    struct Case {
        const char* pszName;
        std::string title;  // empty: the answer file has no [LANGUAGE] section
        unsigned nCode;
        std::string logLine;
    } cases[] = {
        {"no pack in the folder", "English", 11, "No pack is titled \"English\""},
        {"missing title", "", 10, "The answer file "},
        {"title not listed", "Klingon", 11, "No pack is titled \"Klingon\""},
        {"damaged pack", "Svenska", 12, "The language pack "},
        {"component not written", "Locked", 13, "Could not open "},
        {"target key missing", "Nowhere", 13, "Creating nowhere.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QuietSetup s;
        if (c.nCode != 11 || c.title != "English") {
            s.AddPack("en.olp", "English");
            TempDir::WriteFile(s.languageDir + "sv.olp.gz", CutShortPack("Svenska", "Svenska.txt"));
            // The second component's target name is taken by a folder: it cannot be written, and the
            // first, written before it, is undone.
            TempDir::WriteFile(s.languageDir + "locked.olp",
                               PackBytes("Locked", {{"first.txt", "..\\App\\", false, "first"},
                                                    {"Locked.txt", "..\\App\\", false, "x"}}));
            TempDir::MakeDir(s.appDir + "Locked.txt");
            RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\PunctalocTest\\Nowhere");
            TempDir::WriteFile(s.languageDir + "nowhere.olp",
                               PackBytes("Nowhere", {{"nowhere.txt", "[HKEY_CURRENT_USER]\\Software\\PunctalocTest\\Nowhere",
                                                      true, "x"}}));
        }
        s.AnswerQuiet(c.title);

        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        ASSERT_TRUE(EndsUnseenWith(p, c.nCode, 15000));
        EXPECT_TRUE(s.AppFiles().empty()) << "nothing installed";
        EXPECT_FALSE(TempDir::Exists(s.languageDir + "sv.olp")) << "no decompressed copy is left";
        EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", c.logLine, "Finished with exit code " + std::to_string(c.nCode)}));
    }
}

// A damaged compressed pack does not hide a good pack with the same title: it is named, and the next is tried.
TEST(QuietInstall, DamagedPackIsPassedForTheNextWithTheSameTitle) {
    QuietSetup s;
    TempDir::WriteFile(s.languageDir + "sv_new.olp.gz", CutShortPack("Svenska", "new.txt"));
    s.AddPack("sv.olp", "Svenska");
    s.AnswerQuiet("Svenska");

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(p, 0));
    EXPECT_TRUE(s.Installed("Svenska"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "new.txt"));
    EXPECT_EQ("sv.olp", ReadUserValue("Software\\Orvane Braille\\Punctara\\Punctaloc", "LanguageFile"));
    EXPECT_TRUE(s.LogHasInOrder({"Title \"Svenska\" chosen: sv_new.olp.gz",
                                 "The language pack " + s.languageDir + "sv_new.olp.gz could not be loaded",
                                 "Title \"Svenska\" chosen: sv.olp", "Opening " + s.languageDir + "sv.olp",
                                 "Finished with exit code 0"}));
}

// A file X beside an X.gz is never deleted, whether X.gz is no pack or a damaged one: a good plain pack
// beside its damaged compressed twin installs.
TEST(QuietInstall, FileBesideACompressedOneIsKept) {
    QuietSetup s;
    TempDir::WriteFile(s.languageDir + "sv.olp.gz", CutShortPack("Svenska", "new.txt"));
    s.AddPack("sv.olp", "Svenska");
    TempDir::WriteFile(s.languageDir + "readme.txt.gz", "no pack");
    TempDir::WriteFile(s.languageDir + "readme.txt", "read me");
    const std::string plain = TempDir::ReadFile(s.languageDir + "sv.olp");
    s.AnswerQuiet("Svenska");

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(p, 0));
    EXPECT_TRUE(s.Installed("Svenska"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "new.txt"));
    EXPECT_EQ(plain, TempDir::ReadFile(s.languageDir + "sv.olp"));
    EXPECT_EQ("read me", TempDir::ReadFile(s.languageDir + "readme.txt"));
    EXPECT_TRUE(TempDir::Exists(s.languageDir + "sv.olp.gz"));
}

// The dialog follows the same rule; when no pack with the title loads, the status line says so.
TEST(InstallerChoice, DamagedPackIsNamedInTheStatusLineAndTheNextIsTried) {
    QuietSetup s;
    TempDir::WriteFile(s.languageDir + "sv_new.olp.gz", CutShortPack("Svenska", "new.txt"));
    TempDir::WriteFile(s.languageDir + "sv_old.olp.gz", CutShortPack("Svenska", "old.txt"));
    s.AddPack("sv.olp", "Svenska");
    std::string broken = PackBytes("Broken", {{"b.txt", "..\\App\\", false, "b"}});
    broken[0] = 'X';
    TempDir::WriteFile(s.languageDir + "broken.olp", broken);

    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    HWND hwndList = GetDlgItem(hwnd, 1000);
    Lines lines;
    for (const std::wstring& line : gui::ListLines(hwndList)) lines.push_back(gui::Narrow(line));
    ASSERT_EQ(Lines({"Broken", "Svenska", "Svenska", "Svenska"}), lines);
    // "Broken" cannot be loaded: the status line names it and the choice comes back.
    SendMessageW(hwndList, LB_SETCURSEL, std::find(lines.begin(), lines.end(), "Broken") - lines.begin(), 0);
    gui::Click(hwnd, IDOK);
    std::wstring expected = L"The language pack " + gui::Widen(s.languageDir) + L"broken.olp could not be loaded";
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwnd, 1012) == expected; }, 10000))
        << gui::Narrow(gui::ItemText(hwnd, 1012));
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::Enabled(hwnd, IDOK); }, 5000));
    EXPECT_TRUE(p.Running());

    // "Svenska": the damaged compressed packs come first, then the good plain one installs.
    SendMessageW(hwndList, LB_SETCURSEL, std::find(lines.begin(), lines.end(), "Svenska") - lines.begin(), 0);
    gui::Click(hwnd, IDOK);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ(0u, p.ExitCode());
    EXPECT_TRUE(s.Installed("Svenska"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "new.txt"));
}

TEST(QuietInstall, WordRunning) {
    struct Case {
        const char* pszName;
        std::string setup;
        int nRefusals;
        bool bExcel;  // an Excel window runs beside Word
        unsigned nCode;
        const char* pszOfficeLog;  // what the stand-in Word heard
        DWORD nAtLeast;            // the run waited at least this long (ms)
    } cases[] = {
        {"not asked to close", "", 0, false, 1618, "OpusApp open\r\n", 0},
        {"asked, and closes", "CloseApplications=1\r\n", 0, false, 0, "OpusApp open\r\nOpusApp close\r\n", 0},
        {"Word, then Excel", "CloseApplications=1\r\n", 0, true, 0,
         "OpusApp open\r\nXLMain open\r\nOpusApp close\r\nXLMain close\r\n", 0},
        {"asked, and refuses", "CloseApplications=1\r\nCloseTimeout=2\r\n", 1000, false, 1618,
         "OpusApp open\r\nOpusApp close\r\n", 1900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QuietSetup s;
        s.AddPack("en.olp", "English");
        s.AnswerQuiet("English", c.setup);
        gui::Program word;
        s.StartOffice(word, "OpusApp", c.nRefusals);
        gui::Program excel;
        if (c.bExcel) s.StartOffice(excel, "XLMain", 0);

        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        DWORD nElapsed = 0;
        ASSERT_TRUE(EndsUnseenWith(p, c.nCode, 15000, &nElapsed));
        EXPECT_GE(nElapsed, c.nAtLeast);
        EXPECT_EQ(c.nCode == 0, s.Installed("English"));
        EXPECT_EQ(c.pszOfficeLog, TempDir::ReadFile(s.officeLog));
        EXPECT_TRUE(s.LogHasInOrder({"Punctara has detected that some Microsoft Applications are running",
                                     "Finished with exit code " + std::to_string(c.nCode)}));
    }
}

// A second run on the same language folder ends at once with its own code while the first installs;
// the first is not disturbed, and a later run on that folder is free to go.
TEST(QuietInstall, SecondRunOnTheSameFolderEndsAtOnce) {
    QuietSetup s;
    std::string waiterLog = s.root / "waiter.log";
    std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "office_window.exe\" Waiter \"" +
                          waiterLog + "\" 0\r\n";
    std::string image = PackBytes("English", {{"command.cmd", "..\\App\\", false, command},
                                              {"English.txt", "..\\App\\", false, "English text"}});
    TempDir::WriteFile(s.languageDir + "en.olp.gz", Compress(image, 9));
    s.AnswerQuiet("English");

    gui::Program first;
    ASSERT_TRUE(first.Start(Punctaloc(), s.Args()));
    HWND hwndWaiter = nullptr;
    ASSERT_TRUE(gui::WaitUntil([&] { return (hwndWaiter = FindWindowA("Waiter", nullptr)) != nullptr; }, 15000));

    gui::Program second;
    ASSERT_TRUE(second.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(second, 14u, 10000));
    EXPECT_TRUE(first.Running());
    EXPECT_FALSE(TempDir::Exists(s.languageDir + "en.olp")) << "the first run installs from the stream, no copy beside it";

    PostMessageA(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(EndsUnseenWith(first, 0));
    EXPECT_TRUE(s.Installed("English"));
    EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", "Punctaloc ", "Another installation into " + s.languageDir + " is running",
                                 "Finished with exit code 14", "Finished with exit code 0"}));
    EXPECT_FALSE(TempDir::Exists(s.languageDir + "en.olp"));

    gui::Program third;
    ASSERT_TRUE(third.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(gui::WaitUntil([&] { return (hwndWaiter = FindWindowA("Waiter", nullptr)) != nullptr; }, 15000));
    PostMessageA(hwndWaiter, WM_CLOSE, 0, 0);
    ASSERT_TRUE(third.WaitExit(15000));
    EXPECT_EQ(0u, third.ExitCode());
}

// A run with its dialog open holds the folder too: a quiet run then ends with 14, and a run without
// [SETUP] ends at once with 0, as its exit code always was; neither shows a window.
TEST(QuietInstall, OpenDialogHoldsTheFolder) {
    QuietSetup s;
    s.AddPack("en.olp", "English");
    s.AnswerQuiet("English");
    gui::Program first;
    ASSERT_TRUE(first.Start(Punctaloc(), s.languageDir));
    HWND hwnd = WaitForLanguageDialog(first.Pid());
    ASSERT_NE(nullptr, hwnd);

    gui::Program quiet;
    ASSERT_TRUE(quiet.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(quiet, 14));
    gui::Program plain;
    ASSERT_TRUE(plain.Start(Punctaloc(), s.languageDir));
    ASSERT_TRUE(EndsUnseenWith(plain, 0));
    EXPECT_TRUE(s.AppFiles().empty());

    gui::Click(hwnd, IDOK);
    ASSERT_TRUE(first.WaitExit(15000));
    EXPECT_TRUE(s.Installed("English"));
}

// What could not be read is not called missing or damaged: a language folder out of reach, or the only pack
// held by another program without sharing, ends the run with 15, which a deployment tool retries; once
// the pack is free, the same answer file installs.
TEST(QuietInstall, WhatCannotBeReadIsToBeRetried) {
    QuietSetup s;
    s.AddPack("en.olp", "English");
    s.AnswerQuiet("English");
    const std::string missing = s.root / "Unreachable\\";
    {
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), missing + " /SI=" + s.answerFile));
        ASSERT_TRUE(EndsUnseenWith(p, 15u));
        EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", "Could not open " + missing, "Finished with exit code 15"}));
    }
    {
        HANDLE hHeld = CreateFileA((s.languageDir + "en.olp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        bool bEnded = EndsUnseenWith(p, 15u);
        CloseHandle(hHeld);
        ASSERT_TRUE(bEnded);
        EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", "No pack is titled \"English\"", "Could not open " + s.languageDir + "en.olp",
                                     "Finished with exit code 15"}));
        EXPECT_TRUE(s.AppFiles().empty());
    }
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(p, 0u));
    EXPECT_TRUE(s.Installed("English"));
}

// A log that cannot be opened does not stop the installation; success then says so with 1707, which
// deployment tools count as success.
TEST(QuietInstall, LogThatCannotBeOpened) {
    QuietSetup s;
    s.AddPack("en.olp", "English");
    s.Answer("English", "Quiet=1\r\nLog=" + (s.root / "no such folder\\setup.log") + "\r\n");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(EndsUnseenWith(p, 1707));
    EXPECT_TRUE(s.Installed("English"));
}

// A log that names one of the run's own files, in another spelling, is never written: the run installs as
// it would without it, the file stays as the run leaves it, and success says 1707 as for a log that
// cannot be opened.
TEST(QuietInstall, LogThatIsOneOfTheRunsFilesIsGivenUp) {
    struct Case {
        const char* pszWhat;
        std::function<std::string(QuietSetup&)> log;  // the Log= text, after the set-up
        std::function<void(QuietSetup&)> check;       // the file is as the run left it
    } cases[] = {
        {"the pack", [](QuietSetup& s) { return s.root / "language\\.\\EN.OLP"; },
         [](QuietSetup& s) {
             EXPECT_EQ(PackBytes("English", {{"English.txt", "..\\App\\", false, "English text"}}),
                       TempDir::ReadFile(s.languageDir + "en.olp"));
         }},
        {"the answer file", [](QuietSetup& s) { return s.root / "ANSWER.INI"; }, [](QuietSetup&) {}},
        {"a component it replaces",
         [](QuietSetup& s) {
             TempDir::WriteFile(s.appDir + "English.txt", "older");
             return s.root / "app\\english.txt";
         },
         [](QuietSetup& s) { EXPECT_EQ("English text", TempDir::ReadFile(s.appDir + "English.txt")); }},
        // a new file in the language folder that the listing would read as a pack
        {"a pack's name", [](QuietSetup& s) { return s.languageDir + "DE.OLP"; },
         [](QuietSetup& s) {
             EXPECT_FALSE(TempDir::Exists(s.languageDir + "de.olp")) << "the log made it: it goes again";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        QuietSetup s;
        s.AddPack("en.olp", "English");
        s.AddPack("de.olp.gz", "Deutsch", true);
        const std::string log = c.log(s);
        s.Answer("English", "Quiet=1\r\nLog=" + log + "\r\n");
        // (the spelling names the file: one that is there, or the one the run makes later)
        EXPECT_TRUE(TempDir::Exists(log) || log == s.languageDir + "DE.OLP") << log;
        const std::string answer = TempDir::ReadFile(s.answerFile);
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        EXPECT_TRUE(EndsUnseenWith(p, 1707));
        EXPECT_TRUE(s.Installed("English"));
        EXPECT_EQ(answer, TempDir::ReadFile(s.answerFile));
        c.check(s);
    }
}

// Log= without Quiet: the dialog is as it always was, and the run's outcome becomes the exit code.
TEST(LoggedInstall, DialogRunsAsBeforeAndCancelGives1602) {
    QuietSetup s;
    s.AddPack("en.olp", "English");
    s.Answer("Klingon", "Log=" + s.logFile + "\r\n");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    HWND hwnd = WaitForLanguageDialog(p.Pid());
    ASSERT_NE(nullptr, hwnd);
    ASSERT_TRUE(WaitChoosing(hwnd));
    EXPECT_TRUE(gui::HoldsFor([&] { return p.Running(); }, 500, "an unlisted title waits for the user"));
    gui::Click(hwnd, IDCANCEL);
    ASSERT_TRUE(p.WaitExit(10000));
    EXPECT_EQ(1602u, p.ExitCode());
    EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", "Found en.olp titled \"English\"", "No pack is titled \"Klingon\"",
                                 "Finished with exit code 1602"}));
}

TEST(LoggedInstall, DialogInstallLogsItsStatusTexts) {
    QuietSetup s;
    s.AddPack("en.olp", "English");
    s.Answer("English", "Log=" + s.logFile + "\r\n");
    gui::Program p;
    ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_EQ(0u, p.ExitCode());
    EXPECT_TRUE(s.Installed("English"));
    EXPECT_TRUE(s.LogHasInOrder({"Punctaloc ", "Title \"English\" chosen: en.olp", "Opening ", "Creating English.txt",
                                 "Closing English.txt", "Finished with exit code 0"}));
}

}  // namespace


// Under the administrator's policy a quiet run installs a pack signed by a trusted key, and refuses any other
// with code 16, nothing written and nothing started, the log saying why.
TEST(QuietInstall, SigningPolicyDecidesWhichPacksInstall) {
    TestSigner trusted, stranger;
    struct Case {
        const char* pszName;
        const char* pszFile;
        bool bRequire;
        const TestSigner* pSigner;  // null: no signature file
        bool bFlipAfterSigning;
        unsigned nCode;
        std::string logLine;
        bool bList = false;  // a version 2 signature: the list of the pack's blocks
    } cases[] = {
        {"signed", "en.olp", true, &trusted, false, 0, "The signature was verified: signed by trusted key " + trusted.KeyId()},
        {"signed compressed", "en.olp.gz", true, &trusted, false, 0, "The signature was verified"},
        {"payload changed", "en.olp", true, &trusted, true, 16, "The signature by key " + trusted.KeyId()},
        {"compressed stream changed", "en.olp.gz", false, &trusted, true, 16, "The signature by key " + trusted.KeyId()},
        {"untrusted key", "en.olp", false, &stranger, false, 16, "The pack is signed by key " + stranger.KeyId()},
        {"unsigned, signatures required", "en.olp", true, nullptr, false, 16, "The language pack "},
        {"unsigned, signatures not required", "en.olp", false, nullptr, false, 0, "The language pack "},
        {"signed list", "en.olp", true, &trusted, false, 0, "The signature was verified: signed by trusted key " + trusted.KeyId(),
         true},
        {"signed list, compressed", "en.olp.gz", true, &trusted, false, 0, "The signature was verified", true},
        {"block changed", "en.olp", true, &trusted, true, 16, "The signature by key " + trusted.KeyId(), true},
        {"compressed block changed", "en.olp.gz", true, &trusted, true, 16, "The signature by key " + trusted.KeyId(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QuietSetup s;
        MachinePolicy policy({&trusted}, c.bRequire);
        std::string record = s.root / "recorder.log";
        std::string command = "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "recorder.exe\" \"" + record + "\" ran\r\n";
        std::string image = PackBytes("English", {{"English.txt", "..\\App\\", false, NoiseBytes(30000, 4)},
                                                  {"command.cmd", "..\\App\\", false, command}});
        const bool bCompressed = IsCompressedPackPath(c.pszFile) != 0;
        std::string bytes = bCompressed ? Compress(image, 9) : image;
        const std::string path = s.languageDir + c.pszFile;
        if (c.pSigner)
            TempDir::WriteFile(path + SIGNATURE_SUFFIX,
                               c.bList ? c.pSigner->BlockSignatureFile(bytes) : c.pSigner->SignatureFile(bytes));
        // A byte the compressed stream stores as it is (the noise does not compress).
        if (c.bFlipAfterSigning) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
        TempDir::WriteFile(path, bytes);
        s.AnswerQuiet("English");

        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        ASSERT_TRUE(EndsUnseenWith(p, c.nCode, 20000));
        if (c.nCode == 0) {
            EXPECT_EQ(NoiseBytes(30000, 4), TempDir::ReadFile(s.appDir + "English.txt"));
            EXPECT_EQ("start ran\r\nend ran\r\n", TempDir::ReadFile(record));
            EXPECT_TRUE(s.LogHasInOrder({"Opening ", c.logLine, "Creating English.txt", "Finished with exit code 0"}));
        } else {
            EXPECT_TRUE(s.AppFiles().empty()) << "nothing installed";
            EXPECT_FALSE(TempDir::Exists(record)) << "nothing started";
            EXPECT_TRUE(s.LogHasInOrder({"Opening ", c.logLine,
                                         "The language pack " + path + " is not signed by a trusted publisher",
                                         "Finished with exit code 16"}));
        }
    }
}

namespace {

// The policies of the Group Policy template set as Group Policy sets them: each value where the template puts
// it and of the type it gives (policy_template.h is made from Punctaloc.admx by the build). The values go
// when the test ends.
class TemplatePolicy {
public:
    struct Setting {
        const char* pszPolicy;
        bool bEnabled;
    };
    // Applies the settings in order; an enabled policy with a list takes these lines.
    TemplatePolicy(const std::vector<Setting>& settings, const std::vector<std::string>& lines) {
        for (const Setting& setting : settings) {
            int nWrites = 0;
            for (const policy_template::Write& w : policy_template::kWrites) {
                if (setting.pszPolicy != std::string(w.pszPolicy) || setting.bEnabled != w.bEnabled) continue;
                ++nWrites;
                m_keys.push_back(w.pszKey);
                Apply(w, lines);
            }
            EXPECT_LT(0, nWrites) << "the template has no policy " << setting.pszPolicy;
        }
    }
    ~TemplatePolicy() {
        for (const std::string& key : m_keys) RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    }
    TemplatePolicy(const TemplatePolicy&) = delete;
    TemplatePolicy& operator=(const TemplatePolicy&) = delete;

private:
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    // As the Group Policy client writes a value: through the registry's wide-character calls.
    static void Apply(const policy_template::Write& w, const std::vector<std::string>& lines) {
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(w.pszKey).c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &hKey, nullptr));
        const std::wstring value = Wide(w.pszValue);
        LONG nResult = ERROR_SUCCESS;
        if (w.eKind == policy_template::WRITE_DWORD) {
            const DWORD dwNumber = w.dwNumber;
            nResult = RegSetValueExW(hKey, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwNumber),
                                     sizeof dwNumber);
        } else if (w.eKind == policy_template::WRITE_LINES) {
            std::wstring data;
            for (const std::string& line : lines) data += Wide(line) + L'\0';
            data += L'\0';
            nResult = RegSetValueExW(hKey, value.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
        } else {
            nResult = RegDeleteValueW(hKey, value.c_str());
            if (nResult == ERROR_FILE_NOT_FOUND) nResult = ERROR_SUCCESS;
        }
        RegCloseKey(hKey);
        EXPECT_EQ(ERROR_SUCCESS, nResult) << w.pszPolicy << " " << w.pszValue;
    }

    std::vector<std::string> m_keys;
};

}  // namespace

// The template's policies, enabled and disabled as an administrator sets them in Group Policy, decide which
// packs a quiet run installs, as the programs read them.
TEST(QuietInstall, GroupPolicyTemplateDecidesWhichPacksInstall) {
    TestSigner trusted, another, stranger;
    typedef TemplatePolicy::Setting S;
    const S requireOn = {"RequireSignedPacks", true}, requireOff = {"RequireSignedPacks", false};
    const S keysOn = {"TrustedPackKeys", true}, keysOff = {"TrustedPackKeys", false};
    const std::string unsignedRefused = " is not signed, and the policy requires signed packs";
    const std::string unsignedAllowed = " is not signed; it is installed as the policy allows";
    struct Case {
        const char* pszName;
        std::vector<S> settings;
        const TestSigner* pSigner;  // null: no signature file
        unsigned nCode;
        std::string logLine;  // after "The language pack <path>" when it starts with a blank
    } cases[] = {
        {"signatures required, unsigned pack", {requireOn}, nullptr, 16, unsignedRefused},
        {"signatures not required, unsigned pack", {requireOff}, nullptr, 0, unsignedAllowed},
        {"trusted keys, pack signed by one", {keysOn, requireOn}, &trusted, 0,
         "The signature was verified: signed by trusted key " + trusted.KeyId()},
        {"trusted keys, pack signed by another key", {keysOn}, &stranger, 16,
         "The pack is signed by key " + stranger.KeyId() + ", which the policy does not trust"},
        {"trusted keys, unsigned pack", {keysOn}, nullptr, 0, unsignedAllowed},
        {"trusted keys disabled after being enabled", {keysOn, requireOn, keysOff}, &trusted, 16,
         "The pack is signed by key " + trusted.KeyId() + ", which the policy does not trust"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QuietSetup s;
        // The list as an administrator enters it: two keys, the one that signs second.
        TemplatePolicy policy(c.settings, {another.PublicKeyLine(), trusted.PublicKeyLine()});
        s.AddPack("en.olp", "English");
        const std::string path = s.languageDir + "en.olp";
        if (c.pSigner) TempDir::WriteFile(path + SIGNATURE_SUFFIX, c.pSigner->SignatureFile(TempDir::ReadFile(path)));
        s.AnswerQuiet("English");

        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), s.Args()));
        ASSERT_TRUE(EndsUnseenWith(p, c.nCode, 20000));
        const std::string logLine = c.logLine[0] == ' ' ? "The language pack " + path + c.logLine : c.logLine;
        if (c.nCode == 0) {
            EXPECT_TRUE(s.Installed("English"));
            EXPECT_TRUE(s.LogHasInOrder({"Opening ", logLine, "Creating English.txt", "Finished with exit code 0"}));
        } else {
            EXPECT_TRUE(s.AppFiles().empty()) << "nothing installed";
            EXPECT_TRUE(s.LogHasInOrder({"Opening ", logLine,
                                         "The language pack " + path + " is not signed by a trusted publisher",
                                         "Finished with exit code 16"}));
        }
    }
}
