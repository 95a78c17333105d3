// The unattended options of the answer file, the exit code rules, the folder mutex's name, and the shape of a
// log line.
#include <gtest/gtest.h>

#include <string>

#include "langtool/core/unattended.h"
#include "pack/fileio_os.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SetupOptions, ReadFromTheSetupSection) {
    struct Case {
        // Text placed under [SETUP]. Each key line carries its own line end, because the next
        // section header is appended straight after it.
        std::string section;
        bool bQuiet, bClose;
        int nTimeout;
        // Kept apart from the path: a log name of 300 characters sets this flag but leaves the
        // path empty, while one of 259 characters comes through whole.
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
        // The section sits between two others, and [OTHER] holds Quiet=1. A reader that ran past
        // the end of [SETUP] would turn bQuiet on in the first case, whose section is empty.
        TempDir::WriteFile(file, "[LANGUAGE]\r\nLanguage=English\r\n[SETUP]\r\n" + c.section + "[OTHER]\r\nQuiet=1\r\n");
        // A fresh object for each case, so that no value can carry over from the one before.
        SetupOptions options;
        ReadSetupOptions(system, file.c_str(), &options);
        EXPECT_EQ(c.bQuiet, options.bQuiet) << c.section;
        EXPECT_EQ(c.bClose, options.bCloseApplications) << c.section;
        EXPECT_EQ(c.nTimeout, options.nCloseTimeout) << c.section;
        EXPECT_EQ(c.bLogGiven, options.bLogGiven) << c.section;
        EXPECT_EQ(c.log, options.szLogPath) << c.section;
        // Either option is enough. The 300-character log name still counts as unattended, since
        // the flag decides and not the path.
        EXPECT_EQ(c.bQuiet || c.bLogGiven, IsUnattended(options)) << c.section;
    }
    // An answer file that does not exist gives neither quiet mode nor a log, so the run stays
    // attended.
    SetupOptions missing;
    ReadSetupOptions(system, (dir / "absent.ini").c_str(), &missing);
    EXPECT_FALSE(IsUnattended(missing));
}

TEST(SetupExitCode, AFailedLogTurnsOnlySuccessInto1707) {
    EXPECT_EQ(0, FinalExitCode(EXIT_INSTALLED, false));
    EXPECT_EQ(1707, FinalExitCode(EXIT_INSTALLED, true));
    // A run that already failed keeps its own code, so the caller learns the real cause and not
    // that the log failed too.
    EXPECT_EQ(1618, FinalExitCode(EXIT_OFFICE_RUNNING, true));
    EXPECT_EQ(12, FinalExitCode(EXIT_PACK_DAMAGED, true));
}

