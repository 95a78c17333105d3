// The install worker under Wine: InstallPack on its own thread drives a real window's status line,
// progress bar and animation through the dialog view, and ends with exactly one result message.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "langtool/app_messages.h"
#include "langtool/dialog_worker.h"
#include "langtool/install_worker.h"
#include "resources/resource.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the install worker on its own thread against a hidden window and checks what the dialog
// would show and which result message it gets. Host builds the window and its controls, and
// RunWorker starts the thread and handles messages until it ends or time runs out. The window
// procedures leave their findings in the globals here, which need no lock because those procedures
// run on the test's thread, the one that created the windows. RunWorker resets the result globals
// and the Host constructor clears the animation record, so a test reads them after its run.
UINT g_nResultMessage = 0;
int g_nResultCount = 0;

// Messages the animation control received, when the host carries a recording control in its place.
struct AnimationMessage {
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<AnimationMessage> g_animation;

// Answers TRUE as a control that succeeded would, so the sender carries on as usual. Other
// messages take the default path, so showing the window still sets its WS_VISIBLE style.
LRESULT CALLBACK AnimationProbeProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == ACM_OPENA || uMsg == ACM_PLAY || uMsg == ACM_STOP) {
        g_animation.push_back(AnimationMessage{uMsg, wParam, lParam});
        return TRUE;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == MSG_JOB_DONE || uMsg == MSG_JOB_FAILED) {
        g_nResultMessage = uMsg;
        // Counted as well as stored, so a second result message cannot hide behind the first.
        ++g_nResultCount;
        return 0;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

// A window with the three controls an installing dialog has. It stays hidden (a shown top-level
// window costs seconds to destroy under Xvfb); the controls' own WS_VISIBLE tells what was shown.
class Host {
public:
    HWND hwnd = nullptr;
    explicit Host(bool bRecordAnimation = false) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
        InitCommonControlsEx(&icc);
        HINSTANCE hInstance = GetModuleHandleA(nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = hInstance;
        wc.lpszClassName = "EngineWorkerHost";
        // A later Host in the same process finds the class already registered; the call then fails
        // harmlessly and the existing class is used.
        RegisterClassA(&wc);
        hwnd = CreateWindowA("EngineWorkerHost", "Engine worker", WS_OVERLAPPEDWINDOW, 100, 100, 420, 300,
                             nullptr, nullptr, hInstance, nullptr);
        CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 380, 20, hwnd,
                      reinterpret_cast<HMENU>(IDC_STATUS), hInstance, nullptr);
        // Created without WS_VISIBLE, as is the animation control, so the style appears only if
        // the run shows them.
        CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | PBS_SMOOTH, 10, 40, 380, 20, hwnd,
                      reinterpret_cast<HMENU>(IDC_PROGRESS), hInstance, nullptr);
        WNDCLASSA probe = {};
        probe.lpfnWndProc = AnimationProbeProc;
        probe.hInstance = hInstance;
        probe.lpszClassName = "EngineAnimationProbe";
        RegisterClassA(&probe);
        // Either class gets the same control id, so code that looks the control up by id works
        // with both.
        CreateWindowA(bRecordAnimation ? "EngineAnimationProbe" : ANIMATE_CLASSA, "",
                      WS_CHILD | ACS_CENTER | ACS_TRANSPARENT, 10, 80, 380, 60, hwnd,
                      reinterpret_cast<HMENU>(IDC_ANIMATION), hInstance, nullptr);
        g_animation.clear();
    }
    ~Host() { DestroyWindow(hwnd); }

    std::string Status() const {
        char sz[1024];
        GetDlgItemTextA(hwnd, IDC_STATUS, sz, sizeof sz);
        return sz;
    }
    // Reads the control's own style because IsWindowVisible would also ask the parent, which is
    // hidden here, and would report false.
    bool Shown(int nId) const { return (GetWindowLongA(GetDlgItem(hwnd, nId), GWL_STYLE) & WS_VISIBLE) != 0; }
    int Pos() const { return static_cast<int>(SendDlgItemMessageA(hwnd, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }

    // Runs the worker and keeps this thread handling its window calls until the result arrives.
    bool RunWorker(PackRecord* pPack, DWORD nMilliseconds, const std::function<void()>& whileRunning = {}) {
        g_nResultMessage = 0;
        g_nResultCount = 0;
        // Static, so the job still exists if time runs out while the thread is using it.
        static InstallJob job;
        job.pPack = pPack;
        job.hwndDialog = hwnd;
        DialogWorker worker = {nullptr, false, CLOSE_BOX_CANCELS};
        // False stands for a worker that did not start as well as for one that did not end in
        // time.
        if (!StartWorker(&worker, hwnd, InstallThread, &job)) return false;
        HANDLE hThread = worker.hThread;
        DWORD start = GetTickCount();
        // The unsigned subtraction gives the right elapsed time even when the tick count wraps
        // past zero.
        while (WaitForSingleObject(hThread, 0) != WAIT_OBJECT_0 && GetTickCount() - start < nMilliseconds) {
            MSG msg;
            // Peeking also delivers messages sent from other threads. Without it a worker that
            // sends to one of these windows would block until the time ran out.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (whileRunning) whileRunning();
            // Wakes when the thread ends, when a message arrives or after 20 ms, so whileRunning
            // keeps being called even when no messages come.
            MsgWaitForMultipleObjects(1, &hThread, FALSE, 20, QS_ALLINPUT);
        }
        // Asked again because the loop also ends on the time limit. Closing the handle below does
        // not stop a thread that is still running.
        bool bEnded = WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
        CloseHandle(hThread);
        return bEnded;
    }
};

std::string BinDir() {
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string path(sz, n);
    return path.substr(0, path.rfind('\\') + 1);
}

TEST(EngineWorker, InstallsAndReportsDoneWithTheDialogShowingTheEnd) {
    TempDir dir;
    Host host;
    ASSERT_NE(nullptr, host.hwnd);
    EXPECT_FALSE(host.Shown(IDC_PROGRESS));
    PackImage image;
    // The entry's name carries a directory, but the file is expected beside the pack as one.txt:
    // only the last part of the name counts.
    image.Add("C:\\b\\one.txt", ".\\", std::string(100000, '1'));
    std::string path = dir / "sv.olp";
    TempDir::WriteFile(path, image.Bytes());
    OwnedPack owned;
    image.Fill(&owned.pack, path);

    ASSERT_TRUE(host.RunWorker(&owned.pack, 20000));
    EXPECT_EQ(static_cast<UINT>(MSG_JOB_DONE), g_nResultMessage);
    EXPECT_EQ(1, g_nResultCount);
    EXPECT_EQ(std::string(100000, '1'), TempDir::ReadFile(dir / "one.txt"));
    // The closing status is two quote characters, not an empty line.
    EXPECT_EQ("\"\"", host.Status());
    EXPECT_EQ(100, host.Pos());
    PBRANGE range;
    SendDlgItemMessageA(host.hwnd, IDC_PROGRESS, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(0, range.iLow);
    EXPECT_EQ(100, range.iHigh);
    EXPECT_TRUE(host.Shown(IDC_PROGRESS));
}

TEST(EngineWorker, PackThatCannotBeOpenedReportsFailedWithItsText) {
    TempDir dir;
    Host host;
    PackImage image;
    image.Add("one.txt", ".\\", "1");
    OwnedPack owned;
    // The pack is filled in memory but no file is written at this path, so the failure comes from
    // opening it.
    image.Fill(&owned.pack, dir / "missing.olp");
    ASSERT_TRUE(host.RunWorker(&owned.pack, 20000));
    EXPECT_EQ(static_cast<UINT>(MSG_JOB_FAILED), g_nResultMessage);
    EXPECT_EQ(1, g_nResultCount);
    EXPECT_EQ("Could not open " + dir / "missing.olp", host.Status());
}

TEST(EngineWorker, DamagedPackNamesItselfInTheStatusLine) {
    TempDir dir;
    Host host;
    PackImage image;
    image.Add("one.txt", ".\\", "123");
    // The record now claims 1000 bytes although the payload has only 3.
    image.entries[0].nDataSize = 1000;
    std::string path = dir / "sv.olp";
    TempDir::WriteFile(path, image.Bytes());
    OwnedPack owned;
    image.Fill(&owned.pack, path);
    ASSERT_TRUE(host.RunWorker(&owned.pack, 20000));
    EXPECT_EQ(static_cast<UINT>(MSG_JOB_FAILED), g_nResultMessage);
    EXPECT_EQ("The language pack " + path + " is damaged", host.Status());
    EXPECT_FALSE(TempDir::Exists(dir / "one.txt"));
}

TEST(EngineWorker, CommandStatusAndAnimationWhileARunCommandIsAwaited) {
    TempDir dir;
    // The recording control replaces the real one, so the messages sent to it can be checked
    // afterwards.
    Host host(true);
    std::string log = dir / "log.txt";
    std::string commands = "[RUN]\r\nfiles=1\r\nfile1=\"" + BinDir() + "recorder.exe\" \"" + log +
                           "\" --sleep=800 waited\r\n";
    PackImage image;
    image.Add("command.cmd", ".\\", commands);
    std::string path = dir / "sv.olp";
    TempDir::WriteFile(path, image.Bytes());
    OwnedPack owned;
    image.Fill(&owned.pack, path);
    std::string statusWhileRunning;
    bool bPlaying = false;
    ASSERT_TRUE(host.RunWorker(&owned.pack, 20000, [&] {
        // The log shows that the program has started, so the status is sampled while the worker
        // waits for it. The empty check keeps the first sample.
        if (TempDir::ReadFile(log).find("start waited") != std::string::npos && statusWhileRunning.empty()) {
            statusWhileRunning = host.Status();
            bPlaying = host.Shown(IDC_ANIMATION);
        }
    }));
    EXPECT_EQ(static_cast<UINT>(MSG_JOB_DONE), g_nResultMessage);
    EXPECT_EQ("Processing command: RUN", statusWhileRunning);
    EXPECT_TRUE(bPlaying);
    // The end line is there as soon as the run is over, so the worker did wait for the program.
    EXPECT_EQ("start waited\r\nend waited\r\n", TempDir::ReadFile(log));
    // clip 112 opened, played from the first frame to the last without end, then closed
    ASSERT_EQ(3u, g_animation.size());
    EXPECT_EQ(static_cast<UINT>(ACM_OPENA), g_animation[0].uMsg);
    EXPECT_EQ(static_cast<LPARAM>(IDR_CLIP), g_animation[0].lParam);
    EXPECT_EQ(static_cast<UINT>(ACM_PLAY), g_animation[1].uMsg);
    EXPECT_EQ(static_cast<WPARAM>(-1), g_animation[1].wParam);
    EXPECT_EQ(0, LOWORD(g_animation[1].lParam));
    // The high word is the last frame to play, and 0xFFFF, which is -1 in 16 bits, means the
    // clip's end.
    EXPECT_EQ(0xFFFF, HIWORD(g_animation[1].lParam));
    EXPECT_EQ(static_cast<UINT>(ACM_OPENA), g_animation[2].uMsg);
    // Opening with a null clip is how an animation control closes the one it holds.
    EXPECT_EQ(0, g_animation[2].lParam);
    EXPECT_TRUE(host.Shown(IDC_ANIMATION));
}

}  // namespace
