// The installation log of an unattended run: one stamped line per event, appended to the file Log= names.
#include "langtool/setup_log.h"

#include <cstdarg>

#include "langtool/core/unattended.h"
#include "langtool/dialog_utils.h"

namespace {

// The identity of an open file: its volume and its index there.
bool FileIdentity(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* pInfo) {
    return hFile != INVALID_HANDLE_VALUE && GetFileInformationByHandle(hFile, pInfo);
}

}  // namespace

// Takes no lock, so it has to return before another thread uses the log. A null or empty path
// counts as a failed open.
bool SetupLog::Open(const char* pszPath) {
    // Appending only: every line is one write at the end of the file, so the lines of two runs
    // sharing a log never cut into each other.
    m_hFile = pszPath && *pszPath ? CreateFileA(pszPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                  : INVALID_HANDLE_VALUE;
    // OPEN_ALWAYS succeeds either way; the last error alone tells a file found from one just made,
    // so it is read before another call can change it.
    m_bCreated = m_hFile != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    if (m_hFile == INVALID_HANDLE_VALUE) m_bFailed = true;
    else m_path = pszPath;
    return m_hFile != INVALID_HANDLE_VALUE;
}

void SetupLog::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A byte count still waiting is written before the handle goes, or the last one would be lost.
    FlushProgressLocked();
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

// False once the log is closed or was never opened, since there is then no identity to compare.
bool SetupLog::IsFile(const char* pszPath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BY_HANDLE_FILE_INFORMATION log, other;
    if (!pszPath || !*pszPath || !FileIdentity(m_hFile, &log)) return false;
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Backup semantics let a directory be opened too.
    HANDLE hOther = CreateFileA(pszPath, FILE_READ_ATTRIBUTES, dwShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool bSame = FileIdentity(hOther, &other) && log.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                 log.nFileIndexHigh == other.nFileIndexHigh && log.nFileIndexLow == other.nFileIndexLow;
    if (hOther != INVALID_HANDLE_VALUE) CloseHandle(hOther);
    return bSame;
}

void SetupLog::GiveWay() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropped, not flushed: a write here would put log text into the run's other file.
    m_pendingProgress.clear();
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_bFailed = true;
    // The handle is closed first, because Open did not share the file for deletion.
    if (m_bCreated && !m_bWritten && !m_path.empty()) DeleteFileA(m_path.c_str());
    m_bCreated = false;
}

void SetupLog::Line(int nStringId, ...) {
    char szText[RES_TEXT_SIZE];
    va_list args;
    va_start(args, nStringId);
    FormatResStringV(nullptr, szText, nStringId, args);
    va_end(args);
    Text(szText);
}

void SetupLog::Text(const char* pszText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    FlushProgressLocked();
    WriteLocked(pszText);
}

// Only replaces the waiting text: Progress "40", Progress "80", then Text "done" writes "80" and
// "done".
void SetupLog::Progress(const char* pszText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    m_pendingProgress = pszText;
}

// The caller holds m_mutex, which cannot be locked twice by one thread. The stamp is the time of
// the flush, not of the progress call.
void SetupLog::FlushProgressLocked() {
    if (m_pendingProgress.empty()) return;
    std::string text;
    text.swap(m_pendingProgress);
    WriteLocked(text.c_str());
}

void SetupLog::WriteLocked(const char* pszText) {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    LogStamp stamp = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    std::string line = FormatLogLine(stamp, pszText);
    DWORD nWritten = 0;
    // Set before the write, so even a failed attempt, which may leave part of a line, keeps
    // GiveWay from deleting the file.
    m_bWritten = true;
    if (!WriteFile(m_hFile, line.data(), static_cast<DWORD>(line.size()), &nWritten, nullptr) ||
        nWritten != line.size())
        m_bFailed = true;
}
