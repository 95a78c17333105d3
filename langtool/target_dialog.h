// The target directory dialog (template 103), which remembers its last answer for the run and in the registry.
#pragma once

#include <windows.h>

#include "pack/pack.h"
#include "pack/setup_context.h"

// Asks for pEntry's target directory, owned by hwndOwner. True when the user confirmed and the entry's
// bRegistryTarget and szTargetDir were written (and the answer saved as LastTarget); false when the
// entry is unchanged.
bool EditTargetDirectory(HWND hwndOwner, const SetupContext* pContext, PackEntry* pEntry);
