// A pack's command file through ExpandCommandValue and ProcessCommandFile, with processes recorded
// and never started and deletions held to the run's folder.
#include <cstring>
#include <string>

#include "pack/command_file.h"
#include "tests/fuzz/support/fuzz_jail.h"
#include "tests/fuzz/support/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string dir = FuzzScratchDir();
    const std::string path = dir + "command.cmd";
    FuzzWriteFile(path, pData, nSize);
    std::string jail = dir;
    for (char& c : jail)
        if (c == '\\') c = '/';
    FuzzSetJail(jail, JAIL_REFUSE);

    FuzzSystem system;
    system.registry["2:Software\\K"] = "D:\\App";
    system.registry["1:Software\\Empty"] = "";
    system.registry["2:Software\\Long"] = std::string(1021, 'L');
    for (const char* pszSection : {"RUN", "DELETE"}) {
        for (int n = 0; n <= 3; ++n) {
            const char* pszValue = ExpandCommandValue(system, path.c_str(), pszSection, n);
            FUZZ_CHECK(pszValue != nullptr && std::strlen(pszValue) < COMMAND_RESULT_SIZE);
        }
    }

    FuzzView view;
    InstallSeam seam{&view, &system};
    FUZZ_CHECK(ProcessCommandFile(seam, path.c_str()) == 1);
    // Every started process is let go, the animation ends as often as it starts, and all
    // commands run before any deletion.
    FUZZ_CHECK(system.nOpenProcesses == 0);
    FUZZ_CHECK(view.nAnimations == 0);
    bool bDeleting = false;
    for (const std::string& line : system.log) {
        if (line.compare(0, 7, "delete ") == 0) bDeleting = true;
        else FUZZ_CHECK(!bDeleting && line.size() > 4 && line.size() - 4 < COMMAND_RESULT_SIZE);
    }
    return 0;
}
