// Extraction of a loaded pack: each entry written to its target, the payload copy with progress, the command file.
#include "pack/install.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "pack/command_file.h"
#include "pack/fileio.h"
#include "pack/installed.h"
#include "pack/name_cache.h"
#include "pack/name_fold.h"
#include "pack/pack_crypto.h"
#include "pack/pack_layout.h"
#include "pack/pack_memory.h"
#include "pack/pack_source.h"
#include "pack/status_ids.h"
#include "pack/signature.h"
#include "pack/target.h"
#include "pack/text.h"
#include "pack/transaction.h"
#include "pack/uninstall.h"

namespace {

// Progress is computed per INSTALL_CHUNK inside each COPY_BLOCK, so the texts and positions are
// those of a 4096-byte copy while the system sees large requests. The block is allocated once per run;
// without it a smaller block on the stack serves.
const size_t COPY_BLOCK_FALLBACK = 64 * 1024;
static_assert(COPY_BLOCK % INSTALL_CHUNK == 0, "a block is whole chunks");
static_assert(COPY_BLOCK_FALLBACK % INSTALL_CHUNK == 0, "a block is whole chunks");

// Where an entry goes, as the run found it when it looked ahead.
struct EntryPlan {
    TargetStatus eTarget;
    bool bOutput;  // szOutput holds the entry's output path
    bool bExists;  // a file was there when the run looked
    char szDir[PATH_TEXT_SIZE];
    char szOutput[PATH_TEXT_SIZE];
};

// The changes of up to this many entries, and of their payloads up to ANNOUNCE_BYTES, are announced in
// one journal write: a file announced is written soon after, and a line per file is a system call each.
const int ANNOUNCE_ENTRIES = 256;
const int64_t ANNOUNCE_BYTES = 4 << 20;

void PlanEntry(SystemSeam& system, NameCache& names, const char* pszPackagePath, const PackEntry& entry,
               EntryPlan* pPlan) {
    const OutputStatus eOutput = ResolveEntryOutput(system, pszPackagePath, entry, pPlan->szDir, pPlan->szOutput);
    pPlan->eTarget = eOutput == OUTPUT_UNRESOLVED       ? TARGET_UNRESOLVED
                     : eOutput == OUTPUT_TARGET_TOO_LONG ? TARGET_TOO_LONG
                                                         : TARGET_OK;
    pPlan->bOutput = eOutput == OUTPUT_OK;
    pPlan->bExists = pPlan->bOutput && names.FileExists(pPlan->szOutput);
}

// The command file: the run processes it once it is written, and its programs may change any folder.
bool IsCommandFileEntry(const PackEntry& entry) {
    char szSource[PACK_PATH_SIZE + 1];
    FieldText(szSource, entry.szSourcePath, PACK_PATH_SIZE);
    return SameName(BaseNameOf(szSource), "command.cmd");
}

// The entries the run has looked at ahead of the copy, from nFirst to nEnd, in a window of nCapacity plans
// (a single one when the window could not be had); below nAnnouncedEnd their changes are announced.
struct PlanWindow {
    PlanWindow()
        : owned(new (std::nothrow) EntryPlan[ANNOUNCE_ENTRIES]),
          pPlans(owned ? owned.get() : &one),
          nCapacity(owned ? ANNOUNCE_ENTRIES : 1) {}
    EntryPlan one;
    std::unique_ptr<EntryPlan[]> owned;
    EntryPlan* pPlans;
    const int32_t nCapacity;
    int32_t nFirst = 0, nEnd = 0, nAnnouncedEnd = 0;
};

// The block payloads are copied through: allocated once per run; without it a smaller one here serves.
struct CopyBuffer {
    CopyBuffer()
        : owned(new (std::nothrow) unsigned char[COPY_BLOCK]),
          pBlock(owned ? owned.get() : fallback),
          nBlock(owned ? COPY_BLOCK : COPY_BLOCK_FALLBACK) {}
    unsigned char fallback[COPY_BLOCK_FALLBACK];
    std::unique_ptr<unsigned char[]> owned;
    unsigned char* pBlock;
    const size_t nBlock;
};

// One installation as it runs: what it reads, what it has looked at and changed, and where it stopped.
struct InstallRun {
    InstallRun(const InstallSeam& seamIn, const PackRecord& record)
        : seam(seamIn),
          view(*seamIn.pView),
          system(*seamIn.pSystem),
          pEntries(record.pEntries),
          nEntries(record.pEntries ? record.header.nEntries : 0),
          transaction(system),
          names(system) {
        FieldText(szPackagePath, record.szPackagePath, PATH_TEXT_SIZE);
    }
    const InstallSeam& seam;
    InstallView& view;
    SystemSeam& system;
    const PackEntry* pEntries;
    const int32_t nEntries;
    char szPackagePath[PATH_TEXT_SIZE + 1];
    // Under a signing policy, the header the run loaded: the pack's records must be the loaded ones.
    const PackHeader* pLoadedHeader = nullptr;
    char szKeyId[KEY_ID_TEXT_SIZE] = "";  // the key the pack's signature file names
    // The pack, opened once for reading only: every byte installed comes through it.
    PackSource pack;
    InstallTransaction transaction;
    bool bBegun = false;  // the transaction began: a run that fails is undone
    NameCache names;
    PlanWindow plans;
    CopyBuffer copy;
    char szSource[PACK_PATH_SIZE + 1] = "";    // the source path of the entry being installed
    char szKnownDir[PATH_TEXT_SIZE] = "";   // the target folder of the entry before, there or made
    // What a run that failed could not write: a component, or the journal (or the folder that would take none).
    char szNotWritten[PATH_TEXT_SIZE] = "";
    // The record the run writes of the language (when the seam keeps records and the pack has a title): the pack
    // file's SHA-256, each file written as it was written (by its folded path), and the folders made.
    bool bRecord = false;
    std::string title;
    std::string packSha256;
    std::vector<RecordedFile> written;
    std::unordered_map<std::string, size_t> writtenAt;
    std::vector<std::string> madeFolders;
    bool bCommandRan = false;  // a command file's lines were carried out: they may have deleted files written
    // A repair: the entries to write (the others are read past), and the record it repairs.
    const std::vector<bool>* pRepairing = nullptr;
    const InstalledRecord* pRepairRecord = nullptr;
};

// The plan of entry i: looked at now, unless the run looked at it ahead. Announcements to come start at an
// entry not yet announced: what was looked at from there on moves to the front of the window.
const EntryPlan& PlanOf(InstallRun& run, int32_t i) {
    PlanWindow& window = run.plans;
    if (i >= window.nEnd) {
        PlanEntry(run.system, run.names, run.szPackagePath, run.pEntries[i], &window.pPlans[0]);
        window.nFirst = i;
        window.nEnd = i + 1;
    } else if (i >= window.nAnnouncedEnd && i > window.nFirst) {
        std::memmove(window.pPlans, window.pPlans + (i - window.nFirst),
                     sizeof(EntryPlan) * static_cast<size_t>(window.nEnd - i));
        window.nFirst = i;
    }
    return window.pPlans[i - window.nFirst];
}

// Announces the change at entry i (looked at, its folder there or made) together with those of the entries
// that follow it into the same folder, up to the command file and the limits, in one journal write; entries
// not yet looked at are looked at and kept in the window. Returns the entry below which the changes are
// announced (i when the journal refused them).
int32_t AnnounceAhead(InstallRun& run, int32_t i) {
    PlanWindow& window = run.plans;
    const EntryPlan& first = window.pPlans[i - window.nFirst];
    int32_t nEnd = i + 1;
    int64_t nBytes = run.pEntries[i].nDataSize;
    bool bCommand = IsCommandFileEntry(run.pEntries[i]);
    while (!bCommand && nEnd < run.nEntries && nEnd - window.nFirst < window.nCapacity && nBytes < ANNOUNCE_BYTES) {
        const PackEntry& next = run.pEntries[nEnd];
        if (next.nDataSize < 0) break;
        EntryPlan& plan = window.pPlans[nEnd - window.nFirst];
        if (nEnd >= window.nEnd) {
            PlanEntry(run.system, run.names, run.szPackagePath, next, &plan);
            window.nEnd = nEnd + 1;
        }
        // A folder not yet made is announced, and made, when the run comes to it.
        if (!plan.bOutput || std::strcmp(plan.szDir, first.szDir) != 0) break;
        nBytes += next.nDataSize;
        bCommand = IsCommandFileEntry(next);
        ++nEnd;
    }
    const char* apszPaths[ANNOUNCE_ENTRIES];
    bool abExists[ANNOUNCE_ENTRIES];
    const int nPaths = static_cast<int>(nEnd - i);
    for (int k = 0; k < nPaths; ++k) {
        apszPaths[k] = window.pPlans[i - window.nFirst + k].szOutput;
        abExists[k] = window.pPlans[i - window.nFirst + k].bExists;
    }
    return i + run.transaction.AnnounceFiles(apszPaths, abExists, nPaths);
}

// Copies nSize payload bytes from the pack to the output, showing status 10 and the progress
// position whenever the whole-number percentage changes after a 4096-byte chunk.
CopyResult CopyPayload(InstallView& view, PackSource& pack, PackFile* pOut, int32_t nSize,
                       unsigned char* pBlock, size_t nBlock, uint32_t* pnCrc) {
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t nCopied = 0;
    int64_t nShown = 0;
    bool bWriteFailed = false;
    while (nCopied < nSize) {
        int64_t nWant = nSize - nCopied;
        if (nWant > static_cast<int64_t>(nBlock)) nWant = static_cast<int64_t>(nBlock);
        size_t nRead = pack.Read(pBlock, static_cast<size_t>(nWant));
        if (nRead == 0) return COPY_SHORT_READ;
        if (!bWriteFailed && PackWrite(pBlock, nRead, pOut) != nRead) bWriteFailed = true;
        if (pnCrc) crc = crc32(crc, pBlock, static_cast<uInt>(nRead));
        // The progress of the chunks this block held, as a 4096-byte loop would have shown it.
        int64_t nEnd = nCopied + static_cast<int64_t>(nRead);
        while (nCopied < nEnd) {
            int64_t nChunk = nEnd - nCopied;
            if (nChunk > INSTALL_CHUNK) nChunk = INSTALL_CHUNK;
            nCopied += nChunk;
            int64_t nPercent = nCopied * 100 / nSize;
            if (nPercent != nShown) {
                view.SetStatusNumber(IDS_PROCESSING_BYTE, static_cast<int>(nCopied));
                view.SetProgressPos(static_cast<int>(nPercent));
                nShown = nPercent;
            }
        }
    }
    if (pnCrc) *pnCrc = static_cast<uint32_t>(crc & 0xffffffffUL);
    return bWriteFailed ? COPY_WRITE_FAILED : COPY_DONE;
}

// A component (or the journal) that could not be written: the run stops there, naming it.
InstallOutcome NotWritten(InstallRun& run, InstallOutcome eOutcome, const char* pszPath) {
    CopyText(run.szNotWritten, sizeof run.szNotWritten, pszPath);
    return eOutcome;
}

// The one end of a run. A run that wrote everything commits; any other is closed and, once its transaction
// began, undone. The status line then gives the reason with its argument, or, when something had changed,
// the undoing with it, or that the undoing is unfinished.
InstallOutcome EndRun(InstallRun& run, InstallOutcome eOutcome) {
    InstallView& view = run.view;
    run.pack.Close();
    if (eOutcome == INSTALL_OK) {
        if (run.transaction.Commit()) {
            view.ShowStatusText(IDS_INSTALL_DONE, nullptr);
            return INSTALL_OK;
        }
        eOutcome = NotWritten(run, INSTALL_JOURNAL_FAILED, run.transaction.JournalPath().c_str());
    }
    int nReason = IDS_CANNOT_OPEN;  // 0: the line stays as it is (what failed said why)
    int nUndone = IDS_UNDONE_CANNOT_OPEN;
    const char* pszArg = run.szNotWritten;
    switch (eOutcome) {
    case INSTALL_PACK_UNOPENED:
    case INSTALL_PACK_UNREADABLE: pszArg = run.szPackagePath; break;
    case INSTALL_NOT_TRUSTED:
        nReason = IDS_PACK_NOT_TRUSTED;
        // A block that was not the signed one stopped a run that had begun: the pack changed under it.
        nUndone = IDS_UNDONE_DAMAGED;
        pszArg = run.szPackagePath;
        break;
    case INSTALL_RECOVERY_INCOMPLETE:
    case INSTALL_NOT_RECORDED_PACK: nReason = 0; break;
    case INSTALL_PACK_DAMAGED:
        nReason = IDS_PACK_DAMAGED;
        nUndone = IDS_UNDONE_DAMAGED;
        pszArg = run.szPackagePath;
        break;
    case INSTALL_TARGET_UNRESOLVED:
        nReason = 0;
        nUndone = IDS_UNDONE_NO_TARGET;
        pszArg = BaseNameOf(run.szSource);
        break;
    default: break;
    }
    if (!run.bBegun) {
        if (nReason) view.ShowStatusText(nReason, pszArg);
        return eOutcome;
    }
    bool bChanged = run.transaction.HasChanges();
    if (!run.transaction.Rollback(view)) view.ShowStatusText(IDS_UNDO_INCOMPLETE, run.transaction.JournalPath().c_str());
    else if (bChanged) view.ShowStatusText(nUndone, pszArg);
    else if (nReason) view.ShowStatusText(nReason, pszArg);
    return eOutcome;
}

// True when the header, each entry's record and payload, and nothing more make up the file.
bool LayoutMatchesFile(PackSource& pack, const PackEntry* pEntries, int32_t nEntries) {
    const int64_t nExpected = PackLayoutLength(pEntries, nEntries);
    return nEntries <= 0 || (nExpected >= 0 && pack.FileLength() == nExpected);
}

// True when a header the layout check passed is the one the run loaded: under a signing policy (pWhole: the
// header the run loaded) the very same bytes, otherwise one with as many entries as the run installs.
bool HeaderIsLoaded(const PackHeader& header, int32_t nEntries, const PackHeader* pWhole) {
    return pWhole ? std::memcmp(&header, pWhole, sizeof header) == 0 : header.nEntries == nEntries;
}

// True when a record the layout check passed is the loaded entry's: with bWhole (a signing policy) the very
// same bytes, names and targets included, so the bytes checked are the bytes that decide where the run
// writes; otherwise one of the entry's size, or the payloads that follow would be misread.
bool RecordIsLoaded(const PackEntry& record, const PackEntry& entry, bool bWhole) {
    return bWhole ? std::memcmp(&record, &entry, sizeof record) == 0 : record.nDataSize == entry.nDataSize;
}

// A layout walk held to the header and records the run loaded (as many as it installs).
class LoadedRecords : public LayoutVisitor {
public:
    LoadedRecords(const PackEntry* pEntries, int32_t nEntries, const PackHeader* pWhole)
        : m_pEntries(pEntries), m_nEntries(nEntries), m_pWhole(pWhole) {}
    bool OnHeader(const PackHeader& header) override {
        return header.nEntries == m_nEntries && HeaderIsLoaded(header, m_nEntries, m_pWhole);
    }
    RecordAnswer OnRecord(int32_t nIndex, const PackEntry& record) override {
        return nIndex < m_nEntries && RecordIsLoaded(record, m_pEntries[nIndex], m_pWhole != nullptr) ? PASS_PAYLOAD
                                                                                                     : STOP;
    }

private:
    const PackEntry* m_pEntries;
    int32_t m_nEntries;
    const PackHeader* m_pWhole;
};

// True when the header and every record in a plain pack's file are the ones the run loaded.
bool RecordsMatchFile(PackSource& pack, const PackHeader& loaded, const PackEntry* pEntries, int32_t nEntries) {
    LoadedRecords records(pEntries, nEntries, &loaded);
    return pack.Restart() && WalkPackLayout(pack, LAYOUT_RECORDS, records, nullptr, 0).eStatus == LAYOUT_OK;
}

// Moves past an entry's record: a plain pack's layout was checked whole before; a stream's record is read
// and must be the loaded entry's (RecordIsLoaded).
bool PassRecord(PackSource& pack, const PackEntry& entry, bool bWhole) {
    if (!pack.IsCompressed() && !bWhole) return pack.Skip(PACK_ENTRY_SIZE) == PACK_ENTRY_SIZE;
    PackEntry record;
    return ReadPackRecord(pack, &record) == LAYOUT_OK && RecordIsLoaded(record, entry, bWhole);
}

// True when a command file comes before the last entry: its programs would start before the stream's
// end could show it whole.
bool CommandFileBeforeEnd(const PackEntry* pEntries, int32_t nEntries) {
    for (int32_t i = 0; i + 1 < nEntries; ++i)
        if (IsCommandFileEntry(pEntries[i])) return true;
    return false;
}

// What a pack showed before anything was written.
enum PackReadiness {
    PACK_READY,       // fit to install, the source at the first record
    PACK_NOT_LOADED,  // its header or a record is not the one the run loaded: the file changed after it was read
    PACK_NOT_LISTED,  // a block read through the signed list is not the listed one: not the signed pack
    PACK_DAMAGED,     // its bytes are not a whole pack
    PACK_UNREADABLE   // a read of it failed before its end
};

// What a failed look at the pack's bytes says of them: a block that is not the signed one is the signature's
// concern, and a read that failed is not the bytes' fault.
PackReadiness FaultOf(const PackSource& pack) {
    const BlockState eBlocks = pack.Blocks() ? pack.Blocks()->State() : BLOCKS_READING;
    if (eBlocks == BLOCKS_CHANGED) return PACK_NOT_LISTED;
    if (eBlocks == BLOCKS_READ_FAILED || pack.State() == SOURCE_FAILED) return PACK_UNREADABLE;
    return PACK_DAMAGED;
}

// Every block of a pack read through a signed list, to the file's end, is the listed one (true without a list).
bool BlocksProven(PackSource& pack) { return !pack.Blocks() || pack.Blocks()->ReadToEnd(); }

// The pass over a stream that writes nothing: every record gives its entry's size, every payload is
// there whole, and the stream ends whole right after the last one; a pack read through a signed list has
// every block checked. The source is back at its start after.
PackReadiness StreamProvenWhole(PackSource& pack, const PackEntry* pEntries, int32_t nEntries, const PackHeader* pWhole) {
    LoadedRecords records(pEntries, nEntries, pWhole);
    const LayoutStatus eStatus = WalkPackLayout(pack, LAYOUT_WHOLE, records, nullptr, 0).eStatus;
    if (eStatus == LAYOUT_STOPPED) return PACK_NOT_LOADED;
    if (eStatus != LAYOUT_OK || !BlocksProven(pack)) return FaultOf(pack);
    return pack.Restart() ? PACK_READY : PACK_UNREADABLE;
}

// Everything a pack can show before anything is written, the source then at the first record. A plain
// pack's records and payloads must fill its file exactly: one cut short, with bytes beyond its last
// payload, or whose sizes were damaged would otherwise install component files cut short, misplaced or
// missing as if whole. A stream shows its header now and the rest as it is read; when a command file
// comes before its end, the whole stream is first proven in a pass that writes nothing. Under a signing
// policy (pWhole: the header the run loaded) the header and records must be the loaded ones: a plain pack's
// are read before anything is written, a stream's as it is read. A plain pack read through a signed list
// is read once, as a stream is: its length is the loaded layout's, and its records are compared as they
// come, each in a block checked before it is read.
PackReadiness PackReadyToInstall(PackSource& pack, const PackEntry* pEntries, int32_t nEntries,
                                 const PackHeader* pWhole) {
    if (!pack.IsCompressed() && !pack.Blocks()) {
        if (pack.FileLength() < 0) return PACK_UNREADABLE;
        if (!LayoutMatchesFile(pack, pEntries, nEntries)) return PACK_DAMAGED;
        if (pWhole && !RecordsMatchFile(pack, *pWhole, pEntries, nEntries))
            return pack.State() == SOURCE_FAILED ? PACK_UNREADABLE : PACK_NOT_LOADED;
        return PackSeek(pack.File(), PACK_HEADER_SIZE, SEEK_SET) ? PACK_READY : PACK_UNREADABLE;
    }
    if (!pack.IsCompressed() && !LayoutMatchesFile(pack, pEntries, nEntries)) return PACK_DAMAGED;
    if (nEntries <= 0) return PACK_READY;
    if (CommandFileBeforeEnd(pEntries, nEntries)) {
        const PackReadiness eProven = StreamProvenWhole(pack, pEntries, nEntries, pWhole);
        if (eProven != PACK_READY) return eProven;
    }
    PackHeader header;
    if (ReadPackHeader(pack, &header) != LAYOUT_OK) return FaultOf(pack);
    return HeaderIsLoaded(header, nEntries, pWhole) ? PACK_READY : PACK_NOT_LOADED;
}

// True when no byte of the pack follows what was read and, for a pack read through a signed list, every
// block to the file's end is the listed one.
bool PackEndsHere(PackSource& pack) { return pack.EndsHere() && BlocksProven(pack); }

// Says in the log what the signature check found.
void LogSignature(InstallView& view, SignatureStatus eStatus, bool bAllowed, const char* pszPackagePath,
                  const char* pszKeyId) {
    std::string sigPath = std::string(pszPackagePath) + SIGNATURE_SUFFIX;
    switch (eStatus) {
    case SIGNATURE_GOOD: view.LogEvent(IDS_LOG_SIGNED_BY, pszKeyId); break;
    case SIGNATURE_MISSING:
        view.LogEvent(bAllowed ? IDS_LOG_UNSIGNED : IDS_LOG_UNSIGNED_REFUSED, pszPackagePath);
        break;
    case SIGNATURE_DAMAGED: view.LogEvent(IDS_LOG_SIGNATURE_DAMAGED, sigPath.c_str()); break;
    case SIGNATURE_UNTRUSTED: view.LogEvent(IDS_LOG_KEY_NOT_TRUSTED, pszKeyId); break;
    case SIGNATURE_BAD: view.LogEvent(IDS_LOG_SIGNATURE_BAD, pszKeyId); break;
    case SIGNATURE_READ_FAILED: view.LogEvent(IDS_LOG_SIGNATURE_UNCHECKED, pszPackagePath); break;
    }
}

// The administrator's policy on the open pack (the compressed file for a ".gz"), which no other program may
// write while it is open, so the bytes installed are the bytes checked. A version 2 signature's list is
// checked before any byte of the pack is read, and the pack is then read through it, each block checked
// before any of its bytes is used; a version 1 signature is checked over the whole file, read through, and
// the source is then back at its start. INSTALL_OK when it may install; otherwise, with the log saying why,
// INSTALL_NOT_TRUSTED for the policy's refusal and INSTALL_PACK_UNREADABLE when the pack could not be read
// to be checked.
InstallOutcome PackTrusted(SystemSeam& system, InstallView& view, const PackPolicy& policy, PackSource& pack,
                           const char* pszPackagePath, char* pszKeyId) {
    if (policy.bUnreadable) view.LogEvent(IDS_LOG_POLICY_UNREADABLE, POLICY_TRUSTED_KEYS);
    if (policy.nBadKeys) view.LogEvent(IDS_LOG_BAD_TRUSTED_KEY, POLICY_TRUSTED_KEYS);
    BlockList blocks;
    SignatureStatus eStatus = CheckPackSignature(system, pack.File(), pszPackagePath, policy.keys, pszKeyId, &blocks);
    const bool bListed = eStatus == SIGNATURE_GOOD && blocks.nLength >= 0;
    if (bListed ? !pack.CheckBlocks(blocks) : PolicyAllows(policy, eStatus) && !pack.Restart())
        eStatus = SIGNATURE_READ_FAILED;
    bool bAllowed = PolicyAllows(policy, eStatus);
    LogSignature(view, eStatus, bAllowed, pszPackagePath, pszKeyId);
    if (bAllowed) return INSTALL_OK;
    return eStatus == SIGNATURE_READ_FAILED ? INSTALL_PACK_UNREADABLE : INSTALL_NOT_TRUSTED;
}

// The SHA-256 of the open pack file, as 64 hex digits; the source then back at its start. False when it could
// not be read whole.
bool HashPack(PackSource& pack, unsigned char* pBlock, size_t nBlock, std::string* pHex) {
    CryptoHash* pHash = CryptoHashBegin();
    PackFile* pFile = pack.File();
    const int64_t nLength = pack.FileLength();
    int64_t nRead = 0;
    bool bRead = pHash && nLength >= 0 && PackSeek(pFile, 0, SEEK_SET);
    for (size_t n; bRead && (n = PackRead(pBlock, nBlock, pFile)) > 0; nRead += static_cast<int64_t>(n))
        bRead = CryptoHashAdd(pHash, pBlock, n);
    if (!bRead || nRead != nLength) {
        CryptoHashAbandon(pHash);
        return false;
    }
    unsigned char digest[SHA256_SIZE];
    if (!CryptoHashFinish(pHash, digest) || !pack.Restart()) return false;
    *pHex = HexText(digest, sizeof digest);
    return true;
}

// A block of the pack is not the one its signed list names: the pack is not the signed one (changed before
// the run or while it read), and the run is refused as a bad signature is.
InstallOutcome BlockNotListed(InstallRun& run) {
    run.view.LogEvent(IDS_LOG_SIGNATURE_BAD, run.szKeyId);
    return INSTALL_NOT_TRUSTED;
}

// The pack opened, once, for reading only, and shown fit to install before anything changes: trusted under
// the administrator's policy, decided on the open file the run installs from, and laid out as loaded.
InstallOutcome OpenPack(InstallRun& run, const PackHeader& loaded) {
    run.view.ShowStatusText(IDS_OPENING, run.szPackagePath);
    run.view.ShowProgress();
    // A field without its terminator names no file that could be opened.
    if (std::strlen(run.szPackagePath) >= PATH_TEXT_SIZE || !run.pack.Open(run.system.Files(), run.szPackagePath))
        return INSTALL_PACK_UNOPENED;
    PackPolicy policy;
    ReadPackPolicy(run.system, &policy);
    if (policy.bActive) {
        const InstallOutcome eTrusted =
            PackTrusted(run.system, run.view, policy, run.pack, run.szPackagePath, run.szKeyId);
        if (eTrusted != INSTALL_OK) return eTrusted;
        run.pLoadedHeader = &loaded;
    }
    if (run.bRecord || run.pRepairRecord) {
        if (!HashPack(run.pack, run.copy.pBlock, run.copy.nBlock, &run.packSha256))
            return FaultOf(run.pack) == PACK_NOT_LISTED ? BlockNotListed(run) : INSTALL_PACK_UNREADABLE;
        // A repair writes only from the very pack that was installed.
        if (run.pRepairRecord && run.packSha256 != run.pRepairRecord->sha256) {
            run.view.LogEvent(IDS_LOG_SOURCE_CHANGED, run.szPackagePath);
            return INSTALL_NOT_RECORDED_PACK;
        }
    }
    // A trusted pack that proves damaged is damaged, not untrusted: its signer signed these bytes.
    switch (PackReadyToInstall(run.pack, run.pEntries, run.nEntries, run.pLoadedHeader)) {
    case PACK_READY: return INSTALL_OK;
    case PACK_DAMAGED: return INSTALL_PACK_DAMAGED;
    case PACK_UNREADABLE: return INSTALL_PACK_UNREADABLE;
    case PACK_NOT_LISTED: return BlockNotListed(run);
    case PACK_NOT_LOADED: break;
    }
    if (!run.pLoadedHeader) return INSTALL_PACK_DAMAGED;
    // Under the policy, records that are not the loaded ones mean the pack changed after it was read.
    run.view.LogEvent(IDS_LOG_PACK_CHANGED, run.szPackagePath);
    return INSTALL_NOT_TRUSTED;
}

// The transaction: the journals of interrupted runs from the pack's folder are finished first; then this
// run's journal is on the disk before anything changes.
InstallOutcome BeginRun(InstallRun& run, const PackRecord* pRecord) {
    char szPackDir[PATH_TEXT_SIZE];
    CopyText(szPackDir, sizeof szPackDir, run.szPackagePath);
    BaseNameOf(szPackDir)[0] = '\0';
    if (RecoverInterruptedInstall(run.seam, szPackDir, pRecord) == RECOVERY_INCOMPLETE)
        return INSTALL_RECOVERY_INCOMPLETE;
    if (!run.transaction.Begin(run.szPackagePath, pRecord)) {
        // Named by the journal folder that would not take one, or by the pack when none was tried.
        const std::string& journal = run.transaction.JournalPath();
        return NotWritten(run, INSTALL_JOURNAL_FAILED, journal.empty() ? run.szPackagePath : journal.c_str());
    }
    run.bBegun = true;
    return INSTALL_OK;
}

// The outcome of a read of the pack that did not give what the layout promised: damage, unless a read failed.
// (A block that is not the signed one fails the run too; InstallPack then says so.)
InstallOutcome PackFault(const InstallRun& run) {
    return FaultOf(run.pack) == PACK_UNREADABLE ? INSTALL_PACK_UNREADABLE : INSTALL_PACK_DAMAGED;
}

// Makes way for an entry's file through the transaction and opens it for writing: an original is kept aside
// first, a new file is made only where none is. Null when the file cannot be written.
PackFile* OpenOutput(InstallRun& run, const EntryPlan& plan) {
    const char* szOutput = plan.szOutput;
    if (plan.bExists) run.view.WillChangeFile(szOutput);
    const PrepareResult ePrepared = run.transaction.PrepareFile(szOutput, plan.bExists);
    PackFile* pOut = ePrepared == PREPARE_WRITE ? PackOpen(run.system.Files(), szOutput, "wb") : nullptr;
    if (ePrepared == PREPARE_NEW) {
        // Made only where no file is: one that came after the run looked, or that the folder's listing did
        // not show, is kept aside as any original is instead of being overwritten.
        pOut = PackOpen(run.system.Files(), szOutput, "wbx");
        if (!pOut && run.system.FileExists(szOutput)) {
            run.names.Forget();
            run.view.WillChangeFile(szOutput);
            if (run.transaction.KeepFoundFile(szOutput)) pOut = PackOpen(run.system.Files(), szOutput, "wb");
        } else if (pOut && !run.transaction.FileCreated(szOutput, pOut)) {
            PackClose(pOut);
            pOut = nullptr;
        }
    }
    if (pOut) run.names.Added(szOutput);
    return pOut;
}

// A file the run wrote whole, for its record: a path written twice is recorded as it was written last.
void RecordWritten(InstallRun& run, const char* pszOutput, int64_t nSize, uint32_t nCrc) {
    auto found = run.writtenAt.emplace(FoldName(pszOutput), run.written.size());
    if (found.second) run.written.push_back(RecordedFile{pszOutput, nSize, nCrc});
    else run.written[found.first->second] = RecordedFile{pszOutput, nSize, nCrc};
}

// The path in full, as the system resolves it now when it is not absolute.
std::string FullPathOf(SystemSeam& system, const char* pszPath) {
    char szFull[PATH_TEXT_SIZE];
    if (IsAbsoluteDirectoryPath(pszPath) || !system.GetFullPath(pszPath, szFull, sizeof szFull)) return pszPath;
    return szFull;
}

// The time now as a record holds it: "YYYY-MM-DDTHH:MM:SSZ", in UTC.
std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    const std::tm* pTm = std::gmtime(&now);
    char sz[32] = "";
    if (pTm) std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", pTm);
    return sz;
}

