// The Windows side of the pack cryptography: CNG (bcrypt.dll) hashes, verifies and signs; the PKCS#8 PEM
// key file is decoded and encoded by CryptoAPI (crypt32.dll), so no key format is parsed by our code.
#include "pack/pack_crypto.h"
#include "pack/text.h"

#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>
#include <wincrypt.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

struct CryptoHash {
    BCRYPT_ALG_HANDLE hAlgorithm;
    BCRYPT_HASH_HANDLE hHash;
};

namespace {

const DWORD ENCODING = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// A key file is a few hundred bytes; anything larger is no key of ours and is not read whole.
const DWORD KEY_FILE_MAX = 64 * 1024;
// The most one BCryptHashData call is given (its count is 32 bits).
const size_t MAX_HASH_CALL = 1u << 30;
const char PEM_BEGIN[] = "-----BEGIN PRIVATE KEY-----\r\n";
const char PEM_END[] = "-----END PRIVATE KEY-----\r\n";

bool Succeeded(NTSTATUS nStatus) { return nStatus >= 0; }

// The layout of BCRYPT_ECCPUBLIC_BLOB and BCRYPT_ECCPRIVATE_BLOB for P-256: the header, X, Y (and d).
struct EccBlob {
    BCRYPT_ECCKEY_BLOB header;
    unsigned char xyd[96];
};

class AlgorithmGuard {
public:
    explicit AlgorithmGuard(const wchar_t* pszAlgorithm) {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&m_h, pszAlgorithm, nullptr, 0))) m_h = nullptr;
    }
    ~AlgorithmGuard() {
        if (m_h) BCryptCloseAlgorithmProvider(m_h, 0);
    }
    BCRYPT_ALG_HANDLE Get() const { return m_h; }

private:
    BCRYPT_ALG_HANDLE m_h = nullptr;
};

class KeyGuard {
public:
    ~KeyGuard() {
        if (h) BCryptDestroyKey(h);
    }
    BCRYPT_KEY_HANDLE h = nullptr;
};

