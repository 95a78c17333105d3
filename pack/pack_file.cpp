// Reading and writing language pack files, plain and compressed, through the core's file streams.
#include "pack/pack.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pack/fileio.h"
#include "pack/pack_layout.h"
#include "pack/pack_memory.h"
#include "pack/pack_source.h"

namespace {

// Suffix of the file a save writes before it replaces its target.
const char SAVE_SUFFIX[] = ".saving";
// Records a loaded pack's entry array has room for at first; it doubles as more come, so a count the file
// does not hold costs no more memory than the records it does.
const int32_t ENTRIES_FIRST = 1024;
// Suffix of the file a compressed pack is decompressed into before it replaces its destination.
const char INFLATE_SUFFIX[] = ".inflating";

// Names tried for a temporary file beside its target: the suffix alone, then with ".1" to ".15" before it.
const int TEMPORARY_NAMES = 16;
// Room for a temporary file's name: the target's, a number and the longer suffix.
const size_t TEMPORARY_PATH_SIZE = PATH_TEXT_SIZE + 4 + sizeof INFLATE_SUFFIX;

// Creates a temporary file beside pszTarget, new and exclusively: never through a link, never over a file
// that stands at the name (left by a run cut off, or put there by someone else), which is not touched.
// When pszTarget + pszSuffix is taken by a file (or a link to one), pszTarget + ".<n>" + pszSuffix is
// tried; a name taken by anything else (a folder, a dangling link) refuses the creation. Its name goes
// to pszOut (TEMPORARY_PATH_SIZE bytes, empty when none was created). bRead: opened for reading too.
PackFile* CreateTemporaryBeside(FileBackend& files, const char* pszTarget, const char* pszSuffix, bool bRead, char* pszOut) {
    for (int i = 0; i < TEMPORARY_NAMES; ++i) {
        if (i == 0) std::snprintf(pszOut, TEMPORARY_PATH_SIZE, "%s%s", pszTarget, pszSuffix);
        else std::snprintf(pszOut, TEMPORARY_PATH_SIZE, "%s.%d%s", pszTarget, i, pszSuffix);
        if (PackFile* pFile = PackOpen(files, pszOut, bRead ? "w+bx" : "wbx")) return pFile;
        // Only a name taken by a file is worth another: any other failure would repeat.
        if (PackReadableLength(files, pszOut) < 0) break;
    }
    pszOut[0] = '\0';
    return nullptr;
}

// Closes a stream when it goes out of scope unless released first.
class FileGuard {
public:
    explicit FileGuard(PackFile* pFile) : m_pFile(pFile) {}
    ~FileGuard() { PackClose(m_pFile); }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    PackFile* Get() const { return m_pFile; }
    // Closes now; true when every byte written reached the file.
    bool Close() {
        bool bWritten = PackClose(m_pFile);
        m_pFile = nullptr;
        return bWritten;
    }

private:
    PackFile* m_pFile;
};

// Compressed bytes InflateFile reads at a time; it writes COPY_BLOCK plain bytes at a time. Fixed buffers
// whatever the pack's size, large enough that the system sees few calls and a plain block goes straight
// to the file (with 4096-byte chunks decompression took a third longer under Wine).
const size_t INFLATE_INPUT = 64 * 1024;

// One decompression in progress: the zlib stream and its buffers.
struct InflateState {
    z_stream stream;
    unsigned char* pInput;
    size_t nInputSize;  // bytes read from the source at a time
    unsigned char* pOutput;
    size_t nOutputSize;  // bytes written to the destination at a time
    PackFile* pSource;
    PackFile* pDestination;
    int nStatus;
    bool bStopped;  // the progress callback asked to stop
    bool bWriteFailed;
    bool bBytesFollow;  // the file goes on after the stream's end
    PackProgress pfnProgress;  // compressed bytes read of nTotal; may be null
    void* pUser;
    int64_t nRead;
    int64_t nTotal;
};

// Refills the input buffer when it is empty; returns the bytes available.
uInt RefillInflateInput(InflateState* pState) {
    if (pState->stream.avail_in == 0) {
        pState->stream.next_in = pState->pInput;
        pState->stream.avail_in = static_cast<uInt>(PackRead(pState->pInput, pState->nInputSize, pState->pSource));
        pState->nRead += pState->stream.avail_in;
        if (pState->pfnProgress && !pState->pfnProgress(pState->nRead, pState->nTotal, pState->pUser)) {
            pState->bStopped = true;
            pState->stream.avail_in = 0;
        }
    }
    return pState->stream.avail_in;
}

// Writes what the output buffer holds; returns the bytes written, 0 when nothing was there or the write failed.
size_t FlushInflateOutput(InflateState* pState) {
    size_t n = pState->nOutputSize - pState->stream.avail_out;
    if (n == 0) return 0;
    if (PackWrite(pState->pOutput, n, pState->pDestination) != n) {
        pState->nStatus = Z_ERRNO;
        pState->bWriteFailed = true;
        return 0;
    }
    pState->stream.next_out = pState->pOutput;
    pState->stream.avail_out = static_cast<uInt>(pState->nOutputSize);
    return n;
}

// Length of an open stream, leaving its position at the start; -1 when it cannot be had.
int64_t StreamLength(PackFile* pFile) {
    if (!PackSeek(pFile, 0, SEEK_END)) return -1;
    int64_t nLength = PackTell(pFile);
    if (!PackSeek(pFile, 0, SEEK_SET)) return -1;
    return nLength;
}

// Where the bytes of a save go: into the file as they are, or through deflate (the compressed form).
struct OutputSink {
    PackFile* pFile;
    z_stream* pDeflate;       // null for the plain form
    unsigned char* pDeflated;  // COPY_BLOCK bytes of deflate output
    PackProgress pfnProgress;  // may be null
    void* pUser;
    int64_t nDone;
    int64_t nTotal;
};

// Writes what deflate produced and makes room for more; false on a short write.
bool DrainDeflated(OutputSink* pSink) {
    size_t n = COPY_BLOCK - pSink->pDeflate->avail_out;
    if (n != 0 && PackWrite(pSink->pDeflated, n, pSink->pFile) != n) return false;
    pSink->pDeflate->next_out = pSink->pDeflated;
    pSink->pDeflate->avail_out = static_cast<uInt>(COPY_BLOCK);
    return true;
}

// Deflates with nFlush until zlib has taken every input byte (Z_NO_FLUSH) or ended the stream (Z_FINISH).
bool Deflate(OutputSink* pSink, int nFlush) {
    for (;;) {
        int nStatus = deflate(pSink->pDeflate, nFlush);
        if (nStatus != Z_OK && nStatus != Z_STREAM_END && nStatus != Z_BUF_ERROR) return false;
        bool bFull = pSink->pDeflate->avail_out == 0;
        if ((bFull || nStatus == Z_STREAM_END) && !DrainDeflated(pSink)) return false;
        if (nStatus == Z_STREAM_END) return true;
        if (nFlush == Z_NO_FLUSH && pSink->pDeflate->avail_in == 0 && !bFull) return true;
    }
}

bool SinkWrite(OutputSink* pSink, const void* pData, size_t nBytes) {
    bool bOk;
    if (!pSink->pDeflate) {
        bOk = PackWrite(pData, nBytes, pSink->pFile) == nBytes;
    } else {
        pSink->pDeflate->next_in = static_cast<Bytef*>(const_cast<void*>(pData));
        pSink->pDeflate->avail_in = static_cast<uInt>(nBytes);
        bOk = Deflate(pSink, Z_NO_FLUSH);
    }
    pSink->nDone += static_cast<int64_t>(nBytes);
    if (pSink->pfnProgress && !pSink->pfnProgress(pSink->nDone, pSink->nTotal, pSink->pUser)) bOk = false;
    return bOk;
}

// Ends the compressed stream; nothing to do for the plain form.
bool SinkFinish(OutputSink* pSink) {
    if (!pSink->pDeflate) return true;
    pSink->pDeflate->next_in = nullptr;
    pSink->pDeflate->avail_in = 0;
    return Deflate(pSink, Z_FINISH);
}

// Copies exactly nBytes from pSource into the sink.
CopyResult CopyBytes(PackFile* pSource, OutputSink* pSink, int64_t nBytes, unsigned char* pBlock) {
    while (nBytes > 0) {
        size_t nWant = nBytes < static_cast<int64_t>(COPY_BLOCK) ? static_cast<size_t>(nBytes) : COPY_BLOCK;
        size_t nRead = PackRead(pBlock, nWant, pSource);
        if (nRead != nWant) return COPY_SHORT_READ;
        if (!SinkWrite(pSink, pBlock, nRead)) return COPY_WRITE_FAILED;
        nBytes -= static_cast<int64_t>(nRead);
    }
    return COPY_DONE;
}

// A file written whole or not at all: its bytes go to a new temporary file beside pszTarget (pszTarget +
// SAVE_SUFFIX unless that is taken), which replaces pszTarget only once every byte reached the disk.
// Compressed as one zlib stream (level 9) when the target's name ends in ".gz".
class SafeOutput {
public:
    SafeOutput(FileBackend& files, const char* pszTarget)
        : m_files(files), m_pFile(nullptr), m_bDeflating(false), m_pDeflated(nullptr) {
        std::memset(&m_stream, 0, sizeof m_stream);
        std::memset(&m_sink, 0, sizeof m_sink);
        std::snprintf(m_szTarget, sizeof m_szTarget, "%s", pszTarget);
        m_szTemporary[0] = '\0';
    }
    ~SafeOutput() {
        if (m_bDeflating) deflateEnd(&m_stream);
        std::free(m_pDeflated);
        if (m_pFile) {
            PackClose(m_pFile);
            PackRemove(m_files, m_szTemporary);
        }
    }
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the temporary file; null when it cannot be had.
    OutputSink* Open(int64_t nTotal, PackProgress pfnProgress, void* pUser) {
        if (IsCompressedPackPath(m_szTarget)) {
            m_pDeflated = static_cast<unsigned char*>(std::malloc(COPY_BLOCK));
            if (!m_pDeflated || deflateInit(&m_stream, Z_BEST_COMPRESSION) != Z_OK) return nullptr;
            m_bDeflating = true;
            m_stream.next_out = m_pDeflated;
            m_stream.avail_out = static_cast<uInt>(COPY_BLOCK);
        }
        m_pFile = CreateTemporaryBeside(m_files, m_szTarget, SAVE_SUFFIX, true, m_szTemporary);
        if (!m_pFile) return nullptr;
        m_pFile->WillFlushToDisk();
        m_sink = OutputSink{m_pFile, m_bDeflating ? &m_stream : nullptr, m_pDeflated, pfnProgress, pUser, 0, nTotal};
        return &m_sink;
    }

