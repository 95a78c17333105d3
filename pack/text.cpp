// Bounded text operations every part of the tree uses: copies into fixed fields, case-insensitive comparison.
#include "pack/text.h"

#include <cstring>

bool CopyText(char* pszOut, size_t nSize, const char* pszText) {
    size_t n = std::strlen(pszText);
    // The NUL needs a byte too: with nSize 260, a text of 259 characters fits and one of 260 does
    // not.
    if (n >= nSize) {
        if (nSize) pszOut[0] = '\0';
        return false;
    }
    std::memcpy(pszOut, pszText, n + 1);
    return true;
}

void CopyCut(char* pszOut, size_t nSize, const char* pszText, size_t nLength) {
    // nSize - 1 wraps around when nSize is 0, so the cut relies on a buffer of at least one byte.
    if (nLength > nSize - 1) nLength = nSize - 1;
    std::memcpy(pszOut, pszText, nLength);
    pszOut[nLength] = '\0';
}

void CopyBounded(char* pszOut, size_t nSize, const char* pszText) {
    CopyCut(pszOut, nSize, pszText, std::strlen(pszText));
}

bool AppendText(char* pszOut, size_t nSize, const char* pszText, size_t nText) {
    size_t n = std::strlen(pszOut);
    if (n + nText >= nSize) return false;
    std::memcpy(pszOut + n, pszText, nText);
    // Written separately because the nText bytes need not end in a NUL.
    pszOut[n + nText] = '\0';
    return true;
}

bool AppendText(char* pszOut, size_t nSize, const char* pszText) {
    return AppendText(pszOut, nSize, pszText, std::strlen(pszText));
}

bool EqualsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = LowerAscii(*a);
        if (ca != LowerAscii(*b)) return false;
        // Both texts end here, since a shorter one already differed at its NUL; neither is read
        // past its end.
        if (ca == '\0') return true;
    }
}

bool EqualsNoCase(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

void FieldText(char* pszOut, const char* pField, size_t nWidth) {
    // A full field has no NUL, so strlen could run on beyond it.
    const void* pEnd = std::memchr(pField, '\0', nWidth);
    CopyCut(pszOut, nWidth + 1, pField, pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - pField) : nWidth);
}
