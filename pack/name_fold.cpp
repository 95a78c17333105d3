// File names compared as Windows compares them: the one fold of the tree's ANSI names and the one hash of a name.
#include "pack/name_fold.h"

#include <cstring>

namespace {

struct FoldTable {
    unsigned char fold[256];
    bool paired[256];
};

// Code page 1252's small letters whose capitals it also has, beside the ranges a to z and à to þ (but ÷).
constexpr unsigned char SMALL_AND_CAPITAL[][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};

constexpr FoldTable MakeFoldTable() {
    FoldTable t{};
    for (int c = 0; c < 256; ++c) t.fold[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c) t.fold[c] = static_cast<unsigned char>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) t.fold[c] = static_cast<unsigned char>(c - 0x20);
    for (const auto& pair : SMALL_AND_CAPITAL) t.fold[pair[0]] = pair[1];
    for (int c = 0; c < 256; ++c)
        if (t.fold[c] != c) t.paired[c] = t.paired[t.fold[c]] = true;
    return t;
}

constexpr FoldTable FOLD = MakeFoldTable();

}  // namespace

unsigned char FoldNameByte(unsigned char c) { return FOLD.fold[c]; }

bool IsCasePairByte(unsigned char c) { return FOLD.paired[c]; }

std::string FoldName(const char* pszName, size_t nLength) {
    std::string folded(pszName, nLength);
    for (char& c : folded) c = static_cast<char>(FOLD.fold[static_cast<unsigned char>(c)]);
    return folded;
}

std::string FoldName(const std::string& name) { return FoldName(name.data(), name.size()); }

bool SameName(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) return false;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < na; ++i)
        if (FOLD.fold[pa[i]] != FOLD.fold[pb[i]]) return false;
    return true;
}

bool SameName(const char* a, const char* b) { return SameName(a, std::strlen(a), b, std::strlen(b)); }

uint64_t NameHash(const char* pszName, size_t nLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszName);
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < nLength; ++i) h = (h ^ FOLD.fold[p[i]]) * 1099511628211ull;
    return h;
}

uint64_t NameHash(const char* pszName) { return NameHash(pszName, std::strlen(pszName)); }
