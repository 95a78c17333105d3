// One run of the installer: the answer file's unattended options, the log, the single-instance guard,
// the quiet installation without a window, and the outcome that becomes the exit code.
#include "langtool/installer_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "langtool/core/language_list.h"
#include "langtool/dialogs.h"
#include "langtool/folder_guard.h"
#include "langtool/install_view.h"
#include "langtool/office_check.h"
#include "langtool/pack_choice.h"
#include "langtool/settings.h"
#include "pack/install.h"
#include "pack/installed.h"
#include "pack/uninstall.h"
#include "pack/pack.h"
#include "pack/transaction.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

namespace {

// The program's file version from its version resource ("0.0.0.0" without one).
void ProgramVersion(HINSTANCE hInstance, char* pszOut, size_t nSize) {
    unsigned nParts[4] = {0, 0, 0, 0};
    HRSRC hInfo = FindResourceA(hInstance, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // VS_VERSION_INFO, RT_VERSION
    HGLOBAL hData = hInfo ? LoadResource(hInstance, hInfo) : nullptr;
    const unsigned char* p = hData ? static_cast<const unsigned char*>(LockResource(hData)) : nullptr;
    DWORD nLength = hInfo ? SizeofResource(hInstance, hInfo) : 0;
    // The fixed part starts with its signature; its file version follows the structure version.
    for (DWORD i = 0; p && i + 16 <= nLength; i += 4) {
        DWORD dwSignature;
        std::memcpy(&dwSignature, p + i, 4);
        if (dwSignature != 0xFEEF04BD) continue;
        DWORD dwMs, dwLs;
        std::memcpy(&dwMs, p + i + 8, 4);
        std::memcpy(&dwLs, p + i + 12, 4);
        nParts[0] = HIWORD(dwMs), nParts[1] = LOWORD(dwMs), nParts[2] = HIWORD(dwLs), nParts[3] = LOWORD(dwLs);
        break;
    }
    std::snprintf(pszOut, nSize, "%u.%u.%u.%u", nParts[0], nParts[1], nParts[2], nParts[3]);
}

// True when a file matching the pattern in the folder (ending in a backslash) is the log's own.
bool LogIsAFileOf(SetupLog& log, const std::string& folder, const char* pszPattern) {
    WIN32_FIND_DATAA found;
    HANDLE hFind = FindFirstFileA((folder + pszPattern).c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) return false;
    bool bSame = false;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) bSame = log.IsFile((folder + found.cFileName).c_str());
    } while (!bSame && FindNextFileA(hFind, &found));
    FindClose(hFind);
    return bSame;
}

// True when the log is one of the files the run reads or writes for another purpose, found by identity:
// the answer file, a pack of the language folder (or a file the listing would read as one), or a journal
// that the start finishes. (Components, and files the command file deletes, are checked as the run comes
// to them.)
bool LogIsARunFile(SetupLog& log, const SetupContext* pContext, SystemSeam& system) {
    if (log.IsFile(pContext->szAnswerFile)) return true;
    if (pContext->szLanguageDir[0]) {
        for (const char* pszPattern : {"*.olp", "*.gz", JOURNAL_NAME})
            if (LogIsAFileOf(log, pContext->szLanguageDir, pszPattern)) return true;
    }
    char szJournals[PATH_TEXT_SIZE];
    for (int i = 0; system.GetJournalDirectory(i, szJournals, sizeof szJournals); ++i)
        if (LogIsAFileOf(log, szJournals, JOURNAL_PREFIX "*" JOURNAL_SUFFIX)) return true;
    return false;
}

struct QuietList {
    SetupLog* pLog;
    std::vector<std::string> titles;
    std::vector<std::string> untitled;  // the files listed without a title
};

void ListAndLog(const char* pszTitle, const char* pszFileName, void* pUser) {
    QuietList* pList = static_cast<QuietList*>(pUser);
    pList->titles.push_back(pszTitle);
    if (!pszTitle[0]) pList->untitled.push_back(pszFileName);
    pList->pLog->Line(IDS_LOG_PACK_FOUND, pszFileName, pszTitle);
}

// A listed file without a title that cannot even be opened (held by another program, a share gone in the
// meantime) may carry the wanted title: its path is logged and true returned.
bool UntitledPackUnreadable(FileBackend& files, const QuietList& list, const char* pszLanguageDir, SetupLog* pLog) {
    for (const std::string& name : list.untitled) {
        char szPath[PATH_TEXT_SIZE];
        if (!JoinPackagePath(pszLanguageDir, name.c_str(), szPath)) continue;
        if (PackOpensToRead(files, szPath)) continue;
        pLog->Line(IDS_CANNOT_OPEN, szPath);
        return true;
    }
    return false;
}

// Word and Excel may hold the files a run changes: they are asked to close when the answer file says so. False
// when they still run (the run is then to be tried later).
bool OfficeClosed(InstallerRun* pRun) {
    SetupLog* pLog = &pRun->log;
    if (!FindOfficeWindows(nullptr, false)) return true;
    pLog->Line(IDS_OFFICE_RUNNING);
    if (pRun->options.bCloseApplications) pLog->Line(IDS_LOG_CLOSING_OFFICE, pRun->options.nCloseTimeout);
    if (CloseOfficeAppsQuietly(pRun->options.bCloseApplications, pRun->options.nCloseTimeout)) return true;
    if (pRun->options.bCloseApplications) pLog->Line(IDS_OFFICE_RUNNING);
    return false;
}

