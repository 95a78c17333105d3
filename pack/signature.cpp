// Detached pack signatures: the signature file's format, public keys and their ids, the administrator's
// policy, and the check of an open pack. The cryptography itself is the platform's (pack/pack_crypto.h).
#include "pack/signature.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "pack/block_check.h"
#include "pack/fileio.h"
#include "pack/text.h"

namespace {

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char KEY_ID_LABEL[] = "key-id";
const char SIGNATURE_LABEL[] = "ecdsa-p256-sha256";
const char LENGTH_LABEL[] = "pack-length";
const char BLOCK_SIZE_LABEL[] = "block-size";
const char BLOCKS_LABEL[] = "blocks";
// What a version 2 signature signs starts with this, its NUL included: no text and no pack starts so.
const char BLOCK_LIST_DOMAIN[] = "punctapack block list";
const char HEX_DIGITS[] = "0123456789abcdef";
// A base64 signature is 88 characters.
const size_t SIGNATURE_TEXT_SIZE = (P256_SIGNATURE_SIZE + 2) / 3 * 4;

int Base64Value(char c) {
    const char* p = c ? std::strchr(BASE64, c) : nullptr;
    return p ? static_cast<int>(p - BASE64) : -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next line of [*pp, pEnd) without its LF or CR LF; false at the end of the data.
bool NextLine(const char** pp, const char* pEnd, const char** ppLine, size_t* pnLine) {
    if (*pp >= pEnd) return false;
    const char* pLine = *pp;
    const char* pLf = static_cast<const char*>(std::memchr(pLine, '\n', static_cast<size_t>(pEnd - pLine)));
    const char* pStop = pLf ? pLf : pEnd;
    *pp = pLf ? pLf + 1 : pEnd;
    if (pStop > pLine && pStop[-1] == '\r') --pStop;
    *ppLine = pLine;
    *pnLine = static_cast<size_t>(pStop - pLine);
    return true;
}

// The text after "label " on a line, when the line starts so.
bool LineValue(const char* pLine, size_t nLine, const char* pszLabel, const char** ppValue, size_t* pnValue) {
    size_t nLabel = std::strlen(pszLabel);
    if (nLine <= nLabel + 1 || std::memcmp(pLine, pszLabel, nLabel) != 0 || pLine[nLabel] != ' ') return false;
    *ppValue = pLine + nLabel + 1;
    *pnValue = nLine - nLabel - 1;
    return true;
}

// P-256's field as numbers of four 64-bit limbs, the least significant first: enough arithmetic to ask whether
// a key's bytes are a point on the curve. (Checking an equation on public numbers, no secret involved; Wine's
// CNG imports any bytes as a key, so the platform cannot be asked.)
typedef uint64_t Field256[4];

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1 and b of y^2 = x^3 - 3x + b.
const Field256 P256_P = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0x0000000000000000ull, 0xFFFFFFFF00000001ull};
const Field256 P256_B = {0x3BCE3C3E27D2604Bull, 0x651D06B0CC53B0F6ull, 0xB3EBBD55769886BCull, 0x5AC635D8AA3A93E7ull};

// The 32 big-endian bytes at p as a number.
void FieldFromBytes(Field256 r, const unsigned char* p) {
    for (int i = 0; i < 4; ++i) {
        uint64_t n = 0;
        for (int k = 0; k < 8; ++k) n = n << 8 | p[(3 - i) * 8 + k];
        r[i] = n;
    }
}

bool FieldLess(const Field256 a, const Field256 b) {
    for (int i = 3; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// r = a + b modulo 2^256; the carry out.
uint64_t FieldAdd(Field256 r, const Field256 a, const Field256 b) {
    uint64_t nCarry = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t n = a[i] + nCarry;
        nCarry = n < nCarry;
        r[i] = n + b[i];
        nCarry += r[i] < n;
    }
    return nCarry;
}

// r = a - b modulo 2^256; the borrow out.
uint64_t FieldSub(Field256 r, const Field256 a, const Field256 b) {
    uint64_t nBorrow = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t n = a[i] - b[i];
        uint64_t nNext = a[i] < b[i];
        nNext += n < nBorrow;
        r[i] = n - nBorrow;
        nBorrow = nNext;
    }
    return nBorrow;
}

// r = a + b mod p, for a and b below p.
void FieldAddMod(Field256 r, const Field256 a, const Field256 b) {
    Field256 t;
    if (FieldAdd(t, a, b) || !FieldLess(t, P256_P)) FieldSub(t, t, P256_P);
    std::memcpy(r, t, sizeof t);
}

// r = a - b mod p, for a and b below p.
void FieldSubMod(Field256 r, const Field256 a, const Field256 b) {
    Field256 t;
    if (FieldSub(t, a, b)) FieldAdd(t, t, P256_P);
    std::memcpy(r, t, sizeof t);
}

// r = a * b mod p, for a and b below p: doubled and added a bit of b at a time.
void FieldMulMod(Field256 r, const Field256 a, const Field256 b) {
    Field256 t = {0, 0, 0, 0};
    for (int i = 255; i >= 0; --i) {
        FieldAddMod(t, t, t);
        if (b[i / 64] >> (i % 64) & 1) FieldAddMod(t, t, a);
    }
    std::memcpy(r, t, sizeof t);
}

// True when the uncompressed point (0x04, X, Y) lies on P-256: X and Y below p, and y^2 = x^3 - 3x + b.
bool IsP256Point(const unsigned char* pPoint) {
    if (pPoint[0] != 0x04) return false;
    Field256 x, y;
    FieldFromBytes(x, pPoint + 1);
    FieldFromBytes(y, pPoint + 33);
    if (!FieldLess(x, P256_P) || !FieldLess(y, P256_P)) return false;
    Field256 left, right;
    FieldMulMod(left, y, y);
    FieldMulMod(right, x, x);
    FieldMulMod(right, right, x);
    for (int i = 0; i < 3; ++i) FieldSubMod(right, right, x);
    FieldAddMod(right, right, P256_B);
    return std::memcmp(left, right, sizeof left) == 0;
}

// The version on a first line "punctapack-signature <version>": a whole number of at most four digits.
bool ReadVersionLine(const char** pp, const char* pEnd, int* pnVersion) {
    const char* pLine;
    size_t nLine;
    const char* pValue;
    size_t nValue;
    if (!NextLine(pp, pEnd, &pLine, &nLine) || !LineValue(pLine, nLine, SIGNATURE_MAGIC, &pValue, &nValue))
        return false;
    if (nValue == 0 || nValue > 4) return false;
    int nVersion = 0;
    for (size_t i = 0; i < nValue; ++i) {
        if (pValue[i] < '0' || pValue[i] > '9') return false;
        nVersion = nVersion * 10 + (pValue[i] - '0');
    }
    *pnVersion = nVersion;
    return true;
}

// The line "key-id <16 hex digits>".
bool ReadKeyIdLine(const char** pp, const char* pEnd, unsigned char* pKeyId) {
    const char* pLine;
    size_t nLine;
    const char* pValue;
    size_t nValue;
    if (!NextLine(pp, pEnd, &pLine, &nLine) || !LineValue(pLine, nLine, KEY_ID_LABEL, &pValue, &nValue) ||
        nValue != 2 * KEY_ID_SIZE)
        return false;
    for (size_t i = 0; i < KEY_ID_SIZE; ++i) {
        int nHigh = HexValue(pValue[2 * i]), nLow = HexValue(pValue[2 * i + 1]);
        if (nHigh < 0 || nLow < 0) return false;
        pKeyId[i] = static_cast<unsigned char>(nHigh << 4 | nLow);
    }
    return true;
}

// The line "<label> <number>" of a version 2 file: LF-ended, the number in decimal without leading zeros.
bool ReadNumberLine(const char** pp, const char* pEnd, const char* pszLabel, int64_t* pnValue) {
    const char* pLf = static_cast<const char*>(std::memchr(*pp, '\n', static_cast<size_t>(pEnd - *pp)));
    const char* pValue;
    size_t nValue;
    if (!pLf || !LineValue(*pp, static_cast<size_t>(pLf - *pp), pszLabel, &pValue, &nValue)) return false;
    if (nValue == 0 || nValue > 18 || (nValue > 1 && pValue[0] == '0')) return false;
    int64_t n = 0;
    for (size_t i = 0; i < nValue; ++i) {
        if (pValue[i] < '0' || pValue[i] > '9') return false;
        n = n * 10 + (pValue[i] - '0');
    }
    *pnValue = n;
    *pp = pLf + 1;
    return true;
}

size_t DecimalDigits(int64_t n) { return std::to_string(n).size(); }

}  // namespace

