// Helper program: a window for Resurgo to watch. It records its handle as "%X" in the file named on its
// command line (when one is), and ends when the window is closed.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

LRESULT CALLBACK WatchedProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WatchedProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "ResurgoWatchedWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA(wc.lpszClassName, "Watched window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 240, 120,
                              nullptr, nullptr, hInstance, nullptr);
    if (!hwnd) return 1;

    char szHandle[32];
    std::snprintf(szHandle, sizeof szHandle, "%X", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hwnd)));
    char szRecord[MAX_PATH];
    std::snprintf(szRecord, sizeof szRecord, "%s", lpCmdLine ? lpCmdLine : "");
    char* pRecord = szRecord;
    if (*pRecord == '"') {
        ++pRecord;
        if (char* pEnd = std::strchr(pRecord, '"')) *pEnd = '\0';
    }
    if (*pRecord) {
        // Written to a temporary and renamed, so a reader never sees half a number.
        char szTemp[MAX_PATH + 8];
        std::snprintf(szTemp, sizeof szTemp, "%s.tmp", pRecord);
        if (FILE* f = std::fopen(szTemp, "wb")) {
            std::fputs(szHandle, f);
            std::fclose(f);
            MoveFileExA(szTemp, pRecord, MOVEFILE_REPLACE_EXISTING);
        }
    } else {
        std::puts(szHandle);
        std::fflush(stdout);
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
