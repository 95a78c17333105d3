// Resurgo's start-up: wait for the main application's window and start it again, or offer to start it.
#include "restarter/resurgo.h"

#include "common/ui_language.h"
#include "resources/resurgo_res.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR pszCmdLine, int) {
    InitUiLanguage(hInstance, IDD_WAIT);
    const char* pszLine = pszCmdLine ? pszCmdLine : "";

    if (pszLine[0] != '\0') {
        // Window handles travel as 32 bits and are sign-extended back, as the system does.
        LONG nHandle = static_cast<LONG>(ReadHexHandle(pszLine));
        HWND hwndPunctara = reinterpret_cast<HWND>(static_cast<LONG_PTR>(nHandle));
        // A window already gone needs no wait. The dialog would end before it is shown, but
        // a visible template can still flash on screen on the way; it is not opened at all.
        if (IsWindow(hwndPunctara)) ShowWaitDialog(hInstance, hwndPunctara);
        LaunchMainApplication();
        return 0;
    }

    if (!RegistryNewInstallation()) return 0;

    char szPath[MAX_PATH];
    if (!MakeSourcePath("Punctr.exe", szPath, sizeof szPath)) return 0;
    WIN32_FIND_DATAA findData;
    HANDLE hFind = FindFirstFileA(szPath, &findData);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    FindClose(hFind);

    if (ShowLaunchPrompt(hInstance) == IDYES) LaunchMainApplication();
    return 0;
}
