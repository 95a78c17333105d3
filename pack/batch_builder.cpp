// Builds language packs from a batch description file: the portable body of the batch worker.
#include "pack/batch_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "pack/fileio.h"
#include "pack/target.h"
#include "pack/name_fold.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/profile_names.h"
#include "pack/status_ids.h"
#include "pack/text.h"

namespace {

// True when the list holds nothing, or only the reader's default: what a missing file or
// section gives.
bool IsEmptyOrDefault(const ProfileNames& list) {
    const char* pFirst = list.Next(nullptr);
    if (!pFirst) return true;
    return std::strcmp(pFirst, BATCH_DEFAULT) == 0 && !list.Next(pFirst);
}

bool FileReadable(FileBackend& files, const char* pszPath) {
    PackFile* pFile = PackOpen(files, pszPath, "rb");
    if (!pFile) return false;
    PackClose(pFile);
    return true;
}

// The section's pack file while it is written; abandoned (its temporary file removed) unless finished.
class SectionStream {
public:
    explicit SectionStream(FileBackend& files) : m_files(files), m_pStream(nullptr) {}
    ~SectionStream() { AbandonPackStream(m_pStream); }
    SectionStream(const SectionStream&) = delete;
    SectionStream& operator=(const SectionStream&) = delete;
    // Begins again for pszTarget; null (the pack then saved at the end) when no stream can be had.
    void Restart(const char* pszTarget) {
        AbandonPackStream(m_pStream);
        m_pStream = BeginPackStream(m_files, pszTarget);
    }
    PackStream* Get() const { return m_pStream; }
    // The pack written to its target: by the stream, or by SavePack when there is none.
    bool Save(PackRecord* pRecord) {
        if (!m_pStream) return SavePack(m_files, pRecord);
        PackStream* pStream = m_pStream;
        m_pStream = nullptr;
        return FinishPackStream(pStream, pRecord);
    }

private:
    FileBackend& m_files;
    PackStream* m_pStream;
};

// The first name of the list that repeats one before it, or null. The profile functions answer every
// spelling of a repeated name with the first one's value, so a later file would silently be lost. Names are
// compared as the profile functions compare them: without letter case, Latin-1 letters too.
const char* FirstRepeat(const ProfileNames& list) {
    std::unordered_set<std::string> seen;
    for (const char* p = list.Next(nullptr); p; p = list.Next(p))
        if (!seen.insert(FoldName(p)).second) return p;
    return nullptr;
}

// The names in the list after pszName.
int32_t CountNamesAfter(const ProfileNames& list, const char* pszName) {
    int32_t n = 0;
    for (const char* p = list.Next(pszName); p && n < INT32_MAX; p = list.Next(p)) ++n;
    return n;
}

// The "DestinationFile" key: the pack starts afresh under its destination; the title stays.
// Every key after it may add a file, so their records get room at once.
bool StartPack(PackRecord* pRecord, const char* pszValue, int32_t nKeysAfter, SectionStream& stream,
               BatchSink& sink) {
    if (std::strlen(pszValue) >= PATH_TEXT_SIZE) {
        sink.LogLine(IDS_LOG_PATH_TOO_LONG, pszValue);
        return false;
    }
    CopyBounded(pRecord->szPackagePath, sizeof pRecord->szPackagePath, pszValue);
    stream.Restart(pRecord->szPackagePath);
    FreePackEntries(pRecord);
    ReserveEntries(pRecord, nKeysAfter);  // without the room, each file asks for its own
    pRecord->header.dwSignature = PACK_SIGNATURE;
    pRecord->header.dwHeaderSize = PACK_HEADER_SIZE;
    pRecord->header.dwVersion = PACK_VERSION;
    pRecord->header.dwReserved = 0;
    sink.LogLine(IDS_LOG_PACKAGE_NAME, pRecord->header.szTitle);
    return true;
}

// Any other key: one component file, "source,target".
bool AddFile(FileBackend& files, PackRecord* pRecord, const char* pszKey, const char* pszValue, PackStream* pStream,
             BatchSink& sink) {
    char szSource[BATCH_VALUE_SIZE];
    char szTarget[BATCH_VALUE_SIZE];
    if (SplitFileValue(pszValue, szSource, szTarget) < 2) {
        sink.LogLine(IDS_LOG_BAD_FILE_ENTRY, pszKey);
        return false;
    }
    switch (AddComponentFile(files, pRecord, szSource, szTarget, pStream)) {
        case ADD_PATH_TOO_LONG: sink.LogLine(IDS_LOG_PATH_TOO_LONG, szSource); return false;
        case ADD_NO_MEMORY: sink.WarningBox(IDS_REALLOC_FAILED, nullptr); return false;
        case ADD_NOT_FOUND: sink.WarningBox(IDS_BATCH_FILE_NOT_FOUND, szSource); return false;
        case ADD_WRITE_FAILED: sink.LogLine(IDS_LOG_CANNOT_SAVE, pRecord->header.szTitle); return false;
        case ADD_DONE: break;
    }
    sink.LogLine(IDS_LOG_ADDING_FILE, szSource);
    return true;
}

// One section: one pack. Returns BATCH_DONE when its pack was saved.
// bRepeated: the section's name is given more than once in the batch file. Nothing is built then.
BatchOutcome BuildSection(PackRecord* pRecord, SystemSeam& system, BatchSink& sink, const char* pszSection,
                          bool bRepeated, const char* pszBatchFile) {
    ProfileNames keys;
    bool bKeysRead = keys.Read(system, pszSection, BATCH_DEFAULT, pszBatchFile);
    sink.LogLine(IDS_LOG_CREATING_PACK, pszSection);
    if (!bKeysRead) {
        sink.WarningBox(IDS_REALLOC_FAILED, nullptr);
        return BATCH_FAILED;
    }
    if (bRepeated) {
        sink.LogLine(IDS_LOG_REPEATED, ("[" + std::string(pszSection) + "]").c_str());
        return BATCH_FAILED;
    }
    if (const char* pszRepeat = FirstRepeat(keys)) {
        sink.LogLine(IDS_LOG_REPEATED, ("[" + std::string(pszSection) + "] " + pszRepeat).c_str());
        return BATCH_FAILED;
    }
    ResetPackData(pRecord);
    if (std::strlen(pszSection) >= PACK_TITLE_SIZE) {
        sink.LogLine(IDS_LOG_TITLE_TOO_LONG, pszSection);
        return BATCH_FAILED;
    }
    CopyBounded(pRecord->header.szTitle, sizeof pRecord->header.szTitle, pszSection);

    // The reader answers a section without keys with its default as the only key name;
    // a second look without a default tells that from a real key of that name.
    if (IsEmptyOrDefault(keys)) {
        ProfileNames again;
        if (!again.Read(system, pszSection, "", pszBatchFile) || !again.Next(nullptr)) {
            sink.LogLine(IDS_LOG_NO_KEYS, pszSection);
            return BATCH_FAILED;
        }
    }

    int bDestination = 0;
    SectionStream stream(system.Files());
    for (const char* pszKey = keys.Next(nullptr); pszKey; pszKey = keys.Next(pszKey)) {
        if (sink.CancelRequested()) return BATCH_CANCELLED;
        char szValue[BATCH_VALUE_SIZE + 1];
        std::memset(szValue, 0, sizeof szValue);
        system.ReadProfileText(pszSection, pszKey, BATCH_DEFAULT, szValue, BATCH_VALUE_SIZE, pszBatchFile);
        if (EqualsNoCase(pszKey, BATCH_DESTINATION_KEY)) {
            if (!StartPack(pRecord, szValue, CountNamesAfter(keys, pszKey), stream, sink)) return BATCH_FAILED;
            bDestination = 1;
        } else if (!AddFile(system.Files(), pRecord, pszKey, szValue, stream.Get(), sink)) {
            return BATCH_FAILED;
        }
    }

    // Without a destination of its own the section would be written over an earlier pack.
    if (!bDestination) {
        sink.LogLine(IDS_LOG_NO_DESTINATION, pRecord->header.szTitle);
        sink.LogLine(IDS_LOG_CANNOT_SAVE, pRecord->header.szTitle);
        return BATCH_FAILED;
    }
    if (!stream.Save(pRecord)) {
        sink.LogLine(IDS_LOG_CANNOT_SAVE, pRecord->header.szTitle);
        return BATCH_FAILED;
    }
    sink.LogLine(IDS_LOG_SAVING, pRecord->header.szTitle);
    return BATCH_DONE;
}

}  // namespace

