// Signed packs: the signature file's format, base64 and key lines, the policy as the registry holds it, and
// installations under the policy (plain and compressed, damaged, untrusted, unsigned, changed after the check).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/signature.h"
#include "pack/status_ids.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"
#include "tests/support/test_signer.h"

#ifdef _WIN32
#include <windows.h>

#include "pack/win32/win32_system.h"
#else
#include "pack/posix/posix_system.h"
#endif

namespace {

// Text written by hand, not by FormatSignatureFile. The 86 letters and two pads make 88 base64
// characters, 22 groups of four, which decode to 66 - 2 = 64 bytes, the length a signature must
// have. It is used for its form alone; no key made it.
const std::string kGoodSignature =
    "punctapack-signature 1\n"
    "key-id 0123456789abcdef\n"
    "ecdsa-p256-sha256 " + std::string(86, 'A') + "==\n";

// A signature is formatted, the text is altered one way at a time, and the parser's verdict is
// compared with the table. Parsing judges form and never whether a key made the signature, so
// made-up bytes serve here.
TEST(SignatureFile, ReadsItsOwnFormatAndRefusesEverythingElse) {
    PackSignature signature;
    // The first and the last of the eight id bytes get different values, so an id written or read
    // in reverse order would not compare equal below.
    signature.keyId[0] = 0xfe;
    signature.keyId[7] = 0x01;
    // Multiplying by 7 and keeping the low byte gives 64 different values (63 * 7 = 441 becomes
    // 185), so a byte lost, doubled or moved on the way through base64 shows in the comparison.
    for (size_t i = 0; i < P256_SIGNATURE_SIZE; ++i) signature.signature[i] = static_cast<unsigned char>(i * 7);
    const std::string written = FormatSignatureFile(signature);
    std::string crlf;
    for (char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string noLastEnd = written.substr(0, written.size() - 1);
    // The signature line with its line end, taken from the good text. Cases that rewrite the
    // version or key id lines append it, so that the changed line is the one thing wrong with
    // them.
    const std::string sigLine = written.substr(written.rfind("ecdsa"));

    // A version the parser does not know has its own result, apart from malformed text, so a
    // caller can tell a newer file from a damaged one. The 63-byte case has 84 characters, 84 / 4
    // * 3 = 63. In the non-canonical case the final B sets a bit that the two pads leave unused.
    // The NUL case passes the length 24 because a plain literal would end at the NUL.
    struct Case {
        const char* pszName;
        std::string text;
        SignatureParse eExpected;
    } cases[] = {
        {"as written", written, SIGPARSE_OK},
        {"CR LF line ends", crlf, SIGPARSE_OK},
        {"last line without its end", noLastEnd, SIGPARSE_OK},
        {"a newer version", "punctapack-signature 2\nkey-id 0123456789abcdef\n" + sigLine, SIGPARSE_VERSION},
        {"empty", "", SIGPARSE_MALFORMED},
        {"first line only", "punctapack-signature 1\n", SIGPARSE_MALFORMED},
        {"cut in the signature", written.substr(0, written.size() - 10), SIGPARSE_MALFORMED},
        {"another magic", "punctapack-signatur 1\n" + written.substr(written.find('\n') + 1), SIGPARSE_MALFORMED},
        {"version not a number", "punctapack-signature 1a\n" + written.substr(written.find('\n') + 1),
         SIGPARSE_MALFORMED},
        {"version too long", "punctapack-signature 123456789\n" + written.substr(written.find('\n') + 1),
         SIGPARSE_MALFORMED},
        {"key id not hex", "punctapack-signature 1\nkey-id 0123456789abcdeg\n" + sigLine, SIGPARSE_MALFORMED},
        {"key id short", "punctapack-signature 1\nkey-id 0123456789abcde\n" + sigLine, SIGPARSE_MALFORMED},
        {"signature of 63 bytes", "punctapack-signature 1\nkey-id 0123456789abcdef\necdsa-p256-sha256 " +
                                      std::string(84, 'A') + "\n", SIGPARSE_MALFORMED},
        {"signature not canonical", "punctapack-signature 1\nkey-id 0123456789abcdef\necdsa-p256-sha256 " +
                                        std::string(84, 'A') + "AB==\n", SIGPARSE_MALFORMED},
        {"a line more", written + "more\n", SIGPARSE_MALFORMED},
        {"an empty line more", written + "\n", SIGPARSE_MALFORMED},
        {"blank before a value", "punctapack-signature  1\n" + written.substr(written.find('\n') + 1),
         SIGPARSE_MALFORMED},
        {"NUL in the text", std::string("punctapack-signature 1\0\n", 24) + written.substr(written.find('\n') + 1),
         SIGPARSE_MALFORMED},
        {"garbage", NoiseBytes(150, 3), SIGPARSE_MALFORMED},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that bytes left by an earlier successful parse cannot
        // satisfy the comparisons. After a refusal the contents are not looked at.
        PackSignature read;
        EXPECT_EQ(c.eExpected, ParseSignatureFile(c.text.data(), c.text.size(), &read)) << c.pszName;
        if (c.eExpected == SIGPARSE_OK) {
            EXPECT_EQ(0, std::memcmp(signature.keyId, read.keyId, KEY_ID_SIZE)) << c.pszName;
            EXPECT_EQ(0, std::memcmp(signature.signature, read.signature, P256_SIGNATURE_SIZE)) << c.pszName;
        }
    }
    PackSignature read;
    // The round trip above would still pass if the writer and the reader changed their format
    // together. This fixed text would not, and so it guards files that are already in use.
    EXPECT_EQ(SIGPARSE_OK, ParseSignatureFile(kGoodSignature.data(), kGoodSignature.size(), &read));
}

// A version 2 file has one form, whose size follows from the pack's length: it is read back as written, and
// any other text, even of the right size, is refused.
TEST(BlockSignatureFile, ItsSizeFollowsThePackLengthAndOnlyItsOwnFormIsRead) {
    TestSigner signer;
    // Lengths on both sides of a block boundary. With blocks of 1048576 bytes, SIGN_BLOCK_SIZE + 1
    // needs a second block for a single byte, and ten blocks plus 7 bytes need an eleventh. Length
    // 0 is the empty pack.
    for (int64_t nLength : {int64_t{0}, int64_t{1}, int64_t{SIGN_BLOCK_SIZE} - 1, int64_t{SIGN_BLOCK_SIZE},
                            int64_t{SIGN_BLOCK_SIZE} + 1, int64_t{10} * SIGN_BLOCK_SIZE + 7}) {
        SCOPED_TRACE(nLength);
        BlockList list;
        list.nLength = nLength;
        // The hashes are a made-up pattern, since no pack is read here: the file's form depends on
        // how many there are, SHA256_SIZE bytes for each block, and not on what they are hashes
        // of.
        for (int64_t i = 0; i < BlockCountOf(nLength) * SHA256_SIZE; ++i)
            list.hashes.push_back(static_cast<unsigned char>(i * 13));
        const std::string text = signer.BlockSignatureFile(list);
        // The size must be computable from the pack's length alone, before the signature file is
        // read, so the formula and the writer have to agree to the byte.
        EXPECT_EQ(BlockSignatureFileSize(nLength), static_cast<int64_t>(text.size()));
        PackSignature read;
        BlockList back;
        size_t nAt = 0, nSigned = 0;
        ASSERT_EQ(SIGPARSE_OK, ParseBlockSignatureFile(text.data(), text.size(), nLength, &read, &back, &nAt, &nSigned));
        EXPECT_EQ(list.hashes, back.hashes);
        // nAt and nSigned give the range of the text that the signature covers. It has to be
        // exactly what FormatBlockList writes, because a verifier hashes those bytes as they stand
        // in the file.
        EXPECT_EQ(FormatBlockList(list), text.substr(nAt, nSigned));
        // A well-formed file for another length gets a result of its own instead of counting as
        // malformed, even where the extra byte would call for one block more, as from
        // SIGN_BLOCK_SIZE to SIGN_BLOCK_SIZE + 1.
        EXPECT_EQ(SIGPARSE_OTHER_PACK,
                  ParseBlockSignatureFile(text.data(), text.size(), nLength + 1, &read, &back, &nAt, &nSigned));
        // The version 1 reader answers a version 2 text with SIGPARSE_VERSION, not
        // SIGPARSE_MALFORMED, so the two forms can be told apart by trying it first.
        EXPECT_EQ(SIGPARSE_VERSION, ParseSignatureFile(text.data(), text.size(), &read));
    }
    // 2^50 bytes are 2^30 blocks of 2^20 bytes. At 65 characters a hash line the list would take
    // about 70 thousand million bytes, so the function returns -1 in place of a size.
    EXPECT_EQ(-1, BlockSignatureFileSize(int64_t{1} << 50)) << "a list beyond the file's limit";

    // Five bytes short of three full blocks, so the last block is partial and still counts: the
    // text says "blocks 3", which the searches below rely on.
    BlockList list = TestSigner::ListOf(std::string(3 * SIGN_BLOCK_SIZE - 5, 'x'));
    const std::string written = signer.BlockSignatureFile(list);
    const int64_t nLength = list.nLength;
    // The searched text is 10 characters long with its two line ends, so this is the index of the
    // first hex digit of the first hash.
    const size_t nFirstHash = written.find("\nblocks 3\n") + 10;
    // Changes the first place where the text occurs in a copy of the good file. The text must
    // occur: otherwise find returns npos and std::string::replace throws.
    auto Replace = [&](const std::string& from, const std::string& to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string upper = written;
    // A letter goes to upper case by subtracting 32 (f, 102, becomes F, 70). If the digit is a
    // decimal one it becomes A, so an upper-case letter stands there whatever the hash is.
    upper[nFirstHash] = upper[nFirstHash] >= 'a' ? static_cast<char>(upper[nFirstHash] - 32) : 'A';
    std::string badDigit = written;
    badDigit[nFirstHash + 1] = 'g';
    std::string lineMoved = written;  // a hash line a digit short, the next a digit long: the same size
    // Removes the last of the first line's 64 digits. Its line end is now at nFirstHash + 63 and
    // the second hash begins at nFirstHash + 64, which is why the insertion counts from there.
    lineMoved.erase(nFirstHash + 63, 1);
    lineMoved.insert(nFirstHash + 64 + 5, "0");
    // Several cases keep the file's size, such as "blocks 4" or "block-size 1048575", so a check
    // of the size alone would let them through. In the case with a hash less, Replace puts back
    // the same text just to get a copy, from which 64 digits and a line end are then erased.
    struct Case {
        const char* pszName;
        std::string text;
    } cases[] = {
        {"CR LF line ends", Replace("\nkey-id", "\r\nkey-id")},
        {"upper-case hex", upper},
        {"not hex", badDigit},
        {"hash lines moved", lineMoved},
        {"block count with a leading zero", Replace("blocks 3", "blocks 03")},
        {"another block size", Replace("block-size 1048576", "block-size 1048575")},
        {"another block count", Replace("blocks 3", "blocks 4")},
        {"a line more", written + "\n"},
        {"last line end missing", written.substr(0, written.size() - 1)},
        {"version written 02", Replace("signature 2", "signature 02")},
        {"a hash less", Replace("\nblocks 3\n", "\nblocks 3\n").erase(nFirstHash, 65)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        PackSignature read;
        BlockList back;
        size_t nAt = 0, nSigned = 0;
        // The length passed is the true one, so nothing but the text can be at fault and
        // SIGPARSE_OTHER_PACK would be a wrong answer.
        EXPECT_EQ(SIGPARSE_MALFORMED,
                  ParseBlockSignatureFile(c.text.data(), c.text.size(), nLength, &read, &back, &nAt, &nSigned))
            << c.pszName;
    }
}

// Text that is not the one canonical spelling of its bytes is refused, so that two different
// signature or key texts cannot stand for the same bytes.
TEST(Base64, RoundTripsAndRefusesTextThatIsNotCanonical) {
    // Lengths 0 to 6 pass through every remainder by three, and so through endings with no pad,
    // one pad and two pads. The empty input has to decode to 0 bytes, which differs from the -1 of
    // a refusal.
    for (size_t n = 0; n <= 6; ++n) {
        std::string bytes = NoiseBytes(n, static_cast<uint32_t>(n + 1));
        std::string text = EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        unsigned char out[8];
        ASSERT_EQ(static_cast<long>(n), DecodeBase64(text.data(), text.size(), out, sizeof out)) << text;
        EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(out), n));
    }
    // A fixed, well-known pair. The round trips alone would also pass with a wrong alphabet that
    // the encoder and the decoder shared.
    EXPECT_EQ("Zm9vYmFy", EncodeBase64(reinterpret_cast<const unsigned char*>("foobar"), 6));
    // In order: both pads missing, one pad missing, unused bits set (h is 33, where g, 32, leaves
    // the low four bits clear), a pad inside, a single character that holds just 6 bits, a
    // character outside the alphabet, a pad first, and text after the end.
    const char* refused[] = {"Zg", "Zg=", "Zh==", "Zm9=v", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="};
    for (const char* psz : refused) {
        unsigned char out[8];
        EXPECT_EQ(-1, DecodeBase64(psz, std::strlen(psz), out, sizeof out)) << psz;
    }
    unsigned char out[2];
    // Four characters hold 3 bytes and there is room for 2: the decoder has to refuse and not hand
    // back a shortened result.
    EXPECT_EQ(-1, DecodeBase64("Zm9v", 4, out, sizeof out)) << "more bytes than room";
}

// The result of ParseTrustedKeys is the number of lines that are no key, and the keys themselves
// go into the vector. A bad line therefore does not cost the good ones beside it.
TEST(TrustedKeys, OneKeyALineAndWhatIsNoKeyIsCounted) {
    TestSigner a, b;
    std::vector<TrustedKey> keys;
    std::string text = "  " + a.PublicKeyLine() + "\r\n\n" + b.PublicKeyLine() + "\nnot a key\n" +
                       EncodeBase64(a.Point(), 64) + "\n";
    // The two counted are "not a key" and the one holding 64 bytes, a byte short of a point.
    // Blanks before a key, a CR before the line end and the empty line are passed over without
    // being counted.
    EXPECT_EQ(2, ParseTrustedKeys(text.data(), text.size(), &keys));
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(0, std::memcmp(a.Point(), keys[0].point, P256_POINT_SIZE));
    char szId[KEY_ID_TEXT_SIZE];
    // The second key is checked through its id, which shows that the parser fills in the id as
    // well as the point and keeps the order of the lines.
    FormatKeyId(keys[1].keyId, szId);
    EXPECT_EQ(b.KeyId(), szId);
    // A REG_MULTI_SZ: the keys NUL-separated, the list ended by a second NUL.
    std::string multi = a.PublicKeyLine() + std::string(1, '\0') + b.PublicKeyLine() + std::string(2, '\0');
    // Emptied first, because a parse that added nothing could otherwise pass on the two keys left
    // from the first text.
    keys.clear();
    // The result is 0: the empty entry that ends the list is not counted as a bad line.
    EXPECT_EQ(0, ParseTrustedKeys(multi.data(), multi.size(), &keys));
    EXPECT_EQ(2u, keys.size());
}

// The bytes that hex digits write.
std::string HexBytes(const std::string& hex) {
    std::string bytes;
    // Two digits make a byte, so "6b" becomes 0x6b. An odd last digit would be dropped, and
    // std::stoi throws when a pair does not start with a hex digit, so callers pass whole, valid
    // pairs.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A line of 65 bytes beginning 0x04 is a key only when it is a point on P-256; any other is passed over
// and counted with the lines that are no key.
TEST(TrustedKeys, ALineThatIsNoPointOnTheCurveIsNoKey) {
    TestSigner signer;
    const std::string key(reinterpret_cast<const char*>(signer.Point()), P256_POINT_SIZE);
    // The curve's generator, as its definition gives it.
    const std::string generator = std::string(1, '\x04') +
                                  HexBytes("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                                           "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    // Changes the lowest bit of one byte in a copy. In a 65-byte point, index 0 is the form byte,
    // 1 to 32 are X and 33 to 64 are Y, high byte first, so 64 is the last byte of Y.
    auto Flipped = [](std::string point, size_t nAt) {
        point[nAt] = static_cast<char>(point[nAt] ^ 1);
        return point;
    };
    // The field's prime as X: out of range, however Y is chosen.
    const std::string prime = HexBytes("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    // An X has at most two matching Y values, Y and the prime minus Y, so changing one bit leaves
    // the curve. Zero for both fails since the curve's constant is not zero. The last case keeps
    // good coordinates but begins with 0x02, which belongs to the 33-byte compressed form, so its
    // first byte alone has to refuse it.
    struct Case {
        const char* pszWhat;
        std::string point;
        bool bKey;
    } cases[] = {
        {"a key made by the platform", key, true},
        {"the generator", generator, true},
        {"its Y one bit off", Flipped(key, 64), false},
        {"its X one bit off", Flipped(key, 1), false},
        {"the generator's Y one bit off", Flipped(generator, 64), false},
        {"X and Y zero", std::string(1, '\x04') + std::string(64, '\0'), false},
        {"X the prime", std::string(1, '\x04') + prime + generator.substr(33), false},
        {"X and Y all ones", std::string(1, '\x04') + std::string(64, '\xff'), false},
        {"a compressed point's first byte", std::string(1, '\x02') + generator.substr(1), false},
    };
    for (const Case& c : cases) {
        // Each point has the full length, so that a refusal comes from its value and cannot come
        // from a wrong size.
        ASSERT_EQ(static_cast<size_t>(P256_POINT_SIZE), c.point.size()) << c.pszWhat;
        const std::string line = EncodeBase64(reinterpret_cast<const unsigned char*>(c.point.data()), c.point.size());
        unsigned char point[P256_POINT_SIZE];
        EXPECT_EQ(c.bKey, DecodePublicKey(line.data(), line.size(), point)) << c.pszWhat;
        std::vector<TrustedKey> keys;
        // A good line follows the tested one, to show that parsing goes on after a refusal. In the
        // first case both lines hold the same key and two keys are expected: duplicates are kept,
        // not merged.
        const std::string text = line + "\n" + signer.PublicKeyLine() + "\n";
        EXPECT_EQ(c.bKey ? 0 : 1, ParseTrustedKeys(text.data(), text.size(), &keys)) << c.pszWhat;
        EXPECT_EQ(c.bKey ? 2u : 1u, keys.size()) << c.pszWhat;
    }
}

// The four bytes as they lie in memory, which is the form in which a REG_DWORD value's data is
// handed over.
std::string Dword(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

// The table pairs registry values with the policy they must produce. Values that cannot be read as
// a key list give the strictest policy, active and requiring signatures with no keys, whereas a
// list with some bad lines keeps its good keys and counts the others.
TEST(PackPolicy, ReadFromTheMachinesPolicyKey) {
    TestSigner signer;
    // One good key, one entry that is none, then the empty entry that ends the list. The cases
    // using it expect nKeys 1 and nBadKeys 1.
    const std::string keys = signer.PublicKeyLine() + std::string(1, '\0') + "junk" + std::string(2, '\0');
    // The signer's point with its last bit changed: 65 bytes beginning 0x04, but no point on the curve.
    std::string offCurve(reinterpret_cast<const char*>(signer.Point()), P256_POINT_SIZE);
    offCurve.back() = static_cast<char>(offCurve.back() ^ 1);
    const std::string keysOffCurve = signer.PublicKeyLine() + std::string(1, '\0') +
                                     EncodeBase64(reinterpret_cast<const unsigned char*>(offCurve.data()),
                                                  offCurve.size()) +
                                     std::string(2, '\0');
    // bKeys and bRequire say whether a value is written at all, which differs from one that is
    // present and empty. The later fields are what is expected. A signature is required by a DWORD
    // of exactly 1: 0, 2 and the text "1" do not switch it on. Either value is enough to make the
    // policy active.
    struct Case {
        const char* pszName;
        bool bKeys;
        uint32_t dwKeysType;
        std::string keysBytes;
        bool bRequire;
        uint32_t dwRequireType;
        std::string requireBytes;
        bool bActive, bRequired, bUnreadable;
        size_t nKeys;
        int nBadKeys;
    } cases[] = {
        {"no policy", false, 0, "", false, 0, "", false, false, false, 0, 0},
        {"trusted keys", true, REGTYPE_MULTI_SZ, keys, false, 0, "", true, false, false, 1, 1},
        {"keys and required", true, REGTYPE_MULTI_SZ, keys, true, REGTYPE_DWORD, Dword(1), true, true, false, 1, 1},
        {"a line off the curve", true, REGTYPE_MULTI_SZ, keysOffCurve, false, 0, "", true, false, false, 1, 1},
        // One text: its lines are read as a list's (the README says both types serve).
        {"keys as one text", true, REGTYPE_SZ, signer.PublicKeyLine() + "\r\njunk" + std::string(1, '\0'), false, 0,
         "", true, false, false, 1, 1},
        {"keys as an expandable text", true, 2 /* REG_EXPAND_SZ */, signer.PublicKeyLine() + std::string(1, '\0'),
         false, 0, "", true, true, true, 0, 0},
        {"required alone", false, 0, "", true, REGTYPE_DWORD, Dword(1), true, true, false, 0, 0},
        {"required 0", true, REGTYPE_MULTI_SZ, keys, true, REGTYPE_DWORD, Dword(0), true, false, false, 1, 1},
        {"required 2", true, REGTYPE_MULTI_SZ, keys, true, REGTYPE_DWORD, Dword(2), true, false, false, 1, 1},
        {"required as text", true, REGTYPE_MULTI_SZ, keys, true, REGTYPE_SZ, std::string("1\0", 2), true, false,
         false, 1, 1},
        {"keys of another type", true, REGTYPE_DWORD, Dword(1), false, 0, "", true, true, true, 0, 0},
        {"keys too large to read", true, REGTYPE_MULTI_SZ, std::string(POLICY_KEYS_MAX + 1, 'A'), false, 0, "", true,
         true, true, 0, 0},
    };
    for (const Case& c : cases) {
        // A new system for each case, so that a value set for one row is not still there when the
        // next row leaves it out.
        FakeSystem system;
        if (c.bKeys) system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, c.dwKeysType,
                                             c.keysBytes);
        if (c.bRequire) system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED,
                                                c.dwRequireType, c.requireBytes);
        // The same values under the user's key are no policy.
        system.SetRegistryValue(ROOT_CURRENT_USER, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, REGTYPE_DWORD, Dword(1));
        // The user's value above asks for signatures in every row, so the "no policy" row, which
        // expects everything off, is the one that shows it is ignored.
        PackPolicy policy;
        ReadPackPolicy(system, &policy);
        EXPECT_EQ(c.bActive, policy.bActive) << c.pszName;
        EXPECT_EQ(c.bRequired, policy.bRequireSigned) << c.pszName;
        EXPECT_EQ(c.bUnreadable, policy.bUnreadable) << c.pszName;
        EXPECT_EQ(c.nKeys, policy.keys.size()) << c.pszName;
        EXPECT_EQ(c.nBadKeys, policy.nBadKeys) << c.pszName;
    }
}

// The named values of the platform's own registry: types, sizes, a value too large, names without case.
TEST(RegistryValue, PlatformRegistryGivesTypeAndBytes) {
    const char* pszKey = "Software\\PunctalocTest\\Values";
    // The length is written out because the text holds NULs: three letters and a NUL twice, then
    // the closing NUL, make 9 bytes.
    const std::string multi = std::string("one\0two\0\0", 9);
    const uint32_t dwOne = 1;
#ifdef _WIN32
    Win32System system;
    // The current user's root can be written without administrator rights, so the test can run in
    // an ordinary account.
    const RegistryRoot eRoot = ROOT_CURRENT_USER;
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, pszKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                                             nullptr));
    RegSetValueExA(hKey, "Keys", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()), 9);
    RegSetValueExA(hKey, "Switch", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOne), 4);
    RegCloseKey(hKey);
    // A failed ASSERT returns from the test at once. The destructor still runs then, so the key
    // does not stay behind in the real registry.
    struct Cleanup {
        ~Cleanup() { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\PunctalocTest\\Values"); }
    } cleanup;
#else
    TempDir dir;
    PosixSystem system((dir / "registry.txt").c_str());
    const RegistryRoot eRoot = ROOT_LOCAL_MACHINE;
    ASSERT_EQ(1, system.SetRegistryDefault(eRoot, pszKey, "default"));
    ASSERT_EQ(1, system.SetRegistryValue(eRoot, pszKey, "Keys", REGTYPE_MULTI_SZ, multi.data(), 9));
    // The same name is first stored as text and then as a number. The read below must give
    // REGTYPE_DWORD and 4 bytes, so the second write has to replace type and data and not add
    // another entry.
    ASSERT_EQ(1, system.SetRegistryValue(eRoot, pszKey, "Switch", REGTYPE_SZ, "x", 1));
    ASSERT_EQ(1, system.SetRegistryValue(eRoot, pszKey, "Switch", REGTYPE_DWORD, &dwOne, 4));
    char szDefault[16];
    EXPECT_EQ(1, system.ReadRegistryDefault(eRoot, pszKey, szDefault, sizeof szDefault, REGAPI_EX));
    EXPECT_STREQ("default", szDefault) << "a named value leaves the default as it was";
#endif
    char buffer[32];
    // nSize goes in as the room in the buffer and comes out as the number of bytes read. It is
    // therefore set again before each call; left at 4 from an earlier read it would make a larger
    // value fail.
    uint32_t dwType = 0, nSize = sizeof buffer;
    // Stored as "Keys" and asked for as "keys": names match without regard to case, as in the
    // Windows registry.
    ASSERT_EQ(1, system.ReadRegistryValue(eRoot, pszKey, "keys", &dwType, buffer, &nSize));
    EXPECT_EQ(static_cast<uint32_t>(REGTYPE_MULTI_SZ), dwType);
    EXPECT_EQ(multi, std::string(buffer, nSize));
    nSize = sizeof buffer;
    ASSERT_EQ(1, system.ReadRegistryValue(eRoot, pszKey, "Switch", &dwType, buffer, &nSize));
    EXPECT_EQ(static_cast<uint32_t>(REGTYPE_DWORD), dwType);
    EXPECT_EQ(4u, nSize);
    EXPECT_EQ(Dword(1), std::string(buffer, 4));
    nSize = 4;
    // Nine bytes do not fit into four. The answer is -1, apart from the 0 for a value that is
    // missing, so a caller can tell an oversized policy value from no policy.
    EXPECT_EQ(-1, system.ReadRegistryValue(eRoot, pszKey, "Keys", &dwType, buffer, &nSize)) << "too large";
    nSize = sizeof buffer;
    EXPECT_EQ(0, system.ReadRegistryValue(eRoot, pszKey, "Missing", &dwType, buffer, &nSize));
    // A missing key gives the same 0 as a missing value in an existing key.
    EXPECT_EQ(0, system.ReadRegistryValue(eRoot, "Software\\PunctalocTest\\NoKey", "Keys", &dwType, buffer, &nSize));
}

// Installations under a policy, from packs on disk loaded as the installer loads them.
class SignedInstallTest : public ::testing::Test {
protected:
    // Declared before langDir and appDir, whose initialisers use it: members are initialised in
    // the order in which they are declared.
    TempDir dir;
    // Holds the registry that the policy is read from and, in its log, the programs started. It
    // has to outlive the file backends that some tests attach to it, because their destructors
    // reset its pFiles.
    FakeSystem system;
    RecordingView view;
    OwnedPack owned;
    TestSigner signer;
    // The packs lie here. Their entries name the target "..\\App\\", relative to the pack's own
    // folder, so the components land in appDir.
    std::string langDir = dir / "Lang\\";
    std::string appDir = dir / "App\\";
    std::string plain;  // the plain pack's bytes
    std::string commandLine;
    std::string commandFile;

    void SetUp() override {
        TempDir::MakeDir(langDir);
        // The command file starts a program: a refused pack must never run it.
        commandLine = "\"" + appDir + "tool.exe\" ran";
        commandFile = "[RUN]\r\nfiles=1\r\nfile1=" + commandLine + "\r\n";
        // The command file stands between two components, so a test can see whether it is started
        // although the entry after it is damaged. The large payload comes from a fixed seed, and
        // Installed makes it again to compare.
        PackImage image;
        image.title = "Svenska";
        image.Add("one.txt", "..\\App\\", "first component")
            .Add("command.cmd", "..\\App\\", commandFile)
            .Add("two.txt", "..\\App\\", NoiseBytes(20000, 5));
        plain = image.Bytes();
    }
    // Writes the keys as a REG_MULTI_SZ, a NUL after each and one more at the end. With bRequire
    // false the requirement is left untouched, not removed: a test that wants both settings on one
    // system has to begin with false.
    void Trust(const std::vector<const TestSigner*>& signers, bool bRequire) {
        std::string keys;
        for (const TestSigner* p : signers) keys += p->PublicKeyLine() + std::string(1, '\0');
        keys += '\0';
        system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_MULTI_SZ, keys);
        if (bRequire)
            system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, REGTYPE_DWORD, Dword(1));
    }
    // Places the pack (compressed when the name ends in ".gz") and its signature file (none when empty).
    std::string Place(const std::string& name, const std::string& bytes, const std::string& signature) {
        // The bytes are written as they come, so the caller compresses them for a ".gz" name. An
        // empty signature leaves an earlier signature file beside the pack as it is, which matters
        // when a name is used again in the same folder.
        std::string path = langDir + name;
        TempDir::WriteFile(path, bytes);
        if (!signature.empty()) TempDir::WriteFile(path + SIGNATURE_SUFFIX, signature);
        return path;
    }
    int Load(const std::string& path) { return owned.Load(path); }
    // Gives 1 for INSTALL_OK and 0 for every other result. Why a pack was refused is read from the
    // view's lines and events, not from here.
    int Install() {
        InstallSeam seam = {&view, &system};
        return InstallPack(seam, &owned.pack) == INSTALL_OK;
    }
    // Compares contents, so a file cut short or taken from another pack does not pass. command.cmd
    // is not looked at; its effect is seen in system.log.
    bool Installed() const {
        return TempDir::ReadFile(appDir + "one.txt") == "first component" &&
               TempDir::ReadFile(appDir + "two.txt") == NoiseBytes(20000, 5);
    }
    // Nothing written into the target folder, and no program started.
    bool NothingDone() const { return TempDir::Files(appDir).empty() && system.log.empty(); }
    // Matches a whole event, id and argument. Where the argument is empty the event still has to
    // end with the blank after the id.
    bool Logged(int nId, const std::string& arg) const {
        for (const std::string& e : view.events)
            if (e == "log " + std::to_string(nId) + " " + arg) return true;
        return false;
    }
};

