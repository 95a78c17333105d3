// The pack editor: dialog 101 with its entry list and enabling rule, deletion, saving, and
// extraction with progress dialog 104.
#include "langtool/editor_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/core/editor_rules.h"
#include "langtool/core/pack_memory.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialogs.h"
#include "langtool/file_dialogs.h"
#include "langtool/install_worker.h"
#include "langtool/target_dialog.h"
#include "pack/text.h"
#include "resources/resource.h"

static SetupContext* g_pEditorContext;
static int EditorMode;  // EDITOR_MODE_NONE, _OPENED or _NEW

// The progress dialog's worker: its start record, its thread, and whether it has yet to report.
static SetupContext* g_pExtractContext;
static InstallJob g_extractJob;
static HANDLE g_hExtractThread;
static bool g_bExtractRunning;

void EnableDialogControl(HWND hwndDlg, int nId, BOOL bEnable) {
    HWND hwndControl = GetDlgItem(hwndDlg, nId);
    if (!hwndControl) return;
    if (!bEnable) {
        HWND hwndFocus = GetFocus();
        if (hwndFocus && (hwndFocus == hwndControl || IsChild(hwndControl, hwndFocus))) {
            HWND hwndNext = GetNextDlgTabItem(hwndDlg, hwndControl, FALSE);
            if (hwndNext && hwndNext != hwndControl)
                SendMessageA(hwndDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwndNext), TRUE);
        }
    }
    EnableWindow(hwndControl, bEnable);
}

void EnableEditorButtons(HWND hwnd, int nMask) {
    EnableDialogControl(hwnd, IDC_ADD, (nMask & EDITOR_BUTTON_ADD) != 0);
    EnableDialogControl(hwnd, IDC_DELETE, (nMask & EDITOR_BUTTON_DELETE) != 0);
    EnableDialogControl(hwnd, IDC_SAVE, (nMask & EDITOR_BUTTON_SAVE) != 0);
    EnableDialogControl(hwnd, IDC_TITLE, (nMask & EDITOR_BUTTON_TITLE) != 0);
    EnableDialogControl(hwnd, IDC_LIST, (nMask & EDITOR_BUTTON_LIST) != 0);
    EnableDialogControl(hwnd, IDC_EXTRACT, (nMask & EDITOR_BUTTON_EXTRACT) != 0);
}

void FormatEntryLine(char* pszOut, const char* pszSourcePath, const char* pszTargetDir) {
    FormatEntryText(pszOut, ENTRY_LINE_SIZE, pszSourcePath, pszTargetDir);
}

// The line of an entry whose text fields may lack their terminator (a loaded pack).
static void FormatEntryRecordLine(char* pszOut, const PackEntry& entry) {
    char szSource[PACK_PATH_SIZE + 1];
    char szTarget[PACK_TARGET_SIZE + 1];
    FieldText(szSource, entry.szSourcePath, PACK_PATH_SIZE);
    FieldText(szTarget, entry.szTargetDir, PACK_TARGET_SIZE);
    FormatEntryLine(pszOut, szSource, szTarget);
}

int ClearPack(HWND hwnd, SetupContext* pContext) {
    ResetPackData(pContext);
    if (hwnd) SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    return 0;
}

void RefreshEntryList(HWND hwnd, SetupContext* pContext) {
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    if (!pContext->pEntries) return;
    for (int32_t i = 0; i < pContext->header.nEntries; ++i) {
        char szLine[ENTRY_LINE_SIZE];
        FormatEntryRecordLine(szLine, pContext->pEntries[i]);
        LRESULT nLine = SendDlgItemMessageA(hwnd, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
        if (nLine >= 0) SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, nLine);
    }
}

void ShowTitleField(HWND hwnd, SetupContext* pContext) {
    char szTitle[PACK_TITLE_SIZE + 1];
    FieldText(szTitle, pContext->header.szTitle, PACK_TITLE_SIZE);
    SetDlgItemTextA(hwnd, IDC_TITLE, szTitle);
}

int DeleteSelectedEntries(HWND hwnd, SetupContext* pContext) {
    LRESULT nLines = SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETCOUNT, 0, 0);
    if (nLines <= 0) return 1;
    int* pSelected = static_cast<int*>(std::calloc(static_cast<size_t>(nLines), sizeof(int)));
    if (!pSelected) {
        ResMessageBox(hwnd, IDS_REALLOC_FAILED, IDS_WARNING, MB_OK);
        return 0;
    }
    LRESULT nSelected = SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETSELITEMS, nLines, reinterpret_cast<LPARAM>(pSelected));
    if (nSelected <= 0) {
        std::free(pSelected);
        return 1;
    }
    // Line i shows entry i, so the selected lines name the entries to remove by position.
    int bShrunk = RemoveEntriesAt(pContext, pSelected, static_cast<int>(nSelected), nullptr);
    for (LRESULT i = nSelected - 1; i >= 0; --i)
        SendDlgItemMessageA(hwnd, IDC_LIST, LB_DELETESTRING, pSelected[i], 0);
    std::free(pSelected);
    if (!bShrunk) {
        // The entries and their lines are gone alike; only the block kept its old size.
        ResMessageBox(hwnd, IDS_REALLOC_FAILED, IDS_WARNING, MB_OK);
        return 0;
    }
    return 1;
}

