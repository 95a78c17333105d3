// The Linux seam's registry: a store of keys and default values in a text file.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pack/posix/posix_path.h"
#include "pack/posix/posix_system.h"
#include "pack/posix/posix_text.h"

namespace {

std::string FullKey(RegistryRoot eRoot, const char* pszKeyPath) {
    std::string key = REGISTRY_ROOT_NAMES[eRoot];
    if (pszKeyPath && *pszKeyPath) {
        key += '\\';
        key += pszKeyPath;
    }
    return key;
}

bool SameKey(const std::string& a, const std::string& b) { return EqualsNoCase(a.data(), a.size(), b.data(), b.size()) != 0; }

struct StoreLine {
    std::string key;
    std::string value;
    bool bHasValue;
};

std::vector<StoreLine> ReadStore(const std::string& path) {
    std::vector<StoreLine> lines;
    if (path.empty()) return lines;
    std::istringstream in(ReadWholeFile(path.c_str(), nullptr));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t nTab = line.find('\t');
        StoreLine s;
        s.key = line.substr(0, nTab);
        s.bHasValue = nTab != std::string::npos;
        if (s.bHasValue) s.value = line.substr(nTab + 1);
        lines.push_back(s);
    }
    return lines;
}

}  // namespace

int PosixSystem::WriteRegistryLine(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
    if (m_registryFile.empty()) return 0;
    std::string key = FullKey(eRoot, pszKeyPath);
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    std::string text;
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) continue;
        text += s.key;
        if (s.bHasValue) text += '\t' + s.value;
        text += '\n';
    }
    text += key;
    if (pszValue) {
        text += '\t';
        text += pszValue;
    }
    text += '\n';
    std::ofstream out(PosixPath(m_registryFile.c_str()).c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 1 : 0;
}

int PosixSystem::SetRegistryDefault(RegistryRoot eRoot, const char* pszKeyPath, const char* pszValue) {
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
    std::vector<StoreLine> lines = ReadStore(m_registryFile);
    for (const StoreLine& s : lines) {
        if (SameKey(s.key, key)) {
            bKeyExists = true;
            if (s.bHasValue) pFound = &s;
        } else if (s.key.size() > key.size() && s.key[key.size()] == '\\' &&
                   EqualsNoCase(s.key.data(), key.size(), key.data(), key.size())) {
            bKeyExists = true;  // a key above a stored one
        }
    }
    if (!bKeyExists) return 0;
    // Without a default value the classic call reads the empty text, the newer one fails.
    if (!pFound) return eApi == REGAPI_CLASSIC ? 1 : 0;
    if (pFound->value.size() + 1 > nOutSize) return 0;
    std::memcpy(pszOut, pFound->value.c_str(), pFound->value.size() + 1);
    return 1;
}