bool CryptoSha256(const void* pData, size_t nBytes, unsigned char* pDigest) {
    CryptoHash* pHash = CryptoHashBegin();
    if (!pHash) return false;
    if (!CryptoHashAdd(pHash, pData, nBytes)) {
        CryptoHashAbandon(pHash);
        return false;
    }
    return CryptoHashFinish(pHash, pDigest);
}

std::string EncodeBase64(const unsigned char* pData, size_t nBytes) {
    std::string out;
    out.reserve((nBytes + 2) / 3 * 4);
    for (size_t i = 0; i < nBytes; i += 3) {
        unsigned long n = static_cast<unsigned long>(pData[i]) << 16;
        if (i + 1 < nBytes) n |= static_cast<unsigned long>(pData[i + 1]) << 8;
        if (i + 2 < nBytes) n |= pData[i + 2];
        out += BASE64[(n >> 18) & 63];
        out += BASE64[(n >> 12) & 63];
        out += i + 1 < nBytes ? BASE64[(n >> 6) & 63] : '=';
        out += i + 2 < nBytes ? BASE64[n & 63] : '=';
    }
    return out;
}

long DecodeBase64(const char* pszText, size_t nText, unsigned char* pOut, size_t nOutSize) {
    if (nText % 4 != 0) return -1;
    size_t nOut = 0;
    for (size_t i = 0; i < nText; i += 4) {
        const bool bLast = i + 4 == nText;
        int v[4];
        int nPad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = pszText[i + k];
            if (c == '=' && bLast && k >= 2) {
                v[k] = 0;
                ++nPad;
                continue;
            }
            // Padding only at the end, and nothing after it.
            if (nPad) return -1;
            v[k] = Base64Value(c);
            if (v[k] < 0) return -1;
        }
        unsigned long n = (static_cast<unsigned long>(v[0]) << 18) | (static_cast<unsigned long>(v[1]) << 12) |
                          (static_cast<unsigned long>(v[2]) << 6) | static_cast<unsigned long>(v[3]);
        // Canonical only: the bits a padded group leaves over are zero, so one text means one byte string.
        if ((nPad == 1 && (n & 0xFF) != 0) || (nPad == 2 && (n & 0xFFFF) != 0)) return -1;
        const size_t nGroup = static_cast<size_t>(3 - nPad);
        if (nOut + nGroup > nOutSize) return -1;
        pOut[nOut++] = static_cast<unsigned char>(n >> 16);
        if (nGroup > 1) pOut[nOut++] = static_cast<unsigned char>(n >> 8);
        if (nGroup > 2) pOut[nOut++] = static_cast<unsigned char>(n);
    }
    return static_cast<long>(nOut);
}

