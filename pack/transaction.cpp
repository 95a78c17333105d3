// The installation transaction: a journal of every change, written ahead of it; commit, rollback and
// the recovery of a run that was cut off.
#include "pack/transaction.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pack/fileio.h"
#include "pack/installed.h"
#include "pack/name_fold.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/path.h"
#include "pack/status_ids.h"
#include "pack/target.h"
#include "pack/text.h"

namespace {

const char JOURNAL_MAGIC[] = "PUNCTALOC-JOURNAL";
// 1: an older version's journal beside the pack; 2: a run's own journal in a journal folder of the machine,
// judged by its pack as it is when recovered; 3: the same with the pack's reach recorded after its first line.
const char LEGACY_VERSION[] = "1";
const char UNREACHED_VERSION[] = "2";
const char JOURNAL_VERSION[] = "3";
// The journal folders a run tries in turn, and recovery looks in (see SystemSeam::GetJournalDirectory).
const int JOURNAL_FOLDERS = 2;
// A line longer than this is none of ours (two fields of a path and a little more): reading stops there.
const size_t JOURNAL_LINE_MAX = 2 * PATH_TEXT_SIZE + 128;

// A path the journal can hold: no control characters (which also keeps tabs and line ends out of
// its lines; Windows allows none in names).
bool Journalable(const std::string& path) {
    if (path.empty() || path.size() >= PATH_TEXT_SIZE) return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::string KeptPath(const std::string& path, const std::string& runId) { return path + KEPT_SEPARATOR + runId; }

// A file's identity in a journal line: volume and index, each as sixteen hex digits, a colon between.
std::string IdentityText(const FileIdentity& id) {
    char sz[40];
    std::snprintf(sz, sizeof sz, "%016llx:%016llx", static_cast<unsigned long long>(id.nVolume),
                  static_cast<unsigned long long>(id.nIndex));
    return sz;
}

bool ParseIdentity(const std::string& text, FileIdentity* pId) {
    if (text.size() != 33 || text[16] != ':' ||
        text.find_first_not_of("0123456789abcdef:") != std::string::npos || text.find(':', 17) != std::string::npos)
        return false;
    pId->nVolume = std::strtoull(text.substr(0, 16).c_str(), nullptr, 16);
    pId->nIndex = std::strtoull(text.substr(17).c_str(), nullptr, 16);
    return true;
}

// The identity of the file at a path; false when there is none to be had (a file system may give none).
bool IdentityOf(SystemSeam& system, const std::string& path, FileIdentity* pId) {
    return system.GetFileIdentity(path.c_str(), &pId->nVolume, &pId->nIndex) && (pId->nVolume || pId->nIndex);
}

// Deletes a file the run may delete, its read-only attribute cleared first where the system needs that.
bool RemoveWritable(SystemSeam& system, const std::string& path) {
    if (PackRemove(system.Files(), path.c_str())) return true;
    return system.FileExists(path.c_str()) && system.ClearReadOnly(path.c_str()) && PackRemove(system.Files(), path.c_str());
}

// The path in full (see InstallTransaction::Full).
std::string FullPath(SystemSeam& system, const char* pszPath) {
    if (IsAbsoluteDirectoryPath(pszPath)) return pszPath;
    char szFull[PATH_TEXT_SIZE];
    return system.GetFullPath(pszPath, szFull, sizeof szFull) ? std::string(szFull) : std::string();
}

}  // namespace

// One change of a run, as undoing sees it.
struct JournalRecord {
    char cKind;        // 'D' folder created, 'N' file created, 'K' existing file kept aside
    std::string path;  // the folder or file
    // What undoing may delete (always in a run; recovery judges a journal by its pack's reach):
    bool bOwnPath;     // 'N': the file at the path is the run's; 'K': a file at the path may go for the original
    bool bOwnFolder;   // 'K': its kept file is in a folder the pack writes into
    // 'N' in recovery: the file is deleted only while it is the one the run created; 'K': the original
    // a DELETE line kept, whose kept file a committed run may remove wherever it lies.
    bool bIdentity;
    FileIdentity identity;
    // 'N' in recovery: the file must show it is the run's, by its identity or, when the run was cut off
    // between creating it and recording its identity, by being still empty.
    bool bMustProve;
};

namespace {

bool IsRunId(const std::string& id) {
    return id.size() == RUN_ID_SIZE && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An identifier for this run's kept names: the clock, a count of runs and the journal's path, mixed.
std::string NewRunId(const std::string& journalPath) {
    static std::atomic<unsigned> nRuns{0};
    unsigned long long nTime = static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
    unsigned nRun = nRuns++;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(&nTime), sizeof nTime);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(&nRun), sizeof nRun);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(journalPath.data()), static_cast<uInt>(journalPath.size()));
    char sz[RUN_ID_SIZE + 1];
    std::snprintf(sz, sizeof sz, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
    return sz;
}

// A journal line: its tab-separated fields, a tab and the CRC-32 of the fields in hex, a line feed.
std::string JournalLine(const std::string& body) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    char szCrc[16];
    std::snprintf(szCrc, sizeof szCrc, "\t%08lx\n", static_cast<unsigned long>(crc & 0xffffffffUL));
    return body + szCrc;
}

