// A fuzzed pack loaded and installed on a Windows file system held in memory, with processes recorded and
// never started. The first byte chooses the pack's place (a drive or a network share), its form (plain, or
// the rest of the input as a compressed pack, installed from its stream), a disk that fills up, and for a
// compressed pack that loaded, damage at its stream's end before it is installed; the rest is the pack.
// A stream loads when its header and records are whole; its end is checked by the installation.
// For every input: loading writes nothing; nothing is written outside the folders a legitimate target may
// reach (the pack's drive or share, the folders the registry names); the pack is byte for byte unchanged;
// a success means every component holds its payload; an older command file that this run could not
// replace is never processed; a pack that is not whole (its plain bytes not laid out exactly, or a stream
// that does not end whole with its file, bytes after it included) fails the run, starts no program and
// leaves the disk as it was.
// Two more flags put a journal before the pack, which the input forges: two bytes of its length, then its
// lines, each given its CRC as a run writes it, under a sound header naming the pack, in the machine's
// journal folder or, as an older version left it, beside the pack; user files lie where packs may write.
// A failed run, and the recovery after it, leave every file that was there before the run there and
// unchanged, whatever the journal said (the journal itself goes).
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/install.h"
#include "pack/target.h"
#include "pack/pack.h"
#include "pack/transaction.h"
#include "tests/fuzz/support/fuzz_util.h"
#include "tests/fuzz/support/memory_disk.h"
#include "tests/fuzz/support/memory_system.h"

namespace {

enum Flags {
    FLAG_SHARE = 1, FLAG_COMPRESSED = 2, FLAG_SMALL_DISK = 4, FLAG_END_DAMAGE = 8 | 16, FLAG_JOURNAL = 32,
    FLAG_OLD_JOURNAL = 64
};
// What FLAG_END_DAMAGE does to the stream of the pack that loaded.
enum EndDamage { END_WHOLE = 0, END_BEYOND = 8, END_WRONG_CHECK = 16, END_CUT_SHORT = 24 };

// The compressed pack of plain (the bytes a stream gave), damaged at its end as eDamage says.
std::string DamagedAtItsEnd(std::string plain, int eDamage) {
    if (eDamage == END_BEYOND) plain += '\0';
    std::string gz = ZlibCompress(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), 1);
    if (eDamage == END_WRONG_CHECK) gz.back() = static_cast<char>(gz.back() ^ 1);
    if (eDamage == END_CUT_SHORT) gz.resize(gz.size() - 2);
    return gz;
}

