// Punctaloc's command line through ParseCommandLine, compared with the start-up rules wherever the
// fields hold the whole answer; the line as a module path through ProgramFolderOf, the program's folder.
#include <cstring>
#include <string>

#include "langtool/core/command_line.h"
#include "pack/path.h"
#include "pack/setup_context.h"
#include "tests/fuzz/support/fuzz_util.h"

namespace {

bool Terminated(const char* psz) { return std::memchr(psz, '\0', PATH_TEXT_SIZE) != nullptr; }

std::string WithBackslash(std::string s) {
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string line(reinterpret_cast<const char*>(pData), strnlen(reinterpret_cast<const char*>(pData), nSize));
    static SetupContext context;
    std::memset(&context, 0, sizeof context);
    const std::string program = "c:\\tools\\";
    std::strcpy(context.szProgramDir, program.c_str());

    RunMode eMode = ParseCommandLine(line.c_str(), &context);
    FUZZ_CHECK(Terminated(context.szCommandLine) && Terminated(context.szLanguageDir) &&
               Terminated(context.szAnswerFile));
    FUZZ_CHECK(context.bSilentInstall == 0 || context.bSilentInstall == 1);
    FUZZ_CHECK(eMode == (line.empty() ? RUN_EDITOR : line[0] == '$' ? RUN_BATCH : RUN_INSTALLER));
    if (eMode == RUN_BATCH) {
        FUZZ_CHECK(context.szLanguageDir[0] == '\0' && context.szAnswerFile[0] == '\0' && context.bSilentInstall == 0);
        return 0;
    }
    // The language directory of start-up's rule: held whole with its backslash, or refused (empty) when it
    // does not fit, never cut into another folder's name.
    const std::string dir = context.szLanguageDir;
    size_t nSi = line.find("/SI="), nSave = line.find("/SAVEINF=");
    std::string expected;
    if (line[0] == '#') {
        expected = program + "Language\\";
    } else if (nSave != std::string::npos || nSi != std::string::npos) {
        expected = line.substr(0, nSave != std::string::npos ? nSave : nSi);
        while (!expected.empty() && (expected.back() == ' ' || expected.back() == '/')) expected.pop_back();
        expected = WithBackslash(expected);
    } else {
        expected = WithBackslash(line);
    }
    FUZZ_CHECK(expected == dir || (expected.size() >= PATH_TEXT_SIZE && dir.empty()));

    // The rules of start-up, where nothing had to be cut.
    if (line.size() >= PATH_TEXT_SIZE - 1) return 0;
    FUZZ_CHECK(line == context.szCommandLine);
    std::string answer;
    int bSilent = 0;
    if (nSi != std::string::npos) answer = line.substr(nSi + 4), bSilent = 1;
    if (nSave != std::string::npos) answer = line.substr(nSave + 9), bSilent = 0;
    FUZZ_CHECK(answer == context.szAnswerFile);
    FUZZ_CHECK(bSilent == context.bSilentInstall);

    // The line as a module path: its folder is the path up to and including a separator, or nothing.
    static char path[PATH_TEXT_SIZE];
    std::memset(path, 0, sizeof path);
    std::memcpy(path, line.data(), line.size());
    const bool bFolder = ProgramFolderOf(path, path, sizeof path);
    const size_t nFolder = std::strlen(path);
    FUZZ_CHECK(Terminated(path) && bFolder == (nFolder > 0));
    FUZZ_CHECK(!bFolder || (line.compare(0, nFolder, path) == 0 && (path[nFolder - 1] == '\\' || path[nFolder - 1] == '/')));
    return 0;
}
