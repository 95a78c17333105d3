// Punctaloc's lasting values under HKEY_CURRENT_USER "Software\Orvane Braille\Punctara\Punctaloc".
#pragma once

#include <cstddef>
#include <cstdint>

#define SETTINGS_KEY "Software\\Orvane Braille\\Punctara\\Punctaloc"

#pragma pack(push, 1)
struct LastTarget {
    int32_t bRegistryTarget;
    int32_t bLocalMachineRoot;
    char szTargetDir[512];
};
#pragma pack(pop)
static_assert(sizeof(LastTarget) == 520, "LastTarget is stored as 520 bytes");
static_assert(offsetof(LastTarget, bRegistryTarget) == 0, "layout");
static_assert(offsetof(LastTarget, bLocalMachineRoot) == 4, "layout");
static_assert(offsetof(LastTarget, szTargetDir) == 8, "layout");

void SaveLastTarget(const LastTarget* pTarget);
// True when the stored target was read into *pTarget (a shorter value fills only its own length).
bool LoadLastTarget(LastTarget* pTarget);
void SaveLanguageFile(const char* pszFileName);
void SaveInitialDir(const char* pszDirectory);
// True when the stored folder, whole and terminated, was copied into pszDirectory (260 bytes).
bool LoadInitialDir(char* pszDirectory);