    const char* Target() const { return m_szTarget; }

    // Ends the stream, puts the file on the disk and renames it onto the target; on failure the
    // temporary file is removed and the target stays as it was.
    bool Commit() {
        bool bOk = SinkFinish(&m_sink) && PackFlush(m_pFile);
        bOk = PackClose(m_pFile) && bOk;
        m_pFile = nullptr;
        if (bOk && PackRename(m_files, m_szTemporary, m_szTarget)) return true;
        PackRemove(m_files, m_szTemporary);
        return false;
    }

private:
    FileBackend& m_files;
    char m_szTarget[PATH_TEXT_SIZE];
    char m_szTemporary[TEMPORARY_PATH_SIZE];
    PackFile* m_pFile;
    z_stream m_stream;
    bool m_bDeflating;
    unsigned char* m_pDeflated;
    OutputSink m_sink;
};

// Writes the whole pack to the open stream, measuring every source as it is copied.
// pSizes receives each entry's measured size. False when a source cannot be read or a write fails.
bool WritePack(FileBackend& files, PackRecord* pRecord, OutputSink* pOut, int32_t* pSizes, int32_t nCount) {
    if (!SinkWrite(pOut, &pRecord->header, sizeof(PackHeader))) return false;
    unsigned char* pBlock = static_cast<unsigned char*>(std::malloc(COPY_BLOCK));
    if (!pBlock) return false;
    bool bOk = true;
    for (int32_t i = 0; bOk && i < nCount; ++i) {
        PackEntry record = pRecord->pEntries[i];
        char szSource[PACK_PATH_SIZE + 1];
        FieldText(szSource, record.szSourcePath, PACK_PATH_SIZE);
        FileGuard source(PackOpen(files, szSource, "rb"));
        int64_t nLength = source.Get() ? StreamLength(source.Get()) : -1;
        if (nLength < 0 || nLength > INT32_MAX) {
            bOk = false;
            break;
        }
        record.nDataSize = static_cast<int32_t>(nLength);
        pSizes[i] = record.nDataSize;
        bOk = SinkWrite(pOut, &record, sizeof record) && CopyBytes(source.Get(), pOut, nLength, pBlock) == COPY_DONE;
    }
    std::free(pBlock);
    return bOk;
}

// The fields a saved header always has; nEntries and the title stay as they are.
void StampHeader(PackHeader* pHeader) {
    pHeader->dwSignature = PACK_SIGNATURE;
    pHeader->dwReserved = 0;
    pHeader->dwHeaderSize = PACK_HEADER_SIZE;
    pHeader->dwVersion = PACK_VERSION;
}

// False when the file exists but cannot be opened for writing; a missing file is writable (it will be created).
bool TargetWritable(FileBackend& files, const char* pszPath) {
    FileGuard update(PackOpen(files, pszPath, "r+b"));
    if (update.Get()) return true;
    FileGuard read(PackOpen(files, pszPath, "rb"));
    return read.Get() == nullptr;
}

// Gathers a pack's header and records as a layout walk hands them out, in an array that grows as they come:
// a count in the header takes no memory that records read do not fill.
class RecordCollector : public LayoutVisitor {
public:
    explicit RecordCollector(PackSource& source) : m_source(source), m_pEntries(nullptr), m_nRoom(0) {}
    ~RecordCollector() { std::free(m_pEntries); }
    RecordCollector(const RecordCollector&) = delete;
    RecordCollector& operator=(const RecordCollector&) = delete;

