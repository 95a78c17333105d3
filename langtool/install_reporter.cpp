// A worker's installation view whose changes a reporter thread shows in the dialog, a frame at a time.
#include "langtool/install_reporter.h"

#include <process.h>

#include <algorithm>
#include <cstring>

#include "langtool/dialog_utils.h"

// Passes an installation's progress from the worker to a dialog without making the worker wait for
// each update. The setters write to the log on the calling thread, then record the change in a
// slot under m_lock, and call the dialog directly when Record returns false. The reporter thread
// takes all pending slots as one batch, shows them with the lock released and then lets a frame
// pass. Sequence numbers give the order within a batch and tell PresentNow when its change has
// been shown. Finish must end the thread before the object goes, since the thread uses its
// members.
ReportingInstallView::ReportingInstallView(HWND hwndDialog, SetupLog* pLog)
    : m_hwnd(hwndDialog), m_pLog(pLog), m_dialog(hwndDialog) {
    // _beginthreadex returns 0 on failure, which leaves m_hThread null and makes Finish return at
    // once. The thread may enter Report before the handle is stored, so Report does not use it.
    uintptr_t hThread = _beginthreadex(nullptr, 0, ReporterThread, this, 0, nullptr);
    m_hThread = reinterpret_cast<HANDLE>(hThread);
}

ReportingInstallView::~ReportingInstallView() { Finish(); }

