// A fuzzed plain pack loaded and installed into a fresh folder through the Linux seam: processes
// are recorded, never started; every file opened for writing and every directory created must lie
// inside the folder (the jail stops the fuzzer otherwise); a run that reports success must have
// written every component whole where its target puts it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pack/install.h"
#include "pack/pack.h"
#include "pack/setup_context.h"
#include "tests/fuzz/support/fuzz_jail.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

const char PACKAGE_PATH[] = "p1\\p2\\p3\\sv.olp";

std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Native(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// A pack may by design name folders anywhere with ".." after its leading climb (or in a
// registry target's sub-path); such packs are left out, so that the jail judges the code alone.
bool StaysInside(const PackEntry& e) {
    char szTarget[PACK_TARGET_SIZE + 1];
    std::memcpy(szTarget, e.szTargetDir, PACK_TARGET_SIZE);
    szTarget[PACK_TARGET_SIZE] = '\0';
    const char* pszRest = e.bRegistryTarget ? szTarget : szTarget + std::strspn(szTarget, ".\\");
    return std::strstr(pszRest, "..") == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static std::string base;
    if (base.empty()) base = Native(FuzzScratchDir());
    static int nRun = 0;
    const std::string run = base + "run" + std::to_string(++nRun);
    std::filesystem::create_directories(run + "/p1/p2/p3");
    std::filesystem::create_directories(run + "/reg");
    if (chdir(run.c_str()) != 0) FuzzFail("harness could not enter its folder", __FILE__, __LINE__);
    FuzzWriteFile(PACKAGE_PATH, pData, nSize);

    static SetupContext context;
    std::memset(&context, 0, sizeof context);
    std::strcpy(context.szPackagePath, PACKAGE_PATH);
    if (LoadPack(&context)) {
        bool bInside = true;
        for (int32_t i = 0; i < context.header.nEntries; ++i) bInside = bInside && StaysInside(context.pEntries[i]);
        if (bInside) {
            FuzzSetJail(run, JAIL_ABORT);
            FuzzSystem system;
            system.registry["2:Software\\K"] = "reg";
            system.registry["1:Software\\K"] = "reg\\user\\";
            FuzzView view;
            InstallSeam seam{&view, &system};
            int nResult = InstallPack(seam, &context);
            FUZZ_CHECK(nResult == 0 || nResult == 1);
            FUZZ_CHECK(system.nOpenProcesses == 0 && view.nAnimations == 0);
            FuzzSetJail(run, JAIL_OFF);
            bool bDeleted = false;  // a command file may delete components again
            for (const std::string& line : system.log) bDeleted = bDeleted || line.compare(0, 7, "delete ") == 0;
            if (nResult == 1 && !bDeleted) {
                // Each component's file holds its payload (the last one written to a path wins).
                std::map<std::string, std::string> expected;
                int64_t nOffset = PACK_HEADER_SIZE;
                for (int32_t i = 0; i < context.header.nEntries; ++i) {
                    const PackEntry& e = context.pEntries[i];
                    nOffset += PACK_ENTRY_SIZE;
                    char szSource[PACK_PATH_SIZE + 1], szTarget[PACK_TARGET_SIZE + 1], szDir[INSTALL_PATH_SIZE];
                    std::memcpy(szSource, e.szSourcePath, PACK_PATH_SIZE);
                    szSource[PACK_PATH_SIZE] = '\0';
                    std::memcpy(szTarget, e.szTargetDir, PACK_TARGET_SIZE);
                    szTarget[PACK_TARGET_SIZE] = '\0';
                    TargetStatus eTarget = e.bRegistryTarget ? ResolveRegistryTarget(system, szTarget, szDir)
                                                             : ResolveRelativeTarget(PACKAGE_PATH, szTarget, szDir);
                    FUZZ_CHECK(eTarget == TARGET_OK);
                    expected[Native(std::string(szDir) + BaseNameOf(szSource))] =
                        std::string(reinterpret_cast<const char*>(pData) + nOffset, e.nDataSize);
                    nOffset += e.nDataSize;
                }
                FUZZ_CHECK(nOffset == static_cast<int64_t>(nSize));
                for (auto& f : expected) FUZZ_CHECK(ReadNative(f.first) == f.second);
            }
        }
        std::free(context.pEntries);
    }
    if (chdir(base.c_str()) != 0) FuzzFail("harness could not leave its folder", __FILE__, __LINE__);
    std::error_code ec;
    std::filesystem::remove_all(run, ec);
    return 0;
}