SignatureParse ParseSignatureFile(const char* pData, size_t nSize, PackSignature* pSignature) {
    const char* p = pData;
    const char* pEnd = pData + nSize;
    const char* pLine;
    size_t nLine;
    const char* pValue;
    size_t nValue;
    int nVersion = 0;
    if (!ReadVersionLine(&p, pEnd, &nVersion)) return SIGPARSE_MALFORMED;
    // Only this version is read further.
    if (nVersion != SIGNATURE_VERSION) return SIGPARSE_VERSION;
    if (!ReadKeyIdLine(&p, pEnd, pSignature->keyId)) return SIGPARSE_MALFORMED;
    if (!NextLine(&p, pEnd, &pLine, &nLine) || !LineValue(pLine, nLine, SIGNATURE_LABEL, &pValue, &nValue) ||
        DecodeBase64(pValue, nValue, pSignature->signature, P256_SIGNATURE_SIZE) != P256_SIGNATURE_SIZE)
        return SIGPARSE_MALFORMED;
    // Nothing follows the last line.
    if (p != pEnd) return SIGPARSE_MALFORMED;
    return SIGPARSE_OK;
}

std::string FormatSignatureFile(const PackSignature& signature) {
    char szKeyId[KEY_ID_TEXT_SIZE];
    FormatKeyId(signature.keyId, szKeyId);
    return std::string(SIGNATURE_MAGIC) + " " + std::to_string(SIGNATURE_VERSION) + "\n" + KEY_ID_LABEL + " " +
           szKeyId + "\n" + SIGNATURE_LABEL + " " + EncodeBase64(signature.signature, P256_SIGNATURE_SIZE) + "\n";
}

