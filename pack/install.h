// Extraction of a loaded pack into its target directories, with the command file run after its own entry.
#pragma once

#include <cstdint>

#include "pack/pack.h"
#include "pack/seam.h"

// Bytes of one progress step: status and progress are computed per 4096-byte chunk of a payload.
#define INSTALL_CHUNK 4096

// Installs every entry of the pack loaded in the record, all or nothing: a journal beside the pack
// records each change before it is made (an interrupted run's journal is finished first), and a run
// that does not write every component is rolled back. Returns 1 when every component was written and
// the run committed; 0 when the pack cannot be opened, a registry-rooted target cannot be resolved,
// the pack is damaged (a payload is cut short or an entry's size is negative), a component cannot be
// written, or the journal cannot be: the run then stops at that point and its changes are undone.
int InstallPack(const InstallSeam& seam, PackRecord* pRecord);
