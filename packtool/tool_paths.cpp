// Paths as the pack tool's commands hand them to the core, and whether a name is taken.
#include "packtool/tool_paths.h"

#include <filesystem>

std::string CorePath(const std::string& path) {
    std::string core = path;
    for (char& c : core)
        if (c == '/') c = '\\';
    return core;
}

bool PathTaken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::path(path), ec).type() !=
           std::filesystem::file_type::not_found;
}
