// Plain pack bytes, compressed here with zlib, through the compressed path of PeekPackHeader,
// LoadPack, InflateFile and InflateHead: every answer must match the plain form's.
#include <cstring>
#include <string>

#include "pack/fileio.h"
#include "pack/pack.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/pack_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string dir = "C:\\Packs\\";
    const std::string gz = dir + "fuzz.olp.gz", copy = dir + "fuzz.olp", out = dir + "inflated";
    MemoryDisk disk;
    // Levels 0 (stored blocks only) to 9 give differently shaped streams of the same bytes.
    const std::string compressed = ZlibCompress(pData, nSize, static_cast<int>(nSize % 10));
    disk.PutFile(gz, compressed);
    disk.PutFile(copy, "stale");  // a file of the plain name, never touched

    unsigned char expected[PACK_HEADER_SIZE] = {};
    std::memcpy(expected, pData, nSize < PACK_HEADER_SIZE ? nSize : PACK_HEADER_SIZE);
    const PackHeader* pPeek = PeekPackHeader(disk, gz.c_str());
    FUZZ_CHECK(pPeek != nullptr);
    FUZZ_CHECK(std::memcmp(pPeek, expected, PACK_HEADER_SIZE) == 0);

    static unsigned char head[INFLATE_CHUNK];
    std::memset(head, 0xA5, sizeof head);
    InflateResult eHead = InflateHead(disk, gz.c_str(), head);
    FUZZ_CHECK(eHead == INFLATE_DONE || eHead == INFLATE_UNFINISHED);
    if (compressed.size() <= INFLATE_CHUNK && nSize <= INFLATE_CHUNK) FUZZ_CHECK(eHead == INFLATE_DONE);
    if (eHead == INFLATE_DONE) FUZZ_CHECK(nSize <= INFLATE_CHUNK && std::memcmp(head, pData, nSize) == 0);
    if (compressed.size() <= INFLATE_CHUNK && nSize > INFLATE_CHUNK)
        FUZZ_CHECK(eHead == INFLATE_UNFINISHED && std::memcmp(head, pData, INFLATE_CHUNK) == 0);

    FUZZ_CHECK(InflateFile(disk, gz.c_str(), out.c_str()) == INFLATE_DONE);
    std::string bytes;
    FUZZ_CHECK(disk.GetFile(out, &bytes) && bytes == std::string(reinterpret_cast<const char*>(pData), nSize));

    // The compressed pack loads exactly when its plain form loads, with the same records.
    static PackRecord context;
    FuzzPrepareContext(&context, gz.c_str());
    int nCompressed = FuzzLoadAndCheck(disk, &context, pData, nSize);
    const std::string plain(reinterpret_cast<const char*>(pData), nSize);
    FUZZ_CHECK(disk.GetFile(copy, &bytes) && bytes == "stale");
    FUZZ_CHECK(!disk.GetFile(copy + ".inflating", &bytes));
    disk.PutFile(copy, plain);
    FuzzPrepareContext(&context, copy.c_str());
    int nPlain = FuzzLoadAndCheck(disk, &context, pData, nSize);
    FUZZ_CHECK(nCompressed == nPlain);
    return 0;
}
