// The records of installed languages: their list files, and the detection key that mirrors each.
#include "pack/installed.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pack/fileio.h"
#include "pack/name_fold.h"
#include "pack/pack.h"
#include "pack/pack_crypto.h"
#include "pack/path.h"

namespace {

// The first line of a list must be exactly these two fields parted by a tab. ParseRecord refuses
// another version outright, so changing RECORD_VERSION makes every list already on disk read as
// damaged.
const char RECORD_MAGIC[] = "PUNCTALOC-INSTALLED";
const char RECORD_VERSION[] = "1";
// A list file larger than this is none of ours (tens of thousands of paths fit many times over).
const int64_t RECORD_MAX = 256 << 20;

// Eight lowercase digits, padded with zeros: a CRC of 0xab gives "000000ab". ParseRecord compares
// the End field with this as text, so the width and the letter case are part of the format.
std::string Crc32Text(const std::string& text) {
    char sz[16];
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    std::snprintf(sz, sizeof sz, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
    return sz;
}

// A field of a record: a path or a title, which holds no control character (tabs and line ends included).
bool Plain(const std::string& text) {
    // The cast matters where char is signed: a byte such as 0xC3 in a non-ASCII path would
    // otherwise be negative, count as below 0x20 and make the path unacceptable.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return !text.empty();
}

// Empty fields are kept, so a line with n tabs always yields n + 1 fields and an empty line yields
// one empty field. ParseRecord relies on this count: "File", size, CRC and path must come out as
// exactly four.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t nStart = 0;
    for (size_t nTab; (nTab = line.find('\t', nStart)) != std::string::npos; nStart = nTab + 1)
        fields.push_back(line.substr(nStart, nTab - nStart));
    fields.push_back(line.substr(nStart));
    return fields;
}

bool ReadWhole(SystemSeam& system, const std::string& path, std::string* pText) {
    int64_t nLength = -1;
    PackFile* pFile = PackOpenToRead(system.Files(), path.c_str(), &nLength);
    if (!pFile) return false;
    // The length is checked before the buffer is sized, so an oversized file costs no memory. An
    // empty file succeeds with an empty text, which ParseRecord then refuses because it has no End
    // line. After a short read the result is false and pText holds unusable content.
    bool bWhole = nLength >= 0 && nLength <= RECORD_MAX;
    if (bWhole) {
        pText->resize(static_cast<size_t>(nLength));
        bWhole = nLength == 0 || PackRead(&(*pText)[0], pText->size(), pFile) == pText->size();
    }
    PackClose(pFile);
    return bWhole;
}

// The callback for ListFiles: pUser must point to a vector of std::string, into which each name is
// copied.
void AddName(const char* pszName, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pszName); }

bool WriteText(SystemSeam& system, RegistryRoot eRoot, const std::string& key, const char* pszName,
               const std::string& value) {
    // The size given for a REG_SZ value counts its terminating null, hence the + 1: "abc" is
    // written as 4 bytes.
    return system.WriteRegistryValue(eRoot, key.c_str(), pszName, REGTYPE_SZ, value.c_str(),
                                     static_cast<uint32_t>(value.size() + 1)) != 0;
}

}  // namespace

std::string HexText(const unsigned char* pBytes, size_t nBytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < nBytes; ++i) {
        // High half of the byte first, so 0x1f becomes "1f".
        text += DIGITS[pBytes[i] >> 4];
        text += DIGITS[pBytes[i] & 15];
    }
    return text;
}

// Makes a title fit for one field of a list line: "A\tB" becomes "A B". FindInstalledRecord passes
// both sides of its comparison's wanted title through here, so a lookup with the raw title still
// finds its record. An empty title stays empty, and ParseRecord accepts no such record.
std::string RecordTitle(const char* pszTitle) {
    std::string title = pszTitle;
    for (char& c : title)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return title;
}

std::string DetectionKeyPath(const std::string& title) {
    std::string key = INSTALLED_KEY "\\";
    // A backslash would split the title into nested registry keys, so "A\B" is kept under the
    // single key "A_B".
    for (char c : title) key += c == '\\' ? '_' : c;
    return key;
}

