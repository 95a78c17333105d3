// Unattended installation: the answer file's [SETUP] options and [LANGUAGE] choice, the run's exit codes, and the
// log's line shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/install.h"
#include "pack/installed.h"
#include "pack/seam.h"
#include "pack/setup_context.h"

// Exit codes of an installer run whose answer file asks for Quiet=1 or a Log= (otherwise the run
// ends with 0 as it always has). 1602, 1618 and 1707 are the installer codes deployment tools
// already know: cancelled by the user, "retry later", and success.
enum SetupExitCode {
    EXIT_INSTALLED = 0,
    EXIT_NO_TITLE = 10,             // the answer file cannot be read or names no title
    EXIT_NO_PACK = 11,              // no pack carries that title (or the folder holds no pack)
    EXIT_PACK_DAMAGED = 12,         // no pack with the title can be loaded, or it proved damaged
    EXIT_NOT_WRITTEN = 13,          // a component was not written, or its target could not be found
    EXIT_BUSY = 14,                 // another Punctaloc installs into the same language folder
    EXIT_UNREADABLE = 15,           // the folder or a pack could not be read, for a cause other than its bytes
    EXIT_NOT_TRUSTED = 16,          // the policy refused the pack: not signed by a trusted key; nothing written
    EXIT_CANCELLED = 1602,          // a person cancelled the run
    EXIT_NOT_INSTALLED = 1605,      // Action=Uninstall or Repair: no language of that title is installed
    EXIT_SOURCE_UNUSABLE = 1612,    // Action=Repair: the pack installed from is gone, changed or refused by the policy
    EXIT_OFFICE_RUNNING = 1618,     // Word or Excel is running: nothing installed, try again later
    EXIT_INSTALLED_LOG_FAILED = 1707  // installed, but the log could not be opened or written
};

#define SETUP_CLOSE_TIMEOUT_DEFAULT 60
#define SETUP_CLOSE_TIMEOUT_MAX 3600

// What key "Action" of section "SETUP" asks for: an installation when it is missing or empty.
enum SetupAction { ACTION_INSTALL, ACTION_UNINSTALL, ACTION_REPAIR, ACTION_UNKNOWN };

// Section "SETUP" of the answer file.
struct SetupOptions {
    SetupAction eAction;      // Action=Install, Uninstall or Repair (any letter case)
    char szAction[32];        // the value as written, cut to fit (for the log)
    bool bQuiet;              // Quiet=1: no window, nothing waits for a person
    bool bCloseApplications;  // CloseApplications=1: Word and Excel are asked to close (quiet runs)
    int nCloseTimeout;        // CloseTimeout: seconds to wait for them, 0 to 3600
    bool bLogGiven;           // Log= names a file
    char szLogPath[PATH_TEXT_SIZE];  // that file; empty when its name is longer than 259 characters
};

// Reads section "SETUP" of pszAnswerFile. A switch is on only for the value "1"; a CloseTimeout that
// is not a whole number of seconds within 0 to 3600 is the default, 60.
void ReadSetupOptions(SystemSeam& system, const char* pszAnswerFile, SetupOptions* pOptions);

// The title that key "Language" of section "LANGUAGE" names (empty when none) into pszOut of nSize bytes.
void ReadAnswerLanguage(SystemSeam& system, const char* pszAnswerFile, char* pszOut, uint32_t nSize);
// Writes the chosen title under that key; true when it was written.
bool WriteAnswerLanguage(SystemSeam& system, const char* pszAnswerFile, const char* pszTitle);

// With either option the run reports its outcome in the exit code.
inline bool IsUnattended(const SetupOptions& options) { return options.bQuiet || options.bLogGiven; }

// The exit code of an installation that ended with eOutcome: 16 only for the signing policy's refusal. 12 blames
// the pack's own bytes, so it is given only when the whole file could be read (bPackReadsWhole); a pack that could
// not be opened or read to its end (a share out of reach, a read error, a file held by another program), at
// whatever step of the run, gives 15, which a deployment tool retries.
int FailedInstallExitCode(InstallOutcome eOutcome, bool bPackReadsWhole);
// The exit codes of an uninstallation and of a repair.
int UninstallExitCode(UninstallOutcome eOutcome);
int RepairExitCode(RepairOutcome eOutcome);
// True when the file at pszPath opens for reading and every byte of its length can be read.
bool PackReadsWhole(FileBackend& files, const char* pszPath);
// True when the file at pszPath opens for reading (nothing is read).
bool PackOpensToRead(FileBackend& files, const char* pszPath);

// The name of the installer's mutex for the language folder of this identity: every spelling of one folder
// on one machine gives the same name. In the global namespace, so that runs in other sessions (a deployment
// service's included) see it. Into pszOut of nSize bytes.
// (nVolume, nIndex: the folder's identity, GetFolderIdentity of the seam.)
void FolderMutexName(uint64_t nVolume, uint64_t nIndex, char* pszOut, size_t nSize);

// The exit code once the run is over: a log that failed turns success into 1707 and changes no failure.
int FinalExitCode(int nOutcome, bool bLogFailed);

struct LogStamp {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond, nMilliseconds;
};

// One line of the log: "YYYY-MM-DD HH:MM:SS.mmm text" and CR LF. Control characters in the text
// (a title may hold a line break) become blanks, so every event stays one line.
std::string FormatLogLine(const LogStamp& stamp, const char* pszText);

// Elapsed milliseconds as seconds with three decimals ("12.034") into pszOut of nSize bytes.
void FormatElapsed(uint64_t nMilliseconds, char* pszOut, size_t nSize);