    bool OnHeader(const PackHeader& header) override {
        m_header = header;
        // (The layout check refused a count above PACK_ENTRIES_MAX.) Every record takes 780 bytes of a plain
        // file, so a count a plain file cannot hold is refused before anything more is read.
        if (!m_source.IsCompressed()) {
            int64_t nFileLength = m_source.FileLength();
            if (nFileLength < 0 || header.nEntries > (nFileLength - PACK_HEADER_SIZE) / PACK_ENTRY_SIZE) return false;
        }
        m_nRoom = header.nEntries < ENTRIES_FIRST ? header.nEntries : ENTRIES_FIRST;
        m_pEntries = NewEntryArray(static_cast<size_t>(m_nRoom));
        m_bNoMemory = m_pEntries == nullptr;
        return !m_bNoMemory;
    }
    RecordAnswer OnRecord(int32_t nIndex, const PackEntry& entry) override {
        if (nIndex == m_nRoom) {
            int32_t nRoom = m_nRoom > m_header.nEntries / 2 ? m_header.nEntries : m_nRoom * 2;
            PackEntry* pGrown = GrowEntryArray(m_pEntries, static_cast<size_t>(nIndex), static_cast<size_t>(nRoom));
            m_bNoMemory = pGrown == nullptr;
            if (m_bNoMemory) return STOP;
            m_pEntries = pGrown;
            m_nRoom = nRoom;
        }
        m_pEntries[nIndex] = entry;
        return PASS_PAYLOAD;
    }
    // True when the walk stopped for want of memory, not for the pack's bytes.
    bool NoMemory() const { return m_bNoMemory; }
    // Hands the header and the array over.
    void Release(PackHeader* pHeader, PackEntry** ppEntries) {
        *pHeader = m_header;
        *ppEntries = m_pEntries;
        m_pEntries = nullptr;
    }

private:
    PackSource& m_source;
    PackHeader m_header;
    PackEntry* m_pEntries;
    int32_t m_nRoom;
    bool m_bNoMemory = false;
};

// Reads the header and every record of a pack as loading asks for them (LAYOUT_RECORDS), a compressed pack
// from its stream. Anything but PACK_LOADED leaves nothing allocated.
PackLoadResult ReadPackFile(FileBackend& files, const char* pszPath, PackHeader* pHeader, PackEntry** ppEntries) {
    *ppEntries = nullptr;
    PackSource source;
    if (!source.Open(files, pszPath)) return PACK_LOAD_UNOPENED;
    RecordCollector records(source);
    if (WalkPackLayout(source, LAYOUT_RECORDS, records, nullptr, 0).eStatus != LAYOUT_OK)
        return source.State() == SOURCE_FAILED || records.NoMemory() ? PACK_LOAD_UNREADABLE : PACK_LOAD_DAMAGED;
    records.Release(pHeader, ppEntries);
    return PACK_LOADED;
}

// Files of 2 GiB or more are outside the format; they read as unusable like a missing file (-1).
int32_t PackableLength(int64_t nLength) {
    return nLength < 0 || nLength > INT32_MAX ? -1 : static_cast<int32_t>(nLength);
}

}  // namespace

