// Walks a pack from its start, plain or compressed, through the core's pack source and layout check, and
// says in words what is wrong with a pack that is not laid out as the installer requires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/block_check.h"
#include "pack/pack.h"

class ProgressLine;

// What a walk reports to the command that walks the pack.
class PackVisitor {
public:
    virtual ~PackVisitor() {}
    virtual void OnHeader(const PackHeader& header) { (void)header; }
    // Every record, in order; true to be handed its payload, false to pass it over.
    virtual bool OnEntry(int32_t nIndex, const PackEntry& entry) {
        (void)nIndex;
        (void)entry;
        return false;
    }
    // A piece of the payload asked for; then OnPayloadEnd says whether all of it came.
    virtual void OnPayload(const void* pData, size_t nBytes) {
        (void)pData;
        (void)nBytes;
    }
    virtual void OnPayloadEnd(bool bWhole) { (void)bWhole; }
    // One problem, as one line of text.
    virtual void OnProblem(const std::string& problem) = 0;
};

enum WalkResult { WALK_WHOLE, WALK_DAMAGED, WALK_INTERRUPTED };

// Walks the whole layout of the pack, from its header to its end; the progress line (may be null) follows
// the file. Stops at Ctrl+C (WALK_INTERRUPTED). With pBlocks (a signed list whose signature verified), the
// file is read once through it, every block checked to the file's end, and *pBlockState says what the check
// found; a block that is not the listed one is the one problem reported.
WalkResult WalkPack(FileBackend& files, const char* pszPath, PackVisitor& visitor, ProgressLine* pProgress,
                    const BlockList* pBlocks = nullptr, BlockState* pBlockState = nullptr);

// A text field of a record, read no further than its width.
std::string FieldString(const char* pField, size_t nWidth);
