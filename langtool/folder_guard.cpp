// The one-installation-per-folder guard: a named mutex per language folder, named from the folder's identity.
#include "langtool/folder_guard.h"

#include "langtool/core/unattended.h"

FolderGuard::~FolderGuard() {
    if (m_hMutex) CloseHandle(m_hMutex);
}

FolderGuardState FolderGuard::Take(SystemSeam& system, const char* pszFolder) {
    uint64_t nVolume = 0, nIndex = 0;
    if (!system.GetFolderIdentity(pszFolder, &nVolume, &nIndex)) return GUARD_UNREADABLE;
    char szName[96];
    FolderMutexName(nVolume, nIndex, szName, sizeof szName);
    HANDLE hMutex = CreateMutexA(nullptr, TRUE, szName);
    DWORD dwError = GetLastError();
    if (hMutex && dwError == ERROR_ALREADY_EXISTS) {
        CloseHandle(hMutex);
        return GUARD_BUSY;
    }
    // A mutex another user created cannot be opened: it is held all the same. Any other failure
    // leaves the run unguarded rather than stopped.
    if (!hMutex && dwError == ERROR_ACCESS_DENIED) return GUARD_BUSY;
    m_hMutex = hMutex;
    return GUARD_TAKEN;
}