int32_t GetFileLength(FileBackend& files, const char* pszPath) {
    // Opened for reading only: a read-only file, or one on a read-only share, has its length too.
    FileGuard file(PackOpen(files, pszPath, "rb"));
    if (!file.Get() || !PackSeek(file.Get(), 0, SEEK_END)) return -1;
    return PackableLength(PackTell(file.Get()));
}

int32_t GetSourceLength(FileBackend& files, const char* pszPath) {
    return PackableLength(PackReadableLength(files, pszPath));
}

namespace {

// What a zlib status at the end of an inflation says of the stream.
InflateResult InflateResultOf(int nStatus) {
    switch (nStatus) {
    case Z_STREAM_END: return INFLATE_DONE;
    case Z_OK:
    case Z_BUF_ERROR: return INFLATE_UNFINISHED;
    case Z_MEM_ERROR: return INFLATE_NO_MEMORY;
    default: return INFLATE_DAMAGED;
    }
}

// InflateFile of open streams, with a progress report per input chunk; both are closed.
InflateResult InflateWithProgress(PackFile* pSource, PackFile* pDestination, PackProgress pfnProgress, void* pUser) {
    FileGuard source(pSource);
    FileGuard destination(pDestination);
    int64_t nTotal = pfnProgress ? StreamLength(source.Get()) : -1;

    InflateState* pState = static_cast<InflateState*>(std::calloc(1, sizeof(InflateState)));
    unsigned char* pBuffers = static_cast<unsigned char*>(std::malloc(INFLATE_INPUT + COPY_BLOCK));
    if (!pState || !pBuffers) {
        std::free(pState);
        std::free(pBuffers);
        return INFLATE_NO_MEMORY;
    }
    pState->pInput = pBuffers;
    pState->nInputSize = INFLATE_INPUT;
    pState->pOutput = pBuffers + INFLATE_INPUT;
    pState->nOutputSize = COPY_BLOCK;
    pState->pSource = source.Get();
    pState->pDestination = destination.Get();
    pState->pfnProgress = pfnProgress;
    pState->pUser = pUser;
    pState->nTotal = nTotal;
    pState->stream.next_out = pState->pOutput;
    pState->stream.avail_out = static_cast<uInt>(COPY_BLOCK);
    pState->nStatus = inflateInit(&pState->stream);
    if (pState->nStatus == Z_OK) {
        while (RefillInflateInput(pState) != 0) {
            pState->nStatus = inflate(&pState->stream, Z_NO_FLUSH);
            FlushInflateOutput(pState);
            if (pState->nStatus != Z_OK) break;
        }
        // A pack is its stream alone: bytes after its end (text, a second stream) make it damaged. What is
        // left of the file is measured, not read, so that a failing read is not taken for its end.
        if (pState->nStatus == Z_STREAM_END) {
            const int64_t nAt = PackTell(pState->pSource);
            pState->bBytesFollow = pState->stream.avail_in != 0 || nAt < 0 || !PackSeek(pState->pSource, 0, SEEK_END) ||
                                   PackTell(pState->pSource) != nAt;
        }
        // A failed write ends the work: nothing more is inflated and the status stays Z_ERRNO; so does a stop.
        if (!pState->bWriteFailed && !pState->bStopped) {
            size_t nFlushed;
            do {
                pState->nStatus = inflate(&pState->stream, Z_FINISH);
                nFlushed = FlushInflateOutput(pState);
            } while (nFlushed != 0 && pState->nStatus == Z_OK);
        }
        inflateEnd(&pState->stream);
    }
    InflateResult eResult = pState->bWriteFailed   ? INFLATE_WRITE_FAILED
                            : pState->bStopped     ? INFLATE_STOPPED
                            : pState->bBytesFollow ? INFLATE_DAMAGED
                                                   : InflateResultOf(pState->nStatus);
    std::free(pState);
    std::free(pBuffers);
    // Buffered bytes reach the disk only at close; a failure there is a failed write too.
    if (!destination.Close()) eResult = INFLATE_WRITE_FAILED;
    return eResult;
}

}  // namespace

