// Target texts resolved into directories, and the path each entry of a pack is written to.
#include "pack/target.h"

#include <cstring>

#include "pack/path.h"
#include "pack/text.h"

bool ResolveRegistryDirectory(SystemSeam& system, const char* pszKeyPath, const char* pszSubkey,
                              int bLocalMachine, char* pszOut, uint32_t nOutSize) {
    if (nOutSize == 0) return false;
    pszOut[0] = '\0';
    // The value of the named subkey: the key path and the subkey joined, as the classic call does.
    char szKey[1024];
    if (!CopyText(szKey, sizeof szKey, pszKeyPath)) return false;
    if (pszSubkey && *pszSubkey) {
        if (!AppendText(szKey, sizeof szKey, "\\") ||
            !AppendText(szKey, sizeof szKey, pszSubkey))
            return false;
    }
    char szValue[PATH_TEXT_SIZE];
    // An empty or relative directory would name the current drive's root or the current folder.
    if (!system.ReadRegistryDefault(bLocalMachine ? ROOT_LOCAL_MACHINE : ROOT_CURRENT_USER, szKey,
                                    szValue, sizeof szValue, REGAPI_CLASSIC) ||
        !IsAbsoluteDirectoryPath(szValue))
        return false;
    return JoinPath(pszOut, nOutSize, szValue, "");
}

TargetStatus ResolveRelativeTarget(const char* pszPackagePath, const char* pszTarget, char* pszOut) {
    pszOut[0] = '\0';
    size_t n = std::strspn(pszTarget, ".\\");
    size_t nLevels = n / 3;
    const char* pszRest = pszTarget + n;
    size_t nRest = std::strlen(pszRest);

    // The directory that holds the pack: the package path up to and including its last backslash.
    const size_t nBase = static_cast<size_t>(BaseNameOf(pszPackagePath) - pszPackagePath);
    // No climb passes the root of the path ("X:\", "\\server\share\"); a path without one stops at
    // its first backslash.
    size_t nFloor = PathRootLength(pszPackagePath);
    if (nFloor == 0 && nBase > 0) nFloor = static_cast<size_t>(std::strchr(pszPackagePath, '\\') - pszPackagePath) + 1;
    if (nFloor > nBase) nFloor = nBase;

    // Room for the base and the whole rest, so that the length is judged once, at the end.
    char szDir[PATH_TEXT_SIZE + PACK_TARGET_SIZE + 2];
    if (nBase + nRest >= sizeof szDir) return TARGET_TOO_LONG;
    std::memcpy(szDir, pszPackagePath, nBase);
    szDir[nBase] = '\0';
    size_t nLength = nBase;
    for (size_t nLevel = 0; nLevel < nLevels; ++nLevel) ClimbOneLevel(szDir, &nLength, nFloor);
    // ".." names further on climb the same way, and stop at the same root.
    AppendResolved(szDir, &nLength, pszRest, nRest, nFloor, false);
    if (!CopyText(pszOut, PATH_TEXT_SIZE, szDir)) return TARGET_TOO_LONG;
    return TARGET_OK;
}

TargetStatus ResolveRegistryTarget(SystemSeam& system, const char* pszTarget, char* pszOut) {
    pszOut[0] = '\0';
    int bLocalMachine = std::strstr(pszTarget, TARGET_ROOT_LOCAL_MACHINE) != nullptr;
    const char* pKey = std::strstr(pszTarget, "]\\");
    if (!pKey) return TARGET_UNRESOLVED;
    pKey += 2;
    const char* pBrace = std::strchr(pKey, '{');
    size_t nKey = pBrace ? static_cast<size_t>(pBrace - pKey) : std::strlen(pKey);
    char szKeyPath[PACK_TARGET_SIZE + 1];
    std::memcpy(szKeyPath, pKey, nKey);
    szKeyPath[nKey] = '\0';

    // Room for a directory a little over MAX_PATH, so that an overlong one is told apart and skipped.
    char szDir[2 * PATH_TEXT_SIZE + PACK_TARGET_SIZE];
    if (!ResolveRegistryDirectory(system, szKeyPath, "", bLocalMachine, szDir, PATH_TEXT_SIZE + 1))
        return TARGET_UNRESOLVED;
    if (pBrace) {
        const char* pSub = pBrace + 1;
        if (*pSub == '\\') ++pSub;
        const char* pClose = std::strchr(pSub, '}');
        size_t nSub = pClose ? static_cast<size_t>(pClose - pSub) : std::strlen(pSub);
        size_t nLength = std::strlen(szDir);
        // The sub-path names folders below the registry directory: one that climbs above it is refused.
        if (!AppendResolved(szDir, &nLength, pSub, nSub, nLength, true)) return TARGET_UNRESOLVED;
    }
    if (!CopyText(pszOut, PATH_TEXT_SIZE, szDir)) return TARGET_TOO_LONG;
    return TARGET_OK;
}

TargetStatus ResolveEntryTarget(SystemSeam& system, const char* pszPackagePath, const PackEntry& entry,
                                char* pszOut) {
    char szTarget[PACK_TARGET_SIZE + 1];
    FieldText(szTarget, entry.szTargetDir, PACK_TARGET_SIZE);
    return entry.bRegistryTarget ? ResolveRegistryTarget(system, szTarget, pszOut)
                                 : ResolveRelativeTarget(pszPackagePath, szTarget, pszOut);
}

namespace {

OutputStatus OutputPathStatus(const char* pszDir, const PackEntry& entry, char* pszOut) {
    char szSource[PACK_PATH_SIZE + 1];
    FieldText(szSource, entry.szSourcePath, PACK_PATH_SIZE);
    const char* pszBase = BaseNameOf(szSource);
    pszOut[0] = '\0';
    if (!IsPlainFileName(pszBase)) return OUTPUT_NOT_PLAIN;
    if (std::strlen(pszDir) + std::strlen(pszBase) >= PATH_TEXT_SIZE) return OUTPUT_TOO_LONG;
    std::strcpy(pszOut, pszDir);
    std::strcat(pszOut, pszBase);
    // A target without a closing backslash runs into the name (".\con.txt" and "a.dll" make "con.txta.dll"):
    // the name the file gets must be a plain one too.
    if (!IsPlainFileName(pszOut + PathFolderLength(pszOut))) {
        pszOut[0] = '\0';
        return OUTPUT_NOT_PLAIN;
    }
    return OUTPUT_OK;
}

}  // namespace

bool EntryOutputPath(const char* pszDir, const PackEntry& entry, char* pszOut) {
    return OutputPathStatus(pszDir, entry, pszOut) == OUTPUT_OK;
}

OutputStatus ResolveEntryOutput(SystemSeam& system, const char* pszPackagePath, const PackEntry& entry, char* pszDir,
                                char* pszOut) {
    pszOut[0] = '\0';
    switch (ResolveEntryTarget(system, pszPackagePath, entry, pszDir)) {
    case TARGET_UNRESOLVED: return OUTPUT_UNRESOLVED;
    case TARGET_TOO_LONG: return OUTPUT_TARGET_TOO_LONG;
    default: return OutputPathStatus(pszDir, entry, pszOut);
    }
}
