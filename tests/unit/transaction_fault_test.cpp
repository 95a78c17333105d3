// All or nothing under failing disks: every open, read, write, flush, close, rename, deletion and folder
// creation of an installation fails in turn; the run then reports failure and the tree is byte for
// byte as before, or (a failure after the commit point) reports success with every component in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "pack/fileio.h"
#include "pack/install.h"
#include "pack/transaction.h"
#include "tests/support/fake_system.h"
#include "tests/support/file_faults.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

typedef std::map<std::string, std::string> Tree;

// The seam's folder operations, each of which can be made to fail at its nth call.
typedef FakeSystem::FolderOp FolderOp;
const FolderOp FOLDER_CREATE = FakeSystem::FOLDER_CREATE, FOLDER_REMOVE = FakeSystem::FOLDER_REMOVE,
               FOLDER_OP_COUNT = FakeSystem::FOLDER_OP_COUNT;

// One operation that can fail: of the file layer (through its backend) or of the seam's folders.
struct Point {
    const char* pszName;
    FileFaultOp eFileOp;  // FAULT_OP_COUNT: a folder operation
    FolderOp eFolderOp;
};

const Point POINTS[] = {
    {"open", FAULT_OPEN, FOLDER_OP_COUNT},           {"read", FAULT_READ, FOLDER_OP_COUNT},
    {"write", FAULT_WRITE, FOLDER_OP_COUNT},         {"flush", FAULT_FLUSH, FOLDER_OP_COUNT},
    {"close", FAULT_CLOSE, FOLDER_OP_COUNT},         {"rename", FAULT_RENAME, FOLDER_OP_COUNT},
    {"delete", FAULT_REMOVE, FOLDER_OP_COUNT},       {"folder creation", FAULT_OP_COUNT, FOLDER_CREATE},
};
const Point FOLDER_REMOVAL = {"folder removal", FAULT_OP_COUNT, FOLDER_REMOVE};

