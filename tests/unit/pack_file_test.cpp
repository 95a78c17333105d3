// Pack files: reading byte-built packs, writing exact images, compressed packs, refusals and failed saves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

std::string HeaderBytes(const std::string& title, int32_t nEntries, uint32_t dwHeaderSize = 120,
                        uint32_t dwVersion = 1, uint32_t dwReserved = 0, uint32_t dwSignature = 123456789u) {
    return Le32(dwSignature) + Le32(dwHeaderSize) + Le32(dwVersion) + Le32(static_cast<uint32_t>(nEntries)) +
           Field(title, 100) + Le32(dwReserved);
}

std::string EntryBytes(const std::string& source, int32_t nDataSize, int32_t bRegistry, const std::string& target) {
    return Field(source, 260) + Le32(static_cast<uint32_t>(nDataSize)) + Le32(static_cast<uint32_t>(bRegistry)) +
           Field(target, 512);
}

// A deterministic, poorly compressible payload.

// A gzip file (RFC 1952) of the given bytes: what a ".gz" name usually holds, but not a pack.
std::string Gzip(const std::string& plain) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(Z_OK, deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
    std::string out(deflateBound(&s, plain.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Two entries with payloads, built byte by byte.
std::string SamplePack() {
    return HeaderBytes("Deutsch", 2) + EntryBytes("C:\\build\\de\\strings.dll", 5, 1, "[HKEY_LOCAL_MACHINE]\\Software\\X{Lang}") +
           "abcde" + EntryBytes("C:\\build\\de\\command.cmd", 3, 0, "..\\") + "xyz";
}

// A pack record that owns its entries and frees them.
struct Context : PackRecord {
    Context() { std::memset(static_cast<PackRecord*>(this), 0, sizeof(PackRecord)); }
    ~Context() { std::free(pEntries); }
    void SetPath(const std::string& path) { std::snprintf(szPackagePath, sizeof szPackagePath, "%s", path.c_str()); }
    void AddEntry(const std::string& source, int32_t nDataSize, int32_t bRegistry, const std::string& target) {
        pEntries = static_cast<PackEntry*>(std::realloc(pEntries, (header.nEntries + 1) * sizeof(PackEntry)));
        PackEntry& e = pEntries[header.nEntries++];
        std::memset(&e, 0, sizeof e);
        std::snprintf(e.szSourcePath, sizeof e.szSourcePath, "%s", source.c_str());
        e.nDataSize = nDataSize;
        e.bRegistryTarget = bRegistry;
        std::snprintf(e.szTargetDir, sizeof e.szTargetDir, "%s", target.c_str());
    }
};

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const TempDir& dir) {
    std::string native = dir.Path();
#ifndef _WIN32
    for (char& c : native)
        if (c == '\\') c = '/';
#endif
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(native)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PackFileTest : public ::testing::Test {
protected:
    TempDir dir;
    FileFaults faults;
};

TEST_F(PackFileTest, LoadsPackBuiltByteByByte) {
    TempDir::WriteFile(dir / "de.olp", SamplePack());
    Context ctx;
    ctx.SetPath(dir / "de.olp");
    ASSERT_EQ(1, LoadPack(faults, &ctx));
    EXPECT_EQ(PACK_SIGNATURE, ctx.header.dwSignature);
    EXPECT_EQ(2, ctx.header.nEntries);
    EXPECT_STREQ("Deutsch", ctx.header.szTitle);
    ASSERT_NE(nullptr, ctx.pEntries);
    EXPECT_STREQ("C:\\build\\de\\strings.dll", ctx.pEntries[0].szSourcePath);
    EXPECT_EQ(5, ctx.pEntries[0].nDataSize);
    EXPECT_EQ(1, ctx.pEntries[0].bRegistryTarget);
    EXPECT_STREQ("[HKEY_LOCAL_MACHINE]\\Software\\X{Lang}", ctx.pEntries[0].szTargetDir);
    EXPECT_STREQ("C:\\build\\de\\command.cmd", ctx.pEntries[1].szSourcePath);
    EXPECT_EQ(3, ctx.pEntries[1].nDataSize);
    EXPECT_EQ(0, ctx.pEntries[1].bRegistryTarget);
    EXPECT_STREQ("..\\", ctx.pEntries[1].szTargetDir);
}

TEST_F(PackFileTest, LoadAcceptsOrRefusesHeadersAndRecords) {
    const std::string entry = EntryBytes("C:\\a.txt", 4, 0, "..\\");
    struct Case {
        const char* pszWhat;
        std::string bytes;
        int nExpected;
    } cases[] = {
        {"other header size and reserved word", HeaderBytes("T", 1, 200, 1, 77) + entry + "abcd", 1},
        {"last payload cut short", HeaderBytes("T", 1) + entry + "ab", 1},
        {"last payload missing", HeaderBytes("T", 1) + entry, 1},
        {"no entries", HeaderBytes("T", 0), 0},
        {"no entries but bytes follow", HeaderBytes("T", 0) + entry + "abcd", 0},
        {"wrong signature", HeaderBytes("T", 1, 120, 1, 0, 123456788u) + entry + "abcd", 0},
        {"version 2", HeaderBytes("T", 1, 120, 2) + entry + "abcd", 0},
        {"header cut short", HeaderBytes("T", 1).substr(0, 119), 0},
        {"empty file", "", 0},
        {"record cut short", HeaderBytes("T", 1) + entry.substr(0, 779), 0},
        {"second record missing", HeaderBytes("T", 2) + entry + "abcd", 0},
        {"negative entry count", HeaderBytes("T", -1) + entry + "abcd", 0},
        {"entry count the file cannot hold", HeaderBytes("T", 0x7FFFFFFF) + entry + "abcd", 0},
        {"negative payload size", HeaderBytes("T", 1) + EntryBytes("C:\\a.txt", -4, 0, "..\\") + "abcd", 0},
    };
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "p.olp", c.bytes);
        Context ctx;
        ctx.SetPath(dir / "p.olp");
        EXPECT_EQ(c.nExpected, LoadPack(faults, &ctx)) << c.pszWhat;
        if (c.nExpected == 1) {
            EXPECT_EQ(1, ctx.header.nEntries) << c.pszWhat;
            EXPECT_STREQ("C:\\a.txt", ctx.pEntries[0].szSourcePath) << c.pszWhat;
        } else {
            EXPECT_EQ(nullptr, ctx.pEntries) << c.pszWhat;
        }
    }
}

TEST_F(PackFileTest, FailedLoadKeepsThePreviousPack) {
    TempDir::WriteFile(dir / "good.olp", SamplePack());
    TempDir::WriteFile(dir / "bad.olp", HeaderBytes("Bad", 1) + EntryBytes("x", 1, 0, "").substr(0, 500));
    Context ctx;
    ctx.SetPath(dir / "good.olp");
    ASSERT_EQ(1, LoadPack(faults, &ctx));
    PackEntry* pBefore = ctx.pEntries;
    for (const char* pszName : {"bad.olp", "missing.olp", "missing.olp.gz"}) {
        ctx.SetPath(dir / pszName);
        EXPECT_EQ(0, LoadPack(faults, &ctx)) << pszName;
        EXPECT_EQ(pBefore, ctx.pEntries) << pszName;
        EXPECT_STREQ("Deutsch", ctx.header.szTitle) << pszName;
        EXPECT_EQ(2, ctx.header.nEntries) << pszName;
    }
}

// The name says the form: a name ending in ".gz" (lower case) is a compressed pack, loaded from its stream;
// ".gz" in a folder's name, in the middle of a name or in capitals names a plain pack. The form the name says
// loads and the other does not, and the folder is left as it was, a file of the plain name beside it included.
TEST_F(PackFileTest, OnlyANameEndingInGzIsReadAsAStream) {
    const std::string plain = SamplePack();
    struct Case {
        const char* pszName;
        bool bStream;
        const char* pszBeside;  // a file of the plain name, or null
    } cases[] = {
        {"german.olp.gz", true, "german.olp"}, {"german.gz", true, "german"},     {"packs.gz\\de.olp", false, nullptr},
        {"german.gz.olp", false, nullptr},     {"german.GZ", false, nullptr},
    };
    int nRow = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A folder of each row's own: "german.gz" and "german.GZ" are one file on Windows.
        const std::string row = dir / (std::to_string(++nRow) + "\\");
        TempDir::MakeDir(row);
        TempDir::MakeDir(row + "packs.gz");
        const std::string path = row + c.pszName;
        if (c.pszBeside) TempDir::WriteFile(row + c.pszBeside, "a file of the plain name");
        TempDir::WriteFile(path, c.bStream ? Compress(plain) : plain);
        const auto before = TempDir::Tree(dir.Path());
        Context ctx;
        ctx.SetPath(path);
        ASSERT_EQ(1, LoadPack(faults, &ctx));
        EXPECT_STREQ("Deutsch", ctx.header.szTitle);
        EXPECT_EQ(2, ctx.header.nEntries);
        EXPECT_STREQ(path.c_str(), ctx.szPackagePath);
        EXPECT_STREQ("Deutsch", PeekPackHeader(faults, path.c_str())->szTitle);
        EXPECT_EQ(before, TempDir::Tree(dir.Path()));

        // The other form under the same name: a compressed pack under a plain name is read as its bytes.
        const std::string other = c.bStream ? plain : Compress(plain + NoiseBytes(2000, 3));
        TempDir::WriteFile(path, other);
        const auto otherBefore = TempDir::Tree(dir.Path());
        Context wrong;
        wrong.SetPath(path);
        EXPECT_EQ(0, LoadPack(faults, &wrong));
        if (!c.bStream) {
            EXPECT_EQ(0, std::memcmp(PeekPackHeader(faults, path.c_str())->szTitle, other.data() + 16, 100));
        }
        EXPECT_EQ(otherBefore, TempDir::Tree(dir.Path()));
    }
}