int SaveEditedPack(HWND hwnd, SetupContext* pContext) {
    GetDlgItemTextA(hwnd, IDC_TITLE, pContext->header.szTitle, PACK_TITLE_SIZE);
    return SavePack(pContext);
}

int ExtractPack(HWND hwnd, SetupContext* pContext) {
    if (!pContext->pEntries) return 0;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    g_hExtractThread = nullptr;
    g_bExtractRunning = false;
    INT_PTR nResult = DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance), MAKEINTRESOURCEA(IDD_EXTRACT), hwnd,
                                      ExtractProgressProc, reinterpret_cast<LPARAM>(pContext));
    // The dialog ends only after the worker reported; its last act is that report.
    if (g_hExtractThread) {
        WaitForSingleObject(g_hExtractThread, INFINITE);
        CloseHandle(g_hExtractThread);
        g_hExtractThread = nullptr;
    }
    return static_cast<int>(nResult);
}

// The close box is greyed while the worker runs, so the refusal is visible, not only silent.
static void AllowClosing(HWND hwnd, bool bAllow) {
    HMENU hMenu = GetSystemMenu(hwnd, FALSE);
    if (hMenu) EnableMenuItem(hMenu, SC_CLOSE, MF_BYCOMMAND | (bAllow ? MF_ENABLED : MF_GRAYED));
}

// Sets a dialog's caption to string 1 of the module that created it.
static void SetAppCaption(HWND hwnd) {
    char szCaption[SETUP_TEXT_SIZE];
    HINSTANCE hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    if (LoadStringA(hInstance, IDS_APP_TITLE, szCaption, sizeof szCaption) > 0) SetWindowTextA(hwnd, szCaption);
}

INT_PTR CALLBACK ExtractProgressProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        g_pExtractContext = reinterpret_cast<SetupContext*>(lParam);
        CenterWindow(hwnd, nullptr);
        SetAppCaption(hwnd);
        PostMessageA(hwnd, MSG_START_JOB, 0, 0);
        return TRUE;
    case MSG_START_JOB:
        g_extractJob.pContext = g_pExtractContext;
        g_extractJob.hwndDialog = hwnd;
        g_bExtractRunning = true;
        AllowClosing(hwnd, false);
        g_hExtractThread = StartInstallThread(&g_extractJob);
        if (!g_hExtractThread) {
            g_bExtractRunning = false;
            AllowClosing(hwnd, true);
        }
        return TRUE;
    case MSG_JOB_DONE:
        g_bExtractRunning = false;
        EndDialog(hwnd, 1);
        return TRUE;
    case MSG_JOB_FAILED:
        // The dialog stays open with the last status text; it may be closed now.
        g_bExtractRunning = false;
        AllowClosing(hwnd, true);
        return TRUE;
    case WM_COMMAND:
        // While the worker reads the pack, closing would let the editor free it: refused.
        if (LOWORD(wParam) == IDCANCEL && !g_bExtractRunning) EndDialog(hwnd, 2);
        return TRUE;
    }
    return FALSE;
}

void UpdateEditorCaption(HWND hwnd, SetupContext* pContext) {
    char szCaption[2 * SETUP_TEXT_SIZE];
    FormatEditorCaption(szCaption, sizeof szCaption, pContext->szAppTitle, pContext->szPackagePath);
    SetWindowTextA(hwnd, szCaption);
}

