// Installed languages under management: the record an installation writes and its detection key, uninstallation
// (shared files, changed files, created folders), repair from the very pack installed, and upgrade.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "langtool/core/unattended.h"
#include "pack/pack_crypto.h"
#include "pack/signature.h"
#include "pack/status_ids.h"
#include "tests/support/installed_machine.h"
#include "tests/support/test_bytes.h"

namespace {

typedef std::map<std::string, std::string> State;

// Starts from zlib's initial value 0 and covers the whole content, so the result can be compared
// directly with the checksum a record holds for a file.
uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Looks for the whole event, such as "log 12 Gamma" for id 12, not a part of it. A path must
// therefore be spelled just as the program logs it, separators included.
bool Logged(const RecordingView& view, int nId, const std::string& text) {
    for (const std::string& e : view.events)
        if (e == "log " + std::to_string(nId) + " " + text) return true;
    return false;
}

// Alpha: two files beside the pack's folder, one of them shared with Beta, and one in a folder it makes.
PackImage Alpha() {
    // The packs are installed from the lang folder, so "..\App\" leads to the App folder beside
    // it. The order of the Add calls is also the order of the record's files: a1.txt is 0 and
    // table.dat is 2.
    PackImage image;
    image.title = "Alpha";
    // NoiseBytes has to give the same bytes for the same arguments, since the tests call it again
    // with 70000 and 1 to work out what table.dat should hold.
    image.Add("C:\\b\\a1.txt", "..\\App\\", "alpha one")
        .Add("C:\\b\\shared.txt", "..\\App\\", "shared by alpha")
        .Add("C:\\b\\table.dat", "..\\App\\Tables\\", NoiseBytes(70000, 1));
    return image;
}

// Beta: its own file, the shared one, and one into the folder Alpha made.
PackImage Beta() {
    // The shared file has other content here than in Alpha, so its text shows which of the two
    // packs wrote it last.
    PackImage image;
    image.title = "Beta";
    image.Add("C:\\b\\b1.txt", "..\\App\\", "beta one")
        .Add("C:\\b\\shared.txt", "..\\App\\", "shared by beta")
        .Add("C:\\b\\beta.dat", "..\\App\\Tables\\", NoiseBytes(3000, 2));
    return image;
}

TEST(InstalledLanguage, TheRecordListsWhatTheInstallationWroteAndTheKeyDetectsIt) {
    InstalledMachine m;
    // Made beforehand so that the record names Tables alone as a created folder. Without this, App
    // would have to be listed and removed too.
    TempDir::MakeDir(m.dir / "App");
    EXPECT_FALSE(m.Detected("Alpha"));
    ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));

    InstalledRecord record;
    ASSERT_EQ(RECORD_FOUND, m.Find("ALPHA", &record));  // titles compare without letter case
    EXPECT_EQ("Alpha", record.title);
    EXPECT_EQ(m.lang + "alpha.olp", record.packPath);
    unsigned char digest[SHA256_SIZE];
    // The expected digest is taken from the pack as it lies on disk, because that file is what a
    // later repair has to recognise.
    const std::string packBytes = TempDir::ReadFile(m.lang + "alpha.olp");
    ASSERT_TRUE(CryptoSha256(packBytes.data(), packBytes.size(), digest));
    EXPECT_EQ(HexText(digest, sizeof digest), record.sha256);
    // The length of a UTC time written like "2026-12-18T10:00:00Z".
    EXPECT_EQ(20u, record.date.size());
    // An assertion, not an expectation: a shorter list ends the test here instead of being indexed
    // past its end below.
    ASSERT_EQ(3u, record.files.size());
    EXPECT_EQ(m.dir / "App\\a1.txt", record.files[0].path);
    EXPECT_EQ(9, record.files[0].nSize);
    EXPECT_EQ(Crc("alpha one"), record.files[0].nCrc);
    EXPECT_EQ(m.dir / "App\\Tables\\table.dat", record.files[2].path);
    EXPECT_EQ(Crc(NoiseBytes(70000, 1)), record.files[2].nCrc);
    ASSERT_EQ(1u, record.folders.size());  // App was there; Tables was made
    EXPECT_EQ(m.dir / "App\\Tables", record.folders[0]);
    EXPECT_EQ(m.records.Path() + RecordFileName("Alpha"), record.listPath);

    EXPECT_TRUE(m.Detected("Alpha"));
    EXPECT_EQ("alpha.olp", m.DetectionValue("Alpha", INSTALLED_VALUE_PACK));
    EXPECT_EQ(m.lang + "alpha.olp", m.DetectionValue("Alpha", INSTALLED_VALUE_PACK_PATH));
    EXPECT_EQ(record.sha256, m.DetectionValue("Alpha", INSTALLED_VALUE_SHA256));
    EXPECT_EQ(record.date, m.DetectionValue("Alpha", INSTALLED_VALUE_DATE));
    EXPECT_EQ(record.listPath, m.DetectionValue("Alpha", INSTALLED_VALUE_FILE_LIST));
    // A finished installation must leave no journal behind.
    EXPECT_TRUE(TempDir::Tree(m.journals.Path()).empty());
}