// A compressed pack whose header or records its stream does not give whole does not load; damage after its
// last record loads, as it does in a plain pack, and is the installation's to find.
TEST_F(PackFileTest, DamagedCompressedPacksDoNotLoad) {
    const std::string compressed = Compress(SamplePack() + NoiseBytes(20000, 9));
    std::string flipped = compressed;
    flipped[0] = 0x79;  // not a zlib header
    std::string corrupt = compressed;
    corrupt[compressed.size() - 2] ^= 0x55;  // Adler-32 trailer wrong
    struct Case {
        const char* pszWhat;
        std::string bytes;
        int nLoaded;
    } cases[] = {
        {"stream cut to a few bytes", compressed.substr(0, 10), 0},
        {"damaged zlib header", flipped, 0},
        {"gzip file", Gzip(SamplePack()), 0},
        {"plain pack under a .gz name", SamplePack(), 0},
        {"empty file", "", 0},
        {"stream that does not end, cut after the last record", compressed.substr(0, compressed.size() - 100), 1},
        {"wrong checksum", corrupt, 1},
    };
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "de.olp.gz", c.bytes);
        Context ctx;
        ctx.SetPath(dir / "de.olp.gz");
        EXPECT_EQ(c.nLoaded, LoadPack(faults, &ctx)) << c.pszWhat;
        EXPECT_EQ(c.nLoaded == 0, ctx.pEntries == nullptr) << c.pszWhat;
        EXPECT_EQ(std::vector<std::string>({"de.olp.gz"}), FolderNames(dir)) << c.pszWhat << ": a partial copy is left";
    }
}

