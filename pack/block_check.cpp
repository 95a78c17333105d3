// A pack file read through the blocks of a signed list: workers read the blocks in order, one at a time,
// and hash them side by side; the reader hands a block's bytes out once its hash is the listed one.
#include "pack/block_check.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "pack/fileio.h"
#include "pack/pack_crypto.h"

namespace {

// Hashing threads at most: eight hash a block list faster than a disk or a share delivers it, even where
// the platform's hash is slow (Wine's CNG: about 0.25 GB/s a thread).
const unsigned MAX_WORKERS = 8;
// Blocks read ahead of the one the reader holds, besides one a worker: each worker has one to hash and
// one more is ready, so that neither the reader nor the workers wait for the other while both can go on.
const int64_t SLOTS_PER_WORKER = 1;
const int64_t SLOTS_SPARE = 2;

// Reads nBytes unless the file ends or fails first; the bytes read.
size_t ReadFull(PackFile* pFile, unsigned char* pBuffer, size_t nBytes) {
    size_t nDone = 0;
    while (nDone < nBytes) {
        size_t n = PackRead(pBuffer + nDone, nBytes - nDone, pFile);
        if (n == 0) break;
        nDone += n;
    }
    return nDone;
}

}  // namespace

int64_t OpenFileLength(PackFile* pFile) {
    const int64_t nAt = PackTell(pFile);
    if (nAt < 0 || !PackSeek(pFile, 0, SEEK_END)) return -1;
    const int64_t nLength = PackTell(pFile);
    return PackSeek(pFile, nAt, SEEK_SET) ? nLength : -1;
}

BlockCheckedFile::BlockCheckedFile(PackFile* pInner, const BlockList* pList, int64_t nLength)
    : m_pInner(pInner),
      m_bCheck(pList != nullptr),
      m_nLength(pList ? pList->nLength : nLength),
      m_nBlocks(BlockCountOf(pList ? pList->nLength : nLength)) {
    if (pList) m_hashes = pList->hashes;
}

BlockCheckedFile::~BlockCheckedFile() {
    Stop();
    delete m_pInner;
}

bool BlockCheckedFile::Close() {
    Stop();
    bool bClosed = PackClose(m_pInner);
    m_pInner = nullptr;
    return bClosed;
}

size_t BlockCheckedFile::Write(const void*, size_t) { return 0; }

bool BlockCheckedFile::Flush(int) { return false; }

bool BlockCheckedFile::Start() {
    if (m_bStarted) return true;
    if (!m_pInner) {
        m_eState = BLOCKS_READ_FAILED;
        return false;
    }
    // A file of another length than the listed one is not the signed pack, whatever its blocks hold.
    const int64_t nFound = OpenFileLength(m_pInner);
    if (nFound < 0 || !PackSeek(m_pInner, 0, SEEK_SET)) {
        m_eState = BLOCKS_READ_FAILED;
        return false;
    }
    if (nFound != m_nLength) {
        m_eState = m_bCheck ? BLOCKS_CHANGED : BLOCKS_READ_FAILED;
        return false;
    }
    unsigned nCores = std::thread::hardware_concurrency();
    if (nCores == 0) nCores = 1;
    if (nCores > MAX_WORKERS) nCores = MAX_WORKERS;
    const int64_t nWorkers = m_nBlocks < static_cast<int64_t>(nCores) ? m_nBlocks : nCores;
    if (m_slots.empty() && nWorkers > 0) {
        const int64_t nSlots = nWorkers * SLOTS_PER_WORKER + SLOTS_SPARE;
        std::vector<Slot> slots(static_cast<size_t>(nSlots));
        for (Slot& slot : slots) {
            slot.data.reset(new (std::nothrow) unsigned char[SIGN_BLOCK_SIZE]);
            if (!slot.data) {
                m_eState = BLOCKS_READ_FAILED;
                return false;
            }
        }
        m_slots.swap(slots);
    }
    m_nNextRead = 0;
    m_nHeld = -1;
    m_bStop = false;
    for (Slot& slot : m_slots) slot.nBlock = -1;
    try {
        for (int64_t i = 0; i < nWorkers; ++i) m_workers.emplace_back(&BlockCheckedFile::Work, this);
    } catch (const std::system_error&) {
        // Fewer workers are slower, not wrong; none cannot read.
        if (m_workers.empty()) {
            m_eState = BLOCKS_READ_FAILED;
            return false;
        }
    }
    m_bStarted = true;
    return true;
}

void BlockCheckedFile::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    m_bStarted = false;
}

