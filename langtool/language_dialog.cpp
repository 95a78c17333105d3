// The installer's language selection dialog (template 105): lists the packs, runs the Office check,
// takes the user's (or the answer file's) choice and installs it on the install worker.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/core/language_list.h"
#include "langtool/core/unattended.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialog_worker.h"
#include "langtool/dialogs.h"
#include "langtool/install_view.h"
#include "langtool/install_worker.h"
#include "langtool/pack_choice.h"
#include "langtool/office_check.h"
#include "langtool/settings.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/transaction.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

#define FIRST_TICK_MS 100

struct LanguageDialogState {
    SetupContext* pContext;
    SetupLog* pLog;   // the run's log, or null
    int* pnOutcome;  // the run's outcome, or null
    UINT_PTR uTimer;
    Win32System system;
    InstallJob job;  // outlives the OK processing that starts the worker
    DialogWorker worker;
};

static LanguageDialogState s_state;

static void AddTitle(const char* pszTitle, const char* pszFileName, void* pUser) {
    SendMessageA(static_cast<HWND>(pUser), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszTitle));
    if (s_state.pLog) s_state.pLog->Line(IDS_LOG_PACK_FOUND, pszFileName, pszTitle);
}

// The run ends with this outcome.
static void EndRun(HWND hwndDlg, INT_PTR nResult, int nOutcome) {
    if (s_state.pnOutcome) *s_state.pnOutcome = nOutcome;
    EndDialog(hwndDlg, nResult);
}

static SetupLog* RunLog() { return s_state.pLog; }

static bool FillLanguageList(HWND hwndDlg, SetupContext* pContext) {
    HWND hwndList = GetDlgItem(hwndDlg, IDC_LIST);
    SendMessageA(hwndList, LB_RESETCONTENT, 0, 0);
    Win32System system;
    const bool bListed = ListPackTitles(&system, pContext->szLanguageDir, AddTitle, hwndList);
    SendMessageA(hwndList, LB_SETCURSEL, 0, 0);
    return bListed;
}

static void SetArrowCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }

// While the worker runs, OK and Cancel show that they are not available (the worker holds the close
// box); the list keeps the focus so that a screen reader is never left on a disabled button.
static void ShowWorkerRunning(HWND hwndDlg, bool bRunning) {
    EnableWindow(GetDlgItem(hwndDlg, IDOK), !bRunning);
    EnableWindow(GetDlgItem(hwndDlg, IDCANCEL), !bRunning);
    FocusControl(hwndDlg, IDC_LIST);
}

// Back to choosing after a pack that cannot be used: OK again, no message.
static void BackToChoice(HWND hwndDlg) {
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    SetArrowCursor();
    FocusControl(hwndDlg, IDC_LIST);
}

static void OnInitDialog(HWND hwndDlg, SetupContext* pContext) {
    s_state.pContext = pContext;
    // The first tick's pause runs from here: what the dialog prepares before it is shown, the list
    // included, takes none of it. The tick comes after the first paint, as a timer's message always does.
    s_state.uTimer = SetTimer(hwndDlg, DIALOG_TIMER_ID, FIRST_TICK_MS, nullptr);
    SendDlgItemMessageA(hwndDlg, IDC_ANIMATION, ACM_OPENA, 0, IDR_CLIP);
    CenterWindow(hwndDlg, nullptr);
    SetDialogCaption(hwndDlg, pContext->szAppTitle);
    // An installation cut off in this folder is finished before anything else; the status line says so.
    DialogInstallView view(hwndDlg, RunLog());
    InstallSeam seam = {&view, &s_state.system};
    if (pContext->szLanguageDir[0]) RecoverInterruptedInstall(seam, pContext->szLanguageDir, nullptr);
    if (!FillLanguageList(hwndDlg, pContext)) {
        KillTimer(hwndDlg, s_state.uTimer);
        EndRun(hwndDlg, DIALOG_NO_PACK, EXIT_NO_PACK);
    }
}

// The line of the list that the answer file's title names, found as the quiet run finds it; LB_ERR when none.
static LRESULT FindTitleLine(HWND hwndList, const char* pszTitle) {
    std::vector<std::string> titles;
    LRESULT nLines = SendMessageA(hwndList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < nLines; ++i) {
        char szLine[260] = "";
        LRESULT nLength = SendMessageA(hwndList, LB_GETTEXTLEN, i, 0);
        if (nLength >= 0 && nLength < static_cast<LRESULT>(sizeof szLine))
            SendMessageA(hwndList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(szLine));
        titles.push_back(szLine);
    }
    int nTitle = FindListedTitle(titles, pszTitle);
    return nTitle < 0 ? LB_ERR : nTitle;
}