// The list file the run's record goes to: in the record folder of the journal folder the run took (the machine's
// when the account can write it, else the account's own), or the other one when that one is not to be had.
std::string RecordListPath(InstallRun& run) {
    const int nFirst = run.transaction.JournalFolder() > 0 ? run.transaction.JournalFolder() : 0;
    for (int n = 0; n < RECORD_FOLDERS; ++n) {
        char szDir[PATH_TEXT_SIZE];
        if (run.system.GetRecordDirectory((nFirst + n) % RECORD_FOLDERS, szDir, sizeof szDir))
            return szDir + RecordFileName(run.title);
    }
    return std::string();
}

// The record of a run that wrote every component, in its transaction: the files it wrote that are still there
// (a command file may have deleted some), the folders it made and those an earlier installation of the title
// made; that earlier installation's files the pack no longer writes are removed when unchanged (an upgrade).
// A repair only sets the detection key again. False when the transaction failed.
bool WriteRunRecord(InstallRun& run) {
    if (run.pRepairRecord) return run.transaction.SetDetectionAtCommit(run.pRepairRecord->title, run.pRepairRecord->listPath);
    if (!run.bRecord) return true;
    InstalledRecord record;
    record.title = run.title;
    record.packPath = FullPathOf(run.system, run.szPackagePath);
    record.sha256 = run.packSha256;
    record.date = UtcNow();
    record.listPath = RecordListPath(run);
    if (record.listPath.empty()) return true;
    std::vector<std::string> stays;
    for (const RecordedFile& file : run.written) {
        if (run.bCommandRan && !run.system.FileExists(file.path.c_str())) continue;
        record.files.push_back(file);
        stays.push_back(FoldName(file.path));
    }
    InstalledRecord old;
    const bool bUpgrade = FindInstalledRecord(run.system, run.title, &old) == RECORD_FOUND;
    auto AddFolder = [&](const std::string& given) {
        std::string folder = EndsWithBackslash(given.c_str()) ? given.substr(0, given.size() - 1) : given;
        for (const std::string& known : record.folders)
            if (SameName(known.c_str(), folder.c_str())) return;
        record.folders.push_back(folder);
    };
    if (bUpgrade)
        for (const std::string& folder : old.folders) AddFolder(folder);
    for (const std::string& folder : run.madeFolders) AddFolder(folder);
    if (bUpgrade) {
        if (!ReleaseRecordedFiles(run.system, run.view, run.transaction, old.files, old.folders, old.listPath, &stays))
            return false;
        // A record the account's folder held gives way to the one in the machine's (or the other way round).
        if (!SameName(old.listPath.c_str(), record.listPath.c_str()) && !run.transaction.RemoveFile(old.listPath.c_str()))
            return false;
    }
    return run.transaction.WriteRecordFile(record.listPath.c_str(), RecordText(record)) &&
           run.transaction.SetDetectionAtCommit(record.title, record.listPath);
}