// The key file's text, read within KEY_FILE_MAX bytes; empty when it cannot be read or is larger.
bool ReadKeyText(const char* pszKeyFile, std::string* pText) {
    HANDLE hFile = CreateFileA(pszKeyFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    pText->assign(KEY_FILE_MAX + 1, '\0');
    DWORD nHave = 0, nRead = 0;
    bool bRead = true;
    while (nHave < pText->size()) {
        if (!ReadFile(hFile, &(*pText)[nHave], static_cast<DWORD>(pText->size()) - nHave, &nRead, nullptr)) {
            bRead = false;
            break;
        }
        if (nRead == 0) break;
        nHave += nRead;
    }
    CloseHandle(hFile);
    if (!bRead) {
        SecureZeroMemory(&(*pText)[0], pText->size());
        return false;
    }
    pText->resize(nHave);
    return true;
}

// A CryptoAPI decoding into memory it allocates, wiped and freed when the guard goes.
class Decoded {
public:
    Decoded(LPCSTR pszType, const BYTE* pData, DWORD nData) {
        if (!CryptDecodeObjectEx(ENCODING, pszType, pData, nData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &m_p, &m_n))
            m_p = nullptr;
    }
    ~Decoded() {
        if (!m_p) return;
        SecureZeroMemory(m_p, m_n);
        LocalFree(m_p);
    }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    template <typename T> T* As() const { return static_cast<T*>(m_p); }

private:
    void* m_p = nullptr;
    DWORD m_n = 0;
};

bool IsObjectId(const CRYPT_DER_BLOB& element, const char* pszObjId) {
    Decoded oid(X509_OBJECT_IDENTIFIER, element.pbData, element.cbData);
    return oid.As<LPSTR>() && std::strcmp(*oid.As<LPSTR>(), pszObjId) == 0;
}

// The key's X, Y and d from a PKCS#8 PEM text, as a BCRYPT_ECCPRIVATE_BLOB. CryptoAPI's general decoders
// (sequence, integer, object identifier, octet string, bit string) read the two structures:
//   PrivateKeyInfo ::= SEQUENCE { version INTEGER, algorithm SEQUENCE { id-ecPublicKey, prime256v1 },
//                                 privateKey OCTET STRING (an ECPrivateKey) }
//   ECPrivateKey ::= SEQUENCE { 1, privateKey OCTET STRING, [0] parameters OPTIONAL, [1] publicKey BIT STRING }
// so that the key is read alike on every version of Windows: the structure-specific decoders for the two are
// not on every system.
KeyFileResult DecodePrivateKey(const std::string& text, EccBlob* pBlob) {
    if (text.size() > KEY_FILE_MAX || text.find("-----BEGIN PRIVATE KEY-----") == std::string::npos)
        return KEYFILE_NOT_A_KEY;
    DWORD nDer = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &nDer, nullptr, nullptr))
        return KEYFILE_NOT_A_KEY;
    std::string der(nDer, '\0');
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(&der[0]), &nDer, nullptr, nullptr))
        return KEYFILE_NOT_A_KEY;
    KeyFileResult eResult = KEYFILE_NOT_A_KEY;
    Decoded info(X509_SEQUENCE_OF_ANY, reinterpret_cast<const BYTE*>(der.data()), nDer);
    const CRYPT_SEQUENCE_OF_ANY* pInfo = info.As<CRYPT_SEQUENCE_OF_ANY>();
    if (pInfo && pInfo->cValue >= 3) {
        Decoded algorithm(X509_SEQUENCE_OF_ANY, pInfo->rgValue[1].pbData, pInfo->rgValue[1].cbData);
        Decoded inner(X509_OCTET_STRING, pInfo->rgValue[2].pbData, pInfo->rgValue[2].cbData);
        const CRYPT_SEQUENCE_OF_ANY* pAlgorithm = algorithm.As<CRYPT_SEQUENCE_OF_ANY>();
        const CRYPT_DATA_BLOB* pInner = inner.As<CRYPT_DATA_BLOB>();
        if (pAlgorithm && pAlgorithm->cValue == 2 && IsObjectId(pAlgorithm->rgValue[0], szOID_ECC_PUBLIC_KEY) &&
            IsObjectId(pAlgorithm->rgValue[1], szOID_ECC_CURVE_P256) && pInner) {
            Decoded ec(X509_SEQUENCE_OF_ANY, pInner->pbData, pInner->cbData);
            const CRYPT_SEQUENCE_OF_ANY* pEc = ec.As<CRYPT_SEQUENCE_OF_ANY>();
            if (pEc && pEc->cValue >= 2) {
                Decoded d(X509_OCTET_STRING, pEc->rgValue[1].pbData, pEc->rgValue[1].cbData);
                // The public key is the element tagged [1] (constructed, context class: 0xA1). An explicit tag
                // is encoded as a sequence would be, so with a sequence's tag the decoder gives its one element.
                std::string wrapped;
                for (DWORD i = 2; i < pEc->cValue; ++i)
                    if (pEc->rgValue[i].cbData > 0 && pEc->rgValue[i].pbData[0] == 0xA1)
                        wrapped.assign(reinterpret_cast<const char*>(pEc->rgValue[i].pbData), pEc->rgValue[i].cbData);
                if (!wrapped.empty()) wrapped[0] = 0x30;
                Decoded outer(X509_SEQUENCE_OF_ANY, reinterpret_cast<const BYTE*>(wrapped.data()),
                              static_cast<DWORD>(wrapped.size()));
                const CRYPT_SEQUENCE_OF_ANY* pOuter = outer.As<CRYPT_SEQUENCE_OF_ANY>();
                const CRYPT_DATA_BLOB* pD = d.As<CRYPT_DATA_BLOB>();
                if (pD && pD->cbData == 32) {
                    // A key without its public half cannot be used: CNG takes X and Y with d.
                    eResult = KEYFILE_UNSUPPORTED;
                    const bool bOne = pOuter && pOuter->cValue == 1;
                    Decoded bits(X509_BITS, bOne ? pOuter->rgValue[0].pbData : nullptr, bOne ? pOuter->rgValue[0].cbData : 0);
                    const CRYPT_BIT_BLOB* pBits = bits.As<CRYPT_BIT_BLOB>();
                    if (pBits && pBits->cbData == P256_POINT_SIZE && pBits->cUnusedBits == 0 && pBits->pbData[0] == 0x04) {
                        pBlob->header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
                        pBlob->header.cbKey = 32;
                        std::memcpy(pBlob->xyd, pBits->pbData + 1, 64);
                        std::memcpy(pBlob->xyd + 64, pD->pbData, 32);
                        eResult = KEYFILE_OK;
                    }
                }
            }
        }
    }
    SecureZeroMemory(&der[0], der.size());
    return eResult;
}