// A compressed pack loads from its stream exactly when its plain form loads: its header and every record must
// be there whole; what follows the last record is the installation's to check. Loading writes nothing: a
// file of the plain name beside it is never touched.
TEST_F(PackFileTest, CompressedPackLoadsAsItsPlainFormAndLeavesTheFileOfThePlainName) {
    // Bytes beyond the last payload, of several blocks, so that a read other than the first can fail.
    const std::string tail = NoiseBytes(2 * COPY_BLOCK + 20000, 9);
    const std::string compressed = Compress(SamplePack() + tail);
    std::string wrongCheck = compressed;
    wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
    // The first payload made long, so that a cut inside it takes the second record.
    PackImage longFirst;
    longFirst.Add("C:\\a.txt", "..\\", NoiseBytes(3 * COPY_BLOCK, 6)).Add("C:\\b.txt", "..\\", "b");
    const std::string longCompressed = Compress(longFirst.Bytes());
    const std::string notes = "notes the user keeps: " + NoiseBytes(5000, 4);
    struct Case {
        const char* pszWhat;
        std::string bytes;
        FileFaultOp eOp;
        int nFailAt;
        int nLoaded;
    } cases[] = {
        {"stream cut short before the last record", longCompressed.substr(0, longCompressed.size() / 2), FAULT_OPEN, 0, 0},
        {"a read fails before the last record", longCompressed, FAULT_READ, 2, 0},
        {"not zlib at all", "plain text", FAULT_OPEN, 0, 0},
        {"whole stream that is not a pack", Compress("not a pack, whole and well formed"), FAULT_OPEN, 0, 0},
        {"whole stream of a pack cut short in a record", Compress(SamplePack().substr(0, 500)), FAULT_OPEN, 0, 0},
        {"pack cannot be opened", compressed, FAULT_OPEN, 1, 0},
        {"good stream", longCompressed, FAULT_OPEN, 0, 1},
        // What only the end of the stream shows loads, as a plain pack with damage after its last record does.
        {"stream cut short after the last record", compressed.substr(0, compressed.size() / 2), FAULT_OPEN, 0, 1},
        {"wrong check value", wrongCheck, FAULT_OPEN, 0, 1},
        {"a read fails after the last record", compressed, FAULT_READ, 2, 1},
    };
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "notes.txt.gz", c.bytes);
        TempDir::WriteFile(dir / "notes.txt", notes);
        Context ctx;
        ctx.SetPath(dir / "notes.txt.gz");
        {
            FileFaults faults;
            faults.FailAt(c.eOp, c.nFailAt);
            EXPECT_EQ(c.nLoaded, LoadPack(faults, &ctx)) << c.pszWhat;
        }
        EXPECT_EQ(c.nLoaded == 0, ctx.pEntries == nullptr) << c.pszWhat;
        EXPECT_TRUE(TempDir::ReadFile(dir / "notes.txt") == notes) << c.pszWhat;
        EXPECT_EQ(std::vector<std::string>({"notes.txt", "notes.txt.gz"}), FolderNames(dir)) << c.pszWhat;
    }
}

