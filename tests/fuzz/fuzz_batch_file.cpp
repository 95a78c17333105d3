// Batch description text through the portable batch builder, in a folder of its own with two
// component files; the packs it saves may be named anywhere, but only those inside the folder are
// written (the others are refused as an unwritable destination would be).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "langtool/core/batch_builder.h"
#include "langtool/core/pack_memory.h"
#include "pack/setup_context.h"
#include "tests/fuzz/support/fuzz_jail.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

class FuzzSink : public BatchSink {
public:
    int nLines = 0;
    void LogLine(int, const char*) override { ++nLines; }
    void WarningBox(int, const char*) override { ++nLines; }
    int CancelRequested() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static std::string dir;
    if (dir.empty()) {
        dir = FuzzScratchDir();
        std::string native = dir;
        for (char& c : native)
            if (c == '\\') c = '/';
        if (chdir(native.c_str()) != 0) FuzzFail("harness could not enter its folder", __FILE__, __LINE__);
        FuzzWriteFile(dir + "a.txt", "first component", 15);
        FuzzWriteFile(dir + "b.dll", "second", 6);
        FuzzSetJail(native, JAIL_REFUSE);
    }
    FuzzWriteFile(dir + "batch.ini", pData, nSize);

    static SetupContext context;
    std::memset(&context, 0, sizeof context);
    std::snprintf(context.szCommandLine, sizeof context.szCommandLine, "$\"%sbatch.ini\"", dir.c_str());
    FuzzSystem system;
    FuzzSink sink;
    BatchOutcome eOutcome = RunBatchBuild(&context, system, sink);
    FUZZ_CHECK(eOutcome == BATCH_DONE || eOutcome == BATCH_FAILED || eOutcome == BATCH_CANCELLED);
    FUZZ_CHECK(sink.nLines >= 1);
    FUZZ_CHECK(context.header.nEntries >= 0);
    FUZZ_CHECK(std::memchr(context.szPackagePath, '\0', sizeof context.szPackagePath) != nullptr);
    FUZZ_CHECK(std::memchr(context.header.szTitle, '\0', sizeof context.header.szTitle) != nullptr);
    ResetPackData(&context);
    return 0;
}