// A descriptor that lets only the running user reach the file, inheriting nothing from its folder.
bool OwnerOnlyDescriptor(PSECURITY_DESCRIPTOR* ppDescriptor) {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return false;
    unsigned char user[256];
    DWORD nUser = 0;
    BOOL bUser = GetTokenInformation(hToken, TokenUser, user, sizeof user, &nUser);
    CloseHandle(hToken);
    LPSTR pszSid = nullptr;
    if (!bUser || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &pszSid)) return false;
    std::string sddl = std::string("D:P(A;;FA;;;") + pszSid + ")";
    LocalFree(pszSid);
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, ppDescriptor,
                                                                nullptr) != FALSE;
}

// A CryptoAPI encoding as bytes, wiped when it goes: empty when the encoder failed.
std::string Encode(LPCSTR pszType, const void* pStruct) {
    BYTE* pOut = nullptr;
    DWORD nOut = 0;
    if (!CryptEncodeObjectEx(ENCODING, pszType, pStruct, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &pOut, &nOut)) return std::string();
    std::string der(reinterpret_cast<const char*>(pOut), nOut);
    SecureZeroMemory(pOut, nOut);
    LocalFree(pOut);
    return der;
}

// The DER of a sequence of DER elements (empty when any is empty).
std::string EncodeSequence(const std::vector<std::string*>& elements) {
    std::vector<CRYPT_DER_BLOB> blobs;
    for (std::string* p : elements) {
        if (p->empty()) return std::string();
        blobs.push_back(CRYPT_DER_BLOB{static_cast<DWORD>(p->size()), reinterpret_cast<BYTE*>(&(*p)[0])});
    }
    CRYPT_SEQUENCE_OF_ANY sequence = {static_cast<DWORD>(blobs.size()), blobs.data()};
    return Encode(X509_SEQUENCE_OF_ANY, &sequence);
}

