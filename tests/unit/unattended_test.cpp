// The unattended options of the answer file, the exit code rule, and the shape of a log line.
#include <gtest/gtest.h>

#include <string>

#include "langtool/core/unattended.h"
#include "tests/support/fake_system.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SetupOptions, ReadFromTheSetupSection) {
    struct Case {
        std::string section;
        bool bQuiet, bClose;
        int nTimeout;
        bool bLogGiven;
        std::string log;
    } cases[] = {
        {"", false, false, 60, false, ""},
        {"Quiet=1\r\nLog=C:\\logs\\p.log\r\n", true, false, 60, true, "C:\\logs\\p.log"},
        {"quiet = 1 \r\nCLOSEAPPLICATIONS=1\r\nCloseTimeout=5\r\n", true, true, 5, false, ""},
        {"Quiet=yes\r\nCloseApplications=0\r\nCloseTimeout=0\r\n", false, false, 0, false, ""},
        {"Quiet=\"1\"\r\nCloseTimeout=3600\r\n", true, false, 3600, false, ""},
        // not a whole number of seconds within 0 to 3600: the default
        {"CloseTimeout=3601\r\n", false, false, 60, false, ""},
        {"CloseTimeout=-5\r\n", false, false, 60, false, ""},
        {"CloseTimeout=10s\r\n", false, false, 60, false, ""},
        {"CloseTimeout=99999999999\r\n", false, false, 60, false, ""},
        // a log name too long for a path is given, but names no file: it cannot be opened
        {"Log=" + std::string(300, 'l') + "\r\n", false, false, 60, true, ""},
        {"Log=" + std::string(259, 'l') + "\r\n", false, false, 60, true, std::string(259, 'l')},
    };
    TempDir dir;
    FakeSystem system;
    for (const Case& c : cases) {
        std::string file = dir / "answer.ini";
        TempDir::WriteFile(file, "[LANGUAGE]\r\nLanguage=English\r\n[SETUP]\r\n" + c.section + "[OTHER]\r\nQuiet=1\r\n");
        SetupOptions options;
        ReadSetupOptions(system, file.c_str(), &options);
        EXPECT_EQ(c.bQuiet, options.bQuiet) << c.section;
        EXPECT_EQ(c.bClose, options.bCloseApplications) << c.section;
        EXPECT_EQ(c.nTimeout, options.nCloseTimeout) << c.section;
        EXPECT_EQ(c.bLogGiven, options.bLogGiven) << c.section;
        EXPECT_EQ(c.log, options.szLogPath) << c.section;
        EXPECT_EQ(c.bQuiet || c.bLogGiven, IsUnattended(options)) << c.section;
    }
    SetupOptions missing;
    ReadSetupOptions(system, (dir / "absent.ini").c_str(), &missing);
    EXPECT_FALSE(IsUnattended(missing));
}

TEST(SetupExitCode, AFailedLogTurnsOnlySuccessInto1707) {
    EXPECT_EQ(0, FinalExitCode(EXIT_INSTALLED, false));
    EXPECT_EQ(1707, FinalExitCode(EXIT_INSTALLED, true));
    EXPECT_EQ(1618, FinalExitCode(EXIT_OFFICE_RUNNING, true));
    EXPECT_EQ(12, FinalExitCode(EXIT_PACK_DAMAGED, true));
}

TEST(SetupLogLine, StampTextAndOneLine) {
    LogStamp stamp = {2026, 3, 7, 9, 5, 2, 45};
    EXPECT_EQ("2026-03-07 09:05:02.045 Creating a.txt\r\n", FormatLogLine(stamp, "Creating a.txt"));
    EXPECT_EQ("2026-03-07 09:05:02.045 Found a.olp titled \"Two  lines\"\r\n",
              FormatLogLine(stamp, "Found a.olp titled \"Two\r\nlines\""));
    EXPECT_EQ("2026-03-07 09:05:02.045 \r\n", FormatLogLine(stamp, ""));
    char sz[32];
    FormatElapsed(12034, sz, sizeof sz);
    EXPECT_STREQ("12.034", sz);
    FormatElapsed(7, sz, sizeof sz);
    EXPECT_STREQ("0.007", sz);
}

}  // namespace
