// Extraction of a loaded pack: each entry written to its target, the payload copy with progress, the command file.
#include "pack/install.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pack/command_file.h"
#include "pack/fileio.h"
#include "pack/name_cache.h"
#include "pack/pack_layout.h"
#include "pack/pack_source.h"
#include "pack/status_ids.h"
#include "pack/signature.h"
#include "pack/target.h"
#include "pack/text.h"
#include "pack/transaction.h"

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
    return EqualsNoCase(BaseNameOf(szSource), "command.cmd");
}

// Announces the change at entry i (looked at, pPlans[i - nPlanFirst], its folder there or made) together
// with those of the entries that follow it into the same folder, up to the command file and the limits,
// in one journal write; entries not yet looked at are looked at and kept in pPlans. Returns the entry
// below which the changes are announced (i when the journal refused them).
int32_t AnnounceAhead(SystemSeam& system, NameCache& names, InstallTransaction& transaction, const char* pszPackagePath,
                      const PackEntry* pEntries, int32_t nEntries, int32_t i, EntryPlan* pPlans, int32_t nCapacity,
                      int32_t nPlanFirst, int32_t* pnPlanEnd) {
    const EntryPlan& first = pPlans[i - nPlanFirst];
    int32_t nEnd = i + 1;
    int64_t nBytes = pEntries[i].nDataSize;
    bool bCommand = IsCommandFileEntry(pEntries[i]);
    while (!bCommand && nEnd < nEntries && nEnd - nPlanFirst < nCapacity && nBytes < ANNOUNCE_BYTES) {
        const PackEntry& next = pEntries[nEnd];
        if (next.nDataSize < 0) break;
        EntryPlan& plan = pPlans[nEnd - nPlanFirst];
        if (nEnd >= *pnPlanEnd) {
            PlanEntry(system, names, pszPackagePath, next, &plan);
            *pnPlanEnd = nEnd + 1;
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
        apszPaths[k] = pPlans[i - nPlanFirst + k].szOutput;
        abExists[k] = pPlans[i - nPlanFirst + k].bExists;
    }
    return i + transaction.AnnounceFiles(apszPaths, abExists, nPaths);
}

enum CopyResult { COPY_DONE, COPY_CUT_SHORT, COPY_WRITE_FAILED };

// Copies nSize payload bytes from the pack to the output, showing status 10 and the progress
// position whenever the whole-number percentage changes after a 4096-byte chunk.
CopyResult CopyPayload(InstallView& view, PackSource& pack, PackFile* pOut, int32_t nSize,
                       unsigned char* pBlock, size_t nBlock) {
    int64_t nCopied = 0;
    int64_t nShown = 0;
    bool bWriteFailed = false;
    while (nCopied < nSize) {
        int64_t nWant = nSize - nCopied;
        if (nWant > static_cast<int64_t>(nBlock)) nWant = static_cast<int64_t>(nBlock);
        size_t nRead = pack.Read(pBlock, static_cast<size_t>(nWant));
        if (nRead == 0) return COPY_CUT_SHORT;
        if (!bWriteFailed && PackWrite(pBlock, nRead, pOut) != nRead) bWriteFailed = true;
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
    return bWriteFailed ? COPY_WRITE_FAILED : COPY_DONE;
}

// Ends a run on a damaged pack: the pack is named in the status line.
int FailDamaged(InstallView& view, const char* pszPackagePath) {
    view.ShowStatusText(IDS_PACK_DAMAGED, pszPackagePath);
    return 0;
}

// Ends a run that failed after its transaction began: the pack is closed and every change undone.
// The status line then gives the reason (nReason with its argument; 0 leaves the line as it is), or,
// when something had changed, the reason with the undoing (nUndone), or that the undoing is unfinished.
int FailRun(InstallView& view, InstallTransaction& transaction, PackSource& pack, int nReason, int nUndone,
            const char* pszArg) {
    pack.Close();
    bool bChanged = transaction.HasChanges();
    if (!transaction.Rollback(view)) view.ShowStatusText(IDS_UNDO_INCOMPLETE, transaction.JournalPath().c_str());
    else if (bChanged) view.ShowStatusText(nUndone, pszArg);
    else if (nReason) view.ShowStatusText(nReason, pszArg);
    return 0;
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

// Reads a stream's header: a pack's, with as many entries as the run installs. Under a signing policy
// (pWhole: the header the run loaded) it must be the loaded header itself.
bool StreamHeaderMatches(PackSource& pack, int32_t nEntries, const PackHeader* pWhole) {
    PackHeader header;
    return ReadPackHeader(pack, &header) == LAYOUT_OK && HeaderIsLoaded(header, nEntries, pWhole);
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

// The pass over a stream that writes nothing: every record gives its entry's size, every payload is
// there whole, and the stream ends whole right after the last one. The source is back at its start after.
bool StreamProvenWhole(PackSource& pack, const PackEntry* pEntries, int32_t nEntries, const PackHeader* pWhole) {
    LoadedRecords records(pEntries, nEntries, pWhole);
    return WalkPackLayout(pack, LAYOUT_WHOLE, records, nullptr, 0).eStatus == LAYOUT_OK && pack.Restart();
}

// Everything a pack can show before anything is written, the source then at the first record. A plain
// pack's records and payloads must fill its file exactly: one cut short, with bytes beyond its last
// payload, or whose sizes were damaged would otherwise install component files cut short, misplaced or
// missing as if whole. A stream shows its header now and the rest as it is read; when a command file
// comes before its end, the whole stream is first proven in a pass that writes nothing. Under a signing
// policy (pWhole: the header the run loaded) the header and records must be the loaded ones: a plain pack's
// are read before anything is written, a stream's as it is read.
bool PackReadyToInstall(PackSource& pack, const PackEntry* pEntries, int32_t nEntries, const PackHeader* pWhole) {
    if (!pack.IsCompressed())
        return LayoutMatchesFile(pack, pEntries, nEntries) &&
               (!pWhole || RecordsMatchFile(pack, *pWhole, pEntries, nEntries)) &&
               PackSeek(pack.File(), PACK_HEADER_SIZE, SEEK_SET);
    if (nEntries <= 0) return true;
    if (CommandFileBeforeEnd(pEntries, nEntries) && !StreamProvenWhole(pack, pEntries, nEntries, pWhole)) return false;
    return StreamHeaderMatches(pack, nEntries, pWhole);
}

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

// The administrator's policy on the open pack: the file (the compressed one for a ".gz"), which no other
// program may write while it is open, is read whole and its signature checked, and the source is then back at
// its start, so the bytes installed are the bytes checked. False, with the log saying why, when the pack may
// not install.
bool PackTrusted(SystemSeam& system, InstallView& view, const PackPolicy& policy, PackSource& pack,
                 const char* pszPackagePath) {
    if (policy.bUnreadable) view.LogEvent(IDS_LOG_POLICY_UNREADABLE, POLICY_TRUSTED_KEYS);
    if (policy.nBadKeys) view.LogEvent(IDS_LOG_BAD_TRUSTED_KEY, POLICY_TRUSTED_KEYS);
    char szKeyId[KEY_ID_TEXT_SIZE];
    SignatureStatus eStatus = CheckPackSignature(system, pack.File(), pszPackagePath, policy.keys, szKeyId);
    if (PolicyAllows(policy, eStatus) && !pack.Restart()) eStatus = SIGNATURE_READ_FAILED;
    bool bAllowed = PolicyAllows(policy, eStatus);
    LogSignature(view, eStatus, bAllowed, pszPackagePath, szKeyId);
    return bAllowed;
}

}  // namespace

int InstallPack(const InstallSeam& seam, PackRecord* pRecord) {
    InstallView& view = *seam.pView;
    SystemSeam& system = *seam.pSystem;
    char szPackagePath[PATH_TEXT_SIZE + 1];
    FieldText(szPackagePath, pRecord->szPackagePath, PATH_TEXT_SIZE);

    view.ShowStatusText(IDS_OPENING, szPackagePath);
    view.ShowProgress();

    // The pack is opened here, once, for reading only: every byte installed comes through this source.
    // A field without its terminator names no file that could be opened.
    PackSource pack;
    if (std::strlen(szPackagePath) >= PATH_TEXT_SIZE || !pack.Open(system.Files(), szPackagePath)) {
        view.ShowStatusText(IDS_CANNOT_OPEN, szPackagePath);
        return 0;
    }
    int32_t nEntries = pRecord->pEntries ? pRecord->header.nEntries : 0;
    // The administrator's policy decides, on the open file the run installs from, whether the pack may install.
    PackPolicy policy;
    ReadPackPolicy(system, &policy);
    if (policy.bActive && !PackTrusted(system, view, policy, pack, szPackagePath)) {
        view.ShowStatusText(IDS_PACK_NOT_TRUSTED, szPackagePath);
        return 0;
    }
    const PackHeader* pLoadedHeader = policy.bActive ? &pRecord->header : nullptr;
    if (!PackReadyToInstall(pack, pRecord->pEntries, nEntries, pLoadedHeader)) {
        // Under the policy, records that are not the loaded ones mean the pack changed after it was read.
        if (pLoadedHeader) {
            view.LogEvent(IDS_LOG_PACK_CHANGED, szPackagePath);
            view.ShowStatusText(IDS_PACK_NOT_TRUSTED, szPackagePath);
            return 0;
        }
        return FailDamaged(view, szPackagePath);
    }

    // The transaction: the journals of interrupted runs from the pack's folder are finished first; then
    // this run's journal is on the disk before anything changes.
    char szPackDir[PATH_TEXT_SIZE];
    CopyText(szPackDir, sizeof szPackDir, szPackagePath);
    BaseNameOf(szPackDir)[0] = '\0';
    if (RecoverInterruptedInstall(seam, szPackDir, pRecord) == RECOVERY_INCOMPLETE) return 0;
    InstallTransaction transaction(system);
    NameCache names(system);
    if (!transaction.Begin(szPackagePath)) {
        view.ShowStatusText(IDS_CANNOT_OPEN, transaction.JournalPath().empty() ? szPackagePath
                                                                               : transaction.JournalPath().c_str());
        return 0;
    }
    const char* szJournal = transaction.JournalPath().c_str();

    unsigned char fallback[COPY_BLOCK_FALLBACK];
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[COPY_BLOCK]);
    unsigned char* pBlock = block ? block.get() : fallback;
    size_t nBlock = block ? COPY_BLOCK : COPY_BLOCK_FALLBACK;
    // The entries from nPlanFirst to nPlanEnd are looked at already; below nAnnouncedEnd their changes
    // are announced in the journal.
    EntryPlan onePlan;
    std::unique_ptr<EntryPlan[]> plans(new (std::nothrow) EntryPlan[ANNOUNCE_ENTRIES]);
    EntryPlan* pPlans = plans ? plans.get() : &onePlan;
    const int32_t nPlanCapacity = plans ? ANNOUNCE_ENTRIES : 1;
    int32_t nPlanFirst = 0, nPlanEnd = 0, nAnnouncedEnd = 0;
    // The first component that could not be written whole: the run stops there and is undone.
    char szNotWritten[PATH_TEXT_SIZE] = "";
    bool bNotWritten = false;
    char szKnownDir[PATH_TEXT_SIZE] = "";  // the target folder of the entry before, there or made
    for (int32_t i = 0; i < nEntries && !bNotWritten; ++i) {
        const PackEntry& entry = pRecord->pEntries[i];
        if (!PassRecord(pack, entry, pLoadedHeader != nullptr))
            return FailRun(view, transaction, pack, IDS_PACK_DAMAGED, IDS_UNDONE_DAMAGED, szPackagePath);

        char szSource[PACK_PATH_SIZE + 1];
        FieldText(szSource, entry.szSourcePath, PACK_PATH_SIZE);
        const char* pszBase = BaseNameOf(szSource);
        int32_t nSize = entry.nDataSize;

        view.ShowStatusText(IDS_CREATING, pszBase);
        // A negative size cannot be passed over: the records and payloads that follow would be misread.
        if (nSize < 0) return FailRun(view, transaction, pack, IDS_PACK_DAMAGED, IDS_UNDONE_DAMAGED, szPackagePath);

        if (i >= nPlanEnd) {
            PlanEntry(system, names, szPackagePath, entry, &pPlans[0]);
            nPlanFirst = i;
            nPlanEnd = i + 1;
        } else if (i >= nAnnouncedEnd && i > nPlanFirst) {
            // Announcements to come start here: what was looked at from here on moves to the front.
            std::memmove(pPlans, pPlans + (i - nPlanFirst), sizeof(EntryPlan) * static_cast<size_t>(nPlanEnd - i));
            nPlanFirst = i;
        }
        const EntryPlan& plan = pPlans[i - nPlanFirst];
        const char* szDir = plan.szDir;
        const char* szOutput = plan.szOutput;
        TargetStatus eTarget = plan.eTarget;
        if (eTarget == TARGET_UNRESOLVED) return FailRun(view, transaction, pack, 0, IDS_UNDONE_NO_TARGET, pszBase);
        if (!plan.bOutput) {
            // Never written to a cut-short path, nor to a name that leaves the target directory.
            bNotWritten = true;
            const size_t nDir = std::strlen(szDir);
            if (eTarget == TARGET_OK && nDir + std::strlen(pszBase) < sizeof szNotWritten) {
                CopyText(szNotWritten, sizeof szNotWritten, szDir);
                CopyText(szNotWritten + nDir, sizeof szNotWritten - nDir, pszBase);
            } else {
                CopyText(szNotWritten, sizeof szNotWritten, pszBase);
            }
            break;
        }
        // Writing over the pack being read would truncate it under the reader, and over the journal
        // would lose the record of this run. The text is compared without case as Windows names files;
        // the identity finds every other spelling of a file that is there (a new file is neither of them).
        if (EqualsNoCase(szOutput, szPackagePath) || EqualsNoCase(szOutput, szJournal) ||
            (plan.bExists && (system.IsSameFile(szOutput, szPackagePath) || system.IsSameFile(szOutput, szJournal)))) {
            bNotWritten = true;
            CopyText(szNotWritten, sizeof szNotWritten, szOutput);
            break;
        }

        // Entries of one folder follow each other: the folder is looked at once for them all.
        if (std::strcmp(szDir, szKnownDir) != 0) {
            if (!system.IsDirectory(szDir) && transaction.CreateFolder(szDir)) names.FolderMade(szDir);
            CopyText(szKnownDir, sizeof szKnownDir, szDir);
        }
        if (i >= nAnnouncedEnd) {
            nAnnouncedEnd = AnnounceAhead(system, names, transaction, szPackagePath, pRecord->pEntries, nEntries, i,
                                          pPlans, nPlanCapacity, nPlanFirst, &nPlanEnd);
        }
        if (plan.bExists) view.WillChangeFile(szOutput);
        const int nPrepared = transaction.PrepareFile(szOutput, plan.bExists);
        PackFile* pOut = nPrepared == PREPARE_WRITE ? PackOpen(system.Files(), szOutput, "wb") : nullptr;
        if (nPrepared == PREPARE_NEW) {
            // Made only where no file is: one that came after the run looked, or that the folder's listing did
            // not show, is kept aside as any original is instead of being overwritten.
            pOut = PackOpen(system.Files(), szOutput, "wbx");
            if (!pOut && system.FileExists(szOutput)) {
                names.Forget();
                view.WillChangeFile(szOutput);
                if (transaction.KeepFoundFile(szOutput)) pOut = PackOpen(system.Files(), szOutput, "wb");
            } else if (pOut && !transaction.FileCreated(szOutput)) {
                PackClose(pOut);
                pOut = nullptr;
            }
        }
        if (pOut) names.Added(szOutput);
        view.SetProgressRange(0, 100);
        view.SetProgressPos(0);
        if (!pOut) {
            bNotWritten = true;
            CopyText(szNotWritten, sizeof szNotWritten, szOutput);
            break;
        }
        CopyResult eCopy = CopyPayload(view, pack, pOut, nSize, pBlock, nBlock);
        int nCloseFailed = PackClose(pOut) ? 0 : 1;
        if (eCopy == COPY_CUT_SHORT)
            return FailRun(view, transaction, pack, IDS_PACK_DAMAGED, IDS_UNDONE_DAMAGED, szPackagePath);
        if (eCopy == COPY_WRITE_FAILED || nCloseFailed) {
            bNotWritten = true;
            CopyText(szNotWritten, sizeof szNotWritten, szOutput);
            break;
        }
        view.SetProgressPos(100);
        view.ShowStatusText(IDS_CLOSING, pszBase);

        if (IsCommandFileEntry(entry)) {
            // Its programs start only from a pack proven whole: a stream's end is checked first when the
            // command file is its last entry (one before it was proven whole before anything was written).
            if (i + 1 == nEntries && !pack.EndsHere())
                return FailRun(view, transaction, pack, IDS_PACK_DAMAGED, IDS_UNDONE_DAMAGED, szPackagePath);
            ProcessCommandFile(seam, szOutput, &transaction);
            // A program it started may have changed any folder.
            szKnownDir[0] = '\0';
            names.Forget();
            // A DELETE line the journal could not announce stopped the transaction.
            if (!transaction.IsOpen()) {
                bNotWritten = true;
                CopyText(szNotWritten, sizeof szNotWritten, szJournal);
                break;
            }
        }
    }

    if (bNotWritten)
        return FailRun(view, transaction, pack, IDS_CANNOT_OPEN, IDS_UNDONE_CANNOT_OPEN, szNotWritten);
    // What only the end of a stream shows (cut short, a wrong check value, bytes beyond the last payload)
    // fails the run like a damaged payload.
    if (nEntries > 0 && !pack.EndsHere())
        return FailRun(view, transaction, pack, IDS_PACK_DAMAGED, IDS_UNDONE_DAMAGED, szPackagePath);
    pack.Close();
    if (!transaction.Commit()) return FailRun(view, transaction, pack, IDS_CANNOT_OPEN, IDS_UNDONE_CANNOT_OPEN, szJournal);
    view.ShowStatusText(IDS_INSTALL_DONE, nullptr);
    return 1;
}
