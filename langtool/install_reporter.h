// A worker's installation view: the worker's changes go to a reporter thread that shows them in the dialog,
// so the copy never waits for the dialog's thread.
#pragma once

#include <windows.h>

#include "langtool/install_view.h"

// The worker only records the latest status text, progress range, position, progress bar and animation
// change; the reporter shows them, in the order they were last changed, through a DialogInstallView.
// After showing a batch the reporter gathers changes for one frame (REPORT_FRAME_MS) before the next, so
// a text replaced within the frame is never drawn: no one could read it, and what a screen reader reads
// from the status line is the text that stays. The first change after a quiet spell and the last one of
// the run are shown at once, and so is everything before an animation starts: the worker then waits for a
// program to end, and the status line must say what the run waits for, not what it did a moment before.
// Every status text still reaches the log, in order, from the worker's thread.
// Finish (or the destructor) returns only after the last change reached the dialog; the dialog's thread
// must keep taking messages until then, as for a synchronous view.
class ReportingInstallView : public InstallView {
public:
    static const DWORD REPORT_FRAME_MS = 50;

    // pLog, when not null, receives every status text as the dialog would show it and the log events.
    // Without a reporter thread (none could be started) every change is shown synchronously.
    explicit ReportingInstallView(HWND hwndDialog, SetupLog* pLog = nullptr);
    ~ReportingInstallView() override;
    ReportingInstallView(const ReportingInstallView&) = delete;
    ReportingInstallView& operator=(const ReportingInstallView&) = delete;

    void ShowStatusText(int nStringId, const char* pszArg) override;
    void SetStatusNumber(int nStringId, int nArg) override;
    void ShowProgress() override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void StartAnimation() override;
    void StopAnimation() override;
    void LogEvent(int nStringId, const char* pszArg) override;
    void WillChangeFile(const char* pszPath) override;

    // Waits until every change reached the dialog, then ends the reporter thread. Called once is enough.
    void Finish();

private:
    // One control's latest change; nSeq orders the changes of different controls.
    enum Slot { SLOT_STATUS, SLOT_RANGE, SLOT_POS, SLOT_SHOW, SLOT_ANIMATION, SLOT_COUNT };
    struct Changes {
        unsigned long long nSeq[SLOT_COUNT];  // 0: no change pending in that slot
        int nStatusId;
        bool bStatusNumber;
        int nStatusNumber;
        char szStatusArg[RES_TEXT_SIZE];  // a longer one is cut by the status text's own size
        int nLow, nHigh, nPos;
        bool bAnimate;
    };

    static unsigned __stdcall ReporterThread(void* pView);
    void Report();
    void Show(const Changes& changes);
    // Records a change of slot eSlot, its fields set by fill under the lock, and wakes the reporter when
    // it waits. False when there is no reporter: the caller shows the change itself.
    template <class Fill>
    bool Record(Slot eSlot, Fill fill) {
        if (!m_hThread) return false;
        AcquireSRWLockExclusive(&m_lock);
        fill(m_pending);
        m_pending.nSeq[eSlot] = ++m_nSeq;
        if (m_bIdle) WakeConditionVariable(&m_wake);
        ReleaseSRWLockExclusive(&m_lock);
        return true;
    }
    bool PendingLocked() const;
    // Asks the reporter to show what is pending now, without waiting out its frame, and waits until it
    // was shown. The worker's thread only.
    void PresentNow();

    HWND m_hwnd;
    SetupLog* m_pLog;
    DialogInstallView m_dialog;  // used by the reporter thread only, or by the worker when there is none
    HANDLE m_hThread = nullptr;
    SRWLOCK m_lock = SRWLOCK_INIT;
    // The reporter: a change, a request to show now, or the finish.
    CONDITION_VARIABLE m_wake = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE m_shown = CONDITION_VARIABLE_INIT;  // the worker: a batch reached the dialog
    Changes m_pending = {};
    unsigned long long m_nSeq = 0;
    unsigned long long m_nShownSeq = 0;  // every change up to this one reached the dialog
    bool m_bPresentNow = false;         // the worker waits for what is pending to be shown
    bool m_bIdle = false;       // the reporter waits for a change with nothing pending
    bool m_bFinishing = false;  // Finish waits: show what is pending now, then end
};
