// The batch builder end to end: Punctaloc started with "$" and a quoted batch file, its log dialog
// read and driven from outside, the packs it writes compared with the core's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/gui/driver.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/batch_fixture.h"

namespace {

const wchar_t* const kCaption = L"Punctara Language Setup Tool";
const char* const kCompleted = "Package creation process sucessfully completed!";
const char* const kError = "An Error occurred during the Package creation process!";

std::wstring W(const std::string& s) { return gui::Widen(s); }

// The contents differ on purpose of coverage: b.txt is longer than a few short reads, c.txt has a
// line end that text-mode copying could change, d.txt starts with a zero byte that would end a C
// string, and zero.txt is the empty source that makes a build fail.
void WriteSources(const TempDir& dir) {
    TempDir::WriteFile(dir / "a.txt", "alpha");
    TempDir::WriteFile(dir / "b.txt", std::string(5000, 'b'));
    TempDir::WriteFile(dir / "c.txt", "charlie\r\n");
    // The zero byte is built by count, since a literal "\0delta" would be taken as an empty
    // string.
    TempDir::WriteFile(dir / "d.txt", std::string(1, '\0') + "delta");
    TempDir::WriteFile(dir / "zero.txt", "");
}

// Punctaloc in batch mode on a batch file, with its log dialog found.
struct BatchRun {
    gui::Program program;
    HWND hwnd = nullptr;
    HWND hwndList = nullptr;

    // Takes the raw command tail, so a test can also pass one without quotes. False means that the
    // program did not start or that no window with the caption came up within 15 seconds; hwndList
    // is then still null.
    bool Start(const std::string& commandTail, const TempDir& dir) {
        if (!program.Start(gui::ProgramDir() + "Punctaloc.exe", commandTail, dir.Path())) return false;
        hwnd = gui::WaitForWindow(program.Pid(), kCaption, 15000);
        if (hwnd) hwndList = GetDlgItem(hwnd, IDC_LIST);
        return hwnd != nullptr;
    }
    bool StartBatch(const std::string& batchFile, const TempDir& dir) { return Start("$\"" + batchFile + "\"", dir); }
    // Waits until the log's last line is `line`; false on time-out.
    bool WaitLastLine(const std::string& line, DWORD nMilliseconds = 15000) {
        return gui::WaitUntil(
            [&] {
                // The whole list is read anew at each poll. If the build ends with another line
                // than the one awaited, the wait runs to its full time and gives false.
                std::vector<std::wstring> lines = gui::ListLines(hwndList);
                return !lines.empty() && lines.back() == W(line);
            },
            nMilliseconds);
    }
    std::vector<std::wstring> Lines() { return gui::ListLines(hwndList); }
};

// Texts of a window's children (a message box's text and button).
std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    // The callback captures nothing, as a Windows callback must be a plain function, so the vector
    // travels through lParam. The call returns only after the last child, which keeps the pointer
    // to the local valid.
    EnumChildWindows(
        hwnd,
        [](HWND child, LPARAM lParam) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(gui::Text(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    for (const std::wstring& t : texts)
        if (t == text) return true;
    return false;
}

TEST(BatchBuild, TwoSectionsGivePacksEqualToTheCoresAndCloseAfterASecond) {
    TempDir dir;
    WriteSources(dir);
    std::string batch = InstallBatchFixture("two_sections.ini", dir);
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(batch, dir));
    ASSERT_TRUE(run.WaitLastLine(kCompleted));
    // The clock starts when the test sees the last line, slightly after it was logged, so the
    // measured delay can come out shorter than the real one. The bounds of 700 and 2000 ms below
    // leave room for that and for polling.
    DWORD nDoneAt = GetTickCount();
    std::vector<std::wstring> expected = {
        W("Processing BatchFile: " + batch),
        L"Creating Language pack: German",
        L"Package name: German",
        W("Adding File " + dir / "a.txt"),
        W("Adding File " + dir / "b.txt"),
        L"Saving Package \"German\"",
        L"Creating Language pack: French",
        L"Package name: French",
        W("Adding File " + dir / "c.txt"),
        W("Adding File " + dir / "d.txt"),
        L"Saving Package \"French\"",
        W(kCompleted),
    };
    // The whole log is compared, so an extra, missing or reordered line fails as well.
    EXPECT_EQ(expected, run.Lines());
    EXPECT_TRUE(gui::Enabled(run.hwnd, IDOK));

    // It closes by itself about a second later, with exit code 2.
    // (Hidden is closed: without a window manager Wine takes two more seconds to withdraw it.)
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindowVisible(run.hwnd); }, 5000));
    DWORD nClosedAfter = GetTickCount() - nDoneAt;
    EXPECT_GE(nClosedAfter, 700u);
    EXPECT_LE(nClosedAfter, 2000u);
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());

    EXPECT_EQ(SampleBatchPack(dir, "German"), TempDir::ReadFile(dir / "german.olp"));
    EXPECT_EQ(SampleBatchPack(dir, "French"), TempDir::ReadFile(dir / "french.olp"));
    // A registry-rooted target gives the flag 1, a relative one 0.
    PackReadBack g = ReadBackPack(dir / "german.olp");
    // Stops the test before the entries are indexed if the count is wrong.
    ASSERT_EQ(2u, g.entries.size());
    EXPECT_EQ(0, g.entries[0].bRegistryTarget);
    EXPECT_EQ(1, g.entries[1].bRegistryTarget);
}

