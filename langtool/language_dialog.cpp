// The installer's language selection dialog (template 105): lists the packs, runs the Office check,
// takes the user's (or the answer file's) choice and installs it on the install worker.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "langtool/app_messages.h"
#include "langtool/core/language_list.h"
#include "langtool/dialogs.h"
#include "langtool/install_view.h"
#include "langtool/install_worker.h"
#include "langtool/office_check.h"
#include "langtool/settings.h"
#include "common/center_window.h"
#include "pack/pack.h"
#include "pack/transaction.h"
#include "pack/win32/win32_system.h"
#include "resources/resource.h"

#define FIRST_TICK_MS 100

static Win32System s_system;
static SetupContext* s_pContext;
static UINT_PTR s_uTimer;
static InstallJob s_job;  // outlives the OK processing that starts the worker
// Set while InstallThread runs; only the dialog thread reads and writes it.
static bool s_bWorkerRunning;

INT_PTR CALLBACK LanguageDialogProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
int FillLanguageList(HWND hwndDlg, SetupContext* pContext);
void MapTitleToFile(HWND hwndDlg, SetupContext* pContext, char* pszBuffer);

int ShowLanguageDialog(SetupContext* pContext) {
    return static_cast<int>(DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance),
                                            MAKEINTRESOURCEA(IDD_LANGUAGE), nullptr,
                                            LanguageDialogProc, reinterpret_cast<LPARAM>(pContext)));
}

static void AddTitle(const char* pszTitle, void* pUser) {
    SendMessageA(static_cast<HWND>(pUser), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszTitle));
}

int FillLanguageList(HWND hwndDlg, SetupContext* pContext) {
    HWND hwndList = GetDlgItem(hwndDlg, IDC_LIST);
    SendMessageA(hwndList, LB_RESETCONTENT, 0, 0);
    int nResult = ListPackTitles(&s_system, pContext->szLanguageDir, AddTitle, hwndList);
    SendMessageA(hwndList, LB_SETCURSEL, 0, 0);
    return nResult;
}

void MapTitleToFile(HWND, SetupContext* pContext, char* pszBuffer) {
    MapTitleToFileName(&s_system, pContext->szLanguageDir, pszBuffer);
}

// Moves the keyboard focus the way the dialog manager does, keeping the default button right.
static void FocusControl(HWND hwndDlg, int nId) {
    SendMessageA(hwndDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwndDlg, nId)), TRUE);
}

static void SetArrowCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }

