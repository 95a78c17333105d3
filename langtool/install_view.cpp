// The installation's views: over a dialog, where every change is a synchronous window call the dialog's
// thread carries out, and over the log alone for a quiet run.
#include "langtool/install_view.h"

#include <commctrl.h>

#include <cstring>

#include "resources/resource.h"

DialogInstallView::DialogInstallView(HWND hwndDialog, SetupLog* pLog)
    : m_hwnd(hwndDialog),
      m_pLog(pLog),
      m_hwndStatus(GetDlgItem(hwndDialog, IDC_STATUS)),
      m_hwndProgress(GetDlgItem(hwndDialog, IDC_PROGRESS)),
      m_hwndAnimation(GetDlgItem(hwndDialog, IDC_ANIMATION)) {}

void DialogInstallView::ShowStatus(const char* pszText) {
    if (m_bStatusSent && std::strcmp(pszText, m_szStatus) == 0) return;
    SetWindowTextA(m_hwndStatus, pszText);
    std::strcpy(m_szStatus, pszText);
    m_bStatusSent = true;
}

void DialogInstallView::ShowStatusText(int nStringId, const char* pszArg) {
    char szText[RES_TEXT_SIZE];
    FormatResString(m_hwnd, szText, nStringId, pszArg ? pszArg : "");
    // Logged even when the line already shows it: each is an event of its own.
    if (m_pLog) m_pLog->Line(nStringId, pszArg ? pszArg : "");
    ShowStatus(szText);
}

void DialogInstallView::SetStatusNumber(int nStringId, int nArg) {
    char szText[RES_TEXT_SIZE];
    FormatResString(m_hwnd, szText, nStringId, nArg);
    if (m_pLog) m_pLog->ProgressLine(nStringId, nArg);
    ShowStatus(szText);
}

void DialogInstallView::ShowProgress() { ShowWindow(m_hwndProgress, SW_SHOW); }

void DialogInstallView::SetProgressRange(int nLow, int nHigh) {
    if (m_bRangeSent && nLow == m_nLow && nHigh == m_nHigh) return;
    SendMessageA(m_hwndProgress, PBM_SETRANGE, 0, MAKELPARAM(nLow, nHigh));
    m_bRangeSent = true;
    m_nLow = nLow;
    m_nHigh = nHigh;
    // The bar moves its position into the new range itself.
    m_bPosSent = false;
}

void DialogInstallView::SetProgressPos(int nPos) {
    if (m_bPosSent && nPos == m_nPos) return;
    SendMessageA(m_hwndProgress, PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
    m_bPosSent = true;
    m_nPos = nPos;
}

void DialogInstallView::StartAnimation() {
    SendMessageA(m_hwndAnimation, ACM_OPENA, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_CLIP)));
    ShowWindow(m_hwndAnimation, SW_SHOW);
    // From the first frame to the last, repeated without end.
    SendMessageA(m_hwndAnimation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
}

void DialogInstallView::StopAnimation() { SendMessageA(m_hwndAnimation, ACM_OPENA, 0, 0); }

void DialogInstallView::LogEvent(int nStringId, const char* pszArg) {
    if (m_pLog) m_pLog->Line(nStringId, pszArg ? pszArg : "");
}

void DialogInstallView::WillChangeFile(const char* pszPath) {
    if (m_pLog && m_pLog->IsFile(pszPath)) m_pLog->GiveWay();
}

void LogInstallView::ShowStatusText(int nStringId, const char* pszArg) {
    m_pLog->Line(nStringId, pszArg ? pszArg : "");
}

void LogInstallView::SetStatusNumber(int nStringId, int nArg) { m_pLog->ProgressLine(nStringId, nArg); }

void LogInstallView::LogEvent(int nStringId, const char* pszArg) { m_pLog->Line(nStringId, pszArg ? pszArg : ""); }

void LogInstallView::WillChangeFile(const char* pszPath) {
    if (m_pLog->IsFile(pszPath)) m_pLog->GiveWay();
}
