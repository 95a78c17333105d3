// Drives the real programs in end-to-end tests under Wine and Xvfb.
#include "tests/gui/driver.h"

namespace gui {

std::string BinDir() {
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string ProgramDir() {
    char sz[MAX_PATH];
    DWORD n = GetFullPathNameA((BinDir() + "..\\bin\\").c_str(), MAX_PATH, sz, nullptr);
    return std::string(sz, n < MAX_PATH ? n : 0);
}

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
    std::string cmd = "\"" + exe + "\"";
    if (!args.empty()) cmd += " " + args;
    std::vector<char> buf(cmd.begin(), cmd.end());
    buf.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    return CreateProcessA(exe.c_str(), buf.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          cwd.empty() ? nullptr : cwd.c_str(), &si, &m_pi) != 0;
}

bool Program::WaitExit(DWORD nMilliseconds) {
    if (WaitForSingleObject(m_pi.hProcess, Bound(nMilliseconds)) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(m_pi.hProcess, &m_nExitCode);
    return true;
}

bool Program::Running() const { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }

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
    WaitUntil([&] { return (hwnd = FindProcessWindow(pid, caption, true)) != nullptr; }, nMilliseconds);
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

bool Activate(HWND hwnd) {
    bool bActive = WaitUntil(
        [&] {
            SetForegroundWindow(hwnd);
            return GetForegroundWindow() == hwnd;
        },
        3000);
    // Let the X server's focus arrive: Wine activates the window again when it does, and the
    // dialog then puts the focus back on the control it had, undoing a key typed in between.
    if (bActive) Sleep(400);
    return bActive;
}

namespace {

void SendKey(WORD vk, bool bUp) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = bUp ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

}  // namespace

void PressKey(WORD vk, bool bShift) {
    if (bShift) SendKey(VK_SHIFT, false);
    SendKey(vk, false);
    SendKey(vk, true);
    if (bShift) SendKey(VK_SHIFT, true);
    Sleep(150);  // let the target's thread take the keystroke before the next step looks
}

void TypeText(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT in[2]{};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wScan = in[1].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
    }
    Sleep(150);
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
