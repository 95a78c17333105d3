// The platform's file backend against a model of a file: random reads, writes and seeks of every size
// around its buffer, on files opened for update, give the bytes and positions a plain file would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include "pack/win32/win32_system.h"
typedef Win32System PlatformSystem;
#else
#include "pack/posix/posix_system.h"
typedef PosixSystem PlatformSystem;
#endif

namespace {

// A file as bytes and a position, with the rules of a stdio stream opened for update.
struct ModelFile {
    std::string bytes;
    size_t nPos = 0;
    std::string Read(size_t n) {
        if (nPos >= bytes.size()) return "";
        std::string s = bytes.substr(nPos, n);
        nPos += s.size();
        return s;
    }
    void Write(const std::string& s) {
        if (nPos > bytes.size()) bytes.resize(nPos, '\0');
        bytes.replace(nPos, std::min(s.size(), bytes.size() - nPos), s);
        nPos += s.size();
    }
};

// Sizes around the chunk, the record and the backend's buffer.
const size_t SIZES[] = {1, 120, 780, 4095, 4096, 4097, 30000, 65535, 65536, 65537, 200000};

TEST(FileLayer, RandomReadsWritesAndSeeksMatchAPlainFile) {
    for (const char* pszMode : {"w+b", "r+b"}) {
        SCOPED_TRACE(pszMode);
        TempDir dir;
        std::string path = dir / "f.bin";
        ModelFile model;
        for (size_t i = 0; i < 150000; ++i) model.bytes += static_cast<char>(i * 7 + i / 251);
        if (std::strcmp(pszMode, "w+b") == 0) model.bytes.clear();
        else TempDir::WriteFile(path, model.bytes);
        PackFile* pFile = PackOpen(PlatformFileBackend(), path.c_str(), pszMode);
        ASSERT_NE(nullptr, pFile);
        unsigned nSeed = 12345;
        auto next = [&nSeed](unsigned n) {
            nSeed = nSeed * 1103515245u + 12345u;
            return (nSeed >> 8) % n;
        };
        std::string buffer(300000, '\0');
        for (int nStep = 0; nStep < 3000; ++nStep) {
            size_t nSize = SIZES[next(sizeof SIZES / sizeof SIZES[0])];
            switch (next(5)) {
            case 0:
            case 1: {
                size_t nRead = PackRead(&buffer[0], nSize, pFile);
                ASSERT_EQ(model.Read(nSize), buffer.substr(0, nRead)) << "step " << nStep;
                break;
            }
            case 2: {
                std::string data(nSize, static_cast<char>('a' + nStep % 26));
                data[0] = static_cast<char>(nStep);
                ASSERT_EQ(nSize, PackWrite(data.data(), nSize, pFile)) << "step " << nStep;
                model.Write(data);
                break;
            }
            case 3: {
                // Forward and back from here, often within what was read just before.
                int64_t nMove = static_cast<int64_t>(next(static_cast<unsigned>(2 * nSize + 1))) - static_cast<int64_t>(nSize);
                if (static_cast<int64_t>(model.nPos) + nMove < 0) nMove = -static_cast<int64_t>(model.nPos);
                ASSERT_TRUE(PackSeek(pFile, nMove, SEEK_CUR));
                model.nPos = static_cast<size_t>(static_cast<int64_t>(model.nPos) + nMove);
                break;
            }
            default: {
                size_t nTarget = next(static_cast<unsigned>(model.bytes.size() + 5000));
                if (next(2)) {
                    ASSERT_TRUE(PackSeek(pFile, static_cast<int64_t>(nTarget), SEEK_SET));
                    model.nPos = nTarget;
                } else {
                    ASSERT_TRUE(PackSeek(pFile, -static_cast<int64_t>(nTarget % (model.bytes.size() + 1)), SEEK_END));
                    model.nPos = model.bytes.size() - nTarget % (model.bytes.size() + 1);
                }
            }
            }
            ASSERT_EQ(static_cast<int64_t>(model.nPos), PackTell(pFile)) << "step " << nStep;
        }
        EXPECT_TRUE(PackClose(pFile));
        EXPECT_TRUE(TempDir::ReadFile(path) == model.bytes);
    }
}

TEST(FileLayer, ModesRefuseWhatTheyDoNotAllowAndNegativeSeeksFail) {
    TempDir dir;
    std::string path = dir / "f.bin";
    TempDir::WriteFile(path, "0123456789");

    PackFile* pRead = PackOpen(PlatformFileBackend(), path.c_str(), "rb");
    ASSERT_NE(nullptr, pRead);
    EXPECT_EQ(0u, PackWrite("x", 1, pRead));
    EXPECT_FALSE(PackSeek(pRead, -1, SEEK_SET));
    EXPECT_TRUE(PackSeek(pRead, 4, SEEK_SET));
    char sz[16] = "";
    EXPECT_EQ(6u, PackRead(sz, sizeof sz, pRead));
    EXPECT_EQ(std::string("456789"), std::string(sz, 6));
    EXPECT_FALSE(PackClose(pRead));  // a write was refused: not every byte reached the file
    EXPECT_EQ("0123456789", TempDir::ReadFile(path));

    PackFile* pWrite = PackOpen(PlatformFileBackend(), path.c_str(), "wb");
    ASSERT_NE(nullptr, pWrite);
    EXPECT_EQ(0u, PackRead(sz, sizeof sz, pWrite));
    EXPECT_EQ(3u, PackWrite("abc", 3, pWrite));
    EXPECT_TRUE(PackClose(pWrite));
    EXPECT_EQ("abc", TempDir::ReadFile(path));

    EXPECT_EQ(nullptr, PackOpen(PlatformFileBackend(), (dir / "missing.bin").c_str(), "rb"));
    EXPECT_EQ(nullptr, PackOpen(PlatformFileBackend(), path.c_str(), "ab"));

    // Exclusive: refused where a file is, in any case of its name, which stays as it was.
    EXPECT_EQ(nullptr, PackOpen(PlatformFileBackend(), path.c_str(), "wbx"));
    EXPECT_EQ("abc", TempDir::ReadFile(path));
    PackFile* pNew = PackOpen(PlatformFileBackend(), (dir / "new.bin").c_str(), "wbx");
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(0u, PackRead(sz, sizeof sz, pNew));
    EXPECT_EQ(3u, PackWrite("new", 3, pNew));
    EXPECT_TRUE(PackClose(pNew));
    EXPECT_EQ("new", TempDir::ReadFile(dir / "new.bin"));
#ifdef _WIN32
    EXPECT_EQ(nullptr, PackOpen(PlatformFileBackend(), (dir / "NEW.BIN").c_str(), "wbx"));
#endif
}

// The identity a file gives through the handle that created it is the one the system gives by its name (a
// new file's journal line takes the first, recovery compares the second), and no other file's.
TEST(FileLayer, AnOpenFileGivesTheIdentityItsNameHas) {
    TempDir dir;
    PlatformSystem system;
    const std::string a = dir / "a.bin", b = dir / "b.bin";
    PackFile* pA = PackOpen(PlatformFileBackend(), a.c_str(), "wbx");
    PackFile* pB = PackOpen(PlatformFileBackend(), b.c_str(), "wbx");
    ASSERT_NE(nullptr, pA);
    ASSERT_NE(nullptr, pB);
    uint64_t nVolume = 0, nIndex = 0, nByName = 0, nIndexByName = 0, nVolumeB = 0, nIndexB = 0;
    EXPECT_EQ(1, pA->GetIdentity(&nVolume, &nIndex));
    EXPECT_EQ(1, pB->GetIdentity(&nVolumeB, &nIndexB));
    EXPECT_TRUE(PackClose(pA));
    EXPECT_TRUE(PackClose(pB));
    ASSERT_EQ(1, system.GetFileIdentity(a.c_str(), &nByName, &nIndexByName));
    EXPECT_EQ(nByName, nVolume);
    EXPECT_EQ(nIndexByName, nIndex);
    EXPECT_FALSE(nVolume == nVolumeB && nIndex == nIndexB);
}

}  // namespace
