// The layout check loading, installing and the pack tool share: what each depth of walk calls whole, for
// the plain and the compressed form of the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_layout.h"
#include "pack/pack_source.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

// Keeps what a walk hands out: the records, and the payloads asked for (every one).
class Collector : public LayoutVisitor {
public:
    std::vector<std::string> payloads;
    RecordAnswer OnRecord(int32_t, const PackEntry&) override {
        payloads.emplace_back();
        return READ_PAYLOAD;
    }
    bool OnPayload(const void* pData, size_t nBytes) override {
        payloads.back().append(static_cast<const char*>(pData), nBytes);
        return true;
    }
};

LayoutWalk Walk(const std::string& path, LayoutDepth eDepth, Collector* pCollector, SourceState* pState) {
    PackSource source;
    EXPECT_TRUE(source.Open(PlatformFileBackend(), path.c_str())) << path;
    unsigned char piece[3];  // payloads of several pieces
    LayoutWalk walk = WalkPackLayout(source, eDepth, *pCollector, piece, sizeof piece);
    *pState = source.State();
    return walk;
}

TEST(PackLayout, EachDepthJudgesEveryFormAlike) {
    PackImage image;
    image.Add("C:\\b\\one.txt", ".\\", "first").Add("C:\\b\\two.txt", ".\\", "").Add("C:\\b\\three.txt", ".\\", "abcd");
    const std::string whole = image.Bytes();
    const size_t nLastRecord = whole.size() - 4 - PACK_ENTRY_SIZE;
    const size_t nLastSize = nLastRecord + offsetof(PackEntry, nDataSize);
    struct Case {
        const char* pszWhat;
        std::string bytes;
        LayoutStatus eRecords;  // what loading finds
        LayoutStatus eWhole;    // what installing and verifying find
        int32_t nEntry;         // where the whole walk stopped
        int64_t nFound;         // the bytes of a header or payload cut short that were there
    } cases[] = {
        {"whole", whole, LAYOUT_OK, LAYOUT_OK, 3, 0},
        // The one point where the depths differ: a last payload cut short loads, and is damage to install.
        {"last payload cut short", whole.substr(0, whole.size() - 2), LAYOUT_OK, LAYOUT_PAYLOAD_CUT_SHORT, 2, 2},
        {"last payload missing", whole.substr(0, whole.size() - 4), LAYOUT_OK, LAYOUT_PAYLOAD_CUT_SHORT, 2, 0},
        {"bytes after the last payload", whole + "x", LAYOUT_OK, LAYOUT_BYTES_FOLLOW, 3, 0},
        {"last size lowered", whole.substr(0, nLastSize) + Le32(3) + whole.substr(nLastSize + 4), LAYOUT_OK,
         LAYOUT_BYTES_FOLLOW, 3, 0},
        // An earlier payload cut short leaves no room for the records after it: no depth lets it through.
        {"first payload cut short", whole.substr(0, PACK_HEADER_SIZE + PACK_ENTRY_SIZE + 2), LAYOUT_PAYLOAD_CUT_SHORT,
         LAYOUT_PAYLOAD_CUT_SHORT, 0, 2},
        {"last record cut short", whole.substr(0, nLastRecord + 779), LAYOUT_RECORD_CUT_SHORT,
         LAYOUT_RECORD_CUT_SHORT, 2, 0},
        {"last size negative", whole.substr(0, nLastSize) + Le32(0xFFFFFFFF) + whole.substr(nLastSize + 4),
         LAYOUT_NEGATIVE_SIZE, LAYOUT_NEGATIVE_SIZE, 2, 0},
        {"header cut short", whole.substr(0, 119), LAYOUT_HEADER_CUT_SHORT, LAYOUT_HEADER_CUT_SHORT, -1, 119},
        {"empty", "", LAYOUT_HEADER_CUT_SHORT, LAYOUT_HEADER_CUT_SHORT, -1, 0},
        {"wrong signature", Le32(PACK_SIGNATURE + 1) + whole.substr(4), LAYOUT_NOT_A_PACK, LAYOUT_NOT_A_PACK, -1, 0},
        {"version 2", whole.substr(0, 8) + Le32(2) + whole.substr(12), LAYOUT_OTHER_VERSION, LAYOUT_OTHER_VERSION, -1,
         0},
        {"no entries", whole.substr(0, 12) + Le32(0) + whole.substr(16), LAYOUT_NO_ENTRIES, LAYOUT_NO_ENTRIES, -1, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "p.olp", c.bytes);
        TempDir::WriteFile(dir / "p.olp.gz", Compress(c.bytes));
        for (const std::string& path : {dir / "p.olp", dir / "p.olp.gz"}) {
            SourceState eState;
            Collector loaded, installed;
            EXPECT_EQ(c.eRecords, Walk(path, LAYOUT_RECORDS, &loaded, &eState).eStatus) << c.pszWhat << ", " << path;
            LayoutWalk walk = Walk(path, LAYOUT_WHOLE, &installed, &eState);
            EXPECT_EQ(c.eWhole, walk.eStatus) << c.pszWhat << ", " << path;
            EXPECT_EQ(c.nEntry, walk.nEntry) << c.pszWhat << ", " << path;
            EXPECT_EQ(c.nFound, walk.nBytesFound) << c.pszWhat << ", " << path;
            // The compressed stream itself is whole: nothing is blamed on it.
            EXPECT_EQ(SOURCE_READING, eState) << c.pszWhat << ", " << path;
            if (c.eWhole == LAYOUT_OK) {
                EXPECT_EQ(std::vector<std::string>({"first", "", "abcd"}), installed.payloads) << path;
            }
        }
    }
}

