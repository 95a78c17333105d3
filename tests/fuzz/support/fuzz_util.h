// Small helpers the fuzz targets share: zlib's own answers, checks that abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// zlib's own decompression of a whole buffer: the bytes produced and whether the stream ended.
struct ZlibResult {
    std::string out;
    bool bStreamEnd;
    size_t nUsed = 0;  // the input bytes the stream took: fewer than given when bytes follow its end
};
ZlibResult ZlibInflateAll(const uint8_t* pData, size_t nSize);
std::string ZlibCompress(const uint8_t* pData, size_t nSize, int nLevel);

// A broken property: print what and where, then abort so libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const char* pszWhat, const char* pszFile, int nLine);
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) FuzzFail(#cond, __FILE__, __LINE__); \
    } while (0)
