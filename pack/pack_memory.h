// The pack held in memory by its PackRecord, the one owner of its entry array: allocated (a large one on
// large pages), reset, freed, reserved and grown by one entry, and shrunk by removed entries.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "pack/pack.h"

// An array for nCount entry records, not zeroed; null when memory cannot be had. Every block of entries is
// the heap's (free and realloc take it); a large one is backed by large pages where the system has them.
PackEntry* NewEntryArray(size_t nCount);
// The array pEntries (of NewEntryArray) grown to nCount records, its first nKeep kept; null, with the array
// as it was, when memory cannot be had.
PackEntry* GrowEntryArray(PackEntry* pEntries, size_t nKeep, size_t nCount);
// The header zeroed with its signature set, the entry array freed (the portable half of ClearPack).
void ResetPackData(PackRecord* pRecord);
// The entry array freed and the count 0; the rest of the header stays.
void FreePackEntries(PackRecord* pRecord);
// Gives pEntries room for nCount records in all, the nEntries it holds kept, so the GrowEntries calls up to
// that count take no more memory. False, with nothing changed, when memory cannot be had.
bool ReserveEntries(PackRecord* pRecord, int32_t nCount);
// Grows pEntries to nEntries + 1 records, the new one zeroed; nEntries is not changed.
// Returns a pointer to the new last record, or null when memory cannot be had (nothing changed).
PackEntry* GrowEntries(PackRecord* pRecord);

typedef void* (*EntryReallocFn)(void* pBlock, size_t nBytes);
// Removes the entries at the given list positions (ascending, each below nEntries; others are
// ignored), keeping the rest in order; the array shrinks to the new count or is freed at 0.
// When shrinking fails the old block stays with the new count and the result is false, else true.
// *pnRemoved (if given) receives how many entries went.
bool RemoveEntriesAt(PackRecord* pRecord, const int* pPositions, int nPositions, int* pnRemoved,
                     EntryReallocFn pfnRealloc = std::realloc);