TEST(InstalledLanguage, AnAccountThatCannotWriteTheMachinesKeyIsDetectedUnderItsOwn) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    TempDir::WriteFile(m.lang + "alpha.olp", Alpha().Bytes());
    OwnedPack owned;
    ASSERT_EQ(1, owned.Load(m.lang + "alpha.olp"));
    RecordingView view;
    // The system is built by hand here, since the machine's key has to be made read-only before
    // the installation runs. The same seam then serves the uninstallation, which must find the key
    // under the current user.
    FakeSystem system;
    m.Equip(system);
    system.readOnlyRoots = {ROOT_LOCAL_MACHINE};
    InstallSeam seam{&view, &system};
    ASSERT_EQ(INSTALL_OK, InstallPack(seam, &owned.pack));
    EXPECT_FALSE(system.RegistryKeyExists(ROOT_LOCAL_MACHINE, DetectionKeyPath("Alpha")));
    // The fallback moves the detection key alone; the list file it points to still lies in the
    // usual records folder.
    EXPECT_EQ(m.records.Path() + RecordFileName("Alpha"),
              system.RegistryText(ROOT_CURRENT_USER, DetectionKeyPath("Alpha"), INSTALLED_VALUE_FILE_LIST));
    EXPECT_EQ(UNINSTALL_OK, UninstallLanguage(seam, m.lang.c_str(), "Alpha"));
    EXPECT_FALSE(system.RegistryKeyExists(ROOT_CURRENT_USER, DetectionKeyPath("Alpha")));
}

// Two languages sharing a file and a folder, uninstalled in either order: each uninstallation leaves the other
// whole, and after both nothing of either is left, the folder they made included.
TEST(InstalledLanguage, SharedFilesAndFoldersStayWithTheLanguageStillInstalled) {
    // Both orders are needed because the languages are not alike: Alpha made Tables and Beta wrote
    // shared.txt last, so each order has to hand over something different.
    const struct Order {
        const char* pszFirst;
        const char* pszSecond;
    } orders[] = {{"Alpha", "Beta"}, {"Beta", "Alpha"}};
    for (const Order& order : orders) {
        SCOPED_TRACE(std::string("uninstalled first: ") + order.pszFirst);
        InstalledMachine m;
        TempDir::MakeDir(m.dir / "App");
        // A file neither pack knows, which must survive both uninstallations and which keeps App
        // from being empty.
        TempDir::WriteFile(m.dir / "App\\user.txt", "the user's own");
        const State before = m.State();
        ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));
        ASSERT_EQ(INSTALL_OK, m.Install("beta.olp", Beta()));
        const std::string packs[] = {m.lang + "alpha.olp", m.lang + "beta.olp"};

        ASSERT_EQ(UNINSTALL_OK, m.Uninstall(order.pszFirst));
        const bool bAlphaGone = std::string(order.pszFirst) == "Alpha";
        // Both sides turn with the order. With Beta first, bAlphaGone is false, so a1.txt must
        // still exist, while the negated lines below require b1.txt and beta.dat to be gone.
        EXPECT_EQ(bAlphaGone, !TempDir::Exists(m.dir / "App\\a1.txt"));
        EXPECT_EQ(bAlphaGone, !TempDir::Exists(m.dir / "App\\Tables\\table.dat"));
        EXPECT_EQ(!bAlphaGone, !TempDir::Exists(m.dir / "App\\b1.txt"));
        EXPECT_EQ(!bAlphaGone, !TempDir::Exists(m.dir / "App\\Tables\\beta.dat"));
        // Beta was installed second, so its text stands in either order. When Beta goes first, the
        // file is not turned back to Alpha's text, and Alpha's uninstallation must later delete it
        // rather than keep it as a changed file.
        EXPECT_EQ("shared by beta", TempDir::ReadFile(m.dir / "App\\shared.txt"));
        EXPECT_FALSE(m.Detected(order.pszFirst));
        EXPECT_TRUE(m.Detected(order.pszSecond));
        InstalledRecord rest;
        ASSERT_EQ(RECORD_FOUND, m.Find(order.pszSecond, &rest));
        ASSERT_EQ(1u, rest.folders.size());
        // Beta found Tables already made by Alpha. If Alpha goes first, Beta's record must still
        // name the folder, or nothing would remove it at the end.
        EXPECT_EQ(m.dir / "App\\Tables", rest.folders[0]);

        ASSERT_EQ(UNINSTALL_OK, m.Uninstall(order.pszSecond));
        for (const std::string& pack : packs) TempDir::WriteFile(pack, "");  // the packs stay; compare the rest
        State after = m.State();
        after.erase("dir/lang/alpha.olp");
        after.erase("dir/lang/beta.olp");
        // Equality with the first snapshot shows that shared.txt and Tables are gone and that
        // user.txt is untouched.
        EXPECT_EQ("", TempDir::Diff(before, after));
        EXPECT_FALSE(m.Detected(order.pszSecond));
        EXPECT_TRUE(TempDir::Tree(m.journals.Path()).empty());
    }
}