static void OnFirstTick(HWND hwndDlg) {
    FocusControl(hwndDlg, IDC_LIST);
    KillTimer(hwndDlg, s_state.uTimer);
    if (CheckOfficeApps(hwndDlg, s_state.pContext)) {
        if (RunLog()) RunLog()->Line(IDS_OFFICE_RUNNING);
        EndRun(hwndDlg, DIALOG_DONE, EXIT_OFFICE_RUNNING);
        return;
    }
    if (!s_state.pContext->bSilentInstall) return;

    char szTitle[PATH_TEXT_SIZE];
    ReadAnswerLanguage(s_state.system, s_state.pContext->szAnswerFile, szTitle, sizeof szTitle);
    // Without a usable title the dialog waits for the user, as without an answer file.
    if (!szTitle[0]) {
        if (RunLog()) RunLog()->Line(IDS_LOG_NO_TITLE, s_state.pContext->szAnswerFile);
        return;
    }
    LRESULT nLine = FindTitleLine(GetDlgItem(hwndDlg, IDC_LIST), szTitle);
    if (nLine == LB_ERR) {
        if (RunLog()) RunLog()->Line(IDS_LOG_NO_PACK, szTitle);
        return;
    }
    SendDlgItemMessageA(hwndDlg, IDC_LIST, LB_SETCURSEL, nLine, 0);
    SendDlgItemMessageA(hwndDlg, IDOK, BM_CLICK, 0, 0);
}

static void OnOk(HWND hwndDlg) {
    SetupContext* pContext = s_state.pContext;
    HWND hwndList = GetDlgItem(hwndDlg, IDC_LIST);
    LRESULT nLine = SendMessageA(hwndList, LB_GETCURSEL, 0, 0);
    if (nLine == LB_ERR || WorkerRunning(&s_state.worker)) return;

    EnableWindow(GetDlgItem(hwndDlg, IDOK), FALSE);
    FocusControl(hwndDlg, IDC_LIST);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));

    char szBuffer[PATH_TEXT_SIZE];
    LRESULT nLength = SendMessageA(hwndList, LB_GETTEXTLEN, nLine, 0);
    if (nLength == LB_ERR || nLength >= static_cast<LRESULT>(sizeof(szBuffer))) {
        BackToChoice(hwndDlg);
        return;
    }
    SendMessageA(hwndList, LB_GETTEXT, nLine, reinterpret_cast<LPARAM>(szBuffer));

    // The choice is written before anything is loaded, so the answer file names it even when the
    // installation fails. Without an answer file there is nothing to write to.
    if (!pContext->bSilentInstall && pContext->szAnswerFile[0])
        WriteAnswerLanguage(s_state.system, pContext->szAnswerFile, szBuffer);

    // Every pack with the title is tried in list order; each that cannot be loaded is named in the
    // status line. When none loads, the choice comes back.
    DialogInstallView view(hwndDlg, RunLog());
    if (LoadPackTitled(pContext, s_state.system, szBuffer, view, RunLog()) != LOAD_OK) {
        BackToChoice(hwndDlg);
        return;
    }

    s_state.job.pPack = &pContext->pack;
    s_state.job.hwndDialog = hwndDlg;
    s_state.job.pLog = RunLog();
    ShowWorkerRunning(hwndDlg, true);
    if (!StartWorker(&s_state.worker, hwndDlg, InstallThread, &s_state.job)) {
        ShowWorkerRunning(hwndDlg, false);
        SetArrowCursor();
    }
}

static void OnCancel(HWND hwndDlg) {
    // The worker reads the entries and writes files: the run ends only after it has reported.
    if (WorkerRunning(&s_state.worker)) return;
    FreePackEntries(&s_state.pContext->pack);
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    SetArrowCursor();
    EndRun(hwndDlg, DIALOG_CANCELLED, EXIT_CANCELLED);
}

static void OnJobDone(HWND hwndDlg) {
    WorkerReported(&s_state.worker, hwndDlg);
    FreePackEntries(&s_state.pContext->pack);
    SetArrowCursor();
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    EndRun(hwndDlg, DIALOG_DONE, EXIT_INSTALLED);
}

static void OnJobFailed(HWND hwndDlg) {
    WorkerReported(&s_state.worker, hwndDlg);
    SetArrowCursor();
    ShowWorkerRunning(hwndDlg, false);
}

static INT_PTR CALLBACK LanguageDialogProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hwndDlg, reinterpret_cast<SetupContext*>(lParam));
        return TRUE;
    case WM_TIMER:
        OnFirstTick(hwndDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOk(hwndDlg);
            break;
        case IDCANCEL:
            OnCancel(hwndDlg);
            break;
        }
        return TRUE;
    case MSG_JOB_DONE:
        OnJobDone(hwndDlg);
        return TRUE;
    case MSG_JOB_FAILED:
        OnJobFailed(hwndDlg);
        return TRUE;
    }
    return FALSE;
}

int ShowLanguageDialog(SetupContext* pContext, SetupLog* pLog, int* pnOutcome) {
    s_state.pLog = pLog;
    s_state.pnOutcome = pnOutcome;
    return static_cast<int>(WorkerDialogBox(&s_state.worker, CLOSE_BOX_GREYED,
                                            static_cast<HINSTANCE>(pContext->hInstance), IDD_LANGUAGE, nullptr,
                                            LanguageDialogProc, reinterpret_cast<LPARAM>(pContext)));
}
