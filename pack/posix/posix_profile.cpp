// The Linux seam's profile strings: an INI reader with the rules of the Windows profile functions
// (trimming, one pair of quotes, section and key lists, defaults, buffer limits), and the writer of one key.
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pack/posix/posix_path.h"
#include "pack/posix/posix_system.h"
#include "pack/posix/posix_text.h"

namespace {

// Blanks as the profile functions trim them: C white space and ^Z (a DOS end of file).
bool IsProfileSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1a;
}

struct ProfileKey {
    std::string name;
    std::string value;
    bool bHasValue;  // the line had "="
};

struct ProfileSection {
    std::string name;  // empty for the keys before the first section line
    std::deque<ProfileKey> keys;  // grows without moving the keys it holds
    std::unordered_map<std::string, size_t> firstKey;  // lower-case name -> its first key
};

std::string LowerText(const char* p, size_t n) {
    std::string s(p, n);
    for (char& c : s) c = LowerAscii(c);
    return s;
}

// Splits the file's text into sections and keys, line by line, as the profile functions do.
std::vector<ProfileSection> ParseProfile(const std::string& text) {
    std::vector<ProfileSection> sections(1);
    size_t nPos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) nPos = 3;
    const ProfileKey* pPrevKey = nullptr;
    while (nPos < text.size()) {
        // A line ends at a line feed or a carriage return, alone or in a run.
        size_t nEnd = text.find_first_of("\r\n", nPos);
        if (nEnd == std::string::npos) nEnd = text.size();
        size_t nNext = text.find_first_not_of("\r\n", nEnd);
        if (nNext == std::string::npos) nNext = text.size();
        const char* pStart = text.data() + nPos;
        const char* pEnd = text.data() + nEnd;
        nPos = nNext;
        while (pStart < pEnd && IsProfileSpace(*pStart)) ++pStart;
        while (pEnd > pStart && IsProfileSpace(pEnd[-1])) --pEnd;
        if (pStart >= pEnd) continue;

        if (*pStart == '[') {
            // The name runs to the last "]" of the line; a line without one is read as a key.
            const char* pClose = pEnd;
            while (pClose > pStart && pClose[-1] != ']') --pClose;
            if (pClose > pStart) {
                // The name between the brackets, trimmed.
                const char* pName = pStart + 1;
                const char* pNameEnd = pClose - 1;
                while (pName < pNameEnd && IsProfileSpace(*pName)) ++pName;
                while (pNameEnd > pName && IsProfileSpace(pNameEnd[-1])) --pNameEnd;
                ProfileSection section;
                section.name.assign(pName, pNameEnd);
                sections.push_back(std::move(section));
                pPrevKey = nullptr;
                continue;
            }
        }

        ProfileKey key;
        const char* pEqual = static_cast<const char*>(std::memchr(pStart, '=', pEnd - pStart));
        if (pEqual) {
            const char* pNameEnd = pEqual;
            while (pNameEnd > pStart && IsProfileSpace(pNameEnd[-1])) --pNameEnd;
            const char* pValue = pEqual + 1;
            while (pValue < pEnd && IsProfileSpace(*pValue)) ++pValue;
            key.name.assign(pStart, pNameEnd);
            key.value.assign(pValue, pEnd);
            key.bHasValue = true;
        } else {
            key.name.assign(pStart, pEnd);
            key.bHasValue = false;
        }
        // Lines with an empty name directly after one another count once.
        if (!key.name.empty() || !pPrevKey || !pPrevKey->name.empty()) {
            sections.back().keys.push_back(std::move(key));
            pPrevKey = &sections.back().keys.back();
        }
    }
    for (ProfileSection& section : sections) {
        section.firstKey.reserve(section.keys.size());
        for (size_t i = 0; i < section.keys.size(); ++i)
            section.firstKey.emplace(LowerText(section.keys[i].name.data(), section.keys[i].name.size()), i);
    }
    return sections;
}

// Copies a value into the buffer of nLen characters, cutting it to fit; with bStripQuote one pair
// of enclosing quotes (both ' or both ") is removed, the closing one only when it was copied.
void CopyEntry(char* pszOut, const char* pszValue, uint32_t nLen, bool bStripQuote) {
    if (nLen == 0) return;
    bool bQuote = false;
    if (bStripQuote && (*pszValue == '\'' || *pszValue == '"')) {
        size_t n = std::strlen(pszValue);
        if (pszValue[1] && pszValue[n - 1] == *pszValue) {
            bQuote = true;
            ++pszValue;
        }
    }
    size_t n = std::strlen(pszValue);
    size_t nCopy = n < nLen - 1 ? n : nLen - 1;
    std::memcpy(pszOut, pszValue, nCopy);
    pszOut[nCopy] = '\0';
    if (bQuote && nLen >= n && nCopy > 0) pszOut[nCopy - 1] = '\0';
}

