// The pack tool's signing: a key pair made, a pack signed, and the signature checked against trusted keys.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/block_check.h"
#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack_crypto.h"
#include "pack/pack_source.h"
#include "pack/signature.h"
#include "packtool/commands.h"
#include "packtool/tool_paths.h"
#include "packtool/tool_text.h"

#ifdef _WIN32
#include <process.h>

#include "pack/win32/win32_system.h"
// Gives both platforms one name for the process id, which goes into the name of the temporary
// signature file.
#define ToolProcessId() _getpid()
typedef Win32System SignSystem;
#else
#include <unistd.h>

#include "pack/posix/posix_system.h"
#define ToolProcessId() getpid()
typedef PosixSystem SignSystem;
#endif

namespace {

// What a key file result means for the person at the terminal. The key's contents are never shown.
std::string KeyFileProblem(KeyFileResult eResult, const std::string& keyFile) {
    // There is no default case, so a compiler can warn when a new result is added without a text.
    // KEYFILE_OK falls through to the empty string at the end.
    switch (eResult) {
    case KEYFILE_OK: break;
    case KEYFILE_UNREADABLE: return "cannot read the key file " + keyFile;
    case KEYFILE_NOT_A_KEY: return keyFile + " holds no unencrypted PKCS#8 PEM private key on P-256";
    case KEYFILE_UNSUPPORTED:
#ifdef _WIN32
        return "this system's CryptoAPI cannot handle the PKCS#8 key of " + keyFile +
               "; use the Linux punctapack for this key";
#else
        return "this system cannot handle the key of " + keyFile;
#endif
    case KEYFILE_EXISTS: return keyFile + " exists: a key is never written over another file";
    case KEYFILE_NOT_WRITTEN: return "cannot write the key file " + keyFile;
    case KEYFILE_FAILED: return "the system's cryptography failed for " + keyFile;
    }
    return std::string();
}

// The pack's signature file, written through an exclusive temporary file renamed into place: a signature
// file is whole or not there.
bool WriteSignatureFile(const std::string& sigPath, const std::string& text) {
    // The temporary file lies beside its target, so the rename stays within one directory. The
    // process id keeps two runs apart: for x.sig and process 4711 the name is x.sig.4711.tmp.
    const std::string temporary = sigPath + "." + std::to_string(ToolProcessId()) + ".tmp";
    PackFile* pOut = PackOpen(PlatformFileBackend(), temporary.c_str(), "wbx");
    // Nothing is removed here: a file that already has this name was not created by this call.
    if (!pOut) return false;
    bool bWritten = PackWrite(text.data(), text.size(), pOut) == text.size() && PackFlush(pOut);
    // Closed whether or not the write succeeded. A failed close counts as a failed write, because
    // the last bytes may not have reached the file.
    if (!PackClose(pOut)) bWritten = false;
    if (bWritten && PackRename(PlatformFileBackend(), temporary.c_str(), sigPath.c_str())) return true;
    // Reached when the write, flush, close or rename failed. The target path has not been written
    // to directly, so just the temporary file has to go.
    PackRemove(PlatformFileBackend(), temporary.c_str());
    return false;
}

}  // namespace

// Hashes the pack's blocks, signs the digest of that list, derives the key's id and writes all of
// it beside the pack. Each step needs the result of the one before, and the signature file is
// written last, so an earlier failure leaves an existing one as it was. Files are opened by their
// CorePath form, while messages show the path as the user gave it.
int SignPackFile(const std::string& pack, const std::string& keyFile) {
    const std::string corePack = CorePath(pack);
    PackFile* pPack = PackOpen(PlatformFileBackend(), corePack.c_str(), PACK_READ_MODE);
    if (!pPack) {
        PrintError("cannot open " + pack);
        return EXIT_FAILED;
    }
    // A version 2 signature: the list of the hashes of the pack's blocks, hashed on every core, is signed.
    BlockList list;
    bool bHashed;
    {
        // The inner scope ends the progress line's life before any error or result is printed.
        ProgressLine progress("signing");
        bHashed = HashPackBlocks(pPack, &list);
    }
    PackClose(pPack);
    unsigned char digest[SHA256_SIZE];
    // The list's length is looked at only when hashing succeeded. A negative size means that no
    // signature file can be made for a pack of this length, and the message below tells the two
    // cases apart by bHashed.
    if (!bHashed || BlockSignatureFileSize(list.nLength) < 0) {
        PrintError(bHashed ? pack + " is too large for a signature" : "cannot read " + pack + " to its end");
        return EXIT_FAILED;
    }
    // What gets signed is the digest of the list's text form, so a change to FormatBlockList's
    // output would change the digest for the same pack.
    if (!BlockListDigest(FormatBlockList(list), digest)) {
        PrintError("the system's cryptography failed for " + pack);
        return EXIT_FAILED;
    }
    PackSignature signature;
    unsigned char point[P256_POINT_SIZE];
    // One call fills both the signature and the public point, so the key id derived below belongs
    // to the key that signed.
    KeyFileResult eResult = CryptoSignP256(CorePath(keyFile).c_str(), digest, signature.signature, point);
    if (eResult != KEYFILE_OK) {
        PrintError(KeyFileProblem(eResult, keyFile));
        return EXIT_FAILED;
    }
    // The id has to be in the structure before FormatBlockSignatureFile turns it into text.
    if (!KeyIdOf(point, signature.keyId)) {
        PrintError("the system's cryptography failed for " + keyFile);
        return EXIT_FAILED;
    }
    const std::string sigPath = corePack + SIGNATURE_SUFFIX;
    if (!WriteSignatureFile(sigPath, FormatBlockSignatureFile(signature, list))) {
        PrintError("cannot write " + pack + SIGNATURE_SUFFIX);
        return EXIT_FAILED;
    }
    char szKeyId[KEY_ID_TEXT_SIZE];
    FormatKeyId(signature.keyId, szKeyId);
    std::printf("%s%s: signed by key %s\n", pack.c_str(), SIGNATURE_SUFFIX, szKeyId);
    std::fflush(stdout);
    return EXIT_OK;
}

