// A folder that truly cannot be written, for the Linux tests: a read-only bind mount (root ignores permission bits).
#pragma once

#include <sys/mount.h>

#include <string>

#include "tests/support/temp_dir.h"

// A folder mounted over itself read-only for as long as the object lives; the mount goes whatever the
// test's outcome.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& dir) : m_dir(TempDir::Native(dir)) {
        m_bBound = mount(m_dir.c_str(), m_dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
        m_bReadOnly = m_bBound && mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount() {
        if (m_bBound) umount2(m_dir.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool ReadOnly() const { return m_bReadOnly; }

private:
    std::string m_dir;
    bool m_bBound = false;
    bool m_bReadOnly = false;
};