int64_t BlockCountOf(int64_t nLength) { return nLength <= 0 ? 0 : (nLength - 1) / SIGN_BLOCK_SIZE + 1; }

int64_t BlockSignatureFileSize(int64_t nLength) {
    if (nLength < 0) return -1;
    const int64_t nBlocks = BlockCountOf(nLength);
    // A list too long for the file's limit is refused before its size is reckoned any further.
    if (nBlocks > BLOCK_SIGNATURE_FILE_MAX / (2 * SHA256_SIZE + 1)) return -1;
    const int64_t nSize =
        static_cast<int64_t>(sizeof SIGNATURE_MAGIC + 2 + sizeof KEY_ID_LABEL + 2 * KEY_ID_SIZE + 1 +
                             sizeof LENGTH_LABEL + DecimalDigits(nLength) + 1 + sizeof BLOCK_SIZE_LABEL +
                             DecimalDigits(SIGN_BLOCK_SIZE) + 1 + sizeof BLOCKS_LABEL + DecimalDigits(nBlocks) + 1 +
                             sizeof SIGNATURE_LABEL + SIGNATURE_TEXT_SIZE + 1) +
        nBlocks * (2 * SHA256_SIZE + 1);
    return nSize <= BLOCK_SIGNATURE_FILE_MAX ? nSize : -1;
}

std::string FormatBlockList(const BlockList& list) {
    std::string text = std::string(LENGTH_LABEL) + " " + std::to_string(list.nLength) + "\n" + BLOCK_SIZE_LABEL + " " + std::to_string(SIGN_BLOCK_SIZE) + "\n" + BLOCKS_LABEL + " " +
                       std::to_string(list.Count()) + "\n";
    text.reserve(text.size() + static_cast<size_t>(list.Count()) * (2 * SHA256_SIZE + 1));
    for (size_t i = 0; i < list.hashes.size(); ++i) {
        text += HEX_DIGITS[list.hashes[i] >> 4];
        text += HEX_DIGITS[list.hashes[i] & 15];
        if (i % SHA256_SIZE == SHA256_SIZE - 1) text += '\n';
    }
    return text;
}

bool BlockListDigest(const std::string& listText, unsigned char* pDigest) {
    CryptoHash* pHash = CryptoHashBegin();
    if (!pHash) return false;
    if (!CryptoHashAdd(pHash, BLOCK_LIST_DOMAIN, sizeof BLOCK_LIST_DOMAIN) ||
        !CryptoHashAdd(pHash, listText.data(), listText.size())) {
        CryptoHashAbandon(pHash);
        return false;
    }
    return CryptoHashFinish(pHash, pDigest);
}

std::string FormatBlockSignatureFile(const PackSignature& signature, const BlockList& list) {
    char szKeyId[KEY_ID_TEXT_SIZE];
    FormatKeyId(signature.keyId, szKeyId);
    return std::string(SIGNATURE_MAGIC) + " " + std::to_string(SIGNATURE_VERSION_BLOCKS) + "\n" + KEY_ID_LABEL + " " +
           szKeyId + "\n" + FormatBlockList(list) + SIGNATURE_LABEL + " " +
           EncodeBase64(signature.signature, P256_SIGNATURE_SIZE) + "\n";
}

