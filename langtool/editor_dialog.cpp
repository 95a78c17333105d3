// The pack editor (template 101): its entry list and enabling rule, and its commands Open..., New...,
// Add..., Delete, Save and Extract, which ask through the file dialogs, the target directory dialog
// and the extraction progress dialog.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/center_window.h"
#include "langtool/app_messages.h"
#include "langtool/core/editor_rules.h"
#include "langtool/dialog_utils.h"
#include "langtool/dialogs.h"
#include "langtool/extract_dialog.h"
#include "langtool/file_dialogs.h"
#include "langtool/settings.h"
#include "langtool/target_dialog.h"
#include "pack/fileio_os.h"
#include "pack/pack_memory.h"
#include "pack/text.h"
#include "resources/resource.h"

#define ENTRY_LINE_SIZE (PACK_PATH_SIZE + PACK_TARGET_SIZE + 2)  // room for any entry's line

struct EditorDialogState {
    SetupContext* pContext;
    int EditorMode;  // EDITOR_MODE_NONE, _OPENED or _NEW
    INT nTabStop;    // the list's target column, in dialog units
};

static EditorDialogState s_state;

static void EnableEditorButtons(HWND hwnd, int nMask) {
    EnableDialogControl(hwnd, IDC_ADD, (nMask & EDITOR_BUTTON_ADD) != 0);
    EnableDialogControl(hwnd, IDC_DELETE, (nMask & EDITOR_BUTTON_DELETE) != 0);
    EnableDialogControl(hwnd, IDC_SAVE, (nMask & EDITOR_BUTTON_SAVE) != 0);
    EnableDialogControl(hwnd, IDC_TITLE, (nMask & EDITOR_BUTTON_TITLE) != 0);
    EnableDialogControl(hwnd, IDC_LIST, (nMask & EDITOR_BUTTON_LIST) != 0);
    EnableDialogControl(hwnd, IDC_EXTRACT, (nMask & EDITOR_BUTTON_EXTRACT) != 0);
}

