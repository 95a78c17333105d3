// Signature files and trusted key lists as they come from a pack's folder and the policy: the parser of each,
// base64 into buffers of every small size, and the round trip of what parses.
#include <cstring>
#include <string>
#include <vector>

#include "pack/signature.h"
#include "tests/fuzz/support/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const char* pText = reinterpret_cast<const char*>(pData);
    PackSignature signature;
    SignatureParse eParse = ParseSignatureFile(pText, nSize, &signature);
    if (eParse == SIGPARSE_OK) {
        // What parses is written back as the same signature.
        const std::string written = FormatSignatureFile(signature);
        PackSignature again;
        FUZZ_CHECK(ParseSignatureFile(written.data(), written.size(), &again) == SIGPARSE_OK);
        FUZZ_CHECK(std::memcmp(&again, &signature, sizeof signature) == 0);
        FUZZ_CHECK(nSize <= written.size() + 3);  // at most a CR per line more, or a line end less
    }

    // A version 2 list, for a pack of the length that fits the input's size, and of a length one off: what
    // parses is written back byte for byte (the form is one only), in a file of the size its length gives.
    for (int64_t nLength : {int64_t(nSize) * 16000, int64_t(nSize) * 16000 + 1, int64_t(0)}) {
        BlockList list;
        size_t nAt = 0, nSigned = 0;
        SignatureParse eBlocks = ParseBlockSignatureFile(pText, nSize, nLength, &signature, &list, &nAt, &nSigned);
        if (eBlocks != SIGPARSE_OK) continue;
        FUZZ_CHECK(FormatBlockSignatureFile(signature, list) == std::string(pText, nSize));
        FUZZ_CHECK(static_cast<int64_t>(nSize) == BlockSignatureFileSize(nLength));
        FUZZ_CHECK(FormatBlockList(list) == std::string(pText + nAt, nSigned));
    }

    // Base64 of the whole input into exactly sized heap buffers: nothing is written past them.
    for (size_t nRoom : {size_t(0), size_t(1), nSize / 2, nSize}) {
        std::vector<unsigned char> out(nRoom);
        long n = DecodeBase64(pText, nSize, out.data(), nRoom);
        FUZZ_CHECK(n >= -1 && n <= static_cast<long>(nRoom));
        if (n >= 0) FUZZ_CHECK(EncodeBase64(out.data(), static_cast<size_t>(n)) == std::string(pText, nSize));
    }

    std::vector<TrustedKey> keys;
    int nBad = ParseTrustedKeys(pText, nSize, &keys);
    FUZZ_CHECK(nBad >= 0);
    for (const TrustedKey& key : keys) FUZZ_CHECK(key.point[0] == 0x04);
    return 0;
}
