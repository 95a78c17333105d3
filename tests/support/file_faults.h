// Failing disks for tests: a file backend that passes every call to the one under it and makes the nth
// open, read, write, flush, close, rename or removal fail on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "pack/seam.h"
#include "tests/support/fake_system.h"

enum FileFaultOp {
    FAULT_OPEN, FAULT_READ, FAULT_WRITE, FAULT_RENAME, FAULT_FLUSH, FAULT_CLOSE, FAULT_REMOVE, FAULT_OP_COUNT
};

// Given to the core as its files, or made the files of a FakeSystem while it lives. Counters count every
// call, failing or not.
class FileFaults : public FileBackend {
public:
    // Over the platform's own files unless another backend is given.
    explicit FileFaults(FileBackend* pInner = nullptr);
    // The files of system until it goes, over the ones it had.
    explicit FileFaults(FakeSystem& system);
    ~FileFaults() override;
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // The nth call (counting from 1 after Reset) of the operation fails; 0 turns it off.
    void FailAt(FileFaultOp eOp, int nFailAt) { m_nFailAt[eOp] = nFailAt; }
    int Count(FileFaultOp eOp) const { return m_nCount[eOp].load(); }
    // Every counter to 0 and every fault off.
    void Reset();

    // A disk that cannot read a file past an offset (a bad sector, a share gone half-way): every file opened for
    // reading whose name (without its folder) is pszName gives its bytes up to nOffset, and then its reads fail.
    // A negative offset turns it off.
    void FailReadsPast(const char* pszName, int64_t nOffset) {
        m_failPastName = pszName;
        m_nFailPast = nOffset;
    }

    // Counts the call and tells whether it is the one chosen to fail.
    bool Faulted(FileFaultOp eOp);

    PackFile* Open(const char* pszPath, const char* pszMode) override;
    bool Rename(const char* pszFrom, const char* pszTo) override;
    bool Remove(const char* pszPath) override;

private:
    FileBackend& m_inner;
    FakeSystem* m_pSystem;  // whose files these are, or null
    FileBackend* m_pSystemFiles;  // the files it had
    std::atomic<int> m_nFailAt[FAULT_OP_COUNT];
    std::atomic<int> m_nCount[FAULT_OP_COUNT];
    std::string m_failPastName;
    int64_t m_nFailPast = -1;
};