namespace {

// Decompresses pszSource into a new temporary file beside pszTarget, named in pszTemporary
// (TEMPORARY_PATH_SIZE bytes; empty when none was created).
InflateResult InflateBeside(FileBackend& files, const char* pszSource, const char* pszTarget, char* pszTemporary,
                            PackProgress pfnProgress, void* pUser) {
    pszTemporary[0] = '\0';
    PackFile* pSource = PackOpen(files, pszSource, "rb");
    if (!pSource) return INFLATE_UNOPENED;
    PackFile* pDestination = CreateTemporaryBeside(files, pszTarget, INFLATE_SUFFIX, false, pszTemporary);
    if (!pDestination) {
        PackClose(pSource);
        return INFLATE_UNOPENED;
    }
    return InflateWithProgress(pSource, pDestination, pfnProgress, pUser);
}

}  // namespace

InflateResult InflateFile(FileBackend& files, const char* pszSource, const char* pszDestination) {
    PackFile* pSource = PackOpen(files, pszSource, "rb");
    if (!pSource) return INFLATE_UNOPENED;
    PackFile* pDestination = PackOpen(files, pszDestination, "wb");
    if (!pDestination) {
        PackClose(pSource);
        return INFLATE_UNOPENED;
    }
    return InflateWithProgress(pSource, pDestination, nullptr, nullptr);
}