void BlockCheckedFile::Work() {
    const int64_t nSlots = static_cast<int64_t>(m_slots.size());
    for (;;) {
        // The file is read by one worker at a time, each block after the one before.
        std::unique_lock<std::mutex> read(m_readLock);
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] {
            return m_bStop || m_nNextRead >= m_nBlocks || m_nNextRead < (m_nHeld < 0 ? 0 : m_nHeld) + nSlots;
        });
        if (m_bStop || m_nNextRead >= m_nBlocks) return;
        const int64_t nBlock = m_nNextRead++;
        Slot& slot = m_slots[static_cast<size_t>(nBlock % nSlots)];
        slot.nBlock = nBlock;
        slot.bDone = false;
        lock.unlock();
        const int64_t nLeft = m_nLength - nBlock * SIGN_BLOCK_SIZE;
        const size_t nWant = nLeft < SIGN_BLOCK_SIZE ? static_cast<size_t>(nLeft) : SIGN_BLOCK_SIZE;
        slot.nBytes = ReadFull(m_pInner, slot.data.get(), nWant);
        read.unlock();
        const bool bDone = slot.nBytes == nWant && CryptoSha256(slot.data.get(), nWant, slot.digest);
        lock.lock();
        slot.bFailed = !bDone;
        slot.bDone = true;
        // Nothing after a block that could not be read is read: the file is no longer where it was.
        if (!bDone) m_nNextRead = m_nBlocks;
        lock.unlock();
        m_changed.notify_all();
    }
}

bool BlockCheckedFile::Take(int64_t nBlock) {
    std::unique_lock<std::mutex> lock(m_lock);
    Slot& slot = m_slots[static_cast<size_t>(nBlock % static_cast<int64_t>(m_slots.size()))];
    m_changed.wait(lock, [&] { return slot.nBlock == nBlock && slot.bDone; });
    if (slot.bFailed) {
        m_eState = BLOCKS_READ_FAILED;
        return false;
    }
    const size_t nAt = static_cast<size_t>(nBlock) * SHA256_SIZE;
    if (m_bCheck && std::memcmp(slot.digest, &m_hashes[nAt], SHA256_SIZE) != 0) {
        m_eState = BLOCKS_CHANGED;
        return false;
    }
    if (!m_bCheck) {
        m_hashes.resize(nAt);
        m_hashes.insert(m_hashes.end(), slot.digest, slot.digest + SHA256_SIZE);
    }
    // The block before is given back: a worker may read into its slot.
    m_nHeld = nBlock;
    lock.unlock();
    m_changed.notify_all();
    return true;
}

size_t BlockCheckedFile::Read(void* pBuffer, size_t nBytes) {
    if (m_eState != BLOCKS_READING || (!m_bStarted && !Start())) return 0;
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nBytes && m_nPos < m_nLength) {
        const int64_t nBlock = m_nPos / SIGN_BLOCK_SIZE;
        while (m_nHeld < nBlock)
            if (!Take(m_nHeld + 1)) return nDone;
        const Slot& slot = m_slots[static_cast<size_t>(nBlock % static_cast<int64_t>(m_slots.size()))];
        const size_t nAt = static_cast<size_t>(m_nPos - nBlock * SIGN_BLOCK_SIZE);
        size_t n = slot.nBytes - nAt;
        if (n > nBytes - nDone) n = nBytes - nDone;
        std::memcpy(pOut + nDone, slot.data.get() + nAt, n);
        nDone += n;
        m_nPos += static_cast<int64_t>(n);
    }
    return nDone;
}

bool BlockCheckedFile::ReadToEnd() {
    if (m_eState != BLOCKS_READING || (!m_bStarted && !Start())) return false;
    while (m_nHeld + 1 < m_nBlocks)
        if (!Take(m_nHeld + 1)) return false;
    m_nPos = m_nLength;
    return true;
}

bool BlockCheckedFile::Seek(int64_t nOffset, int nWhence) {
    const int64_t nBase = nWhence == SEEK_SET ? 0 : nWhence == SEEK_CUR ? m_nPos : m_nLength;
    const int64_t nTarget = nBase + nOffset;
    if (nTarget < 0 || nTarget > m_nLength) return false;
    // Before the block held, the blocks are read again from the first: a pass of its own.
    if (m_nHeld >= 0 && nTarget < m_nHeld * SIGN_BLOCK_SIZE) {
        Stop();
        m_nHeld = -1;
    }
    m_nPos = nTarget;
    return true;
}

bool HashPackBlocks(PackFile* pFile, BlockList* pList) {
    const int64_t nLength = OpenFileLength(pFile);
    if (nLength < 0 || !PackSeek(pFile, 0, SEEK_SET)) return false;
    // Borrowed: the file is its caller's to close.
    struct Borrowed : PackFile {
        explicit Borrowed(PackFile* p) : pFile(p) {}
        size_t Read(void* pBuffer, size_t nBytes) override { return pFile->Read(pBuffer, nBytes); }
        size_t Write(const void*, size_t) override { return 0; }
        bool Seek(int64_t nOffset, int nWhence) override { return pFile->Seek(nOffset, nWhence); }
        int64_t Tell() override { return pFile->Tell(); }
        bool Flush(int) override { return false; }
        bool Close() override { return true; }
        PackFile* pFile;
    };
    BlockCheckedFile blocks(new Borrowed(pFile), nullptr, nLength);
    if (!blocks.ReadToEnd()) return false;
    pList->nLength = nLength;
    pList->hashes = blocks.Hashes();
    return PackSeek(pFile, 0, SEEK_SET);
}