static void FormatEntryLine(char* pszOut, const char* pszSourcePath, const char* pszTargetDir) {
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

static int ClearPack(HWND hwnd, SetupContext* pContext) {
    ResetPackData(&pContext->pack);
    if (hwnd) SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    return 0;
}

static void RefreshEntryList(HWND hwnd, SetupContext* pContext) {
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
    if (!pContext->pack.pEntries) return;
    for (int32_t i = 0; i < pContext->pack.header.nEntries; ++i) {
        char szLine[ENTRY_LINE_SIZE];
        FormatEntryRecordLine(szLine, pContext->pack.pEntries[i]);
        LRESULT nLine = SendDlgItemMessageA(hwnd, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
        if (nLine >= 0) SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, nLine);
    }
}

static void ShowTitleField(HWND hwnd, SetupContext* pContext) {
    char szTitle[PACK_TITLE_SIZE + 1];
    FieldText(szTitle, pContext->pack.header.szTitle, PACK_TITLE_SIZE);
    SetDlgItemTextA(hwnd, IDC_TITLE, szTitle);
}

static int DeleteSelectedEntries(HWND hwnd, SetupContext* pContext) {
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
    int bShrunk = RemoveEntriesAt(&pContext->pack, pSelected, static_cast<int>(nSelected), nullptr);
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

static int SaveEditedPack(HWND hwnd, SetupContext* pContext) {
    GetDlgItemTextA(hwnd, IDC_TITLE, pContext->pack.header.szTitle, PACK_TITLE_SIZE);
    return SavePack(PlatformFileBackend(), &pContext->pack);
}

static int ExtractPack(HWND hwnd, SetupContext* pContext) {
    if (!pContext->pack.pEntries) return 0;
    return ShowExtractDialog(hwnd, pContext);
}

static void UpdateEditorCaption(HWND hwnd, SetupContext* pContext) {
    char szCaption[2 * PATH_TEXT_SIZE];
    FormatEditorCaption(szCaption, sizeof szCaption, pContext->szAppTitle, pContext->pack.szPackagePath);
    SetWindowTextA(hwnd, szCaption);
}

static void FillEntryFromFile(PackEntry* pEntry, const char* pszPath) {
    std::snprintf(pEntry->szSourcePath, sizeof pEntry->szSourcePath, "%s", pszPath);
    const int32_t nLength = GetFileLength(PlatformFileBackend(), pszPath);
    pEntry->nDataSize = nLength < 0 ? 0 : nLength;
}

// The duplicate's entry and line p take the chosen file in place, after the user agreed.
static int ReplaceEntry(HWND hwnd, SetupContext* pContext, int p, const char* pszPath) {
    if (ResMessageBox(hwnd, IDS_FILE_EXISTS, IDS_WARNING, MB_YESNO) == IDNO) return 0;
    PackEntry* pEntry = &pContext->pack.pEntries[p];
    if (!EditTargetDirectory(hwnd, pContext, pEntry)) return 0;
    FillEntryFromFile(pEntry, pszPath);
    char szLine[ENTRY_LINE_SIZE];
    FormatEntryLine(szLine, pEntry->szSourcePath, pEntry->szTargetDir);
    // The new line goes in before the old one leaves, so the list never loses a line.
    if (SendDlgItemMessageA(hwnd, IDC_LIST, LB_INSERTSTRING, p, reinterpret_cast<LPARAM>(szLine)) >= 0)
        SendDlgItemMessageA(hwnd, IDC_LIST, LB_DELETESTRING, p + 1, 0);
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, p);
    return 1;
}

// One of the editor's file dialogs: its request with the title, filter and folder it points to.
struct EditorFileDialog {
    FileDialogRequest request;
    char szTitle[200];
    char szFilter[200];
    char szFolder[2 * MAX_PATH];
};

// Fills the request from string-table entries nTitleId and nFilterId (a filter whose last character
// separates its parts) and the folder the dialog opens in.
static void PrepareFileDialog(EditorFileDialog* pDialog, const SetupContext* pContext, int nTitleId, int nFilterId,
                              const char* pszFolder) {
    std::memset(pDialog, 0, sizeof *pDialog);
    HINSTANCE hInstance = static_cast<HINSTANCE>(pContext->hInstance);
    LoadUiString(hInstance, static_cast<UINT>(nTitleId), pDialog->szTitle, sizeof pDialog->szTitle);
    LoadUiString(hInstance, static_cast<UINT>(nFilterId), pDialog->szFilter, sizeof pDialog->szFilter);
    MakeFilterPairs(pDialog->szFilter);
    CopyBounded(pDialog->szFolder, sizeof pDialog->szFolder, pszFolder);
    pDialog->request.hInstance = hInstance;
    pDialog->request.pszTitle = pDialog->szTitle;
    pDialog->request.pszFilter = pDialog->szFilter;
    pDialog->request.pszInitialDir = pDialog->szFolder;
}

// Add...: appends the chosen file's entry, or replaces the entry of the same name; 1 when one was.
static int AddChosenComponent(HWND hwnd, SetupContext* pContext) {
    char szInitialDir[MAX_PATH];
    if (!LoadInitialDir(szInitialDir)) CopyBounded(szInitialDir, sizeof szInitialDir, pContext->szLanguageDir);
    EditorFileDialog dialog;
    PrepareFileDialog(&dialog, pContext, IDS_ADD_COMPONENT_TITLE, IDS_COMPONENT_FILTER, szInitialDir);
    FileDialogRequest& request = dialog.request;
    if (!PromptOpenFile(hwnd, &request, 1)) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }

    int p = FindEntryByBaseName(&pContext->pack, BaseNameOf(request.szFile));
    if (p >= 0) return ReplaceEntry(hwnd, pContext, p, request.szFile);

    PackEntry fresh;
    std::memset(&fresh, 0, sizeof fresh);
    if (!EditTargetDirectory(hwnd, pContext, &fresh)) return 0;
    PackEntry* pNew = GrowEntries(&pContext->pack);
    if (!pNew) {
        ResMessageBox(hwnd, IDS_REALLOC_FAILED, IDS_BATCH_WARNING, MB_OK);
        return 0;
    }
    pNew->bRegistryTarget = fresh.bRegistryTarget;
    std::memcpy(pNew->szTargetDir, fresh.szTargetDir, sizeof pNew->szTargetDir);
    FillEntryFromFile(pNew, request.szFile);
    char szLine[ENTRY_LINE_SIZE];
    FormatEntryLine(szLine, pNew->szSourcePath, pNew->szTargetDir);
    LRESULT nLine = SendDlgItemMessageA(hwnd, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
    if (nLine < 0) {
        // No line, no entry: the record stays outside the count (the block may keep the room).
        ResMessageBox(hwnd, IDS_REALLOC_FAILED, IDS_BATCH_WARNING, MB_OK);
        return 0;
    }
    ++pContext->pack.header.nEntries;
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, nLine);
    return 1;
}

// Packs are looked for in the folder Language of the language directory.
static void PreparePackDialog(EditorFileDialog* pDialog, const SetupContext* pContext, int nTitleId, int nFilterId) {
    char szFolder[2 * MAX_PATH];
    std::snprintf(szFolder, sizeof szFolder, "%sLanguage", pContext->szLanguageDir);
    PrepareFileDialog(pDialog, pContext, nTitleId, nFilterId, szFolder);
}