TEST_F(PackFileTest, PeekReadsTitles) {
    TempDir::WriteFile(dir / "plain.olp", SamplePack());
    TempDir::WriteFile(dir / "small.gz", Compress(SamplePack()));
    TempDir::WriteFile(dir / "gzip.gz", Gzip(SamplePack()));
    TempDir::WriteFile(dir / "short.olp", HeaderBytes("Cut", 1).substr(0, 18));
    EXPECT_STREQ("Deutsch", PeekPackHeader(faults, (dir / "plain.olp").c_str())->szTitle);
    EXPECT_STREQ("Deutsch", PeekPackHeader(faults, (dir / "small.gz").c_str())->szTitle);
    EXPECT_STREQ("Cu", PeekPackHeader(faults, (dir / "short.olp").c_str())->szTitle);
    const PackHeader zero = {};
    for (const char* pszName : {"missing.olp", "missing.gz", "gzip.gz"}) {
        const PackHeader* pHeader = PeekPackHeader(faults, (dir / pszName).c_str());
        ASSERT_NE(nullptr, pHeader);
        EXPECT_EQ(0, std::memcmp(&zero, pHeader, sizeof zero)) << pszName;
    }
}

TEST_F(PackFileTest, PeekAndInflateHeadReadOnlyTheFirstCompressedChunk) {
    std::string plain = HeaderBytes("Large", 1) + EntryBytes("C:\\big.bin", 200000, 0, "..\\") + NoiseBytes(200000, 5);
    std::string compressed = Compress(plain);
    ASSERT_GT(compressed.size(), 3u * INFLATE_CHUNK);
    // Everything after the first 4096 compressed bytes is destroyed: only a full decompression notices.
    for (size_t i = INFLATE_CHUNK; i < compressed.size(); ++i) compressed[i] = static_cast<char>(0xFF);
    TempDir::WriteFile(dir / "large.gz", compressed);
    EXPECT_STREQ("Large", PeekPackHeader(faults, (dir / "large.gz").c_str())->szTitle);

    unsigned char out[INFLATE_CHUNK];
    EXPECT_EQ(INFLATE_UNFINISHED, InflateHead(faults, (dir / "large.gz").c_str(), out));
    EXPECT_EQ(0, std::memcmp(out, plain.data(), INFLATE_CHUNK));
    const InflateResult eLarge = InflateFile(faults, (dir / "large.gz").c_str(), (dir / "large").c_str());
    EXPECT_TRUE(eLarge == INFLATE_DAMAGED || eLarge == INFLATE_UNFINISHED) << eLarge;

    TempDir::WriteFile(dir / "small.gz", Compress(SamplePack()));
    EXPECT_EQ(INFLATE_DONE, InflateHead(faults, (dir / "small.gz").c_str(), out));
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(INFLATE_UNOPENED, InflateHead(faults, (dir / "missing.gz").c_str(), out));
    EXPECT_EQ(0xAB, out[0]);
}

TEST_F(PackFileTest, InflateFileStatuses) {
    const std::string plain = SamplePack() + NoiseBytes(3 * COPY_BLOCK + 50000, 7);
    const std::string compressed = Compress(plain);
    TempDir::WriteFile(dir / "ok.gz", compressed);
    EXPECT_EQ(INFLATE_DONE, InflateFile(faults, (dir / "ok.gz").c_str(), (dir / "ok").c_str()));
    EXPECT_EQ(plain, TempDir::ReadFile(dir / "ok"));

    TempDir::WriteFile(dir / "cut.gz", compressed.substr(0, compressed.size() / 2));
    EXPECT_EQ(INFLATE_UNFINISHED, InflateFile(faults, (dir / "cut.gz").c_str(), (dir / "cut").c_str()));
    EXPECT_EQ(plain.substr(0, TempDir::ReadFile(dir / "cut").size()), TempDir::ReadFile(dir / "cut"));

    TempDir::WriteFile(dir / "bad.gz", "not zlib at all, just text");
    EXPECT_EQ(INFLATE_DAMAGED, InflateFile(faults, (dir / "bad.gz").c_str(), (dir / "bad").c_str()));

    EXPECT_EQ(INFLATE_UNOPENED, InflateFile(faults, (dir / "missing.gz").c_str(), (dir / "missing").c_str()));
    EXPECT_FALSE(TempDir::Exists(dir / "missing"));
    EXPECT_EQ(INFLATE_UNOPENED, InflateFile(faults, (dir / "ok.gz").c_str(), (dir / "no folder\\ok").c_str()));

    // A write that fails half way is Z_ERRNO, even when the stream would have ended well.
    for (int nFailAt : {1, 3}) {
        faults.Reset();
        faults.FailAt(FAULT_WRITE, nFailAt);
        EXPECT_EQ(INFLATE_WRITE_FAILED, InflateFile(faults, (dir / "ok.gz").c_str(), (dir / "w").c_str())) << nFailAt;
    }
}

