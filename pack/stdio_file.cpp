// The core's file over a stdio stream, shared by the platforms' file backends.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "pack/fileio_os.h"

namespace {

const size_t STREAM_BUFFER_SIZE = 1 << 20;

// Owns the stream and its buffer. A short write or failed flush stays recorded, so a later Flush,
// and the Close that ends the stream, report failure even if their own calls succeed.
class StdioFile : public PackFile {
public:
    StdioFile(FILE* pStream, char* pBuffer, int (*pSync)(FILE*))
        : m_pStream(pStream), m_pBuffer(pBuffer), m_pSync(pSync), m_bWriteFailed(false) {}
    // The result is lost here; a caller that must know whether the data got out calls Close first.
    ~StdioFile() override { Close(); }

    size_t Read(void* pBuffer, size_t nBytes) override { return std::fread(pBuffer, 1, nBytes, m_pStream); }

    size_t Write(const void* pBuffer, size_t nBytes) override {
        size_t nWritten = std::fwrite(pBuffer, 1, nBytes, m_pStream);
        if (nWritten != nBytes) m_bWriteFailed = true;
        return nWritten;
    }

    int Seek(int64_t nOffset, int nWhence) override {
#ifdef _WIN32
        return _fseeki64(m_pStream, nOffset, nWhence);
#else
        return fseeko(m_pStream, static_cast<off_t>(nOffset), nWhence);
#endif
    }

    int64_t Tell() override {
#ifdef _WIN32
        return _ftelli64(m_pStream);
#else
        return static_cast<int64_t>(ftello(m_pStream));
#endif
    }

    int Flush() override {
        if (std::fflush(m_pStream) != 0) m_bWriteFailed = true;
        // After a failed write the sync is skipped.
        if (m_bWriteFailed) return 1;
        return m_pSync(m_pStream);
    }

    int Close() override {
        // A repeated call, such as the destructor's, returns 0 whatever the first one reported.
        if (!m_pStream) return 0;
        // fclose still writes out buffered bytes, so an error may first show here, and the buffer
        // must outlive it.
        int nResult = std::fclose(m_pStream) != 0 || m_bWriteFailed ? 1 : 0;
        m_pStream = nullptr;
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        return nResult;
    }

private:
    FILE* m_pStream;
    char* m_pBuffer;
    int (*m_pSync)(FILE*);
    bool m_bWriteFailed;
};

}  // namespace

// Takes over pStream, closing it even when allocation fails. It must be freshly opened: setvbuf
// has to precede other stream operations.
PackFile* NewStdioFile(FILE* pStream, int (*pSync)(FILE*)) {
    if (!pStream) return nullptr;
    char* pBuffer = static_cast<char*>(std::malloc(STREAM_BUFFER_SIZE));
    // Without this memory the stream keeps its default buffering.
    if (pBuffer) std::setvbuf(pStream, pBuffer, _IOFBF, STREAM_BUFFER_SIZE);
    PackFile* pFile = new (std::nothrow) StdioFile(pStream, pBuffer, pSync);
    if (!pFile) {
        std::fclose(pStream);
        std::free(pBuffer);
    }
    return pFile;
}
