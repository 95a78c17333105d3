// Resurgo's logic that needs no window: the command line's handle, the registry flag, paths and texts.
#include "restarter/core/restart_logic.h"

#include "pack/path.h"
#include "pack/text.h"

namespace {

// Parses a window handle, tests a registry flag, builds paths in the caller's buffers and picks
// dialog texts. These jobs keep no state between calls. Reading a text asks the passed-in seam
// twice: first for the language, then for the entry in the section of that name.
int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

struct TextEntry {
    const char* pszKey;
    const char* pszDefault;
};

// Indexed directly by ResurgoText, so the rows must stay in the order of that enum.
const TextEntry TEXTS[] = {
    {"Caption1", "Punctara Launch Application Tool"},
    {"Message1", "Wait while Punctara restarts..."},
    {"Caption2", "Punctara"},
    {"Message2", "Launch Application?"},
    {"Yes", "Yes"},
    {"No", "No"},
};

}  // namespace

std::uint32_t ReadHexHandle(const char* pszCmdLine) {
    if (!pszCmdLine) return 0;
    const char* p = pszCmdLine;
    while (IsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    std::uint64_t nValue = 0;
    for (int nDigit; (nDigit = HexValue(*p)) >= 0; ++p) {
        nValue = nValue * 16 + static_cast<std::uint64_t>(nDigit);
        // Checked after each digit, so the 64-bit value cannot overflow itself. "1F2g" gives 0x1F2
        // (498), while "100000000" passes the limit at its ninth digit and gives 0; leading zeros
        // do no harm.
        if (nValue > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(nValue);
}

bool IsNewInstallationValue(const char* pszValue, std::size_t nSize) {
    if (!pszValue) return false;
    static const char TRUE_TEXT[] = "true";
    std::size_t nLength = 0;
    while (nLength < nSize && pszValue[nLength] != '\0') ++nLength;
    return EqualsNoCase(pszValue, nLength, TRUE_TEXT, sizeof TRUE_TEXT - 1);
}

// The stored value is a prefix: no separator is put between it and the name.
bool JoinSourcePath(const char* pszDir, const char* pszName, char* pszOut, std::size_t nOutSize) {
    if (!pszOut || nOutSize == 0) return false;
    if (CopyText(pszOut, nOutSize, pszDir ? pszDir : "") && AppendText(pszOut, nOutSize, pszName ? pszName : ""))
        return true;
    // The directory may already have been copied when the name fails to fit, so the partial path
    // is wiped.
    pszOut[0] = '\0';
    return false;
}

// SRCDir is judged by the Windows rule on every system: Resurgo runs on Windows alone.
bool ChooseSourceDirectory(const char* pszSrcDir, const char* pszModulePath, char* pszOut, std::size_t nOutSize) {
    if (!pszOut || nOutSize == 0) return false;
    pszOut[0] = '\0';
    // Joining an empty name copies the directory with the usual size check. A rooted value that
    // does not fit fails here; it does not fall back to the program's folder.
    if (pszSrcDir && PathRootLength(pszSrcDir) > 0) return JoinSourcePath(pszSrcDir, "", pszOut, nOutSize);
    return ProgramFolderOf(pszModulePath, pszOut, nOutSize);
}

const char* ResurgoTextKey(ResurgoText eText) { return TEXTS[eText].pszKey; }

const char* ResurgoTextDefault(ResurgoText eText) { return TEXTS[eText].pszDefault; }

void ReadResurgoText(ResurgoSeam& system, const char* pszIniPath, ResurgoText eText, char* pszOut,
                     const char* pszDefault) {
    if (!pszDefault) pszDefault = TEXTS[eText].pszDefault;
    if (!pszIniPath) {
        CopyBounded(pszOut, RESURGO_TEXT_SIZE, pszDefault);
        return;
    }
    char szLanguage[RESURGO_TEXT_SIZE];
    // The answer becomes the section name of the second read; without a "Language" entry that
    // section is "English".
    system.ReadProfileText("RESURGO", "Language", "English", szLanguage, RESURGO_TEXT_SIZE, pszIniPath);
    szLanguage[RESURGO_TEXT_SIZE - 1] = '\0';
    system.ReadProfileText(szLanguage, TEXTS[eText].pszKey, pszDefault, pszOut, RESURGO_TEXT_SIZE, pszIniPath);
    // Termination is forced here as well, so it does not depend on how the seam is implemented.
    pszOut[RESURGO_TEXT_SIZE - 1] = '\0';
}