TEST_F(PackFileTest, SaveWritesExactImageAndMeasuresSources) {
    TempDir::WriteFile(dir / "strings.dll", "abcde");
    TempDir::WriteFile(dir / "command.cmd", "xyz");
    TempDir::WriteFile(dir / "empty.txt", "");
    Context ctx;
    ctx.SetPath(dir / "out.olp");
    std::snprintf(ctx.header.szTitle, sizeof ctx.header.szTitle, "%s", "Deutsch");
    ctx.header.dwReserved = 99;
    ctx.header.dwHeaderSize = 7;
    // Sizes recorded when the entries were added no longer match the files: the save measures them again.
    ctx.AddEntry(dir / "strings.dll", 2, 1, "[HKEY_CURRENT_USER]\\Software\\X");
    ctx.AddEntry(dir / "command.cmd", 9999, 0, "..\\..\\lang");
    ctx.AddEntry(dir / "empty.txt", 0, 0, "");
    ASSERT_EQ(1, SavePack(faults, &ctx));

    const std::string expected = HeaderBytes("Deutsch", 3) +
                                 EntryBytes(dir / "strings.dll", 5, 1, "[HKEY_CURRENT_USER]\\Software\\X") + "abcde" +
                                 EntryBytes(dir / "command.cmd", 3, 0, "..\\..\\lang") + "xyz" +
                                 EntryBytes(dir / "empty.txt", 0, 0, "");
    EXPECT_EQ(expected, TempDir::ReadFile(dir / "out.olp"));
    EXPECT_EQ(5, ctx.pEntries[0].nDataSize);
    EXPECT_EQ(3, ctx.pEntries[1].nDataSize);
    EXPECT_EQ(PACK_SIGNATURE, ctx.header.dwSignature);
    EXPECT_EQ(0u, ctx.header.dwReserved);
    EXPECT_EQ(120u, ctx.header.dwHeaderSize);
    EXPECT_FALSE(TempDir::Exists(dir / "out.olp.inflating"));
}

TEST_F(PackFileTest, SaveThenLoadPlainAndCompressed) {
    // More than 8 MiB: the save starts the system's write-out of the pack on the way.
    const std::string big = NoiseBytes(9 * 1024 * 1024 + 17, 11);
    TempDir::WriteFile(dir / "big.bin", big);
    TempDir::WriteFile(dir / "small.txt", "small");
    Context saved;
    saved.SetPath(dir / "de.olp");
    std::snprintf(saved.header.szTitle, sizeof saved.header.szTitle, "%s", "Deutsch (Schweiz)");
    saved.AddEntry(dir / "big.bin", 0, 0, "..\\bin");
    saved.AddEntry(dir / "small.txt", 0, 1, "[HKEY_LOCAL_MACHINE]\\Software\\X");
    ASSERT_EQ(1, SavePack(faults, &saved));
    const std::string image = TempDir::ReadFile(dir / "de.olp");
    ASSERT_EQ(120u + 2 * 780 + big.size() + 5, image.size());
    EXPECT_EQ(big, image.substr(900, big.size()));

    TempDir::WriteFile(dir / "zz.olp.gz", Compress(image));
    for (const char* pszName : {"de.olp", "zz.olp.gz"}) {
        Context loaded;
        loaded.SetPath(dir / pszName);
        ASSERT_EQ(1, LoadPack(faults, &loaded)) << pszName;
        EXPECT_EQ(0, std::memcmp(&saved.header, &loaded.header, sizeof(PackHeader))) << pszName;
        EXPECT_EQ(0, std::memcmp(saved.pEntries, loaded.pEntries, 2 * sizeof(PackEntry))) << pszName;
    }
    EXPECT_FALSE(TempDir::Exists(dir / "zz.olp"));
}

// A ".gz" name gets the compressed form: one zlib stream at level 9 of exactly the plain pack, which loads.
TEST_F(PackFileTest, SaveUnderGzNameWritesTheCompressedForm) {
    const std::string big = std::string(200000, 'x') + NoiseBytes(70000, 5);
    TempDir::WriteFile(dir / "a.txt", big);
    TempDir::WriteFile(dir / "b.txt", "b");
    auto Save = [&](Context& ctx, const char* pszName) {
        ctx.SetPath(dir / pszName);
        std::snprintf(ctx.header.szTitle, sizeof ctx.header.szTitle, "%s", "Deutsch");
        ctx.AddEntry(dir / "a.txt", 1, 0, "..\\");
        ctx.AddEntry(dir / "b.txt", 1, 1, "[HKEY_CURRENT_USER]\\Software\\X");
        return SavePack(faults, &ctx);
    };
    Context plain;
    ASSERT_EQ(1, Save(plain, "de.olp"));
    const std::string image = TempDir::ReadFile(dir / "de.olp");
    Context compressed;
    ASSERT_EQ(1, Save(compressed, "de.gz"));
    EXPECT_EQ(Compress(image, 9), TempDir::ReadFile(dir / "de.gz"));
    EXPECT_FALSE(TempDir::Exists(dir / "de.gz.saving"));
    EXPECT_EQ(static_cast<int32_t>(big.size()), compressed.pEntries[0].nDataSize);

    Context loaded;
    loaded.SetPath(dir / "de.gz");
    ASSERT_EQ(1, LoadPack(faults, &loaded));
    EXPECT_STREQ("Deutsch", loaded.header.szTitle);
    EXPECT_EQ(0, std::memcmp(plain.pEntries, loaded.pEntries, 2 * sizeof(PackEntry)));
    EXPECT_FALSE(TempDir::Exists(dir / "de"));
    EXPECT_STREQ("Deutsch", PeekPackHeader(faults, (dir / "de.gz").c_str())->szTitle);
}

