// Packs for tests, built byte by byte: records and payloads as the pack format lays them out.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/fileio_os.h"
#include "pack/pack.h"

struct PackImageEntry {
    std::string source;   // szSourcePath
    std::string target;   // szTargetDir
    int bRegistry;        // bRegistryTarget
    std::string payload;  // the bytes after the record
    int32_t nDataSize;    // the recorded size; -1 in a test table means "the payload's length"
};

class PackImage {
public:
    std::string title = "Test pack";
    std::vector<PackImageEntry> entries;

    PackImage& Add(const std::string& source, const std::string& target, const std::string& payload,
                   int bRegistry = 0) {
        entries.push_back(PackImageEntry{source, target, bRegistry, payload,
                                         static_cast<int32_t>(payload.size())});
        return *this;
    }

    // The file's bytes: header, then each record and its payload.
    std::string Bytes() const {
        PackHeader header;
        std::memset(&header, 0, sizeof header);
        header.dwSignature = PACK_SIGNATURE;
        header.dwHeaderSize = PACK_HEADER_SIZE;
        header.dwVersion = PACK_VERSION;
        header.nEntries = static_cast<int32_t>(entries.size());
        std::memcpy(header.szTitle, title.data(), std::min(title.size(), sizeof header.szTitle));
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        for (const PackImageEntry& e : entries) {
            PackEntry record = Record(e);
            bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
            bytes += e.payload;
        }
        return bytes;
    }

    // The loaded pack in a record, as LoadPack leaves it (entries from the heap).
    void Fill(PackRecord* pRecord, const std::string& packagePath) const {
        std::free(pRecord->pEntries);
        std::memset(pRecord, 0, sizeof *pRecord);
        std::strncpy(pRecord->szPackagePath, packagePath.c_str(), sizeof pRecord->szPackagePath - 1);
        pRecord->header.dwSignature = PACK_SIGNATURE;
        pRecord->header.dwVersion = PACK_VERSION;
        pRecord->header.nEntries = static_cast<int32_t>(entries.size());
        pRecord->pEntries = static_cast<PackEntry*>(std::calloc(entries.empty() ? 1 : entries.size(),
                                                                 sizeof(PackEntry)));
        for (size_t i = 0; i < entries.size(); ++i) pRecord->pEntries[i] = Record(entries[i]);
    }

    static PackEntry Record(const PackImageEntry& e) {
        PackEntry record;
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.szSourcePath, e.source.data(), std::min(e.source.size(), sizeof record.szSourcePath));
        record.nDataSize = e.nDataSize;
        record.bRegistryTarget = e.bRegistry;
        std::memcpy(record.szTargetDir, e.target.data(), std::min(e.target.size(), sizeof record.szTargetDir));
        return record;
    }
};

// A pack record that frees its entries when it goes.
struct OwnedPack {
    PackRecord pack;
    OwnedPack() { std::memset(&pack, 0, sizeof pack); }
    ~OwnedPack() { std::free(pack.pEntries); }
    OwnedPack(const OwnedPack&) = delete;
    OwnedPack& operator=(const OwnedPack&) = delete;
    // Names the pack and loads it; LoadPack's result.
    int Load(const std::string& packagePath) {
        std::strncpy(pack.szPackagePath, packagePath.c_str(), sizeof pack.szPackagePath - 1);
        return LoadPack(PlatformFileBackend(), &pack);
    }
};
