// Detached signatures of pack files: the signature file beside a pack, the public keys an administrator
// trusts, the policy that says which packs may install, and the check of an open pack against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_crypto.h"
#include "pack/seam.h"

// The signature of "name.olp" is "name.olp.sig", of "name.olp.gz" "name.olp.gz.sig": over the file's bytes
// exactly as stored.
#define SIGNATURE_SUFFIX ".sig"
// A signature file is about 150 bytes; a larger one is refused without being read.
#define SIGNATURE_FILE_MAX 1024
// A key id: the first 8 bytes of the SHA-256 of the key's 65-byte point, written as 16 lower-case hex digits.
#define KEY_ID_SIZE 8
#define KEY_ID_TEXT_SIZE (2 * KEY_ID_SIZE + 1)
// The first line of a signature file, and its two versions: 1 signs the SHA-256 of the whole file, 2 signs
// a list of the SHA-256 of each SIGN_BLOCK_SIZE bytes of it, so that each block is checked as it is read.
#define SIGNATURE_MAGIC "punctapack-signature"
#define SIGNATURE_VERSION 1
#define SIGNATURE_VERSION_BLOCKS 2
// The block of a version 2 list: 1 MiB. A block is held whole in memory until its hash is compared, so the
// run holds a few of them; the list costs 65 bytes of signature file per MiB of pack (66 KiB for 1 GiB); a
// hash of 1 MiB is long enough for a worker thread's share of work to dwarf the handing over.
#define SIGN_BLOCK_SIZE (1 << 20)
// The largest version 2 signature file (a list for packs up to about 1 TiB): a larger one is refused unread.
#define BLOCK_SIGNATURE_FILE_MAX (64 << 20)

// Where group policy puts the installer's settings, and the two values of the signing policy.
#define POLICY_KEY_PATH "Software\\Policies\\Orvane Braille\\Punctara\\Punctaloc"
#define POLICY_TRUSTED_KEYS "TrustedPackKeys"
#define POLICY_REQUIRE_SIGNED "RequireSignedPacks"
// The most TrustedPackKeys may hold (about 700 keys); a larger value is a policy that cannot be read.
#define POLICY_KEYS_MAX (64 * 1024)

// What a signature file says.
struct PackSignature {
    unsigned char keyId[KEY_ID_SIZE];
    unsigned char signature[P256_SIGNATURE_SIZE];
};

enum SignatureParse {
    SIGPARSE_OK,
    SIGPARSE_MALFORMED,  // not a signature file, or one cut short
    SIGPARSE_VERSION,    // a signature file of another version than the one asked for
    SIGPARSE_OTHER_PACK  // a well-formed version 2 list, for a pack of another length
};

// Reads a signature file's nSize bytes (any bytes; nothing past nSize is read). Three lines, each ended
// by LF or CR LF (the last may end without):
//   punctapack-signature 1
//   key-id <16 hex digits>
//   ecdsa-p256-sha256 <base64 of r and s, 32 bytes each, big-endian>
SignatureParse ParseSignatureFile(const char* pData, size_t nSize, PackSignature* pSignature);
// The file's text for a signature, as ParseSignatureFile reads it (LF line ends).
std::string FormatSignatureFile(const PackSignature& signature);

// A version 2 list: the pack's length and the SHA-256 of each of its blocks (SIGN_BLOCK_SIZE bytes, the last
// one shorter), SHA256_SIZE bytes each, in order.
struct BlockList {
    int64_t nLength = -1;
    std::vector<unsigned char> hashes;
    int64_t Count() const { return static_cast<int64_t>(hashes.size() / SHA256_SIZE); }
};
// The number of blocks of a pack of nLength bytes.
int64_t BlockCountOf(int64_t nLength);
// The exact size of the version 2 signature file of a pack of nLength bytes; -1 beyond
// BLOCK_SIGNATURE_FILE_MAX. The file is text of one form only, so its size follows from the pack's length:
//   punctapack-signature 2
//   key-id <16 hex digits>
//   pack-length <the pack's length in bytes, decimal>
//   block-size 1048576
//   blocks <the number of blocks, decimal>
//   <the SHA-256 of a block, 64 lower-case hex digits>     (one line per block, in order)
//   ecdsa-p256-sha256 <base64 of r and s>
// each line ended by LF. The signature is over BlockListDigest of the list: the lines from pack-length to the
// last hash.
int64_t BlockSignatureFileSize(int64_t nLength);
// The list's lines, as signed.
std::string FormatBlockList(const BlockList& list);
// What a version 2 signature signs: the SHA-256 of a domain string (with its terminating NUL, so no pack
// file or other signed text starts the same way) followed by the list's text.
bool BlockListDigest(const std::string& listText, unsigned char* pDigest /* SHA256_SIZE */);
// The whole version 2 file.
std::string FormatBlockSignatureFile(const PackSignature& signature, const BlockList& list);
// Reads a version 2 file of nSize bytes for a pack of nPackLength bytes: SIGPARSE_OK with the signature, the
// list and the length of the signed text (*pnSigned) when the file is exactly as FormatBlockSignatureFile
// writes it for a pack of that length; SIGPARSE_VERSION for a file of another version. The list's lines
// (what is signed) are the nSigned bytes at *pnSignedAt.
SignatureParse ParseBlockSignatureFile(const char* pData, size_t nSize, int64_t nPackLength,
                                       PackSignature* pSignature, BlockList* pList, size_t* pnSignedAt,
                                       size_t* pnSigned);

