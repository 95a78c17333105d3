// Helper program: a message box whose answer becomes the exit code, to prove that keystrokes reach dialogs.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return MessageBoxA(nullptr, "Press a key", "Key probe", MB_YESNO);
}