// Works on a copy and keeps the length. XOR with a bit that is not zero always changes the byte,
// so the result differs from the original whatever stood there. nAt must lie inside the bytes.
std::string Flip(std::string bytes, size_t nAt) {
    bytes[nAt] = static_cast<char>(bytes[nAt] ^ 0x20);
    return bytes;
}

TEST_F(SignedInstallTest, SignedPackInstallsPlainAndCompressedAndTheLogNamesTheKey) {
    Trust({&signer}, true);
    for (const char* pszName : {"sv.olp", "de.olp.gz"}) {
        SCOPED_TRACE(pszName);
        // Files and logs of the first pass are cleared; otherwise they would let the second pass
        // succeed even if it installed nothing.
        TempDir::Restore(appDir, {});
        system.log.clear();
        view.events.clear();
        const bool bCompressed = IsCompressedPackPath(pszName) != 0;
        const std::string bytes = bCompressed ? Compress(plain, 9) : plain;
        // What is signed is the file as it lies on disk, so for a compressed pack the signature
        // covers the compressed bytes and not the pack inside.
        const std::string path = Place(pszName, bytes, signer.SignatureFile(bytes));
        ASSERT_EQ(1, Load(path));
        EXPECT_EQ(1, Install()) << ::testing::PrintToString(view.lines);
        EXPECT_TRUE(Installed());
        // Comparing the whole log shows that the program was started exactly once and nothing else
        // with it.
        EXPECT_EQ(std::vector<std::string>{"run " + commandLine}, system.log);
        EXPECT_TRUE(Logged(IDS_LOG_SIGNED_BY, signer.KeyId()));
    }
}

