// Pack bytes through the pack tool's reader, plain and as a zlib stream: it calls a pack whole exactly
// when the records and payloads fill it, and hands out the file's own records in order.
#include <cstring>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/pack.h"
#include "packtool/pack_reader.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"

namespace {

class RecordingVisitor : public PackVisitor {
public:
    std::vector<std::string> records;
    int nProblems = 0;
    bool OnEntry(int32_t, const PackEntry& entry) override {
        records.push_back(std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
        return records.size() % 2 == 0;  // every other payload handed out, the others passed over
    }
    void OnProblem(const std::string& problem) override {
        FUZZ_CHECK(!problem.empty());
        ++nProblems;
    }
};

// The layout rule on its own: a valid header, then every record and exactly its payload, then the end.
bool Whole(const uint8_t* pData, size_t nSize, std::vector<std::string>* pRecords) {
    if (nSize < PACK_HEADER_SIZE) return false;
    PackHeader header;
    std::memcpy(&header, pData, sizeof header);
    if (header.dwSignature != PACK_SIGNATURE || header.dwVersion != PACK_VERSION || header.nEntries <= 0) return false;
    size_t at = PACK_HEADER_SIZE;
    for (int32_t i = 0; i < header.nEntries; ++i) {
        if (nSize - at < PACK_ENTRY_SIZE) return false;
        PackEntry entry;
        std::memcpy(&entry, pData + at, sizeof entry);
        pRecords->push_back(std::string(reinterpret_cast<const char*>(pData + at), PACK_ENTRY_SIZE));
        at += PACK_ENTRY_SIZE;
        if (entry.nDataSize < 0 || nSize - at < static_cast<size_t>(entry.nDataSize)) return false;
        at += static_cast<size_t>(entry.nDataSize);
    }
    return at == nSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    std::vector<std::string> expected;
    const bool bWhole = Whole(pData, nSize, &expected);

    const std::string plain = "C:\\Packs\\walk.olp";
    const std::string compressed = "C:\\Packs\\walk.olp.gz";
    MemoryDisk disk;
    disk.PutFile(plain, std::string(reinterpret_cast<const char*>(pData), nSize));
    disk.PutFile(compressed, ZlibCompress(pData, nSize, 1));

    for (const std::string& path : {plain, compressed}) {
        RecordingVisitor visitor;
        WalkResult eResult = WalkPack(disk, path.c_str(), visitor, nullptr);
        FUZZ_CHECK(eResult != WALK_INTERRUPTED);
        FUZZ_CHECK((eResult == WALK_WHOLE) == bWhole);
        FUZZ_CHECK((visitor.nProblems == 0) == bWhole);
        // Records are handed out as the file holds them, up to where it is damaged.
        FUZZ_CHECK(visitor.records.size() <= expected.size());
        for (size_t i = 0; i < visitor.records.size(); ++i) FUZZ_CHECK(visitor.records[i] == expected[i]);
        if (bWhole) FUZZ_CHECK(visitor.records.size() == expected.size());
    }
    return 0;
}
