// A pack file read through the blocks of a signed list (version 2 signatures): each block is read once,
// hashed on worker threads ahead of the reader, and handed out only once its hash is the listed one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/seam.h"
#include "pack/signature.h"

enum BlockState {
    BLOCKS_READING,      // every block handed out so far was the listed one
    BLOCKS_CHANGED,      // a block is not the listed one, or the file is not the listed length
    BLOCKS_READ_FAILED   // the file could not be read, or memory, a thread or the hash could not be had
};

// Reads the file it is given from its first byte, as a PackFile that only reads: each block, SIGN_BLOCK_SIZE
// bytes, is read whole, hashed and compared with the list before any byte of it is returned, and a read
// stops short at the first block that is not the listed one. Seeking forward passes blocks, each still
// checked in order; seeking back before the block held starts the file over. Every byte of the file is read
// once per pass. The file is closed with this one.
class BlockCheckedFile : public PackFile {
public:
    // With pList null, the blocks are only hashed (Hashes() gives them once the file was read to its end).
    BlockCheckedFile(PackFile* pInner, const BlockList* pList, int64_t nLength);
    ~BlockCheckedFile() override;
    BlockCheckedFile(const BlockCheckedFile&) = delete;
    BlockCheckedFile& operator=(const BlockCheckedFile&) = delete;

    size_t Read(void* pBuffer, size_t nBytes) override;
    size_t Write(const void* pBuffer, size_t nBytes) override;
    bool Seek(int64_t nOffset, int nWhence) override;
    int64_t Tell() override { return m_nPos; }
    bool Flush(int bToDisk) override;
    bool Close() override;

    // Checks every block from the position to the end without handing any out; true when all were listed.
    bool ReadToEnd();
    BlockState State() const { return m_eState; }
    // The hashes of the blocks read (SHA256_SIZE each), for a file read to its end without a list.
    const std::vector<unsigned char>& Hashes() const { return m_hashes; }

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> data;
        int64_t nBlock = -1;
        size_t nBytes = 0;
        bool bDone = false;  // read and hashed
        bool bFailed = false;
        unsigned char digest[SHA256_SIZE];
    };
    bool Start();
    void Stop();
    void Work();
    // Waits for block nBlock (the next one after those held), checks it and holds it; false when it is not
    // the listed one or could not be read.
    bool Take(int64_t nBlock);

    PackFile* m_pInner;
    const bool m_bCheck;
    const int64_t m_nLength;
    const int64_t m_nBlocks;
    std::vector<unsigned char> m_hashes;  // the listed ones, or those found
    BlockState m_eState = BLOCKS_READING;
    int64_t m_nPos = 0;  // where the next Read starts
    bool m_bStarted = false;

    // Shared with the workers under m_lock; the file is read by one worker at a time, in block order, under
    // m_readLock (taken before m_lock).
    std::mutex m_lock;
    std::mutex m_readLock;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_workers;
    int64_t m_nNextRead = 0;  // the next block a worker reads
    int64_t m_nHeld = -1;     // the block the reader holds; the ones before are given back
    bool m_bStop = false;
};

// Reads an open file (at its first byte) to its end once, hashing its blocks on every core into pList
// (nLength from the file). True when the file was read whole.
bool HashPackBlocks(PackFile* pFile, BlockList* pList);
// The length of an open file, measured by seeking; the position is kept. -1 on failure.
int64_t OpenFileLength(PackFile* pFile);
