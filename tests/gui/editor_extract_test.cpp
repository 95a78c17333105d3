// The editor's Extract: the progress dialog, its worker, and the refusal to close while it runs.
#include <cstdlib>

#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "tests/gui/editor_fixture.h"
#include "tests/gui/signing_policy.h"

using editor::Session;

namespace {

// A pack with a component and a command file whose RUN command records and sleeps.
std::string MakeExtractPack(Session& s, DWORD nSleep) {
    // Both component files and the log live in the session's folder, so each test starts without a
    // log and can take a missing run.log as proof that nothing was started.
    const std::string log = s.dir / "run.log";
    TempDir::WriteFile(s.dir / "a.dll", "payload");
    // The RUN section names one command: the recorder in quotes, then the log path, the sleep in
    // milliseconds and the word ran. With nSleep 2500 the command ends in --sleep=2500 ran. The
    // tests look for "start" and "end" in the log to tell whether the command is still running.
    TempDir::WriteFile(s.dir / "command.cmd",
                       "[RUN]\r\nfiles=1\r\nfile1=\"" + gui::BinDir() + "recorder.exe\" " + log + " --sleep=" + std::to_string(nSleep) +
                           " ran\r\n");
    PackRecord context{};
    const std::string packPath = s.dir / "x.olp";
    lstrcpynA(context.szPackagePath, packPath.c_str(), sizeof context.szPackagePath);
    lstrcpyA(context.header.szTitle, "Extract me");
    // The count has to agree with the array allocated below and with the loop that fills it; all
    // three are 2.
    context.header.nEntries = 2;
    // calloc zeroes the entries, so bRegistryTarget, which is not set here, stays 0 and both
    // targets are relative directories.
    context.pEntries = static_cast<PackEntry*>(std::calloc(2, sizeof(PackEntry)));
    const std::string sources[2] = {s.dir / "a.dll", s.dir / "command.cmd"};
    for (int i = 0; i < 2; ++i) {
        lstrcpyA(context.pEntries[i].szSourcePath, sources[i].c_str());
        // The length is read from the file on disk, so both files must be written before this
        // loop.
        context.pEntries[i].nDataSize = GetFileLength(PlatformFileBackend(), sources[i].c_str());
        lstrcpyA(context.pEntries[i].szTargetDir, "out\\");
    }
    // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(1, SavePack(PlatformFileBackend(), &context));
    std::free(context.pEntries);
    return packPath;
}

// A destroyed window counts as hidden too, so the waits below end whether the dialog is only
// hidden or already gone.
bool Hidden(HWND hwnd) { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); }

}  // namespace

// Three ways to close the dialog are tried while the pack's command sleeps; then the test waits
// for the dialog to end and checks the installed files.
TEST(EditorExtract, InstallsThePackAndRefusesToCloseWhileTheWorkerRuns) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // The 2500 ms sleep is the time in which the close attempts must fit. A shorter one could let
    // the command end before the check of the log below.
    const std::string packPath = MakeExtractPack(s, 2500);
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(packPath));
    // 56 is 8 + 16 + 32: Extract, the title box and the list are enabled. The wait comes first
    // because Press does nothing on a disabled button.
    ASSERT_TRUE(s.WaitMask(56));
    s.Press(1010);
    HWND hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    EXPECT_EQ(editor::kAppTitle, gui::Text(hwndProgress));
    EXPECT_FALSE(IsWindowEnabled(s.hwnd)) << "the editor waits for its progress dialog";

    // The worker is inside the command file's RUN command now.
    ASSERT_TRUE(gui::WaitUntil([&] { return TempDir::ReadFile(s.dir / "run.log").find("start") != std::string::npos; },
                               editor::kWait));
    // SendMessage returns only after the dialog has handled the message, so a close that was
    // accepted would already show when Hidden is checked.
    SendMessageW(hwndProgress, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(hwndProgress, WM_CLOSE, 0, 0);
    // The Escape key goes to whichever window has the keyboard focus, so the dialog has to be
    // activated first.
    ASSERT_TRUE(gui::Activate(hwndProgress));
    gui::PressKey(VK_ESCAPE);
    EXPECT_FALSE(Hidden(hwndProgress)) << "closing refused while the worker reads the pack";
    // No "end" in the log yet proves that the attempts above were made while the command was still
    // running.
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(s.dir / "run.log").find("end"));

    // When the worker reports, the dialog ends by itself.
    ASSERT_TRUE(gui::WaitUntil([&] { return Hidden(hwndProgress); }, 15000));
    EXPECT_NE(std::string::npos, TempDir::ReadFile(s.dir / "run.log").find("end"));
    EXPECT_EQ("payload", TempDir::ReadFile(s.dir / "out\\a.dll"));
    EXPECT_TRUE(TempDir::Exists(s.dir / "out\\command.cmd"));
    EXPECT_TRUE(gui::WaitUntil([&] { return IsWindowEnabled(s.hwnd) != 0; }, 3000));
    EXPECT_EQ(56, s.Mask());
}