void CountEntry(const char* pszName, void* pUser) {
    if (std::strcmp(pszName, ".") != 0 && std::strcmp(pszName, "..") != 0) ++*static_cast<int*>(pUser);
}

// True when nothing but "." and ".." is in the folder.
bool FolderIsEmpty(SystemSeam& system, const std::string& dir) {
    std::string pattern = dir;
    if (!EndsWithBackslash(pattern.c_str())) pattern += '\\';
    pattern += '*';
    int nEntries = 0;
    system.ListFiles(pattern.c_str(), CountEntry, &nEntries);
    return nEntries == 0;
}

// The kinds of the steps made after a commit (see InstallTransaction::SetDetectionAtCommit).
const char AFTER_SET_DETECTION[] = "S";     // title, list file
const char AFTER_REMOVE_DETECTION[] = "X";  // title
const char AFTER_REMOVE_FOLDER[] = "E";     // folder

// Whether a journal line is a step to make after the commit, with its fields.
bool IsAfterCommitStep(const std::vector<std::string>& f) {
    for (const std::string& field : f)
        if (field.empty() || !Journalable(field)) return false;
    return (f.size() == 3 && f[0] == AFTER_SET_DETECTION) ||
           (f.size() == 2 && (f[0] == AFTER_REMOVE_DETECTION || f[0] == AFTER_REMOVE_FOLDER));
}

// Makes one step of a committed run; each may be made again. False when it could not be made.
bool MakeAfterCommitStep(SystemSeam& system, const std::vector<std::string>& f) {
    if (f[0] == AFTER_REMOVE_FOLDER) {
        // Only an empty folder goes: whatever else came into it stays, and so does the folder.
        return !system.IsDirectory(f[1].c_str()) || system.RemoveDirectoryOne(f[1].c_str()) ||
               !FolderIsEmpty(system, f[1]);
    }
    if (f[0] == AFTER_REMOVE_DETECTION || !system.FileExists(f[2].c_str())) return RemoveDetectionKey(system, f[1]);
    return SetDetectionKey(system, f[2]);
}

// Undoes the records of the run runId, newest first. A step that cannot be made makes the result false.
bool UndoRecords(SystemSeam& system, InstallView& view, const std::vector<JournalRecord>& records,
                 const std::string& runId) {
    bool bComplete = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const JournalRecord& r = *it;
        if (r.cKind == 'D') {
            // Removed only when empty: what else came into the folder stays, and so does the folder.
            if (!system.IsDirectory(r.path.c_str())) continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            if (!system.RemoveDirectoryOne(r.path.c_str()) && FolderIsEmpty(system, r.path)) bComplete = false;
        } else if (r.cKind == 'N') {
            if (!r.bOwnPath || !system.FileExists(r.path.c_str())) continue;
            // A file the run cannot show its own is not deleted on the journal's word.
            FileIdentity now;
            if (r.bMustProve && (r.bIdentity ? !(IdentityOf(system, r.path, &now) && now == r.identity)
                                             : PackReadableLength(system.Files(), r.path.c_str()) != 0))
                continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            if (!RemoveWritable(system, r.path)) bComplete = false;
        } else {
            // Only a kept file still there is to be put back; without it the original never moved
            // or is back already, so a second rollback changes nothing.
            const std::string kept = KeptPath(r.path, runId);
            if (!system.FileExists(kept.c_str())) continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            // Someone else's file at the path is never deleted on the journal's word: the original stays aside,
            // and so does the journal, which says where.
            const bool bFree = !system.FileExists(r.path.c_str()) || (r.bOwnPath && RemoveWritable(system, r.path));
            if (!bFree || !PackRename(system.Files(), kept.c_str(), r.path.c_str())) {
                view.ShowStatusText(IDS_ORIGINAL_KEPT, kept.c_str());
                bComplete = false;
            }
        }
    }
    return bComplete;
}

// A name the pack's folder can hold and the language list shows: a pack named in a journal.
bool IsPackName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos)
        return false;
    const size_t n = name.size();
    return (n > 3 && name.compare(n - 3, 3, ".gz") == 0) || (n > 4 && SameName(name.c_str() + n - 4, ".olp"));
}

// Splits a journal line (its CRC already checked, without it) into its tab-separated fields.
std::vector<std::string> Fields(const std::string& line, size_t nEnd) {
    std::vector<std::string> fields;
    for (size_t nStart = 0;;) {
        size_t nNext = line.find('\t', nStart);
        if (nNext >= nEnd) {
            fields.push_back(line.substr(nStart, nEnd - nStart));
            return fields;
        }
        fields.push_back(line.substr(nStart, nNext - nStart));
        nStart = nNext + 1;
    }
}