// The DER of an object identifier: an attribute's type without values encodes as a sequence of the identifier
// and an empty set, whose first element it is (not every system encodes a bare identifier).
std::string EncodeObjectId(const char* pszObjId) {
    char szObjId[64];
    if (!CopyText(szObjId, sizeof szObjId, pszObjId)) return std::string();
    CRYPT_ATTRIBUTE attribute = {};
    attribute.pszObjId = szObjId;
    std::string der = Encode(PKCS_ATTRIBUTE, &attribute);
    Decoded parts(X509_SEQUENCE_OF_ANY, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    const CRYPT_SEQUENCE_OF_ANY* pParts = parts.As<CRYPT_SEQUENCE_OF_ANY>();
    if (!pParts || pParts->cValue < 1) return std::string();
    return std::string(reinterpret_cast<const char*>(pParts->rgValue[0].pbData), pParts->rgValue[0].cbData);
}

// The PKCS#8 PEM text of a P-256 key given as a BCRYPT_ECCPRIVATE_BLOB: the structures DecodePrivateKey reads,
// made by CryptoAPI's general encoders.
bool EncodePrivateKey(const EccBlob& blob, std::string* pText) {
    unsigned char point[P256_POINT_SIZE];
    point[0] = 0x04;
    std::memcpy(point + 1, blob.xyd, 64);
    int nZero = 0, nOne = 1;
    CRYPT_DATA_BLOB d = {32, const_cast<BYTE*>(blob.xyd + 64)};
    CRYPT_BIT_BLOB bits = {P256_POINT_SIZE, point, 0};
    std::string version0 = Encode(X509_INTEGER, &nZero), version1 = Encode(X509_INTEGER, &nOne);
    std::string privateKey = Encode(X509_OCTET_STRING, &d);
    std::string publicKey = Encode(X509_BITS, &bits);
    // [1] publicKey: an explicit tag is encoded as a sequence of one element would be, with its own tag.
    std::string tagged = EncodeSequence({&publicKey});
    if (!tagged.empty()) tagged[0] = static_cast<char>(0xA1);
    std::string ecPrivateKey = EncodeSequence({&version1, &privateKey, &tagged});
    std::string idKey = EncodeObjectId(szOID_ECC_PUBLIC_KEY), idCurve = EncodeObjectId(szOID_ECC_CURVE_P256);
    std::string algorithm = EncodeSequence({&idKey, &idCurve});
    CRYPT_DATA_BLOB inner = {static_cast<DWORD>(ecPrivateKey.size()), reinterpret_cast<BYTE*>(&ecPrivateKey[0])};
    std::string wrapped = ecPrivateKey.empty() ? std::string() : Encode(X509_OCTET_STRING, &inner);
    std::string der = EncodeSequence({&version0, &algorithm, &wrapped});
    bool bDone = false;
    DWORD nBase64 = 0;
    const DWORD dwFlags = CRYPT_STRING_BASE64;
    if (!der.empty() && CryptBinaryToStringA(reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                                             dwFlags, nullptr, &nBase64)) {
        std::string base64(nBase64, '\0');
        if (CryptBinaryToStringA(reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()), dwFlags,
                                 &base64[0], &nBase64)) {
            base64.resize(nBase64);
            *pText = PEM_BEGIN + base64 + PEM_END;
            bDone = true;
        }
        SecureZeroMemory(&base64[0], base64.size());
    }
    for (std::string* p : {&privateKey, &ecPrivateKey, &wrapped, &der})
        if (!p->empty()) SecureZeroMemory(&(*p)[0], p->size());
    return bDone;
}

}  // namespace

CryptoHash* CryptoHashBegin() {
    CryptoHash* pHash = new (std::nothrow) CryptoHash;
    if (!pHash) return nullptr;
    pHash->hHash = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&pHash->hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        delete pHash;
        return nullptr;
    }
    if (!Succeeded(BCryptCreateHash(pHash->hAlgorithm, &pHash->hHash, nullptr, 0, nullptr, 0, 0))) {
        BCryptCloseAlgorithmProvider(pHash->hAlgorithm, 0);
        delete pHash;
        return nullptr;
    }
    return pHash;
}

bool CryptoHashAdd(CryptoHash* pHash, const void* pData, size_t nBytes) {
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    while (nBytes > 0) {
        ULONG n = static_cast<ULONG>(nBytes < MAX_HASH_CALL ? nBytes : MAX_HASH_CALL);
        if (!Succeeded(BCryptHashData(pHash->hHash, const_cast<PUCHAR>(p), n, 0))) return false;
        p += n;
        nBytes -= n;
    }
    return true;
}

bool CryptoHashFinish(CryptoHash* pHash, unsigned char* pDigest) {
    if (!pHash) return false;
    bool bDone = Succeeded(BCryptFinishHash(pHash->hHash, pDigest, SHA256_SIZE, 0));
    CryptoHashAbandon(pHash);
    return bDone;
}

void CryptoHashAbandon(CryptoHash* pHash) {
    if (!pHash) return;
    BCryptDestroyHash(pHash->hHash);
    BCryptCloseAlgorithmProvider(pHash->hAlgorithm, 0);
    delete pHash;
}

