// The pack held in memory by the SetupContext: reset, grown by one entry, and replaced by a loaded one.
#pragma once

#include "pack/setup_context.h"

// The header zeroed with its signature set, the entry array freed (the portable half of ClearPack).
void ResetPackData(SetupContext* pContext);
// Grows pEntries to nEntries + 1 records, the new one zeroed; nEntries is not changed.
// Returns a pointer to the new last record, or null when memory cannot be had (nothing changed).
PackEntry* GrowEntries(SetupContext* pContext);
// Loads the pack at pszPath into a record of its own; only when it loaded do its header, its
// entries and its path take the place of the context's (the old entries freed). Returns 1, or 0
// with the context as it was, so a file that is no pack never becomes the one Save writes.
int ReplacePackFromFile(SetupContext* pContext, const char* pszPath);