// A compressed pack opens and extracts from its stream: its command file, before the last entry, runs after the
// stream was proven whole, and nothing is written beside the pack.
TEST(EditorExtract, CompressedPackOpensAndExtractsFromItsStream) {
    // The pack is made with no sleep, compressed to x.olp.gz, and opened from that file alone.
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const std::string plainPath = MakeExtractPack(s, 0);
    const std::string packPath = plainPath + ".gz";
    ASSERT_EQ(1, CompressPackFile(PlatformFileBackend(), plainPath.c_str(), packPath.c_str(), nullptr, nullptr));
    // The plain pack is removed so that the last check means something: if x.olp exists
    // afterwards, the editor has written it.
    ASSERT_TRUE(DeleteFileA(plainPath.c_str()));
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(packPath));
    ASSERT_TRUE(s.WaitMask(56));
    s.Press(1010);
    HWND hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    ASSERT_TRUE(gui::WaitUntil([&] { return Hidden(hwndProgress); }, 15000));
    EXPECT_NE(std::string::npos, TempDir::ReadFile(s.dir / "run.log").find("end"));
    EXPECT_EQ("payload", TempDir::ReadFile(s.dir / "out\\a.dll"));
    EXPECT_FALSE(TempDir::Exists(plainPath)) << "no plain copy beside the pack";
}

// A failed extraction must leave its message on screen, and Escape, refused while a worker runs,
// must then close the dialog.
TEST(EditorExtract, FailedInstallationKeepsItsStatusUntilClosed) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const std::string packPath = MakeExtractPack(s, 0);
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(packPath));
    ASSERT_TRUE(s.WaitMask(56));
    // Deleted only after mask 56 shows the pack as loaded: opening succeeds, and the failure comes
    // from the extraction, which needs the file again.
    DeleteFileA(packPath.c_str());
    s.Press(1010);
    HWND hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    const std::wstring failed = L"Could not open " + gui::Widen(packPath);
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwndProgress, 1012) == failed; }, editor::kWait));
    // Waiting for the text alone would not catch a dialog that shows the message and then closes
    // by itself, so it must stay for another 500 ms.
    EXPECT_TRUE(gui::HoldsFor([&] { return !Hidden(hwndProgress); }, 500, "a failure leaves the progress dialog open"));
    ASSERT_TRUE(gui::Activate(hwndProgress));
    gui::PressKey(VK_ESCAPE);
    EXPECT_TRUE(gui::WaitUntil([&] { return Hidden(hwndProgress); }, editor::kWait));
    EXPECT_TRUE(gui::WaitUntil([&] { return IsWindowEnabled(s.hwnd) != 0; }, 3000));
}

// Extract follows the signing policy: an unsigned pack is refused with the reason in the status line and
// nothing written or started; the same pack signed by a trusted key installs.
TEST(EditorExtract, FollowsTheSigningPolicy) {
    TestSigner signer;
    // Declared before the session, so the policy is in place when the editor starts and is
    // destroyed only after the session.
    MachinePolicy policy({&signer}, true);
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const std::string packPath = MakeExtractPack(s, 0);
    ASSERT_NO_FATAL_FAILURE(s.OpenPack(packPath));
    ASSERT_TRUE(s.WaitMask(56));

    s.Press(1010);
    HWND hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    const std::wstring refused = L"The language pack " + gui::Widen(packPath) + L" is not signed by a trusted publisher";
    ASSERT_TRUE(gui::WaitUntil([&] { return gui::ItemText(hwndProgress, 1012) == refused; }, editor::kWait));
    // The folder itself must be missing, not just the files in it.
    EXPECT_FALSE(TempDir::Exists(s.dir / "out")) << "nothing written";
    EXPECT_FALSE(TempDir::Exists(s.dir / "run.log")) << "nothing started";
    ASSERT_TRUE(gui::Activate(hwndProgress));
    gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(gui::WaitUntil([&] { return Hidden(hwndProgress); }, editor::kWait));
    ASSERT_TRUE(gui::WaitUntil([&] { return IsWindowEnabled(s.hwnd) != 0; }, 3000));

    // The signature covers the exact bytes of the pack and lies beside it as x.olp.sig. The pack
    // is not opened again in the editor, so the second Extract has to find the signature by
    // itself.
    TempDir::WriteFile(packPath + ".sig", signer.SignatureFile(TempDir::ReadFile(packPath)));
    s.Press(1010);
    hwndProgress = s.Dialog(1011);
    ASSERT_NE(nullptr, hwndProgress);
    ASSERT_TRUE(gui::WaitUntil([&] { return Hidden(hwndProgress); }, 15000));
    EXPECT_EQ("payload", TempDir::ReadFile(s.dir / "out\\a.dll"));
    EXPECT_NE(std::string::npos, TempDir::ReadFile(s.dir / "run.log").find("end ran"));
}
