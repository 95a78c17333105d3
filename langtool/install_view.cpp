// The installation's views: over a dialog, where every change is a synchronous window call the dialog's
// thread carries out, and over the log alone for a quiet run.
#include "langtool/install_view.h"

#include <commctrl.h>

#include <cstring>

#include "langtool/dialog_utils.h"
#include "resources/resource.h"

void DialogInstallView::SetStatusText(int nStringId, const char* pszArg) {
    char szText[RESOURCE_TEXT_SIZE];
    FormatResourceText(m_hwnd, szText, nStringId, pszArg ? pszArg : "");
    SetDlgItemTextA(m_hwnd, IDC_STATUS, szText);
    if (m_pLog) m_pLog->Text(szText);
}

void DialogInstallView::SetStatusNumber(int nStringId, int nArg) {
    char szText[RESOURCE_TEXT_SIZE];
    FormatResourceText(m_hwnd, szText, nStringId, nArg);
    SetDlgItemTextA(m_hwnd, IDC_STATUS, szText);
    if (m_pLog) m_pLog->Progress(szText);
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

void DialogInstallView::LogEvent(int nStringId, const char* pszArg) {
    if (m_pLog) m_pLog->Line(nStringId, pszArg ? pszArg : "");
}

void LogInstallView::SetStatusText(int nStringId, const char* pszArg) {
    m_nLastId = nStringId;
    m_szLastArg[0] = '\0';
    if (pszArg) strncat(m_szLastArg, pszArg, sizeof m_szLastArg - 1);
    m_pLog->Line(nStringId, pszArg ? pszArg : "");
}

void LogInstallView::SetStatusNumber(int nStringId, int nArg) {
    char szText[RESOURCE_TEXT_SIZE];
    FormatResourceText(nullptr, szText, nStringId, nArg);
    m_pLog->Progress(szText);
}

void LogInstallView::LogEvent(int nStringId, const char* pszArg) { m_pLog->Line(nStringId, pszArg ? pszArg : ""); }
