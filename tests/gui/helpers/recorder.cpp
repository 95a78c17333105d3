// Helper program for RUN commands: appends "start <args>" to a log file, can sleep, then appends "end <args>".
// Usage: recorder.exe <log file> [--sleep=<milliseconds>] [--exists=<path>]... [words to record...]
// Each --exists=<path> appends "exists <path>" or "missing <path>" after the start line.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One whole line per write, appended, so that lines of several recorders never interleave.
void AppendLine(const char* pszLog, const std::string& line) {
    HANDLE h = CreateFileA(pszLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD nWritten = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &nWritten, nullptr);
    CloseHandle(h);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int i = 2;
    DWORD nSleep = 0;
    if (argc > 2 && std::strncmp(argv[2], "--sleep=", 8) == 0) {
        nSleep = static_cast<DWORD>(std::strtoul(argv[2] + 8, nullptr, 10));
        i = 3;
    }
    std::vector<std::string> checks;
    for (; i < argc && std::strncmp(argv[i], "--exists=", 9) == 0; ++i) checks.push_back(argv[i] + 9);
    std::string words;
    for (; i < argc; ++i) {
        if (!words.empty()) words += ' ';
        words += argv[i];
    }
    AppendLine(argv[1], "start " + words);
    for (const std::string& path : checks)
        AppendLine(argv[1], (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "exists " : "missing ") + path);
    if (nSleep) Sleep(nSleep);
    AppendLine(argv[1], "end " + words);
    return 0;
}
