// Failing disks for tests.
#include "tests/support/file_faults.h"

#include "pack/fileio_os.h"
#include "pack/path.h"

namespace {

// A file of the backend underneath whose reads and writes may be made to fail.
class FaultyFile : public PackFile {
public:
    // nFailPast: the offset from which reads fail (-1: none).
    FaultyFile(FileFaults& faults, PackFile* pInner, int64_t nFailPast)
        : m_faults(faults), m_pInner(pInner), m_bWriteFailed(false), m_nFailPast(nFailPast) {}
    ~FaultyFile() override { delete m_pInner; }

    size_t Read(void* pBuffer, size_t nBytes) override {
        // The call is counted before the offset limit is looked at, so a read that the limit stops
        // still moves the FAULT_READ counter on.
        if (m_faults.Faulted(FAULT_READ)) return 0;
        if (m_nFailPast >= 0) {
            const int64_t nAt = m_pInner->Tell();
            if (nAt < 0 || nAt >= m_nFailPast) return 0;
            // The read that reaches the limit is cut short rather than refused: with a limit of 10
            // and the position at 6, a request for 8 bytes becomes 4, and the next read, at 10,
            // gives 0.
            if (static_cast<int64_t>(nBytes) > m_nFailPast - nAt) nBytes = static_cast<size_t>(m_nFailPast - nAt);
        }
        return m_pInner->Read(pBuffer, nBytes);
    }
    size_t Write(const void* pBuffer, size_t nBytes) override {
        if (m_faults.Faulted(FAULT_WRITE)) {
            // Remembered for the life of the file, so that later Flush and Close calls report
            // false even when the file underneath succeeds.
            m_bWriteFailed = true;
            return 0;
        }
        return m_pInner->Write(pBuffer, nBytes);
    }
    bool Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
    int64_t Tell() override { return m_pInner->Tell(); }
    bool Flush(int bToDisk) override {
        if (m_faults.Faulted(FAULT_FLUSH)) return false;
        return m_pInner->Flush(bToDisk) && !m_bWriteFailed;
    }
    // A failing close still closes: the file is gone from the process, its last bytes maybe not written.
    bool Close() override {
        // Asked first, so the close is counted whatever the inner Close returns; the inner Close
        // stands first in the && chain so that it runs even when a fault is due.
        bool bFaulted = m_faults.Faulted(FAULT_CLOSE);
        return m_pInner->Close() && !m_bWriteFailed && !bFaulted;
    }

private:
    FileFaults& m_faults;
    PackFile* m_pInner;
    bool m_bWriteFailed;
    int64_t m_nFailPast;
};

}  // namespace

FileFaults::FileFaults(FileBackend* pInner)
    : m_inner(pInner ? *pInner : PlatformFileBackend()), m_pSystem(nullptr), m_pSystemFiles(nullptr) {
    Reset();
}

FileFaults::FileFaults(FakeSystem& system)
    : m_inner(system.pFiles ? *system.pFiles : PlatformFileBackend()), m_pSystem(&system),
      m_pSystemFiles(system.pFiles) {
    Reset();
    system.pFiles = this;
}

FileFaults::~FileFaults() {
    // Puts back the pointer saved at construction, so system must outlive this object, and several
    // of them over one system must go in reverse order.
    if (m_pSystem) m_pSystem->pFiles = m_pSystemFiles;
}

void FileFaults::Reset() {
    // The constructors rely on this loop for the atomics' first values. A limit set by
    // FailReadsPast stays in force.
    for (int i = 0; i < FAULT_OP_COUNT; ++i) {
        m_nFailAt[i] = 0;
        m_nCount[i] = 0;
    }
}

bool FileFaults::Faulted(FileFaultOp eOp) {
    int n = ++m_nCount[eOp];
    int nFailAt = m_nFailAt[eOp].load();
    // Equality makes one call fail, not all from there on: with 3 chosen, the third call fails and
    // the fourth passes. A number the counter has already passed has no effect until Reset.
    return nFailAt != 0 && n == nFailAt;
}

PackFile* FileFaults::Open(const char* pszPath, const char* pszMode) {
    if (Faulted(FAULT_OPEN)) return nullptr;
    PackFile* pFile = m_inner.Open(pszPath, pszMode);
    if (!pFile) return nullptr;
    // Decided once, at opening: a later FailReadsPast does not touch files already open.
    const bool bFailPast = m_nFailPast >= 0 && pszMode[0] == 'r' && m_failPastName == BaseNameOf(pszPath);
    return new FaultyFile(*this, pFile, bFailPast ? m_nFailPast : -1);
}

bool FileFaults::Rename(const char* pszFrom, const char* pszTo) {
    if (Faulted(FAULT_RENAME)) return false;
    return m_inner.Rename(pszFrom, pszTo);
}

bool FileFaults::Remove(const char* pszPath) {
    if (Faulted(FAULT_REMOVE)) return false;
    return m_inner.Remove(pszPath);
}
