// Byte builders for tests: little-endian integers, fixed-width text fields, noise, zlib streams.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string Le32(uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
}

// text cut or zero-padded to exactly nWidth bytes
inline std::string Field(const std::string& text, size_t nWidth) {
    std::string s = text.substr(0, nWidth);
    s.resize(nWidth, '\0');
    return s;
}

// Repeatable bytes that do not compress.
inline std::string NoiseBytes(size_t n, uint32_t nSeed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        nSeed = nSeed * 1103515245u + 12345u;
        s[i] = static_cast<char>(nSeed >> 16);
    }
    return s;
}

// The bytes as one zlib stream; empty if zlib refuses.
inline std::string Compress(const std::string& plain, int nLevel = 6) {
    uLongf nSize = compressBound(static_cast<uLong>(plain.size()));
    std::string out(nSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &nSize, reinterpret_cast<const Bytef*>(plain.data()),
                  static_cast<uLong>(plain.size()), nLevel) != Z_OK)
        return std::string();
    out.resize(nSize);
    return out;
}