// Between the two forms through a temporary file: the source stays, a damaged stream replaces nothing.
TEST_F(PackFileTest, CompressAndDecompressFiles) {
    const std::string image = SamplePack() + NoiseBytes(3 * 1024 * 1024, 3);
    TempDir::WriteFile(dir / "de.olp", image);
    ASSERT_EQ(1, CompressPackFile(faults, (dir / "de.olp").c_str(), (dir / "de.olp.gz").c_str(), nullptr, nullptr));
    const std::string compressed = TempDir::ReadFile(dir / "de.olp.gz");
    EXPECT_EQ(Compress(image, 9), compressed);
    EXPECT_EQ(image, TempDir::ReadFile(dir / "de.olp"));
    EXPECT_EQ(0, CompressPackFile(faults, (dir / "de.olp").c_str(), (dir / "de.olp.z").c_str(), nullptr, nullptr))
        << "only a .gz name takes the compressed form";
    EXPECT_EQ(0, CompressPackFile(faults, (dir / "missing.olp").c_str(), (dir / "m.gz").c_str(), nullptr, nullptr));
    EXPECT_FALSE(TempDir::Exists(dir / "m.gz"));

    TempDir::WriteFile(dir / "out.olp", "before");
    // The progress reports compressed bytes read, rising to the whole file.
    auto progress = [](int64_t nDone, int64_t nTotal, void* pUser) {
        int64_t* pSeen = static_cast<int64_t*>(pUser);
        EXPECT_GE(nDone, pSeen[0]);
        pSeen[0] = nDone;
        pSeen[1] = nTotal;
        return 1;
    };
    int64_t seen[2] = {0, 0};
    EXPECT_EQ(INFLATE_DONE,
              DecompressPackFile(faults, (dir / "de.olp.gz").c_str(), (dir / "out.olp").c_str(), progress, seen));
    EXPECT_EQ(static_cast<int64_t>(compressed.size()), seen[1]);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(image, TempDir::ReadFile(dir / "out.olp"));
    EXPECT_EQ(compressed, TempDir::ReadFile(dir / "de.olp.gz"));

    // A stream cut short, or one the file goes on after, is damage: the destination stays as it was.
    for (const std::string& bytes : {compressed.substr(0, compressed.size() / 2), compressed + "text after it",
                                     compressed + Compress("a second stream")}) {
        TempDir::WriteFile(dir / "bad.gz", bytes);
        TempDir::WriteFile(dir / "out.olp", "before");
        EXPECT_NE(INFLATE_DONE, DecompressPackFile(faults, (dir / "bad.gz").c_str(), (dir / "out.olp").c_str(), nullptr, nullptr))
            << bytes.size();
        EXPECT_EQ("before", TempDir::ReadFile(dir / "out.olp"));
        EXPECT_FALSE(TempDir::Exists(dir / "out.olp.inflating"));
    }

    // A progress callback that asks to stop (Ctrl+C in the pack tool) fails the work and leaves nothing.
    auto stop = [](int64_t, int64_t, void*) { return 0; };
    TempDir::WriteFile(dir / "de.olp.gz", "old");
    EXPECT_EQ(0, CompressPackFile(faults, (dir / "de.olp").c_str(), (dir / "de.olp.gz").c_str(), stop, nullptr));
    EXPECT_EQ("old", TempDir::ReadFile(dir / "de.olp.gz"));
    TempDir::WriteFile(dir / "de.olp.gz", compressed);
    EXPECT_NE(INFLATE_DONE,
              DecompressPackFile(faults, (dir / "de.olp.gz").c_str(), (dir / "out.olp").c_str(), stop, nullptr));
    EXPECT_EQ("before", TempDir::ReadFile(dir / "out.olp"));
    EXPECT_EQ(std::vector<std::string>({"bad.gz", "de.olp", "de.olp.gz", "out.olp"}), FolderNames(dir));
}