VerifyResult CryptoVerifyP256(const unsigned char* pPoint, const unsigned char* pDigest,
                              const unsigned char* pSignature) {
    if (pPoint[0] != 0x04) return VERIFY_NO_KEY;
    AlgorithmGuard algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm.Get()) return VERIFY_FAILED;
    EccBlob blob;
    blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    blob.header.cbKey = 32;
    std::memcpy(blob.xyd, pPoint + 1, 64);
    KeyGuard key;
    if (!Succeeded(BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.h,
                                       reinterpret_cast<PUCHAR>(&blob), sizeof blob.header + 64, 0)))
        return VERIFY_NO_KEY;
    NTSTATUS nStatus = BCryptVerifySignature(key.h, nullptr, const_cast<PUCHAR>(pDigest), SHA256_SIZE,
                                             const_cast<PUCHAR>(pSignature), P256_SIGNATURE_SIZE, 0);
    return Succeeded(nStatus) ? VERIFY_GOOD : VERIFY_BAD;
}

KeyFileResult CryptoSignP256(const char* pszKeyFile, const unsigned char* pDigest, unsigned char* pSignature,
                             unsigned char* pPoint) {
    std::string text;
    if (!ReadKeyText(pszKeyFile, &text)) return KEYFILE_UNREADABLE;
    EccBlob blob;
    KeyFileResult eResult = DecodePrivateKey(text, &blob);
    SecureZeroMemory(&text[0], text.size());
    if (eResult != KEYFILE_OK) return eResult;
    pPoint[0] = 0x04;
    std::memcpy(pPoint + 1, blob.xyd, 64);
    AlgorithmGuard algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyGuard key;
    bool bImported = algorithm.Get() && Succeeded(BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                                                      &key.h, reinterpret_cast<PUCHAR>(&blob),
                                                                      sizeof blob, 0));
    SecureZeroMemory(&blob, sizeof blob);
    if (!bImported) return KEYFILE_UNSUPPORTED;
    ULONG nSignature = 0;
    if (!Succeeded(BCryptSignHash(key.h, nullptr, const_cast<PUCHAR>(pDigest), SHA256_SIZE, pSignature,
                                  P256_SIGNATURE_SIZE, &nSignature, 0)) ||
        nSignature != P256_SIGNATURE_SIZE)
        return KEYFILE_FAILED;
    return KEYFILE_OK;
}

KeyFileResult CryptoGenerateKeyP256(const char* pszKeyFile, unsigned char* pPoint) {
    AlgorithmGuard algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyGuard key;
    if (!algorithm.Get() || !Succeeded(BCryptGenerateKeyPair(algorithm.Get(), &key.h, 256, 0)) ||
        !Succeeded(BCryptFinalizeKeyPair(key.h, 0)))
        return KEYFILE_FAILED;
    EccBlob blob;
    ULONG nBlob = 0;
    if (!Succeeded(BCryptExportKey(key.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, reinterpret_cast<PUCHAR>(&blob),
                                   sizeof blob, &nBlob, 0)) ||
        nBlob != sizeof blob) {
        SecureZeroMemory(&blob, sizeof blob);
        return KEYFILE_FAILED;
    }
    pPoint[0] = 0x04;
    std::memcpy(pPoint + 1, blob.xyd, 64);
    std::string text;
    bool bEncoded = EncodePrivateKey(blob, &text);
    SecureZeroMemory(&blob, sizeof blob);
    if (!bEncoded) return KEYFILE_UNSUPPORTED;

    KeyFileResult eResult = KEYFILE_NOT_WRITTEN;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (OwnerOnlyDescriptor(&pDescriptor)) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, pDescriptor, FALSE};
        // Made only where no file is: an existing key is never lost.
        HANDLE hFile = CreateFileA(pszKeyFile, GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) {
            eResult = GetLastError() == ERROR_FILE_EXISTS ? KEYFILE_EXISTS : KEYFILE_NOT_WRITTEN;
        } else {
            DWORD nWritten = 0;
            bool bWritten = WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &nWritten, nullptr) &&
                            nWritten == text.size() && FlushFileBuffers(hFile);
            if (!CloseHandle(hFile)) bWritten = false;
            if (!bWritten) DeleteFileA(pszKeyFile);
            eResult = bWritten ? KEYFILE_OK : KEYFILE_NOT_WRITTEN;
        }
        LocalFree(pDescriptor);
    }
    SecureZeroMemory(&text[0], text.size());
    return eResult;
}