// Installs entry i: its record passed, its target looked at, its folder made, its change announced and
// prepared, its payload copied; the command file's programs then run.
InstallOutcome InstallEntry(InstallRun& run, int32_t i) {
    InstallView& view = run.view;
    const PackEntry& entry = run.pEntries[i];
    if (!PassRecord(run.pack, entry, run.pLoadedHeader != nullptr)) return PackFault(run);
    FieldText(run.szSource, entry.szSourcePath, PACK_PATH_SIZE);
    const char* pszBase = BaseNameOf(run.szSource);
    view.ShowStatusText(IDS_CREATING, pszBase);
    // A negative size cannot be passed over: the records and payloads that follow would be misread.
    if (entry.nDataSize < 0) return INSTALL_PACK_DAMAGED;
    // A repair reads past the entries it does not write.
    if (run.pRepairing && !(*run.pRepairing)[static_cast<size_t>(i)])
        return run.pack.Skip(entry.nDataSize) == entry.nDataSize ? INSTALL_OK : PackFault(run);

    const EntryPlan& plan = PlanOf(run, i);
    const char* szDir = plan.szDir;
    const char* szOutput = plan.szOutput;
    const char* szJournal = run.transaction.JournalPath().c_str();
    if (plan.eTarget == TARGET_UNRESOLVED) return INSTALL_TARGET_UNRESOLVED;
    if (!plan.bOutput) {
        // Never written to a cut-short path, nor to a name that leaves the target directory: named by its
        // folder and name where they fit, else by its name.
        const bool bWhole =
            plan.eTarget == TARGET_OK && std::strlen(szDir) + std::strlen(pszBase) < sizeof run.szNotWritten;
        NotWritten(run, INSTALL_NOT_WRITTEN, bWhole ? szDir : pszBase);
        if (bWhole) AppendText(run.szNotWritten, sizeof run.szNotWritten, pszBase);
        return INSTALL_NOT_WRITTEN;
    }
    // Writing over the pack being read would truncate it under the reader, and over the journal
    // would lose the record of this run. The text is compared without case as Windows names files;
    // the identity finds every other spelling of a file that is there (a new file is neither of them).
    if (SameName(szOutput, run.szPackagePath) || SameName(szOutput, szJournal) ||
        (plan.bExists && (run.system.IsSameFile(szOutput, run.szPackagePath) || run.system.IsSameFile(szOutput, szJournal))))
        return NotWritten(run, INSTALL_NOT_WRITTEN, szOutput);

    // Entries of one folder follow each other: the folder is looked at once for them all.
    if (std::strcmp(szDir, run.szKnownDir) != 0) {
        if (!run.system.IsDirectory(szDir) && run.transaction.CreateFolder(szDir)) {
            run.names.FolderMade(szDir);
            run.madeFolders.push_back(szDir);
        }
        CopyText(run.szKnownDir, sizeof run.szKnownDir, szDir);
    }
    if (i >= run.plans.nAnnouncedEnd) run.plans.nAnnouncedEnd = AnnounceAhead(run, i);
    PackFile* pOut = OpenOutput(run, plan);
    view.SetProgressRange(0, 100);
    view.SetProgressPos(0);
    if (!pOut) return NotWritten(run, INSTALL_NOT_WRITTEN, szOutput);
    uint32_t nCrc = 0;
    CopyResult eCopy = CopyPayload(view, run.pack, pOut, entry.nDataSize, run.copy.pBlock, run.copy.nBlock,
                                   run.bRecord ? &nCrc : nullptr);
    const bool bClosed = PackClose(pOut);
    if (eCopy == COPY_SHORT_READ) return PackFault(run);
    if (eCopy == COPY_WRITE_FAILED || !bClosed) return NotWritten(run, INSTALL_NOT_WRITTEN, szOutput);
    view.SetProgressPos(100);
    view.ShowStatusText(IDS_CLOSING, pszBase);
    if (run.bRecord) RecordWritten(run, szOutput, entry.nDataSize, nCrc);
    if (run.pRepairing) view.LogEvent(IDS_LOG_RESTORED, szOutput);

    // A repair writes the command file back without carrying out its lines again.
    if (IsCommandFileEntry(entry) && !run.pRepairing) {
        // Its programs start only from a pack proven whole: a stream's end is checked first when the
        // command file is its last entry (one before it was proven whole before anything was written).
        if (i + 1 == run.nEntries && !PackEndsHere(run.pack)) return PackFault(run);
        const bool bCarriedOut = ProcessCommandFile(run.seam, szOutput, &run.transaction);
        run.bCommandRan = true;
        // A program it started may have changed any folder.
        run.szKnownDir[0] = '\0';
        run.names.Forget();
        // A DELETE line the journal could not announce stopped the transaction.
        if (!bCarriedOut) return NotWritten(run, INSTALL_JOURNAL_FAILED, szJournal);
    }
    return INSTALL_OK;
}

