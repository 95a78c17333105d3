// Drives the real programs in end-to-end tests under Wine and Xvfb.
#include "tests/gui/driver.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace gui {

std::string BinDir() {
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string ProgramDir() { return ::ProgramDir(); }

Program::~Program() {
    if (m_pi.hProcess) {
        if (Running()) {
            TerminateProcess(m_pi.hProcess, 255);
            WaitForSingleObject(m_pi.hProcess, 5000);
        }
        CloseHandle(m_pi.hProcess);
        CloseHandle(m_pi.hThread);
    }
}

bool Program::Start(const std::string& exe, const std::string& args, const std::string& cwd) {
    m_name = exe.substr(exe.find_last_of('\\') + 1);
    std::string cmd = "\"" + exe + "\"";
    if (!args.empty()) cmd += " " + args;
    std::vector<char> buf(cmd.begin(), cmd.end());
    buf.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (CreateProcessA(exe.c_str(), buf.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                       &si, &m_pi)) {
        m_nStartError = 0;
        return true;
    }
    m_nStartError = GetLastError();
    m_pi = PROCESS_INFORMATION{};
    ADD_FAILURE() << "could not start " << cmd << ": " << State();
    return false;
}

::testing::AssertionResult Program::WaitExit(DWORD nMilliseconds) {
    if (!m_pi.hProcess) return ::testing::AssertionFailure() << m_name << " " << State();
    if (WaitForSingleObject(m_pi.hProcess, Bound(nMilliseconds)) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << m_name << " (pid " << m_pi.dwProcessId << ") still running after "
                                             << Bound(nMilliseconds) << " ms";
    GetExitCodeProcess(m_pi.hProcess, &m_nExitCode);
    return ::testing::AssertionSuccess();
}

bool Program::Running() const { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }

namespace {

std::string Hex(DWORD n) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08lX", static_cast<unsigned long>(n));
    return sz;
}

}  // namespace

std::string Program::State() const {
    if (!m_pi.hProcess) return "not started: CreateProcess error " + Hex(m_nStartError);
    DWORD nCode = STILL_ACTIVE;
    if (Running() || !GetExitCodeProcess(m_pi.hProcess, &nCode)) return "running";
    return "ended with exit code " + Hex(nCode);
}

std::string ProcessState(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return "process " + std::to_string(pid) + " is gone (OpenProcess error " + Hex(GetLastError()) + ")";
    std::string state = "process " + std::to_string(pid);
    DWORD nCode = STILL_ACTIVE;
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT || !GetExitCodeProcess(h, &nCode)) {
        state += " is running";
    } else {
        state += " ended with exit code " + Hex(nCode);
    }
    CloseHandle(h);
    return state;
}

namespace {

struct FindData {
    DWORD pid;
    const std::wstring* caption;
    bool bVisibleOnly;
    HWND found;
};

BOOL CALLBACK FindProc(HWND hwnd, LPARAM lParam) {
    FindData* d = reinterpret_cast<FindData*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != d->pid) return TRUE;
    if (d->bVisibleOnly && !IsWindowVisible(hwnd)) return TRUE;
    if (!d->caption->empty() && Text(hwnd) != *d->caption) return TRUE;
    d->found = hwnd;
    return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD pid, const std::wstring& caption, bool bVisibleOnly) {
    FindData d{pid, &caption, bVisibleOnly, nullptr};
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&d));
    return d.found;
}

HWND WaitForWindow(DWORD pid, const std::wstring& caption, DWORD nMilliseconds) {
    HWND hwnd = nullptr;
    if (!WaitUntil([&] { return (hwnd = FindProcessWindow(pid, caption, true)) != nullptr; }, nMilliseconds)) {
        std::printf("no visible window \"%s\" of process %lu after %lu ms: %s\n", Narrow(caption).c_str(),
                    static_cast<unsigned long>(pid), static_cast<unsigned long>(Bound(nMilliseconds)),
                    ProcessState(pid).c_str());
        std::fflush(stdout);
    }
    return hwnd;
}

bool WaitGone(HWND hwnd, DWORD nMilliseconds) {
    return WaitUntil([&] { return !IsWindow(hwnd); }, nMilliseconds);
}

