// The pack held in memory by the SetupContext: reset and grown by one entry.
#pragma once

#include "pack/setup_context.h"

// The header zeroed with its signature set, the entry array freed (the portable half of ClearPack).
void ResetPackData(SetupContext* pContext);
// Grows pEntries to nEntries + 1 records, the new one zeroed; nEntries is not changed.
// Returns a pointer to the new last record, or null when memory cannot be had (nothing changed).
PackEntry* GrowEntries(SetupContext* pContext);