// The record could not be written: the journal failed, or a file or list file could not be set aside or written.
InstallOutcome RecordNotWritten(InstallRun& run) {
    return run.transaction.IsOpen() ? NotWritten(run, INSTALL_NOT_WRITTEN, RecordListPath(run).c_str())
                                    : NotWritten(run, INSTALL_JOURNAL_FAILED, run.transaction.JournalPath().c_str());
}

// A run from its opening to its end: an installation, or a repair of the entries it was given.
InstallOutcome RunInstall(InstallRun& run, PackRecord* pRecord) {
    InstallOutcome eOutcome = OpenPack(run, pRecord->header);
    if (eOutcome == INSTALL_OK) eOutcome = BeginRun(run, pRecord);
    for (int32_t i = 0; eOutcome == INSTALL_OK && i < run.nEntries; ++i) eOutcome = InstallEntry(run, i);
    // What only the end of a stream shows (cut short, a wrong check value, bytes beyond the last payload)
    // fails the run like a damaged payload.
    if (eOutcome == INSTALL_OK && run.nEntries > 0 && !PackEndsHere(run.pack)) eOutcome = PackFault(run);
    if (eOutcome != INSTALL_OK && run.pack.Blocks() && run.pack.Blocks()->State() == BLOCKS_CHANGED)
        eOutcome = BlockNotListed(run);
    if (eOutcome == INSTALL_OK && !WriteRunRecord(run)) eOutcome = RecordNotWritten(run);
    return EndRun(run, eOutcome);
}

}  // namespace

