// Section and key name lists of an INI file read whole: the buffer grows until the list fits.
#pragma once

#include <cstdint>

#include "pack/seam.h"

#define PROFILE_NAMES_FIRST_SIZE 4096
#define PROFILE_NAMES_MAX (256u << 20)

// Names as the profile function lists them, each ended by NUL, walked by the length it returns:
// an empty name (from a line "=value") does not end the list.
class ProfileNames {
public:
    ProfileNames() {}
    ~ProfileNames();
    ProfileNames(const ProfileNames&) = delete;
    ProfileNames& operator=(const ProfileNames&) = delete;

    // Reads the key names of pszSection, or the section names when it is null, with pszDefault as the
    // profile function's default. The function reports a cut list as its buffer's size less two, so
    // the buffer grows until the answer is shorter. False (and an empty list) when no buffer of up to
    // PROFILE_NAMES_MAX bytes can be had or holds the list.
    bool Read(SystemSeam& system, const char* pszSection, const char* pszDefault, const char* pszFile);

    // The name after pszName; the first one for null; null after the last one.
    const char* Next(const char* pszName) const;

private:
    char* m_pText = nullptr;
    uint32_t m_nLength = 0;
};