SignatureParse ParseBlockSignatureFile(const char* pData, size_t nSize, int64_t nPackLength,
                                       PackSignature* pSignature, BlockList* pList, size_t* pnSignedAt,
                                       size_t* pnSigned) {
    const char* p = pData;
    const char* pEnd = pData + nSize;
    int nVersion = 0;
    if (!ReadVersionLine(&p, pEnd, &nVersion)) return SIGPARSE_MALFORMED;
    if (nVersion != SIGNATURE_VERSION_BLOCKS) return SIGPARSE_VERSION;
    // One form only: LF line ends, every number as written, the size the pack's length gives.
    const std::string first = std::string(SIGNATURE_MAGIC) + " " + std::to_string(SIGNATURE_VERSION_BLOCKS) + "\n";
    if (static_cast<size_t>(p - pData) != first.size() || std::memcmp(pData, first.data(), first.size()) != 0 ||
        !ReadKeyIdLine(&p, pEnd, pSignature->keyId) || p[-1] != '\n' || p[-2] == '\r')
        return SIGPARSE_MALFORMED;
    const size_t nSignedAt = static_cast<size_t>(p - pData);
    int64_t nLength = 0, nBlockSize = 0, nBlocks = 0;
    if (!ReadNumberLine(&p, pEnd, LENGTH_LABEL, &nLength) || !ReadNumberLine(&p, pEnd, BLOCK_SIZE_LABEL, &nBlockSize) ||
        nBlockSize != SIGN_BLOCK_SIZE || !ReadNumberLine(&p, pEnd, BLOCKS_LABEL, &nBlocks) ||
        nBlocks != BlockCountOf(nLength) || static_cast<int64_t>(nSize) != BlockSignatureFileSize(nLength))
        return SIGPARSE_MALFORMED;
    // Each hash line is 64 hex digits and LF.
    if (static_cast<uint64_t>(pEnd - p) < static_cast<uint64_t>(nBlocks) * (2 * SHA256_SIZE + 1))
        return SIGPARSE_MALFORMED;
    std::vector<unsigned char> hashes(static_cast<size_t>(nBlocks) * SHA256_SIZE);
    for (size_t i = 0; i < hashes.size(); ++i) {
        const char* pHex = p + 2 * i + i / SHA256_SIZE;
        const int nHigh = HexValue(pHex[0]), nLow = HexValue(pHex[1]);
        if (nHigh < 0 || nLow < 0 || (pHex[0] >= 'A' && pHex[0] <= 'F') || (pHex[1] >= 'A' && pHex[1] <= 'F'))
            return SIGPARSE_MALFORMED;
        if (i % SHA256_SIZE == SHA256_SIZE - 1 && pHex[2] != '\n') return SIGPARSE_MALFORMED;
        hashes[i] = static_cast<unsigned char>(nHigh << 4 | nLow);
    }
    p += static_cast<size_t>(nBlocks) * (2 * SHA256_SIZE + 1);
    const size_t nSigned = static_cast<size_t>(p - pData) - nSignedAt;
    const char* pLine;
    size_t nLine;
    const char* pValue;
    size_t nValue;
    if (!NextLine(&p, pEnd, &pLine, &nLine) || p != pEnd || pEnd[-1] != '\n' ||
        !LineValue(pLine, nLine, SIGNATURE_LABEL, &pValue, &nValue) || nValue != SIGNATURE_TEXT_SIZE ||
        DecodeBase64(pValue, nValue, pSignature->signature, P256_SIGNATURE_SIZE) != P256_SIGNATURE_SIZE)
        return SIGPARSE_MALFORMED;
    // A list made for another pack: whole and well-formed, but not this pack's.
    if (nLength != nPackLength) return SIGPARSE_OTHER_PACK;
    pList->nLength = nLength;
    pList->hashes.swap(hashes);
    *pnSignedAt = nSignedAt;
    *pnSigned = nSigned;
    return SIGPARSE_OK;
}

bool DecodePublicKey(const char* pszText, size_t nText, unsigned char* pPoint) {
    while (nText > 0 && IsBlank(pszText[0])) ++pszText, --nText;
    while (nText > 0 && IsBlank(pszText[nText - 1])) --nText;
    return DecodeBase64(pszText, nText, pPoint, P256_POINT_SIZE) == P256_POINT_SIZE && IsP256Point(pPoint);
}

std::string EncodePublicKey(const unsigned char* pPoint) { return EncodeBase64(pPoint, P256_POINT_SIZE); }

