// Text and file helpers that the Linux seam's files share.
#pragma once

#include <cstddef>
#include <string>

#include "pack/text.h"

// A whole file by its Windows-shaped path; empty when it cannot be opened (*pbOpened false).
std::string ReadWholeFile(const char* pszPath, bool* pbOpened);

// Case-insensitive match of * and ? wildcards, as the file search matches names ("*.*" matches all).
bool MatchPattern(const char* pPattern, const char* pName);
