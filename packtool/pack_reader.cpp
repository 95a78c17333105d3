// Reads a pack from its start, plain or compressed, and walks its records as the installer needs them.
#include "packtool/pack_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packtool/tool_text.h"

namespace {

// Reads pass the core's 1 MiB stream buffers by (a small file gets a buffer of its size); inflate
// output is handed out in pieces that stay in the processor's cache.
const size_t INPUT_BLOCK = 1 << 20;
const size_t OUTPUT_BLOCK = 64 * 1024;

std::string EntryName(int32_t nIndex, const PackEntry& entry) {
    std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
    return "entry " + std::to_string(nIndex + 1) + " (" + BaseNameOf(source.c_str()) + ")";
}

}  // namespace

std::string FieldString(const char* pField, size_t nWidth) {
    const void* pEnd = std::memchr(pField, '\0', nWidth);
    return std::string(pField, pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - pField) : nWidth);
}

PackReader::PackReader()
    : m_pFile(nullptr), m_bCompressed(false), m_nFileDone(0), m_nFileLength(-1), m_bStreamOpen(false),
      m_bStreamEnded(false), m_nInputBlock(0), m_pInput(nullptr), m_pOutput(nullptr), m_pNext(nullptr), m_pEnd(nullptr) {
    std::memset(&m_stream, 0, sizeof m_stream);
}

PackReader::~PackReader() {
    if (m_bStreamOpen) inflateEnd(&m_stream);
    std::free(m_pInput);
    std::free(m_pOutput);
    PackClose(m_pFile);
}

bool PackReader::Open(FileBackend& files, const char* pszPath) {
    m_pFile = PackOpen(files, pszPath, "rb");
    if (!m_pFile) return false;
    if (!PackSeek(m_pFile, 0, SEEK_END)) return false;
    m_nFileLength = PackTell(m_pFile);
    if (m_nFileLength < 0 || !PackSeek(m_pFile, 0, SEEK_SET)) return false;
    m_bCompressed = IsCompressedPackPath(pszPath) != 0;
    if (!m_bCompressed) return true;
    m_nInputBlock = m_nFileLength < static_cast<int64_t>(INPUT_BLOCK) ? static_cast<size_t>(m_nFileLength) + 1 : INPUT_BLOCK;
    m_pInput = static_cast<unsigned char*>(std::malloc(m_nInputBlock));
    m_pOutput = static_cast<unsigned char*>(std::malloc(OUTPUT_BLOCK));
    if (!m_pInput || !m_pOutput || inflateInit(&m_stream) != Z_OK) return false;
    m_bStreamOpen = true;
    m_pNext = m_pEnd = m_pOutput;
    return true;
}

// Inflates until output is waiting; false when the stream ended or stopped (m_streamProblem says why).
bool PackReader::FillOutput() {
    while (m_pNext == m_pEnd) {
        if (m_bStreamEnded || !m_streamProblem.empty()) return false;
        if (m_stream.avail_in == 0) {
            size_t nRead = PackRead(m_pInput, m_nInputBlock, m_pFile);
            m_nFileDone += static_cast<int64_t>(nRead);
            if (nRead == 0) {
                m_streamProblem = "the compressed stream ends early";
                return false;
            }
            m_stream.next_in = m_pInput;
            m_stream.avail_in = static_cast<uInt>(nRead);
        }
        m_stream.next_out = m_pOutput;
        m_stream.avail_out = static_cast<uInt>(OUTPUT_BLOCK);
        int nStatus = inflate(&m_stream, Z_NO_FLUSH);
        m_pNext = m_pOutput;
        m_pEnd = m_stream.next_out;
        if (nStatus == Z_STREAM_END) {
            m_bStreamEnded = true;
        } else if (nStatus != Z_OK && nStatus != Z_BUF_ERROR) {
            m_streamProblem = std::string("the compressed stream is damaged (") +
                              (m_stream.msg ? m_stream.msg : "zlib status " + std::to_string(nStatus)) + ")";
        }
    }
    return true;
}

size_t PackReader::Read(void* pBuffer, size_t nBytes) {
    if (!m_bCompressed) {
        size_t nRead = PackRead(pBuffer, nBytes, m_pFile);
        m_nFileDone += static_cast<int64_t>(nRead);
        return nRead;
    }
    size_t nDone = 0;
    while (nDone < nBytes && FillOutput()) {
        size_t n = static_cast<size_t>(m_pEnd - m_pNext);
        if (n > nBytes - nDone) n = nBytes - nDone;
        std::memcpy(static_cast<unsigned char*>(pBuffer) + nDone, m_pNext, n);
        m_pNext += n;
        nDone += n;
    }
    return nDone;
}