TEST(InstalledLanguage, AFileChangedAfterInstallingIsKeptAndNamedInTheLog) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));
    const std::string changed = m.dir / "App\\Tables\\table.dat";
    std::string bytes = NoiseBytes(70000, 1);
    // One flipped bit leaves the size at 70000, so a comparison of sizes would miss the change and
    // the checksum has to find it.
    bytes[40000] ^= 1;  // same size, other bytes
    TempDir::WriteFile(changed, bytes);
    RecordingView view;
    // Keeping a changed file is not a failure: the outcome is still OK, and the record and its key
    // go although the file stays.
    ASSERT_EQ(UNINSTALL_OK, m.Uninstall("Alpha", &view));
    EXPECT_EQ(bytes, TempDir::ReadFile(changed));
    EXPECT_TRUE(Logged(view, IDS_LOG_KEPT_CHANGED, changed)) << ::testing::PrintToString(view.events);
    EXPECT_TRUE(Logged(view, IDS_LOG_DELETED, m.dir / "App\\a1.txt"));
    EXPECT_FALSE(TempDir::Exists(m.dir / "App\\a1.txt"));
    EXPECT_TRUE(TempDir::Exists(m.dir / "App\\Tables\\"));  // not empty: it stays
    EXPECT_FALSE(m.Detected("Alpha"));
    InstalledRecord record;
    EXPECT_EQ(RECORD_NONE, m.Find("Alpha", &record));
}

TEST(InstalledLanguage, ATitleNotInstalledChangesNothing) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));
    const State before = m.State();
    RecordingView view;
    EXPECT_EQ(UNINSTALL_NOT_INSTALLED, m.Uninstall("Gamma", &view));
    EXPECT_TRUE(Logged(view, IDS_LOG_NOT_INSTALLED, "Gamma"));
    EXPECT_EQ(REPAIR_NOT_INSTALLED, m.Repair("Gamma"));
    // One comparison covers both calls above, the uninstallation and the repair.
    EXPECT_EQ("", TempDir::Diff(before, m.State()));
    EXPECT_EQ(EXIT_NOT_INSTALLED, UninstallExitCode(UNINSTALL_NOT_INSTALLED));
    EXPECT_EQ(EXIT_NOT_INSTALLED, RepairExitCode(REPAIR_NOT_INSTALLED));
    // The literal fixes the number that callers of the program see, so that changing the constant
    // fails here.
    EXPECT_EQ(1605, EXIT_NOT_INSTALLED);
    // A record that is not whole is no installation to act on, nor one to call absent.
    InstalledRecord record;
    ASSERT_EQ(RECORD_FOUND, m.Find("Alpha", &record));
    std::string text = TempDir::ReadFile(record.listPath);
    // Half of the list file is cut away while the key stays. The uninstallation must report the
    // damage and delete nothing, as a partial list could not say which files belong to the
    // language.
    TempDir::WriteFile(record.listPath, text.substr(0, text.size() / 2));
    EXPECT_EQ(UNINSTALL_RECORD_DAMAGED, m.Uninstall("Alpha"));
    EXPECT_TRUE(TempDir::Exists(m.dir / "App\\a1.txt"));
}

