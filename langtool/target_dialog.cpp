// The editor's Add... command and target directory dialog 103, which remembers its last answer.
#include "langtool/target_dialog.h"

#include <cstdio>
#include <cstring>

#include "langtool/core/editor_rules.h"
#include "langtool/core/pack_memory.h"
#include "langtool/dialog_utils.h"
#include "langtool/editor_dialog.h"
#include "langtool/file_dialogs.h"
#include "langtool/settings.h"
#include "pack/install.h"
#include "resources/resource.h"

static const int ROOT_POSITION_LOCAL_MACHINE = 1;  // the sorted list puts HKEY_CURRENT_USER first

static PackEntry* g_pTargetEntry;
static int g_bTargetEditEnabled;  // set once a stored answer or a radio button was seen; kept for the run
static LastTarget g_lastTarget;

static void FillEntryFromFile(PackEntry* pEntry, const char* pszPath) {
    std::snprintf(pEntry->szSourcePath, sizeof pEntry->szSourcePath, "%s", pszPath);
    pEntry->nDataSize = GetFileLength(pszPath);
}

static INT_PTR RunTargetDialog(HWND hwnd, SetupContext* pContext, PackEntry* pEntry) {
    return DialogBoxParamA(static_cast<HINSTANCE>(pContext->hInstance), MAKEINTRESOURCEA(IDD_TARGET), hwnd,
                           TargetDialogProc, reinterpret_cast<LPARAM>(pEntry));
}

// The duplicate's entry and line p take the chosen file in place, after the user agreed.
static int ReplaceEntry(HWND hwnd, SetupContext* pContext, int p, const char* pszPath) {
    if (ResMessageBox(hwnd, IDS_FILE_EXISTS, IDS_WARNING, MB_YESNO) == IDNO) return 0;
    PackEntry* pEntry = &pContext->pEntries[p];
    if (RunTargetDialog(hwnd, pContext, pEntry) != 1) return 0;
    FillEntryFromFile(pEntry, pszPath);
    char szLine[ENTRY_LINE_SIZE];
    FormatEntryLine(szLine, pEntry->szSourcePath, pEntry->szTargetDir);
    // The new line goes in before the old one leaves, so the list never loses a line.
    if (SendDlgItemMessageA(hwnd, IDC_LIST, LB_INSERTSTRING, p, reinterpret_cast<LPARAM>(szLine)) >= 0)
        SendDlgItemMessageA(hwnd, IDC_LIST, LB_DELETESTRING, p + 1, 0);
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, p);
    return 1;
}

int AddComponentFile(HWND hwnd, SetupContext* pContext) {
    HINSTANCE hInstance = static_cast<HINSTANCE>(pContext->hInstance);
    char szFilter[200] = "";
    char szTitle[200] = "";
    LoadStringA(hInstance, IDS_COMPONENT_FILTER, szFilter, sizeof szFilter);
    MakeFilterPairs(szFilter);
    LoadStringA(hInstance, IDS_ADD_COMPONENT_TITLE, szTitle, sizeof szTitle);
    char szInitialDir[MAX_PATH];
    if (!LoadInitialDir(szInitialDir)) std::snprintf(szInitialDir, sizeof szInitialDir, "%s", pContext->szLanguageDir);

    FileDialogRequest request;
    std::memset(&request, 0, sizeof request);
    request.pszFilter = szFilter;
    request.pszTitle = szTitle;
    request.hInstance = hInstance;
    request.pszInitialDir = szInitialDir;
    HANDLE hFile = PromptOpenFile(hwnd, &request, 1);
    if (hFile == INVALID_HANDLE_VALUE) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }
    CloseHandle(hFile);

    int p = FindEntryByBaseName(pContext, BaseNameOf(request.szFile));
    if (p >= 0) return ReplaceEntry(hwnd, pContext, p, request.szFile);

    PackEntry fresh;
    std::memset(&fresh, 0, sizeof fresh);
    if (RunTargetDialog(hwnd, pContext, &fresh) != 1) return 0;
    PackEntry* pNew = GrowEntries(pContext);
    if (!pNew) {
        MessageBoxA(hwnd, "Could not reallocate the memoryblock", "Warning", MB_OK);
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
        MessageBoxA(hwnd, "Could not reallocate the memoryblock", "Warning", MB_OK);
        return 0;
    }
    ++pContext->header.nEntries;
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETSEL, TRUE, nLine);
    return 1;
}

// Puts the selected root into the edit box while "Directory from the registry" is checked.
static void CopySelectedRoot(HWND hwnd) {
    LRESULT nSelected = SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_GETCURSEL, 0, 0);
    if (nSelected == CB_ERR) return;
    char szRoot[64];
    LRESULT nLength = SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_GETLBTEXTLEN, nSelected, 0);
    if (nLength < 0 || nLength >= static_cast<LRESULT>(sizeof szRoot)) return;
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_GETLBTEXT, nSelected, reinterpret_cast<LPARAM>(szRoot));
    SetDlgItemTextA(hwnd, IDC_TARGET_EDIT, szRoot);
}