// While the worker runs, OK, Cancel and the close box show that they are not available; the list
// keeps the focus so that a screen reader is never left on a disabled button.
static void ShowWorkerRunning(HWND hwndDlg, bool bRunning) {
    s_bWorkerRunning = bRunning;
    EnableWindow(GetDlgItem(hwndDlg, IDOK), !bRunning);
    EnableWindow(GetDlgItem(hwndDlg, IDCANCEL), !bRunning);
    EnableMenuItem(GetSystemMenu(hwndDlg, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (bRunning ? MF_GRAYED : MF_ENABLED));
    FocusControl(hwndDlg, IDC_LIST);
}

// Back to choosing after a pack that cannot be used: OK again, no message.
static void BackToChoice(HWND hwndDlg) {
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    SetArrowCursor();
    FocusControl(hwndDlg, IDC_LIST);
}

static void FreeEntries() {
    if (s_pContext->pEntries) {
        free(s_pContext->pEntries);
        s_pContext->pEntries = nullptr;
    }
}

static void OnInitDialog(HWND hwndDlg, SetupContext* pContext) {
    s_pContext = pContext;
    s_bWorkerRunning = false;
    SendDlgItemMessageA(hwndDlg, IDC_ANIMATION, ACM_OPENA, 0, IDR_CLIP);
    CenterWindow(hwndDlg, nullptr);
    char szCaption[260];
    if (LoadStringA(static_cast<HINSTANCE>(pContext->hInstance), IDS_APP_TITLE, szCaption,
                    sizeof(szCaption)))
        SetWindowTextA(hwndDlg, szCaption);
    // An installation cut off in this folder is finished before anything else; the status line says so.
    DialogInstallView view(hwndDlg);
    InstallSeam seam = {&view, &s_system};
    RecoverInterruptedInstall(seam, pContext->szLanguageDir, nullptr);
    if (FillLanguageList(hwndDlg, pContext))
        s_uTimer = SetTimer(hwndDlg, 1, FIRST_TICK_MS, nullptr);
    else
        EndDialog(hwndDlg, 0);
}

static void OnFirstTick(HWND hwndDlg) {
    FocusControl(hwndDlg, IDC_LIST);
    KillTimer(hwndDlg, s_uTimer);
    if (CheckOfficeApps(hwndDlg, s_pContext)) {
        EndDialog(hwndDlg, 1);
        return;
    }
    if (!s_pContext->bSilentInstall) return;

    char szTitle[260];
    GetPrivateProfileStringA("LANGUAGE", "Language", "", szTitle, sizeof(szTitle),
                             s_pContext->szAnswerFile);
    if (!szTitle[0]) return;
    LRESULT nLine = SendDlgItemMessageA(hwndDlg, IDC_LIST, LB_FINDSTRINGEXACT,
                                        static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(szTitle));
    if (nLine == LB_ERR) return;
    SendDlgItemMessageA(hwndDlg, IDC_LIST, LB_SETCURSEL, nLine, 0);
    SendDlgItemMessageA(hwndDlg, IDOK, BM_CLICK, 0, 0);
}

static void OnOk(HWND hwndDlg) {
    SetupContext* pContext = s_pContext;
    HWND hwndList = GetDlgItem(hwndDlg, IDC_LIST);
    LRESULT nLine = SendMessageA(hwndList, LB_GETCURSEL, 0, 0);
    if (nLine == LB_ERR || s_bWorkerRunning) return;

    EnableWindow(GetDlgItem(hwndDlg, IDOK), FALSE);
    FocusControl(hwndDlg, IDC_LIST);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));

    char szBuffer[260];
    LRESULT nLength = SendMessageA(hwndList, LB_GETTEXTLEN, nLine, 0);
    if (nLength == LB_ERR || nLength >= static_cast<LRESULT>(sizeof(szBuffer))) {
        BackToChoice(hwndDlg);
        return;
    }
    SendMessageA(hwndList, LB_GETTEXT, nLine, reinterpret_cast<LPARAM>(szBuffer));

    // The choice is written before anything is loaded, so the answer file names it even when the
    // installation fails. Without an answer file there is nothing to write to.
    if (!pContext->bSilentInstall && pContext->szAnswerFile[0])
        WritePrivateProfileStringA("LANGUAGE", "Language", szBuffer, pContext->szAnswerFile);

    MapTitleToFile(hwndDlg, pContext, szBuffer);
    // A directory and file name too long for the package path are refused like a pack that
    // cannot be loaded.
    if (!JoinPackagePath(pContext->szLanguageDir, szBuffer, pContext->szPackagePath)) {
        BackToChoice(hwndDlg);
        return;
    }
    SaveLanguageFile(BaseNameOf(pContext->szPackagePath));
    if (!LoadPack(pContext)) {
        BackToChoice(hwndDlg);
        return;
    }

    s_job.pContext = pContext;
    s_job.hwndDialog = hwndDlg;
    ShowWorkerRunning(hwndDlg, true);
    HANDLE hThread = StartInstallThread(&s_job);
    if (!hThread) {
        ShowWorkerRunning(hwndDlg, false);
        SetArrowCursor();
        return;
    }
    CloseHandle(hThread);
}

static void OnCancel(HWND hwndDlg) {
    // The worker reads the entries and writes files: the run ends only after it has reported.
    if (s_bWorkerRunning) return;
    FreeEntries();
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    SetArrowCursor();
    EndDialog(hwndDlg, 2);
}

static void OnJobDone(HWND hwndDlg) {
    s_bWorkerRunning = false;
    FreeEntries();
    if (IsCompressedPackPath(s_pContext->szPackagePath)) {
        char szCopy[260];
        strcpy(szCopy, s_pContext->szPackagePath);
        szCopy[strlen(szCopy) - 3] = '\0';
        DeleteFileA(szCopy);
    }
    SetArrowCursor();
    EnableWindow(GetDlgItem(hwndDlg, IDOK), TRUE);
    EndDialog(hwndDlg, 1);
}

static void OnJobFailed(HWND hwndDlg) {
    SetArrowCursor();
    ShowWorkerRunning(hwndDlg, false);
}

INT_PTR CALLBACK LanguageDialogProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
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
