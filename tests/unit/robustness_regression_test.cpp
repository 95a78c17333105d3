// Faults found by the damaged-pack sweep, fault injection and fuzzing, each pinned by the case that showed it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

// A pack whose records and payloads do not fill the file exactly loads (LoadPack does not verify
// the payloads), but its installation writes nothing and fails naming the pack as damaged. Before,
// a lowered count installed two of three components as a success, and a lowered last size
// installed that component cut short as a success (the sweep also found lowered sizes of earlier
// entries that made LoadPack read the next record from inside a payload).
TEST(InstallDamagedLayout, NothingIsWrittenFromAPackThatDoesNotFillItsFile) {
    PackImage image;
    image.Add("C:\\b\\one.txt", ".\\", "first component").Add("C:\\b\\two.txt", ".\\", "second").Add(
        "C:\\b\\three.txt", ".\\", "third component");
    const std::string whole = image.Bytes();
    const size_t nLastSize = whole.size() - 15 - PACK_ENTRY_SIZE + offsetof(PackEntry, nDataSize);

    struct Case {
        const char* pszName;
        std::string bytes;
    } cases[] = {
        {"bytes after the last payload", whole + "x"},
        {"count lowered to 2", whole.substr(0, 12) + Le32(2) + whole.substr(16)},
        {"last size lowered by one", whole.substr(0, nLastSize) + Le32(14) + whole.substr(nLastSize + 4)},
        {"last payload cut short", whole.substr(0, whole.size() - 1)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string pack = dir / "sv.olp";
        TempDir::WriteFile(pack, c.bytes);
        OwnedPack owned;
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", pack.c_str());
        ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &owned.pack)) << c.pszName;

        RecordingView view;
        FakeSystem system;
        InstallSeam seam{&view, &system};
        EXPECT_EQ(INSTALL_PACK_DAMAGED, InstallPack(seam, &owned.pack)) << c.pszName;
        EXPECT_EQ("status 27 " + pack, view.lines.back()) << c.pszName;
        for (const char* pszName : {"one.txt", "two.txt", "three.txt"})
            EXPECT_FALSE(TempDir::Exists(dir / pszName)) << c.pszName << ": " << pszName;
    }

    // The whole pack still installs.
    TempDir dir;
    TempDir::WriteFile(dir / "sv.olp", whole);
    OwnedPack owned;
    std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", (dir / "sv.olp").c_str());
    ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &owned.pack));
    RecordingView view;
    FakeSystem system;
    InstallSeam seam{&view, &system};
    EXPECT_EQ(INSTALL_OK, InstallPack(seam, &owned.pack));
    EXPECT_EQ("third component", TempDir::ReadFile(dir / "three.txt"));
}

// A component whose file cannot be written (here its name is empty, so the output path is the
// target folder itself) no longer lets the run end as a success: the run stops there and fails,
// naming the path it could not write, and writes nothing after it.
TEST(InstallDamagedLayout, AComponentThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    PackImage image;
    image.Add("C:\\b\\", ".\\", "nameless").Add("C:\\b\\after.txt", ".\\", "after");
    const std::string pack = dir / "sv.olp";
    TempDir::WriteFile(pack, image.Bytes());
    OwnedPack owned;
    std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", pack.c_str());
    ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &owned.pack));

    RecordingView view;
    FakeSystem system;
    InstallSeam seam{&view, &system};
    EXPECT_EQ(INSTALL_NOT_WRITTEN, InstallPack(seam, &owned.pack));
    EXPECT_FALSE(TempDir::Exists(dir / "after.txt"));
    EXPECT_EQ("status 8 " + dir.Path(), view.lines.back());
    EXPECT_TRUE(view.Only("status 12").empty());
}

// A component's name is the text after the last backslash of its source path. A name that is not
// a plain file name would be written outside the target directory ("/" separates on Windows too),
// into a drive or a data stream (":"), or onto the directory itself: such a component is not
// written and the run fails there. Found by the sweep: the source "C:" made Wine write a file
// named "C:" that no directory listing could walk.
TEST(InstallDamagedLayout, NamesThatLeaveTheTargetDirectoryAreNotWritten) {
    const char* names[] = {"C:\\b\\../escape.txt", "C:\\b\\..", "C:\\b\\.", "C:", "C:\\b\\a.txt:stream",
                           "C:/b/escape.txt"};
    for (const char* pszSource : names) {
        TempDir dir;
        TempDir::MakeDir(dir / "lang");
        PackImage image;
        image.Add(pszSource, ".\\", "payload").Add("C:\\b\\after.txt", ".\\", "after");
        const std::string pack = dir / "lang\\sv.olp";
        TempDir::WriteFile(pack, image.Bytes());
        OwnedPack owned;
        std::snprintf(owned.pack.szPackagePath, sizeof owned.pack.szPackagePath, "%s", pack.c_str());
        ASSERT_EQ(1, LoadPack(PlatformFileBackend(), &owned.pack)) << pszSource;

        RecordingView view;
        FakeSystem system;
        InstallSeam seam{&view, &system};
        EXPECT_EQ(INSTALL_NOT_WRITTEN, InstallPack(seam, &owned.pack)) << pszSource;
        EXPECT_FALSE(TempDir::Exists(dir / "lang\\after.txt")) << pszSource;
        EXPECT_FALSE(TempDir::Exists(dir / "escape.txt")) << pszSource;
        EXPECT_FALSE(TempDir::Exists(dir / "lang\\b")) << pszSource;
        EXPECT_EQ(1u, view.Only("status 8 " + dir / "lang\\").size()) << pszSource;
    }
}

}  // namespace