std::wstring Text(HWND hwnd) {
    wchar_t sz[2048];
    LRESULT n = SendMessageW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(sz));
    return std::wstring(sz, n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring ItemText(HWND hwndDlg, int nId) { return Text(GetDlgItem(hwndDlg, nId)); }

std::vector<std::wstring> ListLines(HWND hwndList) {
    std::vector<std::wstring> lines;
    LRESULT n = SendMessageW(hwndList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t sz[2048];
        LRESULT len = SendMessageW(hwndList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(sz));
        lines.emplace_back(sz, len > 0 ? static_cast<size_t>(len) : 0);
    }
    return lines;
}

int ListSelection(HWND hwndList) { return static_cast<int>(SendMessageW(hwndList, LB_GETCURSEL, 0, 0)); }

bool Enabled(HWND hwndDlg, int nId) { return IsWindowEnabled(GetDlgItem(hwndDlg, nId)) != 0; }

bool Visible(HWND hwndDlg, int nId) { return IsWindowVisible(GetDlgItem(hwndDlg, nId)) != 0; }

void Click(HWND hwndDlg, int nId) { PostMessageW(GetDlgItem(hwndDlg, nId), BM_CLICK, 0, 0); }

bool ClickNow(HWND hwndDlg, int nId, DWORD nMilliseconds) {
    DWORD_PTR nResult = 0;
    return SendMessageTimeoutW(GetDlgItem(hwndDlg, nId), BM_CLICK, 0, 0, SMTO_NORMAL, Bound(nMilliseconds), &nResult) != 0;
}

bool WaitAnswers(HWND hwnd, DWORD nMilliseconds) {
    DWORD_PTR nResult = 0;
    return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, Bound(nMilliseconds), &nResult) != 0;
}

std::string RunUnix(const std::string& command, DWORD nMilliseconds) {
    static unsigned nCall = 0;
    const std::string out = "/tmp/gui-driver-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++nCall);
    std::string windowsOut = "Z:" + out;
    for (char& c : windowsOut)
        if (c == '/') c = '\\';
    std::string line = "/bin/sh -c \"(" + command + ") >" + out + ".tmp 2>/dev/null; mv " + out + ".tmp " + out + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("could not start /bin/sh: CreateProcess error %s\n", Hex(GetLastError()).c_str());
        std::fflush(stdout);
        return "";
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ::testing::AssertionResult done =
        WaitUntil([&] { return GetFileAttributesA(windowsOut.c_str()) != INVALID_FILE_ATTRIBUTES; }, nMilliseconds,
                  ("the shell to run " + command).c_str());
    if (!done) {
        std::printf("%s\n", done.message());
        std::fflush(stdout);
        return "";
    }
    std::string output = TempDir::ReadFile(windowsOut);
    DeleteFileA(windowsOut.c_str());
    return output;
}

bool Activate(HWND hwnd) {
    const DWORD tid = GetWindowThreadProcessId(hwnd, nullptr);
    // The system makes a window the foreground at once, and its thread activates it (and puts the focus
    // back on the control it had) when it reads that from its queue.
    ::testing::AssertionResult active = WaitUntil(
        [&] {
            if (GetForegroundWindow() != hwnd) {
                SetForegroundWindow(hwnd);
                return false;
            }
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(tid, &info) && info.hwndActive == hwnd && info.hwndFocus &&
                   (info.hwndFocus == hwnd || IsChild(hwnd, info.hwndFocus));
        },
        3000, "the window to be the active foreground window with the focus in it");
    // Wine gives the window the X server's focus too, but only when the focus moves inside Wine; when the
    // X focus arrives, Wine activates the window again and the dialog puts the focus back on the control it
    // had, undoing a key typed in between. So the X focus is put on the window here and awaited (xdotool),
    // and the window's thread has taken the news once it answers a message.
    const unsigned long nXWindow =
        static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(GetPropA(hwnd, "__wine_x11_whole_window")));
    if (active && nXWindow) {
        const std::string id = std::to_string(nXWindow);
        const std::string focus =
            RunUnix("timeout 10 xdotool windowfocus --sync " + id + "; xdotool getwindowfocus", 15000);
        if (std::strtoul(focus.c_str(), nullptr, 10) != nXWindow)
            active = ::testing::AssertionFailure() << "the X focus is on window " << focus << ", not on " << id;
    }
    if (!active) {
        std::printf("%s\n", active.message());
        std::fflush(stdout);
        return false;
    }
    return WaitAnswers(hwnd);
}