// Every damage to what was signed, and every signature that is no good, refuses the pack before anything is
// written or started; the status line says so and the log says why.
TEST_F(SignedInstallTest, RefusedPacksWriteNothingAndRunNothing) {
    TestSigner stranger;
    // Signatures are not required here, so without its signature file an undamaged pack would
    // install. A signature that is present and bad must refuse it all the same.
    Trust({&signer}, false);
    const std::string gz = Compress(plain, 9);
    const std::string goodSig = signer.SignatureFile(plain);
    // One character of r changed into another base64 character: a well-formed signature that is not the key's.
    std::string sigChanged = goodSig;
    // The last blank stands before the base64 text, so this is its fifth character, which carries
    // bits of the fourth signature byte. Being far from the end, it cannot touch the unused bits,
    // and the text stays canonical.
    const size_t nSigAt = goodSig.rfind(' ') + 5;
    // B replaces an A and A replaces anything else, so the character changes whatever the
    // signature is.
    sigChanged[nSigAt] = sigChanged[nSigAt] == 'A' ? 'B' : 'A';
    const std::string keyId = signer.KeyId();
    // loaded and installed differ where the damage comes after the load, which shows that the
    // check at installation reads the file anew. The signature "\x01" stands for a signature file
    // that exists and is empty, because Place takes an empty text to mean no file. logArg is left
    // empty for damaged files, since their path is known only once the pack is placed.
    struct Case {
        const char* pszName;
        const char* pszFile;
        std::string loaded;     // the pack's bytes when it is loaded
        std::string installed;  // its bytes when the installation starts (after the load)
        std::string signature;
        int nLogId;
        std::string logArg;
    } cases[] = {
        {"header flipped", "sv.olp", Flip(plain, 20), Flip(plain, 20), goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"record flipped", "sv.olp", Flip(plain, PACK_HEADER_SIZE + 270), Flip(plain, PACK_HEADER_SIZE + 270),
         goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"payload flipped", "sv.olp", Flip(plain, plain.size() - 5), Flip(plain, plain.size() - 5), goodSig,
         IDS_LOG_SIGNATURE_BAD, keyId},
        {"payload flipped after the load", "sv.olp", plain, Flip(plain, plain.size() - 5), goodSig,
         IDS_LOG_SIGNATURE_BAD, keyId},
        {"signature changed", "sv.olp", plain, plain, sigChanged, IDS_LOG_SIGNATURE_BAD, keyId},
        {"compressed stream flipped after the load", "de.olp.gz", gz, Flip(gz, gz.size() / 2),
         signer.SignatureFile(gz), IDS_LOG_SIGNATURE_BAD, keyId},
        {"compressed pack signed as plain", "de.olp.gz", gz, gz, goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"untrusted key", "sv.olp", plain, plain, stranger.SignatureFile(plain), IDS_LOG_KEY_NOT_TRUSTED,
         stranger.KeyId()},
        {"signature file empty", "sv.olp", plain, plain, "\x01", IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"signature file huge", "sv.olp", plain, plain, goodSig + std::string(1 << 20, '\n'), IDS_LOG_SIGNATURE_DAMAGED,
         ""},
        {"signature file cut short", "sv.olp", plain, plain, goodSig.substr(0, goodSig.size() / 2),
         IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"signature file garbage", "sv.olp", plain, plain, NoiseBytes(200, 9), IDS_LOG_SIGNATURE_DAMAGED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        view.lines.clear();
        view.events.clear();
        const std::string path = Place(c.pszFile, c.loaded, c.signature == "\x01" ? "" : c.signature);
        if (c.signature == "\x01") TempDir::WriteFile(path + SIGNATURE_SUFFIX, "");
        ASSERT_EQ(1, Load(path));
        // Written between the load and the installation: the records in memory come from c.loaded,
        // while the file now holds c.installed.
        TempDir::WriteFile(path, c.installed);
        EXPECT_EQ(0, Install());
        // system.log is not cleared between the cases, so a program started by an earlier one
        // would fail the later ones too.
        EXPECT_TRUE(NothingDone());
        ASSERT_FALSE(view.lines.empty());
        EXPECT_EQ("status " + std::to_string(IDS_PACK_NOT_TRUSTED) + " " + path, view.lines.back());
        const std::string arg = c.nLogId == IDS_LOG_SIGNATURE_DAMAGED ? path + SIGNATURE_SUFFIX : c.logArg;
        EXPECT_TRUE(Logged(c.nLogId, arg)) << ::testing::PrintToString(view.events);
        // Clears the pack and its signature, so that the next case does not find a signature file
        // of this one.
        TempDir::Restore(langDir, {});
    }
}

// A file backend that counts the bytes read from one file, and may change a block of it while it is read: at
// the first read from nChangeWhenAt on, it writes into the file at nChangeAt (natively, through another open
// of the file; on Windows, where no writer may open the pack while it is read, the bytes the reads return
// there are changed instead, as a share that does not keep share modes would let happen).
class PackReads : public FileBackend {
public:
    // Attaches itself to the system for as long as it lives, and the destructor detaches it.
    // Created after Load, it counts what the installation reads and nothing of the loading.
    PackReads(FakeSystem& system, const std::string& pack) : m_system(system), m_pack(pack), m_pInner(&PlatformFileBackend()) {
        system.pFiles = this;
    }
    ~PackReads() override { m_system.pFiles = nullptr; }
    int64_t nBytes = 0;
    // -1 for nChangeWhenAt means no change is made, which leaves a plain counter. Both are offsets
    // from the start of the file.
    int64_t nChangeWhenAt = -1, nChangeAt = -1;
    bool bChanged = false;
    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = m_pInner->Open(pszPath, pszMode);
        // Only the file whose path equals m_pack exactly is wrapped. The caller deletes the
        // wrapper, and the wrapper's destructor deletes the inner file. A failed open stays null.
        return pFile && m_pack == pszPath ? new Counted(this, pFile) : pFile;
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return m_pInner->Rename(pszFrom, pszTo); }
    bool Remove(const char* pszPath) override { return m_pInner->Remove(pszPath); }

private:
    struct Counted : PackFile {
        Counted(PackReads* pOwner, PackFile* pInner) : m_pOwner(pOwner), m_pInner(pInner) {}
        ~Counted() override { delete m_pInner; }
        size_t Read(void* p, size_t n) override {
            // The position is taken before the read, which moves it. It decides whether the change
            // is due and, on Windows, where in the buffer the changed byte lies.
            const int64_t nAt = m_pInner->Tell();
            if (m_pOwner->nChangeWhenAt >= 0 && nAt >= m_pOwner->nChangeWhenAt && !m_pOwner->bChanged)
                m_pOwner->Change();
            size_t nRead = m_pInner->Read(p, n);
            m_pOwner->nBytes += static_cast<int64_t>(nRead);
#ifdef _WIN32
            const int64_t nChange = m_pOwner->nChangeAt;
            // Applied to every read that covers the byte, so repeated reads see the same changed
            // value. A read starting at 3145728 with the change at 3145738 alters index 10 of the
            // buffer; a read that ends before the offset is left alone.
            if (m_pOwner->bChanged && nChange >= nAt && nChange < nAt + static_cast<int64_t>(nRead))
                static_cast<char*>(p)[nChange - nAt] ^= 0x55;
#endif
            return nRead;
        }
        size_t Write(const void* p, size_t n) override { return m_pInner->Write(p, n); }
        bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
        int64_t Tell() override { return m_pInner->Tell(); }
        bool Flush(int bToDisk) override { return m_pInner->Flush(bToDisk); }
        bool Close() override { return m_pInner->Close(); }
        PackReads* m_pOwner;
        PackFile* m_pInner;
    };
    void Change() {
        // Set before anything else so that the change happens once: a second XOR with 0x55 would
        // put the old byte back.
        bChanged = true;
#ifndef _WIN32
        // Opened through the inner backend, so these reads are neither counted nor able to start
        // another change. "r+b" keeps the file's contents, and the length stays the same because
        // one byte is overwritten in place.
        PackFile* pWriter = m_pInner->Open(m_pack.c_str(), "r+b");
        ASSERT_NE(nullptr, pWriter);
        char c = 0;
        ASSERT_TRUE(pWriter->Seek(nChangeAt, SEEK_SET));
        ASSERT_EQ(1u, pWriter->Read(&c, 1));
        c = static_cast<char>(c ^ 0x55);
        // The read moved the position one byte on; without going back, the write would hit the
        // following byte.
        ASSERT_TRUE(pWriter->Seek(nChangeAt, SEEK_SET));
        ASSERT_EQ(1u, pWriter->Write(&c, 1));
        EXPECT_TRUE(pWriter->Close());
        delete pWriter;
#endif
    }
    FakeSystem& m_system;
    std::string m_pack;
    FileBackend* m_pInner;
};

