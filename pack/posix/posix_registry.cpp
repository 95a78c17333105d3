// The Linux seam's registry: a store of keys and default values in a text file.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pack/posix/posix_path.h"
#include "pack/posix/posix_system.h"
#include "pack/posix/posix_text.h"

namespace {

// Keeps a small registry in one text file: a call reads the whole store into lines, and a change
// builds the new text from them and writes the file anew. Key lines and named-value lines share
// the file, told apart by a leading "=" on the latter. Because that mark stays in StoreLine::key,
// a search for a key line passes over value lines, which only ParseValueLine takes apart. Nothing
// is cached between calls, so a read sees what the last write left in the file.
std::string FullKey(RegistryRoot eRoot, const char* pszKeyPath) {
    std::string key = REGISTRY_ROOT_NAMES[eRoot];
    if (pszKeyPath && *pszKeyPath) {
        key += '\\';
        key += pszKeyPath;
    }
    return key;
}

// Lengths are passed along, so a key matches as a whole, never as a prefix.
bool SameKey(const std::string& a, const std::string& b) { return EqualsNoCase(a.data(), a.size(), b.data(), b.size()); }

struct StoreLine {
    std::string key;
    std::string value;
    // Tells a key with an empty default (tab, then nothing) from a key without one (no tab).
    bool bHasValue;
};

std::vector<StoreLine> ReadStore(const std::string& path) {
    std::vector<StoreLine> lines;
    // An empty path reads as an empty registry.
    if (path.empty()) return lines;
    std::istringstream in(ReadWholeFile(path.c_str(), nullptr));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t nTab = line.find('\t');
        StoreLine s;
        // Only the first tab splits; without one, substr(0, npos) takes the whole line as the key.
        // For a named value the later tabs stay in value, for ParseValueLine to split.
        s.key = line.substr(0, nTab);
        s.bHasValue = nTab != std::string::npos;
        if (s.bHasValue) s.value = line.substr(nTab + 1);
        lines.push_back(s);
    }
    return lines;
}

// A named value's line: "=", the key, the name, the type and the bytes in hex, split by tabs.
struct ValueLine {
    std::string key;
    std::string name;
    uint32_t dwType;
    std::string bytes;
};

// For "=HKEY_LOCAL_MACHINE\K", "Size", "4" and "0a00" split by tabs, gives that key without "=",
// the name Size, type 4 and the two bytes 0a 00. On false *pValue may be partly filled, so use it
// only after true.
bool ParseValueLine(const StoreLine& s, ValueLine* pValue) {
    if (s.key.empty() || s.key[0] != '=' || !s.bHasValue) return false;
    pValue->key = s.key.substr(1);
    size_t nName = s.value.find('\t');
    // A missing first tab carries npos over, so the one test below covers both tabs.
    size_t nType = nName == std::string::npos ? nName : s.value.find('\t', nName + 1);
    if (nType == std::string::npos) return false;
    pValue->name = s.value.substr(0, nName);
    pValue->dwType = static_cast<uint32_t>(std::strtoul(s.value.c_str() + nName + 1, nullptr, 10));
    const std::string hex = s.value.substr(nType + 1);
    if (hex.size() % 2 != 0) return false;
    pValue->bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char sz[3] = {hex[i], hex[i + 1], '\0'};
        char* pEnd = nullptr;
        unsigned long n = std::strtoul(sz, &pEnd, 16);
        // Both characters must be used up: "4g" stops after one and the line is refused.
        if (pEnd != sz + 2) return false;
        pValue->bytes += static_cast<char>(n);
    }
    return true;
}

bool WriteStore(const std::string& path, const std::string& text) {
    std::ofstream out(PosixPath(path.c_str()).c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

// The inverse of ReadStore's split: the tab is written back only when the line had one.
std::string StoreText(const StoreLine& s) { return s.key + (s.bHasValue ? "\t" + s.value : std::string()) + "\n"; }

}  // namespace

// Lines other than the old value are copied unchanged, and the new value goes to the end. Null
// pData just leaves the old one out.
int PosixSystem::SetRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                                  const void* pData, uint32_t nSize) {
    if (m_registryFile.empty()) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    std::string text;
    bool bKeyThere = false;
    for (const StoreLine& s : ReadStore(m_registryFile)) {
        ValueLine value;
        if (ParseValueLine(s, &value) && SameKey(value.key, key) && SameKey(value.name, pszName)) continue;
        if (SameKey(s.key, key)) bKeyThere = true;
        text += StoreText(s);
    }
    // ReadRegistryDefault doesn't count a value line as its key, so the key gets a line of its
    // own.
    if (!bKeyThere) text += key + "\n";
    if (pData) {
        static const char HEX[] = "0123456789abcdef";
        text += "=" + key + "\t" + pszName + "\t" + std::to_string(dwType) + "\t";
        // Unsigned bytes keep the shift within HEX's sixteen digits: 0x4f gives "4", then "f".
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        for (uint32_t i = 0; i < nSize; ++i) {
            text += HEX[p[i] >> 4];
            text += HEX[p[i] & 15];
        }
        text += "\n";
    }
    return WriteStore(m_registryFile, text) ? 1 : 0;
}