InflateResult DecompressPackFile(FileBackend& files, const char* pszSource, const char* pszDestination,
                                 PackProgress pfnProgress, void* pUser) {
    if (std::strlen(pszDestination) >= PATH_TEXT_SIZE) return INFLATE_UNOPENED;
    char szTemporary[TEMPORARY_PATH_SIZE];
    InflateResult eResult = InflateBeside(files, pszSource, pszDestination, szTemporary, pfnProgress, pUser);
    if (!szTemporary[0]) return eResult;
    if (eResult == INFLATE_DONE) {
        FileGuard copy(PackOpen(files, szTemporary, "r+b"));
        bool bOnDisk = copy.Get() && PackFlush(copy.Get());
        if (!copy.Close() || !bOnDisk) eResult = INFLATE_WRITE_FAILED;
        else if (!PackRename(files, szTemporary, pszDestination)) eResult = INFLATE_WRITE_FAILED;
    }
    // Only a whole stream replaces the destination; what else was written goes.
    if (eResult != INFLATE_DONE) PackRemove(files, szTemporary);
    return eResult;
}

InflateResult InflateHead(FileBackend& files, const char* pszSource, unsigned char* pOut) {
    FileGuard source(PackOpen(files, pszSource, PACK_READ_MODE));
    if (!source.Get()) return INFLATE_UNOPENED;
    // Only the first INFLATE_CHUNK compressed bytes are read, however much more the file holds.
    unsigned char input[INFLATE_CHUNK];
    InflateState* pState = static_cast<InflateState*>(std::calloc(1, sizeof(InflateState)));
    if (!pState) return INFLATE_NO_MEMORY;
    pState->pInput = input;
    pState->nInputSize = sizeof input;
    pState->pSource = source.Get();
    pState->stream.next_out = pOut;
    pState->stream.avail_out = INFLATE_CHUNK;
    int nStatus = inflateInit(&pState->stream);
    if (nStatus == Z_OK) {
        RefillInflateInput(pState);
        nStatus = inflate(&pState->stream, Z_FINISH);
        inflateEnd(&pState->stream);
    }
    std::free(pState);
    return InflateResultOf(nStatus);
}