// A signature file far larger than any signature is refused by its length: it is not read.
TEST_F(SignedInstallTest, HugeSignatureFileIsRefusedUnread) {
    Trust({&signer}, false);
    const std::string path = Place("sv.olp", plain, signer.SignatureFile(plain) + std::string(16 << 20, '\n'));
    ASSERT_EQ(1, Load(path));
    // Watches the signature file and not the pack. Zero bytes read means that the refusal came
    // from the file's length alone, whatever 16 MiB of line ends would have parsed to.
    PackReads reads(system, path + SIGNATURE_SUFFIX);
    EXPECT_EQ(0, Install());
    EXPECT_TRUE(NothingDone());
    EXPECT_TRUE(Logged(IDS_LOG_SIGNATURE_DAMAGED, path + SIGNATURE_SUFFIX));
    EXPECT_EQ(0, reads.nBytes);
}

TEST_F(SignedInstallTest, UnsignedPackInstallsOnlyWhenSignedPacksAreNotRequired) {
    // The order matters: Trust does not take back a requirement once it is set, so the pass
    // without it has to come first.
    for (bool bRequire : {false, true}) {
        SCOPED_TRACE(bRequire ? "required" : "not required");
        system.log.clear();
        Trust({&signer}, bRequire);
        TempDir::Restore(appDir, {});
        view.events.clear();
        const std::string path = Place("sv.olp", plain, "");
        ASSERT_EQ(1, Load(path));
        EXPECT_EQ(bRequire ? 0 : 1, Install());
        EXPECT_EQ(!bRequire, Installed());
        if (bRequire) {
            EXPECT_TRUE(NothingDone());
        }
        // An unsigned pack is logged in both passes, under different ids, so the log also shows an
        // installation that went ahead without a signature.
        EXPECT_TRUE(Logged(bRequire ? IDS_LOG_UNSIGNED_REFUSED : IDS_LOG_UNSIGNED, path));
    }
}