// Reads a journal line by line, however long the journal: lines whose CRC matches, in order, up to the
// first that does not (a line cut off by the end of a killed run, or damage: nothing after it is read).
class JournalReader {
public:
    explicit JournalReader(PackFile* pFile) : m_pFile(pFile), m_nPos(0), m_nEnd(0) {}
    // The next sound line's fields; false at the end or at a line that is not sound.
    bool Next(std::vector<std::string>* pFields) {
        std::string line;
        for (;;) {
            if (m_nPos == m_nEnd) {
                size_t n = PackRead(m_buffer, sizeof m_buffer, m_pFile);
                if (n == 0) return false;  // a last line without its line feed is cut off
                m_nPos = 0;
                m_nEnd = n;
            }
            const char* pStart = m_buffer + m_nPos;
            const void* pFeed = std::memchr(pStart, '\n', m_nEnd - m_nPos);
            size_t nTake = pFeed ? static_cast<size_t>(static_cast<const char*>(pFeed) - pStart) + 1 : m_nEnd - m_nPos;
            line.append(pStart, nTake);
            m_nPos += nTake;
            if (line.size() > JOURNAL_LINE_MAX) return false;
            if (pFeed) break;
        }
        size_t nTab = line.rfind('\t');
        if (nTab == std::string::npos || JournalLine(line.substr(0, nTab)) != line) return false;
        *pFields = Fields(line, nTab);
        return true;
    }

private:
    PackFile* m_pFile;
    char m_buffer[65536];
    size_t m_nPos, m_nEnd;
};

// What a pack lets a journal touch, case folded: the exact output path of each entry, the folders
// those lie in, and the target folders as an installation creates them.
struct PackReach {
    std::vector<std::string> outputList;  // as resolved, each once
    std::vector<std::string> targetList;  // as resolved, each once
    std::unordered_set<std::string> outputs;
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> targets;

    bool Owns(const std::string& path) const { return outputs.count(FoldName(path)) > 0; }
    bool OwnsFolderOf(const std::string& path) const {
        return folders.count(FoldName(path.substr(0, PathFolderLength(path.c_str())))) > 0;
    }
    void AddTarget(const std::string& dir) {
        if (targets.insert(FoldName(dir)).second) targetList.push_back(dir);
    }
    void AddOutput(const std::string& path) {
        std::string output = FoldName(path);
        if (!outputs.insert(output).second) return;
        outputList.push_back(path);
        folders.insert(output.substr(0, PathFolderLength(output.c_str())));
    }
};

PackReach ReachOf(SystemSeam& system, const char* pszPackagePath, const PackRecord& pack) {
    PackReach reach;
    int32_t nEntries = pack.pEntries ? pack.header.nEntries : 0;
    // Entries follow each other into one folder: a target written as the one before is not resolved again.
    char szDir[PATH_TEXT_SIZE] = "";
    bool bResolved = false;
    for (int32_t i = 0; i < nEntries; ++i) {
        const PackEntry& entry = pack.pEntries[i];
        const PackEntry* pBefore = i ? &pack.pEntries[i - 1] : nullptr;
        if (!pBefore || pBefore->bRegistryTarget != entry.bRegistryTarget ||
            std::memcmp(pBefore->szTargetDir, entry.szTargetDir, sizeof entry.szTargetDir) != 0) {
            bResolved = ResolveEntryTarget(system, pszPackagePath, entry, szDir) == TARGET_OK;
            if (bResolved) reach.AddTarget(szDir);
        }
        char szOutput[PATH_TEXT_SIZE];
        if (bResolved && EntryOutputPath(szDir, entry, szOutput)) reach.AddOutput(szOutput);
    }
    return reach;
}

// What the pack a journal names may touch, by its entries as they are now: nothing when the pack is gone.
// False when the pack is there but cannot be loaded now: the journal cannot be judged yet.
bool ReachOfNamedPack(SystemSeam& system, const std::string& packPath, const PackRecord* pCurrent,
                      PackReach* pReach) {
    if (pCurrent && pCurrent->pEntries && SameName(FullPath(system, pCurrent->szPackagePath).c_str(), packPath.c_str())) {
        *pReach = ReachOf(system, packPath.c_str(), *pCurrent);
        return true;
    }
    if (!system.FileExists(packPath.c_str())) return true;
    if (packPath.size() >= PATH_TEXT_SIZE) return true;  // no pack of ours: its folder would not hold it
    PackRecord pack = {};
    std::memcpy(pack.szPackagePath, packPath.c_str(), packPath.size() + 1);
    const bool bLoaded = LoadPack(system.Files(), &pack) != 0;
    if (bLoaded) *pReach = ReachOf(system, packPath.c_str(), pack);
    FreePackEntries(&pack);
    return bLoaded;
}

// The journal's lines of a reach: each target folder, each output path, then the line that ends them.
std::string ReachLines(const PackReach& reach) {
    std::string lines;
    for (const std::string& dir : reach.targetList)
        if (Journalable(dir)) lines += JournalLine("T\t" + dir);
    for (const std::string& output : reach.outputList)
        if (Journalable(output)) lines += JournalLine("O\t" + output);
    return lines + JournalLine("R");
}

}  // namespace

InstallTransaction::InstallTransaction(SystemSeam& system)
    : m_system(system), m_pJournal(nullptr), m_nTouched(0), m_nAnnounced(0), m_nAnnouncedTaken(0) {}

InstallTransaction::~InstallTransaction() { CloseJournal(); }

void InstallTransaction::CloseJournal() {
    if (m_pJournal) PackClose(m_pJournal);
    m_pJournal = nullptr;
}

bool InstallTransaction::Announce(const std::string& body, int bToDisk) { return WriteLines(JournalLine(body), bToDisk); }

