// The installation's view over a dialog: every change is a synchronous window call the dialog's thread carries out.
#include "langtool/install_view.h"

#include <commctrl.h>

#include "langtool/dialog_utils.h"
#include "resources/resource.h"

void DialogInstallView::SetStatusText(int nStringId, const char* pszArg) {
    ::SetStatusText(m_hwnd, IDC_STATUS, nStringId, pszArg ? pszArg : "");
}

void DialogInstallView::SetStatusNumber(int nStringId, int nArg) {
    ::SetStatusText(m_hwnd, IDC_STATUS, nStringId, nArg);
}

void DialogInstallView::ShowProgress() { ShowWindow(GetDlgItem(m_hwnd, IDC_PROGRESS), SW_SHOW); }

void DialogInstallView::SetProgressRange(int nLow, int nHigh) {
    SendMessageA(GetDlgItem(m_hwnd, IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(nLow, nHigh));
}

void DialogInstallView::SetProgressPos(int nPos) {
    SendMessageA(GetDlgItem(m_hwnd, IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
}

void DialogInstallView::StartAnimation() {
    HWND hwndAnimation = GetDlgItem(m_hwnd, IDC_ANIMATION);
    SendMessageA(hwndAnimation, ACM_OPENA, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_CLIP)));
    ShowWindow(hwndAnimation, SW_SHOW);
    // From the first frame to the last, repeated without end.
    SendMessageA(hwndAnimation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
}

void DialogInstallView::StopAnimation() {
    SendMessageA(GetDlgItem(m_hwnd, IDC_ANIMATION), ACM_OPENA, 0, 0);
}
