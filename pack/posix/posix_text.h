// Text and file helpers that the Linux seam's files share.
#pragma once

#include <cstddef>
#include <string>

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII comparison of a with the nb characters at b, without regard to case.
inline bool EqualNoCase(const std::string& a, const char* b, size_t nb) {
    if (a.size() != nb) return false;
    for (size_t i = 0; i < nb; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// A whole file by its Windows-shaped path; empty when it cannot be opened (*pbOpened false).
std::string ReadWholeFile(const char* pszPath, bool* pbOpened);

// Case-insensitive match of * and ? wildcards, as the file search matches names ("*.*" matches all).
bool MatchPattern(const char* pPattern, const char* pName);
