// The platform's cryptography the pack signatures need: SHA-256 as a stream, ECDSA on P-256, and the
// signing key file. pack/posix implements it with OpenSSL, pack/win32 with CNG; nothing here is our own.
#pragma once

#include <cstddef>
#include <cstdint>

#define SHA256_SIZE 32
// A P-256 public key as an uncompressed point: 0x04, X, Y (32 bytes each, big-endian).
#define P256_POINT_SIZE 65
// A P-256 signature as r and s (32 bytes each, big-endian).
#define P256_SIGNATURE_SIZE 64

// A SHA-256 computation in progress; fed in pieces, so that a file of any size is hashed in fixed memory.
struct CryptoHash;
// Null when the platform cannot hash.
CryptoHash* CryptoHashBegin();
// True on success.
bool CryptoHashAdd(CryptoHash* pHash, const void* pData, size_t nBytes);
// Writes the digest and ends the computation (pHash is freed either way); true on success. Null is allowed.
bool CryptoHashFinish(CryptoHash* pHash, unsigned char* pDigest /* SHA256_SIZE */);
// Ends a computation without a digest. Null is allowed.
void CryptoHashAbandon(CryptoHash* pHash);

// The SHA-256 of a buffer in one call, made of the calls above (pack/signature.cpp); true on success.
bool CryptoSha256(const void* pData, size_t nBytes, unsigned char* pDigest /* SHA256_SIZE */);

enum VerifyResult {
    VERIFY_GOOD,     // the signature is the key's over the digest
    VERIFY_BAD,      // it is not
    VERIFY_NO_KEY,   // the bytes are no point on P-256
    VERIFY_FAILED    // the platform could not check it
};
VerifyResult CryptoVerifyP256(const unsigned char* pPoint /* P256_POINT_SIZE */,
                              const unsigned char* pDigest /* SHA256_SIZE */,
                              const unsigned char* pSignature /* P256_SIGNATURE_SIZE */);

enum KeyFileResult {
    KEYFILE_OK,
    KEYFILE_UNREADABLE,   // missing or cannot be read
    KEYFILE_NOT_A_KEY,    // no PKCS#8 PEM private key on P-256
    KEYFILE_UNSUPPORTED,  // this platform cannot import it (the message says what to use instead)
    KEYFILE_EXISTS,       // a new key is never written over a file that is there
    KEYFILE_NOT_WRITTEN,  // the new key file could not be written whole
    KEYFILE_FAILED        // the platform failed to sign or to make a key
};

// Signs a digest with the PKCS#8 PEM private key in pszKeyFile; on success also gives the key's public
// point. The key's bytes stay in memory only as long as the call and are wiped before it returns.
KeyFileResult CryptoSignP256(const char* pszKeyFile, const unsigned char* pDigest /* SHA256_SIZE */,
                             unsigned char* pSignature /* P256_SIGNATURE_SIZE */,
                             unsigned char* pPoint /* P256_POINT_SIZE */);

// Makes a new P-256 key: its private half as a PKCS#8 PEM file at pszKeyFile that only its owner may
// read (made only where no file is), and its public point in pPoint.
KeyFileResult CryptoGenerateKeyP256(const char* pszKeyFile, unsigned char* pPoint /* P256_POINT_SIZE */);