// Changes still pending are shown before the thread ends. A second call, such as the destructor's
// after an explicit one, finds the handle null and does nothing.
void ReportingInstallView::Finish() {
    if (!m_hThread) return;
    AcquireSRWLockExclusive(&m_lock);
    m_bFinishing = true;
    WakeConditionVariable(&m_wake);
    // Released before the wait, because the reporter needs the lock to see the flag and leave.
    ReleaseSRWLockExclusive(&m_lock);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

unsigned __stdcall ReportingInstallView::ReporterThread(void* pView) {
    static_cast<ReportingInstallView*>(pView)->Report();
    return 0;
}

bool ReportingInstallView::PendingLocked() const {
    return std::any_of(m_pending.nSeq, m_pending.nSeq + SLOT_COUNT, [](unsigned long long n) { return n != 0; });
}

void ReportingInstallView::Report() {
    AcquireSRWLockExclusive(&m_lock);
    for (;;) {
        // The condition is tested again after each wake, since a condition variable can wake
        // without cause.
        while (!PendingLocked() && !m_bFinishing) {
            m_bIdle = true;
            SleepConditionVariableSRW(&m_wake, &m_lock, INFINITE, 0);
            m_bIdle = false;
        }
        if (!PendingLocked()) break;  // finishing, and everything is shown
        Changes batch = m_pending;
        // Taken together with the batch: if the batch ends at 7 and change 8 arrives while it is
        // being shown, only 7 is reported as shown and a caller waiting for 8 waits on.
        const unsigned long long nBatchSeq = m_nSeq;
        std::fill(m_pending.nSeq, m_pending.nSeq + SLOT_COUNT, 0ull);
        ReleaseSRWLockExclusive(&m_lock);
        DWORD dwShown = GetTickCount();
        Show(batch);
        AcquireSRWLockExclusive(&m_lock);
        m_nShownSeq = nBatchSeq;
        WakeAllConditionVariable(&m_shown);
        // The frame: changes gather until it ends, until the worker asks for them now, or until it finishes.
        for (;;) {
            // The unsigned difference stays right when the tick count wraps. The test below also
            // keeps the remaining time from going below zero.
            DWORD dwElapsed = GetTickCount() - dwShown;
            if (m_bFinishing || (m_bPresentNow && PendingLocked()) || dwElapsed >= REPORT_FRAME_MS) break;
            SleepConditionVariableSRW(&m_wake, &m_lock, REPORT_FRAME_MS - dwElapsed, 0);
        }
    }
    // Nothing more will be shown: no worker may go on waiting for it.
    m_nShownSeq = m_nSeq;
    WakeAllConditionVariable(&m_shown);
    ReleaseSRWLockExclusive(&m_lock);
}

// Blocks until everything recorded so far is shown, cutting the current frame short. Called on the
// reporter thread it would never return, as that thread is the one that advances m_nShownSeq.
void ReportingInstallView::PresentNow() {
    AcquireSRWLockExclusive(&m_lock);
    const unsigned long long nWanted = m_nSeq;
    m_bPresentNow = true;
    WakeConditionVariable(&m_wake);
    while (m_nShownSeq < nWanted) SleepConditionVariableSRW(&m_shown, &m_lock, INFINITE, 0);
    m_bPresentNow = false;
    ReleaseSRWLockExclusive(&m_lock);
}

void ReportingInstallView::Show(const Changes& changes) {
    Slot order[SLOT_COUNT] = {SLOT_STATUS, SLOT_RANGE, SLOT_POS, SLOT_SHOW, SLOT_ANIMATION};
    // Replays the slots in recorded order: range 3, show 4 and status 5 run as range, show,
    // status. Slots at 0 sort first and are skipped.
    std::sort(order, order + SLOT_COUNT, [&](Slot a, Slot b) { return changes.nSeq[a] < changes.nSeq[b]; });
    for (Slot eSlot : order) {
        if (!changes.nSeq[eSlot]) continue;
        switch (eSlot) {
        case SLOT_STATUS:
            if (changes.bStatusNumber) m_dialog.SetStatusNumber(changes.nStatusId, changes.nStatusNumber);
            else m_dialog.ShowStatusText(changes.nStatusId, changes.szStatusArg);
            break;
        case SLOT_RANGE: m_dialog.SetProgressRange(changes.nLow, changes.nHigh); break;
        case SLOT_POS: m_dialog.SetProgressPos(changes.nPos); break;
        case SLOT_SHOW: m_dialog.ShowProgress(); break;
        case SLOT_ANIMATION:
            if (changes.bAnimate) m_dialog.StartAnimation();
            else m_dialog.StopAnimation();
            break;
        default: break;
        }
    }
}

void ReportingInstallView::ShowStatusText(int nStringId, const char* pszArg) {
    if (m_pLog) {
        char szText[RES_TEXT_SIZE];
        FormatResString(m_hwnd, szText, nStringId, pszArg ? pszArg : "");
        m_pLog->Text(szText);
    }
    bool bRecorded = Record(SLOT_STATUS, [&](Changes& c) {
        c.nStatusId = nStringId;
        c.bStatusNumber = false;
        c.szStatusArg[0] = '\0';
        // The text is copied, cut to fit, because the reporter reads it after this call may have
        // returned.
        if (pszArg) std::strncat(c.szStatusArg, pszArg, sizeof c.szStatusArg - 1);
    });
    if (!bRecorded) m_dialog.ShowStatusText(nStringId, pszArg);
}

void ReportingInstallView::SetStatusNumber(int nStringId, int nArg) {
    if (m_pLog) {
        char szText[RES_TEXT_SIZE];
        FormatResString(m_hwnd, szText, nStringId, nArg);
        m_pLog->Progress(szText);
    }
    bool bRecorded = Record(SLOT_STATUS, [&](Changes& c) {
        c.nStatusId = nStringId;
        c.bStatusNumber = true;
        c.nStatusNumber = nArg;
    });
    if (!bRecorded) m_dialog.SetStatusNumber(nStringId, nArg);
}

void ReportingInstallView::ShowProgress() {
    if (!Record(SLOT_SHOW, [](Changes&) {})) m_dialog.ShowProgress();
}

void ReportingInstallView::SetProgressRange(int nLow, int nHigh) {
    bool bRecorded = Record(SLOT_RANGE, [&](Changes& c) {
        c.nLow = nLow;
        c.nHigh = nHigh;
    });
    if (!bRecorded) m_dialog.SetProgressRange(nLow, nHigh);
}

void ReportingInstallView::SetProgressPos(int nPos) {
    if (!Record(SLOT_POS, [&](Changes& c) { c.nPos = nPos; })) m_dialog.SetProgressPos(nPos);
}

// Waits until the start is visible; otherwise a StopAnimation soon after could overwrite it in
// their shared slot.
void ReportingInstallView::StartAnimation() {
    if (Record(SLOT_ANIMATION, [](Changes& c) { c.bAnimate = true; })) PresentNow();
    else m_dialog.StartAnimation();
}

void ReportingInstallView::StopAnimation() {
    if (!Record(SLOT_ANIMATION, [](Changes& c) { c.bAnimate = false; })) m_dialog.StopAnimation();
}

// Makes the log give way only when the file about to change is the log's own.
void ReportingInstallView::WillChangeFile(const char* pszPath) {
    if (m_pLog && m_pLog->IsFile(pszPath)) m_pLog->GiveWay();
}

void ReportingInstallView::LogEvent(int nStringId, const char* pszArg) {
    if (m_pLog) m_pLog->Line(nStringId, pszArg ? pszArg : "");
}
