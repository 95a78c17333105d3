// Failing disks for tests.
#include "tests/support/file_faults.h"

#include "pack/fileio.h"

namespace {

// A file of the backend underneath whose reads and writes may be made to fail.
class FaultyFile : public PackFile {
public:
    FaultyFile(FileFaults& faults, PackFile* pInner) : m_faults(faults), m_pInner(pInner), m_bWriteFailed(false) {}
    ~FaultyFile() override { delete m_pInner; }

    size_t Read(void* pBuffer, size_t nBytes) override {
        if (m_faults.Faulted(FAULT_READ)) return 0;
        return m_pInner->Read(pBuffer, nBytes);
    }
    size_t Write(const void* pBuffer, size_t nBytes) override {
        if (m_faults.Faulted(FAULT_WRITE)) {
            m_bWriteFailed = true;
            return 0;
        }
        return m_pInner->Write(pBuffer, nBytes);
    }
    int Seek(int64_t nOffset, int nWhence) override { return m_pInner->Seek(nOffset, nWhence); }
    int64_t Tell() override { return m_pInner->Tell(); }
    int Flush(int bToDisk) override {
        if (m_faults.Faulted(FAULT_FLUSH)) return 1;
        return m_pInner->Flush(bToDisk) != 0 || m_bWriteFailed ? 1 : 0;
    }
    // A failing close still closes: the file is gone from the process, its last bytes maybe not written.
    int Close() override {
        bool bFaulted = m_faults.Faulted(FAULT_CLOSE);
        return m_pInner->Close() != 0 || m_bWriteFailed || bFaulted ? 1 : 0;
    }

private:
    FileFaults& m_faults;
    PackFile* m_pInner;
    bool m_bWriteFailed;
};

}  // namespace

FileFaults::FileFaults() {
    Reset();
    m_pInner = SetFileBackend(this);
}

FileFaults::~FileFaults() { SetFileBackend(m_pInner); }

void FileFaults::Reset() {
    for (int i = 0; i < FAULT_OP_COUNT; ++i) {
        m_nFailAt[i] = 0;
        m_nCount[i] = 0;
    }
}

bool FileFaults::Faulted(FileFaultOp eOp) {
    int n = ++m_nCount[eOp];
    int nFailAt = m_nFailAt[eOp].load();
    return nFailAt != 0 && n == nFailAt;
}

PackFile* FileFaults::Open(const char* pszPath, const char* pszMode) {
    if (Faulted(FAULT_OPEN)) return nullptr;
    PackFile* pFile = m_pInner->Open(pszPath, pszMode);
    if (!pFile) return nullptr;
    return new FaultyFile(*this, pFile);
}

int FileFaults::Rename(const char* pszFrom, const char* pszTo) {
    if (Faulted(FAULT_RENAME)) return 0;
    return m_pInner->Rename(pszFrom, pszTo);
}

int FileFaults::Remove(const char* pszPath) {
    if (Faulted(FAULT_REMOVE)) return 0;
    return m_pInner->Remove(pszPath);
}
