// A pack's records take memory only as they are read, and no more of them than a pack may hold: loading is
// measured in this process's own memory, natively and under Wine, against the 64 MiB the programs stay under.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/batch_builder.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fstream>
#endif

namespace {

const uint64_t MIB = 1024 * 1024;

// This process's memory in use now and at its peak (the resident set; the working set on Windows).
struct MemoryUse {
    uint64_t nNow;
    uint64_t nPeak;
};

MemoryUse ProcessMemory() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters;
    std::memset(&counters, 0, sizeof counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return MemoryUse{counters.WorkingSetSize, counters.PeakWorkingSetSize};
#else
    MemoryUse use{0, 0};
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long nKib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &nKib) == 1) use.nNow = nKib * 1024;
        if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &nKib) == 1) use.nPeak = nKib * 1024;
    }
    return use;
#endif
}

// A zlib stream of the header and nRecords empty records (780 zero bytes each): the bomb of an audit, a few
// MB that inflate to gigabytes. Made without deflating every byte: after a full flush deflate starts afresh,
// so every further chunk of zeros compresses to the same bytes, which are repeated, and the check value of the
// whole is combined from its parts.
std::string EmptyRecordStream(const std::string& header, int64_t nRecords) {
    const int64_t RECORDS_A_CHUNK = 4000;
    EXPECT_EQ(0, nRecords % RECORDS_A_CHUNK);
    const std::string chunk(static_cast<size_t>(RECORDS_A_CHUNK * PACK_ENTRY_SIZE), '\0');
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(Z_OK, deflateInit(&z, 9));
    std::string out;
    std::string block(chunk.size() + 1024, '\0');
    auto Deflate = [&](const void* pData, size_t nBytes, int nFlush) {
        z.next_in = static_cast<Bytef*>(const_cast<void*>(pData));
        z.avail_in = static_cast<uInt>(nBytes);
        z.next_out = reinterpret_cast<Bytef*>(&block[0]);
        z.avail_out = static_cast<uInt>(block.size());
        deflate(&z, nFlush);
        EXPECT_EQ(0u, z.avail_in);
        return block.substr(0, block.size() - z.avail_out);
    };
    out += Deflate(header.data(), header.size(), Z_FULL_FLUSH);
    const std::string first = Deflate(chunk.data(), chunk.size(), Z_FULL_FLUSH);
    const std::string again = Deflate(chunk.data(), chunk.size(), Z_FULL_FLUSH);
    EXPECT_EQ(first, again) << "a chunk after a full flush compresses alike";
    for (int64_t i = 0; i < nRecords / RECORDS_A_CHUNK; ++i) out += first;
    std::string end = Deflate(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    // The check value of every byte: the header's, and the chunk's as often as it is there.
    uLong nCheck = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(header.data()),
                          static_cast<uInt>(header.size()));
    const uLong nChunk = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()),
                                 static_cast<uInt>(chunk.size()));
    for (int64_t i = 0; i < nRecords / RECORDS_A_CHUNK; ++i)
        nCheck = adler32_combine(nCheck, nChunk, static_cast<z_off_t>(chunk.size()));
    for (int k = 0; k < 4; ++k) end[end.size() - 4 + k] = static_cast<char>((nCheck >> (24 - 8 * k)) & 0xFF);
    return out + end;
}

// A pack's header (of PackImage) that counts nEntries.
std::string HeaderBytes(int32_t nEntries) {
    PackImage image;
    image.title = "Bomb";
    return image.Bytes().substr(0, 12) + Le32(static_cast<uint32_t>(nEntries)) + image.Bytes().substr(16);
}

