// The pack tool's compress and decompress: between the plain and the compressed form, the source kept;
// Ctrl+C stops the work and leaves the output as it was.
#include <string>

#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "packtool/commands.h"
#include "packtool/tool_paths.h"
#include "packtool/tool_text.h"

namespace {

// The output is not put over an existing file unless asked to.
bool MayWrite(const std::string& out, bool bForce) {
    if (bForce || !PathTaken(out)) return true;
    PrintError(out + " exists (--force replaces it)");
    return false;
}

}  // namespace

int RunCompress(const std::string& pack, bool bForce) {
    if (IsCompressedPackPath(pack.c_str())) {
        PrintError(pack + " is already named as a compressed pack");
        return EXIT_FAILED;
    }
    const std::string out = pack + ".gz";
    if (!MayWrite(out, bForce)) return EXIT_FAILED;
    InstallInterruptHandler();
    int nResult;
    {
        ProgressLine progress("compressing");
        nResult = CompressPackFile(PlatformFileBackend(), pack.c_str(), out.c_str(), ProgressLine::Report, &progress);
    }
    if (nResult) return EXIT_OK;
    if (Interrupted()) return EXIT_INTERRUPTED;
    PrintError(out + " cannot be written from " + pack);
    return EXIT_FAILED;
}

int RunDecompress(const std::string& pack, bool bForce) {
    if (!IsCompressedPackPath(pack.c_str())) {
        PrintError(pack + " does not end in .gz");
        return EXIT_FAILED;
    }
    const std::string out = pack.substr(0, pack.size() - 3);
    if (!MayWrite(out, bForce)) return EXIT_FAILED;
    InstallInterruptHandler();
    InflateResult eResult;
    {
        ProgressLine progress("decompressing");
        eResult = DecompressPackFile(PlatformFileBackend(), pack.c_str(), out.c_str(), ProgressLine::Report, &progress);
    }
    if (eResult == INFLATE_DONE) return EXIT_OK;
    if (Interrupted()) return EXIT_INTERRUPTED;
    if (eResult == INFLATE_UNOPENED) PrintError(pack + " or " + out + " cannot be opened");
    else if (eResult == INFLATE_WRITE_FAILED || eResult == INFLATE_STOPPED) PrintError(out + " cannot be written");
    else PrintError(pack + ": the compressed stream is damaged or ends early");
    return EXIT_FAILED;
}
