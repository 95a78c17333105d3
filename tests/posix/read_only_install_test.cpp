// Packs in a folder that truly cannot be written (a read-only bind mount; root ignores permission bits)
// load and install, plain and compressed, and the folder is left as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <string>

#include "pack/install.h"
#include "pack/pack.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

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

TEST(ReadOnlyFolder, PlainAndCompressedPacksLoadAndInstall) {
    TempDir dir;
    const std::string lang = dir / "Lang\\";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(dir / "App");
    PackImage image;
    image.Add("a.txt", "..\\App\\", "A").Add("b.bin", "..\\App\\Sub\\", NoiseBytes(300000, 5));
    TempDir::WriteFile(lang + "sv.olp", image.Bytes());
    TempDir::WriteFile(lang + "de.olp.gz", Compress(image.Bytes()));
    const auto before = TempDir::Tree(lang);

    ReadOnlyMount mounted(lang);
    ASSERT_TRUE(mounted.ReadOnly()) << "a read-only bind mount needs root";
    for (const char* pszPack : {"sv.olp", "de.olp.gz"}) {
        TempDir::Restore(dir / "App", {});
        OwnedContext owned;
        ASSERT_EQ(1, owned.Load(lang + pszPack)) << pszPack;
        FakeSystem system;
        RecordingView view;
        InstallSeam seam = {&view, &system};
        EXPECT_EQ(1, InstallPack(seam, &owned.context)) << pszPack << ": " << view.lines.back();
        EXPECT_EQ("A", TempDir::ReadFile(dir / "App\\a.txt")) << pszPack;
        EXPECT_TRUE(image.entries[1].payload == TempDir::ReadFile(dir / "App\\Sub\\b.bin")) << pszPack;
        EXPECT_EQ(before, TempDir::Tree(lang)) << pszPack;
    }
}

}  // namespace
