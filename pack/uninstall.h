// Taking an installed language back out of the machine, by its record, all or nothing.
#pragma once

#include <string>
#include <vector>

#include "pack/installed.h"
#include "pack/seam.h"
#include "pack/transaction.h"

// Removes, in the transaction, the files and folders a record lists, as an uninstallation does (and an
// upgrade, for the files of the old record the new pack did not write; pStays: those it did, by their folded
// paths, which stay). A file another installed language's record lists too stays and is that language's from
// now on (its record takes the file as it is now); a file changed since it was written stays, and the log names
// it; a file still as it was written is set aside, gone at the commit. A recorded folder another record has files
// in passes to that record; the others are removed at the commit when empty. The other records changed are
// written again. ownListPath: the record's own list file, which is not one of the others. False when the
// transaction failed (the run is to be undone).
bool ReleaseRecordedFiles(SystemSeam& system, InstallView& view, InstallTransaction& transaction,
                          const std::vector<RecordedFile>& files, const std::vector<std::string>& folders,
                          const std::string& ownListPath, const std::vector<std::string>* pStays);

// Uninstalls the language of the title, with its journal in the machine's journal folder naming the language
// folder pszLanguageDir (which need hold no pack): an interrupted run of that folder is finished first, and a run
// cut off is finished or undone by the next start there. The record's list file and its detection key go last,
// at the commit. The command file's RUN and DELETE lines are not undone.
UninstallOutcome UninstallLanguage(const InstallSeam& seam, const char* pszLanguageDir, const char* pszTitle);