InstallOutcome InstallPack(const InstallSeam& seam, PackRecord* pRecord) {
    InstallRun run(seam, *pRecord);
    char szTitle[PACK_TITLE_SIZE + 1];
    FieldText(szTitle, pRecord->header.szTitle, PACK_TITLE_SIZE);
    run.title = RecordTitle(szTitle);
    char szDir[PATH_TEXT_SIZE];
    for (int n = 0; n < RECORD_FOLDERS && !run.bRecord && !run.title.empty(); ++n)
        run.bRecord = run.system.GetRecordDirectory(n, szDir, sizeof szDir) != 0;
    return RunInstall(run, pRecord);
}

std::vector<RecordedFile> FilesToRepair(SystemSeam& system, const InstalledRecord& record) {
    std::vector<RecordedFile> files;
    for (const RecordedFile& file : record.files)
        if (!FileIsAsRecorded(system, file)) files.push_back(file);
    return files;
}

InstallOutcome RepairInstalled(const InstallSeam& seam, PackRecord* pPack, const InstalledRecord& record) {
    InstallRun run(seam, *pPack);
    // Each file to write again from the entry that writes it, as its target resolves now.
    std::unordered_map<std::string, bool> wanted;
    for (const RecordedFile& file : FilesToRepair(run.system, record)) wanted.emplace(FoldName(file.path), false);
    std::vector<bool> write(static_cast<size_t>(run.nEntries > 0 ? run.nEntries : 0), false);
    for (int32_t i = 0; i < run.nEntries; ++i) {
        char szDir[PATH_TEXT_SIZE], szOutput[PATH_TEXT_SIZE];
        if (ResolveEntryOutput(run.system, run.szPackagePath, run.pEntries[i], szDir, szOutput) != OUTPUT_OK) continue;
        auto it = wanted.find(FoldName(szOutput));
        if (it == wanted.end()) continue;
        write[static_cast<size_t>(i)] = true;
        it->second = true;
    }
    for (const auto& file : wanted) {
        if (file.second) continue;
        // The pack no longer writes a file the record lists where it lies.
        run.view.LogEvent(IDS_LOG_SOURCE_CHANGED, run.szPackagePath);
        return INSTALL_NOT_RECORDED_PACK;
    }
    run.pRepairing = &write;
    run.pRepairRecord = &record;
    return RunInstall(run, pPack);
}