// A temporary file is made new, beside its target: a file standing at its name (left by a run cut off,
// or put there) is never written through or removed; the next free name serves instead.
TEST_F(PackFileTest, TemporaryNamesAlreadyTakenAreLeftAlone) {
    const std::string image = SamplePack();
    TempDir::WriteFile(dir / "de.olp", image);
    for (const char* pszTaken : {"de.olp.gz.saving", "de.olp.gz.1.saving", "out.olp.inflating", "de.olp.inflating"})
        TempDir::WriteFile(dir / pszTaken, std::string("kept ") + pszTaken);

    ASSERT_EQ(1, CompressPackFile(faults, (dir / "de.olp").c_str(), (dir / "de.olp.gz").c_str(), nullptr, nullptr));
    EXPECT_EQ(Compress(image, 9), TempDir::ReadFile(dir / "de.olp.gz"));
    ASSERT_EQ(INFLATE_DONE,
              DecompressPackFile(faults, (dir / "de.olp.gz").c_str(), (dir / "out.olp").c_str(), nullptr, nullptr));
    EXPECT_EQ(image, TempDir::ReadFile(dir / "out.olp"));
    Context ctx;
    ctx.SetPath(dir / "de.olp.gz");
    ASSERT_EQ(1, LoadPack(faults, &ctx));
    for (const char* pszTaken : {"de.olp.gz.saving", "de.olp.gz.1.saving", "out.olp.inflating", "de.olp.inflating"})
        EXPECT_EQ(std::string("kept ") + pszTaken, TempDir::ReadFile(dir / pszTaken));
    EXPECT_EQ(std::vector<std::string>({"de.olp", "de.olp.gz", "de.olp.gz.1.saving", "de.olp.gz.saving",
                                        "de.olp.inflating", "out.olp", "out.olp.inflating"}),
              FolderNames(dir));
}

TEST_F(PackFileTest, SaveWithoutEntriesWritesNothing) {
    Context ctx;
    ctx.SetPath(dir / "none.olp");
    EXPECT_EQ(0, SavePack(faults, &ctx));
    ctx.pEntries = static_cast<PackEntry*>(std::calloc(1, sizeof(PackEntry)));
    ctx.header.nEntries = 0;
    EXPECT_EQ(0, SavePack(faults, &ctx));
    EXPECT_FALSE(TempDir::Exists(dir / "none.olp"));
}

// Every way a save can fail leaves the old pack byte for byte, no temporary file, and the entries as they were.
TEST_F(PackFileTest, FailedSaveLeavesOldPackUntouched) {
    const std::string old = SamplePack();
    // 5 MiB: the payload takes several copy blocks, so a write can fail in its middle.
    const std::string payload = NoiseBytes(5 * 1024 * 1024, 13);
    struct Case {
        const char* pszWhat;
        FileFaultOp eOp;
        int nFailAt;
        bool bDeleteSource;
    } cases[] = {
        {"source deleted before saving", FAULT_OPEN, 0, true},
        {"pack cannot be opened for writing (read-only pack)", FAULT_OPEN, 1, false},
        {"temporary file cannot be created (read-only folder)", FAULT_OPEN, 2, false},
        {"second source cannot be opened", FAULT_OPEN, 4, false},
        {"header write fails (disk full)", FAULT_WRITE, 1, false},
        {"first record write fails", FAULT_WRITE, 2, false},
        {"payload write fails half way", FAULT_WRITE, 4, false},
        {"last write fails", FAULT_WRITE, 7, false},
        {"source read fails", FAULT_READ, 2, false},
        {"replacing the pack fails", FAULT_RENAME, 1, false},
    };
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "de.olp", old);
        TempDir::WriteFile(dir / "big.bin", payload);
        TempDir::WriteFile(dir / "b.txt", "bb");
        Context ctx;
        ctx.SetPath(dir / "de.olp");
        ctx.AddEntry(dir / "big.bin", 17, 0, "");
        ctx.AddEntry(dir / "b.txt", 18, 0, "");
        if (c.bDeleteSource) {
            ASSERT_TRUE(PackRemove(faults, (dir / "b.txt").c_str()));
        }
        faults.Reset();
        if (c.nFailAt) faults.FailAt(c.eOp, c.nFailAt);
        EXPECT_EQ(0, SavePack(faults, &ctx)) << c.pszWhat;
        faults.Reset();
        EXPECT_TRUE(TempDir::ReadFile(dir / "de.olp") == old) << c.pszWhat;
        EXPECT_FALSE(TempDir::Exists(dir / "de.olp.saving")) << c.pszWhat;
        EXPECT_EQ(17, ctx.pEntries[0].nDataSize) << c.pszWhat;
        EXPECT_EQ(18, ctx.pEntries[1].nDataSize) << c.pszWhat;
    }
}

TEST_F(PackFileTest, FailedFirstSaveCreatesNoPack) {
    Context ctx;
    ctx.SetPath(dir / "new.olp");
    ctx.AddEntry(dir / "missing.txt", 1, 0, "");
    EXPECT_EQ(0, SavePack(faults, &ctx));
    EXPECT_FALSE(TempDir::Exists(dir / "new.olp"));
    EXPECT_FALSE(TempDir::Exists(dir / "new.olp.saving"));
}