// What only the end of a stream shows is no concern of loading; the whole walk finds it, and the source says
// what was wrong with the stream.
TEST(PackLayout, StreamDamageBehindTheLastRecordShowsOnlyToTheWholeWalk) {
    PackImage image;
    image.Add("C:\\b\\one.txt", ".\\", NoiseBytes(5000, 3));
    const std::string compressed = Compress(image.Bytes());
    std::string wrongCheck = compressed;
    wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
    struct Case {
        const char* pszWhat;
        std::string bytes;
        LayoutStatus eWhole;
        SourceState eState;
    } cases[] = {
        {"wrong check value", wrongCheck, LAYOUT_BYTES_FOLLOW, SOURCE_DAMAGED},
        {"stream cut short in the payload", compressed.substr(0, compressed.size() - 40), LAYOUT_PAYLOAD_CUT_SHORT,
         SOURCE_CUT_SHORT},
        {"stream cut short in its check value", compressed.substr(0, compressed.size() - 2), LAYOUT_BYTES_FOLLOW,
         SOURCE_CUT_SHORT},
        // The stream is whole, but the file goes on after it.
        {"text after the stream", compressed + "trailing text", LAYOUT_BYTES_FOLLOW, SOURCE_READING},
        {"a second stream after it", compressed + Compress("more"), LAYOUT_BYTES_FOLLOW, SOURCE_READING},
        {"one byte after it", compressed + std::string(1, '\0'), LAYOUT_BYTES_FOLLOW, SOURCE_READING},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TempDir::WriteFile(dir / "p.olp.gz", c.bytes);
        SourceState eState;
        Collector loaded, installed;
        EXPECT_EQ(LAYOUT_OK, Walk(dir / "p.olp.gz", LAYOUT_RECORDS, &loaded, &eState).eStatus) << c.pszWhat;
        EXPECT_EQ(SOURCE_READING, eState) << c.pszWhat;
        EXPECT_EQ(c.eWhole, Walk(dir / "p.olp.gz", LAYOUT_WHOLE, &installed, &eState).eStatus) << c.pszWhat;
        EXPECT_EQ(c.eState, eState) << c.pszWhat;
    }
}

}  // namespace
