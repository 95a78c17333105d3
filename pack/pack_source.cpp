// The bytes of a plain pack in order from a pack file, a compressed one inflated on the way.
#include "pack/pack_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pack/fileio.h"
#include "pack/pack.h"

namespace {

// Compressed bytes read at a time: a block the file layer hands straight to the system.
const size_t SOURCE_INPUT = COPY_BLOCK;
// What Skip inflates into and throws away, a piece at a time.
const size_t SCRATCH_SIZE = 64 * 1024;
// The most one inflate call is asked to produce (its count is 32 bits).
const size_t MAX_INFLATE = 1u << 30;

}  // namespace

// Here, with the one reader of pack bytes, which reads a pack by the form its name gives.
bool IsCompressedPackPath(const char* pszPath) {
    if (!pszPath) return false;
    size_t n = std::strlen(pszPath);
    return n >= 3 && std::memcmp(pszPath + n - 3, ".gz", 3) == 0;
}

PackSource::PackSource()
    : m_pFile(nullptr), m_pBlocks(nullptr), m_bCompressed(false), m_bStreamOpen(false), m_bStreamEnded(false), m_pInput(nullptr),
      m_pScratch(nullptr), m_eState(SOURCE_READING), m_nFileLength(-1) {
    std::memset(&m_stream, 0, sizeof m_stream);
}

PackSource::~PackSource() {
    Close();
    std::free(m_pInput);
    std::free(m_pScratch);
}

void PackSource::Close() {
    if (m_bStreamOpen) inflateEnd(&m_stream);
    m_bStreamOpen = false;
    PackClose(m_pFile);
    m_pFile = nullptr;
    m_pBlocks = nullptr;
    m_eState = SOURCE_FAILED;
}

bool PackSource::CheckBlocks(const BlockList& list) {
    if (!m_pFile || m_pBlocks) return false;
    BlockCheckedFile* pBlocks = new (std::nothrow) BlockCheckedFile(m_pFile, &list, list.nLength);
    if (!pBlocks) return false;
    m_pFile = m_pBlocks = pBlocks;
    m_nFileLength = -1;
    return true;
}

bool PackSource::Open(FileBackend& files, const char* pszPath) {
    m_pFile = PackOpen(files, pszPath, PACK_READ_MODE);
    if (!m_pFile) return false;
    m_bCompressed = IsCompressedPackPath(pszPath) != 0;
    if (!m_bCompressed) return true;
    m_pInput = static_cast<unsigned char*>(std::malloc(SOURCE_INPUT));
    if (!m_pInput || inflateInit(&m_stream) != Z_OK) return false;
    m_bStreamOpen = true;
    return true;
}

// Inflates up to nBytes into pOut; *pnDone the bytes produced. False once the stream ended or went wrong.
bool PackSource::Inflate(unsigned char* pOut, size_t nBytes, size_t* pnDone) {
    *pnDone = 0;
    while (*pnDone < nBytes) {
        if (m_bStreamEnded || m_eState != SOURCE_READING) return false;
        if (m_stream.avail_in == 0) {
            size_t nRead = PackRead(m_pInput, SOURCE_INPUT, m_pFile);
            if (nRead == 0) {
                m_eState = ReadStoppedShort() ? SOURCE_FAILED : SOURCE_CUT_SHORT;
                return false;
            }
            m_stream.next_in = m_pInput;
            m_stream.avail_in = static_cast<uInt>(nRead);
        }
        size_t nWant = nBytes - *pnDone;
        if (nWant > MAX_INFLATE) nWant = MAX_INFLATE;
        m_stream.next_out = pOut + *pnDone;
        m_stream.avail_out = static_cast<uInt>(nWant);
        int nStatus = inflate(&m_stream, Z_NO_FLUSH);
        *pnDone += nWant - m_stream.avail_out;
        // Z_BUF_ERROR only says the input ran out: the next turn reads more.
        if (nStatus == Z_STREAM_END)
            m_bStreamEnded = true;
        else if (nStatus == Z_MEM_ERROR)
            m_eState = SOURCE_FAILED;
        else if (nStatus != Z_OK && nStatus != Z_BUF_ERROR)
            m_eState = SOURCE_DAMAGED;
    }
    return true;
}

