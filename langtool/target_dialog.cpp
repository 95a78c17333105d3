// The target directory dialog (template 103): a directory relative to the pack or rooted in a
// registry key, remembered as the next answer.
#include "langtool/target_dialog.h"

#include <cstring>

#include "langtool/app_messages.h"
#include "langtool/dialog_utils.h"
#include "langtool/settings.h"
#include "pack/target.h"
#include "resources/resource.h"

static const int ROOT_POSITION_LOCAL_MACHINE = 1;  // the sorted list puts HKEY_CURRENT_USER first

// The dialog's state. bEditEnabled is set once a stored answer or a radio button was seen and is
// kept for the run, as is the last answer.
struct TargetDialogState {
    const SetupContext* pContext;
    PackEntry* pEntry;  // the record the dialog fills on OK
    int bEditEnabled;
    LastTarget lastTarget;
};

static TargetDialogState s_state;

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
    EnableDialogControl(hwnd, IDC_TARGET_EDIT, s_state.bEditEnabled != 0);
    EnableDialogControl(hwnd, IDOK, GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TARGET_EDIT)) > 0);
}

static void OnTargetInit(HWND hwnd, PackEntry* pEntry) {
    s_state.pEntry = pEntry;
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TARGET_ROOT_LOCAL_MACHINE));
    SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TARGET_ROOT_CURRENT_USER));
    std::memset(&s_state.lastTarget, 0, sizeof s_state.lastTarget);
    if (LoadLastTarget(&s_state.lastTarget)) {
        s_state.lastTarget.szTargetDir[sizeof s_state.lastTarget.szTargetDir - 1] = '\0';
        s_state.bEditEnabled = 1;
        bool bRegistry = s_state.lastTarget.bRegistryTarget != 0;
        CheckDlgButton(hwnd, bRegistry ? IDC_RADIO_REGISTRY : IDC_RADIO_RELATIVE, BST_CHECKED);
        EnableWindow(GetDlgItem(hwnd, IDC_ROOT_COMBO), bRegistry);
        SetDlgItemTextA(hwnd, IDC_TARGET_EDIT, s_state.lastTarget.szTargetDir);
        SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_SETCURSEL,
                            s_state.lastTarget.bLocalMachineRoot ? ROOT_POSITION_LOCAL_MACHINE : 0, 0);
    } else {
        SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_SETCURSEL, 0, 0);
    }
    SetDialogCaption(hwnd, s_state.pContext->szAppTitle);
}

static void OnTargetOk(HWND hwnd) {
    if (GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TARGET_EDIT)) == 0) return;  // OK is disabled then
    LRESULT nRoot = SendDlgItemMessageA(hwnd, IDC_ROOT_COMBO, CB_GETCURSEL, 0, 0);
    bool bRegistry = IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED;
    s_state.pEntry->bRegistryTarget = bRegistry ? 1 : 0;
    if (bRegistry || IsDlgButtonChecked(hwnd, IDC_RADIO_RELATIVE) == BST_CHECKED) s_state.bEditEnabled = 1;
    std::memset(s_state.pEntry->szTargetDir, 0, sizeof s_state.pEntry->szTargetDir);
    GetDlgItemTextA(hwnd, IDC_TARGET_EDIT, s_state.pEntry->szTargetDir, sizeof s_state.pEntry->szTargetDir);
    std::memset(&s_state.lastTarget, 0, sizeof s_state.lastTarget);
    s_state.lastTarget.bRegistryTarget = s_state.pEntry->bRegistryTarget;
    s_state.lastTarget.bLocalMachineRoot = nRoot == ROOT_POSITION_LOCAL_MACHINE ? 1 : 0;
    std::memcpy(s_state.lastTarget.szTargetDir, s_state.pEntry->szTargetDir, sizeof s_state.lastTarget.szTargetDir);
    SaveLastTarget(&s_state.lastTarget);
    EndDialog(hwnd, DIALOG_DONE);
}

// Runs one command; false when the id is not the dialog's.
static bool OnTargetCommand(HWND hwnd, int nId) {
    switch (nId) {
    case IDOK: OnTargetOk(hwnd); return true;
    case IDCANCEL: EndDialog(hwnd, DIALOG_CANCELLED); return true;
    case IDC_TARGET_EDIT: return true;
    case IDC_RADIO_REGISTRY:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED) {
            CopySelectedRoot(hwnd);
            s_state.bEditEnabled = 1;
            EnableDialogControl(hwnd, IDC_ROOT_COMBO, TRUE);
        }
        return true;
    case IDC_RADIO_RELATIVE:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_RELATIVE) == BST_CHECKED) {
            SetDlgItemTextA(hwnd, IDC_TARGET_EDIT, "");
            s_state.bEditEnabled = 1;
            EnableDialogControl(hwnd, IDC_ROOT_COMBO, FALSE);
        }
        return true;
    case IDC_ROOT_COMBO:
        if (IsDlgButtonChecked(hwnd, IDC_RADIO_REGISTRY) == BST_CHECKED) CopySelectedRoot(hwnd);
        return true;
    }
    return false;
}

// Creation parameter: the PackEntry to fill. Result 1 (written) or 2 (unchanged).
static INT_PTR CALLBACK TargetDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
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

bool EditTargetDirectory(HWND hwndOwner, const SetupContext* pContext, PackEntry* pEntry) {
    s_state.pContext = pContext;
    return UiDialogBox(static_cast<HINSTANCE>(pContext->hInstance), IDD_TARGET, hwndOwner, TargetDialogProc,
                       reinterpret_cast<LPARAM>(pEntry)) == 1;
}