std::string RecordFileName(const std::string& title) {
    // Hashing the folded title gives spellings that fold alike the same list file.
    const std::string folded = FoldName(title);
    unsigned char digest[SHA256_SIZE];
    if (!CryptoSha256(folded.data(), folded.size(), digest)) {
        // Without the platform's hash the name still tells titles apart as well as a CRC can.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(folded.data()), static_cast<uInt>(folded.size()));
        std::memset(digest, 0, sizeof digest);
        // The CRC fills the first four bytes, lowest first, and the rest stay zero: 0x12345678
        // gives the name "7856341200000000" before the suffix.
        for (int i = 0; i < 4; ++i) digest[i] = static_cast<unsigned char>(crc >> (8 * i));
    }
    // Eight of the digest's bytes make a name of 16 digits. The name alone does not prove the
    // title, which is why FindInstalledRecord also compares the title inside the list.
    return HexText(digest, 8) + RECORD_SUFFIX;
}

// The writing half of the format that ParseRecord reads; a new kind of line must be added to both,
// since the parser refuses lines it does not know. Fields are written as they are, so a tab or
// line end in one would break its line.
std::string RecordText(const InstalledRecord& r) {
    std::string text = std::string(RECORD_MAGIC) + "\t" + RECORD_VERSION + "\r\n";
    text += "Title\t" + r.title + "\r\n";
    text += "Pack\t" + r.packPath + "\r\n";
    text += "Sha256\t" + r.sha256 + "\r\n";
    text += "Installed\t" + r.date + "\r\n";
    for (const std::string& folder : r.folders) text += "Folder\t" + folder + "\r\n";
    for (const RecordedFile& f : r.files) {
        char sz[64];
        // The path comes last and is appended outside the buffer, so its length does not matter
        // here. A file of 5 bytes with CRC 0xab gives "File", 5, 000000ab and the path, parted by
        // tabs.
        std::snprintf(sz, sizeof sz, "File\t%lld\t%08lx\t", static_cast<long long>(f.nSize),
                      static_cast<unsigned long>(f.nCrc));
        text += sz + f.path + "\r\n";
    }
    // The last line seals what comes before it: a list cut short or changed is no record.
    text += "End\t" + Crc32Text(text) + "\r\n";
    return text;
}

// Works on a local record and moves it into pRecord only at the end, so a refused text leaves the
// caller's record as it was. After the heading the lines may come in any order, but End must close
// them; a repeated Title or Pack line replaces the earlier one.
bool ParseRecord(const std::string& text, InstalledRecord* pRecord) {
    InstalledRecord r;
    // The text does not name its own file, so the caller's listPath is carried over before the
    // whole record is replaced.
    r.listPath = pRecord->listPath;
    size_t nStart = 0;
    bool bEnded = false;
    int nLine = 0;
    while (nStart < text.size() && !bEnded) {
        size_t nFeed = text.find('\n', nStart);
        // Every line, End included, must finish with a line feed; a last line without one means
        // the text was cut short.
        if (nFeed == std::string::npos) return false;
        std::string line = text.substr(nStart, nFeed - nStart);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = SplitTabs(line);
        if (nLine++ == 0) {
            if (f.size() != 2 || f[0] != RECORD_MAGIC || f[1] != RECORD_VERSION) return false;
        } else if (f.size() == 2 && f[0] == "Title" && Plain(f[1])) {
            r.title = f[1];
        } else if (f.size() == 2 && f[0] == "Pack" && Plain(f[1])) {
            r.packPath = f[1];
        } else if (f.size() == 2 && f[0] == "Sha256") {
            r.sha256 = f[1];
        } else if (f.size() == 2 && f[0] == "Installed") {
            r.date = f[1];
        } else if (f.size() == 2 && f[0] == "Folder" && Plain(f[1])) {
            r.folders.push_back(f[1]);
        } else if (f.size() == 4 && f[0] == "File" && Plain(f[3]) && f[2].size() == 8) {
            char* pEnd = nullptr;
            RecordedFile file;
            file.nSize = std::strtoll(f[1].c_str(), &pEnd, 10);
            // The empty field needs its own test: strtoll would return 0 and stop at the
            // terminator, just as after a valid "0". Trailing characters, as in "12x", are caught
            // by *pEnd.
            if (f[1].empty() || *pEnd || file.nSize < 0) return false;
            file.nCrc = static_cast<uint32_t>(std::strtoul(f[2].c_str(), &pEnd, 16));
            if (*pEnd) return false;
            file.path = f[3];
            r.files.push_back(std::move(file));
        } else if (f.size() == 2 && f[0] == "End") {
            // nStart is where the End line begins, so the CRC covers every byte before it, line
            // ends included, exactly as RecordText computed it.
            if (f[1] != Crc32Text(text.substr(0, nStart))) return false;
            bEnded = true;
        } else {
            return false;
        }
        nStart = nFeed + 1;
    }
    // Title and pack path are required, while a list without files, folders, hash or date is still
    // accepted.
    if (!bEnded || r.title.empty() || r.packPath.empty()) return false;
    *pRecord = std::move(r);
    return true;
}

