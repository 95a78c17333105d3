// Extraction of a loaded pack into its target directories, with the command file run after its own entry.
#pragma once

#include <cstdint>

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
    INSTALL_JOURNAL_FAILED       // the run's journal could not be begun, written or committed
};

// Installs every entry of the pack loaded in the record, all or nothing: a journal of the run's own
// records each change before it is made (an interrupted run's journal of the pack's folder is finished
// first), and a run that does not write every component is rolled back. INSTALL_OK when every component
// was written and the run committed; otherwise the outcome says why it failed.
InstallOutcome InstallPack(const InstallSeam& seam, PackRecord* pRecord);
