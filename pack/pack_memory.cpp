// The pack held in memory by its PackRecord, the one owner of its entry array: allocated (a large one on
// large pages), reset, freed, reserved and grown by one entry, and shrunk by removed entries.
#include "pack/pack_memory.h"

#include <malloc.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstdint>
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

// Large pages of the system (Linux, x86-64): a block of at least this size starts on their boundary and is
// advised to be backed by them.
const size_t LARGE_PAGE = 2 * 1024 * 1024;
const size_t SMALL_PAGE = 4096;

// A block of nBytes for entry records, from the heap (free and realloc take it). A pack of thousands of
// entries touches its array once per page as it fills it, and on a virtual machine each small page can cost
// a fault of about 16 us (0.06 s for the 15 MB of 20,000 entries); large pages take a few faults in all.
// Windows keeps its heap as it is.
void* AllocateBlock(size_t nBytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (nBytes >= LARGE_PAGE) {
        void* pBlock = nullptr;
        if (posix_memalign(&pBlock, LARGE_PAGE, nBytes) != 0) return nullptr;
        madvise(pBlock, (nBytes + SMALL_PAGE - 1) & ~(SMALL_PAGE - 1), MADV_HUGEPAGE);
        return pBlock;
    }
#endif
    return std::malloc(nBytes);
}

// The block grown to nBytes with its first nKeep bytes; null, with the block untouched, when memory cannot be
// had. A large block moves to a new one of its own instead of being reallocated, which would keep (or, when
// the system moves it, split) its small pages.
void* GrowBlock(void* pBlock, size_t nKeep, size_t nBytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (nBytes >= LARGE_PAGE) {
        void* pGrown = AllocateBlock(nBytes);
        if (!pGrown) return nullptr;
        if (nKeep != 0) std::memcpy(pGrown, pBlock, nKeep);
        std::free(pBlock);
        return pGrown;
    }
#endif
    (void)nKeep;
    return std::realloc(pBlock, nBytes);
}

}  // namespace

PackEntry* NewEntryArray(size_t nCount) {
    if (nCount == 0 || nCount > SIZE_MAX / sizeof(PackEntry)) return nullptr;
    return static_cast<PackEntry*>(AllocateBlock(nCount * sizeof(PackEntry)));
}

PackEntry* GrowEntryArray(PackEntry* pEntries, size_t nKeep, size_t nCount) {
    if (nCount == 0 || nCount > SIZE_MAX / sizeof(PackEntry) || nKeep > nCount) return nullptr;
    return static_cast<PackEntry*>(GrowBlock(pEntries, nKeep * sizeof(PackEntry), nCount * sizeof(PackEntry)));
}

void ResetPackData(PackRecord* pRecord) {
    FreePackEntries(pRecord);
    std::memset(&pRecord->header, 0, sizeof pRecord->header);
    pRecord->header.dwSignature = PACK_SIGNATURE;
}

void FreePackEntries(PackRecord* pRecord) {
    std::free(pRecord->pEntries);
    pRecord->pEntries = nullptr;
    pRecord->header.nEntries = 0;
}

PackEntry* GrowEntries(PackRecord* pRecord) {
    int32_t n = pRecord->header.nEntries;
    if (n < 0 || n == INT32_MAX || (pRecord->pEntries == nullptr && n != 0)) return nullptr;
    size_t nNeeded = (static_cast<size_t>(n) + 1) * sizeof(PackEntry);
    // The block grows by half again when it is full, so a section of thousands of entries is not
    // copied once per entry; a block that still has room (whoever sized it) is kept.
    if (!pRecord->pEntries || BlockSize(pRecord->pEntries) < nNeeded) {
        size_t nGrown = nNeeded + (static_cast<size_t>(n) / 2) * sizeof(PackEntry);
        size_t nKeep = static_cast<size_t>(n) * sizeof(PackEntry);
        void* pGrown = GrowBlock(pRecord->pEntries, nKeep, nGrown);
        if (!pGrown) pGrown = GrowBlock(pRecord->pEntries, nKeep, nNeeded);
        if (!pGrown) return nullptr;
        pRecord->pEntries = static_cast<PackEntry*>(pGrown);
    }
    PackEntry* pNew = &pRecord->pEntries[n];
    std::memset(pNew, 0, sizeof *pNew);
    return pNew;
}

bool ReserveEntries(PackRecord* pRecord, int32_t nCount) {
    int32_t n = pRecord->header.nEntries;
    if (n < 0 || (pRecord->pEntries == nullptr && n != 0)) return false;
    if (nCount <= n) return true;
    size_t nBytes = static_cast<size_t>(nCount) * sizeof(PackEntry);
    if (pRecord->pEntries && BlockSize(pRecord->pEntries) >= nBytes) return true;
    void* pBlock = GrowBlock(pRecord->pEntries, static_cast<size_t>(n) * sizeof(PackEntry), nBytes);
    if (!pBlock) return false;
    pRecord->pEntries = static_cast<PackEntry*>(pBlock);
    return true;
}

bool RemoveEntriesAt(PackRecord* pRecord, const int* pPositions, int nPositions, int* pnRemoved,
                     EntryReallocFn pfnRealloc) {
    if (pnRemoved) *pnRemoved = 0;
    int32_t nEntries = pRecord->header.nEntries;
    PackEntry* pEntries = pRecord->pEntries;
    if (!pEntries || nEntries <= 0) return true;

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
    if (nKept == nEntries) return true;
    pRecord->header.nEntries = nKept;
    if (nKept == 0) {
        std::free(pEntries);
        pRecord->pEntries = nullptr;
        return true;
    }
    void* pSmaller = pfnRealloc(pEntries, static_cast<size_t>(nKept) * sizeof(PackEntry));
    if (!pSmaller) return false;  // the old block is still valid and holds the kept entries
    pRecord->pEntries = static_cast<PackEntry*>(pSmaller);
    return true;
}
