// Packs in a folder that truly cannot be written (a read-only bind mount; root ignores permission bits)
// load and install, plain and compressed, and the folder is left as it was.
#include <gtest/gtest.h>

#include <string>

#include "pack/install.h"
#include "pack/pack.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/read_only_mount.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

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
        OwnedPack owned;
        ASSERT_EQ(1, owned.Load(lang + pszPack)) << pszPack;
        FakeSystem system;
        RecordingView view;
        InstallSeam seam = {&view, &system};
        EXPECT_EQ(INSTALL_OK, InstallPack(seam, &owned.pack)) << pszPack << ": " << view.lines.back();
        EXPECT_EQ("A", TempDir::ReadFile(dir / "App\\a.txt")) << pszPack;
        EXPECT_TRUE(image.entries[1].payload == TempDir::ReadFile(dir / "App\\Sub\\b.bin")) << pszPack;
        EXPECT_EQ(before, TempDir::Tree(lang)) << pszPack;
    }
}

}  // namespace