// The pack tool and the dialog on one batch file: the same log lines and, byte for byte, the same packs.
TEST(BatchBuild, PackToolBuildsWhatTheDialogBuilds) {
    TempDir dir;
    WriteSources(dir);
    std::string batch = InstallBatchFixture("two_sections.ini", dir);
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(batch, dir));
    ASSERT_TRUE(run.WaitLastLine(kCompleted));
    // The log has to be read now, because the dialog closes itself about a second after completing
    // and takes the list with it.
    std::vector<std::wstring> dialogLines = run.Lines();
    ASSERT_TRUE(run.program.WaitExit(5000));
    const std::string german = TempDir::ReadFile(dir / "german.olp");
    const std::string french = TempDir::ReadFile(dir / "french.olp");
    // An empty pack here would let the comparison at the end hold for two empty results.
    ASSERT_FALSE(german.empty());
    // With the dialog's packs gone, the final comparisons can only be met by files that the tool
    // wrote itself.
    ASSERT_TRUE(DeleteFileA((dir / "german.olp").c_str()));
    ASSERT_TRUE(DeleteFileA((dir / "french.olp").c_str()));

    ProgramRun tool = RunProgram("punctapack", {"build", batch});
    // The tool reports success with 0, whereas the dialog ends with 2 even after a completed
    // build.
    EXPECT_EQ(0, tool.nExitCode) << tool;
    std::vector<std::wstring> toolLines;
    for (const std::string& line : tool.ErrLines()) toolLines.push_back(W(line));
    EXPECT_EQ(dialogLines, toolLines);
    EXPECT_EQ(german, TempDir::ReadFile(dir / "german.olp"));
    EXPECT_EQ(french, TempDir::ReadFile(dir / "french.olp"));
}

TEST(BatchBuild, FileBeforeDestinationIsLoggedButNotPacked) {
    TempDir dir;
    WriteSources(dir);
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(InstallBatchFixture("file_before_destination.ini", dir), dir));
    ASSERT_TRUE(run.WaitLastLine(kCompleted));
    std::vector<std::wstring> lines = run.Lines();
    // The exact count also guards the indexing below. The file given before the destination is
    // logged at index 2, ahead of the package name at 3, and the one given after it at 4.
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ(W("Adding File " + dir / "a.txt"), lines[2]);
    EXPECT_EQ(L"Package name: Early", lines[3]);
    EXPECT_EQ(W("Adding File " + dir / "b.txt"), lines[4]);
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());
    // The reference pack holds b.txt alone: a.txt was logged, but it came before the destination
    // and must leave no entry.
    EXPECT_EQ(ReferencePack(dir, "Early", {{dir / "b.txt", "..\\late\\"}}), TempDir::ReadFile(dir / "early.olp"));
}

TEST(BatchBuild, EmptyBatchFileCompletesAtOnce) {
    TempDir dir;
    std::string batch = InstallBatchFixture("empty.ini", dir);
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(batch, dir));
    ASSERT_TRUE(run.WaitLastLine(kCompleted));
    EXPECT_EQ((std::vector<std::wstring>{W("Processing BatchFile: " + batch), W(kCompleted)}), run.Lines());
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());
}