bool InstallTransaction::WriteLines(const std::string& lines, int bToDisk) {
    if (!m_pJournal) return false;
    if (PackWrite(lines.data(), lines.size(), m_pJournal) != lines.size() || !PackFlush(m_pJournal, bToDisk)) {
        // A journal that missed a line cannot announce more changes: the run stops and is rolled back.
        CloseJournal();
        return false;
    }
    return true;
}

std::string InstallTransaction::Full(const char* pszPath) const { return FullPath(m_system, pszPath); }

bool InstallTransaction::Begin(const char* pszPackagePath, const PackRecord* pPack) {
    const std::string pack = Full(pszPackagePath);
    if (!Journalable(pack)) return false;
    const std::string packDir = pack.substr(0, static_cast<size_t>(BaseNameOf(pack.c_str()) - pack.c_str()));
    // What the run may change, recorded with the first line: its recovery needs the pack no more. A pack that
    // cannot be loaded reaches nothing.
    PackReach reach;
    if (pPack)
        reach = ReachOf(m_system, pack.c_str(), *pPack);
    else
        ReachOfNamedPack(m_system, pack, nullptr, &reach);
    for (int nFolder = 0; nFolder < JOURNAL_FOLDERS; ++nFolder) {
        char szDir[PATH_TEXT_SIZE];
        if (!m_system.GetJournalDirectory(nFolder, szDir, sizeof szDir)) continue;
        // Made new and held alone: a name another run took (however unlikely) is passed over for another.
        for (int nTry = 0; nTry < 4 && !m_pJournal; ++nTry) {
            m_journalPath = std::string(szDir) + JOURNAL_PREFIX;
            m_runId = NewRunId(m_journalPath + pack);
            m_journalPath += m_runId + JOURNAL_SUFFIX;
            if (m_journalPath.size() >= PATH_TEXT_SIZE) break;
            m_pJournal = PackOpen(m_system.Files(), m_journalPath.c_str(), "wbxl");
            if (!m_pJournal && !m_system.FileExists(m_journalPath.c_str())) break;  // the folder takes none
        }
        if (!m_pJournal) continue;
        if (WriteLines(JournalLine(std::string(JOURNAL_MAGIC) + "\t" + JOURNAL_VERSION + "\t" + m_runId + "\t" +
                                   packDir + "\t" + pack) +
                           ReachLines(reach),
                       1)) {
            m_nJournalFolder = nFolder;
            m_reachOutputs.swap(reach.outputs);
            m_reachTargets.swap(reach.targets);
            return true;
        }
        PackRemove(m_system.Files(), m_journalPath.c_str());
    }
    // No journal: the path names the folder that would not take one (another run's file is never this run's).
    m_journalPath = m_journalPath.substr(0, static_cast<size_t>(BaseNameOf(m_journalPath.c_str()) - m_journalPath.c_str()));
    return false;
}

std::string InstallTransaction::ReachLineFor(char cKind, const std::string& path) {
    std::unordered_set<std::string>& reach = cKind == 'T' ? m_reachTargets : m_reachOutputs;
    return reach.insert(FoldName(path)).second ? JournalLine(std::string(1, cKind) + "\t" + path) : std::string();
}

bool InstallTransaction::CreateFolder(const char* pszDir) {
    const std::string dir = Full(pszDir);
    if (!Journalable(dir) || !WriteLines(ReachLineFor('T', dir) + JournalLine("D\t" + dir), 0)) return false;
    if (!m_system.CreateDirectoryOne(dir.c_str())) return false;
    AddChange('D', dir);
    return true;
}

bool InstallTransaction::MayChange(const std::string& path) const {
    return Journalable(path) && !SameName(path.c_str(), m_journalPath.c_str());
}

void InstallTransaction::AddChange(char cKind, const std::string& path) {
    m_changes.push_back(Change{m_paths.size(), static_cast<uint32_t>(path.size()), cKind});
    m_paths += path;
    if (cKind != 'D') InsertTouched(static_cast<uint32_t>(m_changes.size()));
}

bool InstallTransaction::Touched(const std::string& path) const {
    if (m_touched.empty()) return false;
    const size_t nMask = m_touched.size() - 1;
    for (size_t i = NameHash(path.data(), path.size()) & nMask; m_touched[i]; i = (i + 1) & nMask) {
        const Change& c = m_changes[m_touched[i] - 1];
        if (SameName(m_paths.data() + c.nOffset, c.nLength, path.data(), path.size())) return true;
    }
    return false;
}

void InstallTransaction::InsertTouched(uint32_t nChange) {
    if (2 * (m_nTouched + 1) > m_touched.size()) {
        // Grown to twice the size, every change placed again.
        std::vector<uint32_t> old;
        old.swap(m_touched);
        m_touched.assign(old.empty() ? 64 : 2 * old.size(), 0);
        m_nTouched = 0;
        for (uint32_t n : old)
            if (n) InsertTouched(n);
    }
    const Change& c = m_changes[nChange - 1];
    const size_t nMask = m_touched.size() - 1;
    size_t i = NameHash(m_paths.data() + c.nOffset, c.nLength) & nMask;
    while (m_touched[i]) i = (i + 1) & nMask;
    m_touched[i] = nChange;
    ++m_nTouched;
}

std::vector<JournalRecord> InstallTransaction::Records() const {
    std::vector<JournalRecord> records;
    records.reserve(m_changes.size());
    for (const Change& c : m_changes)
        records.push_back(
            JournalRecord{c.cKind, m_paths.substr(c.nOffset, c.nLength), true, true, false, FileIdentity{}, false});
    return records;
}

