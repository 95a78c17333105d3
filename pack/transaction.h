// One installation as a transaction: files it replaces or deletes are kept aside, files and folders it
// makes are recorded in a journal of the run's own in a folder of the machine; a commit drops what was
// kept, a rollback puts it all back, and the next start finishes a run that was cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "pack/seam.h"
#include "pack/pack.h"

struct PackFile;
// One change of a run as undoing sees it (pack/transaction.cpp).
struct JournalRecord;

// What PrepareFile made of a component's path.
enum PrepareResult {
    PREPARE_WRITE,    // the file may be written: its original is kept aside, or this run made it
    PREPARE_NEW,      // recorded as new: to be created only where no file is (see KeepFoundFile)
    PREPARE_REFUSED   // no change may be made there, or the journal or the rename failed
};

// The journal an older version wrote beside the pack, one per folder; still finished when found.
#define JOURNAL_NAME "Punctaloc.journal"
// A run's journal in a journal folder of the machine: this prefix, the run's identifier, JOURNAL_SUFFIX.
#define JOURNAL_PREFIX "Punctaloc-"
#define JOURNAL_SUFFIX ".journal"
// A kept file is named after the file it was and the run: "<name>.~" and the run's identifier, eight hex
// digits that the journal's first line holds. So the next start finds every original the run set aside
// at the pack's own paths even when the power failed before the journal's line about it reached the disk.
#define KEPT_SEPARATOR ".~"
#define RUN_ID_SIZE 8

// A file's identity as the seam gives it (GetFileIdentity).
struct FileIdentity {
    uint64_t nVolume;
    uint64_t nIndex;
    bool operator==(const FileIdentity& other) const { return nVolume == other.nVolume && nIndex == other.nIndex; }
};

class InstallTransaction {
public:
    explicit InstallTransaction(SystemSeam& system);
    ~InstallTransaction();  // closes the journal; an unfinished transaction stays for recovery
    InstallTransaction(const InstallTransaction&) = delete;
    InstallTransaction& operator=(const InstallTransaction&) = delete;

    // Makes this run's journal, held alone, in the first journal folder of the machine that takes it,
    // naming the pack's folder and the pack by their full paths and recording the pack's reach (each output
    // path and target folder of pPack, or without it of the pack at the path as loaded now), and forces it
    // to the disk before anything else changes. False when no journal can be written (nothing has changed then).
    bool Begin(const char* pszPackagePath, const PackRecord* pPack = nullptr);
    // Creates one folder level, announced first. True when the folder was made.
    bool CreateFolder(const char* pszDir);
    // Announces, in one journal write, the changes PrepareFile is about to make at the leading paths of the
    // list (bExists: whether each file was there when looked at); stops at a path PrepareFile would refuse.
    // A line announces a change that may not come: undoing one that did not is a step without effect.
    // Returns how many were announced (0 also when the line could not be written).
    int AnnounceFiles(const char* const* ppszPaths, const bool* pbExists, int nPaths);
    // Makes way for a component at pszPath, which is there or not as bExists says: an existing file is
    // renamed aside, a new one recorded; either is announced first unless AnnounceFiles did it.
    PrepareResult PrepareFile(const char* pszPath, bool bExists);
    // PrepareFile gave PREPARE_NEW for pszPath, but a file was there when it was to be created: the record
    // becomes that of an original kept aside (announced), and the file is renamed aside. True when the path
    // is then free to write; on false nothing of that file is undone by a rollback.
    bool KeepFoundFile(const char* pszPath);
    // The file PrepareFile gave PREPARE_NEW for was created (and nothing written to it yet): its identity
    // is recorded, which recovery needs to delete it: asked of pFile, the handle that created it, when given
    // and it gives one, else looked up by the path. False when that could not be (the run is to be undone).
    bool FileCreated(const char* pszPath, PackFile* pFile = nullptr);
    // A DELETE line: an existing file is renamed aside instead of deleted (announced with its identity and
    // forced to the disk first: it may lie where no pack path leads); the run's own files go. A relative
    // path is taken from the current folder and recorded in full. True when the file is gone.
    bool RemoveFile(const char* pszPath);
    // As RemoveFile for each path in turn, their lines (each with the file's identity) announced in one journal
    // write forced to the disk: an uninstallation's files. Returns how many of the leading paths are gone; it
    // stops at a file that could not be set aside (the run is then to be undone).
    size_t RemoveFiles(const std::vector<std::string>& paths);
    // The commit point is the journal's commit line; then the kept files are removed (read-only ones
    // too) and the journal too. False when the commit line could not be written (the run is then to be rolled
    // back).
    bool Commit();
    // Undoes every change, newest first, showing each, with the journal still held; removes the journal
    // when all were undone. True when the tree is back as it was.
    bool Rollback(InstallView& view);

    // The records of installed languages (pack/installed.h). A list file in a record folder, written whole in the
    // transaction: an earlier one is kept aside, a new one recorded with its identity. True once written.
    bool WriteRecordFile(const char* pszPath, const std::string& text);
    // Steps announced now and made once the run has committed (by the next start when the run is cut off after
    // its commit line): the detection key of the record in the list file set (or removed, when the list file is
    // gone by then), the detection key of a title removed, a folder removed when it is empty. False when the
    // journal would not take the line.
    bool SetDetectionAtCommit(const std::string& title, const std::string& listPath);
    bool RemoveDetectionAtCommit(const std::string& title);
    bool RemoveFolderAtCommit(const std::string& folder);
    // The index of the journal folder the run took (see SystemSeam::GetJournalDirectory); -1 before Begin.
    int JournalFolder() const { return m_nJournalFolder; }

