// Bounded text operations every part of the tree uses: copies into fixed fields, case-insensitive comparison.
#pragma once

#include <cstddef>

// The ASCII letter in lower case; every other byte as it is. For ASCII keywords (the section and key names
// the programs look up, command words, placeholders, device names): file names fold as pack/name_fold.h says.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies pszText into a buffer of nSize bytes whole or not at all: false when it does not fit (pszOut is then
// empty).
bool CopyText(char* pszOut, size_t nSize, const char* pszText);
// Copies at most nLength bytes of pszText into a buffer of nSize bytes (nSize > 0), cutting what does not fit;
// the result always ends in a NUL.
void CopyCut(char* pszOut, size_t nSize, const char* pszText, size_t nLength);
// CopyCut of the whole text.
void CopyBounded(char* pszOut, size_t nSize, const char* pszText);
// Appends nText bytes of pszText to the text in pszOut (nSize bytes in all): false when the result would not
// fit (pszOut is then left as it was).
bool AppendText(char* pszOut, size_t nSize, const char* pszText, size_t nText);
// Appends the whole text, as AppendText.
bool AppendText(char* pszOut, size_t nSize, const char* pszText);

// True when the two texts are equal without regard to ASCII letter case: keywords, as LowerAscii.
bool EqualsNoCase(const char* a, const char* b);
// The same for na bytes at a and nb bytes at b (NULs compare as bytes).
bool EqualsNoCase(const char* a, size_t na, const char* b, size_t nb);

// A text field of a record, read no further than its width: pszOut (nWidth + 1 bytes) receives the text up
// to the field's first NUL, or all nWidth bytes and a NUL.
void FieldText(char* pszOut, const char* pField, size_t nWidth);