const PackHeader* PeekPackHeader(FileBackend& files, const char* pszPath) {
    static PackHeader header;
    std::memset(&header, 0, sizeof header);
    if (!pszPath) return &header;
    if (IsCompressedPackPath(pszPath)) {
        // Bytes that decompression did not produce stay zero.
        static unsigned char head[INFLATE_CHUNK];
        std::memset(head, 0, sizeof head);
        InflateHead(files, pszPath, head);
        std::memcpy(&header, head, sizeof header);
    } else {
        FileGuard file(PackOpen(files, pszPath, PACK_READ_MODE));
        if (file.Get()) PackRead(&header, sizeof header, file.Get());
    }
    return &header;
}

namespace {

// The pack at pszPath swapped in for the record's header and entries, the old entries freed; any other
// result leaves the record as it was. A compressed pack is read from its stream: nothing is written anywhere.
PackLoadResult LoadPackInto(FileBackend& files, PackRecord* pRecord, const char* pszPath) {
    PackHeader header;
    PackEntry* pEntries = nullptr;
    const PackLoadResult eResult = ReadPackFile(files, pszPath, &header, &pEntries);
    if (eResult != PACK_LOADED) return eResult;
    std::free(pRecord->pEntries);
    pRecord->header = header;
    pRecord->pEntries = pEntries;
    return PACK_LOADED;
}

}  // namespace

PackLoadResult LoadPackFile(FileBackend& files, PackRecord* pRecord) {
    char szPath[PATH_TEXT_SIZE];
    std::memcpy(szPath, pRecord->szPackagePath, PATH_TEXT_SIZE);
    szPath[PATH_TEXT_SIZE - 1] = '\0';
    return LoadPackInto(files, pRecord, szPath);
}

bool LoadPack(FileBackend& files, PackRecord* pRecord) { return LoadPackFile(files, pRecord) == PACK_LOADED; }

bool ReplacePackFromFile(FileBackend& files, PackRecord* pRecord, const char* pszPath) {
    char szPath[PATH_TEXT_SIZE] = {};
    if (std::snprintf(szPath, sizeof szPath, "%s", pszPath) >= static_cast<int>(sizeof szPath)) return false;
    if (LoadPackInto(files, pRecord, szPath) != PACK_LOADED) return false;
    std::memcpy(pRecord->szPackagePath, szPath, sizeof szPath);
    return true;
}

bool SavePack(FileBackend& files, PackRecord* pRecord) {
    if (!pRecord->pEntries || pRecord->header.nEntries <= 0) return false;

    char szTarget[PATH_TEXT_SIZE];
    std::memcpy(szTarget, pRecord->szPackagePath, PATH_TEXT_SIZE);
    szTarget[PATH_TEXT_SIZE - 1] = '\0';
    if (szTarget[0] == '\0') return false;

    int32_t nCount = pRecord->header.nEntries;
    int32_t* pSizes = static_cast<int32_t*>(std::malloc(static_cast<size_t>(nCount) * sizeof(int32_t)));
    if (!pSizes) return false;

    StampHeader(&pRecord->header);

    // A pack that exists but cannot be opened for writing (read-only) is not replaced.
    bool bSaved = false;
    if (TargetWritable(files, szTarget)) {
        SafeOutput output(files, szTarget);
        OutputSink* pSink = output.Open(-1, nullptr, nullptr);
        bSaved = pSink && WritePack(files, pRecord, pSink, pSizes, nCount) && output.Commit();
    }
    // The entries in memory now say what the file says.
    if (bSaved)
        for (int32_t i = 0; i < nCount; ++i) pRecord->pEntries[i].nDataSize = pSizes[i];
    std::free(pSizes);
    return bSaved;
}