// The target column starts after the widest name in the list; run with the enabling rule, it
// follows every change of the list. The list redraws only when the stop moves.
static void FitEntryTabStop(HWND hwnd) {
    static INT nCurrent = 0;
    HWND hwndList = GetDlgItem(hwnd, IDC_LIST);
    HDC hdc = GetDC(hwndList);
    if (!hdc) return;
    HGDIOBJ hOld = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageA(hwndList, WM_GETFONT, 0, 0)));
    SIZE alphabet{};
    GetTextExtentPoint32A(hdc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    int nWidest = 0;
    LRESULT nLines = SendMessageA(hwndList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < nLines; ++i) {
        char szLine[ENTRY_LINE_SIZE];
        LRESULT nLength = SendMessageA(hwndList, LB_GETTEXTLEN, i, 0);
        if (nLength < 0 || nLength >= ENTRY_LINE_SIZE) continue;
        SendMessageA(hwndList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(szLine));
        const char* pTab = std::strchr(szLine, '\t');
        SIZE name{};
        GetTextExtentPoint32A(hdc, szLine, static_cast<int>(pTab ? pTab - szLine : nLength), &name);
        if (name.cx > nWidest) nWidest = name.cx;
    }
    SelectObject(hdc, hOld);
    ReleaseDC(hwndList, hdc);
    // The list's units are quarters of its font's average width, measured as the system does.
    INT nTabStop = EntryTabStop(nWidest, (alphabet.cx / 26 + 1) / 2);
    if (nTabStop == nCurrent) return;
    nCurrent = nTabStop;
    SendMessageA(hwndList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&nTabStop));
    InvalidateRect(hwndList, nullptr, TRUE);
}

// The enabling rule, run after the start and after every handled command.
static void ApplyEditorRule(HWND hwnd) {
    int nTitleLength = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TITLE));
    LRESULT nSelected = SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETSELCOUNT, 0, 0);
    int nMask = EditorButtonMask(EditorMode, nTitleLength, g_pEditorContext->header.nEntries,
                                 nSelected > 0 ? static_cast<int>(nSelected) : 0);
    if (nMask != EDITOR_MASK_KEEP) EnableEditorButtons(hwnd, nMask);
}

static void OnEditorInit(HWND hwnd, SetupContext* pContext) {
    g_pEditorContext = pContext;
    EditorMode = EDITOR_MODE_NONE;
    HICON hIcon = LoadIconA(static_cast<HINSTANCE>(pContext->hInstance), MAKEINTRESOURCEA(IDI_EDITOR));
    if (hIcon) SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    CenterWindow(hwnd, nullptr);
    EnableEditorButtons(hwnd, EDITOR_MASK_NONE);
    FitEntryTabStop(hwnd);
    // The list is multi-column; a column as wide as the list keeps each line whole on screen.
    RECT rcList;
    if (GetClientRect(GetDlgItem(hwnd, IDC_LIST), &rcList))
        SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETCOLUMNWIDTH, rcList.right, 0);
    ApplyEditorRule(hwnd);
}

// Close and Esc: the entries go without a question about saving.
static void EndEditor(HWND hwnd, INT_PTR nResult) {
    std::free(g_pEditorContext->pEntries);
    g_pEditorContext->pEntries = nullptr;
    g_pEditorContext->header.nEntries = 0;
    EndDialog(hwnd, nResult);
}

// Runs one command; false when the id is not the editor's.
static bool OnEditorCommand(HWND hwnd, int nId) {
    SetupContext* pContext = g_pEditorContext;
    switch (nId) {
    case IDOK: EndEditor(hwnd, 1); return true;
    case IDCANCEL: EndEditor(hwnd, 2); return true;
    case IDC_ADD: AddComponentFile(hwnd, pContext); return true;
    case IDC_DELETE: DeleteSelectedEntries(hwnd, pContext); return true;
    case IDC_TITLE: return true;
    case IDC_OPEN:
        if (OpenPackFile(hwnd, pContext)) EditorMode = EDITOR_MODE_OPENED;
        return true;
    case IDC_NEW:
        if (NewPackFile(hwnd, pContext)) EditorMode = EDITOR_MODE_NEW;
        return true;
    case IDC_SAVE:
        if (SaveEditedPack(hwnd, pContext))
            EditorMode = EDITOR_MODE_OPENED;
        else if (pContext->pEntries)  // a pack that could not be written is named; an empty one was never savable
            ResMessageBox(hwnd, IDS_LOG_CANNOT_SAVE, IDS_WARNING, MB_OK | MB_ICONWARNING, pContext->szPackagePath);
        return true;
    case IDC_EXTRACT: ExtractPack(hwnd, pContext); return true;
    }
    return false;
}

INT_PTR CALLBACK EditorDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnEditorInit(hwnd, reinterpret_cast<SetupContext*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (!OnEditorCommand(hwnd, LOWORD(wParam))) return FALSE;
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) {
            ApplyEditorRule(hwnd);
            FitEntryTabStop(hwnd);
        }
        return TRUE;
    }
    return FALSE;
}

int ShowEditorDialog(SetupContext* pContext) {
    return static_cast<int>(DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance), MAKEINTRESOURCEA(IDD_EDITOR),
                                            nullptr, EditorDialogProc, reinterpret_cast<LPARAM>(pContext)));
}
