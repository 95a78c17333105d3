// Resurgo's outside inputs: the command line read as "%X" reads it, the "NewInstallation" registry
// bytes (not necessarily terminated), and an installation directory joined with a file name.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "restarter/core/restart_logic.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

// The runtime's own "%X" agrees wherever the number is unsigned and fits 32 bits.
void CompareWithScanf(const std::string& line, uint32_t nHandle) {
    size_t i = line.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) {
        FUZZ_CHECK(nHandle == 0);
        return;
    }
    if (line[i] == '+' || line[i] == '-') return;  // a sign is no part of a window handle
    size_t nDigits = i;
    if (line.compare(nDigits, 2, "0x") == 0 || line.compare(nDigits, 2, "0X") == 0) nDigits += 2;
    while (nDigits < line.size() && line[nDigits] == '0') ++nDigits;
    size_t nEnd = nDigits;
    while (nEnd < line.size() && std::isxdigit(static_cast<unsigned char>(line[nEnd]))) ++nEnd;
    if (nEnd - nDigits > 8) {
        FUZZ_CHECK(nHandle == 0);  // too large for a handle: none
        return;
    }
    unsigned int nScanned = 0;
    if (std::sscanf(line.c_str(), "%X", &nScanned) != 1) nScanned = 0;
    FUZZ_CHECK(nHandle == nScanned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // The command line as a program receives it: text up to the first zero byte.
    const std::string line(reinterpret_cast<const char*>(pData), strnlen(reinterpret_cast<const char*>(pData), nSize));
    CompareWithScanf(line, ReadHexHandle(line.c_str()));

    // Registry bytes exactly as long as the value, so a read past them is caught.
    std::vector<char> value(pData, pData + nSize);
    const bool bNew = IsNewInstallationValue(value.data(), value.size());
    if (bNew) FUZZ_CHECK(strncasecmp(value.data(), "true", 4) == 0 && (nSize == 4 || value[4] == '\0'));

    // The directory joined with the program's name into buffers of exactly 260 and 512 bytes.
    static const char kName[] = "Punctr.exe";
    for (size_t nOut : {size_t(260), size_t(512)}) {
        char* pOut = static_cast<char*>(std::malloc(nOut));
        const bool bJoined = JoinSourcePath(line.c_str(), kName, pOut, nOut);
        if (line.size() + sizeof kName <= nOut) FUZZ_CHECK(bJoined && (line + kName) == pOut);
        else FUZZ_CHECK(!bJoined && pOut[0] == '\0');
        std::free(pOut);
    }
    return 0;
}
