// Walks a pack through the core's pack source and layout check, and words what is wrong with it.
#include "packtool/pack_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "pack/fileio.h"
#include "pack/pack_layout.h"
#include "pack/pack_source.h"
#include "packtool/tool_text.h"

namespace {

// Payloads handed out in pieces of this size: a few calls for a large file, and a piece stays in the
// processor's cache on its way to the command.
const size_t PAYLOAD_PIECE = 1 << 20;

std::string EntryName(int32_t nIndex, const PackEntry& entry) {
    std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
    return "entry " + std::to_string(nIndex + 1) + " (" + BaseNameOf(source.c_str()) + ")";
}

// What a compressed source found wrong with its stream; empty when nothing.
std::string StreamProblem(const PackSource& source) {
    switch (source.State()) {
    case SOURCE_CUT_SHORT: return "the compressed stream ends early";
    case SOURCE_DAMAGED:
        return std::string("the compressed stream is damaged") +
               (source.StreamMessage() ? std::string(" (") + source.StreamMessage() + ")" : std::string());
    case SOURCE_FAILED: return "the compressed stream could not be read";
    case SOURCE_READING: break;
    }
    return std::string();
}

// The core's walk handed on to the command's visitor, with Ctrl+C and the progress line between pieces.
class ToolWalk : public LayoutVisitor {
public:
    ToolWalk(PackSource& source, PackVisitor& visitor, ProgressLine* pProgress)
        : m_source(source), m_visitor(visitor), m_pProgress(pProgress), m_nPayloadLeft(0), m_bInPayload(false) {}

    bool OnHeader(const PackHeader& header) override {
        m_visitor.OnHeader(header);
        return !Interrupted();
    }
    RecordAnswer OnRecord(int32_t nIndex, const PackEntry& entry) override {
        if (!m_visitor.OnEntry(nIndex, entry)) return PASS_PAYLOAD;
        m_nPayloadLeft = entry.nDataSize;
        m_bInPayload = true;
        if (m_nPayloadLeft == 0) EndPayload(true);
        return READ_PAYLOAD;
    }
    bool OnPayload(const void* pData, size_t nBytes) override {
        m_visitor.OnPayload(pData, nBytes);
        m_nPayloadLeft -= static_cast<int64_t>(nBytes);
        if (m_nPayloadLeft == 0) EndPayload(true);
        return true;
    }
    bool GoOn() override {
        if (m_pProgress) m_pProgress->Update(PackTell(m_source.File()), m_source.FileLength());
        return !Interrupted();
    }
    // A payload being handed out when the walk stopped is not whole.
    void Stopped() {
        if (m_bInPayload) EndPayload(false);
    }

private:
    void EndPayload(bool bWhole) {
        m_bInPayload = false;
        m_visitor.OnPayloadEnd(bWhole);
    }

    PackSource& m_source;
    PackVisitor& m_visitor;
    ProgressLine* m_pProgress;
    int64_t m_nPayloadLeft;
    bool m_bInPayload;
};

}  // namespace

std::string FieldString(const char* pField, size_t nWidth) {
    const void* pEnd = std::memchr(pField, '\0', nWidth);
    return std::string(pField, pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - pField) : nWidth);
}

WalkResult WalkPack(FileBackend& files, const char* pszPath, PackVisitor& visitor, ProgressLine* pProgress,
                    const BlockList* pBlocks, BlockState* pBlockState) {
    PackSource source;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[PAYLOAD_PIECE]);
    if (pBlockState) *pBlockState = BLOCKS_READ_FAILED;
    if (!source.Open(files, pszPath) || !piece || (pBlocks && !source.CheckBlocks(*pBlocks))) {
        visitor.OnProblem("cannot be opened");
        return WALK_DAMAGED;
    }
    ToolWalk walk(source, visitor, pProgress);
    const LayoutWalk end = WalkPackLayout(source, LAYOUT_WHOLE, walk, piece.get(), PAYLOAD_PIECE);
    walk.Stopped();
    if (end.eStatus == LAYOUT_STOPPED) return WALK_INTERRUPTED;
    if (pBlocks) {
        // The blocks the walk passed over, or did not come to, are checked too: the file is read to its end.
        BlockCheckedFile* pChecked = source.Blocks();
        pChecked->ReadToEnd();
        if (pBlockState) *pBlockState = pChecked->State();
        if (pChecked->State() != BLOCKS_READING) {
            visitor.OnProblem(pChecked->State() == BLOCKS_CHANGED ? "its bytes are not the ones its signature lists"
                                                                  : "cannot be read to its end");
            return WALK_DAMAGED;
        }
    }
    if (end.eStatus == LAYOUT_OK) return WALK_WHOLE;

    // The stream's damage is named first when there is some: it is the cause.
    const std::string stream = StreamProblem(source);
    if (!stream.empty()) visitor.OnProblem(stream);
    const PackHeader& header = end.header;
    const PackEntry& entry = end.entry;
    switch (end.eStatus) {
    case LAYOUT_HEADER_CUT_SHORT:
        visitor.OnProblem("the header is cut short (" + std::to_string(end.nBytesFound) + " of 120 bytes)");
        break;
    case LAYOUT_NOT_A_PACK: visitor.OnProblem("not a language pack (wrong signature)"); break;
    case LAYOUT_OTHER_VERSION: visitor.OnProblem("version " + std::to_string(header.dwVersion) + " is not 1"); break;
    case LAYOUT_NO_ENTRIES: visitor.OnProblem("the entry count is " + std::to_string(header.nEntries)); break;
    case LAYOUT_TOO_MANY_ENTRIES:
        visitor.OnProblem("the entry count " + std::to_string(header.nEntries) + " is more than a pack may hold (" +
                          std::to_string(PACK_ENTRIES_MAX) + ")");
        break;
    case LAYOUT_RECORD_CUT_SHORT:
        visitor.OnProblem("entry " + std::to_string(end.nEntry + 1) + " of " + std::to_string(header.nEntries) +
                          ": its record is cut short");
        break;
    case LAYOUT_NEGATIVE_SIZE: visitor.OnProblem(EntryName(end.nEntry, entry) + ": negative data size"); break;
    case LAYOUT_PAYLOAD_CUT_SHORT:
        visitor.OnProblem(EntryName(end.nEntry, entry) + ": the payload is cut short (" +
                          std::to_string(end.nBytesFound) + " of " + std::to_string(entry.nDataSize) + " bytes)");
        break;
    case LAYOUT_BYTES_FOLLOW:
        // A stream that did not end whole behind the last payload has said so already.
        if (stream.empty()) visitor.OnProblem("bytes follow the last payload");
        break;
    case LAYOUT_OK:
    case LAYOUT_STOPPED: break;
    }
    return WALK_DAMAGED;
}
