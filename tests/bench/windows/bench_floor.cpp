// The platform's own floors for the whole-program benchmark under Wine: CopyFileA of a file, the bare
// CreateFileA + WriteFile + CloseHandle loop that makes numbered files, and a bare ReadFile/WriteFile copy.
// Usage: bench_floor copy <source> <destination>
//        bench_floor create <directory\> <count> <bytes> [<checks>]  (files f0.dat, f1.dat, ... in the directory;
//                   each first looked for <checks> times with GetFileAttributesA, as an installer may)
//        bench_floor readwrite <source> <destination> <block bytes>
//        bench_floor desktop    (keeps the desktop up, as a running shell does, until its input ends)
//        bench_floor window     (shows a window with a progress bar, repaints it, closes it: a GUI program's fixed cost)
// The exit code is 0 only when every call succeeded.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Copy(const char* pszSource, const char* pszDestination) {
    return CopyFileA(pszSource, pszDestination, FALSE) ? 0 : 1;
}

int Create(const char* pszDirectory, long nCount, long nBytes, long nChecks) {
    char* pData = static_cast<char*>(std::malloc(nBytes > 0 ? static_cast<size_t>(nBytes) : 1));
    if (!pData) return 1;
    for (long i = 0; i < nBytes; ++i) pData[i] = static_cast<char>(i * 7);
    for (long i = 0; i < nCount; ++i) {
        char szPath[MAX_PATH];
        std::snprintf(szPath, sizeof szPath, "%sf%ld.dat", pszDirectory, i);
        for (long k = 0; k < nChecks; ++k)
            if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) return 1;
        HANDLE h = CreateFileA(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        DWORD dwWritten = 0;
        BOOL bOk = WriteFile(h, pData, static_cast<DWORD>(nBytes), &dwWritten, nullptr);
        CloseHandle(h);
        if (!bOk || dwWritten != static_cast<DWORD>(nBytes)) return 1;
    }
    std::free(pData);
    return 0;
}

int ReadWrite(const char* pszSource, const char* pszDestination, long nBlock) {
    HANDLE hIn = CreateFileA(pszSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hIn == INVALID_HANDLE_VALUE) return 1;
    HANDLE hOut = CreateFileA(pszDestination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hOut == INVALID_HANDLE_VALUE) return 1;
    char* pBlock = static_cast<char*>(std::malloc(static_cast<size_t>(nBlock)));
    int nResult = pBlock ? 0 : 1;
    DWORD dwRead = 0;
    while (pBlock && ReadFile(hIn, pBlock, static_cast<DWORD>(nBlock), &dwRead, nullptr) && dwRead > 0) {
        DWORD dwWritten = 0;
        if (!WriteFile(hOut, pBlock, dwRead, &dwWritten, nullptr) || dwWritten != dwRead) {
            nResult = 1;
            break;
        }
    }
    std::free(pBlock);
    CloseHandle(hIn);
    CloseHandle(hOut);
    return nResult;
}

// The desktop window exists from the first call that needs it; a process that holds it keeps Wine's
// desktop process from ending with each program measured and starting again with the next.
int HoldDesktop() {
    if (!GetDesktopWindow()) return 1;
    std::printf("desktop\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD dwRead = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &dwRead, nullptr) && dwRead > 0) {
    }
    return 0;
}

int ShowWindowOnce() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&controls);
    HWND hwnd = CreateWindowA("STATIC", "Floor", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 400, 300, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) return 1;
    HWND hwndProgress = CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, hwnd, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SendMessageA(hwndProgress, PBM_SETPOS, 100, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    DestroyWindow(hwnd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "create") == 0)
        return Create(argv[2], std::atol(argv[3]), std::atol(argv[4]), argc == 6 ? std::atol(argv[5]) : 0);
    if (argc == 5 && std::strcmp(argv[1], "readwrite") == 0) return ReadWrite(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "desktop") == 0) return HoldDesktop();
    if (argc == 2 && std::strcmp(argv[1], "window") == 0) return ShowWindowOnce();
    std::fprintf(stderr, "usage: bench_floor copy|create|readwrite ...\n");
    return 2;
}