int64_t PackReader::Skip(int64_t nBytes) {
    if (!m_bCompressed) {
        int64_t nLeft = m_nFileLength - m_nFileDone;
        int64_t n = nBytes < nLeft ? nBytes : nLeft;
        if (n > 0 && !PackSeek(m_pFile, n, SEEK_CUR)) return 0;
        m_nFileDone += n;
        return n;
    }
    int64_t nDone = 0;
    while (nDone < nBytes && FillOutput()) {
        int64_t n = m_pEnd - m_pNext;
        if (n > nBytes - nDone) n = nBytes - nDone;
        m_pNext += n;
        nDone += n;
    }
    return nDone;
}

bool PackReader::AtEnd() {
    if (!m_bCompressed) return m_nFileDone == m_nFileLength;
    return !FillOutput() && m_streamProblem.empty();
}

WalkResult WalkPack(FileBackend& files, const char* pszPath, PackVisitor& visitor, ProgressLine* pProgress) {
    PackReader reader;
    if (!reader.Open(files, pszPath)) {
        visitor.OnProblem("cannot be opened");
        return WALK_DAMAGED;
    }
    // Every early end names the stream's damage first when there is one: it is the cause.
    auto Damaged = [&](const std::string& problem) {
        if (!reader.StreamProblem().empty()) visitor.OnProblem(reader.StreamProblem());
        visitor.OnProblem(problem);
        return WALK_DAMAGED;
    };
    auto Progress = [&] {
        if (pProgress) pProgress->Update(reader.FileDone(), reader.FileLength());
    };

    PackHeader header;
    size_t nHeader = reader.Read(&header, sizeof header);
    if (nHeader != sizeof header)
        return Damaged("the header is cut short (" + std::to_string(nHeader) + " of 120 bytes)");
    if (header.dwSignature != PACK_SIGNATURE) return Damaged("not a language pack (wrong signature)");
    if (header.dwVersion != PACK_VERSION) return Damaged("version " + std::to_string(header.dwVersion) + " is not 1");
    if (header.nEntries <= 0) return Damaged("the entry count is " + std::to_string(header.nEntries));
    visitor.OnHeader(header);

    static unsigned char block[INPUT_BLOCK];
    for (int32_t i = 0; i < header.nEntries; ++i) {
        if (Interrupted()) return WALK_INTERRUPTED;
        PackEntry entry;
        if (reader.Read(&entry, sizeof entry) != sizeof entry)
            return Damaged("entry " + std::to_string(i + 1) + " of " + std::to_string(header.nEntries) +
                           ": its record is cut short");
        if (entry.nDataSize < 0) return Damaged(EntryName(i, entry) + ": negative data size");
        int64_t nDone = 0;
        if (visitor.OnEntry(i, entry)) {
            while (nDone < entry.nDataSize) {
                if (Interrupted()) {
                    visitor.OnPayloadEnd(false);
                    return WALK_INTERRUPTED;
                }
                int64_t nWant = entry.nDataSize - nDone;
                if (nWant > static_cast<int64_t>(sizeof block)) nWant = sizeof block;
                size_t nRead = reader.Read(block, static_cast<size_t>(nWant));
                if (nRead == 0) break;
                visitor.OnPayload(block, nRead);
                nDone += static_cast<int64_t>(nRead);
                Progress();
            }
            visitor.OnPayloadEnd(nDone == entry.nDataSize);
        } else {
            // Passed over in pieces, so that an interruption or the progress line is not held up.
            while (nDone < entry.nDataSize && !Interrupted()) {
                int64_t nWant = entry.nDataSize - nDone;
                if (nWant > (64 << 20)) nWant = 64 << 20;
                int64_t nPassed = reader.Skip(nWant);
                nDone += nPassed;
                Progress();
                if (nPassed < nWant) break;
            }
            if (Interrupted()) return WALK_INTERRUPTED;
        }
        if (nDone != entry.nDataSize)
            return Damaged(EntryName(i, entry) + ": the payload is cut short (" + std::to_string(nDone) + " of " +
                           std::to_string(entry.nDataSize) + " bytes)");
        Progress();
    }
    if (reader.AtEnd()) return WALK_WHOLE;
    if (!reader.StreamProblem().empty()) {
        visitor.OnProblem(reader.StreamProblem());
        return WALK_DAMAGED;
    }
    return Damaged("bytes follow the last payload");
}
