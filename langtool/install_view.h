// The installation's view over a dialog: status line 1012, progress bar 1011, animation 1014.
#pragma once

#include <windows.h>

#include "langtool/dialog_utils.h"
#include "pack/seam.h"

// Each change is a synchronous call the dialog's thread carries out (and repaints for). A text or
// position the control already shows from this view is not sent again: the user would see no change.
class DialogInstallView : public InstallView {
public:
    explicit DialogInstallView(HWND hwndDialog);

    void SetStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void StartAnimation() override;
    void StopAnimation() override;

private:
    void ShowStatus(const char* pszText);

    HWND m_hwnd;
    HWND m_hwndStatus;
    HWND m_hwndProgress;
    HWND m_hwndAnimation;
    bool m_bStatusSent = false;
    char m_szStatus[RES_TEXT_SIZE] = "";
    bool m_bRangeSent = false;
    int m_nLow = 0;
    int m_nHigh = 0;
    bool m_bPosSent = false;
    int m_nPos = 0;
};