TEST_F(SignedInstallTest, WithoutAPolicyNoSignatureIsAskedFor) {
    // The signature file is there and is no signature. Without a policy it must neither refuse the
    // pack nor leave a line about it.
    const std::string path = Place("sv.olp", plain, "garbage");
    ASSERT_EQ(1, Load(path));
    EXPECT_EQ(1, Install());
    EXPECT_TRUE(Installed());
    // The first comparison rules out every id that begins with 9. The blank after 100 in the
    // second limits it to that one id and leaves longer ones such as 1001 alone.
    for (const std::string& event : view.events)
        EXPECT_TRUE(event.compare(0, 5, "log 9") != 0 && event.compare(0, 8, "log 100 ") != 0) << event;
}

// A line of the policy that is no point on the curve is passed over and logged: the pack signed by the
// other key installs, one signed by the key the line was meant to be is refused as untrusted.
TEST_F(SignedInstallTest, KeyLineOffTheCurveIsPassedOverAndLogged) {
    TestSigner other;
    std::string typo(reinterpret_cast<const char*>(other.Point()), P256_POINT_SIZE);
    // The last byte of Y differs by one bit, so the entry has the right length and first byte and
    // fails on the curve check alone.
    typo.back() = static_cast<char>(typo.back() ^ 1);
    const std::string keys = signer.PublicKeyLine() + std::string(1, '\0') +
                             EncodeBase64(reinterpret_cast<const unsigned char*>(typo.data()), typo.size()) +
                             std::string(2, '\0');
    system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_MULTI_SZ, keys);
    for (const TestSigner* pSigner : {&signer, &other}) {
        const bool bTrusted = pSigner == &signer;
        SCOPED_TRACE(bTrusted ? "signed by the listed key" : "signed by the mistyped key");
        TempDir::Restore(appDir, {});
        system.log.clear();
        view.events.clear();
        const std::string path = Place("sv.olp", plain, pSigner->SignatureFile(plain));
        ASSERT_EQ(1, Load(path));
        EXPECT_EQ(bTrusted ? 1 : 0, Install());
        // The bad entry is logged whether the pack installs or is refused, so a mistyped key can
        // be found from either log.
        EXPECT_TRUE(Logged(IDS_LOG_BAD_TRUSTED_KEY, POLICY_TRUSTED_KEYS));
        EXPECT_TRUE(Logged(bTrusted ? IDS_LOG_SIGNED_BY : IDS_LOG_KEY_NOT_TRUSTED, pSigner->KeyId()));
    }
}

