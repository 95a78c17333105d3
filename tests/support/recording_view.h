// An InstallView that records every call as a line, so tests compare what a dialog would have shown.
#pragma once

#include <string>
#include <vector>

#include "pack/seam.h"

class RecordingView : public InstallView {
public:
    // Lines: "status <id> <text>" (no text: "status <id>"), "number <id> <n>", "show",
    // "range <low> <high>", "pos <n>", "animation start", "animation stop".
    std::vector<std::string> lines;
    // Events for the log only, kept apart from what the dialog shows: "log <id> <text>".
    std::vector<std::string> events;

    void ShowStatusText(int nStringId, const char* pszArg) override {
        lines.push_back("status " + std::to_string(nStringId) + (pszArg ? std::string(" ") + pszArg : ""));
    }
    void SetStatusNumber(int nStringId, int nArg) override {
        lines.push_back("number " + std::to_string(nStringId) + " " + std::to_string(nArg));
    }
    void ShowProgress() override { lines.push_back("show"); }
    void SetProgressRange(int nLow, int nHigh) override {
        lines.push_back("range " + std::to_string(nLow) + " " + std::to_string(nHigh));
    }
    void SetProgressPos(int nPos) override { lines.push_back("pos " + std::to_string(nPos)); }
    void StartAnimation() override { lines.push_back("animation start"); }
    void StopAnimation() override { lines.push_back("animation stop"); }
    void LogEvent(int nStringId, const char* pszArg) override {
        events.push_back("log " + std::to_string(nStringId) + " " + pszArg);
    }

    // The recorded lines that start with a prefix ("status", "pos", ...), in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
};
