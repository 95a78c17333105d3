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
#include <unordered_set>
#include <vector>

#include "pack/fileio.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/status_ids.h"
#include "pack/text.h"

namespace {

const char JOURNAL_MAGIC[] = "PUNCTALOC-JOURNAL";
const char JOURNAL_VERSION[] = "1";
// A journal larger than this is not one of ours (20,000 entries write about 6 MiB).
const size_t JOURNAL_MAX = 64u << 20;

std::string Fold(const std::string& text) {
    std::string s = text;
    for (char& c : s) c = LowerAscii(c);
    return s;
}

// FNV-1a of the text with its ASCII letters in lower case: equal for the spellings Windows takes for one name.
size_t FoldedHash(const char* p, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(LowerAscii(p[i]))) * 1099511628211ull;
    return static_cast<size_t>(h);
}

// A path the journal can hold: no control characters (which also keeps tabs and line ends out of
// its lines; Windows allows none in names).
bool Journalable(const std::string& path) {
    if (path.empty() || path.size() >= INSTALL_PATH_SIZE) return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::string KeptPath(const std::string& path, const std::string& runId) { return path + KEPT_SEPARATOR + runId; }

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
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += '*';
    int nEntries = 0;
    system.ListFiles(pattern.c_str(), CountEntry, &nEntries);
    return nEntries == 0;
}

// Undoes the records, newest first. A step that cannot be made leaves the result 0.
int UndoRecords(SystemSeam& system, InstallView& view, const std::vector<JournalRecord>& records) {
    int bComplete = 1;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const JournalRecord& r = *it;
        if (r.cKind == 'D') {
            // Removed only when empty: what else came into the folder stays, and so does the folder.
            if (!system.IsDirectory(r.path.c_str())) continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            if (!system.RemoveDirectoryOne(r.path.c_str()) && FolderIsEmpty(system, r.path)) bComplete = 0;
        } else if (r.cKind == 'N') {
            if (!r.bOwnPath || !system.FileExists(r.path.c_str())) continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            if (!PackRemove(r.path.c_str())) bComplete = 0;
        } else {
            // Only a kept file still there is to be put back; without it the original never moved
            // or is back already, so a second rollback changes nothing.
            const std::string& kept = r.kept;
            if (!system.FileExists(kept.c_str())) continue;
            view.ShowStatusText(IDS_UNDOING, r.path.c_str());
            if (system.FileExists(r.path.c_str())) {
                if (!r.bOwnPath) continue;  // someone else's file now: never deleted on the journal's word
                if (!PackRemove(r.path.c_str())) {
                    bComplete = 0;
                    continue;
                }
            }
            if (!PackRename(kept.c_str(), r.path.c_str())) bComplete = 0;
        }
    }
    return bComplete;
}

// A name the pack's folder can hold and the language list shows: a pack named in a journal.
bool IsPackName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos)
        return false;
    std::string folded = Fold(name);
    auto EndsWith = [](const std::string& s, const char* pszEnd) {
        size_t n = std::strlen(pszEnd);
        return s.size() > n && s.compare(s.size() - n, n, pszEnd) == 0;
    };
    return EndsWith(name, ".gz") || EndsWith(folded, ".olp");
}

