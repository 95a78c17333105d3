// The one check of a pack's layout: a header, each entry's record followed by exactly its payload, then the
// end. Loading, installing and the pack tool read a pack's layout through it, so they judge it alike.
//
// What a pack is asked depends on what is done with it. Loading reads the header and every record
// (LAYOUT_RECORDS), passing each payload but the last: that is all the editor and the installer's choice
// need, and a pack whose header or a record is cut short or damaged does not load. Installing and verifying
// ask for the whole layout (LAYOUT_WHOLE): every payload there in full and nothing after the last. A payload
// cut short is damage: the pack never installs and never verifies. Loading finds it in every payload but the
// last, which it does not pass over; a pack whose last payload is cut short still loads, so that
// the editor shows its entries (each names its source file, and saving writes them again whole), and its
// installation refuses it before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/pack.h"
#include "pack/pack_source.h"

enum LayoutStatus {
    LAYOUT_OK,                 // as far as it was asked for, the pack is laid out as the format says
    LAYOUT_HEADER_CUT_SHORT,   // fewer than 120 bytes
    LAYOUT_NOT_A_PACK,         // the header's signature is not the pack signature
    LAYOUT_OTHER_VERSION,      // the header's version is not 1
    LAYOUT_NO_ENTRIES,         // the header's entry count is below 1
    LAYOUT_TOO_MANY_ENTRIES,   // the header's entry count is above PACK_ENTRIES_MAX
    LAYOUT_RECORD_CUT_SHORT,   // an entry's record is cut short (or missing)
    LAYOUT_NEGATIVE_SIZE,      // an entry's payload size is negative: what follows cannot be found
    LAYOUT_PAYLOAD_CUT_SHORT,  // an entry's payload is cut short
    LAYOUT_BYTES_FOLLOW,       // bytes follow the last payload
    LAYOUT_STOPPED             // the walk's visitor stopped it
};

// How much of the layout a walk checks (see above).
enum LayoutDepth { LAYOUT_RECORDS, LAYOUT_WHOLE };

// Reads the header from the source and judges it: the pack signature, version 1 and from one entry to
// PACK_ENTRIES_MAX.
// *pHeader holds what was read (zero-filled where the source ended), *pnRead (when not null) its bytes.
LayoutStatus ReadPackHeader(PackSource& source, PackHeader* pHeader, size_t* pnRead = nullptr);
// Reads the next entry's record from the source and judges it: whole, with a size that is not negative.
LayoutStatus ReadPackRecord(PackSource& source, PackEntry* pEntry);
// The length of a plain pack of these records: the header, and each record and its payload. -1 when a
// size is negative.
int64_t PackLayoutLength(const PackEntry* pEntries, int32_t nEntries);

// What a walk hands to the code that walks the pack.
class LayoutVisitor {
public:
    virtual ~LayoutVisitor() {}
    // The header, judged good; false stops the walk.
    virtual bool OnHeader(const PackHeader& header) {
        (void)header;
        return true;
    }
    enum RecordAnswer { PASS_PAYLOAD, READ_PAYLOAD, STOP };
    // Every record, in order, judged good: its payload is passed over or handed out, or the walk stops.
    virtual RecordAnswer OnRecord(int32_t nIndex, const PackEntry& entry) {
        (void)nIndex;
        (void)entry;
        return PASS_PAYLOAD;
    }
    // A piece of a payload asked for; false stops the walk.
    virtual bool OnPayload(const void* pData, size_t nBytes) {
        (void)pData;
        (void)nBytes;
        return true;
    }
    // Asked between the pieces of a payload, read or passed over; false stops the walk.
    virtual bool GoOn() { return true; }
};

// Where a walk ended: its status, the entry it was at (-1 at the header, the entry count at the end), the
// header and the last record as read, and, for a header or payload cut short, the bytes of it that were there.
struct LayoutWalk {
    LayoutStatus eStatus;
    int32_t nEntry;
    PackHeader header;
    PackEntry entry;
    int64_t nBytesFound;
};

// Walks the pack from the source's current position (its start) to the depth asked for. Payloads handed out
// come in pieces of at most nPiece bytes, read into pBuffer (nPiece bytes; without it every payload is passed
// over). A compressed source's own damage (cut short, a wrong check value) shows in the source's State().
LayoutWalk WalkPackLayout(PackSource& source, LayoutDepth eDepth, LayoutVisitor& visitor, unsigned char* pBuffer,
                          size_t nPiece);