TEST(MemoryBound, LoadingTakesMemoryOnlyForTheRecordsAPackMayHold) {
    TempDir dir;
    struct Case {
        const char* pszWhat;
        std::string name;
        std::string bytes;
        PackLoadResult eExpected;
        int nMostReads;  // reads of the pack at the most (0: any)
    } cases[] = {
        // The audit's bomb: 3 MB whose header claims 4,000,000 records, and they are all there.
        {"4,000,000 empty records in 3 MB", "bomb.olp.gz", EmptyRecordStream(HeaderBytes(4000000), 4000000),
         PACK_LOAD_DAMAGED, 1},
        {"a header past the bound, with nothing after it", "claims.olp.gz", Compress(HeaderBytes(PACK_ENTRIES_MAX + 1)),
         PACK_LOAD_DAMAGED, 1},
        // A header at the bound over a stream of a few records: memory for those it holds, not for the count.
        {"the bound claimed, a few records there", "few.olp.gz", EmptyRecordStream(HeaderBytes(PACK_ENTRIES_MAX), 4000),
         PACK_LOAD_DAMAGED, 0},
        // Nearly as many records as a pack may hold: they load, in about 24 MiB.
        {"32,000 records, near the bound", "full.olp.gz", EmptyRecordStream(HeaderBytes(32000), 32000), PACK_LOADED, 0},
    };
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / c.name, c.bytes);
        FakeSystem system;
        FileFaults reads(system);
        OwnedPack owned;
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", (dir / c.name).c_str());
        const MemoryUse before = ProcessMemory();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.eExpected, LoadPackFile(system.Files(), &owned.pack)) << c.pszWhat;
        const double nSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const MemoryUse after = ProcessMemory();
        // The peak may stand where an earlier test left it; the load may raise it no more than 64 MiB above
        // what was in use when it began.
        EXPECT_LE(after.nPeak, std::max(before.nPeak, before.nNow + 64 * MIB)) << c.pszWhat;
        if (c.nMostReads) {
            EXPECT_LE(reads.Count(FAULT_READ), c.nMostReads) << c.pszWhat << ": refused from its header";
        }
        std::printf("[memory bound] %s (%zu bytes): %.3f s, peak %llu MiB above the start\n", c.pszWhat, c.bytes.size(),
                    nSeconds,
                    static_cast<unsigned long long>(after.nPeak > before.nNow ? (after.nPeak - before.nNow) / MIB : 0));
    }
}

// Nothing makes a pack that loading would refuse: the builders stop adding at the bound, and a save of more
// records writes nothing.
TEST(MemoryBound, NoPackPastTheBoundIsMade) {
    TempDir dir;
    TempDir::WriteFile(dir / "a.txt", "a");
    OwnedPack owned;
    ASSERT_TRUE(ReserveEntries(&owned.pack, PACK_ENTRIES_MAX + 1));
    std::memset(owned.pack.pEntries, 0, sizeof(PackEntry) * (PACK_ENTRIES_MAX + 1));
    for (int32_t i = 0; i <= PACK_ENTRIES_MAX; ++i)
        std::snprintf(owned.pack.pEntries[i].szSourcePath, PACK_PATH_SIZE, "%s", (dir / "a.txt").c_str());
    owned.pack.header.nEntries = PACK_ENTRIES_MAX - 1;
    FakeSystem system;
    // The last entry a pack may hold is added; the one after it is refused, the record as it was.
    EXPECT_EQ(ADD_DONE, AddComponentFile(system.Files(), &owned.pack, (dir / "a.txt").c_str(), ".\\", nullptr));
    EXPECT_EQ(PACK_ENTRIES_MAX, owned.pack.header.nEntries);
    EXPECT_EQ(ADD_TOO_MANY_FILES, AddComponentFile(system.Files(), &owned.pack, (dir / "a.txt").c_str(), ".\\", nullptr));
    EXPECT_EQ(PACK_ENTRIES_MAX, owned.pack.header.nEntries);
    // A record holding more (made some other way) is not saved, in either form.
    owned.pack.header.nEntries = PACK_ENTRIES_MAX + 1;
    for (const std::string& name : {std::string("over.olp"), std::string("over.olp.gz")}) {
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", (dir / name).c_str());
        EXPECT_FALSE(SavePack(system.Files(), &owned.pack)) << name;
        EXPECT_FALSE(TempDir::Exists(dir / name)) << name;
    }
}

}  // namespace