// The first directory that holds the file decides: if that list is damaged, the later directories
// are not tried. listPath is set before parsing, so with RECORD_DAMAGED the caller still learns
// which file is at fault.
RecordLookup FindInstalledRecord(SystemSeam& system, const std::string& title, InstalledRecord* pRecord) {
    const std::string name = RecordFileName(RecordTitle(title.c_str()));
    for (const std::string& dir : RecordDirectories(system)) {
        const std::string path = dir + name;
        if (!system.FileExists(path.c_str())) continue;
        pRecord->listPath = path;
        std::string text;
        if (!ReadWhole(system, path, &text) || !ParseRecord(text, pRecord) ||
            !SameName(pRecord->title.c_str(), RecordTitle(title.c_str()).c_str()))
            return RECORD_DAMAGED;
        return RECORD_FOUND;
    }
    return RECORD_NONE;
}

// Unlike FindInstalledRecord, this leaves out lists that cannot be read or parsed without
// reporting them. A title with a list in two directories appears twice, told apart by listPath.
std::vector<InstalledRecord> ListInstalledRecords(SystemSeam& system) {
    std::vector<InstalledRecord> records;
    for (const std::string& dir : RecordDirectories(system)) {
        std::vector<std::string> names;
        system.ListFiles((dir + "*" RECORD_SUFFIX).c_str(), AddName, &names);
        for (const std::string& name : names) {
            InstalledRecord r;
            r.listPath = dir + name;
            std::string text;
            if (ReadWhole(system, r.listPath, &text) && ParseRecord(text, &r)) records.push_back(std::move(r));
        }
    }
    return records;
}

// The order of the indexes is the order of the search in FindInstalledRecord. A folder the seam
// cannot supply is skipped, so a position in the result need not equal its index. File names are
// appended directly, so each directory must end with its separator.
std::vector<std::string> RecordDirectories(SystemSeam& system) {
    std::vector<std::string> dirs;
    for (int nIndex = 0; nIndex < RECORD_FOLDERS; ++nIndex) {
        char szDir[PATH_TEXT_SIZE];
        if (system.GetRecordDirectory(nIndex, szDir, sizeof szDir)) dirs.push_back(szDir);
    }
    return dirs;
}

bool IsRecordListPath(const std::vector<std::string>& recordDirectories, const std::string& path) {
    const size_t nFolder = PathFolderLength(path.c_str());
    const size_t nSuffix = sizeof RECORD_SUFFIX - 1;
    // The strict length test asks for at least one character between the folder and the suffix; it
    // also keeps the subtraction from running below the start of the path.
    if (path.size() <= nFolder + nSuffix || !SameName(path.c_str() + path.size() - nSuffix, RECORD_SUFFIX)) return false;
    for (const std::string& dir : recordDirectories)
        if (SameName(dir.data(), dir.size(), path.c_str(), nFolder)) return true;
    return false;
}

