// INI text through the Linux profile reader (what the command file, the batch file and resurgo.ini
// are read with natively): values, key lists and section lists into buffers of every small size.
#include <cstdlib>
#include <cstring>
#include <string>

#include "pack/posix/posix_system.h"
#include "restarter/core/restart_logic.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

// The input's text, parsed once for all the reads of one run.
const ProfileText* g_pProfile;

// Resurgo's surroundings with the input's text as resurgo.ini.
class ReadFromText : public ResurgoSeam {
public:
    uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszOut,
                             uint32_t nSize, const char*) override {
        return g_pProfile->Get(pszSection, pszKey, pszDefault, pszOut, nSize);
    }
};

// One read into a heap buffer of exactly nSize bytes, so any write past it is caught.
void Read(const ProfileText& profile, const char* pszSection, const char* pszKey, uint32_t nSize) {
    char* pOut = static_cast<char*>(std::malloc(nSize));
    uint32_t n = profile.Get(pszSection, pszKey, "Nothing", pOut, nSize);
    FUZZ_CHECK(n < nSize);
    if (pszSection && pszKey) FUZZ_CHECK(std::strlen(pOut) == n);
    else FUZZ_CHECK(std::memchr(pOut, '\0', nSize) != nullptr);
    std::free(pOut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 1) return 0;
    const uint32_t nOut = 1 + pData[0] % 64;  // small buffers cut every kind of answer
    const std::string text(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    const ProfileText profile(text);
    for (uint32_t n : {nOut, uint32_t(2048)}) {
        Read(profile, nullptr, nullptr, n);
        Read(profile, "RUN", nullptr, n);
        Read(profile, "RUN", "files", n);
        Read(profile, "RUN", "file1", n);
        Read(profile, "", nullptr, n);
    }
    // The same text read whole through the function the seam's file reads use.
    char first[64];
    ProfileStringFromText(text, "RUN", "files", "Nothing", first, sizeof first);
    char again[64];
    profile.Get("RUN", "files", "Nothing", again, sizeof again);
    FUZZ_CHECK(std::strcmp(first, again) == 0);
    // resurgo.ini: the language section named in the file, each text with its default.
    g_pProfile = &profile;
    static char out[RESURGO_TEXT_SIZE];
    for (int id = TEXT_CAPTION1; id <= TEXT_NO; ++id) {
        ReadFromText system;
        ReadResurgoText(system, "resurgo.ini", static_cast<ResurgoText>(id), out);
        FUZZ_CHECK(std::memchr(out, '\0', sizeof out) != nullptr);
    }
    return 0;
}
