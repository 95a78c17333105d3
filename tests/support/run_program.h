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

// The folder of the running test program, where the build puts every program (native path shape).
std::string ProgramDir();

// Starts ProgramDir() + name ("punctapack", ".exe" added on Windows) with args, stdin empty, and waits.
ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& args);