// Open...: loads the chosen pack in place of the one in hand; 1 when it did.
static int OpenPackFile(HWND hwnd, SetupContext* pContext) {
    EditorFileDialog dialog;
    PreparePackDialog(&dialog, pContext, IDS_OPEN_PACK_TITLE, IDS_OPEN_PACK_FILTER);
    FileDialogRequest& request = dialog.request;
    if (!PromptOpenPack(hwnd, &request)) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }
    // A file that does not load leaves path, caption, list and title as they were, so it is
    // named: nothing else would tell the user that the pack in hand is still the old one.
    if (!ReplacePackFromFile(PlatformFileBackend(), &pContext->pack, request.szFile)) {
        ResMessageBox(hwnd, IDS_CANNOT_OPEN, IDS_WARNING, MB_OK | MB_ICONWARNING, request.szFile);
        return 0;
    }
    UpdateEditorCaption(hwnd, pContext);
    RefreshEntryList(hwnd, pContext);
    ShowTitleField(hwnd, pContext);
    return 1;
}

// New...: names the pack file to fill and empties the pack in hand; 1 when a name was chosen.
static int NewPackFile(HWND hwnd, SetupContext* pContext) {
    EditorFileDialog dialog;
    PreparePackDialog(&dialog, pContext, IDS_NEW_PACK_TITLE, IDS_PACK_FILTER);
    FileDialogRequest& request = dialog.request;
    if (!PromptSaveFile(hwnd, &request)) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }
    // Nothing is written yet: an existing pack of that name stays as it is until Save replaces it.
    std::snprintf(pContext->pack.szPackagePath, sizeof pContext->pack.szPackagePath, "%s", request.szFile);
    UpdateEditorCaption(hwnd, pContext);
    ClearPack(hwnd, pContext);
    RefreshEntryList(hwnd, pContext);
    ShowTitleField(hwnd, pContext);
    return 1;
}

// The target column starts after the widest name in the list; run with the enabling rule, it
// follows every change of the list. The list redraws only when the stop moves.
static void FitEntryTabStop(HWND hwnd) {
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
    if (nTabStop == s_state.nTabStop) return;
    s_state.nTabStop = nTabStop;
    SendMessageA(hwndList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&nTabStop));
    InvalidateRect(hwndList, nullptr, TRUE);
}

// The enabling rule, run after the start and after every handled command.
static void ApplyEditorRule(HWND hwnd) {
    int nTitleLength = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TITLE));
    LRESULT nSelected = SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETSELCOUNT, 0, 0);
    int nMask = EditorButtonMask(s_state.EditorMode, nTitleLength, s_state.pContext->pack.header.nEntries,
                                 nSelected > 0 ? static_cast<int>(nSelected) : 0);
    if (nMask != EDITOR_MASK_KEEP) EnableEditorButtons(hwnd, nMask);
}

static void OnEditorInit(HWND hwnd, SetupContext* pContext) {
    s_state.pContext = pContext;
    s_state.EditorMode = EDITOR_MODE_NONE;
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
    FreePackEntries(&s_state.pContext->pack);
    EndDialog(hwnd, nResult);
}

// Runs one command; false when the id is not the editor's.
static bool OnEditorCommand(HWND hwnd, int nId) {
    SetupContext* pContext = s_state.pContext;
    switch (nId) {
    case IDOK: EndEditor(hwnd, DIALOG_DONE); return true;
    case IDCANCEL: EndEditor(hwnd, DIALOG_CANCELLED); return true;
    case IDC_ADD: AddChosenComponent(hwnd, pContext); return true;
    case IDC_DELETE: DeleteSelectedEntries(hwnd, pContext); return true;
    case IDC_TITLE: return true;
    case IDC_OPEN:
        if (OpenPackFile(hwnd, pContext)) s_state.EditorMode = EDITOR_MODE_OPENED;
        return true;
    case IDC_NEW:
        if (NewPackFile(hwnd, pContext)) s_state.EditorMode = EDITOR_MODE_NEW;
        return true;
    case IDC_SAVE:
        if (SaveEditedPack(hwnd, pContext))
            s_state.EditorMode = EDITOR_MODE_OPENED;
        else if (pContext->pack.pEntries)  // a pack that could not be written is named; an empty one was never savable
            ResMessageBox(hwnd, IDS_LOG_CANNOT_SAVE, IDS_WARNING, MB_OK | MB_ICONWARNING, pContext->pack.szPackagePath);
        return true;
    case IDC_EXTRACT: ExtractPack(hwnd, pContext); return true;
    }
    return false;
}

static INT_PTR CALLBACK EditorDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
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
    return static_cast<int>(UiDialogBox(static_cast<HINSTANCE>(pContext->hInstance), IDD_EDITOR, nullptr,
                                        EditorDialogProc, reinterpret_cast<LPARAM>(pContext)));
}