bool InstallTransaction::KeepAside(const std::string& path, bool bAnnounced, int bToDisk, const FileIdentity* pIdentity) {
    std::string kept = KeptPath(path, m_runId);
    // A name of this run's: taken only by chance. (A folder of that name makes the rename fail.)
    if (kept.size() >= PATH_TEXT_SIZE || m_system.FileExists(kept.c_str())) return false;
    if (!bAnnounced && !Announce("K\t" + path + (pIdentity ? "\t" + IdentityText(*pIdentity) : std::string()), bToDisk))
        return false;
    if (!PackRename(m_system.Files(), path.c_str(), kept.c_str())) return false;
    AddChange('K', path);
    return true;
}

int InstallTransaction::AnnounceFiles(const char* const* ppszPaths, const bool* pbExists, int nPaths) {
    std::string lines;
    if (m_announced.size() < static_cast<size_t>(nPaths)) m_announced.resize(static_cast<size_t>(nPaths));
    m_nAnnounced = 0;
    m_nAnnouncedTaken = 0;
    for (; static_cast<int>(m_nAnnounced) < nPaths; ++m_nAnnounced) {
        std::string& path = m_announced[m_nAnnounced];
        path = Full(ppszPaths[m_nAnnounced]);
        if (!MayChange(path)) break;
        // A file of this run's is written again without a line (see PrepareFile).
        if (!Touched(path)) lines += ReachLineFor('O', path) + JournalLine((pbExists[m_nAnnounced] ? "K\t" : "N\t") + path);
    }
    if (lines.empty()) return static_cast<int>(m_nAnnounced);
    // One write for them all; like the single lines, handed to the system and not forced to the disk.
    if (!WriteLines(lines, 0)) m_nAnnounced = 0;
    return static_cast<int>(m_nAnnounced);
}

PrepareResult InstallTransaction::PrepareFile(const char* pszPath, bool bExists) {
    const std::string path = Full(pszPath);
    if (!MayChange(path)) return PREPARE_REFUSED;
    // Announced when it is the next of those AnnounceFiles announced, as the installation comes to them.
    bool bAnnounced = m_nAnnouncedTaken < m_nAnnounced && path == m_announced[m_nAnnouncedTaken];
    if (bAnnounced) ++m_nAnnouncedTaken;
    // A file this run made or already kept the original of is simply written again.
    if (Touched(path)) return PREPARE_WRITE;
    if (!bAnnounced) {
        const std::string reachLine = ReachLineFor('O', path);
        if (!reachLine.empty() && !WriteLines(reachLine, 0)) return PREPARE_REFUSED;
    }
    // A component's original is found by its kept name after a power cut: its line need not be forced.
    if (bExists) return KeepAside(path, bAnnounced, 0, nullptr) ? PREPARE_WRITE : PREPARE_REFUSED;
    if (!bAnnounced && !Announce("N\t" + path, 0)) return PREPARE_REFUSED;
    AddChange('N', path);
    return PREPARE_NEW;
}

bool InstallTransaction::KeepFoundFile(const char* pszPath) {
    if (m_changes.empty()) return false;
    const std::string path = Full(pszPath);
    Change& c = m_changes.back();
    if (c.cKind != 'N' || m_paths.compare(c.nOffset, c.nLength, path) != 0) return false;
    // A kept original is put back only from its kept file: until the rename, undoing this changes nothing.
    // The journal's earlier line about a new file gives way to this one (see RecoverInterruptedInstall).
    c.cKind = 'K';
    std::string kept = KeptPath(path, m_runId);
    if (kept.size() >= PATH_TEXT_SIZE || m_system.FileExists(kept.c_str())) return false;
    if (!Announce("K\t" + path, 0)) return false;
    return PackRename(m_system.Files(), path.c_str(), kept.c_str());
}

bool InstallTransaction::FileCreated(const char* pszPath, PackFile* pFile) {
    // Without an identity (a file system may give none) the file is only left over should the run be cut off.
    FileIdentity id;
    const bool bFromHandle = pFile && pFile->GetIdentity(&id.nVolume, &id.nIndex) && (id.nVolume || id.nIndex);
    if (!bFromHandle && !IdentityOf(m_system, pszPath, &id)) return IsOpen();
    return Announce("I\t" + Full(pszPath) + "\t" + IdentityText(id), 0);
}

bool InstallTransaction::RemoveFile(const char* pszPath) {
    const std::string path = Full(pszPath);
    if (!MayChange(path) || !m_system.FileExists(path.c_str())) return false;
    if (Touched(path)) return RemoveWritable(m_system, path);
    FileIdentity id;
    return KeepAside(path, false, 1, IdentityOf(m_system, path, &id) ? &id : nullptr);
}

