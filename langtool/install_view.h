// The installation's views: over a dialog (status line 1012, progress bar 1011, animation 1014), and
// over the log alone for a quiet run.
#pragma once

#include <windows.h>

#include "langtool/dialog_utils.h"
#include "langtool/setup_log.h"
#include "pack/seam.h"

// Each change is a synchronous call the dialog's thread carries out (and repaints for). A text or
// position the control already shows from this view is not sent again: the user would see no change.
class DialogInstallView : public InstallView {
public:
    // pLog, when not null, also receives every status text as the dialog shows it and the log events.
    explicit DialogInstallView(HWND hwndDialog, SetupLog* pLog = nullptr);

    void ShowStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void StartAnimation() override;
    void StopAnimation() override;
    void LogEvent(int nStringId, const char* pszArg) override;
    void WillChangeFile(const char* pszPath) override;

private:
    void ShowStatus(const char* pszText);

    HWND m_hwnd;
    SetupLog* m_pLog;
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

// A quiet run's view: no window; status texts go to the log, formatted as the dialog would show them.
class LogInstallView : public InstallView {
public:
    explicit LogInstallView(SetupLog* pLog) : m_pLog(pLog) {}

    void ShowStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
    void LogEvent(int nStringId, const char* pszArg) override;
    void WillChangeFile(const char* pszPath) override;

private:
    SetupLog* m_pLog;
};