struct PackStream {
    PackStream(FileBackend& files, const char* pszTarget) : files(files), output(files, pszTarget) {}
    ~PackStream() { std::free(pBlock); }
    FileBackend& files;
    SafeOutput output;  // removes the temporary file unless committed
    OutputSink* pSink = nullptr;
    unsigned char* pBlock = nullptr;
    int32_t nRecords = 0;
    bool bFailed = false;
};

PackStream* BeginPackStream(FileBackend& files, const char* pszTarget) {
    if (!pszTarget || !*pszTarget || std::strlen(pszTarget) >= PATH_TEXT_SIZE || IsCompressedPackPath(pszTarget))
        return nullptr;
    PackStream* pStream = new (std::nothrow) PackStream(files, pszTarget);
    if (!pStream) return nullptr;
    // The header's place is held until the count is known.
    PackHeader blank;
    std::memset(&blank, 0, sizeof blank);
    pStream->pBlock = static_cast<unsigned char*>(std::malloc(COPY_BLOCK));
    pStream->pSink = pStream->pBlock ? pStream->output.Open(-1, nullptr, nullptr) : nullptr;
    if (!pStream->pSink || !SinkWrite(pStream->pSink, &blank, sizeof blank)) {
        delete pStream;
        return nullptr;
    }
    return pStream;
}

StreamResult StreamPackEntry(PackStream* pStream, PackEntry* pEntry) {
    if (pStream->bFailed) return STREAM_WRITE_FAILED;
    pStream->bFailed = true;
    char szSource[PACK_PATH_SIZE + 1];
    FieldText(szSource, pEntry->szSourcePath, PACK_PATH_SIZE);
    int64_t nLength = -1;
    FileGuard source(PackOpenToRead(pStream->files, szSource, &nLength));
    if (!source.Get() || nLength <= 0 || nLength > INT32_MAX) {
        pEntry->nDataSize = 0;
        return STREAM_NO_SOURCE;
    }
    pEntry->nDataSize = static_cast<int32_t>(nLength);
    if (!SinkWrite(pStream->pSink, pEntry, sizeof *pEntry)) return STREAM_WRITE_FAILED;
    switch (CopyBytes(source.Get(), pStream->pSink, nLength, pStream->pBlock)) {
        case COPY_SHORT_READ: return STREAM_NO_SOURCE;
        case COPY_WRITE_FAILED: return STREAM_WRITE_FAILED;
        case COPY_DONE: break;
    }
    ++pStream->nRecords;
    pStream->bFailed = false;
    return STREAM_ADDED;
}

bool FinishPackStream(PackStream* pStream, PackRecord* pRecord) {
    // Only a file holding exactly the record's entries may become the pack.
    bool bSaved = false;
    if (!pStream->bFailed && pRecord->pEntries && pRecord->header.nEntries > 0 &&
        pRecord->header.nEntries == pStream->nRecords && TargetWritable(pStream->files, pStream->output.Target())) {
        StampHeader(&pRecord->header);
        PackFile* pFile = pStream->pSink->pFile;
        bSaved = PackSeek(pFile, 0, SEEK_SET) &&
                 PackWrite(&pRecord->header, sizeof(PackHeader), pFile) == sizeof(PackHeader) &&
                 pStream->output.Commit();
    }
    delete pStream;
    return bSaved;
}

void AbandonPackStream(PackStream* pStream) { delete pStream; }

bool CompressPackFile(FileBackend& files, const char* pszSource, const char* pszDestination, PackProgress pfnProgress,
                      void* pUser) {
    if (!IsCompressedPackPath(pszDestination) || std::strlen(pszDestination) >= PATH_TEXT_SIZE) return false;
    FileGuard source(PackOpen(files, pszSource, "rb"));
    if (!source.Get()) return false;
    int64_t nLength = StreamLength(source.Get());
    if (nLength < 0) return false;
    unsigned char* pBlock = static_cast<unsigned char*>(std::malloc(COPY_BLOCK));
    if (!pBlock) return false;
    SafeOutput output(files, pszDestination);
    OutputSink* pSink = output.Open(nLength, pfnProgress, pUser);
    bool bOk = pSink && CopyBytes(source.Get(), pSink, nLength, pBlock) == COPY_DONE && output.Commit();
    std::free(pBlock);
    return bOk;
}