bool PackSource::ReadStoppedShort() {
    const int64_t nAt = PackTell(m_pFile);
    return nAt < 0 || nAt < FileLength();
}

size_t PackSource::Read(void* pBuffer, size_t nBytes) {
    if (!m_pFile) return 0;
    if (!m_bCompressed) {
        const size_t nRead = PackRead(pBuffer, nBytes, m_pFile);
        if (nRead < nBytes && ReadStoppedShort()) m_eState = SOURCE_FAILED;
        return nRead;
    }
    size_t nDone = 0;
    Inflate(static_cast<unsigned char*>(pBuffer), nBytes, &nDone);
    return nDone;
}

int64_t PackSource::Skip(int64_t nBytes) {
    if (nBytes <= 0 || !m_pFile) return 0;
    if (!m_bCompressed) {
        // Never past the file's end, so that the count says how much was there.
        int64_t nAt = PackTell(m_pFile);
        int64_t nLength = FileLength();
        if (nAt < 0 || nLength < 0) return 0;
        int64_t nPassed = nLength - nAt < nBytes ? nLength - nAt : nBytes;
        if (nPassed <= 0) return 0;
        return PackSeek(m_pFile, nPassed, SEEK_CUR) ? nPassed : 0;
    }
    if (!m_pScratch) m_pScratch = static_cast<unsigned char*>(std::malloc(SCRATCH_SIZE));
    if (!m_pScratch) {
        m_eState = SOURCE_FAILED;
        return 0;
    }
    int64_t nPassed = 0;
    while (nPassed < nBytes) {
        size_t nWant = nBytes - nPassed < static_cast<int64_t>(SCRATCH_SIZE) ? static_cast<size_t>(nBytes - nPassed)
                                                                            : SCRATCH_SIZE;
        size_t nDone = 0;
        bool bGoesOn = Inflate(m_pScratch, nWant, &nDone);
        nPassed += static_cast<int64_t>(nDone);
        if (!bGoesOn || nDone < nWant) break;
    }
    return nPassed;
}

int64_t PackSource::FileLength() {
    if (m_nFileLength >= 0 || !m_pFile) return m_nFileLength;
    // Measured once: the file is kept from writers while it is open.
    int64_t nAt = PackTell(m_pFile);
    if (nAt < 0 || !PackSeek(m_pFile, 0, SEEK_END)) return -1;
    int64_t nLength = PackTell(m_pFile);
    if (!PackSeek(m_pFile, nAt, SEEK_SET)) return -1;
    m_nFileLength = nLength;
    return m_nFileLength;
}

bool PackSource::Restart() {
    if (!m_pFile || !PackSeek(m_pFile, 0, SEEK_SET)) return false;
    if (!m_bCompressed) return true;
    if (m_eState == SOURCE_FAILED || inflateReset(&m_stream) != Z_OK) return false;
    m_stream.avail_in = 0;
    m_bStreamEnded = false;
    m_eState = SOURCE_READING;
    return true;
}

bool PackSource::EndsHere() {
    if (!m_pFile) return false;
    if (!m_bCompressed) {
        int64_t nAt = PackTell(m_pFile);
        return nAt >= 0 && nAt == FileLength();
    }
    // One byte more is asked for: none may come, and the stream must end with its check value.
    unsigned char beyond;
    size_t nDone = 0;
    Inflate(&beyond, 1, &nDone);
    if (nDone != 0 || !m_bStreamEnded || m_eState != SOURCE_READING) return false;
    // The file ends with the stream: no byte read past it (text, a second stream), and none left to read,
    // measured rather than read, so that a read that fails is never taken for the file's end.
    if (m_stream.avail_in != 0) return false;
    int64_t nAt = PackTell(m_pFile);
    return nAt >= 0 && nAt == FileLength();
}
