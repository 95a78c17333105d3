// The bytes of a plain pack in order, read once from the start of a pack file: a compressed pack (".gz")
// is inflated as it is read, with no plain copy on any disk.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "pack/block_check.h"
#include "pack/seam.h"

// How every pack is opened: for reading only, shared with other readers, kept from writers while it is
// open (on Windows GENERIC_READ with FILE_SHARE_READ), so a read-only pack or medium serves and the bytes
// read are the ones checked.
#define PACK_READ_MODE "rbs"

enum SourceState {
    SOURCE_READING,    // nothing wrong so far
    SOURCE_CUT_SHORT,  // the file ended before the stream did
    SOURCE_DAMAGED,    // the stream is no zlib stream, its data is damaged or its check value is wrong
    SOURCE_FAILED      // a read of the file failed before its end, or memory could not be had: the bytes
                       // are not known to be at fault
};

class PackSource {
public:
    PackSource();
    ~PackSource();
    PackSource(const PackSource&) = delete;
    PackSource& operator=(const PackSource&) = delete;

    // Opens the pack with PACK_READ_MODE; a path ending in ".gz" is read as a compressed pack. False when
    // the file cannot be opened (or, for a compressed pack, memory cannot be had).
    bool Open(FileBackend& files, const char* pszPath);
    // The open file, for a check of the whole file: read it from where it likes, then call Restart.
    PackFile* File() const { return m_pFile; }
    // From here on the file (not yet read) is read through the blocks of a signed list: no byte of a block
    // comes out before the block proved to be the listed one. False when memory could not be had.
    bool CheckBlocks(const BlockList& list);
    // The block check's word on what was read: null when the file is not read through one.
    BlockCheckedFile* Blocks() const { return m_pBlocks; }
    bool IsCompressed() const { return m_bCompressed; }
    // Reads up to nBytes of the plain pack; fewer only at its end or where the stream went wrong.
    size_t Read(void* pBuffer, size_t nBytes);
    // Passes up to nBytes over; returns the number passed (fewer as for Read).
    int64_t Skip(int64_t nBytes);
    // The length of the pack file (the compressed file's for a stream); -1 when it cannot be had.
    int64_t FileLength();
    // What the source found so far, and zlib's word on a damaged stream (null when it gave none).
    SourceState State() const { return m_eState; }
    const char* StreamMessage() const { return m_bStreamOpen ? m_stream.msg : nullptr; }
    // Back to the first byte of the pack, for another pass over the same open file.
    bool Restart();
    // True when no byte of the plain pack follows what was read: for a compressed pack, when its stream
    // ends here whole, its check value verified, and the file ends with it. A stream that goes on, that is
    // cut short or damaged before its end, or that is followed by any byte (text, a second stream) gives false.
    bool EndsHere();
    // Closes the file now (the source reads nothing more).
    void Close();

private:
    bool Inflate(unsigned char* pOut, size_t nBytes, size_t* pnDone);
    // After a read gave fewer bytes than asked: true when the file did not end there (measured, not read),
    // so the read failed. The file is kept from writers while it is open, so its length stays.
    bool ReadStoppedShort();

    PackFile* m_pFile;
    BlockCheckedFile* m_pBlocks;  // m_pFile, when it is read through a block check
    bool m_bCompressed;
    z_stream m_stream;
    bool m_bStreamOpen;
    bool m_bStreamEnded;
    unsigned char* m_pInput;
    unsigned char* m_pScratch;  // what Skip inflates into; taken when first needed
    SourceState m_eState;
    int64_t m_nFileLength;  // -1 until FileLength measured it
};