bool ExtractQuoted(const char* pszSource, char* pszDestination, size_t nSize) {
    if (!pszSource || !*pszSource || nSize == 0) return false;
    const char* pFirst = std::strchr(pszSource, '"');
    if (!pFirst) return false;
    const char* pSecond = std::strchr(pFirst + 1, '"');
    if (!pSecond) return false;
    std::memset(pszDestination, 0, nSize);
    size_t n = static_cast<size_t>(pSecond - pFirst - 1);
    if (n > nSize - 1) n = nSize - 1;
    std::memcpy(pszDestination, pFirst + 1, n);
    return true;
}

AddResult AddComponentFile(FileBackend& files, PackRecord* pRecord, const char* pszSource, const char* pszTarget,
                           PackStream* pStream) {
    // A cut path would name another file: refuse instead.
    if (std::strlen(pszSource) >= PACK_PATH_SIZE) return ADD_PATH_TOO_LONG;
    PackEntry* pEntry = GrowEntries(pRecord);
    if (!pEntry) return ADD_NO_MEMORY;
    ++pRecord->header.nEntries;
    CopyBounded(pEntry->szSourcePath, sizeof pEntry->szSourcePath, pszSource);
    CopyBounded(pEntry->szTargetDir, sizeof pEntry->szTargetDir, pszTarget);
    pEntry->bRegistryTarget = IsRegistryTarget(pszTarget);
    if (pStream) {
        switch (StreamPackEntry(pStream, pEntry)) {
            case STREAM_ADDED: return ADD_DONE;
            case STREAM_NO_SOURCE: return ADD_NOT_FOUND;
            case STREAM_WRITE_FAILED: return ADD_WRITE_FAILED;
        }
    }
    const int32_t nLength = GetSourceLength(files, pszSource);
    pEntry->nDataSize = nLength < 0 ? 0 : nLength;
    return nLength > 0 ? ADD_DONE : ADD_NOT_FOUND;
}

