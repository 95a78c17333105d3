// A signing key made fresh for a test, held in memory only: it signs bytes as punctapack signs a pack file.
#pragma once

#include <memory>
#include <string>

#include "pack/signature.h"

class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // The public key as a policy line (base64 of the point), and its id as 16 hex digits.
    std::string PublicKeyLine() const;
    std::string KeyId() const;
    const unsigned char* Point() const { return m_point; }
    // The signature of these bytes, and the signature file's text for them (version 1).
    PackSignature Sign(const std::string& bytes) const;
    std::string SignatureFile(const std::string& bytes) const;
    // A signature of a digest.
    PackSignature SignDigest(const unsigned char* pDigest) const;
    // The block list of these bytes, as punctapack makes it, and a version 2 signature file signing a list
    // (any list: the tests sign lists that are not the pack's).
    static BlockList ListOf(const std::string& bytes);
    std::string BlockSignatureFile(const BlockList& list) const;
    std::string BlockSignatureFile(const std::string& bytes) const { return BlockSignatureFile(ListOf(bytes)); }

private:
    struct Key;
    std::unique_ptr<Key> m_pKey;
    unsigned char m_point[P256_POINT_SIZE];
};