const ProfileSection* FindSection(const std::vector<ProfileSection>& sections, const char* pszName,
                                  bool bTrim) {
    const char* p = pszName;
    size_t n = std::strlen(p);
    if (bTrim) {
        while (n > 0 && IsProfileSpace(*p)) ++p, --n;
        while (n > 0 && IsProfileSpace(p[n - 1])) --n;
    }
    // The empty name reaches the keys before the first section line.
    for (const ProfileSection& s : sections)
        if (EqualsNoCase(s.name.data(), s.name.size(), p, n)) return &s;
    return nullptr;
}

// Section names, each terminated, the list ended by a second NUL; cut as the profile functions cut.
uint32_t SectionNames(const std::vector<ProfileSection>& sections, char* pszOut, uint32_t nLen) {
    if (nLen == 0) return 0;
    if (nLen == 1) {
        pszOut[0] = '\0';
        return 0;
    }
    uint32_t nLeft = nLen - 1;
    char* p = pszOut;
    for (const ProfileSection& s : sections) {
        if (s.name.empty()) continue;
        uint32_t nName = static_cast<uint32_t>(s.name.size()) + 1;
        if (nName >= nLeft) {
            if (nLeft > 0) {
                std::memcpy(p, s.name.data(), nLeft - 1);
                p += nLeft - 1;
                *p++ = '\0';
            }
            *p = '\0';
            return nLen - 2;
        }
        std::memcpy(p, s.name.c_str(), nName);
        p += nName;
        nLeft -= nName;
    }
    *p = '\0';
    return static_cast<uint32_t>(p - pszOut);
}

// Key names of a section (lines with "=", no comments), listed like the section names.
uint32_t KeyNames(const ProfileSection* pSection, char* pszOut, uint32_t nLen) {
    if (!pSection) {
        pszOut[0] = '\0';
        if (nLen > 1) pszOut[1] = '\0';
        return 0;
    }
    uint32_t nOld = nLen;
    char* p = pszOut;
    for (const ProfileKey& k : pSection->keys) {
        if (nLen <= 2) break;
        // Comments and lines without "=" are not keys; an empty name is listed as an empty text.
        if ((!k.name.empty() && k.name[0] == ';') || !k.bHasValue) continue;
        CopyEntry(p, k.name.c_str(), nLen - 1, false);
        uint32_t n = static_cast<uint32_t>(std::strlen(p)) + 1;
        nLen -= n;
        p += n;
        if (nLen < 2) break;
    }
    *p = '\0';
    if (nLen <= 1) {
        if (p > pszOut) p[-1] = '\0';
        return nOld >= 2 ? nOld - 2 : 0;
    }
    return nOld - nLen;
}

uint32_t ProfileWide(const std::vector<ProfileSection>& sections, const char* pszSection, const char* pszKey,
                     const char* pszDefault, char* pszOut, uint32_t nOutSize) {
    if (!pszSection) return SectionNames(sections, pszOut, nOutSize);
    const std::string def = pszDefault;
    if (pszKey) {
        const char* pszValue = def.c_str();
        if (const ProfileSection* pSection = FindSection(sections, pszSection, true)) {
            const char* p = pszKey;
            size_t n = std::strlen(p);
            while (n > 0 && IsProfileSpace(*p)) ++p, --n;
            while (n > 0 && IsProfileSpace(p[n - 1])) --n;
            auto it = pSection->firstKey.find(LowerText(p, n));
            if (it != pSection->firstKey.end() && pSection->keys[it->second].bHasValue)
                pszValue = pSection->keys[it->second].value.c_str();
        }
        CopyEntry(pszOut, pszValue, nOutSize, true);
        return static_cast<uint32_t>(std::strlen(pszOut));
    }
    uint32_t nResult = KeyNames(FindSection(sections, pszSection, false), pszOut, nOutSize);
    if (!pszOut[0]) {
        CopyEntry(pszOut, def.c_str(), nOutSize, true);
        nResult = static_cast<uint32_t>(std::strlen(pszOut));
    }
    return nResult;
}

// The answer of the profile function for a file of these sections.
uint32_t ProfileAnswer(const std::vector<ProfileSection>& sections, const char* pszSection, const char* pszKey,
                       const char* pszDefault, char* pszOut, uint32_t nOutSize) {
    if (!pszOut || nOutSize == 0) return 0;
    // Trailing blanks of the default are dropped.
    std::string def = pszDefault ? pszDefault : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();
    // The text is made at full width first; the caller's buffer then receives the result and its
    // terminator only, so a cut list ends in one NUL, not two, as the ANSI profile function gives it.
    std::vector<char> work(nOutSize, '\0');
    uint32_t nResult = ProfileWide(sections, pszSection, pszKey, def.c_str(), work.data(), nOutSize);
    uint32_t nCopy = nResult + 1 < nOutSize ? nResult + 1 : nOutSize;
    std::memcpy(pszOut, work.data(), nCopy);
    return nResult;
}

}  // namespace

