// Extraction of a loaded pack into its target directories, with the command file run after its own entry.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/installed.h"
#include "pack/pack.h"
#include "pack/seam.h"

// Bytes of one progress step: status and progress are computed per 4096-byte chunk of a payload.
#define INSTALL_CHUNK 4096

// How an installation ended. Every failure but the first three stops the run where it happened and undoes
// its changes; the status line says why (and that the run was undone) as it did before there was an outcome.
enum InstallOutcome {
    INSTALL_OK,                  // every component was written and the run committed
    INSTALL_PACK_UNOPENED,       // the pack could not be opened for reading: nothing was done
    INSTALL_NOT_TRUSTED,         // the signing policy refused the pack, or the pack changed after it was loaded
                                 // (seen before anything was written): nothing was done
    INSTALL_RECOVERY_INCOMPLETE, // an interrupted run of the pack's folder could not be finished: nothing was done
    INSTALL_PACK_DAMAGED,        // the pack proved damaged: a payload cut short, a negative size, a record that is
                                 // not the loaded one, or a stream that does not end whole right after its last payload
    INSTALL_PACK_UNREADABLE,     // a read of the open pack failed before its end (its signature's check included):
                                 // its bytes are not known to be at fault
    INSTALL_TARGET_UNRESOLVED,   // a registry-rooted target could not be resolved
    INSTALL_NOT_WRITTEN,         // a component could not be written whole, or its path is not one the run may write
    INSTALL_JOURNAL_FAILED,      // the run's journal could not be begun, written or committed
    INSTALL_NOT_RECORDED_PACK    // a repair's pack is not the one installed (other bytes, or it no longer writes a
                                 // recorded file where it lies): nothing was done
};

// Installs every entry of the pack loaded in the record, all or nothing, and records it (pack/installed.h) when the
// seam keeps records and the pack has a title: the record is written in the run's transaction, replacing an
// earlier one of the title, whose files the pack no longer writes are removed when unchanged (an upgrade): a journal of the run's own
// records each change before it is made (an interrupted run's journal of the pack's folder is finished
// first), and a run that does not write every component is rolled back. INSTALL_OK when every component
// was written and the run committed; otherwise the outcome says why it failed.
InstallOutcome InstallPack(const InstallSeam& seam, PackRecord* pRecord);

// The files of a record that are missing or no longer as they were written.
std::vector<RecordedFile> FilesToRepair(SystemSeam& system, const InstalledRecord& record);
// Writes again, all or nothing, every file of the record that is missing or changed, from the pack loaded in
// pPack, which must be the very pack recorded (its SHA-256, checked on the file the run reads) and pass the
// signing policy. The command file is written back without its lines being carried out; the record stays, and
// its detection key is set again. INSTALL_NOT_RECORDED_PACK (or INSTALL_NOT_TRUSTED) when the pack is not one
// to repair from: nothing was done then.
InstallOutcome RepairInstalled(const InstallSeam& seam, PackRecord* pPack, const InstalledRecord& record);

enum RepairOutcome {
    REPAIR_OK,               // every recorded file is as it was written (nothing needed the pack, or it wrote them)
    REPAIR_NOT_INSTALLED,    // no record of the title: nothing was done
    REPAIR_RECORD_DAMAGED,   // the title's list file is no whole record: nothing was done
    REPAIR_SOURCE_UNUSABLE,  // the recorded pack cannot be loaded or opened, is refused by the policy, or is not the
                             // one installed: nothing was done
    REPAIR_FAILED            // the run failed otherwise (RepairInstalled's outcome says why) and was undone
};
// Repairs the installed language of the title from the pack its record names (RepairInstalled), loading that
// pack only when a file needs it. *peInstall (when not null) receives RepairInstalled's outcome, INSTALL_OK
// when it did not run.
RepairOutcome RepairLanguage(const InstallSeam& seam, const char* pszTitle, InstallOutcome* peInstall);