// Action=Uninstall: the recorded language of the title taken out of the machine.
int UninstallQuietly(SetupContext* pContext, InstallerRun* pRun, const InstallSeam& seam, const char* pszTitle) {
    InstalledRecord record;
    if (FindInstalledRecord(*seam.pSystem, pszTitle, &record) == RECORD_NONE) {
        pRun->log.Line(IDS_LOG_NOT_INSTALLED, pszTitle);
        return EXIT_NOT_INSTALLED;
    }
    if (!OfficeClosed(pRun)) return EXIT_OFFICE_RUNNING;
    return UninstallExitCode(UninstallLanguage(seam, pContext->szLanguageDir, pszTitle));
}

// Action=Repair: every recorded file that is missing or changed written again from the pack the record names.
int RepairQuietly(InstallerRun* pRun, const InstallSeam& seam, const char* pszTitle) {
    InstalledRecord record;
    if (FindInstalledRecord(*seam.pSystem, pszTitle, &record) == RECORD_NONE) {
        pRun->log.Line(IDS_LOG_NOT_INSTALLED, pszTitle);
        return EXIT_NOT_INSTALLED;
    }
    if (!OfficeClosed(pRun)) return EXIT_OFFICE_RUNNING;
    return RepairExitCode(RepairLanguage(seam, pszTitle, nullptr));
}

int InstallQuietly(SetupContext* pContext, InstallerRun* pRun) {
    Win32System system;
    SetupLog* pLog = &pRun->log;
    if (pRun->options.eAction == ACTION_UNKNOWN) {
        pLog->Line(IDS_LOG_UNKNOWN_ACTION, pRun->options.szAction);
        return EXIT_NO_TITLE;
    }
    // The answer comes first: waiting for Word would not mend an answer file that names nothing.
    char szWanted[PATH_TEXT_SIZE];
    ReadAnswerLanguage(system, pContext->szAnswerFile, szWanted, sizeof szWanted);
    if (!szWanted[0]) {
        pLog->Line(IDS_LOG_NO_TITLE, pContext->szAnswerFile);
        return EXIT_NO_TITLE;
    }
    // An installation cut off in this folder is finished first, as the dialog does it.
    LogInstallView view(pLog);
    InstallSeam seam = {&view, &system};
    if (pContext->szLanguageDir[0]) RecoverInterruptedInstall(seam, pContext->szLanguageDir, nullptr);
    if (pRun->options.eAction == ACTION_UNINSTALL) return UninstallQuietly(pContext, pRun, seam, szWanted);
    if (pRun->options.eAction == ACTION_REPAIR) return RepairQuietly(pRun, seam, szWanted);

    QuietList list = {pLog, {}, {}};
    ListPackTitles(&system, pContext->szLanguageDir, ListAndLog, &list);
    const int nTitle = FindListedTitle(list.titles, szWanted);
    if (nTitle < 0) {
        pLog->Line(IDS_LOG_NO_PACK, szWanted);
        return UntitledPackUnreadable(system.Files(), list, pContext->szLanguageDir, pLog) ? EXIT_UNREADABLE : EXIT_NO_PACK;
    }
    const std::string& title = list.titles[nTitle];

    if (!OfficeClosed(pRun)) return EXIT_OFFICE_RUNNING;

    return InstallTitledPack(pContext, seam, title.c_str(), pLog);
}

}  // namespace

int RunInstaller(SetupContext* pContext) {
    const ULONGLONG nStart = GetTickCount64();
    InstallerRun run;
    std::memset(&run.options, 0, sizeof run.options);
    run.nOutcome = EXIT_CANCELLED;
    // The options come from an answer file that is read, never from one the run writes.
    Win32System system;
    if (pContext->bSilentInstall && pContext->szAnswerFile[0]) ReadSetupOptions(system, pContext->szAnswerFile, &run.options);
    // A log that is one of the run's own files would damage it (or be damaged): it is given up before a
    // line is written, and the run ends as with a log that could not be opened.
    if (run.options.bLogGiven && run.log.Open(run.options.szLogPath) && LogIsARunFile(run.log, pContext, system))
        run.log.GiveWay();
    char szVersion[64];
    ProgramVersion(static_cast<HINSTANCE>(pContext->hInstance), szVersion, sizeof szVersion);
    run.log.Line(IDS_LOG_START, szVersion, pContext->szCommandLine, pContext->szLanguageDir);

    // Taken before the folder is looked at: nothing in it is touched while another run installs from it.
    FolderGuard guard;
    FolderGuardState eGuard = guard.Take(system, pContext->szLanguageDir);
    if (eGuard == GUARD_BUSY) {
        run.log.Line(IDS_LOG_BUSY, pContext->szLanguageDir);
        run.nOutcome = EXIT_BUSY;
    } else if (eGuard == GUARD_UNREADABLE) {
        // Nothing could be listed: a share out of reach is to be tried again, not called empty.
        run.log.Line(IDS_CANNOT_OPEN, pContext->szLanguageDir);
        run.nOutcome = EXIT_UNREADABLE;
    } else if (run.options.bQuiet || run.options.eAction != ACTION_INSTALL) {
        // An uninstallation or a repair has no dialog: it runs without a window whatever Quiet says.
        run.nOutcome = InstallQuietly(pContext, &run);
    } else {
        ShowLanguageDialog(pContext, &run.log, &run.nOutcome);
    }

    int nExitCode = FinalExitCode(run.nOutcome, run.log.Failed());
    char szElapsed[32];
    FormatElapsed(GetTickCount64() - nStart, szElapsed, sizeof szElapsed);
    run.log.Line(IDS_LOG_END, nExitCode, szElapsed);
    run.log.Close();
    if (!IsUnattended(run.options)) return 0;
    // Asked again: the end line itself may be the write that failed.
    return FinalExitCode(run.nOutcome, run.log.Failed());
}