    bool HasChanges() const { return !m_changes.empty(); }
    // False before Begin and once a journal line could not be written: no change may be made then.
    bool IsOpen() const { return m_pJournal != nullptr; }
    // The run's journal; after a Begin that failed, the journal folder that would not take one (or empty).
    const std::string& JournalPath() const { return m_journalPath; }

private:
    // A change of this run as it is kept in memory: a run may make tens of thousands, so each is a few
    // bytes and its path lies in m_paths; a rollback turns them into JournalRecords.
    struct Change {
        size_t nOffset;    // of the path in m_paths
        uint32_t nLength;
        char cKind;        // 'D' folder created, 'N' file created, 'K' existing file kept aside
    };

    // Writes a journal line (forced to the disk with bToDisk); false, with the journal closed, when it could not.
    bool Announce(const std::string& body, int bToDisk);
    // Writes lines made whole, in one write, the same way.
    bool WriteLines(const std::string& lines, int bToDisk);
    // Announces (unless bAnnounced; forced to the disk with bToDisk; with the original's identity when
    // given) and renames the file aside; true once it is aside.
    bool KeepAside(const std::string& path, bool bAnnounced, int bToDisk, const FileIdentity* pIdentity);
    // The path in full: as given when absolute, else as the system resolves it now; empty when it cannot.
    std::string Full(const char* pszPath) const;
    // False for a path no change may be made at: not one the journal can hold, or the journal itself.
    bool MayChange(const std::string& path) const;
    // Records a change; a file's path is then one this run made or kept the original of.
    void AddChange(char cKind, const std::string& path);
    bool Touched(const std::string& path) const;
    void InsertTouched(uint32_t nChange);
    std::vector<JournalRecord> Records() const;
    // The journal line that adds a component's path, or a folder made for one, to the reach recorded at the
    // start, when the path is not in it (its target resolved otherwise by the time the run came to it);
    // empty when it is.
    std::string ReachLineFor(char cKind, const std::string& path);
    void CloseJournal();

    SystemSeam& m_system;
    PackFile* m_pJournal;
    std::string m_journalPath;
    std::string m_runId;
    std::string m_paths;
    std::vector<Change> m_changes;
    // The files' changes by the case-folded hash of their paths: open addressing, the change's number
    // plus one in a slot (0: free), never more than half full.
    std::vector<uint32_t> m_touched;
    size_t m_nTouched;
    // The paths AnnounceFiles announced last, in their order, and how many PrepareFile has come to.
    std::vector<std::string> m_announced;
    size_t m_nAnnounced;
    size_t m_nAnnouncedTaken;
    int m_nJournalFolder = -1;
    // The steps to make after the commit, as their journal lines' fields.
    std::vector<std::vector<std::string>> m_afterCommit;
    // The reach recorded at the start and added to since, case folded: the output paths and target folders.
    std::unordered_set<std::string> m_reachOutputs;
    std::unordered_set<std::string> m_reachTargets;
};

enum RecoveryResult {
    RECOVERY_NONE,        // no journal of an interrupted run (a journal without a sound header is removed)
    RECOVERY_UNDONE,      // the interrupted run was rolled back
    RECOVERY_COMPLETED,   // it had committed: the kept files were removed
    RECOVERY_INCOMPLETE   // a step failed; the journal stays for the next attempt
};

// Finishes the transactions of the runs that were cut off installing a pack of the folder pszPackDirectory
// (ending in a backslash; any spelling of it), with status texts: the journals of the machine's journal
// folders that name that folder, each only when no run holds it (a live run's is never touched), and a
// journal an older version left in the folder itself when the folder can be written. A journal of
// another folder is left for a start there.
// A journal is trusted only as far as its pack's reach allows: the reach the run recorded after its first
// line, when the journal belongs to this account or to the administrators (whatever became of the pack
// since); otherwise, and for a journal written without one, the reach of the pack it names as it is now.
// A file recorded as new is deleted only at an output path of that reach and only when it is still the
// very file the run created (its identity, recorded by the run, shows it; an older version's journal never
// proves one); a kept file (named after its file and the run) is removed, after a commit, only in a folder
// the reach writes into or when it is the very file a DELETE line set aside; a folder is removed only when
// it is one of the reach's target folders and empty; elsewhere a kept file is only renamed back when its
// name is free. Kept files of the run at the reach's output paths are found by their names too, recorded or
// not. An original that cannot be put back is named in the status line and its journal stays.
// A list file in a record folder of the machine (pack/installed.h) is the run's to put back or delete as a
// pack's output is. The steps a run announced for after its commit are made when it had committed.
// pCurrent: the loaded pack of this run, used when a journal is judged by the pack it names (else the named
// pack is loaded). The result is INCOMPLETE when any journal of the folder stays, else that of the last one
// finished.
RecoveryResult RecoverInterruptedInstall(const InstallSeam& seam, const char* pszPackDirectory,
                                         const PackRecord* pCurrent);
