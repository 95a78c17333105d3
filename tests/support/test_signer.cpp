// Test signing keys: made and used by CNG on Windows and by OpenSSL on Linux, never written to a file.
#include "tests/support/test_signer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>

// The key goes before the provider that made it. The constructor fills the handles one by one, and
// when it throws halfway the unique_ptr still runs this destructor, hence the null checks.
struct TestSigner::Key {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    BCRYPT_KEY_HANDLE hKey = nullptr;
    ~Key() {
        if (hKey) BCryptDestroyKey(hKey);
        if (hAlgorithm) BCryptCloseAlgorithmProvider(hAlgorithm, 0);
    }
};

TestSigner::TestSigner() : m_pKey(new Key) {
    // Room for the header and the two 32-byte coordinates X and Y that follow it.
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    ULONG nBlob = 0;
    // A negative status is a failure, and the chain stops at the first one. The order matters: a
    // generated key pair cannot be exported or used until it is finalized.
    if (BCryptOpenAlgorithmProvider(&m_pKey->hAlgorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptGenerateKeyPair(m_pKey->hAlgorithm, &m_pKey->hKey, 256, 0) < 0 ||
        BCryptFinalizeKeyPair(m_pKey->hKey, 0) < 0 ||
        BCryptExportKey(m_pKey->hKey, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &nBlob, 0) < 0 ||
        nBlob != sizeof blob)
        throw std::runtime_error("CNG made no test key");
    // CNG exports bare coordinates; the leading 0x04 marks an uncompressed point, giving 1 + 64 =
    // 65 bytes, the same form the OpenSSL build asks for.
    m_point[0] = 0x04;
    std::memcpy(m_point + 1, blob + sizeof(BCRYPT_ECCKEY_BLOB), 64);
}

PackSignature TestSigner::SignDigest(const unsigned char* pDigest) const {
    PackSignature signature;
    unsigned char digest[SHA256_SIZE];
    // BCryptSignHash takes a non-const pointer, so it gets a copy of the caller's digest.
    std::memcpy(digest, pDigest, SHA256_SIZE);
    ULONG nSignature = 0;
    // CNG writes r and s as two raw 32-byte big-endian numbers, already the layout that the
    // signature field holds.
    if (BCryptSignHash(m_pKey->hKey, nullptr, digest, SHA256_SIZE, signature.signature, P256_SIGNATURE_SIZE,
                       &nSignature, 0) < 0 ||
        !KeyIdOf(m_point, signature.keyId))
        throw std::runtime_error("CNG did not sign");
    return signature;
}
#else
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

struct TestSigner::Key {
    EVP_PKEY* p = nullptr;
    ~Key() { EVP_PKEY_free(p); }
};

TestSigner::TestSigner() : m_pKey(new Key) {
    m_pKey->p = EVP_EC_gen("P-256");
    size_t nPoint = 0;
    // The uncompressed form is set before the point is read, so that its length matches m_point
    // exactly; any other length is refused.
    if (!m_pKey->p ||
        EVP_PKEY_set_utf8_string_param(m_pKey->p, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") != 1 ||
        EVP_PKEY_get_octet_string_param(m_pKey->p, OSSL_PKEY_PARAM_PUB_KEY, m_point, sizeof m_point, &nPoint) != 1 ||
        nPoint != sizeof m_point)
        throw std::runtime_error("OpenSSL made no test key");
}

PackSignature TestSigner::SignDigest(const unsigned char* pDigest) const {
    PackSignature signature;
    // A DER signature for P-256 takes at most 72 bytes: two integers of up to 2 + 33 bytes and a
    // 2-byte header.
    unsigned char der[80];
    size_t nDer = sizeof der;
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(nullptr, m_pKey->p, nullptr);
    // No digest algorithm is set on the context, so the 32 bytes are signed as they are and not
    // hashed again.
    bool bSigned = pContext && EVP_PKEY_sign_init(pContext) == 1 &&
                   EVP_PKEY_sign(pContext, der, &nDer, pDigest, SHA256_SIZE) == 1;
    EVP_PKEY_CTX_free(pContext);
    // The decoder moves the pointer it is given, so it gets this copy.
    const unsigned char* p = der;
    ECDSA_SIG* pSig = bSigned ? d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(nDer)) : nullptr;
    // Padding to 32 bytes matters because DER drops leading zeros: an r of 31 bytes gets one zero
    // byte in front, and s still starts at offset 32.
    bSigned = pSig && BN_bn2binpad(ECDSA_SIG_get0_r(pSig), signature.signature, 32) == 32 &&
              BN_bn2binpad(ECDSA_SIG_get0_s(pSig), signature.signature + 32, 32) == 32 &&
              KeyIdOf(m_point, signature.keyId);
    ECDSA_SIG_free(pSig);
    if (!bSigned) throw std::runtime_error("OpenSSL did not sign");
    return signature;
}
#endif

// Defined here because destroying the unique_ptr needs the complete Key, which the header only
// declares.
TestSigner::~TestSigner() {}

PackSignature TestSigner::Sign(const std::string& bytes) const {
    unsigned char digest[SHA256_SIZE];
    if (!CryptoSha256(bytes.data(), bytes.size(), digest)) throw std::runtime_error("no hash");
    return SignDigest(digest);
}

// The last block may be short: 2 * SIGN_BLOCK_SIZE + 1 bytes give three hashes, the third of a
// single byte. Empty input gives length 0 and no hashes.
BlockList TestSigner::ListOf(const std::string& bytes) {
    BlockList list;
    list.nLength = static_cast<int64_t>(bytes.size());
    for (size_t nAt = 0; nAt < bytes.size(); nAt += SIGN_BLOCK_SIZE) {
        unsigned char digest[SHA256_SIZE];
        if (!CryptoSha256(bytes.data() + nAt, std::min<size_t>(SIGN_BLOCK_SIZE, bytes.size() - nAt), digest))
            throw std::runtime_error("no hash");
        // Hashes lie end to end without separators, so that of block n starts at n * SHA256_SIZE.
        list.hashes.insert(list.hashes.end(), digest, digest + SHA256_SIZE);
    }
    return list;
}

// What is signed is the digest of the formatted list, not of the pack's bytes, and the list is not
// compared with any pack.
std::string TestSigner::BlockSignatureFile(const BlockList& list) const {
    unsigned char digest[SHA256_SIZE];
    if (!BlockListDigest(FormatBlockList(list), digest)) throw std::runtime_error("no hash");
    return FormatBlockSignatureFile(SignDigest(digest), list);
}

std::string TestSigner::PublicKeyLine() const { return EncodePublicKey(m_point); }

std::string TestSigner::KeyId() const {
    unsigned char keyId[KEY_ID_SIZE];
    char szKeyId[KEY_ID_TEXT_SIZE] = "";
    // A failure here leaves the text empty instead of throwing as the signing methods do.
    if (KeyIdOf(m_point, keyId)) FormatKeyId(keyId, szKeyId);
    return szKeyId;
}

std::string TestSigner::SignatureFile(const std::string& bytes) const { return FormatSignatureFile(Sign(bytes)); }
