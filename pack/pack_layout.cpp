// The one check of a pack's layout, shared by loading, installing and the pack tool.
#include "pack/pack_layout.h"

#include <cstring>

// Reads a pack front to back from a source that is never rewound here, judging each part before
// the next is touched. WalkPackLayout drives it: the header, then each record, then that record's
// payload, whose size alone tells where the next record starts. The first part that fails ends the
// walk, and its status is returned with the position reached.
LayoutStatus ReadPackHeader(PackSource& source, PackHeader* pHeader, size_t* pnRead) {
    std::memset(pHeader, 0, sizeof *pHeader);
    const size_t nRead = source.Read(pHeader, sizeof *pHeader);
    if (pnRead) *pnRead = nRead;
    if (nRead != sizeof *pHeader) return LAYOUT_HEADER_CUT_SHORT;
    if (pHeader->dwSignature != PACK_SIGNATURE) return LAYOUT_NOT_A_PACK;
    if (pHeader->dwVersion != PACK_VERSION) return LAYOUT_OTHER_VERSION;
    if (pHeader->nEntries <= 0) return LAYOUT_NO_ENTRIES;
    if (pHeader->nEntries > PACK_ENTRIES_MAX) return LAYOUT_TOO_MANY_ENTRIES;
    return LAYOUT_OK;
}

LayoutStatus ReadPackRecord(PackSource& source, PackEntry* pEntry) {
    if (source.Read(pEntry, sizeof *pEntry) != sizeof *pEntry) return LAYOUT_RECORD_CUT_SHORT;
    // A negative size must stop here: the loop in WalkPayload would take it for an empty payload
    // and the next record would be read from the wrong place.
    return pEntry->nDataSize < 0 ? LAYOUT_NEGATIVE_SIZE : LAYOUT_OK;
}

int64_t PackLayoutLength(const PackEntry* pEntries, int32_t nEntries) {
    int64_t nLength = PACK_HEADER_SIZE;
    for (int32_t i = 0; i < nEntries; ++i) {
        if (pEntries[i].nDataSize < 0) return -1;
        // Summed in 64 bits, as sizes that each fit in 32 can pass that range together: two
        // payloads of 2,000,000,000 bytes already do.
        nLength += PACK_ENTRY_SIZE + static_cast<int64_t>(pEntries[i].nDataSize);
    }
    return nLength;
}

namespace {

// The most of a payload passed over at a time, so that a visitor asked between pieces is not held up long.
const int64_t PASS_PIECE = 64 << 20;

// Hands out or passes over one payload of nSize bytes in pieces; *pnDone the bytes that were there.
LayoutStatus WalkPayload(PackSource& source, LayoutVisitor& visitor, bool bRead, int64_t nSize, unsigned char* pBuffer,
                         size_t nPiece, int64_t* pnDone) {
    *pnDone = 0;
    while (*pnDone < nSize) {
        if (!visitor.GoOn()) return LAYOUT_STOPPED;
        int64_t nWant = nSize - *pnDone;
        // Passing over 150 MiB takes pieces of 64, 64 and 22 MiB, with GoOn asked before each and
        // once after the last.
        const int64_t nMost = bRead ? static_cast<int64_t>(nPiece) : PASS_PIECE;
        if (nWant > nMost) nWant = nMost;
        int64_t nGot = bRead ? static_cast<int64_t>(source.Read(pBuffer, static_cast<size_t>(nWant))) : source.Skip(nWant);
        // A short piece is still handed out before the payload is reported as cut short.
        if (bRead && nGot > 0 && !visitor.OnPayload(pBuffer, static_cast<size_t>(nGot))) return LAYOUT_STOPPED;
        *pnDone += nGot;
        if (nGot < nWant) return LAYOUT_PAYLOAD_CUT_SHORT;
    }
    return visitor.GoOn() ? LAYOUT_OK : LAYOUT_STOPPED;
}

}  // namespace

LayoutWalk WalkPackLayout(PackSource& source, LayoutDepth eDepth, LayoutVisitor& visitor, unsigned char* pBuffer,
                          size_t nPiece) {
    LayoutWalk walk;
    std::memset(&walk, 0, sizeof walk);
    walk.nEntry = -1;
    const PackHeader& header = walk.header;
    size_t nHeaderRead = 0;
    walk.eStatus = ReadPackHeader(source, &walk.header, &nHeaderRead);
    if (walk.eStatus == LAYOUT_HEADER_CUT_SHORT) walk.nBytesFound = static_cast<int64_t>(nHeaderRead);
    if (walk.eStatus != LAYOUT_OK) return walk;
    if (!visitor.OnHeader(header)) {
        walk.eStatus = LAYOUT_STOPPED;
        return walk;
    }
    // The walk's own field is the counter, so a return from inside the loop leaves it at the entry
    // concerned.
    for (walk.nEntry = 0; walk.nEntry < header.nEntries; ++walk.nEntry) {
        const PackEntry& entry = walk.entry;
        walk.eStatus = ReadPackRecord(source, &walk.entry);
        if (walk.eStatus != LAYOUT_OK) return walk;
        LayoutVisitor::RecordAnswer eAnswer = visitor.OnRecord(walk.nEntry, entry);
        if (eAnswer == LayoutVisitor::STOP) {
            walk.eStatus = LAYOUT_STOPPED;
            return walk;
        }
        // Loading stops at the last record: what follows it is for installing and verifying to judge.
        if (eDepth == LAYOUT_RECORDS && walk.nEntry + 1 == header.nEntries) return walk;
        // A piece size of 0 must not reach the reading branch: each turn would want 0 bytes, get 0
        // and never end.
        const bool bRead = eAnswer == LayoutVisitor::READ_PAYLOAD && pBuffer && nPiece > 0;
        int64_t nDone = 0;
        walk.eStatus = WalkPayload(source, visitor, bRead, entry.nDataSize, pBuffer, nPiece, &nDone);
        if (walk.eStatus == LAYOUT_PAYLOAD_CUT_SHORT) walk.nBytesFound = nDone;
        if (walk.eStatus != LAYOUT_OK) return walk;
    }
    // Asked last, because a compressed source inflates one byte more to find out.
    if (eDepth == LAYOUT_WHOLE && !source.EndsHere()) walk.eStatus = LAYOUT_BYTES_FOLLOW;
    return walk;
}