size_t InstallTransaction::RemoveFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> full;
    std::string lines;
    for (const std::string& given : paths) {
        std::string path = Full(given.c_str());
        FileIdentity id;
        if (!MayChange(path) || Touched(path)) break;
        const std::string kept = KeptPath(path, m_runId);
        if (kept.size() >= PATH_TEXT_SIZE || m_system.FileExists(kept.c_str())) break;
        lines += JournalLine("K\t" + path + (IdentityOf(m_system, path, &id) ? "\t" + IdentityText(id) : std::string()));
        full.push_back(std::move(path));
    }
    if (!lines.empty() &&
        (!m_pJournal || PackWrite(lines.data(), lines.size(), m_pJournal) != lines.size() || !PackFlush(m_pJournal, 1))) {
        CloseJournal();
        return 0;
    }
    size_t nGone = 0;
    for (const std::string& path : full) {
        if (!PackRename(m_system.Files(), path.c_str(), KeptPath(path, m_runId).c_str())) break;
        AddChange('K', path);
        ++nGone;
    }
    return nGone;
}

bool InstallTransaction::Commit() {
    // Handed to the system, not forced to the disk: forcing it would wait for every component's bytes on
    // file systems that write data before metadata (a second or more per GiB). After a power cut that
    // lost the line, the next start undoes the run instead.
    if (!Announce("C", 0)) return false;
    bool bAllRemoved = true;
    for (const Change& c : m_changes) {
        if (c.cKind != 'K') continue;
        std::string kept = KeptPath(m_paths.substr(c.nOffset, c.nLength), m_runId);
        if (!RemoveWritable(m_system, kept) && m_system.FileExists(kept.c_str())) bAllRemoved = false;
    }
    // The steps after the commit come once the kept files are gone: a folder emptied of them may go.
    for (const std::vector<std::string>& step : m_afterCommit)
        if (!MakeAfterCommitStep(m_system, step)) bAllRemoved = false;
    CloseJournal();
    // A kept file that would not go, or a step not made, is finished by the next start, which finds the commit line.
    if (bAllRemoved) PackRemove(m_system.Files(), m_journalPath.c_str());
    return true;
}

bool InstallTransaction::WriteRecordFile(const char* pszPath, const std::string& text) {
    const std::string path = Full(pszPath);
    const PrepareResult ePrepared = PrepareFile(path.c_str(), m_system.FileExists(path.c_str()) != 0);
    PackFile* pOut = nullptr;
    if (ePrepared == PREPARE_WRITE) {
        pOut = PackOpen(m_system.Files(), path.c_str(), "wb");
    } else if (ePrepared == PREPARE_NEW) {
        pOut = PackOpen(m_system.Files(), path.c_str(), "wbx");
        if (pOut && !FileCreated(path.c_str(), pOut)) {
            PackClose(pOut);
            return false;
        }
    }
    if (!pOut) return false;
    const bool bWritten = PackWrite(text.data(), text.size(), pOut) == text.size();
    return PackClose(pOut) && bWritten;
}

bool InstallTransaction::SetDetectionAtCommit(const std::string& title, const std::string& listPath) {
    std::vector<std::string> step = {AFTER_SET_DETECTION, title, Full(listPath.c_str())};
    if (!IsAfterCommitStep(step) || !Announce(step[0] + "\t" + step[1] + "\t" + step[2], 0)) return false;
    m_afterCommit.push_back(std::move(step));
    return true;
}

bool InstallTransaction::RemoveDetectionAtCommit(const std::string& title) {
    std::vector<std::string> step = {AFTER_REMOVE_DETECTION, title};
    if (!IsAfterCommitStep(step) || !Announce(step[0] + "\t" + step[1], 0)) return false;
    m_afterCommit.push_back(std::move(step));
    return true;
}

bool InstallTransaction::RemoveFolderAtCommit(const std::string& folder) {
    std::vector<std::string> step = {AFTER_REMOVE_FOLDER, Full(folder.c_str())};
    if (!IsAfterCommitStep(step) || !Announce(step[0] + "\t" + step[1], 0)) return false;
    m_afterCommit.push_back(std::move(step));
    return true;
}

bool InstallTransaction::Rollback(InstallView& view) {
    // The journal stays held while the run is undone: no other start may take it for a run that ended.
    bool bComplete = UndoRecords(m_system, view, Records(), m_runId);
    CloseJournal();
    if (bComplete && !m_journalPath.empty()) PackRemove(m_system.Files(), m_journalPath.c_str());
    return bComplete;
}

