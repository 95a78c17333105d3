// The installation's view over a dialog: status line 1012, progress bar 1011, animation 1014.
#pragma once

#include <windows.h>

#include "pack/seam.h"

class DialogInstallView : public InstallView {
public:
    explicit DialogInstallView(HWND hwndDialog) : m_hwnd(hwndDialog) {}

    void SetStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void StartAnimation() override;
    void StopAnimation() override;

private:
    HWND m_hwnd;
};
