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
    // The signature of these bytes, and the signature file's text for them.
    PackSignature Sign(const std::string& bytes) const;
    std::string SignatureFile(const std::string& bytes) const;

private:
    struct Key;
    std::unique_ptr<Key> m_pKey;
    unsigned char m_point[P256_POINT_SIZE];
};
