// What the pack tool prints: string-table texts, its own errors, and the progress line of long work.
#pragma once

#include <cstdint>
#include <string>

// Exit codes of the tool.
enum ToolExit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_INTERRUPTED = 130 };

// String nStringId of the string table formatted with its argument, as the dialogs format it
// ("%s" takes the text, "%d" the number); the empty text for an unknown id.
std::string FormatString(int nStringId, const char* pszArg);
std::string FormatString(int nStringId, int nArg);

// One line on stderr, "punctapack: " and the text, clearing a progress line first.
void PrintError(const std::string& text);
// One line on stderr as it is (the batch log), clearing a progress line first.
void PrintLogLine(const std::string& text);

// A progress line on stderr ("verifying 12.0 MiB of 1024.0 MiB"), only when stderr is a terminal;
// redrawn at most ten times a second and cleared when the work ends.
class ProgressLine {
public:
    explicit ProgressLine(const char* pszVerb);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void Update(int64_t nDone, int64_t nTotal);
    // The core's progress callback shape; pUser is the ProgressLine. Asks the core to stop after Ctrl+C.
    static int Report(int64_t nDone, int64_t nTotal, void* pUser);

private:
    const char* m_pszVerb;
    bool m_bShown;
    int64_t m_nLastDrawn;  // milliseconds
};

// Set from the interrupt handler (Ctrl+C); read between packs and components.
bool Interrupted();
void InstallInterruptHandler();
