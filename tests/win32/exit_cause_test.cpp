// Under Wine: a quiet run's exit code by the cause of its failure, at each step where the cause can show
// (loading the pack, hashing it for its signature, installing it), through the program's own load and install
// (InstallTitledPack) on a disk that can be made to fail reads past an offset of the pack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "langtool/core/unattended.h"
#include "langtool/pack_choice.h"
#include "pack/pack.h"
#include "pack/signature.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"
#include "tests/support/test_signer.h"

namespace {

std::string Dword(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

// What a case does to the folder and the system before the run.
struct Arrangement {
    std::string name;       // the pack's file name in the language folder
    std::string bytes;      // the pack file's bytes
    std::string signature;  // the signature file's text; none when empty
    bool bPolicy;           // the signer's key trusted, signed packs required
    int64_t nFailPast;      // reads of the pack fail past this offset; -1: none
};

TEST(ExitCause, EachCauseHasItsCodeAtEveryStep) {
    TestSigner signer, stranger;
    PackImage image;
    image.title = "Svenska";
    image.Add("command.cmd", "..\\App\\", "[RUN]\r\nfiles=0\r\n")
        .Add("one.txt", "..\\App\\", NoiseBytes(100000, 1))
        .Add("two.txt", "..\\App\\", NoiseBytes(300000, 2));
    const std::string plain = image.Bytes();
    const std::string gz = Compress(plain);
    std::string wrongCheck = gz;
    wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
    const int64_t IN_RECORDS = PACK_HEADER_SIZE + PACK_ENTRY_SIZE + 100;  // inside the second record
    const int64_t IN_PAYLOAD = static_cast<int64_t>(plain.size()) - 1000;  // inside the last payload
    // Damage a trusted signer signed: the bytes are what was signed, but no whole pack.
    const std::string byteAfter = plain + "x";
    const std::string cutShort = plain.substr(0, plain.size() - 10);
    auto Flipped = [](std::string bytes) {
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
        return bytes;
    };

    struct Case {
        const char* pszStep;
        const char* pszCause;
        Arrangement arrangement;
        int nExpected;
    } cases[] = {
        // Loading: the header and records are read.
        {"loading", "a read fails", {"sv.olp", plain, "", false, IN_RECORDS}, EXIT_UNREADABLE},
        {"loading", "a read of the stream fails", {"sv.olp.gz", gz, "", false, 200}, EXIT_UNREADABLE},
        {"loading", "a record cut short", {"sv.olp", plain.substr(0, IN_RECORDS), "", false, -1}, EXIT_PACK_DAMAGED},
        {"loading", "more records than a pack may hold",
         {"sv.olp.gz", Compress(plain.substr(0, 12) + Le32(PACK_ENTRIES_MAX + 1) + plain.substr(16)), "", false, -1},
         EXIT_PACK_DAMAGED},
        // Hashing: under the policy the whole file is read for its signature before anything is written.
        {"hashing", "a read fails", {"sv.olp", plain, signer.SignatureFile(plain), true, IN_PAYLOAD}, EXIT_UNREADABLE},
        {"hashing", "a read of the stream fails", {"sv.olp.gz", gz, signer.SignatureFile(gz), true,
                                                   static_cast<int64_t>(gz.size()) - 100}, EXIT_UNREADABLE},
        {"hashing", "signed, with a byte after the last payload", {"sv.olp", byteAfter, signer.SignatureFile(byteAfter),
                                                                   true, -1}, EXIT_PACK_DAMAGED},
        {"hashing", "signed, its last payload cut short", {"sv.olp", cutShort, signer.SignatureFile(cutShort), true, -1},
         EXIT_PACK_DAMAGED},
        {"hashing", "signed, a stream with a wrong check value",
         {"sv.olp.gz", wrongCheck, signer.SignatureFile(wrongCheck), true, -1}, EXIT_PACK_DAMAGED},
        {"hashing", "signed by a key not trusted", {"sv.olp", plain, stranger.SignatureFile(plain), true, -1},
         EXIT_NOT_TRUSTED},
        {"hashing", "not signed", {"sv.olp", plain, "", true, -1}, EXIT_NOT_TRUSTED},
        {"hashing", "a signature that does not match", {"sv.olp", plain, signer.SignatureFile(byteAfter), true, -1},
         EXIT_NOT_TRUSTED},
        // Signed by blocks: each block is checked as the pack is read, before anything is written.
        {"hashing", "a read fails, signed by blocks", {"sv.olp", plain, signer.BlockSignatureFile(plain), true, IN_PAYLOAD},
         EXIT_UNREADABLE},
        {"hashing", "signed by blocks, with a byte after the last payload",
         {"sv.olp", byteAfter, signer.BlockSignatureFile(byteAfter), true, -1}, EXIT_PACK_DAMAGED},
        {"hashing", "signed by blocks, a stream with a wrong check value",
         {"sv.olp.gz", wrongCheck, signer.BlockSignatureFile(wrongCheck), true, -1}, EXIT_PACK_DAMAGED},
        {"hashing", "blocks that are not the signed ones", {"sv.olp", plain, signer.BlockSignatureFile(Flipped(plain)),
                                                            true, -1}, EXIT_NOT_TRUSTED},
        // Installing: without a policy the payloads are first read as they are copied.
        {"installing", "a read fails", {"sv.olp", plain, "", false, IN_PAYLOAD}, EXIT_UNREADABLE},
        {"installing", "a read of the stream fails", {"sv.olp.gz", gz, "", false, static_cast<int64_t>(gz.size()) - 100},
         EXIT_UNREADABLE},
        {"installing", "its last payload cut short", {"sv.olp", cutShort, "", false, -1}, EXIT_PACK_DAMAGED},
        {"installing", "a stream with a wrong check value", {"sv.olp.gz", wrongCheck, "", false, -1}, EXIT_PACK_DAMAGED},
        {"installing", "bytes after the stream", {"sv.olp.gz", gz + "x", "", false, -1}, EXIT_PACK_DAMAGED},
        {"installing", "nothing wrong", {"sv.olp", plain, "", false, -1}, EXIT_INSTALLED},
        {"installing", "nothing wrong, signed", {"sv.olp.gz", gz, signer.SignatureFile(gz), true, -1}, EXIT_INSTALLED},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.pszStep) + ", " + c.pszCause;
        const Arrangement& a = c.arrangement;
        TempDir dir;
        TempDir::MakeDir(dir / "Lang");
        TempDir::WriteFile(dir / "Lang\\" + a.name, a.bytes);
        if (!a.signature.empty()) TempDir::WriteFile(dir / "Lang\\" + a.name + SIGNATURE_SUFFIX, a.signature);
        FakeSystem system;
        if (a.bPolicy) {
            system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_TRUSTED_KEYS, REGTYPE_MULTI_SZ,
                                    signer.PublicKeyLine() + std::string(2, '\0'));
            system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, REGTYPE_DWORD, Dword(1));
        }
        FileFaults disk(system);
        disk.FailReadsPast(a.name.c_str(), a.nFailPast);
        RecordingView view;
        InstallSeam seam = {&view, &system};
        SetupContext context;
        std::memset(&context, 0, sizeof context);
        std::snprintf(context.szLanguageDir, sizeof context.szLanguageDir, "%s", (dir / "Lang\\").c_str());
        EXPECT_EQ(c.nExpected, InstallTitledPack(&context, seam, "Svenska", nullptr)) << what;
        std::free(context.pack.pEntries);
        // Whatever the cause, a failed run leaves nothing written and no program started.
        if (c.nExpected != EXIT_INSTALLED) {
            EXPECT_FALSE(TempDir::Exists(dir / "App\\one.txt")) << what;
            EXPECT_TRUE(system.log.empty()) << what;
        } else {
            EXPECT_EQ(NoiseBytes(300000, 2), TempDir::ReadFile(dir / "App\\two.txt")) << what;
        }
    }
}

}  // namespace
