// A running editor under test: start it, find its dialogs, answer the common dialogs and the
// target directory dialog, and read its button mask and the settings it stores.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "langtool/settings.h"
#include "tests/gui/driver.h"
#include "tests/support/temp_dir.h"

namespace editor {

inline const std::wstring kAppTitle = L"Punctara Language Setup Tool";
inline const std::wstring kNewTitle = L"Create a new Orvane Language Pack File";
inline const std::wstring kOpenTitle = L"Open an Orvane Language Pack File";
inline const std::wstring kAddTitle = L"Add a Language Component File";
const int kFileNameBox = 1152;
const int kFileNameCombo = 1148;
const DWORD kWait = 10000;

struct FindData {
    DWORD pid;
    HWND hwndExcept;
    int nControlId;
    const std::wstring* caption;
    HWND found;
};

inline BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM lParam) {
    FindData* d = reinterpret_cast<FindData*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != d->pid || hwnd == d->hwndExcept || !IsWindowVisible(hwnd)) return TRUE;
    if (d->nControlId && !GetDlgItem(hwnd, d->nControlId)) return TRUE;
    if (d->caption && gui::Text(hwnd) != *d->caption) return TRUE;
    d->found = hwnd;
    return FALSE;
}

// A visible top-level window of the process, other than hwndExcept, holding control nControlId
// (any when 0) and with the caption (any when null).
inline HWND WaitDialog(DWORD pid, HWND hwndExcept, int nControlId, const std::wstring* caption, DWORD nMs = kWait) {
    FindData d{pid, hwndExcept, nControlId, caption, nullptr};
    gui::WaitUntil(
        [&] {
            d.found = nullptr;
            EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&d));
            return d.found != nullptr;
        },
        nMs);
    return d.found;
}

inline void ResetSettings() { RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY); }

// The stored "Target" value (empty when missing) and "InitialDir" text.
inline std::vector<unsigned char> StoredTarget() {
    std::vector<unsigned char> data(1024);
    DWORD n = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "Target", RRF_RT_ANY, &type, data.data(), &n) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return {};
    data.resize(n);
    return data;
}

inline std::string StoredInitialDir(DWORD* pnBytes = nullptr) {
    char sz[1024];
    DWORD n = sizeof sz;
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "InitialDir", RRF_RT_ANY | RRF_NOEXPAND, &type, sz, &n) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return "<missing>";
    if (pnBytes) *pnBytes = n;
    return sz;
}

inline void WriteLastTarget(int bRegistry, int bLocalMachine, const char* pszTarget) {
    LastTarget t{};
    t.bRegistryTarget = bRegistry;
    t.bLocalMachineRoot = bLocalMachine;
    lstrcpynA(t.szTargetDir, pszTarget, sizeof t.szTargetDir);
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &hKey));
    RegSetValueExA(hKey, "Target", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&t), sizeof t);
    RegCloseKey(hKey);
}

// Sends a notification-style command to a dialog, as its control would.
inline void Notify(HWND hwndDlg, int nId, int nCode) {
    PostMessageW(hwndDlg, WM_COMMAND, MAKEWPARAM(nId, nCode), reinterpret_cast<LPARAM>(GetDlgItem(hwndDlg, nId)));
}

using gui::ClickNow;

