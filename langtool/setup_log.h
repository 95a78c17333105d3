// The installation log of an unattended run: one stamped line per event, appended to the file Log= names.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <mutex>
#include <string>

class SetupLog {
public:
    SetupLog() = default;
    ~SetupLog() { Close(); }
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;

    // Opens the file for appending (created when missing). False, and Failed() true, when it cannot be.
    bool Open(const char* pszPath);
    void Close();
    // True when pszPath names the log's own file, by identity (volume and file index), whatever the spelling.
    bool IsFile(const char* pszPath);
    // Stops writing: the file is another of the run's files. Failed() becomes true; a file the log made
    // itself and never wrote is removed again.
    void GiveWay();
    // True once the log was asked for and could not be opened, or a line could not be written.
    bool Failed() const { return m_bFailed; }

    // A formatted string-table entry of the program as one line, in English whatever the dialogs
    // speak, so that administrators' scripts read the same log everywhere.
    void Line(int nStringId, ...);
    // A text as one line.
    void Text(const char* pszText);
    // A byte count of the copy: only the last one before the next line is written, so a file's copy
    // reads as one line however many times its percentage changed.
    void Progress(const char* pszText);
    // The same for a formatted string-table entry, in English as Line.
    void ProgressLine(int nStringId, ...);

private:
    // String-table entry nStringId in English, as a line or as a byte count.
    void FormattedLine(bool bProgress, int nStringId, va_list args);
    void WriteLocked(const char* pszText);
    void FlushProgressLocked();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_bFailed = false;
    bool m_bCreated = false;  // the file was made by Open
    bool m_bWritten = false;
    std::string m_path;
    std::string m_pendingProgress;
    std::mutex m_mutex;  // the worker's status lines and the dialog's own lines meet here
};