struct ProfileText::Parsed {
    std::vector<ProfileSection> sections;
};

ProfileText::ProfileText(const std::string& text) : m_pParsed(new Parsed{ParseProfile(text)}) {}

ProfileText::~ProfileText() {}

uint32_t ProfileText::Get(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszOut,
                          uint32_t nOutSize) const {
    return ProfileAnswer(m_pParsed->sections, pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

uint32_t ProfileStringFromText(const std::string& text, const char* pszSection, const char* pszKey,
                               const char* pszDefault, char* pszOut, uint32_t nOutSize) {
    return ProfileText(text).Get(pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

uint32_t PosixSystem::ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                                       char* pszOut, uint32_t nOutSize, const char* pszFile) {
    std::string text = pszFile ? ReadWholeFile(pszFile, nullptr) : std::string();
    // The file read last stays parsed while its text is unchanged: a batch file is read once per key,
    // and parsing it each time would make a section of thousands of keys cost their square.
    if (!m_pProfile || m_profileText != text) {
        m_pProfile = std::make_shared<ProfileText>(text);
        m_profileText.swap(text);
    }
    return m_pProfile->Get(pszSection, pszKey, pszDefault, pszOut, nOutSize);
}

namespace {

// The name of a section line ("[name]", blanks around it trimmed), or false for any other line.
bool SectionLineName(const std::string& line, std::string* pName) {
    size_t nStart = 0, nEnd = line.size();
    while (nStart < nEnd && IsProfileSpace(line[nStart])) ++nStart;
    while (nEnd > nStart && IsProfileSpace(line[nEnd - 1])) --nEnd;
    if (nStart == nEnd || line[nStart] != '[') return false;
    size_t nClose = line.rfind(']', nEnd - 1);
    if (nClose == std::string::npos || nClose <= nStart) return false;
    size_t nNameStart = nStart + 1, nNameEnd = nClose;
    while (nNameStart < nNameEnd && IsProfileSpace(line[nNameStart])) ++nNameStart;
    while (nNameEnd > nNameStart && IsProfileSpace(line[nNameEnd - 1])) --nNameEnd;
    *pName = line.substr(nNameStart, nNameEnd - nNameStart);
    return true;
}

// True when the line is a key line ("name=value") of this name, compared without regard to case.
bool IsKeyLine(const std::string& line, const char* pszKey) {
    size_t nEqual = line.find('=');
    if (nEqual == std::string::npos) return false;
    size_t nStart = 0, nEnd = nEqual;
    while (nStart < nEnd && IsProfileSpace(line[nStart])) ++nStart;
    while (nEnd > nStart && IsProfileSpace(line[nEnd - 1])) --nEnd;
    return EqualsNoCase(line.data() + nStart, nEnd - nStart, pszKey, std::strlen(pszKey));
}

}  // namespace

int PosixSystem::WriteProfileText(const char* pszSection, const char* pszKey, const char* pszValue,
                                  const char* pszFile) {
    if (!pszSection || !pszKey || !pszValue || !pszFile) return 0;
    std::vector<std::string> lines;
    std::string text = ReadWholeFile(pszFile, nullptr);
    for (size_t nPos = 0; nPos < text.size();) {
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string::npos) nEnd = text.size();
        std::string line = text.substr(nPos, nEnd - nPos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        nPos = nEnd + 1;
    }

    const std::string keyLine = std::string(pszKey) + "=" + pszValue;
    size_t nSection = lines.size();
    std::string name;
    for (size_t i = 0; i < lines.size() && nSection == lines.size(); ++i)
        if (SectionLineName(lines[i], &name) && EqualsNoCase(name.data(), name.size(), pszSection, std::strlen(pszSection)))
            nSection = i;
    if (nSection == lines.size()) {
        lines.push_back(std::string("[") + pszSection + "]");
        lines.push_back(keyLine);
    } else {
        size_t nInsert = nSection + 1;  // after the section's last line that is not blank
        bool bReplaced = false;
        for (size_t i = nSection + 1; i < lines.size() && !SectionLineName(lines[i], &name); ++i) {
            if (IsKeyLine(lines[i], pszKey)) {
                lines[i] = keyLine;
                bReplaced = true;
                break;
            }
            if (lines[i].find_first_not_of(" \t") != std::string::npos) nInsert = i + 1;
        }
        if (!bReplaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(nInsert), keyLine);
    }

    // Written whole beside the file and renamed onto it.
    PosixPath path(pszFile);
    std::string temporary = std::string(path.c_str()) + ".writing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\r\n";
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return 0;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return 0;
    }
    return 1;
}