static void ApplyTargetRule(HWND hwnd) {
    // The edit box first: while it gains its enabling, OK may lose its own.
    EnableDialogControl(hwnd, IDC_TARGET_EDIT, g_bTargetEditEnabled != 0);
    EnableDialogControl(hwnd, IDOK, GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TARGET_EDIT)) > 0);
}

static void OnTargetInit(HWND hwnd, PackEntry* pEntry) {
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TARGET_ROOT_LOCAL_MACHINE));
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TARGET_ROOT_CURRENT_USER));
    std::memset(&g_lastTarget, 0, sizeof g_lastTarget);
    if (LoadLastTarget(&g_lastTarget)) {
        g_lastTarget.szTargetDir[sizeof g_lastTarget.szTargetDir - 1] = '\0';
        g_bTargetEditEnabled = 1;
        bool bRegistry = g_lastTarget.bRegistryTarget != 0;
        CheckDlgButton(hwnd, bRegistry ? IDC_RADIO_REGISTRY : IDC_RADIO_RELATIVE, BST_CHECKED);
        EnableWindow(GetDlgItem(hwnd, IDC_ROOT_COMBO), bRegistry);
        SetDlgItemTextA(hwnd, IDC_TARGET_EDIT, g_lastTarget.szTargetDir);
        SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_SETCURSEL,
                            g_lastTarget.bLocalMachineRoot ? ROOT_POSITION_LOCAL_MACHINE : 0, 0);
    } else {
        SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_SETCURSEL, 0, 0);
    }
    g_pTargetEntry = pEntry;
    char szCaption[SETUP_TEXT_SIZE];
    HINSTANCE hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    if (LoadStringA(hInstance, IDS_APP_TITLE, szCaption, sizeof szCaption) > 0) SetWindowTextA(hwnd, szCaption);
}

static void OnTargetOk(HWND hwnd) {
    if (GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TARGET_EDIT)) == 0) return;  // OK is disabled then
    LRESULT nRoot = SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_GETCURSEL, 0, 0);
    bool bRegistry = IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED;
    g_pTargetEntry->bRegistryTarget = bRegistry ? 1 : 0;
    if (bRegistry || IsDlgButtonChecked(hwnd, IDC_RADIO_RELATIVE) == BST_CHECKED) g_bTargetEditEnabled = 1;
    std::memset(g_pTargetEntry->szTargetDir, 0, sizeof g_pTargetEntry->szTargetDir);
    GetDlgItemTextA(hwnd, IDC_TARGET_EDIT, g_pTargetEntry->szTargetDir, sizeof g_pTargetEntry->szTargetDir);
    std::memset(&g_lastTarget, 0, sizeof g_lastTarget);
    g_lastTarget.bRegistryTarget = g_pTargetEntry->bRegistryTarget;
    g_lastTarget.bLocalMachineRoot = nRoot == ROOT_POSITION_LOCAL_MACHINE ? 1 : 0;
    std::memcpy(g_lastTarget.szTargetDir, g_pTargetEntry->szTargetDir, sizeof g_lastTarget.szTargetDir);
    SaveLastTarget(&g_lastTarget);
    EndDialog(hwnd, 1);
}

// Runs one command; false when the id is not the dialog's.
static bool OnTargetCommand(HWND hwnd, int nId) {
    switch (nId) {
    case IDOK: OnTargetOk(hwnd); return true;
    case IDCANCEL: EndDialog(hwnd, 2); return true;
    case IDC_TARGET_EDIT: return true;
    case IDC_RADIO_REGISTRY:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED) {
            CopySelectedRoot(hwnd);
            g_bTargetEditEnabled = 1;
            EnableDialogControl(hwnd, IDC_ROOT_COMBO, TRUE);
        }
        return true;
    case IDC_RADIO_RELATIVE:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_RELATIVE) == BST_CHECKED) {
            SetDlgItemTextA(hwnd, IDC_TARGET_EDIT, "");
            g_bTargetEditEnabled = 1;
            EnableDialogControl(hwnd, IDC_ROOT_COMBO, FALSE);
        }
        return true;
    case IDC_ROOT_COMBO:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED) CopySelectedRoot(hwnd);
        return true;
    }
    return false;
}

INT_PTR CALLBACK TargetDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnTargetInit(hwnd, reinterpret_cast<PackEntry*>(lParam));
        ApplyTargetRule(hwnd);
        return TRUE;
    case WM_COMMAND:
        if (!OnTargetCommand(hwnd, LOWORD(wParam))) return FALSE;
        ApplyTargetRule(hwnd);
        return TRUE;
    }
    return FALSE;
}