// Repair: deleted and changed files written again from the very pack installed; a pack changed, gone or refused
// by the policy ends with the source unusable and nothing changed.
TEST(InstalledLanguage, RepairWritesFromTheVeryPackInstalledOrChangesNothing) {
    // What happens to the pack between installation and repair. The last value leaves the pack's
    // bytes alone and changes the policy it is judged by.
    enum PackChange { PACK_AS_INSTALLED, PACK_BYTE_CHANGED, PACK_GONE, PACK_UNSIGNED_UNDER_POLICY };
    // One row is one fresh machine: bDelete removes a1.txt, bChange overwrites table.dat. The row
    // with nothing to repair and no pack expects success, because the pack is needed just when a
    // file has to be written.
    const struct Case {
        const char* pszName;
        bool bDelete, bChange;
        PackChange ePack;
        RepairOutcome eExpected;
    } cases[] = {
        {"a deleted file", true, false, PACK_AS_INSTALLED, REPAIR_OK},
        {"a changed file", false, true, PACK_AS_INSTALLED, REPAIR_OK},
        {"both", true, true, PACK_AS_INSTALLED, REPAIR_OK},
        {"nothing to repair, pack gone", false, false, PACK_GONE, REPAIR_OK},
        {"pack changed", true, true, PACK_BYTE_CHANGED, REPAIR_SOURCE_UNUSABLE},
        {"pack gone", true, false, PACK_GONE, REPAIR_SOURCE_UNUSABLE},
        {"pack refused by the policy", false, true, PACK_UNSIGNED_UNDER_POLICY, REPAIR_SOURCE_UNUSABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        InstalledMachine m;
        TempDir::MakeDir(m.dir / "App");
        ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));
        // The state a successful repair must bring back exactly.
        const State installed = m.State();
        if (c.bDelete) std::remove(TempDir::Native(m.dir / "App\\a1.txt").c_str());
        if (c.bChange) TempDir::WriteFile(m.dir / "App\\Tables\\table.dat", "overwritten");
        const std::string pack = m.lang + "alpha.olp";
        if (c.ePack == PACK_BYTE_CHANGED) {
            std::string bytes = TempDir::ReadFile(pack);
            // The length stays the same but the SHA-256 no longer matches the recorded one, so the
            // pack is not the one installed.
            bytes[bytes.size() - 1] ^= 1;
            TempDir::WriteFile(pack, bytes);
        } else if (c.ePack == PACK_GONE) {
            std::remove(TempDir::Native(pack).c_str());
        } else if (c.ePack == PACK_UNSIGNED_UNDER_POLICY) {
            FakeSystem system;
            m.Equip(system);
            // Set after the installation, so that the repair alone meets the policy. The value is
            // a little-endian DWORD of 1; the length 4 is given because a plain literal would end
            // at its first zero byte.
            system.SetRegistryValue(ROOT_LOCAL_MACHINE, POLICY_KEY_PATH, POLICY_REQUIRE_SIGNED, REGTYPE_DWORD,
                                    std::string("\1\0\0\0", 4));
        }
        // Taken after the damage, pack included: a refused repair must leave even the damaged
        // files as they are, with no partial restoring.
        const State damaged = m.State();
        RecordingView view;
        EXPECT_EQ(c.eExpected, m.Repair("Alpha", &view));
        if (c.eExpected == REPAIR_OK) {
            State now = m.State();
            // Repair does not bring the pack itself back, so its entry is put into the map before
            // comparing; otherwise the missing pack would show as a difference.
            if (c.ePack == PACK_GONE) now["dir/lang/alpha.olp"] = installed.at("dir/lang/alpha.olp");
            EXPECT_EQ("", TempDir::Diff(installed, now));
            if (c.bDelete) {
                EXPECT_TRUE(Logged(view, IDS_LOG_RESTORED, m.dir / "App\\a1.txt"));
            }
        } else {
            EXPECT_EQ("", TempDir::Diff(damaged, m.State()));
        }
        // Holds for the refused repairs too: the language stays installed and can be repaired once
        // its pack is usable.
        EXPECT_TRUE(m.Detected("Alpha"));
        EXPECT_TRUE(TempDir::Tree(m.journals.Path()).empty());
    }
    EXPECT_EQ(1612, RepairExitCode(REPAIR_SOURCE_UNUSABLE));
}