namespace {

// Where recovery finds a journal: the file, held open, and how far it is trusted.
struct FoundJournal {
    std::string path;
    PackFile* pFile;
    bool bLegacy;  // an older version's, beside the pack
};

// Reads the reach a run recorded after its journal's first line. False when the line that ends it is missing:
// the run was cut off before its first change.
bool ReadRecordedReach(JournalReader& reader, PackReach* pReach) {
    std::vector<std::string> f;
    while (reader.Next(&f)) {
        if (f.size() == 2 && f[0] == "T" && Journalable(f[1]))
            pReach->AddTarget(f[1]);
        else if (f.size() == 2 && f[0] == "O" && Journalable(f[1]))
            pReach->AddOutput(f[1]);
        else
            return f.size() == 1 && f[0] == "R";
    }
    return false;
}

// Finishes one journal of the folder packDir (in full, ending in a backslash). The file is closed.
RecoveryResult FinishJournal(const InstallSeam& seam, FoundJournal& journal, const std::string& packDir,
                             const PackRecord* pCurrent) {
    SystemSeam& system = *seam.pSystem;
    JournalReader reader(journal.pFile);
    std::vector<std::string> header;
    bool bSound = reader.Next(&header) && header.size() >= 2 && header[0] == JOURNAL_MAGIC;
    std::string runId, packPath;
    // The recorded reach stands for the pack, whatever became of it, when the journal belongs to this account
    // or to the administrators: whoever wrote it could have made its changes himself. Any account may write
    // into the machine's journal folder, so another's journal (and one without a recorded reach) is trusted
    // only as far as its pack as it is now allows.
    bool bWithReach = false, bReachTrusted = false;
    if (bSound && journal.bLegacy) {
        bSound = header.size() == 4 && header[1] == LEGACY_VERSION && IsPackName(header[2]) && IsRunId(header[3]);
        if (bSound) {
            packPath = packDir + header[2];
            runId = header[3];
        }
    } else if (bSound) {
        // The run's folder in full and its pack in it.
        bSound = header.size() == 5 && (header[1] == JOURNAL_VERSION || header[1] == UNREACHED_VERSION) &&
                 IsRunId(header[2]) && Journalable(header[3]) && Journalable(header[4]) &&
                 EndsWithBackslash(header[3].c_str()) && header[4].compare(0, header[3].size(), header[3]) == 0 &&
                 IsPackName(header[4].substr(header[3].size()));
        bWithReach = bSound && header[1] == JOURNAL_VERSION;
        bReachTrusted = bWithReach && system.IsOwnedByThisAccount(journal.path.c_str());
        if (bSound) {
            runId = header[2];
            packPath = header[4];
            // Another folder's run is finished by a start there; once that folder is gone, a run whose recorded
            // reach is trusted by any start.
            if (!SameName(header[3].c_str(), packDir.c_str()) && !system.IsSameFile(header[3].c_str(), packDir.c_str()) &&
                (!bReachTrusted || system.IsDirectory(header[3].c_str()))) {
                PackClose(journal.pFile);
                return RECOVERY_NONE;
            }
        }
    }
    // Without a sound header, or without the end of the reach recorded with it, nothing was changed yet (both
    // reach the disk first), or the file is not ours: nothing in it is acted on.
    PackReach reach;
    if (!bSound || (bWithReach && !ReadRecordedReach(reader, &reach))) {
        PackClose(journal.pFile);
        PackRemove(system.Files(), journal.path.c_str());
        return RECOVERY_NONE;
    }
    // A pack that is there but cannot be read now (a share gone away, a pack being replaced) leaves a journal
    // judged by it for a later start: undoing on an empty reach would keep the run's files and drop its record.
    if (!bReachTrusted) {
        reach = PackReach();
        if (!ReachOfNamedPack(system, packPath, pCurrent, &reach)) {
            PackClose(journal.pFile);
            return RECOVERY_NONE;
        }
    }
    const std::string packName = BaseNameOf(packPath.c_str());
    seam.pView->ShowStatusText(IDS_RECOVERING, packName.c_str());

    std::vector<JournalRecord> records;
    std::unordered_set<std::string> kept;  // paths with a 'K' record, case folded
    // The 'N' record of each path by its folded hash, for the identity line that follows it.
    std::unordered_multimap<size_t, size_t> created;
    // A list file of the machine's records is the run's as the pack's outputs are.
    const std::vector<std::string> recordDirectories = RecordDirectories(system);
    auto Owns = [&](const std::string& path) { return reach.Owns(path) || IsRecordListPath(recordDirectories, path); };
    std::vector<std::vector<std::string>> afterCommit;
    bool bCommitted = false;
    std::vector<std::string> f;
    while (!bCommitted && reader.Next(&f)) {
        if (f.size() == 1 && f[0] == "C") {
            bCommitted = true;
        } else if (!journal.bLegacy && IsAfterCommitStep(f)) {
            afterCommit.push_back(f);
        } else if (f.size() == 2 && f[0] == "D" && Journalable(f[1])) {
            // Only a target folder of the pack is ever removed, and only when empty.
            if (reach.targets.count(FoldName(f[1])))
                records.push_back(JournalRecord{'D', f[1], true, true, false, FileIdentity{}, false});
        } else if (f.size() == 2 && f[0] == "N" && Journalable(f[1])) {
            // A new file is deleted only when the run proves it its own (an older version's never is).
            created.emplace(NameHash(f[1].data(), f[1].size()), records.size());
            records.push_back(
                JournalRecord{'N', f[1], !journal.bLegacy && Owns(f[1]), false, false, FileIdentity{}, true});
        } else if (f.size() == 3 && f[0] == "I" && !journal.bLegacy && Journalable(f[1])) {
            FileIdentity id;
            if (!ParseIdentity(f[2], &id)) break;
            auto range = created.equal_range(NameHash(f[1].data(), f[1].size()));
            for (auto it = range.first; it != range.second; ++it) {
                JournalRecord& r = records[it->second];
                if (!SameName(r.path.c_str(), f[1].c_str())) continue;
                r.bIdentity = true;
                r.identity = id;
            }
        } else if ((f.size() == 2 || (f.size() == 3 && !journal.bLegacy)) && f[0] == "K" && Journalable(f[1]) &&
                   Journalable(KeptPath(f[1], runId))) {
            JournalRecord r{'K', f[1], Owns(f[1]), reach.OwnsFolderOf(f[1]) || IsRecordListPath(recordDirectories, f[1]), false,
                            FileIdentity{}, false};
            if (f.size() == 3 && !ParseIdentity(f[2], &r.identity)) break;
            r.bIdentity = f.size() == 3;
            records.push_back(std::move(r));
            kept.insert(FoldName(f[1]));
        } else if (f.size() == 2 && (f[0] == "O" || f[0] == "T") && Journalable(f[1])) {
            // A path the run came to outside the reach it began with: only a reach that stands takes it in.
            if (bReachTrusted && f[0] == "O") reach.AddOutput(f[1]);
            if (bReachTrusted && f[0] == "T") reach.AddTarget(f[1]);
        } else {
            break;  // a line of a kind this version never writes: nothing after it is trusted
        }
    }
    // Originals the run kept at the pack's own paths whose lines never reached the disk: undone first.
    for (const std::string& output : reach.outputList) {
        std::string keptPath = KeptPath(output, runId);
        if (kept.count(FoldName(output)) || keptPath.size() >= PATH_TEXT_SIZE || !system.FileExists(keptPath.c_str()))
            continue;
        records.push_back(JournalRecord{'K', output, true, true, false, FileIdentity{}, false});
        kept.insert(FoldName(output));
    }

    // A new file announced at a path whose original was then found and kept aside is no new file: undoing it
    // would delete the original put back.
    std::vector<JournalRecord> undo;
    for (JournalRecord& r : records)
        if (r.cKind != 'N' || !kept.count(FoldName(r.path))) undo.push_back(std::move(r));
    records.swap(undo);

    bool bComplete = true;
    if (bCommitted) {
        // The run had succeeded: what is left is to remove the originals it kept, in its own folders or,
        // wherever a DELETE line set one aside, when the kept file is still that original.
        for (const JournalRecord& r : records) {
            const std::string keptPath = KeptPath(r.path, runId);
            if (r.cKind != 'K' || !system.FileExists(keptPath.c_str())) continue;
            FileIdentity now;
            if (!r.bOwnFolder && !(r.bIdentity && IdentityOf(system, keptPath, &now) && now == r.identity)) continue;
            if (!RemoveWritable(system, keptPath)) bComplete = false;
        }
        for (const std::vector<std::string>& step : afterCommit)
            if (!MakeAfterCommitStep(system, step)) bComplete = false;
    } else {
        bComplete = UndoRecords(system, *seam.pView, records, runId);
    }
    PackClose(journal.pFile);
    if (!bComplete || !PackRemove(system.Files(), journal.path.c_str())) {
        seam.pView->ShowStatusText(IDS_UNDO_INCOMPLETE, journal.path.c_str());
        return RECOVERY_INCOMPLETE;
    }
    seam.pView->ShowStatusText(bCommitted ? IDS_RECOVERY_COMPLETED : IDS_RECOVERED, packName.c_str());
    return bCommitted ? RECOVERY_COMPLETED : RECOVERY_UNDONE;
}

void AddName(const char* pszName, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pszName); }

}  // namespace