// A policy whose keys cannot be read trusts nobody: even an unsigned pack is refused.
TEST_F(SignedInstallTest, UnreadablePolicyRefusesEveryPack) {
    // A number where a list of keys belongs. This counts as a policy that cannot be read and not
    // as an empty one, and so it requires signatures although POLICY_REQUIRE_SIGNED is not set.
    system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_DWORD, Dword(1));
    const std::string path = Place("sv.olp", plain, "");
    ASSERT_EQ(1, Load(path));
    EXPECT_EQ(0, Install());
    EXPECT_TRUE(NothingDone());
    EXPECT_TRUE(Logged(IDS_LOG_POLICY_UNREADABLE, POLICY_TRUSTED_KEYS));
}

// A pack replaced after it was loaded by another, validly signed one is not installed from records it does not
// have: the records loaded must be the ones checked.
TEST_F(SignedInstallTest, PackReplacedAfterTheLoadIsRefused) {
    Trust({&signer}, true);
    const std::string path = Place("sv.olp", plain, signer.SignatureFile(plain));
    ASSERT_EQ(1, Load(path));
    // The same names and payloads in the same order, with one target folder changed. Records have
    // a fixed size, so the file is as long as before, and the assertion below holds that fast: the
    // length cannot give the change away.
    PackImage other;
    other.title = "Svenska";
    other.Add("one.txt", "..\\Elsewhere\\", "first component").Add("command.cmd", "..\\App\\", commandFile).Add(
        "two.txt", "..\\App\\", NoiseBytes(20000, 5));
    ASSERT_EQ(plain.size(), other.Bytes().size());
    // The signature is replaced as well and comes from the listed key, so it verifies. Comparing
    // the loaded records with those in the file is what must refuse this pack.
    Place("sv.olp", other.Bytes(), signer.SignatureFile(other.Bytes()));
    EXPECT_EQ(0, Install());
    EXPECT_TRUE(NothingDone());
    EXPECT_FALSE(TempDir::Exists(dir / "Elsewhere"));
    EXPECT_TRUE(Logged(IDS_LOG_PACK_CHANGED, path));
}

// A file backend that, once the pack has been read to its end (the signature check), tries to put another
// pack in its place: by writing into it and by renaming a file onto it. The files of the system while it lives.
class SwapAfterCheck : public FileBackend {
public:
    SwapAfterCheck(FakeSystem& system, const std::string& pack, const std::string& replacement)
        : m_system(system), m_pack(pack), m_replacement(replacement), m_pInner(&PlatformFileBackend()) {
        // Attached for its lifetime, like PackReads, so it has to be destroyed before the system
        // and before the result is looked at.
        system.pFiles = this;
    }
    ~SwapAfterCheck() override { m_system.pFiles = nullptr; }
    bool bSwapTried = false;
    bool bWriteOpened = false;
    bool bRenamed = false;

