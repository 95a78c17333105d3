// Centre a window over another window or the desktop, keeping it on the screen.
#include "common/center_window.h"

#include "common/center_math.h"

void CenterWindow(HWND hwnd, HWND hwndOver) {
    RECT rcWindow, rcOver;
    GetWindowRect(hwnd, &rcWindow);
    // A null hwndOver means centring over the desktop window.
    if (!hwndOver) hwndOver = GetDesktopWindow();
    GetWindowRect(hwndOver, &rcOver);

    // The device context serves only to read the screen's size in pixels, and is released before
    // the move.
    HDC hdc = GetDC(hwnd);
    CenterInput in;
    in.nWidth = rcWindow.right - rcWindow.left;
    in.nHeight = rcWindow.bottom - rcWindow.top;
    in.nOverLeft = rcOver.left;
    in.nOverTop = rcOver.top;
    in.nOverWidth = rcOver.right - rcOver.left;
    in.nOverHeight = rcOver.bottom - rcOver.top;
    in.nScreenWidth = GetDeviceCaps(hdc, HORZRES);
    in.nScreenHeight = GetDeviceCaps(hdc, VERTRES);
    ReleaseDC(hwnd, hdc);

    int x, y;
    CenterPosition(in, &x, &y);
    // The flags make the zero size and the null insert-after handle ignored, so only the position
    // changes.
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
