// Unattended installation: the answer file's [SETUP] options, the run's exit codes, and the log's line shape.
#include "langtool/core/unattended.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "pack/fileio.h"
#include "pack/text.h"

namespace {

// Turns the answer file's text into options, and a run's outcome into one exit code and log text.
// Profile values are read as strings with an empty default, so a missing key and an empty one look
// alike. Each outcome function ends in EXIT_NOT_WRITTEN for the cases it does not single out, and
// FinalExitCode then adjusts only a success.
const char SECTION[] = "SETUP";
const char LANGUAGE_SECTION[] = "LANGUAGE";
const char LANGUAGE_KEY[] = "Language";

bool SwitchOn(SystemSeam& system, const char* pszKey, const char* pszFile) {
    char szValue[16];
    system.ReadProfileText(SECTION, pszKey, "", szValue, sizeof szValue, pszFile);
    // The whole value must match, so "01" or "yes" leaves the switch off.
    return std::strcmp(szValue, "1") == 0;
}

int ReadTimeout(SystemSeam& system, const char* pszFile) {
    char szValue[16];
    system.ReadProfileText(SECTION, "CloseTimeout", "", szValue, sizeof szValue, pszFile);
    // Four digits are enough for 3600 and keep n far from overflow; "00060" therefore gives the
    // default although its number is in range.
    if (!szValue[0] || std::strlen(szValue) > 4) return SETUP_CLOSE_TIMEOUT_DEFAULT;
    int n = 0;
    for (const char* p = szValue; *p; ++p) {
        if (*p < '0' || *p > '9') return SETUP_CLOSE_TIMEOUT_DEFAULT;
        n = n * 10 + (*p - '0');
    }
    // "3600" is kept and "3601" becomes 60, not the maximum; "0" stays 0, a valid timeout.
    return n <= SETUP_CLOSE_TIMEOUT_MAX ? n : SETUP_CLOSE_TIMEOUT_DEFAULT;
}

}  // namespace

void ReadSetupOptions(SystemSeam& system, const char* pszAnswerFile, SetupOptions* pOptions) {
    std::memset(pOptions, 0, sizeof *pOptions);
    pOptions->bQuiet = SwitchOn(system, "Quiet", pszAnswerFile);
    pOptions->bCloseApplications = SwitchOn(system, "CloseApplications", pszAnswerFile);
    pOptions->nCloseTimeout = ReadTimeout(system, pszAnswerFile);
    system.ReadProfileText(SECTION, "Action", "", pOptions->szAction, sizeof pOptions->szAction, pszAnswerFile);
    const char* pszAction = pOptions->szAction;
    // A misspelt action becomes ACTION_UNKNOWN, so the caller can tell it from a missing one,
    // which means install.
    pOptions->eAction = !pszAction[0] || EqualsNoCase(pszAction, "Install") ? ACTION_INSTALL
                        : EqualsNoCase(pszAction, "Uninstall")             ? ACTION_UNINSTALL
                        : EqualsNoCase(pszAction, "Repair")                ? ACTION_REPAIR
                                                                           : ACTION_UNKNOWN;
    // Read with room to spare: a name cut to fit would log into another file.
    char szLog[4 * PATH_TEXT_SIZE];
    system.ReadProfileText(SECTION, "Log", "", szLog, sizeof szLog, pszAnswerFile);
    // Taken from the text before it is fitted into szLogPath, so a name too long for that field
    // still counts as given and IsUnattended still holds.
    pOptions->bLogGiven = szLog[0] != '\0';
    CopyText(pOptions->szLogPath, PATH_TEXT_SIZE, szLog);
}

void ReadAnswerLanguage(SystemSeam& system, const char* pszAnswerFile, char* pszOut, uint32_t nSize) {
    system.ReadProfileText(LANGUAGE_SECTION, LANGUAGE_KEY, "", pszOut, nSize, pszAnswerFile);
}

bool WriteAnswerLanguage(SystemSeam& system, const char* pszAnswerFile, const char* pszTitle) {
    return system.WriteProfileText(LANGUAGE_SECTION, LANGUAGE_KEY, pszTitle, pszAnswerFile) != 0;
}

