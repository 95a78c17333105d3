// What the pack tool prints: string-table texts, its own errors, and the progress line of long work.
#include "packtool/tool_text.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
// Looks up message texts, fills in their single argument, and writes log lines and a redrawn
// progress line to stderr. The progress object and the log functions share one flag that tells
// whether a line stands on the terminal: a log line blanks it first, and a later update draws it
// again. The signal handler sets another flag, which the progress callback turns into a stop
// request to its caller.
#define ToolIsATty(fd) _isatty(fd)
#define ToolFileNo(f) _fileno(f)
#else
#include <unistd.h>
#define ToolIsATty(fd) isatty(fd)
#define ToolFileNo(f) fileno(f)
#endif

#include "packtool/string_table.h"

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;
// True while a progress line stands on the terminal, to be cleared before other output.
bool g_bProgressShown = false;

const char* StringText(int nStringId) {
    for (int i = 0; i < g_nStringTableSize; ++i)
        if (g_stringTable[i].nId == nStringId) return g_stringTable[i].pszText;
    return "";
}

// The format with each "%s" or "%d" replaced by the argument; "%%" gives "%".
std::string Substitute(const char* pszFormat, const std::string& arg) {
    std::string out;
    for (const char* p = pszFormat; *p; ++p) {
        // The argument is not scanned again: "100%% of %s" with "a%d" gives "100% of a%d". At the
        // end of the format p[1] is the terminator, so a last lone "%" is simply copied.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            out += arg;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Width of the progress line: it is drawn and cleared with blanks, which every console understands.
const size_t PROGRESS_WIDTH = 64;

void ClearProgress() {
    if (!g_bProgressShown) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(PROGRESS_WIDTH), "");
    g_bProgressShown = false;
}

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Mebibytes(int64_t nBytes) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f MiB", static_cast<double>(nBytes) / (1024.0 * 1024.0));
    return sz;
}

extern "C" void OnInterrupt(int) {
    g_bInterrupted = 1;
}

}  // namespace

std::string FormatString(int nStringId, const char* pszArg) {
    return Substitute(StringText(nStringId), pszArg ? pszArg : "");
}

std::string FormatString(int nStringId, int nArg) { return Substitute(StringText(nStringId), std::to_string(nArg)); }

void PrintError(const std::string& text) { PrintLogLine("punctapack: " + text); }

void PrintLogLine(const std::string& text) {
    ClearProgress();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

ProgressLine::ProgressLine(const char* pszVerb)
    : m_pszVerb(ToolIsATty(ToolFileNo(stderr)) ? pszVerb : nullptr), m_bShown(false), m_nLastDrawn(0) {}

ProgressLine::~ProgressLine() {
    // If a log line has already cleared the progress line, the shared flag is false and this call
    // writes nothing.
    if (m_bShown) ClearProgress();
}

void ProgressLine::Update(int64_t nDone, int64_t nTotal) {
    if (!m_pszVerb) return;
    int64_t nNow = NowMilliseconds();
    // The first draw and the final one (nDone equal to nTotal) skip the 100 ms limit, so short
    // work still shows its end.
    if (m_bShown && nNow - m_nLastDrawn < 100 && nDone != nTotal) return;
    m_nLastDrawn = nNow;
    std::string line = std::string(m_pszVerb) + " " + Mebibytes(nDone);
    // A negative total means the size is unknown, and only the amount done is shown.
    if (nTotal >= 0) line += " of " + Mebibytes(nTotal);
    // Blanks up to the full width cover what a longer earlier line left behind.
    if (line.size() < PROGRESS_WIDTH) line.append(PROGRESS_WIDTH - line.size(), ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    m_bShown = g_bProgressShown = true;
}

int ProgressLine::Report(int64_t nDone, int64_t nTotal, void* pUser) {
    static_cast<ProgressLine*>(pUser)->Update(nDone, nTotal);
    return Interrupted() ? 0 : 1;
}

bool Interrupted() { return g_bInterrupted != 0; }

void InstallInterruptHandler() {
    std::signal(SIGINT, OnInterrupt);
#ifdef SIGTERM
    std::signal(SIGTERM, OnInterrupt);
#endif
}
