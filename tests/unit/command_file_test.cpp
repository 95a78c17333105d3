// The command file: placeholders, the order of RUN and DELETE, counts, and the bounded wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pack/command_file.h"
#include "pack/transaction.h"
#include "resources/resource.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<std::string> Lines;

class CommandFileTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeSystem system;
    RecordingView view;
    std::string file;

    void SetUp() override {
        file = dir / "command.cmd";
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App");
        // Without a transaction a DELETE line deletes through the system's files: the log shows it.
        system.bLogDeletions = true;
    }
    void Write(const std::string& text) { TempDir::WriteFile(file, text); }
    // One value under [RUN] as file1, expanded.
    std::string Expand(const std::string& value) {
        Write("[RUN]\r\nfile1=" + value + "\r\n");
        return ExpandCommandValue(system, file.c_str(), "RUN", 1);
    }
    bool Process() {
        InstallSeam seam = {&view, &system};
        return ProcessCommandFile(seam, file.c_str());
    }
};

TEST_F(CommandFileTest, PlaceholdersExpandAsTheWorkedExamplesShow) {
    system.SetRegistry(ROOT_CURRENT_USER, "Software\\Slash", "E:\\Ends\\");
    system.SetRegistry(ROOT_CLASSES_ROOT, "Inner", "D:\\[]x[HKEY_LOCAL_MACHINE\\Software\\K]");
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Rel", "App");
    system.SetRegistry(ROOT_USERS, "Empty", "");
    system.SetRegistryKeyOnly(ROOT_CURRENT_CONFIG, "NoValue");
    struct Case {
        const char* value;
        const char* result;
    } cases[] = {
        {"[]tool.exe /q", "C:\\Prog\\Setup\\tool.exe /q"},
        {"[HKEY_LOCAL_MACHINE\\Software\\K]Punctr.exe", "D:\\App\\Punctr.exe"},
        // a placeholder that gives nothing would leave a path relative to the current folder: no command
        {"[HKEY_LOCAL_MACHINE\\Software\\Missing]x.dll", ""},
        {"a[b", "ab"},
        {"x]y", "x]y"},
        // several placeholders, in order; a value ending in a backslash gets no second one
        {"[][HKEY_CURRENT_USER\\Software\\Slash]a [HKEY_LOCAL_MACHINE\\Software\\K]b",
         "C:\\Prog\\Setup\\E:\\Ends\\a D:\\App\\b"},
        // a registry value is inserted verbatim: placeholders inside it are not expanded
        {"[HKEY_CLASSES_ROOT\\Inner]", "D:\\[]x[HKEY_LOCAL_MACHINE\\Software\\K]\\"},
        // so do empty or unreadable default values, alone or with more text
        {"[HKEY_USERS\\Empty]", ""},
        {"[HKEY_CURRENT_CONFIG\\NoValue]z", ""},
        {"a.exe [HKEY_USERS\\Empty]b.txt", ""},
        // and so does a value that is not an absolute directory ("App\x.exe" would be the current folder's)
        {"[HKEY_LOCAL_MACHINE\\Software\\Rel]x.exe", ""},
        {"[HKEY_LOCAL_MACHINE\\Software\\K]a [HKEY_LOCAL_MACHINE\\Software\\Missing]", ""},
        // root names match with their case; unknown ones and ones without "\" are kept as written
        {"[hkey_local_machine\\Software\\K]x", "[hkey_local_machine\\Software\\K]x"},
        {"[HKEY_NOWHERE\\K]x [HKEY_LOCAL_MACHINE\\Software\\K]", "[HKEY_NOWHERE\\K]x D:\\App\\"},
        {"[HKEY_LOCAL_MACHINE]x[]", "[HKEY_LOCAL_MACHINE]xC:\\Prog\\Setup\\"},
        // placeholders end at the first "]": they do not nest
        {"[a[b]c]", "[a[b]c]"},
        // a "[" that never closes is dropped, a lone "]" and "\" are kept
        {"[[HKEY_LOCAL_MACHINE\\Software\\K", "HKEY_LOCAL_MACHINE\\Software\\K"},
        {"a\\b]c[", "a\\b]c"},
        // a carriage return ends the line for the profile reader: what follows is another line
        {"a\rb", "a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, Expand(c.value)) << c.value;
    for (const std::string& read : system.registryReads) EXPECT_EQ("ex", read.substr(read.size() - 2)) << read;
}

TEST_F(CommandFileTest, ProgramDirectoryThatCannotBeToldGivesNoCommand) {
    system.moduleDirectory = "";
    EXPECT_EQ("", Expand("[]tool.exe"));
    EXPECT_EQ("", Expand("[]"));
}

// Unquoted, "C:\Program Files\Punctara\tool.exe a" starts C:\Program.exe when there is one: a RUN line's
// program word that holds a blank once expanded is quoted; its arguments, and DELETE paths, stay as written.
TEST_F(CommandFileTest, ExpandedProgramPathWithBlanksIsQuoted) {
    system.moduleDirectory = "C:\\Program Files\\Punctara\\";
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Orvane Braille\\App", "D:\\My App");
    system.SetRegistry(ROOT_CURRENT_USER, "Tab", "D:\\a\tb");
    struct Case {
        const char* value;
        const char* result;
    } cases[] = {
        {"[]tool.exe C:\\runlog.txt hello", "\"C:\\Program Files\\Punctara\\tool.exe\" C:\\runlog.txt hello"},
        {"[]tool.exe", "\"C:\\Program Files\\Punctara\\tool.exe\""},
        // a blank inside the placeholder's key path is no end of the program word
        {"[HKEY_LOCAL_MACHINE\\Software\\Orvane Braille\\App]bin\\x.exe /q", "\"D:\\My App\\bin\\x.exe\" /q"},
        {"[HKEY_CURRENT_USER\\Tab]x.exe", "\"D:\\a\tb\\x.exe\""},
        // the author's own quotes and arguments, quoted or not, pass through as before
        {"\"[]tool.exe\" \"a b\" c", "\"C:\\Program Files\\Punctara\\tool.exe\" \"a b\" c"},
        {"tool.exe [] \"[]x\"", "tool.exe C:\\Program Files\\Punctara\\ \"C:\\Program Files\\Punctara\\x\""},
        {"C:\\Tools\\run.exe [HKEY_LOCAL_MACHINE\\Software\\Orvane Braille\\App]", "C:\\Tools\\run.exe D:\\My App\\"},
        // a program word with a quote of its own cannot be quoted: the line is not carried out
        {"[]a\"b.exe x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, Expand(c.value)) << c.value;

    // two more characters that would not fit: the line is dropped rather than cut
    std::string fill(2047 - std::strlen("C:\\Program Files\\Punctara\\x "), 'v');
    EXPECT_EQ("", Expand("[]x " + fill));
    fill.resize(fill.size() - 2);
    EXPECT_EQ(2047u, Expand("[]x " + fill).size());

    Write("[RUN]\nfiles=1\nfile1=[]tool.exe hello\n[DELETE]\nfiles=1\nfile1=[]old file.txt\n");
    EXPECT_TRUE(Process());
    Lines expected = {"run \"C:\\Program Files\\Punctara\\tool.exe\" hello",
                      "delete C:\\Program Files\\Punctara\\old file.txt"};
    EXPECT_EQ(expected, system.log);
    // the log names the line that really started
    EXPECT_EQ("log " + std::to_string(IDS_LOG_STARTED) + " \"C:\\Program Files\\Punctara\\tool.exe\" hello",
              view.events.at(0));
}

// "DELETE [HKEY_LOCAL_MACHINE\Software\Gone]old.dll" would delete old.dll in the current folder: a
// line whose placeholder gave nothing is passed over, and the other lines are carried out.
TEST_F(CommandFileTest, LineWithAPlaceholderThatGaveNothingIsNotCarriedOut) {
    Write("[RUN]\nfiles=2\nfile1=[HKEY_LOCAL_MACHINE\\Software\\Gone]setup.exe /q\nfile2=[HKEY_LOCAL_MACHINE\\Software\\K]ok.exe\n"
          "[DELETE]\nfiles=2\nfile1=[HKEY_LOCAL_MACHINE\\Software\\Gone]old.dll\nfile2=[HKEY_LOCAL_MACHINE\\Software\\K]old.dll\n");
    EXPECT_TRUE(Process());
    Lines expected = {"run D:\\App\\ok.exe", "delete D:\\App\\old.dll"};
    EXPECT_EQ(expected, system.log);
    EXPECT_EQ(Lines({"status 26 RUN", "status 26 DELETE"}), view.Only("status"));
}

TEST_F(CommandFileTest, ExpansionOver2047CharactersIsNotRun) {
    system.SetRegistry(ROOT_LOCAL_MACHINE, "Big", "D:\\" + std::string(997, 'r'));
    std::string value2045(2045, 'v');
    EXPECT_EQ(value2045, Expand(value2045));
    // 1000 + "\" + 1046 = 2047 characters: kept whole
    EXPECT_EQ(2047u, Expand("[HKEY_LOCAL_MACHINE\\Big]" + std::string(1046, 'v')).size());
    // one more and the command would be cut: it is dropped
    EXPECT_EQ("", Expand("[HKEY_LOCAL_MACHINE\\Big]" + std::string(1047, 'v')));
    EXPECT_EQ("", Expand("[HKEY_LOCAL_MACHINE\\Big][HKEY_LOCAL_MACHINE\\Big][HKEY_LOCAL_MACHINE\\Big]"));
    // a value is read within 2046 characters: the rest of a longer line is not seen
    EXPECT_EQ(2045u, Expand(std::string(3000, 'w')).size());

    Write("[RUN]\nfiles=2\nfile1=[HKEY_LOCAL_MACHINE\\Big][HKEY_LOCAL_MACHINE\\Big][HKEY_LOCAL_MACHINE\\Big]\n"
          "file2=next.exe\n");
    EXPECT_TRUE(Process());
    Lines expected = {"run next.exe"};
    EXPECT_EQ(expected, system.log);
}

TEST_F(CommandFileTest, RunsAllCommandsInOrderThenDeletes) {
    std::string victim = dir / "victim.txt";
    TempDir::WriteFile(victim, "x");
    Write("[DELETE]\nfiles=2\nfile1=" + victim + "\nfile2=" + dir / "absent.txt" +
          "\n[RUN]\nfiles=3\nfile3=third.exe\nfile1=[]first.exe a b\n");
    Lines seenVictim;
    system.onStart = [&](const std::string&) { seenVictim.push_back(TempDir::Exists(victim) ? "there" : "gone"); };
    EXPECT_TRUE(Process());
    Lines expected = {"run C:\\Prog\\Setup\\first.exe a b", "run third.exe", "delete " + victim,
                      "delete " + dir / "absent.txt"};
    EXPECT_EQ(expected, system.log);
    EXPECT_EQ(Lines({"there", "there"}), seenVictim);
    EXPECT_FALSE(TempDir::Exists(victim));
    Lines statuses = view.Only("status");
    EXPECT_EQ(Lines({"status 26 RUN", "status 26 RUN", "status 26 DELETE", "status 26 DELETE"}), statuses);
    // each command is awaited inside its animation, and the status comes first
    Lines expectedView = {"status 26 RUN", "animation start", "animation stop",
                          "status 26 RUN", "animation start", "animation stop",
                          "status 26 DELETE", "status 26 DELETE"};
    EXPECT_EQ(expectedView, view.lines);
    // The log hears of each command's start and end and of each deletion with its outcome.
    auto Event = [](int nId, const std::string& text) { return "log " + std::to_string(nId) + " " + text; };
    Lines expectedEvents = {Event(IDS_LOG_STARTED, "C:\\Prog\\Setup\\first.exe a b"),
                            Event(IDS_LOG_ENDED, "C:\\Prog\\Setup\\first.exe a b"),
                            Event(IDS_LOG_STARTED, "third.exe"), Event(IDS_LOG_ENDED, "third.exe"),
                            Event(IDS_LOG_DELETED, victim), Event(IDS_LOG_NOT_DELETED, dir / "absent.txt")};
    EXPECT_EQ(expectedEvents, view.events);
}

// A DELETE line deletes through the files of the seam it is given: a disk that refuses the deletion is one
// double, and the line is logged as not done, the file left where it was.
TEST_F(CommandFileTest, DeletionGoesThroughTheSeamsFiles) {
    std::string victim = dir / "victim.txt";
    TempDir::WriteFile(victim, "x");
    Write("[DELETE]\nfiles=1\nfile1=" + victim + "\n");
    FileFaults faults(system);
    faults.FailAt(FAULT_REMOVE, 1);
    EXPECT_TRUE(Process());
    EXPECT_EQ(1, faults.Count(FAULT_REMOVE));
    EXPECT_TRUE(TempDir::Exists(victim));
    EXPECT_EQ(Lines({"log " + std::to_string(IDS_LOG_NOT_DELETED) + " " + victim}), view.events);
}

// Within an installation's transaction a DELETE line sets the file aside, announced in the journal first.
// When that journal line cannot be written the transaction stops: the file stays, the lines after it are
// not carried out, and the command file answers false so that the installation is rolled back.
TEST_F(CommandFileTest, DeleteLineTheJournalCannotAnnounceStopsTheRest) {
    const std::string first = dir / "first.txt", second = dir / "second.txt";
    Write("[DELETE]\r\nfiles=2\r\nfile1=" + first + "\r\nfile2=" + second + "\r\n");
    system.journalDirectories = {dir / ""};
    system.bLogDeletions = false;
    InstallSeam seam = {&view, &system};
    for (bool bJournalFails : {false, true}) {
        SCOPED_TRACE(bJournalFails ? "journal fails" : "journal written");
        TempDir::WriteFile(first, "1");
        TempDir::WriteFile(second, "2");
        view.events.clear();
        FileFaults faults(system);
        InstallTransaction transaction(system);
        ASSERT_TRUE(transaction.Begin((dir / "de.olp").c_str()));
        if (bJournalFails) faults.FailAt(FAULT_WRITE, faults.Count(FAULT_WRITE) + 1);
        EXPECT_EQ(!bJournalFails, ProcessCommandFile(seam, file.c_str(), &transaction));
        EXPECT_EQ(!bJournalFails, transaction.IsOpen());
        EXPECT_EQ(bJournalFails, TempDir::Exists(first));
        EXPECT_EQ(bJournalFails, TempDir::Exists(second));
        const Lines expected = bJournalFails ? Lines{"log " + std::to_string(IDS_LOG_NOT_DELETED) + " " + first}
                                             : Lines{"log " + std::to_string(IDS_LOG_DELETED) + " " + first,
                                                     "log " + std::to_string(IDS_LOG_DELETED) + " " + second};
        EXPECT_EQ(expected, view.events);
        if (!bJournalFails) {
            EXPECT_TRUE(transaction.Rollback(view));
        }
    }
}

TEST_F(CommandFileTest, CountsAndKeysThatDoNothing) {
    struct Case {
        const char* text;
        Lines log;
    } cases[] = {
        {"[RUN]\nfiles=0\nfile1=a.exe\n", {}},
        {"[RUN]\nfile1=a.exe\n", {}},
        {"[RUN]\nfiles=abc\nfile1=a.exe\n", {}},
        {"[RUN]\nfiles=-3\nfile1=a.exe\n", {}},
        {"[RUN]\nfiles=2x\nfile1=a.exe\nfile2=b.exe\nfile3=c.exe\n", {"run a.exe", "run b.exe"}},
        {"[RUN]\nfiles=  \"3\"\nfile1=a.exe\nfile3=c.exe\n", {"run a.exe", "run c.exe"}},
        // keys above the count are ignored; empty keys, keys without "=" and comments are skipped
        {"[RUN]\nfiles=4\nfile2=\nfile3\n;file4=x.exe\nfile5=e.exe\nfile4=d.exe\n", {"run d.exe"}},
        // "file%d" never writes a leading zero; key names compare without case
        {"[run]\nFILES=3\nfile01=z.exe\nFILE2=b.exe\n", {"run b.exe"}},
        // a line with an empty key name lists as an empty name: the keys after it still count
        {"[RUN]\nfiles=2\n=x\nfile1=a.exe\nfile2=b.exe\n", {"run a.exe", "run b.exe"}},
        // a value that expands to nothing is skipped
        {"[RUN]\nfiles=1\nfile1=[HKEY_LOCAL_MACHINE\\Nothing]\n", {}},
        // no sections at all, or no file
        {"just text\n", {}},
    };
    for (const Case& c : cases) {
        system.log.clear();
        Write(c.text);
        EXPECT_TRUE(Process()) << c.text;
        EXPECT_EQ(c.log, system.log) << c.text;
    }
    system.log.clear();
    file = dir / "missing.cmd";
    EXPECT_TRUE(Process());
    EXPECT_TRUE(system.log.empty());
}

TEST_F(CommandFileTest, HugeCountWithFewKeysFinishesAtOnce) {
    Write("[RUN]\nfiles=2147483647\nfile7=seven.exe\nfile2147483647=last.exe\n"
          "[DELETE]\nfiles=99999999999999999999\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Process());
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Lines({"run seven.exe", "run last.exe"}), system.log);
    // a handful of reads, not one per number
    EXPECT_LT(system.nProfileReads, 10);
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(ParseCommandCount, LeadingNumberOrNone) {
    struct Case {
        const char* text;
        int n;
    } cases[] = {{"0", 0},   {"3", 3},     {"2x", 2},         {"x2", 0},          {"", 0},
                 {"-1", 0},  {"+4", 4},    {" 5", 5},         {"2147483647", 2147483647},
                 {"2147483648", 2147483647}, {"99999999999999999999", 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(c.n, ParseCommandCount(c.text)) << c.text;
}

class RunAndWaitTest : public CommandFileTest {
protected:
    int Run(const char* pszCommand) {
        InstallSeam seam = {&view, &system};
        return RunAndWait(seam, pszCommand);
    }
};

TEST_F(RunAndWaitTest, WaitsInSlicesOfASecondUpToAHundred) {
    struct Case {
        int nSlices;  // slices the process runs; -1 never ends
        int nResult;
        size_t nWaits;
    } cases[] = {{0, 1, 1}, {3, 1, 4}, {99, 1, 100}, {100, 0, 100}, {-1, 0, 100}};
    for (const Case& c : cases) {
        system.waits.clear();
        view.lines.clear();
        view.events.clear();
        system.nClosed = 0;
        system.slicesToRun["tool.exe"] = c.nSlices;
        EXPECT_EQ(c.nResult, Run("tool.exe")) << c.nSlices;
        EXPECT_EQ(c.nWaits, system.waits.size()) << c.nSlices;
        for (uint32_t ms : system.waits) EXPECT_EQ(1000u, ms);
        EXPECT_EQ(1, system.nClosed) << c.nSlices;
        EXPECT_EQ(Lines({"animation start", "animation stop"}), view.lines);
        std::string end = c.nResult ? "log " + std::to_string(IDS_LOG_ENDED) : "log " + std::to_string(IDS_LOG_LEFT_RUNNING);
        EXPECT_EQ(Lines({"log " + std::to_string(IDS_LOG_STARTED) + " tool.exe", end + " tool.exe"}), view.events);
    }
}

TEST_F(RunAndWaitTest, ProcessThatDoesNotStartIsNotAwaited) {
    system.failToStart.push_back("nothing.exe");
    EXPECT_EQ(0, Run("nothing.exe"));
    EXPECT_TRUE(system.waits.empty());
    EXPECT_EQ(0, system.nClosed);
    EXPECT_EQ(Lines({"animation start", "animation stop"}), view.lines);
    EXPECT_EQ(Lines({"log " + std::to_string(IDS_LOG_NOT_STARTED) + " nothing.exe"}), view.events);
}

TEST_F(RunAndWaitTest, NextCommandStartsWhileALongOneStillRuns) {
    system.slicesToRun["long.exe"] = -1;
    Write("[RUN]\nfiles=2\nfile1=long.exe\nfile2=short.exe\n");
    EXPECT_TRUE(Process());
    EXPECT_EQ(Lines({"run long.exe", "run short.exe"}), system.log);
    EXPECT_EQ(101u, system.waits.size());
    EXPECT_EQ(2, system.nClosed);
}

}  // namespace