// Sets an edit's text and waits until the dialog has it.
inline void SetText(HWND hwndDlg, int nId, const std::wstring& text) {
    SendMessageW(GetDlgItem(hwndDlg, nId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Moves the keyboard focus of a common file dialog onto its file list with Tab, as a user does;
// returns the list, or null when the focus never got there.
inline HWND FocusFileList(HWND hwndDlg) {
    if (!gui::Activate(hwndDlg)) return nullptr;
    for (int i = 0; i < 12; ++i) {
        HWND hwndFocus = gui::FocusedControl(hwndDlg);
        wchar_t szClass[32] = L"";
        if (hwndFocus) GetClassNameW(hwndFocus, szClass, 32);
        if (lstrcmpW(szClass, L"SysListView32") == 0) return hwndFocus;
        gui::PressKey(VK_TAB);
    }
    return nullptr;
}

class Session {
public:
    TempDir dir;
    gui::Program program;
    HWND hwnd = nullptr;  // the editor

    // Starts the editor with an empty command line in the test's folder; settings forgotten first.
    void Start(bool bResetSettings = true) {
        if (bResetSettings) ResetSettings();
        ASSERT_TRUE(program.Start(gui::ProgramDir() + "Punctaloc.exe", "", dir.Path()));
        hwnd = WaitDialog(program.Pid(), nullptr, 1009, nullptr);
        ASSERT_NE(nullptr, hwnd);
    }

    HWND Dialog(int nControlId, const std::wstring* caption = nullptr, DWORD nMs = kWait) {
        return WaitDialog(program.Pid(), hwnd, nControlId, caption, nMs);
    }

    // Presses an editor button (which does nothing while the button is disabled).
    void Press(int nId) { gui::Click(hwnd, nId); }
    // The command itself, whatever the button's state.
    void Command(int nId) { PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), 0); }

    // The enabled state of the six controls of the mask, as a mask.
    int Mask() {
        static const int ids[6] = {1001, 1002, 1009, 1010, 1006, 1000};
        int nMask = 0;
        for (int i = 0; i < 6; ++i)
            if (gui::Enabled(hwnd, ids[i])) nMask |= 1 << i;
        return nMask;
    }
    bool WaitMask(int nMask) {
        return gui::WaitUntil([&] { return Mask() == nMask; }, 3000);
    }

    // Answers a common file dialog with the given name; returns once it is gone.
    void ChooseFile(const std::wstring& title, const std::string& name) {
        HWND hwndDlg = Dialog(0, &title);
        ASSERT_NE(nullptr, hwndDlg) << gui::Narrow(title);
        // Hooked dialogs name their box edt1; Wine's unhooked Open dialog has the combo box cmb13.
        int nBox = GetDlgItem(hwndDlg, kFileNameBox) ? kFileNameBox : kFileNameCombo;
        ASSERT_TRUE(gui::WaitUntil([&] { return GetDlgItem(hwndDlg, nBox) != nullptr; }, 3000));
        SetText(hwndDlg, nBox, gui::Widen(name));
        gui::Click(hwndDlg, IDOK);
        ASSERT_TRUE(gui::WaitGone(hwndDlg, kWait)) << gui::Narrow(title);
    }

    // New... with a name typed into the Save dialog.
    void NewPack(const std::string& name) {
        Press(1008);
        ChooseFile(kNewTitle, name);
    }

    void OpenPack(const std::string& path) {
        Press(1007);
        ChooseFile(kOpenTitle, path);
    }

    HWND TargetDialog() { return Dialog(1013); }

    // Add... of a file answered in the target dialog: relative, or registry-rooted at a root
    // position (0 current user, 1 local machine) followed by the rest of the target.
    void AddRelative(const std::string& path, const std::wstring& target) {
        Press(1001);
        ChooseFile(kAddTitle, path);
        HWND hwndTarget = TargetDialog();
        ASSERT_NE(nullptr, hwndTarget);
        ClickNow(hwndTarget, 1005);
        ASSERT_TRUE(gui::Enabled(hwndTarget, 1003));
        ASSERT_EQ(L"", gui::ItemText(hwndTarget, 1003));
        SetText(hwndTarget, 1003, target);
        ASSERT_TRUE(gui::WaitUntil([&] { return gui::Enabled(hwndTarget, IDOK); }, 3000));
        gui::Click(hwndTarget, IDOK);
        ASSERT_TRUE(gui::WaitGone(hwndTarget, kWait));
    }

    void AddRegistry(const std::string& path, int nRoot, const std::wstring& rest) {
        Press(1001);
        ChooseFile(kAddTitle, path);
        HWND hwndTarget = TargetDialog();
        ASSERT_NE(nullptr, hwndTarget);
        ClickNow(hwndTarget, 1004);
        ASSERT_TRUE(gui::Enabled(hwndTarget, 1013));
        SendMessageW(GetDlgItem(hwndTarget, 1013), CB_SETCURSEL, nRoot, 0);
        SendMessageW(hwndTarget, WM_COMMAND, MAKEWPARAM(1013, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(hwndTarget, 1013)));
        std::wstring root = nRoot == 1 ? L"[HKEY_LOCAL_MACHINE]\\" : L"[HKEY_CURRENT_USER]\\";
        ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwndTarget, 1003) == root; }, 3000));
        SetText(hwndTarget, 1003, root + rest);
        gui::Click(hwndTarget, IDOK);
        ASSERT_TRUE(gui::WaitGone(hwndTarget, kWait));
    }

    std::vector<std::wstring> Lines() { return gui::ListLines(GetDlgItem(hwnd, 1000)); }
    int SelectedCount() { return static_cast<int>(SendMessageW(GetDlgItem(hwnd, 1000), LB_GETSELCOUNT, 0, 0)); }
    bool IsSelected(int i) { return SendMessageW(GetDlgItem(hwnd, 1000), LB_GETSEL, i, 0) > 0; }
    void Select(int i, bool b) { SendMessageW(GetDlgItem(hwnd, 1000), LB_SETSEL, b, i); }
    std::wstring Caption() { return gui::Text(hwnd); }
};

}  // namespace editor
