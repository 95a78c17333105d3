// punctapack: builds, lists, checks, extracts and converts language packs from the command line.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "packtool/commands.h"
#include "packtool/tool_text.h"

#ifndef PUNCTAPACK_VERSION
// Used when the build defines no version. A build that does define one must give a quoted string,
// because the value is appended to a std::string.
#define PUNCTAPACK_VERSION "0"
#endif

// The options are bound to local variables, which keep their defaults until app.parse fills them.
// After a successful parse, the one subcommand that was named picks the Run function, and that
// function's result becomes the exit code.
int main(int argc, char** argv) {
    CLI::App app{"Builds, lists, verifies, signs, extracts and converts Punctara language packs."};
    app.name("punctapack");
    app.set_version_flag("--version", std::string("punctapack ") + PUNCTAPACK_VERSION);
    // Exactly one subcommand must be given. The variables shared between subcommands and the
    // unconditional last return both rely on this.
    app.require_subcommand(1);

    std::string batchFile;
    std::vector<std::string> sections;
    CLI::App* pBuild = app.add_subcommand("build", "Build the packs a batch description file describes");
    pBuild->add_option("BATCHFILE", batchFile, "Batch description file")->required();
    // Each --section takes the one word after it. A vector option would otherwise go on taking the
    // words that follow, so in "--section a b" the b is left for the positional argument.
    pBuild->add_option("--section", sections, "Build only this section (repeatable)")->take_last()
        ->allow_extra_args(false);
    // Stays empty without --sign, and RunBuild is handed the empty string.
    std::string signKey;
    pBuild->add_option("--sign", signKey, "Sign each pack built with this PKCS#8 PEM private key file (PACK.sig)");

    std::string out, title;
    std::vector<std::string> files;
    CLI::App* pCreate = app.add_subcommand("create", "Create one pack from files named on the command line");
    pCreate->add_option("OUT", out, "Pack to write (a name ending in .gz is written compressed)")->required();
    pCreate->add_option("--title", title, "The pack's title (at most 99 characters)")->required();
    // Collects the remaining words in the order typed. They are not split at the colon here but
    // reach RunCreate whole.
    pCreate->add_option("FILE:TARGET", files,
                        "A component file and its target directory; a target naming "
                        "[HKEY_LOCAL_MACHINE]\\ or [HKEY_CURRENT_USER]\\ is registry-rooted")
        ->required();

    // Shared by the subcommands that take a single pack, while verify fills its own vector.
    // Sharing is harmless because one parse accepts one subcommand.
    std::string pack;
    bool bJson = false;
    CLI::App* pList = app.add_subcommand("list", "List a pack's title and entries");
    pList->add_option("PACK", pack, "Pack, plain or .gz")->required();
    pList->add_flag("--json", bJson, "Print one JSON document");

    std::vector<std::string> packs;
    CLI::App* pVerify = app.add_subcommand("verify", "Check packs as the installer does before it writes anything");
    pVerify->add_option("PACK", packs, "Packs, plain or .gz")->required();
    std::string trusted;
    pVerify->add_option("--trusted", trusted,
                        "File of trusted public keys, one base64 line each: every pack must be signed by one");

    // For keygen this is the file to create, for sign the file to read.
    std::string keyFile;
    CLI::App* pKeygen = app.add_subcommand(
        "keygen", "Make a P-256 signing key: the private key into KEYFILE (PKCS#8 PEM, owner-only), the public key "
                  "to stdout as one base64 line");
    pKeygen->add_option("KEYFILE", keyFile, "Private key file to create (never replaced)")->required();

    CLI::App* pSign = app.add_subcommand("sign", "Write PACK.sig, the signature of PACK's bytes as stored");
    pSign->add_option("PACK", pack, "Pack, plain or .gz")->required();
    pSign->add_option("--key", keyFile, "PKCS#8 PEM private key file")->required();

    std::string dir;
    // One flag variable serves extract, compress and decompress, and it stays false unless --force
    // is given.
    bool bForce = false;
    CLI::App* pExtract = app.add_subcommand("extract", "Write every component into a folder by its base name");
    pExtract->add_option("PACK", pack, "Pack, plain or .gz")->required();
    pExtract->add_option("DIR", dir, "Existing folder")->required();
    pExtract->add_flag("--force", bForce, "Replace files that exist");

    CLI::App* pCompress = app.add_subcommand("compress", "Write PACK.gz beside PACK");
    pCompress->add_option("PACK", pack, "Plain pack")->required();
    pCompress->add_flag("--force", bForce, "Replace PACK.gz when it exists");

    CLI::App* pDecompress = app.add_subcommand("decompress", "Write PACK beside PACK.gz");
    pDecompress->add_option("PACK.gz", pack, "Compressed pack")->required();
    pDecompress->add_flag("--force", bForce, "Replace PACK when it exists");

    try {
        // Must come after every subcommand and option has been added, since words not registered
        // by then are rejected as usage errors.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version go to stdout with 0; usage errors to stderr with EXIT_USAGE.
        if (e.get_exit_code() == 0) return app.exit(e);
        // Called for the message it prints. The code it returns varies with the kind of error, so
        // it is dropped for the single EXIT_USAGE.
        app.exit(e);
        return EXIT_USAGE;
    }

    // At most one of these tests is true, so their order does not matter.
    if (pBuild->parsed()) return RunBuild(batchFile, sections, signKey);
    if (pCreate->parsed()) return RunCreate(out, title, files);
    if (pList->parsed()) return RunList(pack, bJson);
    if (pVerify->parsed()) return RunVerify(packs, trusted);
    if (pKeygen->parsed()) return RunKeygen(keyFile);
    if (pSign->parsed()) return RunSign(pack, keyFile);
    if (pExtract->parsed()) return RunExtract(pack, dir, bForce);
    if (pCompress->parsed()) return RunCompress(pack, bForce);
    // Decompress is reached by elimination. A new subcommand needs its own test above this line,
    // or it would run as decompress.
    return RunDecompress(pack, bForce);
}