TEST(BatchBuild, ZeroLengthSourceShowsWarningThenFailsKeepingEarlierPacks) {
    TempDir dir;
    WriteSources(dir);
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(InstallBatchFixture("zero_length_source.ini", dir), dir));
    // The box is looked for by process and caption, as it is a window of its own and not a child
    // of the log dialog.
    HWND hwndBox = gui::WaitForWindow(run.program.Pid(), L"Warning", 15000);
    ASSERT_NE(nullptr, hwndBox);
    EXPECT_TRUE(Contains(ChildTexts(hwndBox), W("Could not find file " + dir / "zero.txt")));
    EXPECT_EQ(nullptr, GetWindow(hwndBox, GW_OWNER));  // the worker's box has no owner
    // The dialog goes on running while the box waits.
    EXPECT_FALSE(gui::Enabled(run.hwnd, IDOK));
    // The build is held up until the box is answered; only then can the error line appear in the
    // log.
    gui::Click(hwndBox, IDOK);
    ASSERT_TRUE(run.WaitLastLine(kError));
    EXPECT_TRUE(gui::Enabled(run.hwnd, IDOK));
    // The section finished before the failing one keeps its pack, byte for byte, while the failing
    // one must leave no file at all.
    EXPECT_EQ(ReferencePack(dir, "German", {{dir / "a.txt", "..\\Lang\\"}}), TempDir::ReadFile(dir / "german.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "broken.olp"));
    // Watched for 1500 ms, longer than the second or so after which a completed build closes its
    // dialog.
    ASSERT_TRUE(gui::HoldsFor([&] { return IsWindow(run.hwnd) != 0; }, 1500, "no closing by itself after a failure"));
    gui::Click(run.hwnd, IDOK);
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());
}

// Failures reported in the log: the dialog stays until OK and the exit code is 2.
TEST(BatchBuild, FailuresAreLoggedAndTheDialogWaitsForOk) {
    // Both members are functions of the folder, because each case gets its own folder only once
    // the loop runs. The tail lists just the last lines of the log, so lines before it are not
    // checked.
    struct Case {
        const char* name;
        std::string (*commandTail)(const TempDir&);
        std::vector<std::string> (*tail)(const TempDir&);
    } cases[] = {
        {"section without file keys",
         [](const TempDir& d) { return "$\"" + InstallBatchFixture("no_file_keys.ini", d) + "\""; },
         [](const TempDir&) {
             return std::vector<std::string>{"Saving Package \"German\"", "Creating Language pack: NoFiles",
                                             "Package name: NoFiles", "Could not save NoFiles", kError};
         }},
        {"section without keys",
         [](const TempDir& d) { return "$\"" + InstallBatchFixture("section_without_keys.ini", d) + "\""; },
         [](const TempDir&) {
             return std::vector<std::string>{"Creating Language pack: Empty", "No keys found in section Empty!", kError};
         }},
        {"key given twice",
         [](const TempDir& d) { return "$\"" + InstallBatchFixture("repeated_key.ini", d) + "\""; },
         [](const TempDir&) {
             return std::vector<std::string>{"Creating Language pack: Keys",
                                             "Section or key given more than once: [Keys] F1", kError};
         }},
        {"missing batch file", [](const TempDir& d) { return "$\"" + d / "missing.ini" + "\""; },
         [](const TempDir& d) {
             // The slash binds tighter than the plus, so the folder and file name are joined
             // before the text is put in front.
             return std::vector<std::string>{"Processing BatchFile: " + d / "missing.ini",
                                             "Could not find BatchFile: " + d / "missing.ini", kError};
         }},
        {"no quoted path", [](const TempDir&) { return std::string("$batch.ini"); },
         [](const TempDir&) {
             return std::vector<std::string>{"Could not read command line arguments!", kError};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSources(dir);
        BatchRun run;
        ASSERT_TRUE(run.Start(c.commandTail(dir), dir));
        ASSERT_TRUE(run.WaitLastLine(kError));
        std::vector<std::string> tail = c.tail(dir);
        std::vector<std::wstring> lines = run.Lines();
        // Without this the unsigned subtraction below would wrap for a log shorter than the tail.
        ASSERT_GE(lines.size(), tail.size());
        // Lines the tail up with the end of the log: with 7 lines and a tail of 5, tail[0] is
        // compared with lines[2].
        for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(W(tail[i]), lines[lines.size() - tail.size() + i]);
        EXPECT_TRUE(gui::Enabled(run.hwnd, IDOK));
        gui::Click(run.hwnd, IDOK);
        ASSERT_TRUE(run.program.WaitExit(5000));
        EXPECT_EQ(2u, run.program.ExitCode());
    }
}

// A build long enough to cancel: many sections, each packing a few large files.
std::string WriteLongBatch(const TempDir& dir) {
    // One file of 1 MiB serves every key. A full run would add it 150 * 4 = 600 times, about 600
    // MiB of packs, which leaves time to cancel.
    TempDir::WriteFile(dir / "big.bin", std::string(1 << 20, 'x'));
    std::string text;
    for (int s = 0; s < 150; ++s) {
        std::string name = "Pack" + std::to_string(s);
        text += "[" + name + "]\r\nDestinationFile={dir}" + name + ".olp\r\n";
        for (int k = 0; k < 4; ++k) text += "f" + std::to_string(k) + "={dir}big.bin,..\\x\\\r\n";
    }
    return InstallBatchText(text, dir, "long.ini");
}

// Keyboard alone: Escape cancels, the focus is on OK once it comes back, Tab reaches the log
// (named by the label before it), Enter closes.
TEST(BatchKeyboard, EscapeCancelsThenOkHasTheFocusAndEnterCloses) {
    TempDir dir;
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(WriteLongBatch(dir), dir));
    HWND hwndLabel = GetWindow(run.hwndList, GW_HWNDPREV);
    EXPECT_EQ(L"Build log:", gui::Text(hwndLabel));
    // Three lines in the log show that the build is under way, so Escape meets a running build and
    // not one about to start.
    ASSERT_TRUE(gui::WaitUntil([&] { return run.Lines().size() >= 3; }, 15000));
    EXPECT_FALSE(gui::Enabled(run.hwnd, IDOK));
    // Key presses go to the window that has the keyboard, so the dialog must be active before any
    // is sent.
    ASSERT_TRUE(gui::Activate(run.hwnd));
    EXPECT_EQ(run.hwndList, gui::FocusedControl(run.hwnd));  // not lost with the disabled OK
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(run.WaitLastLine("Process cancelled!"));
    EXPECT_TRUE(gui::Enabled(run.hwnd, IDOK));
    // Polled, since the focus may reach OK a moment after the cancel line is logged.
    EXPECT_TRUE(gui::WaitUntil([&] { return gui::FocusedControl(run.hwnd) == GetDlgItem(run.hwnd, IDOK); }, 3000));
    // Pack149 is the last of the 150 sections, so its absence shows that the build was cut short.
    EXPECT_FALSE(TempDir::Exists(dir / "Pack149.olp"));

    // Two steps lead from OK to the log and a third back to OK, so the dialog has three tab stops
    // in a ring.
    gui::PressKey(VK_TAB);
    gui::PressKey(VK_TAB);
    EXPECT_EQ(run.hwndList, gui::FocusedControl(run.hwnd));
    gui::PressKey(VK_TAB);
    EXPECT_EQ(GetDlgItem(run.hwnd, IDOK), gui::FocusedControl(run.hwnd));
    // Enter must be what closes the dialog, so it is first watched past the time at which a
    // completed build would have closed.
    ASSERT_TRUE(gui::HoldsFor([&] { return IsWindow(run.hwnd) != 0; }, 1200, "a cancelled build does not close by itself"));
    gui::PressKey(VK_RETURN);
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());
}

