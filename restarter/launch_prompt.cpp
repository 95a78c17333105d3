// The launch prompt after a new installation: Yes starts the application, No, Esc or the close box do not.
#include "restarter/resurgo.h"

#include "common/center_window.h"
#include "common/ui_language.h"
#include "resources/resurgo_res.h"

struct LaunchPromptState {
    HINSTANCE hInstance;  // the module whose icon the prompt shows
};

static LaunchPromptState s_state;

// Text eText of resurgo.ini into control nId, or into the caption when nId is 0.
static void SetText(HWND hwnd, int nId, ResurgoText eText) {
    HWND hwndText = nId ? GetDlgItem(hwnd, nId) : hwnd;
    char szText[RESURGO_TEXT_SIZE];
    LoadResurgoText(eText, hwndText, szText);
    SetWindowTextA(hwndText, szText);
}

static void OnInitDialog(HWND hwnd) {
    SetText(hwnd, 0, TEXT_CAPTION2);
    SetText(hwnd, IDC_LAUNCH_TEXT, TEXT_MESSAGE2);
    SetText(hwnd, IDOK, TEXT_YES);
    SetText(hwnd, IDCANCEL, TEXT_NO);
    HICON hIcon = LoadIconA(s_state.hInstance, MAKEINTRESOURCEA(IDI_RESURGO));
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    // The caption shows the icon's own 16 x 16 image rather than the large one shrunk.
    HANDLE hSmall = LoadImageA(s_state.hInstance, MAKEINTRESOURCEA(IDI_RESURGO), IMAGE_ICON,
                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (hSmall) SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmall));
    CenterWindow(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    // The procedure answers FALSE here, so it places the keyboard focus itself: on Yes, where a
    // screen reader announces it and Enter and Esc work at once.
    SetFocus(GetDlgItem(hwnd, IDOK));
}

static INT_PTR CALLBACK LaunchPromptProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hwnd);
        break;
    case WM_COMMAND:
        // Enter reaches the default button (1), Esc and the close box reach 2.
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(hwnd, IDYES);
            break;
        case IDCANCEL:
            EndDialog(hwnd, IDNO);
            break;
        }
        break;
    }
    return FALSE;
}

INT_PTR ShowLaunchPrompt(HINSTANCE hInstance) {
    s_state.hInstance = hInstance;
    return UiDialogBox(hInstance, IDD_LAUNCH_PROMPT, nullptr, LaunchPromptProc, 0);
}
