// The installation's views: over a dialog (status line 1012, progress bar 1011, animation 1014), and
// over the log alone for a quiet run.
#pragma once

#include <windows.h>

#include "langtool/setup_log.h"
#include "pack/seam.h"

class DialogInstallView : public InstallView {
public:
    // pLog, when not null, also receives every status text as the dialog shows it and the log events.
    explicit DialogInstallView(HWND hwndDialog, SetupLog* pLog = nullptr) : m_hwnd(hwndDialog), m_pLog(pLog) {}

    void SetStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void StartAnimation() override;
    void StopAnimation() override;
    void LogEvent(int nStringId, const char* pszArg) override;

private:
    HWND m_hwnd;
    SetupLog* m_pLog;
};

// A quiet run's view: no window; status texts go to the log, formatted as the dialog would show them.
class LogInstallView : public InstallView {
public:
    explicit LogInstallView(SetupLog* pLog) : m_pLog(pLog) {}

    void SetStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
    void LogEvent(int nStringId, const char* pszArg) override;

    // The last status text's string id and argument: what a failed run last told the user.
    int LastStatusId() const { return m_nLastId; }
    const char* LastStatusArg() const { return m_szLastArg; }

private:
    SetupLog* m_pLog;
    int m_nLastId = 0;
    char m_szLastArg[MAX_PATH] = "";
};
