// The Linux side of the pack cryptography: OpenSSL's SHA-256, ECDSA on P-256 and PKCS#8 PEM key files.
#include "pack/pack_crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "pack/posix/posix_path.h"

struct CryptoHash {
    EVP_MD_CTX* pContext;
};

namespace {

// A key file is a few hundred bytes; anything larger is no key of ours and is not read whole.
const long KEY_FILE_MAX = 64 * 1024;

struct PkeyGuard {
    EVP_PKEY* p = nullptr;
    ~PkeyGuard() { EVP_PKEY_free(p); }
};

// The key's public point, uncompressed; false when it is no P-256 key.
bool PublicPointOf(EVP_PKEY* pKey, unsigned char* pPoint) {
    char szGroup[32];
    size_t nGroup = 0;
    if (EVP_PKEY_get_base_id(pKey) != EVP_PKEY_EC ||
        !EVP_PKEY_get_utf8_string_param(pKey, OSSL_PKEY_PARAM_GROUP_NAME, szGroup, sizeof szGroup, &nGroup) ||
        std::strcmp(szGroup, SN_X9_62_prime256v1) != 0)
        return false;
    if (EVP_PKEY_set_utf8_string_param(pKey, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1)
        return false;
    size_t nPoint = 0;
    return EVP_PKEY_get_octet_string_param(pKey, OSSL_PKEY_PARAM_PUB_KEY, pPoint, P256_POINT_SIZE, &nPoint) == 1 &&
           nPoint == P256_POINT_SIZE && pPoint[0] == 0x04;
}

// A P-256 public key from its uncompressed point; null when the bytes are no point on the curve.
EVP_PKEY* PublicKeyFromPoint(const unsigned char* pPoint) {
    if (pPoint[0] != 0x04) return nullptr;
    OSSL_PARAM_BLD* pBuild = OSSL_PARAM_BLD_new();
    if (!pBuild) return nullptr;
    OSSL_PARAM* pParams = nullptr;
    if (OSSL_PARAM_BLD_push_utf8_string(pBuild, OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(pBuild, OSSL_PKEY_PARAM_PUB_KEY, pPoint, P256_POINT_SIZE) == 1)
        pParams = OSSL_PARAM_BLD_to_param(pBuild);
    OSSL_PARAM_BLD_free(pBuild);
    if (!pParams) return nullptr;
    EVP_PKEY* pKey = nullptr;
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (pContext && EVP_PKEY_fromdata_init(pContext) == 1)
        EVP_PKEY_fromdata(pContext, &pKey, EVP_PKEY_PUBLIC_KEY, pParams);
    EVP_PKEY_CTX_free(pContext);
    OSSL_PARAM_free(pParams);
    if (!pKey) return nullptr;
    // fromdata takes the bytes as given: the point is checked to lie on the curve.
    EVP_PKEY_CTX* pCheck = EVP_PKEY_CTX_new_from_pkey(nullptr, pKey, nullptr);
    bool bOnCurve = pCheck && EVP_PKEY_public_check(pCheck) == 1;
    EVP_PKEY_CTX_free(pCheck);
    if (!bOnCurve) {
        EVP_PKEY_free(pKey);
        return nullptr;
    }
    return pKey;
}

// The private key of a PKCS#8 PEM file (unencrypted), read through a bounded buffer that is wiped.
KeyFileResult ReadPrivateKey(const char* pszKeyFile, EVP_PKEY** ppKey) {
    int fd = open(PosixPath(pszKeyFile).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return KEYFILE_UNREADABLE;
    std::string text(KEY_FILE_MAX + 1, '\0');
    size_t nHave = 0;
    while (nHave < text.size()) {
        ssize_t n = read(fd, &text[nHave], text.size() - nHave);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            OPENSSL_cleanse(&text[0], text.size());
            return KEYFILE_UNREADABLE;
        }
        if (n == 0) break;
        nHave += static_cast<size_t>(n);
    }
    close(fd);
    KeyFileResult eResult = KEYFILE_NOT_A_KEY;
    if (nHave <= static_cast<size_t>(KEY_FILE_MAX)) {
        BIO* pBio = BIO_new_mem_buf(text.data(), static_cast<int>(nHave));
        // No pass phrase is ever asked for: an encrypted key is not a key this tool reads.
        EVP_PKEY* pKey = pBio ? PEM_read_bio_PrivateKey(pBio, nullptr, [](char*, int, int, void*) { return 0; },
                                                       nullptr)
                              : nullptr;
        BIO_free(pBio);
        if (pKey) {
            *ppKey = pKey;
            eResult = KEYFILE_OK;
        }
    }
    OPENSSL_cleanse(&text[0], text.size());
    return eResult;
}

// Writes the whole buffer; false on any failure.
bool WriteAll(int fd, const char* pData, size_t nBytes) {
    while (nBytes > 0) {
        ssize_t n = write(fd, pData, nBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pData += n;
        nBytes -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CryptoHash* CryptoHashBegin() {
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    if (!pContext) return nullptr;
    if (EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(pContext);
        return nullptr;
    }
    CryptoHash* pHash = new (std::nothrow) CryptoHash;
    if (!pHash) {
        EVP_MD_CTX_free(pContext);
        return nullptr;
    }
    pHash->pContext = pContext;
    return pHash;
}

bool CryptoHashAdd(CryptoHash* pHash, const void* pData, size_t nBytes) {
    return EVP_DigestUpdate(pHash->pContext, pData, nBytes) == 1;
}

bool CryptoHashFinish(CryptoHash* pHash, unsigned char* pDigest) {
    if (!pHash) return false;
    unsigned int nDigest = 0;
    int bDone = EVP_DigestFinal_ex(pHash->pContext, pDigest, &nDigest) == 1 && nDigest == SHA256_SIZE;
    CryptoHashAbandon(pHash);
    return bDone;
}

void CryptoHashAbandon(CryptoHash* pHash) {
    if (!pHash) return;
    EVP_MD_CTX_free(pHash->pContext);
    delete pHash;
}

VerifyResult CryptoVerifyP256(const unsigned char* pPoint, const unsigned char* pDigest,
                              const unsigned char* pSignature) {
    PkeyGuard key;
    key.p = PublicKeyFromPoint(pPoint);
    if (!key.p) return VERIFY_NO_KEY;
    // OpenSSL checks the DER form of the signature: r and s are put into it.
    ECDSA_SIG* pSig = ECDSA_SIG_new();
    BIGNUM* pR = BN_bin2bn(pSignature, 32, nullptr);
    BIGNUM* pS = BN_bin2bn(pSignature + 32, 32, nullptr);
    if (!pSig || !pR || !pS || ECDSA_SIG_set0(pSig, pR, pS) != 1) {
        ECDSA_SIG_free(pSig);
        BN_free(pR);
        BN_free(pS);
        return VERIFY_FAILED;
    }
    unsigned char* pDer = nullptr;
    int nDer = i2d_ECDSA_SIG(pSig, &pDer);
    ECDSA_SIG_free(pSig);
    if (nDer <= 0) return VERIFY_FAILED;
    VerifyResult eResult = VERIFY_FAILED;
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(nullptr, key.p, nullptr);
    if (pContext && EVP_PKEY_verify_init(pContext) == 1) {
        int n = EVP_PKEY_verify(pContext, pDer, static_cast<size_t>(nDer), pDigest, SHA256_SIZE);
        // 0 for another key's signature, below 0 for one that is no signature at all (r or s out of range).
        eResult = n == 1 ? VERIFY_GOOD : VERIFY_BAD;
    }
    EVP_PKEY_CTX_free(pContext);
    OPENSSL_free(pDer);
    return eResult;
}

KeyFileResult CryptoSignP256(const char* pszKeyFile, const unsigned char* pDigest, unsigned char* pSignature,
                             unsigned char* pPoint) {
    PkeyGuard key;
    KeyFileResult eRead = ReadPrivateKey(pszKeyFile, &key.p);
    if (eRead != KEYFILE_OK) return eRead;
    if (!PublicPointOf(key.p, pPoint)) return KEYFILE_NOT_A_KEY;
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(nullptr, key.p, nullptr);
    unsigned char der[80];
    size_t nDer = sizeof der;
    bool bSigned = pContext && EVP_PKEY_sign_init(pContext) == 1 &&
                   EVP_PKEY_sign(pContext, der, &nDer, pDigest, SHA256_SIZE) == 1;
    EVP_PKEY_CTX_free(pContext);
    if (!bSigned) return KEYFILE_FAILED;
    // The file carries r and s as two fixed 32-byte numbers, the form CNG reads and writes.
    const unsigned char* p = der;
    ECDSA_SIG* pSig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(nDer));
    if (!pSig) return KEYFILE_FAILED;
    bool bFixed = BN_bn2binpad(ECDSA_SIG_get0_r(pSig), pSignature, 32) == 32 &&
                  BN_bn2binpad(ECDSA_SIG_get0_s(pSig), pSignature + 32, 32) == 32;
    ECDSA_SIG_free(pSig);
    return bFixed ? KEYFILE_OK : KEYFILE_FAILED;
}

KeyFileResult CryptoGenerateKeyP256(const char* pszKeyFile, unsigned char* pPoint) {
    PkeyGuard key;
    key.p = EVP_EC_gen(SN_X9_62_prime256v1);
    if (!key.p || !PublicPointOf(key.p, pPoint)) return KEYFILE_FAILED;
    BIO* pBio = BIO_new(BIO_s_secmem());
    if (!pBio) pBio = BIO_new(BIO_s_mem());
    if (!pBio) return KEYFILE_FAILED;
    KeyFileResult eResult = KEYFILE_FAILED;
    char* pText = nullptr;
    long nText = 0;
    if (PEM_write_bio_PKCS8PrivateKey(pBio, key.p, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
        (nText = BIO_get_mem_data(pBio, &pText)) > 0) {
        // Made with only its owner's read and write, and only where no file is: an existing key is never lost.
        const PosixPath path(pszKeyFile);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            eResult = errno == EEXIST ? KEYFILE_EXISTS : KEYFILE_NOT_WRITTEN;
        } else {
            bool bWritten = fchmod(fd, 0600) == 0 && WriteAll(fd, pText, static_cast<size_t>(nText)) && fsync(fd) == 0;
            if (close(fd) != 0) bWritten = false;
            if (!bWritten) unlink(path.c_str());
            eResult = bWritten ? KEYFILE_OK : KEYFILE_NOT_WRITTEN;
        }
    }
    BIO_free(pBio);  // its buffer is cleared as it is freed
    return eResult;
}
