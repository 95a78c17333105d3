// The pack held in memory by the SetupContext, the one owner of its entry array: reset, freed, grown by one
// entry, shrunk by removed entries, and replaced by a loaded pack.
#include "pack/pack_memory.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes the heap block really holds (at least what was asked for it).
size_t BlockSize(void* pBlock) {
#ifdef _WIN32
    return _msize(pBlock);
#else
    return malloc_usable_size(pBlock);
#endif
}

}  // namespace

void ResetPackData(SetupContext* pContext) {
    FreePackEntries(pContext);
    std::memset(&pContext->header, 0, sizeof pContext->header);
    pContext->header.dwSignature = PACK_SIGNATURE;
}

void FreePackEntries(SetupContext* pContext) {
    std::free(pContext->pEntries);
    pContext->pEntries = nullptr;
    pContext->header.nEntries = 0;
}

PackEntry* GrowEntries(SetupContext* pContext) {
    int32_t n = pContext->header.nEntries;
    if (n < 0 || n == INT32_MAX || (pContext->pEntries == nullptr && n != 0)) return nullptr;
    size_t nNeeded = (static_cast<size_t>(n) + 1) * sizeof(PackEntry);
    // The block grows by half again when it is full, so a section of thousands of entries is not
    // copied once per entry; a block that still has room (whoever sized it) is kept.
    if (!pContext->pEntries || BlockSize(pContext->pEntries) < nNeeded) {
        size_t nGrown = nNeeded + (static_cast<size_t>(n) / 2) * sizeof(PackEntry);
        void* pGrown = std::realloc(pContext->pEntries, nGrown);
        if (!pGrown) pGrown = std::realloc(pContext->pEntries, nNeeded);
        if (!pGrown) return nullptr;
        pContext->pEntries = static_cast<PackEntry*>(pGrown);
    }
    PackEntry* pNew = &pContext->pEntries[n];
    std::memset(pNew, 0, sizeof *pNew);
    return pNew;
}

int ReplacePackFromFile(SetupContext* pContext, const char* pszPath) {
    SetupContext loaded;
    std::memset(&loaded, 0, sizeof loaded);
    if (std::snprintf(loaded.szPackagePath, sizeof loaded.szPackagePath, "%s", pszPath) >=
        static_cast<int>(sizeof loaded.szPackagePath))
        return 0;
    if (!LoadPack(&loaded)) return 0;
    std::free(pContext->pEntries);
    pContext->header = loaded.header;
    pContext->pEntries = loaded.pEntries;
    std::memcpy(pContext->szPackagePath, loaded.szPackagePath, sizeof pContext->szPackagePath);
    return 1;
}

int RemoveEntriesAt(SetupContext* pContext, const int* pPositions, int nPositions, int* pnRemoved,
                    EntryReallocFn pfnRealloc) {
    if (pnRemoved) *pnRemoved = 0;
    int32_t nEntries = pContext->header.nEntries;
    PackEntry* pEntries = pContext->pEntries;
    if (!pEntries || nEntries <= 0) return 1;

    // Keep every entry whose position is not listed, in order, by whole records.
    int32_t nKept = 0;
    int iPosition = 0;
    for (int32_t i = 0; i < nEntries; ++i) {
        while (iPosition < nPositions && pPositions[iPosition] < i) ++iPosition;
        if (iPosition < nPositions && pPositions[iPosition] == i) continue;
        if (nKept != i) std::memcpy(&pEntries[nKept], &pEntries[i], sizeof(PackEntry));
        ++nKept;
    }
    if (pnRemoved) *pnRemoved = nEntries - nKept;
    if (nKept == nEntries) return 1;
    pContext->header.nEntries = nKept;
    if (nKept == 0) {
        std::free(pEntries);
        pContext->pEntries = nullptr;
        return 1;
    }
    void* pSmaller = pfnRealloc(pEntries, static_cast<size_t>(nKept) * sizeof(PackEntry));
    if (!pSmaller) return 0;  // the old block is still valid and holds the kept entries
    pContext->pEntries = static_cast<PackEntry*>(pSmaller);
    return 1;
}