TEST_F(PackFileTest, FileLengthAndNames) {
    TempDir::WriteFile(dir / "five.txt", "12345");
    TempDir::WriteFile(dir / "empty.txt", "");
    EXPECT_EQ(5, GetFileLength(faults, (dir / "five.txt").c_str()));
    EXPECT_EQ(0, GetFileLength(faults, (dir / "empty.txt").c_str()));
    EXPECT_EQ(-1, GetFileLength(faults, (dir / "missing.txt").c_str()));

    // A source is measured for reading: a read-only file has its length, a folder none.
    TempDir::WriteFile(dir / "locked.txt", "1234567");
    std::filesystem::permissions(TempDir::Native(dir / "locked.txt"), std::filesystem::perms::owner_read);
    struct LengthCase {
        const char* pszName;
        int32_t nLength;
    } lengths[] = {{"five.txt", 5}, {"locked.txt", 7}, {"empty.txt", 0}, {"missing.txt", -1}, {"", -1}};
    for (const LengthCase& c : lengths) EXPECT_EQ(c.nLength, GetSourceLength(faults, (dir / c.pszName).c_str())) << c.pszName;

    struct NameCase {
        const char* pszPath;
        const char* pszBase;
        int bCompressed;
    } cases[] = {
        {"C:\\dir\\", "", 0},
        {"name.txt", "name.txt", 0},
        {"C:\\a\\b\\german.olp.gz", "german.olp.gz", 1},
        {"C:\\a.gz\\german.olp", "german.olp", 0},
        {"german.GZ", "german.GZ", 0},
        {"german.gz.olp", "german.gz.olp", 0},
        {".gz", ".gz", 1},
        {"gz", "gz", 0},
        {"", "", 0},
        {"\\", "", 0},
        {"a/b/c.gz", "a/b/c.gz", 1},
    };
    for (const NameCase& c : cases) {
        char szMutable[64];
        std::snprintf(szMutable, sizeof szMutable, "%s", c.pszPath);
        EXPECT_STREQ(c.pszBase, BaseNameOf(c.pszPath)) << c.pszPath;
        char* pBase = BaseNameOf(szMutable);
        EXPECT_EQ(szMutable + (BaseNameOf(c.pszPath) - c.pszPath), pBase) << c.pszPath;
        EXPECT_EQ(c.bCompressed, IsCompressedPackPath(c.pszPath)) << c.pszPath;
    }
}

}  // namespace

namespace {

std::string EntryName(int i) { return "C:\\src\\file" + std::to_string(i) + ".txt"; }

// The source names of the context's entries, each checked against its position's name.
int CountMatchingEntries(const PackRecord& context, const std::vector<int>& numbers) {
    int nMatching = 0;
    for (size_t i = 0; i < numbers.size() && i < static_cast<size_t>(context.header.nEntries); ++i)
        if (EntryName(numbers[i]) == context.pEntries[i].szSourcePath) ++nMatching;
    return nMatching;
}

// An entry array of thousands of records (megabytes, where large pages back it): reserved room takes
// every growth in place, growth beyond it, removals and a load all keep every record, and the heap's
// free takes the array as every owner of a context frees it.
TEST(EntryArray, ThousandsOfRecordsSurviveReserveGrowRemoveAndLoad) {
    const int nCount = 4000;  // 3 MiB of records
    Context context;
    ResetPackData(&context);
    ASSERT_EQ(1, ReserveEntries(&context, nCount));
    PackEntry* pReserved = context.pEntries;
    std::vector<int> numbers;
    for (int i = 0; i <= nCount; ++i) {
        PackEntry* pEntry = GrowEntries(&context);
        ASSERT_NE(nullptr, pEntry);
        std::snprintf(pEntry->szSourcePath, sizeof pEntry->szSourcePath, "%s", EntryName(i).c_str());
        ++context.header.nEntries;
        numbers.push_back(i);
        if (i < nCount) {
            ASSERT_EQ(pReserved, context.pEntries) << "moved at " << i;
        }
    }
    EXPECT_EQ(nCount + 1, CountMatchingEntries(context, numbers));

    std::vector<int> positions, kept;
    for (int i = 0; i <= nCount; ++i) (i % 3 == 0 ? positions : kept).push_back(i);
    EXPECT_EQ(1, RemoveEntriesAt(&context, positions.data(), static_cast<int>(positions.size()), nullptr));
    ASSERT_EQ(static_cast<int32_t>(kept.size()), context.header.nEntries);
    EXPECT_EQ(static_cast<int>(kept.size()), CountMatchingEntries(context, kept));

    TempDir dir;
    PackImage image;
    for (int i = 0; i < nCount; ++i) image.Add(EntryName(i), "..\\", "x");
    TempDir::WriteFile(dir / "many.olp", image.Bytes());
    context.SetPath(dir / "many.olp");
    ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &context));
    ASSERT_EQ(nCount, context.header.nEntries);
    numbers.pop_back();
    EXPECT_EQ(nCount, CountMatchingEntries(context, numbers));
}

}  // namespace
