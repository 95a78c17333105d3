// The core's buffered file over a file of the system: one buffer, taken only when a small read or write
// needs it, that serves forward moves within what it holds; large requests go straight to the system.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pack/fileio_os.h"
#include "pack/text.h"

namespace {

// Reads and writes of at least this size bypass the buffer; a smaller one goes through it.
const size_t BUFFER_SIZE = 64 * 1024;
// A file that will be put on the disk has its write-out started after every this many bytes, so the final
// flush finds little left to wait for.
const size_t WRITEBACK_STEP = 8 * 1024 * 1024;

class OsFile : public PackFile {
public:
    OsFile(OsHandle hFile, bool bCanRead, bool bCanWrite) : m_hFile(hFile), m_bCanRead(bCanRead), m_bCanWrite(bCanWrite) {}
    ~OsFile() override { Close(); }

    size_t Read(void* pBuffer, size_t nBytes) override {
        if (!m_bOpen || !m_bCanRead || !FlushWrites()) return 0;
        unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
        size_t nDone = 0;
        while (nDone < nBytes) {
            // What the buffer holds at the position.
            if (m_nPos >= m_nBufferAt && m_nPos < m_nBufferAt + static_cast<int64_t>(m_nBuffered)) {
                size_t nAt = static_cast<size_t>(m_nPos - m_nBufferAt);
                size_t nCopy = m_nBuffered - nAt;
                if (nCopy > nBytes - nDone) nCopy = nBytes - nDone;
                std::memcpy(pOut + nDone, m_pBuffer + nAt, nCopy);
                nDone += nCopy;
                m_nPos += static_cast<int64_t>(nCopy);
                continue;
            }
            if (nBytes - nDone >= BUFFER_SIZE || !Buffer()) {
                int64_t n = SystemRead(pOut + nDone, nBytes - nDone);
                if (n <= 0) break;
                nDone += static_cast<size_t>(n);
                continue;
            }
            m_nBuffered = 0;
            m_nBufferAt = m_nPos;
            int64_t n = SystemRead(m_pBuffer, BUFFER_SIZE);
            m_nPos = m_nBufferAt;  // the read moved the system's position, not the file's
            if (n <= 0) break;
            m_nBuffered = static_cast<size_t>(n);
        }
        return nDone;
    }

    size_t Write(const void* pBuffer, size_t nBytes) override {
        if (!m_bOpen) return 0;
        if (!m_bCanWrite) {
            m_bWriteFailed = true;
            return 0;
        }
        const unsigned char* pIn = static_cast<const unsigned char*>(pBuffer);
        if (!m_bWriting) {
            m_nBuffered = 0;  // what was read ahead is no longer the file's
            m_bWriting = true;
            m_nBufferAt = m_nPos;
        }
        if (nBytes < BUFFER_SIZE && Buffer()) {
            // A small write tops the buffer up; a full buffer goes to the system and the rest starts the next,
            // so small pieces reach the system in whole buffers.
            size_t nFirst = BUFFER_SIZE - m_nBuffered;
            if (nFirst > nBytes) nFirst = nBytes;
            std::memcpy(m_pBuffer + m_nBuffered, pIn, nFirst);
            m_nBuffered += nFirst;
            m_nPos += static_cast<int64_t>(nFirst);
            if (nFirst == nBytes) return nBytes;
            if (!FlushWrites()) return 0;
            m_bWriting = true;
            m_nBufferAt = m_nPos;
            std::memcpy(m_pBuffer, pIn + nFirst, nBytes - nFirst);
            m_nBuffered = nBytes - nFirst;
            m_nPos += static_cast<int64_t>(m_nBuffered);
            return nBytes;
        }
        if (!FlushWrites()) return 0;
        m_bWriting = true;
        size_t nDone = SystemWrite(pIn, nBytes);
        m_nPos += static_cast<int64_t>(nDone);
        m_nBufferAt = m_nPos;
        return nDone;
    }

    bool Seek(int64_t nOffset, int nWhence) override {
        if (!m_bOpen || !FlushWrites()) return false;
        int64_t nTarget;
        if (nWhence == SEEK_SET) {
            nTarget = nOffset;
        } else if (nWhence == SEEK_CUR) {
            nTarget = m_nPos + nOffset;
        } else if (nWhence == SEEK_END) {
            // The length asked of the system leaves its position where it is, so a read from the start
            // after measuring needs no seek back.
            int64_t nEnd = OsLength(m_hFile);
            if (nEnd < 0) {
                nEnd = OsSeek(m_hFile, 0, SEEK_END);
                if (nEnd < 0) return false;
                m_nSystemPos = nEnd;
            }
            nTarget = nEnd + nOffset;
        } else {
            return false;
        }
        if (nTarget < 0) return false;
        m_nPos = nTarget;
        return true;
    }

    int64_t Tell() override { return m_bOpen ? m_nPos : -1; }

    bool Flush(int bToDisk) override {
        if (!m_bOpen) return false;
        if (!FlushWrites() || m_bWriteFailed) return false;
        if (!bToDisk) return true;
        return OsSync(m_hFile);
    }

