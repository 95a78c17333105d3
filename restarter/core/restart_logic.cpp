// Resurgo's logic that needs no window: the command line's handle, the registry flag, paths and texts.
#include "restarter/core/restart_logic.h"

#include <cstring>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsSlash(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct TextEntry {
    const char* szKey;
    const char* szDefault;
};

const TextEntry kTexts[] = {
    {"Caption1", "Punctara Launch Application Tool"},
    {"Message1", "Wait while Punctara restarts..."},
    {"Caption2", "Punctara"},
    {"Message2", "Launch Application?"},
    {"Yes", "Yes"},
    {"No", "No"},
};

void CopyBounded(const char* sz, char* out, std::size_t cbOut) {
    std::size_t n = std::strlen(sz);
    if (n >= cbOut) n = cbOut - 1;
    std::memcpy(out, sz, n);
    out[n] = '\0';
}

}  // namespace

std::uint32_t ReadHexHandle(const char* szCmdLine) {
    if (!szCmdLine) return 0;
    const char* p = szCmdLine;
    while (IsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    std::uint64_t value = 0;
    for (int digit; (digit = HexValue(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

int IsNewInstallationValue(const char* pValue, std::size_t cb) {
    if (!pValue) return 0;
    static const char kTrue[] = "true";
    std::size_t n = 0;
    while (n < cb && pValue[n] != '\0') ++n;
    if (n != sizeof kTrue - 1) return 0;
    for (std::size_t i = 0; i < n; ++i)
        if (AsciiLower(pValue[i]) != kTrue[i]) return 0;
    return 1;
}

int JoinSourcePath(const char* szDir, const char* szName, char* out, std::size_t cbOut) {
    if (!out || cbOut == 0) return 0;
    if (!szDir) szDir = "";
    if (!szName) szName = "";
    std::size_t nDir = std::strlen(szDir), nName = std::strlen(szName);
    if (nDir + nName + 1 > cbOut) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, szDir, nDir);
    std::memcpy(out + nDir, szName, nName + 1);
    return 1;
}

int IsAbsoluteDirectory(const char* szDir) {
    if (!szDir) return 0;
    char c = AsciiLower(szDir[0]);
    if (c >= 'a' && c <= 'z' && szDir[1] == ':') return IsSlash(szDir[2]) ? 1 : 0;
    if (!IsSlash(szDir[0]) || !IsSlash(szDir[1])) return 0;
    // A share root needs a server name and a share name.
    const char* p = szDir + 2;
    const char* pServer = p;
    while (*p && !IsSlash(*p)) ++p;
    if (p == pServer || !*p) return 0;
    ++p;
    return *p && !IsSlash(*p) ? 1 : 0;
}

int ChooseSourceDirectory(const char* szSrcDir, const char* szModulePath, char* out, std::size_t cbOut) {
    if (!out || cbOut == 0) return 0;
    out[0] = '\0';
    if (IsAbsoluteDirectory(szSrcDir)) return JoinSourcePath(szSrcDir, "", out, cbOut);
    if (!IsAbsoluteDirectory(szModulePath)) return 0;
    std::size_t nFolder = 0;  // the module's folder: up to its last slash, which is kept
    for (std::size_t i = 0; szModulePath[i]; ++i)
        if (IsSlash(szModulePath[i])) nFolder = i + 1;
    if (nFolder >= cbOut) return 0;
    std::memcpy(out, szModulePath, nFolder);
    out[nFolder] = '\0';
    if (IsAbsoluteDirectory(out)) return 1;
    out[0] = '\0';
    return 0;
}

const char* ResurgoTextKey(ResurgoText id) { return kTexts[id].szKey; }

const char* ResurgoTextDefault(ResurgoText id) { return kTexts[id].szDefault; }

void ReadResurgoText(ProfileStringReader pRead, const char* szIniPath, ResurgoText id, char* out) {
    if (!pRead || !szIniPath) {
        CopyBounded(kTexts[id].szDefault, out, RESURGO_TEXT_SIZE);
        return;
    }
    char szLanguage[RESURGO_TEXT_SIZE];
    pRead("RESURGO", "Language", "English", szLanguage, RESURGO_TEXT_SIZE, szIniPath);
    szLanguage[RESURGO_TEXT_SIZE - 1] = '\0';
    pRead(szLanguage, kTexts[id].szKey, kTexts[id].szDefault, out, RESURGO_TEXT_SIZE, szIniPath);
    out[RESURGO_TEXT_SIZE - 1] = '\0';
}