int PosixSystem::ReadRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t* pdwType,
                                   void* pData, uint32_t* pnSize) {
    // The cast turns a negative root into a large number, so one test guards the name table in
    // FullKey.
    if (static_cast<unsigned>(eRoot) > ROOT_DYN_DATA) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    for (const StoreLine& s : ReadStore(m_registryFile)) {
        ValueLine value;
        if (!ParseValueLine(s, &value) || !SameKey(value.key, key) || !SameKey(value.name, pszName)) continue;
        // -1 means the value is there but the buffer is too small; *pnSize is left as it was.
        if (value.bytes.size() > *pnSize) return -1;
        std::memcpy(pData, value.bytes.data(), value.bytes.size());
        *pdwType = value.dwType;
        *pnSize = static_cast<uint32_t>(value.bytes.size());
        return 1;
    }
    return 0;
}

// The old key line is dropped and the new one appended; named values stay, as their lines start
// with "=". With null pszValue an earlier default goes too.
int PosixSystem::WriteRegistryLine(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
    if (m_registryFile.empty()) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    std::string text;
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) continue;
        text += StoreText(s);
    }
    text += key;
    if (pszValue) {
        text += '\t';
        text += pszValue;
    }
    text += '\n';
    return WriteStore(m_registryFile, text) ? 1 : 0;
}

int PosixSystem::SetRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
    // Null becomes an empty default, since null would write a key without one.
    return WriteRegistryLine(eRoot, pszKeyPath, pszValue ? pszValue : "");
}

int PosixSystem::CreateRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
    return WriteRegistryLine(eRoot, pszKeyPath, nullptr);
}

int PosixSystem::ReadRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, char* pszOut,
                                     uint32_t nOutSize, RegistryApi eApi) {
    if (nOutSize == 0) return 0;
    pszOut[0] = '\0';
    if (static_cast<unsigned>(eRoot) > ROOT_DYN_DATA) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    bool bKeyExists = false;
    const StoreLine* pFound = nullptr;
    // Held in a variable because pFound points into it after the loop.
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) {
            bKeyExists = true;
            // With several lines for one key, the last that has a value wins.
            if (s.bHasValue) pFound = &s;
        } else if (s.key.size() > key.size() && s.key[key.size()] == '\\' &&
                   EqualsNoCase(s.key.data(), key.size(), key.data(), key.size())) {
            bKeyExists = true;  // a key above a stored one
        }
    }
    if (!bKeyExists) return 0;
    // Without a default value the classic call reads the empty text, the newer one fails.
    if (!pFound) return eApi == REGAPI_CLASSIC ? 1 : 0;
    // A value that doesn't fit is not cut: "abc" needs nOutSize 4, and with 3 the call returns 0
    // and leaves an empty text.
    if (pFound->value.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, pFound->value.c_str(), pFound->value.size() + 1);
    return 1;
}

int PosixSystem::WriteRegistryValue(RegistryRoot eRoot, const char* pszKeyPath, const char* pszName, uint32_t dwType,
                                    const void* pData, uint32_t nSize) {
    // Null data is refused here, as SetRegistryValue would take it as a removal.
    return pData ? SetRegistryValue(eRoot, pszKeyPath, pszName, dwType, pData, nSize) : 0;
}

int PosixSystem::DeleteRegistryKey(RegistryRoot eRoot, const char* pszKeyPath) {
    if (m_registryFile.empty()) return 0;
    const std::string key = FullKey(eRoot, pszKeyPath);
    std::string text;
    bool bThere = false;
    for (const StoreLine& s : ReadStore(m_registryFile)) {
        ValueLine value;
        // Matches the key's own line and its named values alike; lines of keys below it are kept,
        // so the key still exists as their parent.
        const bool bOfKey = ParseValueLine(s, &value) ? SameKey(value.key, key) : SameKey(s.key, key);
        bThere = bThere || bOfKey;
        if (!bOfKey) text += StoreText(s);
    }
    // A key that isn't stored counts as deleted, and the file is not written.
    return !bThere || WriteStore(m_registryFile, text) ? 1 : 0;
}