bool KeyIdOf(const unsigned char* pPoint, unsigned char* pKeyId) {
    unsigned char digest[SHA256_SIZE];
    if (!CryptoSha256(pPoint, P256_POINT_SIZE, digest)) return false;
    std::memcpy(pKeyId, digest, KEY_ID_SIZE);
    return true;
}

void FormatKeyId(const unsigned char* pKeyId, char* pszOut) {
    static const char HEX[] = "0123456789abcdef";
    for (size_t i = 0; i < KEY_ID_SIZE; ++i) {
        pszOut[2 * i] = HEX[pKeyId[i] >> 4];
        pszOut[2 * i + 1] = HEX[pKeyId[i] & 15];
    }
    pszOut[2 * KEY_ID_SIZE] = '\0';
}

int ParseTrustedKeys(const char* pData, size_t nSize, std::vector<TrustedKey>* pKeys) {
    int nBad = 0;
    size_t i = 0;
    while (i < nSize) {
        size_t j = i;
        while (j < nSize && pData[j] != '\n' && pData[j] != '\0') ++j;
        const char* pLine = pData + i;
        size_t nLine = j - i;
        size_t nBlank = 0;
        while (nBlank < nLine && IsBlank(pLine[nBlank])) ++nBlank;
        if (nBlank < nLine) {
            TrustedKey key;
            if (DecodePublicKey(pLine, nLine, key.point) && KeyIdOf(key.point, key.keyId))
                pKeys->push_back(key);
            else
                ++nBad;
        }
        i = j + 1;
    }
    return nBad;
}

void ReadPackPolicy(SystemSeam& system, PackPolicy* pPolicy) {
    pPolicy->bActive = false;
    pPolicy->bRequireSigned = false;
    pPolicy->bUnreadable = false;
    pPolicy->nBadKeys = 0;
    pPolicy->keys.clear();

    uint32_t dwType = 0;
    uint32_t dwRequire = 0;
    uint32_t nSize = sizeof dwRequire;
    int nRead = system.ReadRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, &dwType,
                                         &dwRequire, &nSize);
    if (nRead != 0) {
        pPolicy->bActive = true;
        // The switch is on only for the number 1, as a DWORD holds it.
        pPolicy->bRequireSigned = nRead == 1 && dwType == REGTYPE_DWORD && nSize == sizeof dwRequire && dwRequire == 1;
    }

    std::unique_ptr<char[]> text(new (std::nothrow) char[POLICY_KEYS_MAX]);
    char cNone;
    nSize = text ? POLICY_KEYS_MAX : 0;
    nRead = system.ReadRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, &dwType,
                                     text ? text.get() : &cNone, &nSize);
    if (nRead == 0) return;
    pPolicy->bActive = true;
    if (nRead == 1 && (dwType == REGTYPE_MULTI_SZ || dwType == REGTYPE_SZ))
        pPolicy->nBadKeys = ParseTrustedKeys(text.get(), nSize, &pPolicy->keys);
    else
        pPolicy->bUnreadable = true;
    // A list of keys the program cannot read trusts nobody: only a refusal is safe then.
    if (pPolicy->bUnreadable) pPolicy->bRequireSigned = true;
}

bool HashPackFile(PackFile* pFile, unsigned char* pDigest) {
    if (!PackSeek(pFile, 0, SEEK_SET)) return false;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[COPY_BLOCK]);
    if (!block) return false;
    CryptoHash* pHash = CryptoHashBegin();
    if (!pHash) return false;
    for (;;) {
        size_t nRead = PackRead(block.get(), COPY_BLOCK, pFile);
        if (nRead == 0) break;
        if (!CryptoHashAdd(pHash, block.get(), nRead)) {
            CryptoHashAbandon(pHash);
            return false;
        }
    }
    // A read that failed before the end is no digest of the file.
    int64_t nEnd = PackTell(pFile);
    if (!PackSeek(pFile, 0, SEEK_END) || PackTell(pFile) != nEnd || !PackSeek(pFile, 0, SEEK_SET)) {
        CryptoHashAbandon(pHash);
        return false;
    }
    return CryptoHashFinish(pHash, pDigest);
}