namespace {

// The CRC-32 of the file at a path, opened once: false when it is missing or cannot be read whole, or (with
// nWantedSize not negative) when it is not of that size, which is told without reading a byte.
bool CrcOfFile(SystemSeam& system, const std::string& path, int64_t nWantedSize, int64_t* pnSize, uint32_t* pnCrc) {
    int64_t nLength = -1;
    PackFile* pFile = PackOpenToRead(system.Files(), path.c_str(), &nLength);
    if (!pFile) return false;
    std::unique_ptr<unsigned char[]> block;
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t nRead = 0;
    if (nWantedSize < 0 || nLength == nWantedSize) {
        // Allocated only when the size is acceptable, so a null block below means either a wrong
        // size or no memory, and both give false. An empty file does get a block, reads nothing
        // and succeeds with CRC 0.
        block.reset(new (std::nothrow) unsigned char[COPY_BLOCK]);
        for (size_t n; block && (n = PackRead(block.get(), COPY_BLOCK, pFile)) > 0;) {
            crc = crc32(crc, block.get(), static_cast<uInt>(n));
            nRead += static_cast<int64_t>(n);
        }
    }
    PackClose(pFile);
    // Comparing the bytes read with the length at opening turns a failed or short read into false,
    // rather than a CRC of part of the file. The outputs are set only on success.
    if (!block || nRead != nLength) return false;
    *pnSize = nLength;
    *pnCrc = static_cast<uint32_t>(crc & 0xffffffffUL);
    return true;
}

}  // namespace

bool CheckFile(SystemSeam& system, const std::string& path, int64_t* pnSize, uint32_t* pnCrc) {
    // A wanted size of -1 accepts any length, so the file is always read through.
    return CrcOfFile(system, path, -1, pnSize, pnCrc);
}

bool FileIsAsRecorded(SystemSeam& system, const RecordedFile& file) {
    int64_t nSize = 0;
    uint32_t nCrc = 0;
    // A file of another length is told apart without being read; only one of the recorded size
    // costs a full pass for its CRC.
    return CrcOfFile(system, file.path, file.nSize, &nSize, &nCrc) && nCrc == file.nCrc;
}

// The values are taken from the list file as it stands on disk, so that file must be complete
// before this is called. HKEY_LOCAL_MACHINE is tried first, and HKEY_CURRENT_USER only when a
// write there fails. False means the list was unusable or neither root took all five values.
bool SetDetectionKey(SystemSeam& system, const std::string& listPath) {
    InstalledRecord r;
    r.listPath = listPath;
    std::string text;
    if (!ReadWhole(system, listPath, &text) || !ParseRecord(text, &r)) return false;
    const std::string key = DetectionKeyPath(r.title);
    for (RegistryRoot eRoot : {ROOT_LOCAL_MACHINE, ROOT_CURRENT_USER}) {
        if (WriteText(system, eRoot, key, INSTALLED_VALUE_PACK, BaseNameOf(r.packPath.c_str())) &&
            WriteText(system, eRoot, key, INSTALLED_VALUE_PACK_PATH, r.packPath) &&
            WriteText(system, eRoot, key, INSTALLED_VALUE_SHA256, r.sha256) &&
            WriteText(system, eRoot, key, INSTALLED_VALUE_DATE, r.date) &&
            WriteText(system, eRoot, key, INSTALLED_VALUE_FILE_LIST, listPath)) {
            // One key per title: one the other root held from an earlier installation goes.
            if (eRoot == ROOT_LOCAL_MACHINE) system.DeleteRegistryKey(ROOT_CURRENT_USER, key.c_str());
            return true;
        }
        // A key half written under HKEY_LOCAL_MACHINE would say the language is installed there.
        system.DeleteRegistryKey(eRoot, key.c_str());
    }
    return false;
}

bool RemoveDetectionKey(SystemSeam& system, const std::string& title) {
    const std::string key = DetectionKeyPath(title);
    bool bGone = true;
    for (RegistryRoot eRoot : {ROOT_LOCAL_MACHINE, ROOT_CURRENT_USER}) {
        // Both roots are tried, and a failed deletion under the first does not keep the second
        // from being cleared.
        if (system.DeleteRegistryKey(eRoot, key.c_str())) continue;
        // A root the account cannot write may still not hold the key.
        char sz[8];
        uint32_t dwType = 0, nSize = sizeof sz;
        if (system.ReadRegistryValue(eRoot, key.c_str(), INSTALLED_VALUE_FILE_LIST, &dwType, sz, &nSize) != 0)
            bGone = false;
    }
    return bGone;
}