RepairOutcome RepairLanguage(const InstallSeam& seam, const char* pszTitle, InstallOutcome* peInstall) {
    SystemSeam& system = *seam.pSystem;
    InstallView& view = *seam.pView;
    if (peInstall) *peInstall = INSTALL_OK;
    InstalledRecord record;
    switch (FindInstalledRecord(system, pszTitle, &record)) {
    case RECORD_NONE: view.LogEvent(IDS_LOG_NOT_INSTALLED, pszTitle); return REPAIR_NOT_INSTALLED;
    case RECORD_DAMAGED: view.LogEvent(IDS_LOG_RECORD_DAMAGED, record.listPath.c_str()); return REPAIR_RECORD_DAMAGED;
    case RECORD_FOUND: break;
    }
    view.ShowStatusText(IDS_LOG_REPAIRING, record.title.c_str());
    InstallOutcome eOutcome = INSTALL_OK;
    // An installation whose files are all as written needs nothing of its pack.
    if (!FilesToRepair(system, record).empty()) {
        PackRecord pack = {};
        if (!CopyText(pack.szPackagePath, sizeof pack.szPackagePath, record.packPath.c_str()) ||
            !LoadPack(system.Files(), &pack)) {
            view.LogEvent(IDS_LOG_SOURCE_GONE, record.packPath.c_str());
            return REPAIR_SOURCE_UNUSABLE;
        }
        eOutcome = RepairInstalled(seam, &pack, record);
        FreePackEntries(&pack);
    }
    if (peInstall) *peInstall = eOutcome;
    switch (eOutcome) {
    case INSTALL_OK: view.ShowStatusText(IDS_REPAIR_DONE, record.title.c_str()); return REPAIR_OK;
    case INSTALL_PACK_UNOPENED:
    case INSTALL_PACK_UNREADABLE:
    case INSTALL_NOT_TRUSTED:
    case INSTALL_PACK_DAMAGED:
    case INSTALL_NOT_RECORDED_PACK: return REPAIR_SOURCE_UNUSABLE;
    default: return REPAIR_FAILED;
    }
}
