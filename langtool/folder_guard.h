// The one-installation-per-folder guard: a named mutex per language folder, named from the folder's identity.
#pragma once

#include <windows.h>

#include "pack/seam.h"

enum FolderGuardState {
    GUARD_TAKEN,      // this run holds the folder (or, when the mutex could not be made, goes on unguarded)
    GUARD_BUSY,       // another run holds it
    GUARD_UNREADABLE  // the folder cannot be opened: missing, or out of reach
};

// Held from Take until the guard is destroyed. Every spelling of one folder (a closing backslash or not,
// the short name, a climb through another folder) takes the same mutex, since its name comes from the
// folder's identity and not from its text.
class FolderGuard {
public:
    FolderGuard() = default;
    ~FolderGuard();
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

    FolderGuardState Take(SystemSeam& system, const char* pszFolder);

private:
    HANDLE m_hMutex = nullptr;
};