int FailedInstallExitCode(InstallOutcome eOutcome, bool bPackReadsWhole) {
    switch (eOutcome) {
    case INSTALL_OK: return EXIT_INSTALLED;
    case INSTALL_PACK_UNOPENED:
    case INSTALL_PACK_UNREADABLE: return EXIT_UNREADABLE;
    case INSTALL_NOT_TRUSTED: return EXIT_NOT_TRUSTED;
    case INSTALL_NOT_RECORDED_PACK: return EXIT_SOURCE_UNUSABLE;
    case INSTALL_PACK_DAMAGED: return bPackReadsWhole ? EXIT_PACK_DAMAGED : EXIT_UNREADABLE;
    case INSTALL_RECOVERY_INCOMPLETE:
    case INSTALL_TARGET_UNRESOLVED:
    case INSTALL_NOT_WRITTEN:
    case INSTALL_JOURNAL_FAILED: break;
    }
    // A value outside the enumeration also ends here, so no unforeseen outcome is reported as
    // success.
    return EXIT_NOT_WRITTEN;
}

int UninstallExitCode(UninstallOutcome eOutcome) {
    switch (eOutcome) {
    case UNINSTALL_OK: return EXIT_INSTALLED;
    case UNINSTALL_NOT_INSTALLED: return EXIT_NOT_INSTALLED;
    case UNINSTALL_RECORD_DAMAGED:
    case UNINSTALL_RECOVERY_INCOMPLETE:
    case UNINSTALL_NOT_REMOVED:
    case UNINSTALL_JOURNAL_FAILED: break;
    }
    return EXIT_NOT_WRITTEN;
}

int RepairExitCode(RepairOutcome eOutcome) {
    switch (eOutcome) {
    case REPAIR_OK: return EXIT_INSTALLED;
    case REPAIR_NOT_INSTALLED: return EXIT_NOT_INSTALLED;
    case REPAIR_SOURCE_UNUSABLE: return EXIT_SOURCE_UNUSABLE;
    case REPAIR_RECORD_DAMAGED:
    case REPAIR_FAILED: break;
    }
    return EXIT_NOT_WRITTEN;
}

bool PackReadsWhole(FileBackend& files, const char* pszPath) {
    int64_t nLength = -1;
    PackFile* pFile = PackOpenToRead(files, pszPath, &nLength);
    if (!pFile) return false;
    static const size_t BLOCK = 64 * 1024;
    // With nothrow a failed allocation gives null instead of an exception, so the file is still
    // closed below and the answer is false.
    std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK]);
    int64_t nRead = 0;
    if (block) {
        while (nRead < nLength) {
            size_t n = PackRead(block.get(), BLOCK, pFile);
            // A read that yields nothing before the full length must end the loop, which would
            // otherwise spin forever; nRead then stays short and the result is false.
            if (n == 0) break;
            nRead += static_cast<int64_t>(n);
        }
    }
    PackClose(pFile);
    // A file of length 0 passes without a read, as 0 >= 0.
    return block && nRead >= nLength;
}

bool PackOpensToRead(FileBackend& files, const char* pszPath) {
    int64_t nLength = -1;
    PackFile* pFile = PackOpenToRead(files, pszPath, &nLength);
    PackClose(pFile);
    return pFile != nullptr;
}

void FolderMutexName(uint64_t nVolume, uint64_t nIndex, char* pszOut, size_t nSize) {
    // Zero padding gives both numbers 16 hex digits, so 0x1A becomes 000000000000001a. The name
    // takes 58 characters, so nSize must be at least 59; a cut name could be shared by different
    // folders.
    std::snprintf(pszOut, nSize, "Global\\Punctaloc.Install.%016" PRIx64 ".%016" PRIx64, nVolume, nIndex);
}

int FinalExitCode(int nOutcome, bool bLogFailed) {
    return nOutcome == EXIT_INSTALLED && bLogFailed ? EXIT_INSTALLED_LOG_FAILED : nOutcome;
}

std::string FormatLogLine(const LogStamp& s, const char* pszText) {
    char szStamp[64];
    std::snprintf(szStamp, sizeof szStamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", s.nYear, s.nMonth, s.nDay,
                  s.nHour, s.nMinute, s.nSecond, s.nMilliseconds);
    std::string line = szStamp;
    for (const char* p = pszText; *p; ++p) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20, turning accented letters into blanks.
        unsigned char c = static_cast<unsigned char>(*p);
        line += c < 0x20 || c == 0x7F ? ' ' : *p;
    }
    line += "\r\n";
    return line;
}

void FormatElapsed(uint64_t nMilliseconds, char* pszOut, size_t nSize) {
    // The remainder needs its leading zeros: 5007 ms gives 5 and 7, written "5.007" and not "5.7".
    std::snprintf(pszOut, nSize, "%" PRIu64 ".%03u", nMilliseconds / 1000,
                  static_cast<unsigned>(nMilliseconds % 1000));
}
