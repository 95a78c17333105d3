// Plain pack bytes through PeekPackHeader and LoadPack, on a disk held in memory; neither writes anything.
#include <cstring>
#include <string>

#include "pack/fileio.h"
#include "pack/pack.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/pack_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string path = "C:\\Packs\\fuzz.olp";
    MemoryDisk disk;
    disk.PutFile(path, std::string(reinterpret_cast<const char*>(pData), nSize));

    // The peeked header is the file's first 120 bytes, zero where the file is shorter.
    unsigned char expected[PACK_HEADER_SIZE] = {};
    std::memcpy(expected, pData, nSize < PACK_HEADER_SIZE ? nSize : PACK_HEADER_SIZE);
    const PackHeader* pPeek = PeekPackHeader(disk, path.c_str());
    FUZZ_CHECK(pPeek != nullptr);
    FUZZ_CHECK(std::memcmp(pPeek, expected, PACK_HEADER_SIZE) == 0);

    static PackRecord context;
    FuzzPrepareContext(&context, path.c_str());
    FuzzLoadAndCheck(disk, &context, pData, nSize);
    FUZZ_CHECK(disk.Writes().empty() && disk.Removals().empty());
    return 0;
}