int RunSign(const std::string& pack, const std::string& keyFile) { return SignPackFile(pack, keyFile); }

int RunKeygen(const std::string& keyFile) {
    unsigned char point[P256_POINT_SIZE];
    // The private key file is made first, and nothing goes to stdout unless that succeeded. A
    // redirected public key therefore has a private key behind it.
    KeyFileResult eResult = CryptoGenerateKeyP256(CorePath(keyFile).c_str(), point);
    if (eResult != KEYFILE_OK) {
        PrintError(KeyFileProblem(eResult, keyFile));
        return EXIT_FAILED;
    }
    unsigned char keyId[KEY_ID_SIZE];
    // Starts as an empty string because the key file already exists by now. If the id cannot be
    // computed, the command still prints the public key and succeeds, with the id left blank in
    // the log line.
    char szKeyId[KEY_ID_TEXT_SIZE] = "";
    if (KeyIdOf(point, keyId)) FormatKeyId(keyId, szKeyId);
    // The public key alone goes to stdout, so that "keygen KEY > KEY.pub" keeps it; the rest to stderr.
    std::printf("%s\n", EncodePublicKey(point).c_str());
    std::fflush(stdout);
    PrintLogLine("key " + std::string(szKeyId) + ": private key in " + keyFile + " (readable by its owner only)");
    return EXIT_OK;
}

// Returns false when the file cannot be opened or read whole, and in that case pKeys is not
// touched. Lines that are no key do not make it fail.
bool ReadTrustedKeyFile(const std::string& keysFile, std::vector<TrustedKey>* pKeys) {
    // Starts out of range, so a length that was not filled in is refused by the checks below.
    int64_t nLength = -1;
    PackFile* pFile = PackOpenToRead(PlatformFileBackend(), CorePath(keysFile).c_str(), &nLength);
    if (!pFile) {
        PrintError("cannot read the trusted keys " + keysFile);
        return false;
    }
    std::string text;
    // The limit is tested before memory is set aside, so an oversized file is not loaded.
    if (nLength >= 0 && nLength <= POLICY_KEYS_MAX) {
        text.resize(static_cast<size_t>(nLength));
        // Shrinks the text to the bytes that really came. If 500 were announced and 480 read, the
        // size becomes 480 and the comparison below refuses the file.
        text.resize(PackRead(&text[0], text.size(), pFile));
    }
    PackClose(pFile);
    if (nLength < 0 || nLength > POLICY_KEYS_MAX || static_cast<int64_t>(text.size()) != nLength) {
        PrintError("the trusted keys " + keysFile + " cannot be read whole (at most " +
                   std::to_string(POLICY_KEYS_MAX) + " bytes)");
        return false;
    }
    // Bad lines are counted and reported, but the good ones are still used.
    int nBad = ParseTrustedKeys(text.data(), text.size(), pKeys);
    if (nBad) PrintError(keysFile + ": " + std::to_string(nBad) + " line(s) are no public key and were passed over");
    return true;
}

// Opens the pack and leaves the verdict to CheckPackSignature, which also gets the caller's key id
// buffer and block list. A pack that cannot be opened gives SIGNATURE_READ_FAILED.
SignatureStatus CheckSignatureList(const std::string& pack, const std::vector<TrustedKey>& keys, char* pszKeyId,
                                   BlockList* pList) {
    // Emptied first, so the caller has a valid string even when the pack cannot be opened. The
    // buffer must not be null.
    pszKeyId[0] = '\0';
    const std::string corePack = CorePath(pack);
    PackFile* pPack = PackOpen(PlatformFileBackend(), corePack.c_str(), PACK_READ_MODE);
    if (!pPack) return SIGNATURE_READ_FAILED;
    SignSystem system;
    SignatureStatus eStatus;
    {
        ProgressLine progress("checking the signature of");
        eStatus = CheckPackSignature(system, pPack, corePack.c_str(), keys, pszKeyId, pList);
    }
    PackClose(pPack);
    return eStatus;
}

// Prints one line to stdout for each status, failures included, and returns true for
// SIGNATURE_GOOD alone. The other cases break out to the false at the end.
bool ReportSignature(const std::string& pack, SignatureStatus eStatus, const char* pszKeyId) {
    const std::string sig = pack + SIGNATURE_SUFFIX;
    switch (eStatus) {
    case SIGNATURE_GOOD: std::printf("%s: signed by trusted key %s\n", pack.c_str(), pszKeyId); return true;
    case SIGNATURE_MISSING: std::printf("%s: not signed (no %s)\n", pack.c_str(), sig.c_str()); break;
    case SIGNATURE_DAMAGED: std::printf("%s: the signature file %s is damaged\n", pack.c_str(), sig.c_str()); break;
    case SIGNATURE_UNTRUSTED: std::printf("%s: signed by key %s, which is not trusted\n", pack.c_str(), pszKeyId); break;
    case SIGNATURE_BAD:
        std::printf("%s: the signature by key %s does not match the pack\n", pack.c_str(), pszKeyId);
        break;
    case SIGNATURE_READ_FAILED: std::printf("%s: cannot be read to check its signature\n", pack.c_str()); break;
    }
    return false;
}