// Base64 (RFC 4648, with padding) of nBytes bytes.
std::string EncodeBase64(const unsigned char* pData, size_t nBytes);
// Decodes base64 text of nText characters into at most nOutSize bytes; the number of bytes, or -1 when the
// text is not canonical base64 (a wrong character or padding, bits left over) or the bytes do not fit.
long DecodeBase64(const char* pszText, size_t nText, unsigned char* pOut, size_t nOutSize);

// A public key as the policy and the key files hold it: one line, the base64 of its 65-byte uncompressed
// point. Blanks and a line end around it are allowed. True when it decodes to 65 bytes starting 0x04 that
// are a point on P-256 (X and Y below the field's prime, y^2 = x^3 - 3x + b): a line that is not is no key.
bool DecodePublicKey(const char* pszText, size_t nText, unsigned char* pPoint /* P256_POINT_SIZE */);
std::string EncodePublicKey(const unsigned char* pPoint);
// The key id of a point (KEY_ID_SIZE bytes); true on success.
bool KeyIdOf(const unsigned char* pPoint, unsigned char* pKeyId);
// A key id as 16 hex digits and a terminator.
void FormatKeyId(const unsigned char* pKeyId, char* pszOut /* KEY_ID_TEXT_SIZE */);

struct TrustedKey {
    unsigned char point[P256_POINT_SIZE];
    unsigned char keyId[KEY_ID_SIZE];
};

// Adds the keys of a text with one public key a line (or NUL-separated, as a REG_MULTI_SZ holds them) to
// *pKeys. Empty lines are passed over; returns the number of other lines that are no key.
int ParseTrustedKeys(const char* pData, size_t nSize, std::vector<TrustedKey>* pKeys);

// The administrator's policy.
struct PackPolicy {
    bool bActive;          // either value is set: packs are checked
    bool bRequireSigned;   // RequireSignedPacks = 1 (or the policy could not be read)
    bool bUnreadable;      // TrustedPackKeys is there but could not be read: no pack is trusted
    int nBadKeys;          // lines of TrustedPackKeys that are no key (passed over)
    std::vector<TrustedKey> keys;
};
// Reads the policy under HKEY_LOCAL_MACHINE. Without either value it is inactive: packs install as they
// always have.
void ReadPackPolicy(SystemSeam& system, PackPolicy* pPolicy);

enum SignatureStatus {
    SIGNATURE_GOOD,       // made by a trusted key over these bytes
    SIGNATURE_MISSING,    // no signature file beside the pack
    SIGNATURE_DAMAGED,    // a signature file that cannot be read, is too large, or is not in the format
    SIGNATURE_UNTRUSTED,  // made by a key that is not trusted
    SIGNATURE_BAD,        // the key is trusted, but the signature is not over these bytes
    SIGNATURE_READ_FAILED  // the pack could not be read to its end, or the platform could not check
};

// Checks the open pack pPack against the signature file beside pszPackPath (the path of the file pPack is).
// pszKeyId (KEY_ID_TEXT_SIZE) receives the id the signature file names (empty without one).
// A version 1 signature: the pack is read from its first byte to its end (in fixed memory, whatever its
// size) and left at its first byte; pList (when given) is left empty.
// A version 2 signature: with pList, only the list is checked (one ECDSA verification) and handed over, and
// no byte of the pack is read: SIGNATURE_GOOD then says that the list is the trusted key's, and the pack's
// bytes are to be read through a BlockCheckedFile (pack/block_check.h). Without pList the pack is read once,
// its blocks hashed on every core, and compared with the list.
// A signature file whose size fits neither version for the pack's length is refused unread.
SignatureStatus CheckPackSignature(SystemSeam& system, PackFile* pPack, const char* pszPackPath,
                                   const std::vector<TrustedKey>& keys, char* pszKeyId, BlockList* pList = nullptr);

// The SHA-256 of an open file from its first byte to its end, read in blocks; true on success.
bool HashPackFile(PackFile* pFile, unsigned char* pDigest);

// True when the policy lets a pack with this status install.
bool PolicyAllows(const PackPolicy& policy, SignatureStatus eStatus);
