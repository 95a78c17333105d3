// Uninstallation of a recorded language: its unchanged files set aside in a transaction and gone at the commit.
#include "pack/uninstall.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pack/name_fold.h"
#include "pack/path.h"
#include "pack/status_ids.h"
#include "pack/text.h"

namespace {

// True when the folded path lies inside the folded folder (without a closing backslash).
bool Inside(const std::string& foldedPath, const std::string& foldedFolder) {
    return foldedPath.size() > foldedFolder.size() + 1 && foldedPath.compare(0, foldedFolder.size(), foldedFolder) == 0 &&
           foldedPath[foldedFolder.size()] == '\\';
}

std::string WithoutBackslash(const std::string& folder) {
    return EndsWithBackslash(folder.c_str()) ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

bool ReleaseRecordedFiles(SystemSeam& system, InstallView& view, InstallTransaction& transaction,
                          const std::vector<RecordedFile>& files, const std::vector<std::string>& folders,
                          const std::string& ownListPath, const std::vector<std::string>* pStays) {
    std::vector<InstalledRecord> others = ListInstalledRecords(system);
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](const InstalledRecord& r) { return SameName(r.listPath.c_str(), ownListPath.c_str()); }),
                 others.end());
    std::unordered_set<std::string> stays;
    if (pStays) stays.insert(pStays->begin(), pStays->end());
    // Each other record's files by their folded paths.
    std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> shared;
    for (size_t r = 0; r < others.size(); ++r)
        for (size_t f = 0; f < others[r].files.size(); ++f) shared[FoldName(others[r].files[f].path)].push_back({r, f});
    std::vector<bool> changed(others.size(), false);

    std::vector<std::string> removable;
    for (const RecordedFile& file : files) {
        const std::string folded = FoldName(file.path);
        if (stays.count(folded)) continue;
        auto it = shared.find(folded);
        if (it != shared.end()) {
            // Another language wrote it too: it stays, and that language's record takes it as it is now.
            int64_t nSize = 0;
            uint32_t nCrc = 0;
            if (!CheckFile(system, file.path, &nSize, &nCrc)) continue;
            for (const std::pair<size_t, size_t>& at : it->second) {
                RecordedFile& theirs = others[at.first].files[at.second];
                if (theirs.nSize == nSize && theirs.nCrc == nCrc) continue;
                theirs.nSize = nSize;
                theirs.nCrc = nCrc;
                changed[at.first] = true;
            }
            view.LogEvent(IDS_LOG_KEPT_SHARED, file.path.c_str());
            continue;
        }
        if (!FileIsAsRecorded(system, file)) {
            // A file that is there but cannot be read is kept as a changed one is.
            if (system.FileExists(file.path.c_str())) view.LogEvent(IDS_LOG_KEPT_CHANGED, file.path.c_str());
            continue;
        }
        view.WillChangeFile(file.path.c_str());
        removable.push_back(file.path);
    }
    // Announced together, a few hundred to a journal write forced to the disk.
    const size_t BATCH = 256;
    for (size_t nAt = 0; nAt < removable.size(); nAt += BATCH) {
        std::vector<std::string> batch(removable.begin() + static_cast<std::ptrdiff_t>(nAt),
                                       removable.begin() + static_cast<std::ptrdiff_t>(std::min(removable.size(), nAt + BATCH)));
        const size_t nGone = transaction.RemoveFiles(batch);
        for (size_t i = 0; i < nGone; ++i) view.LogEvent(IDS_LOG_DELETED, batch[i].c_str());
        if (nGone != batch.size()) return false;
    }

    // The innermost folders first: a folder made inside another is listed after it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const std::string folder = WithoutBackslash(*it);
        const std::string folded = FoldName(folder);
        bool bPassed = false;
        for (size_t r = 0; r < others.size(); ++r) {
            bool bHasFile = false;
            for (const RecordedFile& f : others[r].files) bHasFile = bHasFile || Inside(FoldName(f.path), folded);
            if (!bHasFile) continue;
            bPassed = true;
            bool bListed = false;
            for (const std::string& theirs : others[r].folders) bListed = bListed || SameName(theirs.c_str(), folder.c_str());
            if (bListed) continue;
            // Kept in the order folders are made: before any folder inside it that the record lists.
            auto at = std::find_if(others[r].folders.begin(), others[r].folders.end(),
                                   [&](const std::string& f) { return Inside(FoldName(f), folded); });
            others[r].folders.insert(at, folder);
            changed[r] = true;
        }
        if (!bPassed && !transaction.RemoveFolderAtCommit(folder)) return false;
    }
    for (size_t r = 0; r < others.size(); ++r)
        if (changed[r] && !transaction.WriteRecordFile(others[r].listPath.c_str(), RecordText(others[r]))) return false;
    return true;
}

UninstallOutcome UninstallLanguage(const InstallSeam& seam, const char* pszLanguageDir, const char* pszTitle) {
    SystemSeam& system = *seam.pSystem;
    InstallView& view = *seam.pView;
    if (RecoverInterruptedInstall(seam, pszLanguageDir, nullptr) == RECOVERY_INCOMPLETE)
        return UNINSTALL_RECOVERY_INCOMPLETE;
    InstalledRecord record;
    switch (FindInstalledRecord(system, pszTitle, &record)) {
    case RECORD_NONE: view.LogEvent(IDS_LOG_NOT_INSTALLED, pszTitle); return UNINSTALL_NOT_INSTALLED;
    case RECORD_DAMAGED: view.LogEvent(IDS_LOG_RECORD_DAMAGED, record.listPath.c_str()); return UNINSTALL_RECORD_DAMAGED;
    case RECORD_FOUND: break;
    }
    view.ShowStatusText(IDS_LOG_UNINSTALLING, record.title.c_str());

    // The journal names the language folder, so that a start there finishes a run that was cut off; the pack
    // named is the one the record came from, by its name (the folder may no longer hold it).
    std::string packPath = pszLanguageDir;
    if (!EndsWithBackslash(packPath.c_str())) packPath += '\\';
    packPath += BaseNameOf(record.packPath.c_str());
    InstallTransaction transaction(system);
    if (!transaction.Begin(packPath.c_str())) return UNINSTALL_JOURNAL_FAILED;
    UninstallOutcome eOutcome = UNINSTALL_OK;
    if (!ReleaseRecordedFiles(system, view, transaction, record.files, record.folders, record.listPath, nullptr) ||
        !transaction.RemoveFile(record.listPath.c_str()))
        eOutcome = transaction.IsOpen() ? UNINSTALL_NOT_REMOVED : UNINSTALL_JOURNAL_FAILED;
    else if (!transaction.RemoveDetectionAtCommit(record.title) || !transaction.Commit())
        eOutcome = UNINSTALL_JOURNAL_FAILED;
    if (eOutcome == UNINSTALL_OK) {
        view.ShowStatusText(IDS_UNINSTALL_DONE, record.title.c_str());
        return UNINSTALL_OK;
    }
    if (!transaction.Rollback(view)) view.ShowStatusText(IDS_UNDO_INCOMPLETE, transaction.JournalPath().c_str());
    return eOutcome;
}