// A journal's text: each line of the body given its CRC-32 as a run writes it, under the header line.
std::string SoundJournal(const std::string& header, const std::string& body) {
    std::string text;
    auto Add = [&text](const std::string& line) {
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
        char szCrc[16];
        std::snprintf(szCrc, sizeof szCrc, "\t%08lx\n", static_cast<unsigned long>(crc & 0xffffffffUL));
        text += line + szCrc;
    };
    Add(header);
    for (size_t nStart = 0; nStart < body.size();) {
        size_t nEnd = body.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = body.size();
        Add(body.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return text;
}

// True when the plain bytes are laid out as a whole pack: its header, each record followed by its payload, and
// nothing after the last. (The harness's own reading, so that it does not take the product's word for it.)
bool LaidOutExactly(const std::string& plain) {
    auto Int32At = [&plain](size_t nAt) {
        int32_t n;
        std::memcpy(&n, plain.data() + nAt, sizeof n);
        return n;
    };
    if (plain.size() < PACK_HEADER_SIZE || Int32At(12) <= 0) return false;
    size_t nAt = PACK_HEADER_SIZE;
    for (int32_t i = 0; i < Int32At(12); ++i) {
        if (plain.size() - nAt < PACK_ENTRY_SIZE) return false;
        const int32_t nSize = Int32At(nAt + offsetof(PackEntry, nDataSize));
        if (nSize < 0 || plain.size() - nAt - PACK_ENTRY_SIZE < static_cast<size_t>(nSize)) return false;
        nAt += PACK_ENTRY_SIZE + static_cast<size_t>(nSize);
    }
    return nAt == plain.size();
}

// The files but the one with that key.
std::map<std::string, std::string> Without(std::map<std::string, std::string> files, const std::string& key) {
    files.erase(key);
    return files;
}

const char STALE_COMMAND[] = "[RUN]\r\nfiles=1\r\nfile1=C:\\Stale\\stale.exe\r\n";
const char STALE_RUN[] = "run C:\\Stale\\stale.exe";

std::string Field(const char* pField, size_t nWidth) {
    const void* pEnd = std::memchr(pField, '\0', nWidth);
    return std::string(pField, pEnd ? static_cast<const char*>(pEnd) - pField : nWidth);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& s : list)
        if (s == item) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 1) return 0;
    const int nFlags = pData[0];
    std::string input(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    std::string journalBody;
    if (nFlags & FLAG_JOURNAL) {
        if (input.size() < 2) return 0;
        const size_t nJournal = static_cast<unsigned char>(input[0]) | static_cast<size_t>(static_cast<unsigned char>(input[1])) << 8;
        if (input.size() < 2 + nJournal) return 0;
        journalBody = input.substr(2, nJournal);
        input.erase(0, 2 + nJournal);
    }
    const bool bCompressed = (nFlags & FLAG_COMPRESSED) != 0;
    const std::string packDir = (nFlags & FLAG_SHARE) ? "\\\\srv\\share\\p1\\p2\\" : "C:\\p1\\p2\\p3\\";
    const std::string plainPath = packDir + "sv.olp";
    const std::string packPath = bCompressed ? plainPath + ".gz" : plainPath;

    // One disk and system for every input: the disk emptied and the records forgotten before each.
    static MemoryDisk disk;
    static MemorySystem system(disk);
    static const bool bRegistry = [] {
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\K", "D:\\App");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Deep", "D:\\App\\Sub\\Deeper\\");
        system.SetRegistry(ROOT_CURRENT_USER, "Software\\K", "\\\\regsrv\\users\\U");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Empty", "");
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Rel", "App");
        system.SetRegistryKeyOnly(ROOT_LOCAL_MACHINE, "Software\\NoValue");
        system.SetRegistryKeyOnly(ROOT_LOCAL_MACHINE, "Software");
        return true;
    }();
    (void)bRegistry;
    disk.Reset();
    system.ForgetRun();
    disk.PutFolder("E:\\Cwd\\");
    disk.PutFolder(JOURNAL_FOLDER);
    disk.PutFolder("\\\\regsrv\\users\\U\\");
    disk.PutFile(packPath, input);
    // A file of a compressed pack's plain name is never touched.
    if (bCompressed) disk.PutFile(plainPath, "an earlier plain pack");
    // Older command files that cannot be replaced, where a pack may put its own.
    disk.PutFile(packDir + "command.cmd", STALE_COMMAND, true);
    disk.PutFile("D:\\App\\command.cmd", STALE_COMMAND, true);
    std::string journalPath;
    if (nFlags & FLAG_JOURNAL) {
        // The user's files where a pack's entries may lead, which no journal may take.
        for (const std::string& folder : {packDir, std::string("D:\\App\\"), std::string("C:\\p1\\")})
            for (const char* pszName : {"thesis.doc", "a.txt"}) disk.PutFile(folder + pszName, std::string("user's ") + pszName);
        const std::string run = "0000abcd";
        if (nFlags & FLAG_OLD_JOURNAL) {
            journalPath = packDir + JOURNAL_NAME;
            disk.PutFile(journalPath, SoundJournal("PUNCTALOC-JOURNAL\t1\t" + std::string(BaseNameOf(packPath.c_str())) +
                                                       "\t" + run, journalBody));
        } else {
            journalPath = std::string(JOURNAL_FOLDER) + JOURNAL_PREFIX + run + JOURNAL_SUFFIX;
            disk.PutFile(journalPath, SoundJournal("PUNCTALOC-JOURNAL\t2\t" + run + "\t" + packDir + "\t" + packPath, journalBody));
        }
    }
    const std::string journalKey = journalPath.empty() ? std::string() : disk.Resolve(journalPath.c_str()).key;
    if (nFlags & FLAG_SMALL_DISK) disk.SetSpaceLeft(3000);
    const std::map<std::string, std::string> before = disk.Files();

    // The root a climb from the pack may reach, and the folders the registry names.
    const std::vector<std::string> allowed = {(nFlags & FLAG_SHARE) ? "\\\\srv\\share" : "c:", "d:\\app",
                                              "\\\\regsrv\\users\\u", disk.Resolve(JOURNAL_FOLDER).key};

    static PackRecord context;
    std::memset(&context, 0, sizeof context);
    std::snprintf(context.szPackagePath, sizeof context.szPackagePath, "%s", packPath.c_str());
    const ZlibResult plain = bCompressed ? ZlibInflateAll(reinterpret_cast<const uint8_t*>(input.data()), input.size())
                                         : ZlibResult{input, true, input.size()};
    int nLoaded = LoadPack(system.Files(), &context);
    std::map<std::string, std::string> afterLoad = disk.Files();
    FUZZ_CHECK(afterLoad == before);
    if (nLoaded) {
        const int eDamage = bCompressed ? (nFlags & FLAG_END_DAMAGE) : END_WHOLE;
        // A pack that loaded but is not whole fails the installation: its plain bytes not laid out exactly, or
        // its stream, as it came or damaged here, not ending whole with the file. (A byte added beyond a last
        // payload one byte short makes it whole.)
        const bool bStreamWhole = eDamage == END_BEYOND ||
                                  (eDamage == END_WHOLE && plain.bStreamEnd && plain.nUsed == input.size());
        // The plain bytes the installation reads.
        const std::string installed = eDamage == END_BEYOND ? plain.out + '\0' : plain.out;
        const bool bWhole = LaidOutExactly(installed) &&
                            (!bCompressed || bStreamWhole);
        if (eDamage != END_WHOLE) {
            disk.PutFile(packPath, DamagedAtItsEnd(plain.out, eDamage));
            afterLoad = disk.Files();
        }

        FuzzView view;
        system.pView = &view;
        InstallSeam seam{&view, &system};
        const InstallOutcome eOutcome = InstallPack(seam, &context);
        FUZZ_CHECK(eOutcome >= INSTALL_OK && eOutcome <= INSTALL_JOURNAL_FAILED);
        FUZZ_CHECK(system.OpenProcesses() == 0 && view.nAnimations == 0);
        if (!bWhole) {
            // Found at the end at the latest: nothing started, nothing left changed.
            FUZZ_CHECK(eOutcome != INSTALL_OK);
            for (const std::string& line : system.log) FUZZ_CHECK(line.rfind("run ", 0) != 0);
            FUZZ_CHECK(Without(disk.Files(), journalKey) == Without(afterLoad, journalKey));
        }
        // A failed run, and the recovery after it, leave every file that was there before the run as it was.
        if (eOutcome != INSTALL_OK) {
            RecoverInterruptedInstall(seam, packDir.c_str(), nullptr);
            const std::map<std::string, std::string> afterRecovery = disk.Files();
            for (auto& f : afterLoad) {
                if (f.first == journalKey) continue;
                auto it = afterRecovery.find(f.first);
                if (it == afterRecovery.end() || it->second != f.second)
                    FuzzFail(("a failed run changed a file that was there: " + f.first).c_str(), __FILE__, __LINE__);
            }
        }

        // (a) Every byte written lies in a folder a target may legitimately reach.
        for (const std::string& key : disk.Writes()) {
            bool bInside = false;
            for (const std::string& root : allowed) bInside = bInside || KeyWithin(key, root);
            if (!bInside) FuzzFail(("written outside every legitimate folder: " + key).c_str(), __FILE__, __LINE__);
        }
        // The stale command files are never processed.
        FUZZ_CHECK(!Contains(system.log, STALE_RUN));
        // (b) The pack and its copy are there byte for byte as loaded, unless a command file deleted them.
        const std::map<std::string, std::string> after = disk.Files();
        for (const std::string& path : {packPath, plainPath}) {
            const std::string key = disk.Resolve(path.c_str()).key;
            if (Contains(system.commandDeletions, key)) continue;
            auto it = after.find(key);
            FUZZ_CHECK(it != after.end() && it->second == afterLoad[key]);
        }
        // (c) Success: every component is where its target puts it, with exactly its payload (the last
        // one written to a place wins), unless a command file deleted it afterwards.
        if (eOutcome == INSTALL_OK) {
            std::map<std::string, std::string> expected;
            int64_t nOffset = PACK_HEADER_SIZE;
            for (int32_t i = 0; i < context.header.nEntries; ++i) {
                const PackEntry& e = context.pEntries[i];
                nOffset += PACK_ENTRY_SIZE;
                const std::string source = Field(e.szSourcePath, PACK_PATH_SIZE);
                const std::string target = Field(e.szTargetDir, PACK_TARGET_SIZE);
                char szDir[PATH_TEXT_SIZE];
                TargetStatus eTarget = e.bRegistryTarget ? ResolveRegistryTarget(system, target.c_str(), szDir)
                                                         : ResolveRelativeTarget(context.szPackagePath, target.c_str(), szDir);
                FUZZ_CHECK(eTarget == TARGET_OK);
                MemoryDisk::Resolved place = disk.Resolve((std::string(szDir) + BaseNameOf(source.c_str())).c_str());
                FUZZ_CHECK(place.bValid && !place.bDevice);
                FUZZ_CHECK(nOffset + e.nDataSize <= static_cast<int64_t>(installed.size()));
                expected[place.key] = installed.substr(static_cast<size_t>(nOffset), static_cast<size_t>(e.nDataSize));
                nOffset += e.nDataSize;
            }
            FUZZ_CHECK(nOffset == static_cast<int64_t>(installed.size()));
            for (auto& f : expected) {
                if (Contains(system.commandDeletions, f.first)) continue;
                auto it = after.find(f.first);
                if (it == after.end() || it->second != f.second)
                    FuzzFail(("installed as done, but not there whole: " + f.first).c_str(), __FILE__, __LINE__);
            }
        }
        std::free(context.pEntries);
    }
    return 0;
}
