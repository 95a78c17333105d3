// File names compared as Windows compares them: the one fold of the tree's ANSI names and the one hash of a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Names and paths are ANSI text of code page 1252 throughout the tree. Windows takes two names for one when
// their UTF-16 units are equal once each is upper-cased by the file system's case table, one unit for one
// (as CompareStringOrdinal with bIgnoreCase does): no "ß" to "SS", no Turkish dotless i, nothing by locale.
// So a byte folds to the byte of its character's capital where code page 1252 has that capital ("ä" to
// "Ä", "š" to "Š", "ÿ" to "Ÿ"), and to itself otherwise: a capital, a character without case, and one
// whose capital the code page lacks ("µ", whose capital is Greek Mu).
unsigned char FoldNameByte(unsigned char c);
// True when another byte folds together with c: one of the letters of a capital and small pair.
bool IsCasePairByte(unsigned char c);

// The name (or path) folded: the same text for every spelling Windows takes for one name.
std::string FoldName(const char* pszName, size_t nLength);
std::string FoldName(const std::string& name);
// True when Windows takes the two names (or paths) for one; na and nb bytes (NULs compare as bytes).
bool SameName(const char* a, const char* b);
bool SameName(const char* a, size_t na, const char* b, size_t nb);
// FNV-1a (64 bits) of the folded name: the same for every spelling of one name.
uint64_t NameHash(const char* pszName, size_t nLength);
uint64_t NameHash(const char* pszName);
