// What every successful LoadPack of given plain bytes must hold.
#include "tests/fuzz/support/pack_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/support/fuzz_util.h"

void FuzzPrepareContext(PackRecord* pContext, const char* pszPackagePath) {
    // The entries pointer is overwritten without being freed, so a context used before must have
    // been through FuzzLoadAndCheck, which frees it.
    std::memset(pContext, 0, sizeof *pContext);
    std::snprintf(pContext->szPackagePath, sizeof pContext->szPackagePath, "%s", pszPackagePath);
    pContext->header.dwSignature = PACK_SIGNATURE;
    pContext->header.dwHeaderSize = PACK_HEADER_SIZE;
    pContext->header.dwVersion = PACK_VERSION;
    pContext->header.nEntries = 1;
    std::snprintf(pContext->header.szTitle, sizeof pContext->header.szTitle, "earlier pack");
    // Allocated with calloc because the array is later released with std::free; its one element
    // matches nEntries above.
    pContext->pEntries = static_cast<PackEntry*>(std::calloc(1, sizeof(PackEntry)));
    std::snprintf(pContext->pEntries->szSourcePath, PACK_PATH_SIZE, "earlier.txt");
}

int FuzzLoadAndCheck(FileBackend& files, PackRecord* pContext, const uint8_t* pPlain, size_t nPlain) {
    // The header is copied by value, as LoadPack works on the context itself and the failure
    // branch needs the old bytes to compare with.
    const PackHeader before = pContext->header;
    PackEntry* const pBefore = pContext->pEntries;
    int nResult = LoadPack(files, pContext);
    if (nResult == 1) {
        const PackHeader& h = pContext->header;
        FUZZ_CHECK(h.dwSignature == PACK_SIGNATURE);
        FUZZ_CHECK(h.dwVersion == PACK_VERSION);
        FUZZ_CHECK(h.nEntries > 0);
        FUZZ_CHECK(pContext->pEntries != nullptr);
        FUZZ_CHECK(nPlain >= PACK_HEADER_SIZE);
        FUZZ_CHECK(std::memcmp(&h, pPlain, PACK_HEADER_SIZE) == 0);
        // Walks the plain bytes as the file lays them out: the header, then each record followed
        // at once by its data. A record with nDataSize 10 puts the next one PACK_ENTRY_SIZE + 10
        // further on. The sum is 64-bit, so large sizes do not wrap it.
        int64_t nOffset = PACK_HEADER_SIZE;
        for (int32_t i = 0; i < h.nEntries; ++i) {
            FUZZ_CHECK(nOffset + PACK_ENTRY_SIZE <= static_cast<int64_t>(nPlain));  // no record cut short
            FUZZ_CHECK(std::memcmp(&pContext->pEntries[i], pPlain + nOffset, PACK_ENTRY_SIZE) == 0);
            FUZZ_CHECK(pContext->pEntries[i].nDataSize >= 0);
            nOffset += PACK_ENTRY_SIZE + static_cast<int64_t>(pContext->pEntries[i].nDataSize);
        }
    } else {
        FUZZ_CHECK(nResult == 0);
        FUZZ_CHECK(std::memcmp(&pContext->header, &before, sizeof before) == 0);
        FUZZ_CHECK(pContext->pEntries == pBefore);
    }
    // Runs after either result, and the null keeps a later free of the same context harmless.
    std::free(pContext->pEntries);
    pContext->pEntries = nullptr;
    return nResult;
}
