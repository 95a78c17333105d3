// A Windows-shaped path (backslashes) turned into a Linux path (slashes).
#pragma once

#include <string>

class PosixPath {
public:
    explicit PosixPath(const char* pszPath) : m_path(pszPath ? pszPath : "") {
        for (char& c : m_path)
            if (c == '\\') c = '/';
    }
    const char* c_str() const { return m_path.c_str(); }

private:
    std::string m_path;
};
