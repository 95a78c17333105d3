// Runs the dialog tests at the display's resolution, or with --dpi=N at N dots per inch: the
// resolution is written to the Wine prefix's user settings, this program runs again under it in a
// process of its own, and the old setting comes back whatever the child did.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kDpiVariable[] = "DIALOG_TESTS_DPI";

int RunAtDpi(DWORD nDpi) {
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return 2;
    DWORD dwOld = 0;
    DWORD cbOld = sizeof dwOld;
    DWORD dwType = 0;
    bool bHadOld = RegQueryValueExA(hKey, "LogPixels", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwOld), &cbOld) ==
                       ERROR_SUCCESS && dwType == REG_DWORD;
    RegSetValueExA(hKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&nDpi), sizeof nDpi);

    SetEnvironmentVariableA(kDpiVariable, std::to_string(nDpi).c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string cmd = GetCommandLineA();
    DWORD dwExit = 3;
    if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &dwExit);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (dwExit != 0)
            std::printf("the run at %lu DPI ended with exit code 0x%08lX\n", static_cast<unsigned long>(nDpi),
                        static_cast<unsigned long>(dwExit));
    } else {
        std::printf("could not start the run at %lu DPI: CreateProcess error 0x%08lX\n", static_cast<unsigned long>(nDpi),
                    static_cast<unsigned long>(GetLastError()));
    }

    if (bHadOld)
        RegSetValueExA(hKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOld), sizeof dwOld);
    else
        RegDeleteValueA(hKey, "LogPixels");
    RegCloseKey(hKey);
    return static_cast<int>(dwExit);
}

}  // namespace

int main(int argc, char** argv) {
    // Like the programs (their manifest says so), this process sees the real resolution.
    SetProcessDPIAware();
    DWORD nDpi = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpi=", 6) == 0) {
            nDpi = static_cast<DWORD>(std::atoi(argv[i] + 6));
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (nDpi && !std::getenv(kDpiVariable)) return RunAtDpi(nDpi);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