namespace {

// Keystrokes are queued to the thread of the foreground window and take effect when that thread reads
// them. With this thread's input attached to that thread's, GetKeyState here is the key state as far as
// that thread has read its input: each press and each release is sent alone and followed until the
// thread has read it, so the next step sees what the key did. The attachment lasts until keys go to
// another thread: ending it while the thread runs would take that thread's focus with it.
class KeyTarget {
public:
    KeyTarget() {
        HWND hwnd = GetForegroundWindow();
        m_tid = hwnd ? GetWindowThreadProcessId(hwnd, nullptr) : 0;
        if (!m_tid || m_tid == GetCurrentThreadId()) return;
        // The thread attached to, held open so that its id cannot pass to a new thread unnoticed.
        static DWORD s_tidAttached = 0;
        static HANDLE s_hAttached = nullptr;
        if (s_hAttached && WaitForSingleObject(s_hAttached, 0) == WAIT_OBJECT_0) {
            CloseHandle(s_hAttached);  // ended: its attachment went with it
            s_hAttached = nullptr;
            s_tidAttached = 0;
        }
        if (s_tidAttached != m_tid) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue that attaching needs
            if (s_hAttached) {
                AttachThreadInput(GetCurrentThreadId(), s_tidAttached, FALSE);
                CloseHandle(s_hAttached);
                s_hAttached = nullptr;
                s_tidAttached = 0;
            }
            HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, m_tid);
            if (hThread && AttachThreadInput(GetCurrentThreadId(), m_tid, TRUE)) {
                s_tidAttached = m_tid;
                s_hAttached = hThread;
            } else {
                std::printf("could not attach to the input of thread %lu (error %s): keys are not followed\n",
                            static_cast<unsigned long>(m_tid), Hex(GetLastError()).c_str());
                std::fflush(stdout);
                if (hThread) CloseHandle(hThread);
            }
        }
        m_bAttached = s_tidAttached == m_tid;
        m_hThread = s_hAttached;
    }
    KeyTarget(const KeyTarget&) = delete;
    KeyTarget& operator=(const KeyTarget&) = delete;

    // A virtual key, or with vk VK_PACKET the character c.
    void Send(WORD vk, wchar_t c, bool bUp) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        if (vk == VK_PACKET) {
            in.ki.wScan = c;
            in.ki.dwFlags = KEYEVENTF_UNICODE;
        } else {
            in.ki.wVk = vk;
        }
        if (bUp) in.ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
        if (!m_bAttached) return;
        // Done when the thread has read it, or has ended, or the foreground has gone to another thread
        // (which then takes the rest).
        ::testing::AssertionResult read = WaitUntil(
            [&] {
                if (((GetKeyState(vk) & 0x8000) == 0) == bUp) return true;
                if (m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) return true;
                HWND hwnd = GetForegroundWindow();
                return hwnd && GetWindowThreadProcessId(hwnd, nullptr) != m_tid;
            },
            5000, bUp ? "the foreground thread to read the key's release" : "the foreground thread to read the key's press");
        if (!read) {
            std::printf("key 0x%02X: %s\n", vk, read.message());
            std::fflush(stdout);
        }
    }

private:
    DWORD m_tid = 0;
    HANDLE m_hThread = nullptr;  // the attached thread's, owned by the attachment
    bool m_bAttached = false;
};

}  // namespace

void PressKey(WORD vk, bool bShift) {
    KeyTarget target;
    if (bShift) target.Send(VK_SHIFT, 0, false);
    target.Send(vk, 0, false);
    target.Send(vk, 0, true);
    if (bShift) target.Send(VK_SHIFT, 0, true);
}

void TypeText(const std::wstring& text) {
    KeyTarget target;
    for (wchar_t c : text) {
        target.Send(VK_PACKET, c, false);
        target.Send(VK_PACKET, c, true);
    }
}

HWND FocusedControl(HWND hwndDlg) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwndDlg, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

std::wstring Widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace gui
