// The pack held in memory by the SetupContext: reset and grown by one entry.
#include "langtool/core/pack_memory.h"

#include <cstdlib>
#include <cstring>

// Empties the held pack and makes room for one more entry at a time. The zeroed count and the null
// array belong together: GrowEntries refuses a null array with a nonzero count.
void ResetPackData(SetupContext* pContext) {
    std::memset(&pContext->header, 0, sizeof pContext->header);
    pContext->header.dwSignature = PACK_SIGNATURE;
    std::free(pContext->pEntries);
    pContext->pEntries = nullptr;
}

PackEntry* GrowEntries(SetupContext* pContext) {
    int32_t n = pContext->header.nEntries;
    if (n < 0 || (pContext->pEntries == nullptr && n != 0)) return nullptr;
    void* pGrown = std::realloc(pContext->pEntries, (static_cast<size_t>(n) + 1) * sizeof(PackEntry));
    if (!pGrown) return nullptr;
    pContext->pEntries = static_cast<PackEntry*>(pGrown);
    // realloc may have moved the block, so pointers to earlier entries are stale after this call.
    PackEntry* pNew = &pContext->pEntries[n];
    std::memset(pNew, 0, sizeof *pNew);
    return pNew;
}