// Upgrade: a newer pack of the title replaces the record; the old pack's files the new one does not write go
// when unchanged (a changed one stays, logged), and so does a folder only they were in.
TEST(InstalledLanguage, AnUpgradeRemovesTheOldPacksStaleFilesUnlessChanged) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    // Each file meets a different fate in the upgrade: keep.txt is overwritten, stale.txt deleted,
    // edited.txt kept for its changed content, and old.dat deleted together with its folder.
    PackImage v1;
    v1.title = "Alpha";
    v1.Add("C:\\b\\keep.txt", "..\\App\\", "keep v1")
        .Add("C:\\b\\stale.txt", "..\\App\\", "stale")
        .Add("C:\\b\\edited.txt", "..\\App\\", "edited by the user later")
        .Add("C:\\b\\old.dat", "..\\App\\Old\\", "in a folder only v1 uses");
    ASSERT_EQ(INSTALL_OK, m.Install("alpha-1.olp", v1));
    TempDir::WriteFile(m.dir / "App\\edited.txt", "the user's edit");
    PackImage v2;
    v2.title = "alpha";  // the same title in other letters
    v2.Add("C:\\b\\keep.txt", "..\\App\\", "keep v2").Add("C:\\b\\new.txt", "..\\App\\", "new in v2");
    RecordingView view;
    ASSERT_EQ(INSTALL_OK, m.Install("alpha-2.olp", v2, &view));

    EXPECT_EQ("keep v2", TempDir::ReadFile(m.dir / "App\\keep.txt"));
    EXPECT_EQ("new in v2", TempDir::ReadFile(m.dir / "App\\new.txt"));
    EXPECT_FALSE(TempDir::Exists(m.dir / "App\\stale.txt"));
    EXPECT_FALSE(TempDir::Exists(m.dir / "App\\Old\\"));
    EXPECT_EQ("the user's edit", TempDir::ReadFile(m.dir / "App\\edited.txt"));
    EXPECT_TRUE(Logged(view, IDS_LOG_KEPT_CHANGED, m.dir / "App\\edited.txt"));
    InstalledRecord record;
    ASSERT_EQ(RECORD_FOUND, m.Find("Alpha", &record));
    EXPECT_EQ(m.lang + "alpha-2.olp", record.packPath);
    // The new record lists what v2 wrote and nothing else. The edited file kept from v1 belongs to
    // no record any more, which is why the uninstallation below leaves it.
    ASSERT_EQ(2u, record.files.size());
    EXPECT_EQ(m.dir / "App\\keep.txt", record.files[0].path);
    // One list file, not one for "Alpha" and another for "alpha", since its name does not depend
    // on letter case.
    EXPECT_EQ(1u, TempDir::Tree(m.records.Path()).size());
    EXPECT_EQ("alpha-2.olp", m.DetectionValue("Alpha", INSTALLED_VALUE_PACK));

    // And the upgraded language uninstalls whole, the user's edit aside.
    ASSERT_EQ(UNINSTALL_OK, m.Uninstall("ALPHA"));
    EXPECT_FALSE(TempDir::Exists(m.dir / "App\\keep.txt"));
    EXPECT_FALSE(TempDir::Exists(m.dir / "App\\new.txt"));
    EXPECT_TRUE(TempDir::Exists(m.dir / "App\\edited.txt"));
    EXPECT_TRUE(TempDir::Tree(m.records.Path()).empty());
}

// A run that fails leaves the record, its key and the old pack's files as they were: here an upgrade whose
// last component cannot be written (a folder stands at its path).
TEST(InstalledLanguage, AFailedUpgradeLeavesTheOldRecordAndItsFiles) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", Alpha()));
    // Made after Alpha is installed and before the snapshot, so the folder is part of the state
    // that must be found again.
    TempDir::MakeDir(m.dir / "App\\blocked.txt");
    PackImage v2;
    v2.title = "Alpha";
    // a1.txt comes before the component that fails, so the comparison also shows that it reads
    // "alpha one" again and not the v2 text.
    v2.Add("C:\\b\\a1.txt", "..\\App\\", "alpha one, v2").Add("C:\\b\\blocked.txt", "..\\App\\", "cannot be written");
    const State before = m.State();
    State expected = before;
    expected.erase("dir/lang/alpha-2.olp");
    // Which failure is reported does not matter here, just that the run does not claim success.
    EXPECT_NE(INSTALL_OK, m.Install("alpha-2.olp", v2));
    State now = m.State();
    // The newer pack was put into the lang folder for this run, after the snapshot, so it is left
    // out of the comparison.
    now.erase("dir/lang/alpha-2.olp");
    EXPECT_EQ("", TempDir::Diff(expected, now));
    EXPECT_TRUE(m.Detected("Alpha"));
    EXPECT_TRUE(TempDir::Tree(m.journals.Path()).empty());
}

