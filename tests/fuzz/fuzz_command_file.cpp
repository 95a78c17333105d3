// A pack's command file through ExpandCommandValue and ProcessCommandFile on a disk held in memory, with
// every process started and every file deleted recorded. A line that begins with a placeholder must
// name its program (RUN) or file (DELETE) by a path that no current folder changes, or by one that Windows
// refuses as a name; every recorded line is the expansion of a line of the file; all commands run before
// any deletion; a RUN line starts, as CreateProcess reads its program from it, the program its first word
// names with the placeholders expanded, however many blanks they hold.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "pack/command_file.h"
#include "pack/fileio.h"
#include "pack/posix/posix_system.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/memory_system.h"

namespace {

const char COMMAND_PATH[] = "C:\\Prog\\Lang\\command.cmd";
const char* const ROOTS[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                             "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

// True when the value, past blanks and an opening quote, starts with "[]" or a registry placeholder.
bool StartsWithPlaceholder(const std::string& value) {
    size_t i = value.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    if (value[i] == '"') ++i;
    if (value.compare(i, 2, "[]") == 0) return true;
    if (i >= value.size() || value[i] != '[') return false;
    size_t nClose = value.find(']', i);
    size_t nSlash = value.find('\\', i);
    if (nClose == std::string::npos || nSlash == std::string::npos || nSlash > nClose) return false;
    for (const char* pszRoot : ROOTS)
        if (value.compare(i + 1, nSlash - i - 1, pszRoot) == 0) return true;
    return false;
}

// The program of a command line as CreateProcess takes it: quoted, or up to the first blank.
std::string ProgramOf(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return std::string();
    if (line[i] == '"') {
        size_t nEnd = line.find('"', i + 1);
        return line.substr(i + 1, nEnd == std::string::npos ? std::string::npos : nEnd - i - 1);
    }
    return line.substr(i, line.find_first_of(" \t", i) - i);
}

// The program word of a RUN line as written: between the quotes when it starts with one, else up to the
// first blank or tab that stands outside a bracketed placeholder ("[" up to the next "]").
std::string ProgramWordOf(const std::string& value) {
    size_t i = value.find_first_not_of(" \t");
    if (i == std::string::npos || value[i] == '"') return ProgramOf(value);
    size_t j = i;
    while (j < value.size() && value[j] != ' ' && value[j] != '\t') {
        size_t nClose = value[j] == '[' ? value.find(']', j + 1) : std::string::npos;
        j = nClose == std::string::npos ? j + 1 : nClose + 1;
    }
    return value.substr(i, j - i);
}

// True when a "[" of the quoted word closes only past the word's closing quote: the placeholder then
// spans the quote, and the word alone does not tell what it names.
bool PlaceholderSpansQuote(const std::string& word) {
    for (size_t i = word.find('['); i != std::string::npos; i = word.find('[', i + 1)) {
        size_t nClose = word.find(']', i + 1);
        if (nClose == std::string::npos) return true;
        i = nClose;
    }
    return false;
}

// The path a word names once its placeholders are expanded, as a DELETE line would expand it. The word
// was read from its line already: it goes between double quotes (it holds none), which the reader takes
// off again, so that a word such as '' is not stripped of a pair of quotes a second time.
std::string ExpandedWord(MemoryDisk& disk, MemorySystem& system, const std::string& word) {
    static const char WORD_PATH[] = "C:\\Prog\\Lang\\word.cmd";
    disk.PutFile(WORD_PATH, "[DELETE]\r\nfile1=\"" + word + "\"\r\n");
    const std::string expanded = ExpandCommandValue(system, WORD_PATH, "DELETE", 1);
    disk.Remove(WORD_PATH);
    return expanded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    // One disk and system for every input: the disk emptied and the records forgotten before each.
    static MemoryDisk disk;
    static MemorySystem system(disk);
    static const bool bRegistry = [] {
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Blank", "D:\\Program Files\\My App");
        system.SetRegistry(ROOT_CURRENT_USER, "Software\\Share", "\\\\srv\\share\\Tools");
        system.SetRegistry(ROOT_CURRENT_USER, "Software\\Empty", "");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Rel", "App");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Long", "D:\\" + std::string(1018, 'L'));
        system.SetRegistryKeyOnly(ROOT_LOCAL_MACHINE, "Software\\NoValue");
        return true;
    }();
    (void)bRegistry;
    disk.Reset();
    system.ForgetRun();
    disk.PutFolder("E:\\Cwd\\");
    disk.PutFile(COMMAND_PATH, text);

    // Every line of both sections with its expansion; a line led by a placeholder names an absolute path.
    const std::shared_ptr<const ProfileText> pProfile = system.Profile(COMMAND_PATH);
    const ProfileText& profile = *pProfile;
    std::set<std::string> expansions;
    std::set<std::pair<std::string, int>> looked;
    for (const char* pszSection : {"RUN", "DELETE"}) {
        static char names[1 << 16];
        uint32_t nNames = profile.Get(pszSection, nullptr, "", names, sizeof names);
        for (const char* pszName = names; pszName < names + nNames; pszName += std::strlen(pszName) + 1) {
            if (strncasecmp(pszName, "file", 4) != 0) continue;
            int nNumber = std::atoi(pszName + 4);
            // Names such as "file1" and "FILE01" read the same key: one look at it is enough.
            if (nNumber < 1 || !looked.insert(std::make_pair(pszSection, nNumber)).second) continue;
            // The key the command file reads for that number.
            const std::string key = "file" + std::to_string(nNumber);
            static char raw[COMMAND_VALUE_SIZE];
            profile.Get(pszSection, key.c_str(), "", raw, sizeof raw);
            std::string value = raw;
            value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
            const std::string expanded = ExpandCommandValue(system, COMMAND_PATH, pszSection, nNumber);
            FUZZ_CHECK(expanded.size() < COMMAND_RESULT_SIZE);
            if (expanded.empty()) continue;
            expansions.insert(std::string(pszSection) + " " + expanded);
            const bool bRun = std::strcmp(pszSection, "RUN") == 0;
            const std::string path = bRun ? ProgramOf(expanded) : expanded;
            // The program CreateProcess takes from the line is the one its first word names, blanks and all.
            const std::string word = bRun ? ProgramWordOf(value) : std::string();
            const bool bQuoted = value.find_first_not_of(" \t") != std::string::npos &&
                                 value[value.find_first_not_of(" \t")] == '"';
            // (A word with a quote or a control character, or a quoted one with blanks at an end, is not one a
            // line of its own holds as it is.)
            const bool bWhole = !word.empty() && word.find('"') == std::string::npos &&
                                std::none_of(word.begin(), word.end(), [](char c) {
                                    return static_cast<unsigned char>(c) < 0x20 && c != '\t';
                                }) &&
                                word.find_first_of(" \t") != 0 && word.find_last_of(" \t") != word.size() - 1;
            // A first word that gives nothing (a lone "[") leaves the next word to be the program.
            const std::string named = bRun && bWhole ? ExpandedWord(disk, system, word) : std::string();
            if (!named.empty() && !(bQuoted && PlaceholderSpansQuote(word)) && path != named)
                FuzzFail(("the line starts another program than its first word names: " + expanded).c_str(),
                         __FILE__, __LINE__);
            // A path Windows refuses (a quote the reader kept because it has no partner, a character no
            // name may hold) reaches no file in any folder.
            if (StartsWithPlaceholder(value) && !IsAbsolutePath(path) && disk.Resolve(path.c_str()).bValid)
                FuzzFail(("a placeholder left a path relative to the current folder: " + expanded).c_str(), __FILE__,
                         __LINE__);
        }
    }

    FuzzView view;
    InstallSeam seam{&view, &system};
    FUZZ_CHECK(ProcessCommandFile(seam, COMMAND_PATH));
    FUZZ_CHECK(system.OpenProcesses() == 0);
    FUZZ_CHECK(view.nAnimations == 0);
    bool bDeleting = false;
    for (const std::string& line : system.log) {
        bool bDelete = line.compare(0, 7, "delete ") == 0;
        bDeleting = bDeleting || bDelete;
        FUZZ_CHECK(bDelete || !bDeleting);
        const std::string expansion = bDelete ? "DELETE " + line.substr(7) : "RUN " + line.substr(4);
        FUZZ_CHECK(expansions.count(expansion) == 1);
    }
    return 0;
}
