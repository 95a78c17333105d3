// Batch description text through the portable batch builder on a disk held in memory, with two component
// files. An input that begins with "!" also gets a section of thousands of keys. A build that succeeds
// has saved, for every section, a pack with the section's title and one entry for every key after its
// destination.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "pack/batch_builder.h"
#include "pack/fileio.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/posix/posix_system.h"
#include "pack/setup_context.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/memory_system.h"

namespace {

const char BATCH_PATH[] = "C:\\Work\\batch.ini";
const int MANY_KEYS = 2500;

class FuzzSink : public BatchSink {
public:
    int nLines = 0;
    void LogLine(int, const char*) override { ++nLines; }
    void WarningBox(int, const char*) override { ++nLines; }
    bool CancelRequested() override { return false; }
};

// The section of thousands of keys, made once.
const std::string& ManyKeys() {
    static std::string text;
    if (text.empty()) {
        text = "\r\n[Many]\r\nDestinationFile=C:\\Work\\many.olp\r\n";
        for (int i = 0; i < MANY_KEYS; ++i) text += "component_" + std::to_string(i) + "=C:\\Work\\a.txt,.\\\r\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    std::string text(reinterpret_cast<const char*>(pData), nSize);
    if (!text.empty() && text[0] == '!') text = text.substr(1) + ManyKeys();
    // One disk and system for every input, emptied before each.
    static MemoryDisk disk;
    static MemorySystem system(disk);
    disk.Reset();
    system.ForgetRun();
    // Sections may pack packs built by earlier ones, so packs can grow without bound: the disk takes
    // 64 MiB of writes, and a build that needs more fails as it would on a full disk.
    disk.SetSpaceLeft(64 << 20);
    // Relative names in the batch file are those of its own folder.
    disk.SetCurrentFolder("C:\\Work\\");
    disk.PutFile(BATCH_PATH, text);
    disk.PutFile("C:\\Work\\a.txt", "first component");
    disk.PutFile("C:\\Work\\b.dll", "second");

    static SetupContext context;
    std::memset(&context, 0, sizeof context);
    std::snprintf(context.szCommandLine, sizeof context.szCommandLine, "$\"%s\"", BATCH_PATH);
    // The text as the build reads it, kept for the checks even if a pack is saved over the batch file.
    const std::shared_ptr<const ProfileText> pProfile = system.Profile(BATCH_PATH);
    const ProfileText& profile = *pProfile;
    FuzzSink sink;
    BatchOutcome eOutcome = RunBatchBuild(&context, system, sink);
    FUZZ_CHECK(eOutcome == BATCH_DONE || eOutcome == BATCH_FAILED || eOutcome == BATCH_CANCELLED);
    FUZZ_CHECK(sink.nLines >= 1);
    FUZZ_CHECK(context.pack.header.nEntries >= 0);
    FUZZ_CHECK(std::memchr(context.pack.szPackagePath, '\0', sizeof context.pack.szPackagePath) != nullptr);
    FUZZ_CHECK(std::memchr(context.pack.header.szTitle, '\0', sizeof context.pack.header.szTitle) != nullptr);
    ResetPackData(&context.pack);

    if (eOutcome == BATCH_DONE) {
        // Each destination holds the pack of the last section that named it.
        struct Built {
            std::string title;
            int32_t nEntries;
            bool bCompressed;  // a ".gz" name: the pack as one whole zlib stream
        };
        std::map<std::string, Built> packs;  // by the destination's key
        static char sections[1 << 16], keys[1 << 17], value[BATCH_VALUE_SIZE];
        uint32_t nSections = profile.Get(nullptr, nullptr, "", sections, sizeof sections);
        FUZZ_CHECK(nSections < sizeof sections - 2);
        for (const char* pszSection = sections; pszSection < sections + nSections;
             pszSection += std::strlen(pszSection) + 1) {
            uint32_t nKeys = profile.Get(pszSection, nullptr, "", keys, sizeof keys);
            FUZZ_CHECK(nKeys < sizeof keys - 2);
            int32_t nAfterDestination = 0;
            for (const char* pszKey = keys; pszKey < keys + nKeys; pszKey += std::strlen(pszKey) + 1)
                nAfterDestination = strcasecmp(pszKey, BATCH_DESTINATION_KEY) == 0 ? 0 : nAfterDestination + 1;
            // The builder reads every value with its default, which a key it cannot read back gives.
            profile.Get(pszSection, BATCH_DESTINATION_KEY, BATCH_DEFAULT, value, sizeof value);
            packs[disk.Resolve(value).key] = {pszSection, nAfterDestination, IsCompressedPackPath(value) != 0};
        }
        for (auto& p : packs) {
            const std::string* pBytes = disk.FileBytes(p.first);
            FUZZ_CHECK(pBytes != nullptr);
            ZlibResult plain{};
            if (p.second.bCompressed) {
                plain = ZlibInflateAll(reinterpret_cast<const uint8_t*>(pBytes->data()), pBytes->size());
                FUZZ_CHECK(plain.bStreamEnd);
                pBytes = &plain.out;
            }
            FUZZ_CHECK(pBytes->size() >= sizeof(PackHeader));
            PackHeader header;
            std::memcpy(&header, pBytes->data(), sizeof header);
            FUZZ_CHECK(p.second.title == std::string(header.szTitle, strnlen(header.szTitle, sizeof header.szTitle)));
            if (header.nEntries != p.second.nEntries)
                FuzzFail(("a built pack lacks entries of its section: " + p.second.title).c_str(), __FILE__, __LINE__);
        }
    }
    return 0;
}