// A pack that replaces two existing files, creates three folders (one under a registry-rooted
// target), writes new files (the last three, one replaced and two new, announced together), and deletes
// an existing file by a DELETE line of its command file.
TEST(TransactionFaults, EveryFailingOperationLeavesTheTreeAsItWas) {
    TempDir dir;
    const std::string lang = dir / "lang\\", pack = lang + "sv.olp";
    TempDir::MakeDir(lang);
    TempDir::MakeDir(dir / "reg");
    TempDir::WriteFile(lang + "b.txt", NoiseBytes(5000, 7));
    TempDir::WriteFile(lang + "d.txt", "old d");
    TempDir::WriteFile(lang + "old.txt", "deleted by the command file");
    PackImage image;
    image.Add("C:\\b\\a.dll", ".\\A\\", NoiseBytes(70000, 4))
        .Add("C:\\b\\b.txt", ".\\", "new b")
        .Add("C:\\b\\command.cmd", "..\\B\\", "[DELETE]\r\nfiles=1\r\nfile1=" + lang + "old.txt\r\n")
        .Add("C:\\b\\c.txt", "[HKEY_LOCAL_MACHINE]\\Software\\Fault{C}", NoiseBytes(9000, 5), 1)
        .Add("C:\\b\\d.txt", ".\\", "new d")
        .Add("C:\\b\\e.txt", ".\\", "new e")
        .Add("C:\\b\\f.txt", ".\\", "new f");
    TempDir::WriteFile(pack, image.Bytes());
    const Tree before = TempDir::Tree(dir.Path());

    struct Result {
        int nResult;
        Tree tree;
        int nFileOps[FAULT_OP_COUNT];
        int nFolderOps[FOLDER_OP_COUNT];
    };
    // Arms a failure at the nth call of an operation, counted from the start of the installation.
    auto Arm = [](FileFaults& faults, FakeSystem& folders, const Point* pPoint, int nAt) {
        if (!pPoint) return;
        if (pPoint->eFileOp != FAULT_OP_COUNT) faults.FailAt(pPoint->eFileOp, nAt);
        else folders.nFolderFailAt[pPoint->eFolderOp] = nAt;
    };
    // pSecond: a second failure, of another operation (one of the rollback's).
    auto Install = [&](const Point* pPoint, int nAt, const Point* pSecond = nullptr, int nSecondAt = 0) {
        TempDir::Restore(dir.Path(), before);
        OwnedPack owned;
        EXPECT_EQ(1, owned.Load(pack));
        RecordingView view;
        FakeSystem system;
        system.SetRegistry(ROOT_LOCAL_MACHINE, "Software\\Fault", dir / "reg");
        InstallSeam seam{&view, &system};
        Result r{};
        {
            FileFaults faults(system);
            Arm(faults, system, pPoint, nAt);
            Arm(faults, system, pSecond, nSecondAt);
            r.nResult = InstallPack(seam, &owned.pack) == INSTALL_OK;
            for (int i = 0; i < FAULT_OP_COUNT; ++i) r.nFileOps[i] = faults.Count(static_cast<FileFaultOp>(i));
            for (int i = 0; i < FOLDER_OP_COUNT; ++i) r.nFolderOps[i] = system.nFolderCalls[i];
        }
        r.tree = TempDir::Tree(dir.Path());
        // A failure after the commit point, or of a step of the rollback, leaves work for the next
        // start; it is done here.
        RecoverInterruptedInstall(seam, lang.c_str(), nullptr);
        return r;
    };

    const Result reference = Install(nullptr, 0);
    ASSERT_EQ(1, reference.nResult);
    const Tree after = TempDir::Tree(dir.Path());
    ASSERT_EQ(reference.tree, after);
    ASSERT_NE(before, after);
    ASSERT_FALSE(after.count("lang/old.txt"));
    ASSERT_EQ(3, reference.nFolderOps[FOLDER_CREATE]);
    ASSERT_EQ(3, reference.nFileOps[FAULT_RENAME]);

    // The tree after a run whose DELETE line failed: the command file's failure is ignored, so the run
    // succeeds with that one file left in place.
    Tree afterFailedDelete = after;
    afterFailedDelete["lang/old.txt"] = before.at("lang/old.txt");

    std::string table;
    int nPoints = 0, nTotal[3] = {};
    for (const Point& point : POINTS) {
        int nCalls = point.eFileOp != FAULT_OP_COUNT ? reference.nFileOps[point.eFileOp]
                                                     : reference.nFolderOps[point.eFolderOp];
        // failed with the tree restored; succeeded, finished at the next start; succeeded without the deletion
        int nOutcome[3] = {};
        for (int n = 1; n <= nCalls; ++n) {
            SCOPED_TRACE(std::string(point.pszName) + " " + std::to_string(n));
            Result r = Install(&point, n);
            ++nPoints;
            if (r.nResult == 0) {
                ++nOutcome[0];
                EXPECT_EQ("", TempDir::Diff(before, r.tree));
            } else if (TempDir::Tree(dir.Path()) == afterFailedDelete) {
                ++nOutcome[2];
            } else {
                // A failure that leaves the run a success: after the commit line (removing the kept
                // files, closing the journal) or closing the pack it only read. The components are all
                // in place, and the next start finishes what was left.
                ++nOutcome[1];
                for (const char* pszFile : {"lang/A/a.dll", "lang/b.txt", "B/command.cmd", "reg/C/c.txt", "lang/d.txt",
                                            "lang/e.txt", "lang/f.txt"})
                    EXPECT_TRUE(after.at(pszFile) == r.tree[pszFile]) << pszFile;
                EXPECT_EQ("", TempDir::Diff(after, TempDir::Tree(dir.Path())));
            }
        }
        if (point.eFileOp != FAULT_REMOVE && point.eFileOp != FAULT_CLOSE) {
            EXPECT_EQ(0, nOutcome[1]) << point.pszName << " may not fail unnoticed";
        }
        for (int i = 0; i < 3; ++i) nTotal[i] += nOutcome[i];
        char szRow[160];
        std::snprintf(szRow, sizeof szRow, "  %-16s %3d points: %3d failed, tree restored; %d succeeded; %d DELETE ignored\n",
                      point.pszName, nCalls, nOutcome[0], nOutcome[1], nOutcome[2]);
        table += szRow;
    }
    std::printf("[fault injection] installation, %d points: %d failed with the tree restored byte for byte, "
                "%d succeeded all the same (after the commit line, or closing the pack read), %d DELETE line ignored\n%s",
                nPoints, nTotal[0], nTotal[1], nTotal[2], table.c_str());
    EXPECT_LE(nTotal[2], 1);

    // The rollback fails too: a run that fails at its last folder creation has the most to undo, and
    // each rename, deletion and folder removal it makes fails in turn. The status line says the undoing
    // is unfinished, the journal stays, and the next start restores the tree.
    const Point lastFolder = {"folder creation", FAULT_OP_COUNT, FOLDER_CREATE};
    const Point rollbackOps[] = {{"rename", FAULT_RENAME, FOLDER_OP_COUNT}, {"delete", FAULT_REMOVE, FOLDER_OP_COUNT},
                                 FOLDER_REMOVAL};
    const Result failed = Install(&lastFolder, 3);
    ASSERT_EQ(0, failed.nResult);
    int nRollbackPoints = 0;
    for (const Point& second : rollbackOps) {
        int nCalls = second.eFileOp != FAULT_OP_COUNT ? failed.nFileOps[second.eFileOp]
                                                      : failed.nFolderOps[second.eFolderOp];
        for (int n = 1; n <= nCalls; ++n) {
            SCOPED_TRACE(std::string("rollback ") + second.pszName + " " + std::to_string(n));
            Result r = Install(&lastFolder, 3, &second, n);
            EXPECT_EQ(0, r.nResult);
            EXPECT_EQ("", TempDir::Diff(before, TempDir::Tree(dir.Path())));
            ++nRollbackPoints;
        }
    }
    std::printf("[fault injection] rollback of a run failed at its last folder creation, %d points "
                "(renames %d, deletions %d, folder removals %d): every tree restored by the next start\n",
                nRollbackPoints, failed.nFileOps[FAULT_RENAME], failed.nFileOps[FAULT_REMOVE],
                failed.nFolderOps[FOLDER_REMOVE]);
}

}  // namespace