bool IsRegistryTarget(const char* pszTargetDir) {
    return std::strstr(pszTargetDir, TARGET_ROOT_LOCAL_MACHINE) != nullptr ||
           std::strstr(pszTargetDir, TARGET_ROOT_CURRENT_USER) != nullptr;
}

int SplitFileValue(const char* pszValue, char* pszSource, char* pszTarget) {
    char* parts[2] = {pszSource, pszTarget};
    pszSource[0] = '\0';
    pszTarget[0] = '\0';
    int nParts = 0;
    const char* p = pszValue;
    while (*p && nParts < 2) {
        if (*p == ',') {
            ++p;
            continue;
        }
        const char* pEnd = std::strchr(p, ',');
        size_t n = pEnd ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        if (n > BATCH_VALUE_SIZE - 1) n = BATCH_VALUE_SIZE - 1;
        std::memcpy(parts[nParts], p, n);
        parts[nParts][n] = '\0';
        ++nParts;
        p = pEnd ? pEnd : p + n;
    }
    return nParts;
}

BatchOutcome RunBatchBuild(SetupContext* pContext, SystemSeam& system, BatchSink& sink) {
    char szBatchFile[PATH_TEXT_SIZE];
    if (!ExtractQuoted(pContext->szCommandLine, szBatchFile, sizeof szBatchFile)) {
        sink.LogLine(IDS_LOG_NO_ARGUMENTS, nullptr);
        return BATCH_FAILED;
    }
    sink.LogLine(IDS_LOG_BATCHFILE, szBatchFile);

    ProfileNames sections;
    if (!sections.Read(system, nullptr, BATCH_DEFAULT, szBatchFile)) {
        sink.WarningBox(IDS_REALLOC_FAILED, nullptr);
        return BATCH_FAILED;
    }
    // A missing file reads as no sections or as the default alone; only a file that is there
    // may end the job as an empty batch.
    if (IsEmptyOrDefault(sections) && !FileReadable(system.Files(), szBatchFile)) {
        sink.LogLine(IDS_LOG_NO_BATCHFILE, szBatchFile);
        return BATCH_FAILED;
    }
    std::unordered_set<std::string> seen, repeated;
    for (const char* pszSection = sections.Next(nullptr); pszSection; pszSection = sections.Next(pszSection)) {
        std::string folded = FoldName(pszSection);
        if (!seen.insert(folded).second) repeated.insert(folded);
    }
    for (const char* pszSection = sections.Next(nullptr); pszSection; pszSection = sections.Next(pszSection)) {
        if (!sink.WantSection(pszSection)) continue;
        const bool bRepeated = repeated.count(FoldName(pszSection)) != 0;
        BatchOutcome eOutcome = BuildSection(&pContext->pack, system, sink, pszSection, bRepeated, szBatchFile);
        if (eOutcome != BATCH_DONE) return eOutcome;
    }
    return BATCH_DONE;
}
