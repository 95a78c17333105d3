// Runs a program of the build (beside the test program) with arguments, and collects what it printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct ProgramRun {
    int nExitCode = -1;  // -1 when it could not be started or was ended by a signal
    std::string out;     // what it wrote to stdout
    std::string err;     // what it wrote to stderr
    // How it ended, so that a failure tells a start that failed from a program that did: "exit code
    // 0x00000001", "not started: error 0x000000C1" (GetLastError or errno), "ended by signal 9".
    std::string ending;
    std::vector<std::string> ErrLines() const;  // stderr in lines, without their ends
};

// For failure messages: how the run ended, then its stdout and stderr.
std::ostream& operator<<(std::ostream& os, const ProgramRun& run);

// The folder where the build puts the programs a test runs (native path shape): the test program's own
// natively, bin\ beside the test programs' test-bin\ in the Windows build.
std::string ProgramDir();

// Starts ProgramDir() + name ("punctapack", ".exe" added on Windows) with args, stdin empty, and waits.
// A start that fails is a test failure of its own, with the system's error in hex.
ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& args);
