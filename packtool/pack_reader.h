// Reads a pack from its start, plain or compressed, without a decompressed copy on disk, and walks its
// header, records and payloads checking that they fill the pack exactly as the installer requires.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/fileio.h"
#include "pack/pack.h"

class ProgressLine;

// The bytes of the plain pack in order; a name ending in ".gz" is inflated on the way.
class PackReader {
public:
    PackReader();
    ~PackReader();
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    // False when the file cannot be opened.
    bool Open(FileBackend& files, const char* pszPath);
    // Reads up to nBytes; fewer only at the end of the pack or where its stream is damaged.
    size_t Read(void* pBuffer, size_t nBytes);
    // Passes up to nBytes over; returns the number passed.
    int64_t Skip(int64_t nBytes);
    // True when no byte follows what was read.
    bool AtEnd();
    // Why a compressed stream stopped before its end ("" when it did not).
    const std::string& StreamProblem() const { return m_streamProblem; }
    // Bytes of the file consumed so far and its length, for the progress line.
    int64_t FileDone() const { return m_nFileDone; }
    int64_t FileLength() const { return m_nFileLength; }

private:
    bool FillOutput();

    PackFile* m_pFile;
    bool m_bCompressed;
    int64_t m_nFileDone;
    int64_t m_nFileLength;
    // Inflate state: the stream, its input, and the output not yet handed out [m_pNext, m_pEnd).
    z_stream m_stream;
    bool m_bStreamOpen;
    bool m_bStreamEnded;
    size_t m_nInputBlock;
    unsigned char* m_pInput;
    unsigned char* m_pOutput;
    unsigned char* m_pNext;
    unsigned char* m_pEnd;
    std::string m_streamProblem;
};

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

// Walks the pack from its header to its end; the progress line (may be null) follows the file.
WalkResult WalkPack(FileBackend& files, const char* pszPath, PackVisitor& visitor, ProgressLine* pProgress);

// A text field of a record, read no further than its width.
std::string FieldString(const char* pField, size_t nWidth);