    PackFile* Open(const char* pszPath, const char* pszMode) override {
        PackFile* pFile = m_pInner->Open(pszPath, pszMode);
        if (!pFile || m_pack != pszPath) return pFile;
        return new Watched(this, pFile);
    }
    bool Rename(const char* pszFrom, const char* pszTo) override { return m_pInner->Rename(pszFrom, pszTo); }
    bool Remove(const char* pszPath) override { return m_pInner->Remove(pszPath); }

private:
    struct Watched : PackFile {
        Watched(SwapAfterCheck* pOwner, PackFile* pInner) : m_pOwner(pOwner), m_pInner(pInner) {}
        ~Watched() override { delete m_pInner; }
        size_t Read(void* pBuffer, size_t nBytes) override {
            size_t n = m_pInner->Read(pBuffer, nBytes);
            // A read that asked for bytes and got none is the end of the file, the sign that the
            // pack has been read through. The swap is tried once, however often the end is reached
            // later.
            if (n == 0 && nBytes > 0 && !m_pOwner->bSwapTried) m_pOwner->Swap();
            return n;
        }
        size_t Write(const void* p, size_t n) override { return m_pInner->Write(p, n); }
        bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
        int64_t Tell() override { return m_pInner->Tell(); }
        bool Flush(int bToDisk) override { return m_pInner->Flush(bToDisk); }
        bool Close() override { return m_pInner->Close(); }
        SwapAfterCheck* m_pOwner;
        PackFile* m_pInner;
    };
    void Swap() {
        // Records that the moment came at all. The test asserts it, because an installation that
        // never read to the end would otherwise pass without any swap.
        bSwapTried = true;
        // Tries whether a writer can open the pack while the installer holds it. The inner backend
        // is used, so the attempt does not pass through Watched again.
        PackFile* pWriter = m_pInner->Open(m_pack.c_str(), "r+b");
        if (pWriter) {
            bWriteOpened = true;
            m_pInner->Remove((m_pack + ".never").c_str());
            delete pWriter;
        }
        // Made beside the pack, so the rename stays within one folder and can replace the pack in
        // a single step.
        const std::string temporary = m_pack + ".swap";
        TempDir::WriteFile(temporary, m_replacement);
        bRenamed = m_pInner->Rename(temporary.c_str(), m_pack.c_str());
        // A refused rename leaves the extra file behind; it is removed so that just the pack and
        // its signature remain.
        if (!bRenamed) m_pInner->Remove(temporary.c_str());
    }
    FakeSystem& m_system;
    std::string m_pack;
    std::string m_replacement;
    FileBackend* m_pInner;
};

TEST_F(SignedInstallTest, PackSwappedAfterTheCheckIsNeverInstalled) {
    Trust({&signer}, true);
    // Has the same entries, and one.txt even has the same 15 bytes of length, so an installer that
    // went back to the path would find a plausible pack. Its contents differ, and Installed would
    // show them.
    PackImage evil;
    evil.title = "Svenska";
    evil.Add("one.txt", "..\\App\\", "swapped in!!!!!").Add("command.cmd", "..\\App\\", "x").Add(
        "two.txt", "..\\App\\", NoiseBytes(20000, 6));
    for (const char* pszName : {"sv.olp", "de.olp.gz"}) {
        SCOPED_TRACE(pszName);
        TempDir::Restore(appDir, {});
        const bool bCompressed = IsCompressedPackPath(pszName) != 0;
        const std::string bytes = bCompressed ? Compress(plain, 9) : plain;
        const std::string path = Place(pszName, bytes, signer.SignatureFile(bytes));
        ASSERT_EQ(1, Load(path));
        // Kept outside the inner scope, because the swapping backend has to be gone before the
        // installed files are examined.
        int nInstalled;
        bool bWriteOpened, bRenamed;
        {
            SwapAfterCheck swap(system, path, bCompressed ? Compress(evil.Bytes(), 9) : evil.Bytes());
            nInstalled = Install();
            ASSERT_TRUE(swap.bSwapTried);
            bWriteOpened = swap.bWriteOpened;
            bRenamed = swap.bRenamed;
        }
        // What is installed is what was checked, whether the swap reached the disk (Linux lets it, and the
        // open handle keeps the checked file) or not (Windows denies writers while the pack is open).
        EXPECT_EQ(1, nInstalled);
        EXPECT_TRUE(Installed());
#ifdef _WIN32
        EXPECT_FALSE(bWriteOpened) << "no other program may write the pack while it is checked and installed";
        EXPECT_FALSE(bRenamed) << "nor put another file in its place";
#else
        (void)bWriteOpened;
        EXPECT_TRUE(bRenamed) << "the swap reached the disk";
#endif
    }
}

// Version 2 signatures: a pack of four blocks (the last one partly) whose command file comes last, so that
// it is read once.
class BlockSignedTest : public SignedInstallTest {
protected:
    std::string big;  // header and small first entry, two payloads across the blocks, the command file last
    void SetUp() override {
        // The base comes first: it creates langDir and builds commandFile, which the large pack
        // takes as its last payload.
        SignedInstallTest::SetUp();
        PackImage image;
        image.title = "Svenska";
        image.Add("one.txt", "..\\App\\", "first component")
            .Add("big1.bin", "..\\App\\", NoiseBytes(SIGN_BLOCK_SIZE + SIGN_BLOCK_SIZE / 2, 1))
            .Add("big2.bin", "..\\App\\", NoiseBytes(2 * SIGN_BLOCK_SIZE + SIGN_BLOCK_SIZE / 3, 2))
            .Add("command.cmd", "..\\App\\", commandFile);
        big = image.Bytes();
    }
    bool BigInstalled() const {
        return TempDir::ReadFile(appDir + "big1.bin") == NoiseBytes(SIGN_BLOCK_SIZE + SIGN_BLOCK_SIZE / 2, 1) &&
               TempDir::ReadFile(appDir + "big2.bin") == NoiseBytes(2 * SIGN_BLOCK_SIZE + SIGN_BLOCK_SIZE / 3, 2) &&
               TempDir::ReadFile(appDir + "one.txt") == "first component";
    }
    // Clears what one installation leaves behind. The policy in the registry and the files in
    // langDir stay, so a test calls Trust once and takes care of its packs itself.
    void Reset() {
        TempDir::Restore(appDir, {});
        system.log.clear();
        view.lines.clear();
        view.events.clear();
    }
    // Refused: nothing written or started, the status line says so (or that the changes were undone).
    void ExpectRefused(const std::string& path) {
        EXPECT_TRUE(NothingDone()) << ::testing::PrintToString(TempDir::Files(appDir));
        ASSERT_FALSE(view.lines.empty());
        // Two endings are accepted because a block is proven as it is read: damage found before
        // the first write refuses the pack, and damage found later undoes what was written. Either
        // way the target folder ends up empty.
        const std::string last = view.lines.back();
        EXPECT_TRUE(last == "status " + std::to_string(IDS_PACK_NOT_TRUSTED) + " " + path ||
                    last == "status " + std::to_string(IDS_UNDONE_DAMAGED) + " " + path)
            << last;
    }
};

TEST_F(BlockSignedTest, SignedListInstallsPlainAndCompressedReadingThePackOnce) {
    Trust({&signer}, true);
    for (const char* pszName : {"sv.olp", "de.olp.gz"}) {
        SCOPED_TRACE(pszName);
        Reset();
        const std::string bytes = IsCompressedPackPath(pszName) ? Compress(big, 1) : big;
        const std::string path = Place(pszName, bytes, signer.BlockSignatureFile(bytes));
        ASSERT_EQ(1, Load(path));
        int64_t nRead;
        {
            // Created after Load, whose own reads would otherwise be counted too.
            PackReads reads(system, path);
            EXPECT_EQ(1, Install()) << ::testing::PrintToString(view.lines);
            nRead = reads.nBytes;
        }
        EXPECT_TRUE(BigInstalled());
        EXPECT_EQ(std::vector<std::string>{"run " + commandLine}, system.log);
        EXPECT_TRUE(Logged(IDS_LOG_SIGNED_BY, signer.KeyId()));
        // The total equals the file's size, so the bytes checked and the bytes installed come from
        // the same read. This depends on the command file being the last entry of this pack.
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), nRead) << "every byte read once";
    }
    // A command file before the last entry still waits for the whole pack to be proven.
    Reset();
    // The plain pack has its command file in the middle and fits into one block.
    const std::string path = Place("sv.olp", plain, signer.BlockSignatureFile(plain));
    ASSERT_EQ(1, Load(path));
    EXPECT_EQ(1, Install());
    EXPECT_TRUE(Installed());
    EXPECT_EQ(std::vector<std::string>{"run " + commandLine}, system.log);
}

