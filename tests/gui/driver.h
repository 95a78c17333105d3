// Drives the real programs in end-to-end tests: start them, find their dialogs, read controls, press keys.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gui {

// The folder of the test program, where the helper programs are built (ends in "\").
std::string BinDir();
// The folder of the two programs under test, bin\ beside the test programs' folder (ends in "\").
std::string ProgramDir();

class Program {
public:
    Program() = default;
    ~Program();  // ends a program still running, so no test leaves one behind
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts exe (a full path) with the given command-line tail in folder cwd (empty: inherited).
    bool Start(const std::string& exe, const std::string& args, const std::string& cwd = "");
    // Waits for the exit; returns false on time-out. The exit code is in ExitCode().
    bool WaitExit(DWORD nMilliseconds);
    bool Running() const;
    DWORD ExitCode() const { return m_nExitCode; }
    DWORD Pid() const { return m_pi.dwProcessId; }

private:
    PROCESS_INFORMATION m_pi{};
    DWORD m_nExitCode = STILL_ACTIVE;
};

// A visible top-level window of process pid whose caption is `caption` (any caption when empty),
// waited for up to nMilliseconds; null on time-out.
HWND WaitForWindow(DWORD pid, const std::wstring& caption, DWORD nMilliseconds);
// The same, for a window that is not necessarily visible.
HWND FindProcessWindow(DWORD pid, const std::wstring& caption, bool bVisibleOnly);
// Waits until the window is gone; false on time-out.
bool WaitGone(HWND hwnd, DWORD nMilliseconds);
// A test waits for the state it needs; its time-out only ends a run that hung. The bounds the tests
// give are what an idle machine needs, so they are stretched for a machine loaded by other runs.
inline DWORD Bound(DWORD nMilliseconds) { return nMilliseconds * 3; }
// Waits until pred() is true, polling every 50 ms; false on time-out.
template <class Pred>
bool WaitUntil(Pred pred, DWORD nMilliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start > Bound(nMilliseconds)) return false;
        Sleep(50);
    }
}

std::wstring Text(HWND hwnd);                  // WM_GETTEXT, across processes
std::wstring ItemText(HWND hwndDlg, int nId);  // text of a dialog control
std::vector<std::wstring> ListLines(HWND hwndList);  // LB_GETTEXT of every line
int ListSelection(HWND hwndList);                    // LB_GETCURSEL
bool Enabled(HWND hwndDlg, int nId);
bool Visible(HWND hwndDlg, int nId);

// Presses a button the way the button itself would (BM_CLICK, posted).
void Click(HWND hwndDlg, int nId);

// Real keystrokes: makes the window the foreground window, then types virtual keys.
bool Activate(HWND hwnd);
void PressKey(WORD vk, bool bShift = false);
void TypeText(const std::wstring& text);
// The control that has the keyboard focus in the foreground window's thread (null when none).
HWND FocusedControl(HWND hwndDlg);

std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

}  // namespace gui
