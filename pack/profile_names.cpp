// Section and key name lists of an INI file read whole.
#include "pack/profile_names.h"

#include <cstdlib>
#include <cstring>

ProfileNames::~ProfileNames() { std::free(m_pText); }

bool ProfileNames::Read(SystemSeam& system, const char* pszSection, const char* pszDefault, const char* pszFile) {
    m_nLength = 0;
    for (uint32_t nSize = PROFILE_NAMES_FIRST_SIZE; nSize <= PROFILE_NAMES_MAX; nSize *= 4) {
        // Two spare zero bytes past the function's size, so the last name always ends.
        char* pText = static_cast<char*>(std::realloc(m_pText, nSize + 2));
        if (!pText) break;
        m_pText = pText;
        std::memset(m_pText, 0, nSize + 2);
        uint32_t nGot = system.ReadProfileText(pszSection, nullptr, pszDefault, m_pText, nSize, pszFile);
        if (nGot < nSize - 2) {
            m_nLength = nGot;
            return true;
        }
    }
    if (m_pText) m_pText[0] = '\0';
    return false;
}

const char* ProfileNames::Next(const char* pszName) const {
    if (!m_pText) return nullptr;
    const char* p = pszName ? pszName + std::strlen(pszName) + 1 : m_pText;
    return p < m_pText + m_nLength ? p : nullptr;
}
