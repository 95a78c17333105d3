// Where a pack's entries go: target texts resolved into directories, relative to the pack or rooted in a
// directory the registry names, and the output path of each entry.
#pragma once

#include <cstdint>

#include "pack/pack.h"
#include "pack/seam.h"

// How a registry-rooted target text starts: the editor offers these roots, the builders and the
// installer recognise them.
#define TARGET_ROOT_LOCAL_MACHINE "[HKEY_LOCAL_MACHINE]\\"
#define TARGET_ROOT_CURRENT_USER "[HKEY_CURRENT_USER]\\"

// The default value of pszKeyPath (and pszSubkey under it, when not empty) under HKEY_LOCAL_MACHINE
// (bLocalMachine nonzero) or HKEY_CURRENT_USER, read with the classic registry calls within 260 bytes,
// followed by one backslash unless it ends with one. False when the key cannot be opened, the value
// cannot be read, is empty or is not absolute ("X:\" or "\\server\share\"; on Linux also "\" and a
// name), or the directory does not fit in nOutSize (pszOut is then empty).
bool ResolveRegistryDirectory(SystemSeam& system, const char* pszKeyPath, const char* pszSubkey,
                              int bLocalMachine, char* pszOut, uint32_t nOutSize);

enum TargetStatus {
    TARGET_OK,          // pszOut holds the target directory
    TARGET_UNRESOLVED,  // registry-rooted target without "]\", its key or value cannot be read or is not
                        // an absolute directory, or its sub-path climbs above that directory
    TARGET_TOO_LONG     // the directory would not fit in 259 characters
};

// The target directory of a relative target text for a pack at pszPackagePath (into PATH_TEXT_SIZE).
// Leading "..\" groups and ".." names further on climb from the pack's directory, never past the root
// of its path ("X:\", "\\server\share\", else its first backslash); "." names are dropped.
TargetStatus ResolveRelativeTarget(const char* pszPackagePath, const char* pszTarget, char* pszOut);
// The target directory of a registry-rooted target text (into PATH_TEXT_SIZE).
TargetStatus ResolveRegistryTarget(SystemSeam& system, const char* pszTarget, char* pszOut);
// The target directory of an entry, by its registry flag (into PATH_TEXT_SIZE).
TargetStatus ResolveEntryTarget(SystemSeam& system, const char* pszPackagePath, const PackEntry& entry,
                                char* pszOut);
// The path an entry is written to: its target directory and the base name of its source path, when
// that is a plain file name and the whole fits in PATH_TEXT_SIZE. False otherwise (pszOut empty).
bool EntryOutputPath(const char* pszDir, const PackEntry& entry, char* pszOut);

enum OutputStatus {
    OUTPUT_OK,               // pszDir and pszOut hold the target directory and the output path
    OUTPUT_UNRESOLVED,       // the target cannot be resolved (TARGET_UNRESOLVED)
    OUTPUT_TARGET_TOO_LONG,  // the target directory would not fit (TARGET_TOO_LONG)
    OUTPUT_NOT_PLAIN,        // the component's name, or the name it makes glued to its target, is no plain file name
    OUTPUT_TOO_LONG          // the directory and the name would not fit in 259 characters
};

// Where an entry of a pack at pszPackagePath is written, judged as the installer judges it before it
// writes anything: the installer writes an entry only when this gives OUTPUT_OK, and the pack tool's
// verify refuses every other answer. pszDir and pszOut hold PATH_TEXT_SIZE bytes; pszOut is empty
// unless OUTPUT_OK.
OutputStatus ResolveEntryOutput(SystemSeam& system, const char* pszPackagePath, const PackEntry& entry, char* pszDir,
                                char* pszOut);
