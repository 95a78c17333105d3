// What every successful LoadPack of given plain bytes must hold, shared by the pack fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/pack.h"

// A context that holds an earlier pack (one entry on the heap) at pszPackagePath.
void FuzzPrepareContext(PackRecord* pContext, const char* pszPackagePath);

// Runs LoadPack (on the given files) on the prepared context and checks it against the plain bytes the file holds
// (after decompression for a compressed pack): on success the header and every record are the
// file's own bytes at their places, nEntries is positive, no size negative and no record cut
// short; on failure the earlier pack is left as it was. Frees what the context holds afterwards.
// Returns LoadPack's result.
int FuzzLoadAndCheck(FileBackend& files, PackRecord* pContext, const uint8_t* pPlain, size_t nPlain);
