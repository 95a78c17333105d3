// Helper program: a stand-in Word or Excel main window. Usage: office_window CLASS LOGFILE [REFUSALS]
// Opens a top-level window of window class CLASS ("OpusApp", "XLMain"), appends "CLASS close" to
// LOGFILE for every WM_CLOSE it gets, ignores the first REFUSALS of them (a user who cancels the
// save prompt) and closes on the next.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string g_class;
static std::string g_log;
static int g_nRefusals;

static void Log(const char* pszWhat) {
    HANDLE h = CreateFileA(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string line = g_class + " " + pszWhat + "\r\n";
    DWORD nWritten;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &nWritten, nullptr);
    CloseHandle(h);
}

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CLOSE:
        Log("close");
        if (g_nRefusals > 0) {
            --g_nRefusals;
            return 0;
        }
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: office_window CLASS LOGFILE [REFUSALS]\n");
        return 2;
    }
    g_class = argv[1];
    g_log = argv[2];
    g_nRefusals = argc > 3 ? atoi(argv[3]) : 0;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = g_class.c_str();
    if (!RegisterClassA(&wc)) return 3;
    std::string title = "Fake " + g_class;
    HWND hwnd = CreateWindowA(g_class.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 4;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    Log("open");

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
