// Damaged packs: every prefix of a small plain pack and of its compressed form, and single-byte
// corruptions of its header and records, loaded and installed. Nothing may crash or hang, and no
// installation may report success after writing content other than the pack's own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Under Wine every file operation costs many times more: a sample of the same sweep runs there
// (every SAMPLE-th prefix length, byte value of a number and unexamined byte, every
// SAMPLE_TEXT-th text or flag byte); the whole sweep runs natively.
const size_t SAMPLE = 23;
const size_t SAMPLE_TEXT = 5;
#else
const size_t SAMPLE = 1;
const size_t SAMPLE_TEXT = 1;
#endif

// Every file under a folder, by relative name, but the pack and its decompressed copy.
std::map<std::string, std::string> Written(const std::string& dir) {
    std::map<std::string, std::string> files = TempDir::Files(dir);
    files.erase("lang/sv.olp");
    files.erase("lang/sv.olp.gz");
    return files;
}

std::set<std::string> TopLevel(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(TempDir::Native(dir), ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

enum Outcome {
    REFUSED_AT_LOAD,     // LoadPack said 0
    INSTALL_FAILED,      // InstallPack said 0; what it left behind is whole
    INSTALLED_SAME,      // the undamaged pack's installation, file for file
    INSTALLED_RENAMED,   // every component whole, under a changed name or folder (a name byte was hit)
    SUCCESS_INCOMPLETE,  // reported success with a component missing
    SUCCESS_DIFFERENT,   // reported success with content the pack does not hold
    CUT_SHORT_LEFT,      // reported failure but left a file that is no whole component
    OUTCOME_COUNT
};

const char* OutcomeName(int e) {
    static const char* names[] = {"refused at load",         "installation failed",
                                  "installed as the original", "installed, a name or folder changed",
                                  "success with a component missing", "success with different content",
                                  "failure leaving a cut-short file"};
    return names[e];
}

class DamagedPackSweep : public ::testing::Test {
protected:
    void SetUp() override {
        m_run = m_dir / "run\\";
        TempDir::MakeDir(m_run + "lang");
        TempDir::MakeDir(m_run + "reg");
        m_image.title = "Svenska";
        m_image.Add("C:\\build\\sv\\a.txt", ".\\A\\", std::string(300, 'a') + "\r\nend of a\r\n");
        m_image.Add("C:\\build\\sv\\b.dll", "..\\B\\", NoiseBytes(200, 7));
        m_image.Add("C:\\build\\sv\\c.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Sweep{C}", "third component", 1);
        m_plain = m_image.Bytes();
        m_compressed = Compress(m_plain, 9);
        for (auto& e : m_image.entries) m_payloads.insert(e.payload);

        // Where the undamaged pack puts its components.
        m_reference = {{"lang/A/a.txt", m_image.entries[0].payload},
                       {"B/b.dll", m_image.entries[1].payload},
                       {"reg/C/c.txt", m_image.entries[2].payload}};
        ASSERT_EQ(INSTALLED_SAME, Run(m_plain, "sv.olp"));
        ASSERT_EQ(INSTALLED_SAME, Run(m_compressed, "sv.olp.gz"));
    }

    // Loads and installs one pack image in a fresh folder and says how it ended. The folder holds
    // lang\ (the pack) and reg\ (the registry-rooted target's base) and nothing else before each run.
    Outcome Run(const std::string& bytes, const char* pszName) {
        const std::string pack = m_run + "lang\\" + pszName;
        TempDir::WriteFile(pack, bytes);

        OwnedPack owned;
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", pack.c_str());
        int nLoaded = LoadPack(PlatformFileBackend(), &owned.pack);
        int nResult = 0;
        if (nLoaded) {
            RecordingView view;
            FakeSystem system;
            system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Sweep", m_run + "reg");
            InstallSeam seam{&view, &system};
            nResult = InstallPack(seam, &owned.pack) == INSTALL_OK;
            EXPECT_EQ(0, system.nStarted) << "no command file here: nothing may be started";
        }
        m_last = Written(m_run);
        // Nothing is written beside a compressed pack.
        if (IsCompressedPackPath(pack.c_str())) {
            EXPECT_FALSE(TempDir::Exists(m_run + "lang\\sv.olp"));
        }
        Clean();
        // Nothing is ever written beside the run's folder.
        EXPECT_EQ(std::set<std::string>{"run"}, TopLevel(m_dir.Path()));

        bool bAllWhole = true;
        for (auto& f : m_last) bAllWhole = bAllWhole && m_payloads.count(f.second) == 1;
        Outcome e;
        if (!nLoaded) e = m_last.empty() ? REFUSED_AT_LOAD : CUT_SHORT_LEFT;
        else if (nResult == 0) e = bAllWhole ? INSTALL_FAILED : CUT_SHORT_LEFT;
        else if (m_last == m_reference) e = INSTALLED_SAME;
        else if (!bAllWhole) e = SUCCESS_DIFFERENT;
        else {
            std::multiset<std::string> contents;
            for (auto& f : m_last) contents.insert(f.second);
            e = INSTALLED_RENAMED;
            for (auto& p : m_payloads)
                if (contents.count(p) == 0) e = SUCCESS_INCOMPLETE;
        }
        ++m_counts[e];
        return e;
    }

    // Back to lang\ and reg\ alone, without walking what was not touched (paths as the walk gives
    // them, so that names of any characters go too).
    void Clean() {
        std::error_code ec;
        std::vector<fs::path> extra;
        for (const char* pszDir : {"", "lang\\", "reg\\"}) {
            for (fs::directory_iterator it(TempDir::Native(m_run + pszDir), ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path name = it->path().filename();
                if (*pszDir == '\0' && (name == "lang" || name == "reg")) continue;
                extra.push_back(it->path());
            }
        }
        for (const fs::path& path : extra) fs::remove_all(path, ec);
    }

    // A bad outcome is named with the case and the files it left (the first few of them only).
    void Report(Outcome e, const std::string& what) {
        if (e >= SUCCESS_INCOMPLETE && m_nReported++ < 10) ADD_FAILURE() << what << ": " << OutcomeName(e) << ":" << Files();
    }

    // The files of the last run with their sizes, for a failure's message.
    std::string Files() const {
        std::string s;
        for (auto& f : m_last) s += " " + f.first + " (" + std::to_string(f.second.size()) + " bytes)";
        return s;
    }

    void Print(const char* pszWhat, int nCases) {
        std::printf("[damaged packs] %s: %d cases\n", pszWhat, nCases);
        for (int e = 0; e < OUTCOME_COUNT; ++e)
            if (m_counts[e]) std::printf("[damaged packs]   %-38s %6d\n", OutcomeName(e), m_counts[e]);
    }

    void ExpectNoBadOutcome() {
        EXPECT_EQ(0, m_counts[SUCCESS_DIFFERENT]);
        EXPECT_EQ(0, m_counts[SUCCESS_INCOMPLETE]);
        EXPECT_EQ(0, m_counts[CUT_SHORT_LEFT]);
    }

    void ResetCounts() { std::memset(m_counts, 0, sizeof m_counts); }

    TempDir m_dir;
    std::string m_run;
    PackImage m_image;
    std::string m_plain, m_compressed;
    std::set<std::string> m_payloads;
    std::map<std::string, std::string> m_reference, m_last;
    int m_counts[OUTCOME_COUNT] = {};
    int m_nReported = 0;
};

TEST_F(DamagedPackSweep, EveryPrefixOfThePlainPack) {
    ResetCounts();
    int nCases = 0;
    for (size_t n = 0; n < m_plain.size(); n += SAMPLE, ++nCases) {
        Outcome e = Run(m_plain.substr(0, n), "sv.olp");
        EXPECT_NE(INSTALLED_SAME, e);
        Report(e, "prefix of " + std::to_string(n) + " bytes");
    }
    Print("every prefix of the plain pack", nCases);
    ExpectNoBadOutcome();
}

TEST_F(DamagedPackSweep, EveryPrefixOfTheCompressedPack) {
    ResetCounts();
    int nCases = 0;
    for (size_t n = 0; n < m_compressed.size(); n += SAMPLE, ++nCases) {
        // Without its whole stream a compressed pack never installs: without its records it does not load,
        // and the installation of one cut after its last record fails and leaves nothing.
        Outcome e = Run(m_compressed.substr(0, n), "sv.olp.gz");
        EXPECT_TRUE(e == REFUSED_AT_LOAD || (e == INSTALL_FAILED && m_last.empty())) << OutcomeName(e);
        Report(e, "compressed prefix of " + std::to_string(n) + " bytes");
    }
    Print("every prefix of the compressed pack", nCases);
    ExpectNoBadOutcome();
}

// Each byte of the header and of the three records is changed. The numbers whose every value
// means something (signature, version, count, sizes) take all 255 other values; flags take three;
// text bytes up to one past their terminator take the values that matter to paths and ends of text
// (a bit flip, the high bit, the complement, backslash, dot, zero); the rest, which no reader
// examines (title, header size, reserved word, bytes after a text's end), take their complement.
TEST_F(DamagedPackSweep, SingleByteCorruptionsOfHeaderAndRecords) {
    enum Kind { EVERY_VALUE, FLAG, TEXT, UNEXAMINED };
    std::vector<std::pair<size_t, Kind>> positions;
    for (size_t i = 0; i < PACK_HEADER_SIZE; ++i)
        positions.push_back({i, (i < 4 || (i >= 8 && i < 16)) ? EVERY_VALUE : UNEXAMINED});
    size_t nRecord = PACK_HEADER_SIZE;
    for (auto& e : m_image.entries) {
        const size_t nSize = offsetof(PackEntry, nDataSize), nFlag = offsetof(PackEntry, bRegistryTarget),
                     nTarget = offsetof(PackEntry, szTargetDir);
        for (size_t i = 0; i < PACK_ENTRY_SIZE; ++i) {
            Kind kind;
            if (i >= nSize && i < nFlag) kind = EVERY_VALUE;
            else if (i >= nFlag && i < nTarget) kind = FLAG;
            else if (i < nSize) kind = i <= e.source.size() + 1 ? TEXT : UNEXAMINED;
            else kind = i - nTarget <= e.target.size() + 1 ? TEXT : UNEXAMINED;
            positions.push_back({nRecord + i, kind});
        }
        nRecord += PACK_ENTRY_SIZE + e.payload.size();
    }

    ResetCounts();
    int nCases = 0;
    for (auto& pos : positions) {
        const unsigned char x = static_cast<unsigned char>(m_plain[pos.first]);
        std::vector<unsigned char> values;
        switch (pos.second) {
            case EVERY_VALUE:
                for (size_t v = 0; v < 256; v += SAMPLE) values.push_back(static_cast<unsigned char>(v));
                values.push_back(static_cast<unsigned char>(x ^ 0x01));
                break;
            case FLAG: values = {static_cast<unsigned char>(x ^ 0x01), static_cast<unsigned char>(x ^ 0x80),
                                 static_cast<unsigned char>(x ^ 0xFF)};
                break;
            case TEXT: values = {static_cast<unsigned char>(x ^ 0x01), static_cast<unsigned char>(x ^ 0x80),
                                 static_cast<unsigned char>(x ^ 0xFF), '\\', '.', 0};
                break;
            case UNEXAMINED:
                if (pos.first % SAMPLE == 0) values = {static_cast<unsigned char>(x ^ 0xFF)};
                break;
        }
        if ((pos.second == TEXT || pos.second == FLAG) && pos.first % SAMPLE_TEXT != 0) values.clear();
        std::set<unsigned char> done;
        for (unsigned char v : values) {
            if (v == x || !done.insert(v).second) continue;
            std::string bytes = m_plain;
            bytes[pos.first] = static_cast<char>(v);
            Report(Run(bytes, "sv.olp"), "byte " + std::to_string(pos.first) + " set to " + std::to_string(v));
            ++nCases;
        }
    }
    Print("single-byte corruptions of header and records", nCases);
    ExpectNoBadOutcome();
}

}  // namespace