RecoveryResult RecoverInterruptedInstall(const InstallSeam& seam, const char* pszPackDirectory,
                                         const PackRecord* pCurrent) {
    SystemSeam& system = *seam.pSystem;
    std::string packDir = FullPath(system, pszPackDirectory);
    if (packDir.empty()) return RECOVERY_NONE;
    if (!EndsWithBackslash(packDir.c_str())) packDir += '\\';
    RecoveryResult eResult = RECOVERY_NONE;
    bool bIncomplete = false;
    auto Finish = [&](FoundJournal journal) {
        RecoveryResult e = FinishJournal(seam, journal, packDir, pCurrent);
        if (e == RECOVERY_INCOMPLETE) bIncomplete = true;
        if (e != RECOVERY_NONE) eResult = e;
    };

    // An older version's journal beside the pack: finished only where the folder can be written (its
    // changes could not be undone otherwise), opened alone so that two starts never both undo it.
    const std::string legacy = packDir + JOURNAL_NAME;
    if (system.FileExists(legacy.c_str())) {
        if (PackFile* pFile = PackOpen(system.Files(), legacy.c_str(), "r+bl")) Finish(FoundJournal{legacy, pFile, true});
    }

    // The runs' own journals: one that a live run holds does not open alone and is passed over.
    std::vector<std::string> folders;
    for (int nFolder = 0; nFolder < JOURNAL_FOLDERS; ++nFolder) {
        char szDir[PATH_TEXT_SIZE];
        if (!system.GetJournalDirectory(nFolder, szDir, sizeof szDir)) continue;
        bool bSeen = false;
        for (const std::string& folder : folders) bSeen = bSeen || SameName(folder.c_str(), szDir);
        if (bSeen) continue;
        folders.push_back(szDir);
        std::vector<std::string> names;
        system.ListFiles((folders.back() + JOURNAL_PREFIX "*" JOURNAL_SUFFIX).c_str(), AddName, &names);
        for (const std::string& name : names) {
            const std::string path = folders.back() + name;
            if (PackFile* pFile = PackOpen(system.Files(), path.c_str(), "rbl")) Finish(FoundJournal{path, pFile, false});
        }
    }
    return bIncomplete ? RECOVERY_INCOMPLETE : eResult;
}
