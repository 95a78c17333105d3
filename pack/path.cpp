// Windows path rules: roots, climbs, device and plain names, absolute directories, joining, the program's folder.
#include "pack/path.h"

#include <cstring>

#include "pack/text.h"

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

size_t PathRootLength(const char* pszPath) {
    const char c = pszPath[0];
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && pszPath[1] == ':' && IsPathSeparator(pszPath[2]))
        return 3;
    if (!IsPathSeparator(pszPath[0]) || !IsPathSeparator(pszPath[1])) return 0;
    size_t nServer = 2;
    while (pszPath[nServer] && !IsPathSeparator(pszPath[nServer])) ++nServer;
    if (nServer == 2 || !pszPath[nServer]) return 0;
    size_t nShare = nServer + 1;
    while (pszPath[nShare] && !IsPathSeparator(pszPath[nShare])) ++nShare;
    if (nShare == nServer + 1) return 0;
    return pszPath[nShare] ? nShare + 1 : nShare;
}

// On Linux one leading separator and a name is a path from the root "/", which is what "\" becomes there.
bool IsAbsoluteDirectoryPath(const char* pszPath) {
#ifdef _WIN32
    return PathRootLength(pszPath) > 0;
#else
    return PathRootLength(pszPath) > 0 ||
           (IsPathSeparator(pszPath[0]) && pszPath[1] && !IsPathSeparator(pszPath[1]));
#endif
}

size_t PathFolderLength(const char* pszPath) {
    size_t nFolder = 0;
    for (size_t i = 0; pszPath[i]; ++i)
        if (IsPathSeparator(pszPath[i])) nFolder = i + 1;
    return nFolder;
}

const char* BaseNameOf(const char* pszPath) {
    if (!pszPath) return nullptr;
    const char* pszSlash = std::strrchr(pszPath, '\\');
    return pszSlash ? pszSlash + 1 : pszPath;
}

char* BaseNameOf(char* pszPath) { return const_cast<char*>(BaseNameOf(static_cast<const char*>(pszPath))); }

bool EndsWithBackslash(const char* pszPath) {
    const size_t n = std::strlen(pszPath);
    return n > 0 && pszPath[n - 1] == '\\';
}

bool JoinPath(char* pszOut, size_t nOutSize, const char* pszDir, const char* pszName) {
    const size_t nDir = std::strlen(pszDir);
    const size_t nName = std::strlen(pszName);
    const size_t nSeparator = nDir > 0 && pszDir[nDir - 1] != '\\' ? 1 : 0;
    if (nDir + nSeparator + nName >= nOutSize) return false;
    std::memmove(pszOut, pszDir, nDir);
    if (nSeparator) pszOut[nDir] = '\\';
    std::memcpy(pszOut + nDir + nSeparator, pszName, nName + 1);
    return true;
}

// The system reads the superscript digits one to three as digits too (bytes 0xB9, 0xB2, 0xB3 of the code page
// after COM); they are refused in every code page, where they may be other letters, rather than guessed at.
bool IsDeviceName(const char* pszName) {
    size_t n = std::strcspn(pszName, ".");
    while (n > 0 && pszName[n - 1] == ' ') --n;
    if (n == 3) {
        return EqualsNoCase(pszName, 3, "CON", 3) || EqualsNoCase(pszName, 3, "PRN", 3) ||
               EqualsNoCase(pszName, 3, "AUX", 3) || EqualsNoCase(pszName, 3, "NUL", 3);
    }
    if (n != 4) return false;
    const unsigned char cDigit = static_cast<unsigned char>(pszName[3]);
    return (EqualsNoCase(pszName, 3, "COM", 3) || EqualsNoCase(pszName, 3, "LPT", 3)) &&
           ((cDigit >= '1' && cDigit <= '9') || cDigit == 0xB9 || cDigit == 0xB2 || cDigit == 0xB3);
}

// "/" is a separator on Windows too and ":" names a drive or a file's data stream; Windows drops a last dot or
// blank, so "sv.olp." is "sv.olp" and ".." the parent.
bool IsPlainFileName(const char* pszName) {
    const size_t n = std::strlen(pszName);
    if (n == 0 || pszName[n - 1] == '.' || pszName[n - 1] == ' ') return false;
    return std::strpbrk(pszName, "/:") == nullptr && !IsDeviceName(pszName);
}

bool ClimbOneLevel(char* pszDir, size_t* pnLength, size_t nFloor) {
    size_t n = *pnLength;
    if (n <= nFloor) return false;
    --n;  // past the trailing separator
    while (n > nFloor && !IsPathSeparator(pszDir[n - 1])) --n;
    *pnLength = n;
    pszDir[n] = '\0';
    return true;
}

bool AppendResolved(char* pszDir, size_t* pnLength, const char* pszText, size_t nText, size_t nFloor,
                    bool bLastIsName) {
    bool bStayed = true;
    size_t i = 0;
    while (i < nText) {
        size_t j = i;
        while (j < nText && !IsPathSeparator(pszText[j])) ++j;
        const size_t nName = j - i;
        if (j == nText && !bLastIsName) {
            std::memcpy(pszDir + *pnLength, pszText + i, nName);
            *pnLength += nName;
        } else if (nName == 2 && pszText[i] == '.' && pszText[i + 1] == '.') {
            if (!ClimbOneLevel(pszDir, pnLength, nFloor)) bStayed = false;
        } else if (nName > 0 && !(nName == 1 && pszText[i] == '.')) {
            std::memcpy(pszDir + *pnLength, pszText + i, nName);
            *pnLength += nName;
            pszDir[(*pnLength)++] = j < nText ? pszText[j] : '\\';
        }
        pszDir[*pnLength] = '\0';
        i = j + 1;
    }
    return bStayed;
}

bool ProgramFolderOf(const char* pszModulePath, char* pszOut, size_t nOutSize) {
    if (!pszOut || nOutSize == 0) return false;
    const size_t nFolder = pszModulePath ? PathFolderLength(pszModulePath) : 0;
    if (nFolder == 0 || nFolder >= nOutSize) {
        pszOut[0] = '\0';
        return false;
    }
    std::memmove(pszOut, pszModulePath, nFolder);
    pszOut[nFolder] = '\0';
    if (IsAbsoluteDirectoryPath(pszOut)) return true;
    pszOut[0] = '\0';
    return false;
}