SignatureStatus CheckPackSignature(SystemSeam& system, PackFile* pPack, const char* pszPackPath,
                                   const std::vector<TrustedKey>& keys, char* pszKeyId, BlockList* pList) {
    pszKeyId[0] = '\0';
    if (pList) *pList = BlockList();
    std::string sigPath = std::string(pszPackPath) + SIGNATURE_SUFFIX;
    int64_t nLength = -1;
    PackFile* pSig = PackOpenToRead(system.Files(), sigPath.c_str(), &nLength);
    if (!pSig) {
        // One that is there but cannot be read, or is no regular file, is damaged, not missing.
        return system.FileExists(sigPath.c_str()) || system.IsDirectory(sigPath.c_str()) ? SIGNATURE_DAMAGED
                                                                                          : SIGNATURE_MISSING;
    }
    // A file of neither a version 1 signature's size nor the size of this pack's list is refused without
    // reading it; one byte more than its length is asked for, which shows a file that grew while it was read.
    const int64_t nPackLength = OpenFileLength(pPack);
    const int64_t nListSize = BlockSignatureFileSize(nPackLength);
    const bool bFits = nLength >= 0 && (nLength <= SIGNATURE_FILE_MAX || nLength == nListSize);
    std::string data(bFits ? static_cast<size_t>(nLength) + 1 : 0, '\0');
    size_t nData = bFits ? PackRead(&data[0], data.size(), pSig) : 0;
    PackClose(pSig);
    if (!bFits || static_cast<int64_t>(nData) != nLength) return SIGNATURE_DAMAGED;
    PackSignature signature;
    BlockList list;
    size_t nSignedAt = 0, nSigned = 0;
    SignatureParse eParse = ParseSignatureFile(data.data(), nData, &signature);
    const bool bBlocks = eParse == SIGPARSE_VERSION;
    if (bBlocks) eParse = ParseBlockSignatureFile(data.data(), nData, nPackLength, &signature, &list, &nSignedAt,
                                         &nSigned);
    if (eParse != SIGPARSE_OK && eParse != SIGPARSE_OTHER_PACK) return SIGNATURE_DAMAGED;
    FormatKeyId(signature.keyId, pszKeyId);

    // Ids are short: more than one trusted key may carry the signature's, and each is tried.
    std::vector<const TrustedKey*> candidates;
    for (const TrustedKey& key : keys)
        if (std::memcmp(key.keyId, signature.keyId, KEY_ID_SIZE) == 0) candidates.push_back(&key);
    if (candidates.empty()) return SIGNATURE_UNTRUSTED;
    // A list for a pack of another length signs no byte of this one.
    if (eParse == SIGPARSE_OTHER_PACK) return SIGNATURE_BAD;

    unsigned char digest[SHA256_SIZE];
    if (bBlocks ? !BlockListDigest(data.substr(nSignedAt, nSigned), digest) : !HashPackFile(pPack, digest))
        return SIGNATURE_READ_FAILED;
    SignatureStatus eStatus = SIGNATURE_BAD;
    for (const TrustedKey* pKey : candidates) {
        VerifyResult eResult = CryptoVerifyP256(pKey->point, digest, signature.signature);
        if (eResult == VERIFY_GOOD) {
            eStatus = SIGNATURE_GOOD;
            break;
        }
        if (eResult == VERIFY_FAILED) eStatus = SIGNATURE_READ_FAILED;
    }
    if (eStatus != SIGNATURE_GOOD || !bBlocks) return eStatus;
    if (pList) {
        pList->nLength = list.nLength;
        pList->hashes.swap(list.hashes);
        return SIGNATURE_GOOD;
    }
    // The pack's blocks against the list, the file read once.
    BlockList found;
    if (!HashPackBlocks(pPack, &found)) return SIGNATURE_READ_FAILED;
    return found.nLength == list.nLength && found.hashes == list.hashes ? SIGNATURE_GOOD : SIGNATURE_BAD;
}

bool PolicyAllows(const PackPolicy& policy, SignatureStatus eStatus) {
    if (!policy.bActive) return true;
    if (eStatus == SIGNATURE_GOOD) return true;
    return eStatus == SIGNATURE_MISSING && !policy.bRequireSigned;
}