// A file the command file's DELETE line removed is not recorded, and uninstalling does not bring back what
// that line deleted.
TEST(InstalledLanguage, WhatTheCommandFileDeletedIsNotRecordedNorBroughtBack) {
    InstalledMachine m;
    TempDir::MakeDir(m.dir / "App");
    TempDir::WriteFile(m.dir / "App\\old.txt", "the user's old file");
    PackImage image;
    image.title = "Alpha";
    // The command file travels in the pack and deletes two files: temp.txt, which this same pack
    // brings, and old.txt, which was the user's. In building its text, "/" binds tighter than "+",
    // so the paths are joined before the lines are.
    image.Add("C:\\b\\temp.txt", "..\\App\\", "deleted by the command file")
        .Add("C:\\b\\kept.txt", "..\\App\\", "kept")
        .Add("C:\\b\\command.cmd", "..\\App\\",
             "[DELETE]\r\nfiles=2\r\nfile1=" + m.dir / "App\\temp.txt" + "\r\nfile2=" + m.dir / "App\\old.txt" + "\r\n");
    ASSERT_EQ(INSTALL_OK, m.Install("alpha.olp", image));
    InstalledRecord record;
    ASSERT_EQ(RECORD_FOUND, m.Find("Alpha", &record));
    // Three components were added, but temp.txt was gone by the end of the run, so kept.txt moves
    // up to index 0.
    ASSERT_EQ(2u, record.files.size());
    EXPECT_EQ(m.dir / "App\\kept.txt", record.files[0].path);
    EXPECT_EQ(m.dir / "App\\command.cmd", record.files[1].path);
    ASSERT_EQ(UNINSTALL_OK, m.Uninstall("Alpha"));
    // App stays, as it was there before the installation, but is empty: old.txt does not return.
    // The keys lack the "dir/" prefix because this tree starts at the folder itself.
    const State expected = {{"App/", ""}, {"lang/", ""}, {"lang/alpha.olp", image.Bytes()}};
    EXPECT_EQ("", TempDir::Diff(expected, TempDir::Tree(m.dir.Path())));
}

TEST(InstalledLanguage, TheListFileReadsBackAndRefusesWhatIsNotWhole) {
    InstalledRecord r;
    r.title = "Svenska";
    r.packPath = "C:\\Packs\\sv.olp";
    r.sha256 = std::string(64, 'a');
    r.date = "2026-12-18T10:00:00Z";
    r.folders = {"C:\\App\\New"};
    // Chosen for the edges of the format: a checksum too large for a signed 32-bit number, a path
    // with a space in it, and an empty file with size and checksum 0.
    r.files = {{"C:\\App\\New\\a.txt", 12, 0xdeadbeef}, {"C:\\App\\b c.txt", 0, 0}};
    const std::string text = RecordText(r);
    InstalledRecord back;
    ASSERT_TRUE(ParseRecord(text, &back));
    // Comparing the written texts covers the fields that RecordText writes without naming them one
    // by one.
    EXPECT_EQ(text, RecordText(back));
    // The cuts run from an empty text to one that lacks just its last three characters, so even a
    // nearly complete list must be refused.
    for (size_t nCut : {size_t(0), size_t(10), text.size() / 2, text.size() - 3}) {
        SCOPED_TRACE(nCut);
        EXPECT_FALSE(ParseRecord(text.substr(0, nCut), &back));
    }
    std::string changed = text;
    // The first "12" becomes "92", which keeps the text's length and its lines, yet the record
    // must still be refused.
    changed[changed.find("12")] = '9';
    EXPECT_FALSE(ParseRecord(changed, &back));
    // A backslash cannot be in a key's name; the list file's name depends on the title alone, not its letter case.
    EXPECT_EQ(INSTALLED_KEY "\\a_b", DetectionKeyPath("a\\b"));
    EXPECT_EQ(RecordFileName("Svenska"), RecordFileName("SVENSKA"));
    EXPECT_NE(RecordFileName("Svenska"), RecordFileName("Svenska 2"));
}

}  // namespace