// Cancel pressed with its button: the packs saved so far stay and are whole.
TEST(BatchBuild, CancelButtonStopsAtTheNextKeyAndKeepsSavedPacks) {
    TempDir dir;
    BatchRun run;
    ASSERT_TRUE(run.StartBatch(WriteLongBatch(dir), dir));
    // Waits for the first pack's file, so that there is something saved to keep when Cancel is
    // pressed.
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::Exists(dir / "Pack0.olp"); }, 15000));
    gui::Click(run.hwnd, IDCANCEL);
    ASSERT_TRUE(run.WaitLastLine("Process cancelled!"));
    EXPECT_TRUE(IsWindow(run.hwnd));
    EXPECT_TRUE(gui::Enabled(run.hwnd, IDOK));
    PackReadBack first = ReadBackPack(dir / "Pack0.olp");
    EXPECT_EQ(4, first.header.nEntries);
    // The size proves that the pack is whole: 120 bytes once, then 780 bytes and 1048576 bytes of
    // data for each of the four entries, 4197544 in all.
    EXPECT_EQ(120u + 4 * (780u + (1u << 20)), TempDir::ReadFile(dir / "Pack0.olp").size());
    EXPECT_FALSE(TempDir::Exists(dir / "Pack149.olp"));
    gui::Click(run.hwnd, IDOK);
    ASSERT_TRUE(run.program.WaitExit(5000));
    EXPECT_EQ(2u, run.program.ExitCode());
}

}  // namespace
