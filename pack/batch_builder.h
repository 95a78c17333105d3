// Builds language packs from a batch description file: the portable body of the batch worker.
#pragma once

#include <cstddef>

#include "pack/seam.h"
#include "pack/setup_context.h"

#define BATCH_VALUE_SIZE 512  // one key's value: at most 511 characters
#define BATCH_DEFAULT "Nothing"
#define BATCH_DESTINATION_KEY "DestinationFile"

// What the builder reports to, and asks of, the dialog that runs it.
class BatchSink {
public:
    virtual ~BatchSink() {}
    // Log line: string nStringId formatted with pszArg (null when the string takes none).
    virtual void LogLine(int nStringId, const char* pszArg) = 0;
    // Message box without owner, caption "Warning", OK: string nStringId formatted with pszArg.
    // Returns once the user has confirmed it.
    virtual void WarningBox(int nStringId, const char* pszArg) = 0;
    // True once the user has asked to cancel; read before each key.
    virtual bool CancelRequested() = 0;
    // True when the section is to be built; a section passed over is neither logged nor saved.
    // The dialog builds every section.
    virtual bool WantSection(const char* pszSection) {
        (void)pszSection;
        return true;
    }
};

// How a build ended; the dialog logs line 21, 22 or 25 for it.
enum BatchOutcome { BATCH_DONE, BATCH_FAILED, BATCH_CANCELLED };

// Copies the text between the first two double quotes of pszSource into pszDestination
// (nSize bytes, zero-filled first, at most nSize - 1 characters). True when a quoted text
// was copied, false when the source is empty or holds fewer than two double quotes.
bool ExtractQuoted(const char* pszSource, char* pszDestination, size_t nSize);

// True when the target directory text names a registry root anywhere in it.
bool IsRegistryTarget(const char* pszTargetDir);

// Splits a file key's value at commas into its first two non-empty parts: the source path
// and the target directory (each into a buffer of BATCH_VALUE_SIZE bytes). Returns the number
// of non-empty parts found, at most 2.
int SplitFileValue(const char* pszValue, char* pszSource, char* pszTarget);

enum AddResult { ADD_DONE, ADD_PATH_TOO_LONG, ADD_NO_MEMORY, ADD_NOT_FOUND, ADD_WRITE_FAILED };

// Adds one component file to the pack record as a batch file's key does: the source path as
// written, the target text and its registry flag, the source's length. With a stream the source is
// opened once and its bytes are copied into the pack at once (StreamPackEntry); without one it is only
// measured (GetSourceLength) and SavePack reads it later. A read-only source counts like any other.
// A source of length 0 (or one that cannot be read) is added but reported as ADD_NOT_FOUND; a source
// path that does not fit the record is not added; ADD_WRITE_FAILED: the stream's file took no more.
AddResult AddComponentFile(FileBackend& files, PackRecord* pRecord, const char* pszSource, const char* pszTarget,
                           PackStream* pStream = nullptr);

// Builds every pack of the batch file named in pContext->szCommandLine ("$" and a quoted path),
// one section after the other, into the context's pack. A plain pack is written while its keys are
// read (a PackStream begun at "DestinationFile"), so each source is read once, at its key; a pack in
// the compressed form, or one whose temporary file cannot be created, is saved with SavePack at the
// end of its section. Either way the pack appears whole or not at all.
// The entry array left in the context is the caller's to free (ResetPackData).
BatchOutcome RunBatchBuild(SetupContext* pContext, SystemSeam& system, BatchSink& sink);
