// Arbitrary bytes under a ".gz" name through InflateFile, InflateHead, PeekPackHeader and LoadPack,
// each compared with what zlib itself makes of the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pack/fileio.h"
#include "pack/pack.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/pack_check.h"

namespace {

// zlib's answer to InflateHead's one call: inflate(Z_FINISH) over the first 4096 bytes.
size_t ReferenceHead(const uint8_t* pData, size_t nSize, unsigned char* pOut) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(pData);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(nSize, INFLATE_CHUNK));
    zs.next_out = pOut;
    zs.avail_out = INFLATE_CHUNK;
    inflate(&zs, Z_FINISH);
    size_t nProduced = INFLATE_CHUNK - zs.avail_out;
    inflateEnd(&zs);
    return nProduced;
}

bool OneIsPrefixOfOther(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    return a.compare(0, n, b, 0, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string dir = "C:\\Packs\\";
    const std::string gz = dir + "raw.gz", copy = dir + "raw", out = dir + "raw.out";
    MemoryDisk disk;
    disk.PutFile(gz, std::string(reinterpret_cast<const char*>(pData), nSize));
    const ZlibResult reference = ZlibInflateAll(pData, nSize);

    // Done exactly when the stream is whole and the file ends with it, with zlib's bytes; otherwise what
    // was written so far agrees with zlib's bytes up to where either stopped.
    const bool bWhole = reference.bStreamEnd && reference.nUsed == nSize;
    InflateResult eFile = InflateFile(disk, gz.c_str(), out.c_str());
    std::string inflated;
    disk.GetFile(out, &inflated);
    FUZZ_CHECK((eFile == INFLATE_DONE) == bWhole);
    if (bWhole) FUZZ_CHECK(inflated == reference.out);
    else FUZZ_CHECK(eFile != INFLATE_UNOPENED && OneIsPrefixOfOther(inflated, reference.out));

    static unsigned char head[INFLATE_CHUNK], referenceHead[INFLATE_CHUNK];
    std::memset(head, 0xA5, sizeof head);
    size_t nHead = ReferenceHead(pData, nSize, referenceHead);
    InflateResult eHead = InflateHead(disk, gz.c_str(), head);
    FUZZ_CHECK(std::memcmp(head, referenceHead, nHead) == 0);
    if (eHead == INFLATE_DONE) FUZZ_CHECK(reference.bStreamEnd && reference.out.size() == nHead);

    unsigned char expected[PACK_HEADER_SIZE] = {};
    std::memcpy(expected, referenceHead, std::min<size_t>(nHead, PACK_HEADER_SIZE));
    const PackHeader* pPeek = PeekPackHeader(disk, gz.c_str());
    FUZZ_CHECK(pPeek != nullptr && std::memcmp(pPeek, expected, PACK_HEADER_SIZE) == 0);

    // A stream loads exactly when the bytes it gives make a pack that loads, and then as that pack.
    static PackRecord context;
    FuzzPrepareContext(&context, gz.c_str());
    const std::string& plain = reference.out;
    int nLoad = FuzzLoadAndCheck(disk, &context, reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    disk.PutFile(copy, plain);
    FuzzPrepareContext(&context, copy.c_str());
    FUZZ_CHECK(nLoad == FuzzLoadAndCheck(disk, &context, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    return 0;
}