// 12 blames the pack's bytes only when they could all be read; what could not be read is retried (15).
TEST(SetupExitCode, AFailedInstallBlamesThePackOnlyWhenItWasReadWhole) {
    const struct {
        InstallOutcome eOutcome;
        // Of the four outcomes listed with both values, only INSTALL_PACK_DAMAGED changes its code
        // with this flag.
        bool bReadsWhole;
        int nCode;
    } cases[] = {
        {INSTALL_PACK_DAMAGED, true, EXIT_PACK_DAMAGED},  {INSTALL_PACK_DAMAGED, false, EXIT_UNREADABLE},
        {INSTALL_PACK_UNOPENED, true, EXIT_UNREADABLE},   {INSTALL_PACK_UNOPENED, false, EXIT_UNREADABLE},
        {INSTALL_PACK_UNREADABLE, true, EXIT_UNREADABLE}, {INSTALL_PACK_UNREADABLE, false, EXIT_UNREADABLE},
        {INSTALL_NOT_WRITTEN, true, EXIT_NOT_WRITTEN},    {INSTALL_NOT_WRITTEN, false, EXIT_NOT_WRITTEN},
        // Every other outcome says the same whatever the pack's bytes.
        {INSTALL_OK, true, EXIT_INSTALLED},               {INSTALL_NOT_TRUSTED, true, EXIT_NOT_TRUSTED},
        {INSTALL_TARGET_UNRESOLVED, true, EXIT_NOT_WRITTEN}, {INSTALL_JOURNAL_FAILED, false, EXIT_NOT_WRITTEN},
        {INSTALL_RECOVERY_INCOMPLETE, true, EXIT_NOT_WRITTEN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nCode, FailedInstallExitCode(c.eOutcome, c.bReadsWhole)) << c.eOutcome << " " << c.bReadsWhole;
}

TEST(SetupExitCode, PackReadsWholeOnlyWhenEveryByteIsRead) {
    TempDir dir;
    TempDir::WriteFile(dir / "big.olp", std::string(200000, 'x'));  // more than one read
    TempDir::WriteFile(dir / "empty.olp", "");
    TempDir::MakeDir(dir / "folder.olp");
    EXPECT_TRUE(PackReadsWhole(PlatformFileBackend(), (dir / "big.olp").c_str()));
    // Reaching the end without a single byte still counts as read whole; only a failure to open or
    // read does not.
    EXPECT_TRUE(PackReadsWhole(PlatformFileBackend(), (dir / "empty.olp").c_str()));
    EXPECT_FALSE(PackReadsWhole(PlatformFileBackend(), (dir / "missing.olp").c_str()));
    // The path exists here, so a mere check for existence would not be enough.
    EXPECT_FALSE(PackReadsWhole(PlatformFileBackend(), (dir / "folder.olp").c_str()));
    EXPECT_TRUE(PackOpensToRead(PlatformFileBackend(), (dir / "empty.olp").c_str()));
    EXPECT_FALSE(PackOpensToRead(PlatformFileBackend(), (dir / "missing.olp").c_str()));
    EXPECT_FALSE(PackOpensToRead(PlatformFileBackend(), (dir / "folder.olp").c_str()));
    for (FileFaultOp eOp : {FAULT_OPEN, FAULT_READ}) {
        FileFaults faults;
        // The read fault comes at the second read: a check that stopped after the first successful
        // one would return true. This needs the 200000 bytes of big.olp.
        faults.FailAt(eOp, eOp == FAULT_READ ? 2 : 1);
        EXPECT_FALSE(PackReadsWhole(faults, (dir / "big.olp").c_str())) << eOp;
    }
}

// Equal identities give one name, and the name changes with either part; it is a valid kernel object name
// (one backslash, after the namespace).
TEST(FolderMutex, NamedFromTheIdentity) {
    auto name = [](uint64_t nVolume, uint64_t nIndex) {
        char sz[96];
        FolderMutexName(nVolume, nIndex, sz, sizeof sz);
        return std::string(sz);
    };
    const std::string base = name(0x1234, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(base, name(0x1234, 0xFFFFFFFF00000001ull));
    EXPECT_NE(base, name(0x1235, 0xFFFFFFFF00000001ull));
    // The two halves of the index are swapped. A name built from their sum or exclusive or would
    // be the same for both.
    EXPECT_NE(base, name(0x1234, 0x00000001FFFFFFFFull));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(0u, base.rfind("Global\\Punctaloc.Install.", 0));
    // First and last backslash coincide, so there is exactly one; the prefix above proves that
    // there is one at all.
    EXPECT_EQ(base.find('\\'), base.rfind('\\'));
}

TEST(SetupLogLine, StampTextAndOneLine) {
    // Single-digit fields show the zero padding: month 3 becomes 03, and 45 milliseconds become
    // 045.
    LogStamp stamp = {2026, 3, 7, 9, 5, 2, 45};
    EXPECT_EQ("2026-03-07 09:05:02.045 Creating a.txt\r\n", FormatLogLine(stamp, "Creating a.txt"));
    // CR and LF each become one blank, hence the two blanks between the words. A title with a line
    // break therefore cannot split a log entry.
    EXPECT_EQ("2026-03-07 09:05:02.045 Found a.olp titled \"Two  lines\"\r\n",
              FormatLogLine(stamp, "Found a.olp titled \"Two\r\nlines\""));
    // An empty text keeps the blank after the stamp and the line end.
    EXPECT_EQ("2026-03-07 09:05:02.045 \r\n", FormatLogLine(stamp, ""));
    char sz[32];
    FormatElapsed(12034, sz, sizeof sz);
    EXPECT_STREQ("12.034", sz);
    // The milliseconds are padded to three digits: 7 gives 0.007, not 0.7.
    FormatElapsed(7, sz, sizeof sz);
    EXPECT_STREQ("0.007", sz);
}

}  // namespace
