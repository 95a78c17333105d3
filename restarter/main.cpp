// Resurgo's start-up: wait for the main application's window and start it again, or offer to start it.
#include "restarter/resurgo.h"

#include "resources/resurgo_res.h"

HINSTANCE g_hInstance;
HWND g_hwndPunctara;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
    g_hInstance = hInstance;
    const char* szCmdLine = lpCmdLine ? lpCmdLine : "";
    Trace("\nResurgo:szCmdLine=%s", szCmdLine);

    if (szCmdLine[0] != '\0') {
        // Window handles travel as 32 bits and are sign-extended back, as the system does.
        LONG nHandle = static_cast<LONG>(ReadHexHandle(szCmdLine));
        g_hwndPunctara = reinterpret_cast<HWND>(static_cast<LONG_PTR>(nHandle));
        Trace("\nResurgo:hwndPunctara=%X", ReadHexHandle(szCmdLine));
        // A window already gone needs no wait. The dialog would end before it is shown, but
        // a visible template can still flash on screen on the way; it is not opened at all.
        if (IsWindow(g_hwndPunctara))
            DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_WAIT), nullptr, WaitDialogProc, 0);
        LaunchMainApplication();
        return 0;
    }

    if (!RegistryNewInstallation()) return 0;
    Trace("\nResurgo:RegistryNewInstallation()=True");

    char szPath[MAX_PATH];
    if (!MakeSourcePath("Punctr.exe", szPath, sizeof szPath)) return 0;
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(szPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    FindClose(hFind);

    if (DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_LAUNCH_PROMPT), nullptr, LaunchPromptProc, 0) == IDYES)
        LaunchMainApplication();
    return 0;
}
