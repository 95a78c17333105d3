// The pack tool's subcommands; each returns the process exit code (ToolExit).
#pragma once

#include <string>
#include <vector>

int RunBuild(const std::string& batchFile, const std::vector<std::string>& sections);
int RunCreate(const std::string& out, const std::string& title, const std::vector<std::string>& files);
int RunList(const std::string& pack, bool bJson);
int RunVerify(const std::vector<std::string>& packs);
int RunExtract(const std::string& pack, const std::string& dir, bool bForce);
int RunCompress(const std::string& pack, bool bForce);
int RunDecompress(const std::string& pack, bool bForce);

// A path as the core takes it: backslashes for separators (the Linux side maps them back).
std::string CorePath(const std::string& path);
// True when a file (or anything else) is at the path; a dangling symbolic link counts too.
bool PathTaken(const std::string& path);