    bool Close() override {
        if (!m_bOpen) return true;
        FlushWrites();
        bool bWritten = OsClose(m_hFile) && !m_bWriteFailed;
        m_bOpen = false;
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        return bWritten;
    }

    void WillFlushToDisk() override { m_bEarlyWriteback = true; }

    int GetIdentity(uint64_t* pnVolume, uint64_t* pnIndex) override {
        return m_bOpen && OsIdentity(m_hFile, pnVolume, pnIndex) ? 1 : 0;
    }

private:
    bool Buffer() {
        if (!m_pBuffer) m_pBuffer = static_cast<unsigned char*>(std::malloc(BUFFER_SIZE));
        return m_pBuffer != nullptr;
    }

    // The system's position brought to the file's, when they differ.
    bool Place() {
        if (m_nSystemPos == m_nPos) return true;
        if (OsSeek(m_hFile, m_nPos, SEEK_SET) != m_nPos) {
            m_nSystemPos = -1;
            return false;
        }
        m_nSystemPos = m_nPos;
        return true;
    }

    // Reads at the file's position; the file's position moves by what was read.
    int64_t SystemRead(void* pBuffer, size_t nBytes) {
        if (!Place()) return -1;
        int64_t n = OsRead(m_hFile, pBuffer, nBytes);
        if (n > 0) {
            m_nSystemPos += n;
            m_nPos += n;
        } else if (n < 0) {
            m_nSystemPos = -1;
        }
        return n;
    }

    // Writes all of it at the file's position (the file's position is not moved); the bytes written.
    size_t SystemWrite(const unsigned char* pBytes, size_t nBytes) {
        if (!Place()) {
            m_bWriteFailed = true;
            return 0;
        }
        size_t nDone = 0;
        while (nDone < nBytes) {
            int64_t n = OsWrite(m_hFile, pBytes + nDone, nBytes - nDone);
            if (n <= 0) {
                m_nSystemPos = -1;
                m_bWriteFailed = true;
                break;
            }
            nDone += static_cast<size_t>(n);
            m_nSystemPos += n;
        }
        if (m_bEarlyWriteback && nDone > 0) {
            int64_t nEnd = m_nSystemPos;
            int64_t nStart = nEnd - static_cast<int64_t>(nDone);
            if (m_nNotStartedTo == m_nNotStartedFrom) {
                m_nNotStartedFrom = nStart;
                m_nNotStartedTo = nEnd;
            } else {
                if (nStart < m_nNotStartedFrom) m_nNotStartedFrom = nStart;
                if (nEnd > m_nNotStartedTo) m_nNotStartedTo = nEnd;
            }
            m_nNotStarted += nDone;
            if (m_nNotStarted >= WRITEBACK_STEP) {
                OsStartWriteback(m_hFile, m_nNotStartedFrom, m_nNotStartedTo - m_nNotStartedFrom);
                m_nNotStarted = 0;
                m_nNotStartedFrom = m_nNotStartedTo = 0;
            }
        }
        return nDone;
    }

    // Writes what the buffer holds; false when that failed (the failure is kept for Close).
    bool FlushWrites() {
        if (!m_bWriting) return true;
        m_bWriting = false;
        size_t nHeld = m_nBuffered;
        m_nBuffered = 0;
        if (nHeld == 0) return true;
        int64_t nPos = m_nPos;
        m_nPos = m_nBufferAt;
        bool bOk = SystemWrite(m_pBuffer, nHeld) == nHeld;
        m_nPos = nPos;
        return bOk;
    }

    OsHandle m_hFile;
    bool m_bCanRead;  // as the mode it was opened with allows
    bool m_bCanWrite;
    bool m_bOpen = true;
    unsigned char* m_pBuffer = nullptr;
    int64_t m_nPos = 0;         // the file's position as the core sees it
    int64_t m_nSystemPos = 0;   // the system's position; -1 when unknown
    int64_t m_nBufferAt = 0;    // file offset of the buffer's first byte
    size_t m_nBuffered = 0;     // bytes read ahead into the buffer, or written into it and not yet to the file
    bool m_bWriting = false;    // the buffer holds written bytes
    bool m_bWriteFailed = false;
    bool m_bEarlyWriteback = false;
    size_t m_nNotStarted = 0;  // bytes written since the last write-out was started
    int64_t m_nNotStartedFrom = 0;  // the file range those bytes lie in
    int64_t m_nNotStartedTo = 0;
};

}  // namespace

PackFile* NewOsFile(OsHandle hFile, const char* pszMode) {
    const bool bPlus = std::strchr(pszMode, '+') != nullptr;
    PackFile* pFile = new (std::nothrow) OsFile(hFile, pszMode[0] == 'r' || bPlus, pszMode[0] == 'w' || bPlus);
    if (!pFile) OsClose(hFile);
    return pFile;
}

bool TakeAloneMode(const char* pszMode, char (&szOut)[8]) {
    const size_t nMode = std::strlen(pszMode);
    const bool bAlone = nMode > 0 && pszMode[nMode - 1] == 'l';
    CopyText(szOut, sizeof szOut, pszMode);
    if (bAlone && nMode < sizeof szOut) szOut[nMode - 1] = '\0';
    return bAlone;
}