// The lines of a journal whose CRC matches, in order, up to the first that does not (a line cut off
// by the end of a killed run, or damage: nothing after it is read).
std::vector<std::vector<std::string>> ReadJournal(const char* pszPath) {
    std::vector<std::vector<std::string>> lines;
    PackFile* pFile = PackOpen(pszPath, "rb");
    if (!pFile) return lines;
    std::string text;
    char buffer[65536];
    size_t n;
    while (text.size() < JOURNAL_MAX && (n = PackRead(buffer, sizeof buffer, pFile)) > 0) text.append(buffer, n);
    PackClose(pFile);
    size_t nPos = 0;
    for (;;) {
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string::npos) break;
        std::string line = text.substr(nPos, nEnd - nPos + 1);
        nPos = nEnd + 1;
        size_t nTab = line.rfind('\t');
        if (nTab == std::string::npos || JournalLine(line.substr(0, nTab)) != line) break;
        std::vector<std::string> fields;
        for (size_t nStart = 0;;) {
            size_t nNext = line.find('\t', nStart);
            if (nNext >= nTab) {
                fields.push_back(line.substr(nStart, nTab - nStart));
                break;
            }
            fields.push_back(line.substr(nStart, nNext - nStart));
            nStart = nNext + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

// What a pack lets a journal touch, case folded: the exact output path of each entry, the folders
// those lie in, and the target folders as an installation creates them.
struct PackReach {
    std::vector<std::string> outputList;  // as resolved
    std::unordered_set<std::string> outputs;
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> targets;

    bool Owns(const std::string& path) const { return outputs.count(Fold(path)) > 0; }
    bool OwnsFolderOf(const std::string& path) const {
        return folders.count(Fold(path.substr(0, path.rfind('\\') + 1))) > 0;
    }
};

PackReach ReachOf(SystemSeam& system, const char* pszPackagePath, const SetupContext& pack) {
    PackReach reach;
    int32_t nEntries = pack.pEntries ? pack.header.nEntries : 0;
    for (int32_t i = 0; i < nEntries; ++i) {
        char szDir[INSTALL_PATH_SIZE];
        if (ResolveEntryTarget(system, pszPackagePath, pack.pEntries[i], szDir) != TARGET_OK) continue;
        reach.targets.insert(Fold(szDir));
        char szOutput[INSTALL_PATH_SIZE];
        if (!EntryOutputPath(szDir, pack.pEntries[i], szOutput)) continue;
        reach.outputList.push_back(szOutput);
        std::string output = Fold(szOutput);
        reach.outputs.insert(output);
        reach.folders.insert(output.substr(0, output.rfind('\\') + 1));
    }
    return reach;
}

}  // namespace

int JournalPathFor(const char* pszPackagePath, char* pszOut) {
    const char* pszBase = BaseNameOf(pszPackagePath);
    size_t nDir = static_cast<size_t>(pszBase - pszPackagePath);
    if (nDir + sizeof JOURNAL_NAME > INSTALL_PATH_SIZE) {
        pszOut[0] = '\0';
        return 0;
    }
    std::memcpy(pszOut, pszPackagePath, nDir);
    std::memcpy(pszOut + nDir, JOURNAL_NAME, sizeof JOURNAL_NAME);
    return 1;
}

InstallTransaction::InstallTransaction(SystemSeam& system)
    : m_system(system), m_pJournal(nullptr), m_nTouched(0), m_nAnnounced(0), m_nAnnouncedTaken(0) {}

InstallTransaction::~InstallTransaction() { CloseJournal(); }

void InstallTransaction::CloseJournal() {
    if (m_pJournal) PackClose(m_pJournal);
    m_pJournal = nullptr;
}

int InstallTransaction::Announce(const std::string& body, int bToDisk) {
    if (!m_pJournal) return 0;
    std::string line = JournalLine(body);
    if (PackWrite(line.data(), line.size(), m_pJournal) != line.size() || PackFlush(m_pJournal, bToDisk) != 0) {
        // A journal that missed a line cannot announce more changes: the run stops and is rolled back.
        CloseJournal();
        return 0;
    }
    return 1;
}

int InstallTransaction::Begin(const char* pszJournalPath, const char* pszPackName) {
    m_journalPath = pszJournalPath;
    m_runId = NewRunId(m_journalPath);
    m_pJournal = PackOpen(pszJournalPath, "wb");
    if (!m_pJournal) return 0;
    if (!Announce(std::string(JOURNAL_MAGIC) + "\t" + JOURNAL_VERSION + "\t" + pszPackName + "\t" + m_runId, 1)) {
        PackRemove(pszJournalPath);
        return 0;
    }
    return 1;
}

int InstallTransaction::CreateFolder(const char* pszDir) {
    std::string dir = pszDir;
    if (!Journalable(dir) || !Announce(std::string("D\t") + dir, 0)) return 0;
    if (!m_system.CreateDirectoryOne(pszDir)) return 0;
    AddChange('D', dir);
    return 1;
}

bool InstallTransaction::MayChange(const std::string& path) const {
    return Journalable(path) && !EqualsNoCase(path.c_str(), m_journalPath.c_str());
}

void InstallTransaction::AddChange(char cKind, const std::string& path) {
    m_changes.push_back(Change{m_paths.size(), static_cast<uint32_t>(path.size()), cKind});
    m_paths += path;
    if (cKind != 'D') InsertTouched(static_cast<uint32_t>(m_changes.size()));
}

bool InstallTransaction::Touched(const std::string& path) const {
    if (m_touched.empty()) return false;
    const size_t nMask = m_touched.size() - 1;
    for (size_t i = FoldedHash(path.data(), path.size()) & nMask; m_touched[i]; i = (i + 1) & nMask) {
        const Change& c = m_changes[m_touched[i] - 1];
        if (EqualsNoCase(m_paths.data() + c.nOffset, c.nLength, path.data(), path.size())) return true;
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
    size_t i = FoldedHash(m_paths.data() + c.nOffset, c.nLength) & nMask;
    while (m_touched[i]) i = (i + 1) & nMask;
    m_touched[i] = nChange;
    ++m_nTouched;
}

std::vector<JournalRecord> InstallTransaction::Records() const {
    std::vector<JournalRecord> records;
    records.reserve(m_changes.size());
    for (const Change& c : m_changes) {
        std::string path = m_paths.substr(c.nOffset, c.nLength);
        std::string kept = c.cKind == 'K' ? KeptPath(path, m_runId) : std::string();
        records.push_back(JournalRecord{c.cKind, path, kept, true, true});
    }
    return records;
}

int InstallTransaction::KeepAside(const std::string& path, bool bAnnounced, int bToDisk) {
    std::string kept = KeptPath(path, m_runId);
    // A name of this run's: taken only by chance. (A folder of that name makes the rename fail.)
    if (kept.size() >= INSTALL_PATH_SIZE || m_system.FileExists(kept.c_str())) return 0;
    if (!bAnnounced && !Announce("K\t" + path, bToDisk)) return 0;
    if (!PackRename(path.c_str(), kept.c_str())) return 0;
    AddChange('K', path);
    return 1;
}

int InstallTransaction::AnnounceFiles(const char* const* ppszPaths, const bool* pbExists, int nPaths) {
    std::string lines;
    if (m_announced.size() < static_cast<size_t>(nPaths)) m_announced.resize(static_cast<size_t>(nPaths));
    m_nAnnounced = 0;
    m_nAnnouncedTaken = 0;
    for (; static_cast<int>(m_nAnnounced) < nPaths; ++m_nAnnounced) {
        std::string& path = m_announced[m_nAnnounced];
        path = ppszPaths[m_nAnnounced];
        if (!MayChange(path)) break;
        // A file of this run's is written again without a line (see PrepareFile).
        if (!Touched(path)) lines += JournalLine((pbExists[m_nAnnounced] ? "K\t" : "N\t") + path);
    }
    if (lines.empty()) return static_cast<int>(m_nAnnounced);
    // One write for them all; like the single lines, handed to the system and not forced to the disk.
    if (!m_pJournal || PackWrite(lines.data(), lines.size(), m_pJournal) != lines.size() || PackFlush(m_pJournal, 0) != 0) {
        CloseJournal();
        m_nAnnounced = 0;
        return 0;
    }
    return static_cast<int>(m_nAnnounced);
}

int InstallTransaction::PrepareFile(const char* pszPath, bool bExists) {
    std::string path = pszPath;
    if (!MayChange(path)) return 0;
    // Announced when it is the next of those AnnounceFiles announced, as the installation comes to them.
    bool bAnnounced = m_nAnnouncedTaken < m_nAnnounced && path == m_announced[m_nAnnouncedTaken];
    if (bAnnounced) ++m_nAnnouncedTaken;
    // A file this run made or already kept the original of is simply written again.
    if (Touched(path)) return PREPARE_WRITE;
    // A component's original is found by its kept name after a power cut: its line need not be forced.
    if (bExists) return KeepAside(path, bAnnounced, 0);
    if (!bAnnounced && !Announce("N\t" + path, 0)) return 0;
    AddChange('N', path);
    return PREPARE_NEW;
}

int InstallTransaction::KeepFoundFile(const char* pszPath) {
    if (m_changes.empty()) return 0;
    Change& c = m_changes.back();
    if (c.cKind != 'N' || m_paths.compare(c.nOffset, c.nLength, pszPath) != 0) return 0;
    // A kept original is put back only from its kept file: until the rename, undoing this changes nothing.
    // The journal's earlier line about a new file gives way to this one (see RecoverInterruptedInstall).
    c.cKind = 'K';
    std::string path = pszPath;
    std::string kept = KeptPath(path, m_runId);
    if (kept.size() >= INSTALL_PATH_SIZE || m_system.FileExists(kept.c_str())) return 0;
    if (!Announce("K\t" + path, 0)) return 0;
    return PackRename(pszPath, kept.c_str());
}

int InstallTransaction::DeleteFile(const char* pszPath) {
    std::string path = pszPath;
    if (!MayChange(path) || !m_system.FileExists(pszPath)) return 0;
    if (Touched(path)) return PackRemove(pszPath);
    return KeepAside(path, false, 1);
}

int InstallTransaction::Commit() {
    // Handed to the system, not forced to the disk: forcing it would wait for every component's bytes on
    // file systems that write data before metadata (a second or more per GiB). After a power cut that
    // lost the line, the next start undoes the run instead.
    if (!Announce("C", 0)) return 0;
    int bAllRemoved = 1;
    for (const Change& c : m_changes) {
        if (c.cKind != 'K') continue;
        std::string kept = KeptPath(m_paths.substr(c.nOffset, c.nLength), m_runId);
        if (!PackRemove(kept.c_str()) && m_system.FileExists(kept.c_str())) bAllRemoved = 0;
    }
    CloseJournal();
    // A kept file that would not go is removed by the next start, which finds the commit line.
    if (bAllRemoved) PackRemove(m_journalPath.c_str());
    return 1;
}

int InstallTransaction::Rollback(InstallView& view) {
    CloseJournal();
    int bComplete = UndoRecords(m_system, view, Records());
    if (bComplete && !m_journalPath.empty()) PackRemove(m_journalPath.c_str());
    return bComplete;
}

RecoveryResult RecoverInterruptedInstall(const InstallSeam& seam, const char* pszPackDirectory,
                                         const SetupContext* pCurrent) {
    SystemSeam& system = *seam.pSystem;
    std::string journal = std::string(pszPackDirectory) + JOURNAL_NAME;
    if (!system.FileExists(journal.c_str())) return RECOVERY_NONE;

    std::vector<std::vector<std::string>> lines = ReadJournal(journal.c_str());
    // Without a sound header nothing was changed yet (the header reaches the disk first), or the file
    // is not ours: nothing in it is acted on.
    if (lines.empty() || lines[0].size() != 4 || lines[0][0] != JOURNAL_MAGIC || lines[0][1] != JOURNAL_VERSION ||
        !IsPackName(lines[0][2]) || !IsRunId(lines[0][3])) {
        PackRemove(journal.c_str());
        return RECOVERY_NONE;
    }
    const std::string packName = lines[0][2];
    const std::string runId = lines[0][3];
    const std::string packPath = std::string(pszPackDirectory) + packName;
    seam.pView->ShowStatusText(IDS_RECOVERING, packName.c_str());

    // What the pack named in the journal may touch, by its entries as they are now.
    PackReach reach;
    if (pCurrent && pCurrent->pEntries && Fold(pCurrent->szPackagePath) == Fold(packPath)) {
        reach = ReachOf(system, packPath.c_str(), *pCurrent);
    } else if (packPath.size() < SETUP_TEXT_SIZE) {
        SetupContext* pPack = static_cast<SetupContext*>(std::calloc(1, sizeof(SetupContext)));
        if (pPack) {
            std::memcpy(pPack->szPackagePath, packPath.c_str(), packPath.size() + 1);
            if (LoadPack(pPack)) reach = ReachOf(system, packPath.c_str(), *pPack);
            FreePackEntries(pPack);
            std::free(pPack);
        }
    }

    std::vector<JournalRecord> records;
    std::unordered_set<std::string> kept;  // paths with a 'K' record, case folded
    bool bCommitted = false;
    for (size_t i = 1; i < lines.size() && !bCommitted; ++i) {
        const std::vector<std::string>& f = lines[i];
        if (f.size() == 1 && f[0] == "C") {
            bCommitted = true;
        } else if (f.size() == 2 && f[0] == "D" && Journalable(f[1])) {
            // Only a target folder of the pack is ever removed, and only when empty.
            if (reach.targets.count(Fold(f[1]))) records.push_back(JournalRecord{'D', f[1], "", true, true});
        } else if (f.size() == 2 && f[0] == "N" && Journalable(f[1])) {
            records.push_back(JournalRecord{'N', f[1], "", reach.Owns(f[1]), false});
        } else if (f.size() == 2 && f[0] == "K" && Journalable(f[1]) && Journalable(KeptPath(f[1], runId))) {
            records.push_back(
                JournalRecord{'K', f[1], KeptPath(f[1], runId), reach.Owns(f[1]), reach.OwnsFolderOf(f[1])});
            kept.insert(Fold(f[1]));
        } else {
            break;  // a line of a kind this version never writes: nothing after it is trusted
        }
    }
    // Originals the run kept at the pack's own paths whose lines never reached the disk: undone first.
    for (const std::string& output : reach.outputList) {
        std::string keptPath = KeptPath(output, runId);
        if (kept.count(Fold(output)) || keptPath.size() >= INSTALL_PATH_SIZE || !system.FileExists(keptPath.c_str()))
            continue;
        records.push_back(JournalRecord{'K', output, keptPath, true, true});
        kept.insert(Fold(output));
    }

    // A new file announced at a path whose original was then found and kept aside is no new file: undoing it
    // would delete the original put back.
    std::vector<JournalRecord> undo;
    for (JournalRecord& r : records)
        if (r.cKind != 'N' || !kept.count(Fold(r.path))) undo.push_back(std::move(r));
    records.swap(undo);

    int bComplete = 1;
    if (bCommitted) {
        // The run had succeeded: what is left is to remove the originals it kept in its own folders.
        for (const JournalRecord& r : records) {
            if (r.cKind != 'K' || !r.bOwnFolder || !system.FileExists(r.kept.c_str())) continue;
            if (!PackRemove(r.kept.c_str())) bComplete = 0;
        }
    } else {
        bComplete = UndoRecords(system, *seam.pView, records);
    }
    if (!bComplete || !PackRemove(journal.c_str())) {
        seam.pView->ShowStatusText(IDS_UNDO_INCOMPLETE, journal.c_str());
        return RECOVERY_INCOMPLETE;
    }
    seam.pView->ShowStatusText(bCommitted ? IDS_RECOVERY_COMPLETED : IDS_RECOVERED, packName.c_str());
    return bCommitted ? RECOVERY_COMPLETED : RECOVERY_UNDONE;
}
