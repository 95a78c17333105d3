// Paths as the pack tool's commands hand them to the core, and whether a name is taken.
#pragma once

#include <string>

// A path as the core takes it: backslashes for separators (the Linux side maps them back).
std::string CorePath(const std::string& path);
// True when a file (or anything else) is at the path; a dangling symbolic link counts too.
bool PathTaken(const std::string& path);
