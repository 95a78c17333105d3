// Runs a program of the build (beside the test program) with arguments, and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int nExitCode = -1;  // -1 when it could not be started or was ended by a signal
    std::string out;     // what it wrote to stdout
    std::string err;     // what it wrote to stderr
    std::vector<std::string> ErrLines() const;  // stderr in lines, without their ends
};

// The folder where the build puts the programs a test runs (native path shape): the test program's own
// natively, bin\ beside the test programs' test-bin\ in the Windows build.
std::string ProgramDir();

// Starts ProgramDir() + name ("punctapack", ".exe" added on Windows) with args, stdin empty, and waits.
ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& args);
