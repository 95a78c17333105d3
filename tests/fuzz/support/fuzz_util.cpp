// Small helpers the fuzz targets share.
#include "tests/fuzz/support/fuzz_util.h"

#include <zlib.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The C library gives a large block (zlib's state, a 256 KiB copy buffer) back to the system when it
// is freed and takes it again on the next input: page faults and a flush of every processor's tables
// per input, the most of some targets' time. Large blocks stay in the heap instead. (The sanitizer's
// own allocator, where there is one, ignores this.)
__attribute__((constructor)) void KeepLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace

ZlibResult ZlibInflateAll(const uint8_t* pData, size_t nSize) {
    ZlibResult result{std::string(), false};
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return result;
    zs.next_in = const_cast<Bytef*>(pData);
    zs.avail_in = static_cast<uInt>(nSize);
    unsigned char buffer[16384];
    for (;;) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        int r = inflate(&zs, Z_NO_FLUSH);
        result.out.append(reinterpret_cast<char*>(buffer), sizeof buffer - zs.avail_out);
        if (r == Z_STREAM_END) {
            result.bStreamEnd = true;
            break;
        }
        if (r != Z_OK) break;  // damaged data, or no more input (Z_BUF_ERROR)
    }
    result.nUsed = nSize - zs.avail_in;
    inflateEnd(&zs);
    return result;
}

std::string ZlibCompress(const uint8_t* pData, size_t nSize, int nLevel) {
    uLongf nBound = compressBound(static_cast<uLong>(nSize));
    std::string out(nBound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &nBound, pData, static_cast<uLong>(nSize), nLevel) != Z_OK)
        FuzzFail("harness could not compress", __FILE__, __LINE__);
    out.resize(nBound);
    return out;
}

void FuzzFail(const char* pszWhat, const char* pszFile, int nLine) {
    std::fprintf(stderr, "\n*** fuzz property broken at %s:%d: %s\n", pszFile, nLine, pszWhat);
    std::fflush(stderr);
    std::abort();
}
