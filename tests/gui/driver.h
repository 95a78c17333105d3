// Drives the real programs in end-to-end tests: start them, find their dialogs, read controls, press keys.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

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

    // Starts exe (a full path) with the given command-line tail in folder cwd (empty: inherited). A start
    // that fails is a test failure of its own, with CreateProcess's error in hex.
    bool Start(const std::string& exe, const std::string& args, const std::string& cwd = "");
    // Waits for the exit (nMilliseconds stretched by Bound); on time-out the result says so. The exit code
    // is in ExitCode().
    ::testing::AssertionResult WaitExit(DWORD nMilliseconds);
    bool Running() const;
    DWORD ExitCode() const { return m_nExitCode; }
    DWORD Pid() const { return m_pi.dwProcessId; }
    // How the program stands, for failure messages: not started (with the error), running, or its exit code.
    std::string State() const;

private:
    std::string m_name;  // the program's file name, for messages
    PROCESS_INFORMATION m_pi{};
    DWORD m_nStartError = 0;
    DWORD m_nExitCode = STILL_ACTIVE;
};

// How process pid stands, for failure messages: running, its exit code in hex, or gone.
std::string ProcessState(DWORD pid);

// A visible top-level window of process pid whose caption is `caption` (any caption when empty),
// waited for up to nMilliseconds (stretched by Bound); null on time-out, after a note of how the process
// stands (still running, or ended with which code).
HWND WaitForWindow(DWORD pid, const std::wstring& caption, DWORD nMilliseconds);
// The same, for a window that is not necessarily visible.
HWND FindProcessWindow(DWORD pid, const std::wstring& caption, bool bVisibleOnly);
// Waits until the window is gone; false on time-out.
bool WaitGone(HWND hwnd, DWORD nMilliseconds);
// A test waits for the state it needs; its time-out only ends a run that hung. The bounds the tests
// give are what an idle machine needs, so they are stretched for a machine loaded by other runs.
inline DWORD Bound(DWORD nMilliseconds) { return nMilliseconds * 3; }
// Waits until pred() is true, polling every 20 ms; false on time-out, with a message that says how long
// it waited and, when pszWhat names it, for what.
template <class Pred>
::testing::AssertionResult WaitUntil(Pred pred, DWORD nMilliseconds, const char* pszWhat = nullptr) {
    const DWORD nStart = GetTickCount();
    for (;;) {
        if (pred()) return ::testing::AssertionSuccess();
        if (GetTickCount() - nStart > Bound(nMilliseconds))
            return ::testing::AssertionFailure() << "waited " << Bound(nMilliseconds) << " ms"
                                                 << (pszWhat ? std::string(" for ") + pszWhat : std::string()) << " in vain";
        Sleep(20);
    }
}

// Not a wait for a state: a watch that something does NOT happen (a dialog that must not close by itself,
// a program that must not end), which no state can show. Checks pred() throughout nMilliseconds and fails
// as soon as it is false, saying what stopped holding and when. The span is not stretched: a loaded machine
// can only make the watch see less, never fail a sound program.
template <class Pred>
::testing::AssertionResult HoldsFor(Pred pred, DWORD nMilliseconds, const char* pszWhat) {
    const DWORD nStart = GetTickCount();
    for (;;) {
        const DWORD nElapsed = GetTickCount() - nStart;
        if (!pred()) return ::testing::AssertionFailure() << pszWhat << ": no longer so after " << nElapsed << " ms";
        if (nElapsed >= nMilliseconds) return ::testing::AssertionSuccess();
        Sleep(20);
    }
}

// Waits until the thread of hwnd has taken every message sent to it before (a round trip through its
// message loop): what it did with input it had already read is done. False when the thread did not answer
// in the bound.
bool WaitAnswers(HWND hwnd, DWORD nMilliseconds = 10000);

std::wstring Text(HWND hwnd);                  // WM_GETTEXT, across processes
std::wstring ItemText(HWND hwndDlg, int nId);  // text of a dialog control
std::vector<std::wstring> ListLines(HWND hwndList);  // LB_GETTEXT of every line
int ListSelection(HWND hwndList);                    // LB_GETCURSEL
bool Enabled(HWND hwndDlg, int nId);
bool Visible(HWND hwndDlg, int nId);

// Presses a button the way the button itself would (BM_CLICK, posted).
void Click(HWND hwndDlg, int nId);
// The same, sent: returns once the dialog has acted on the press, for a press after which the test looks
// (a press whose effect is that nothing changes, say). Never for a press that opens a modal dialog, which
// would hold it until that dialog ends. False when the dialog did not answer in the bound.
bool ClickNow(HWND hwndDlg, int nId, DWORD nMilliseconds = 10000);

// Runs a shell command of the machine, outside Wine, and returns what it printed (empty when it did not
// end within nMilliseconds, stretched by Bound).
std::string RunUnix(const std::string& command, DWORD nMilliseconds = 30000);

// Real keystrokes: makes the window the foreground window, then types virtual keys. Activate returns once
// the window's thread has made it active with the focus inside it and the X server's focus is on it; each
// key returns once the thread that took it has read it from its queue (and so has acted on it), or has ended.
bool Activate(HWND hwnd);
void PressKey(WORD vk, bool bShift = false);
void TypeText(const std::wstring& text);
// The control that has the keyboard focus in the foreground window's thread (null when none).
HWND FocusedControl(HWND hwndDlg);

std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

}  // namespace gui