// A list that does not verify, or a pack that is not the listed one, writes nothing and starts nothing.
TEST_F(BlockSignedTest, PacksNotTheirListsAreRefused) {
    TestSigner stranger;
    Trust({&signer}, true);
    const int64_t nLast = static_cast<int64_t>(big.size()) - 5;  // in the command file, the last block
    std::string swapped = big;  // blocks 1 and 2 (inside the two large payloads) swapped
    // Both copies are taken from big and not from swapped, whose block 1 is overwritten by the
    // first of them. The length and the set of block hashes stay the same, so only their order
    // gives the swap away.
    swapped.replace(SIGN_BLOCK_SIZE, SIGN_BLOCK_SIZE, big, 2 * SIGN_BLOCK_SIZE, SIGN_BLOCK_SIZE);
    swapped.replace(2 * SIGN_BLOCK_SIZE, SIGN_BLOCK_SIZE, big, SIGN_BLOCK_SIZE, SIGN_BLOCK_SIZE);
    // The three altered lists below are signed with the listed key, so it is their content that
    // has to refuse them. For four blocks, cut holds three hashes and longer holds five.
    // wrongLength is one byte less and still four blocks, so it is well formed and just does not
    // describe this pack.
    BlockList list = TestSigner::ListOf(big);
    BlockList cut = list, longer = list, wrongLength = list;
    cut.hashes.resize(cut.hashes.size() - SHA256_SIZE);
    longer.hashes.insert(longer.hashes.end(), list.hashes.begin(), list.hashes.begin() + SHA256_SIZE);
    wrongLength.nLength -= 1;
    std::string other = big;  // another pack of the same length and layout
    other.replace(big.size() / 2, 4, "XXXX");
    const std::string goodSig = signer.BlockSignatureFile(big);
    const std::string keyId = signer.KeyId();
    struct Case {
        const char* pszName;
        std::string pack;
        std::string signature;
        int nLogId;
        std::string logArg;  // for IDS_LOG_SIGNATURE_DAMAGED, the signature file's path
    } cases[] = {
        {"byte changed in the first block", Flip(big, PACK_HEADER_SIZE + PACK_ENTRY_SIZE + 3), goodSig,
         IDS_LOG_SIGNATURE_BAD, keyId},
        {"byte changed in a middle block", Flip(big, 2 * SIGN_BLOCK_SIZE + 100), goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"byte changed in the last block", Flip(big, static_cast<size_t>(nLast)), goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"blocks swapped", swapped, goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"list cut short", big, signer.BlockSignatureFile(cut), IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"list made longer", big, signer.BlockSignatureFile(longer), IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"list of another pack of the same length", big, signer.BlockSignatureFile(other), IDS_LOG_SIGNATURE_BAD, keyId},
        {"list of a wrong length", big, signer.BlockSignatureFile(wrongLength), IDS_LOG_SIGNATURE_BAD, keyId},
        {"pack longer than its list", big + "z", goodSig, IDS_LOG_SIGNATURE_BAD, keyId},
        {"signature file a byte longer", big, goodSig + "\n", IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"signature file a byte shorter", big, goodSig.substr(1), IDS_LOG_SIGNATURE_DAMAGED, ""},
        {"list signed by an untrusted key", big, stranger.BlockSignatureFile(big), IDS_LOG_KEY_NOT_TRUSTED,
         stranger.KeyId()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Reset();
        // Loaded whole (as the installer's choice of a pack does), then changed.
        const std::string path = Place("sv.olp", big, "");
        // The undamaged pack is loaded without a signature beside it, so loading succeeds in each
        // case and the refusal belongs to the installation.
        ASSERT_EQ(1, Load(path));
        Place("sv.olp", c.pack, c.signature);
        EXPECT_EQ(0, Install());
        ExpectRefused(path);
        EXPECT_TRUE(Logged(c.nLogId, c.nLogId == IDS_LOG_SIGNATURE_DAMAGED ? path + SIGNATURE_SUFFIX : c.logArg))
            << ::testing::PrintToString(view.events);
        TempDir::Restore(langDir, {});
    }
}

// A list that does not verify refuses the pack before a byte of it is read: its records are not parsed.
TEST_F(BlockSignedTest, ListThatDoesNotVerifyRefusesThePackUnread) {
    TestSigner stranger;
    Trust({&signer}, true);
    std::string sigChanged = signer.BlockSignatureFile(big);
    sigChanged[sigChanged.rfind(' ') + 5] = sigChanged[sigChanged.rfind(' ') + 5] == 'A' ? 'B' : 'A';
    // A changed character, a signer who is not listed, and a file one byte too long: each is
    // settled by the signature file and the policy, without the pack.
    for (const std::string& signature : {sigChanged, stranger.BlockSignatureFile(big), signer.BlockSignatureFile(big) + "\n"}) {
        Reset();
        const std::string path = Place("sv.olp", big, signature);
        ASSERT_EQ(1, Load(path));
        int64_t nRead;
        {
            PackReads reads(system, path);
            EXPECT_EQ(0, Install());
            nRead = reads.nBytes;
        }
        ExpectRefused(path);
        // Zero shows the order of the work: the signature over the list is checked first and the
        // pack's bytes afterwards.
        EXPECT_EQ(0, nRead);
    }
}

// The pack changed after its list was verified, in a block not yet read: the run fails, is undone, and none
// of the changed bytes is written.
TEST_F(BlockSignedTest, PackChangedWhileItInstallsIsUndone) {
    Trust({&signer}, true);
    const std::string path = Place("sv.olp", big, signer.BlockSignatureFile(big));
    ASSERT_EQ(1, Load(path));
    bool bChanged;
    {
        PackReads reads(system, path);
        // When block 2 is read, a byte of big2.bin in block 3 changes.
        reads.nChangeWhenAt = 2 * SIGN_BLOCK_SIZE;
        // This is byte 3145738. big2.bin runs from about one and a half blocks to nearly the end,
        // so the changed byte belongs to its payload, in a block that is read after the change.
        reads.nChangeAt = 3 * SIGN_BLOCK_SIZE + 10;
        EXPECT_EQ(0, Install());
        bChanged = reads.bChanged;
    }
    // Without this the test could pass on a refusal that had some other cause, with the change
    // never made.
    EXPECT_TRUE(bChanged);
    ExpectRefused(path);
    EXPECT_TRUE(Logged(IDS_LOG_SIGNATURE_BAD, signer.KeyId()));
    // The file being written when the bad block turned up must be gone, as must the files finished
    // before it, which ExpectRefused checks through the empty target folder.
    EXPECT_FALSE(TempDir::Exists(appDir + "big2.bin"));
}

// Packs signed before version 2 keep installing, and are refused when changed.
TEST_F(BlockSignedTest, VersionOneSignaturesStillDecide) {
    Trust({&signer}, true);
    for (bool bChanged : {false, true}) {
        Reset();
        // The signature is made over the unchanged pack in both passes, so the flipped byte in the
        // middle is the only difference between them. A version 1 signature covers the whole file
        // at once and names no block.
        const std::string path = Place("sv.olp", bChanged ? Flip(big, big.size() / 2) : big, signer.SignatureFile(big));
        ASSERT_EQ(1, Load(path));
        EXPECT_EQ(bChanged ? 0 : 1, Install());
        if (bChanged) {
            ExpectRefused(path);
        } else {
            EXPECT_TRUE(BigInstalled());
        }
        // The key's id is logged in both outcomes: as the signer of a pack that installs, and as
        // the key whose signature does not match the changed one.
        EXPECT_TRUE(Logged(bChanged ? IDS_LOG_SIGNATURE_BAD : IDS_LOG_SIGNED_BY, signer.KeyId()));
    }
}

}  // namespace
