// The dialog's installation view sends each status text and progress position the user would see change,
// in order, and none that would leave the control as it is; a worker's view does so from its reporter thread.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "langtool/install_reporter.h"
#include "langtool/install_view.h"
#include "langtool/setup_log.h"
#include "resources/resource.h"

namespace {

// What the status line and the progress bar were sent, as "text:..", "pos:n" and "range:l-h".
std::vector<std::string> g_sent;
WNDPROC g_pfnStatic = nullptr;
WNDPROC g_pfnProgress = nullptr;
// Set by a worker once its view's Finish returned; how many changes the controls were sent after that.
std::atomic<bool> g_bFinished{false};
int g_nSentAfterFinish = 0;

void Sent(const std::string& change) {
    g_sent.push_back(change);
    if (g_bFinished) ++g_nSentAfterFinish;
}

LRESULT CALLBACK StatusProbe(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_SETTEXT) Sent("text:" + std::string(reinterpret_cast<const char*>(lParam)));
    return CallWindowProcA(g_pfnStatic, hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK ProgressProbe(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == PBM_SETPOS) Sent("pos:" + std::to_string(wParam));
    if (uMsg == PBM_SETRANGE) Sent("range:" + std::to_string(LOWORD(lParam)) + "-" + std::to_string(HIWORD(lParam)));
    return CallWindowProcA(g_pfnProgress, hwnd, uMsg, wParam, lParam);
}

// A hidden window with the status line and progress bar of an installing dialog, both recording.
class ViewHost {
public:
    HWND hwnd = nullptr;
    ViewHost() {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        HINSTANCE hInstance = GetModuleHandleA(nullptr);
        hwnd = CreateWindowA("STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, nullptr, hInstance, nullptr);
        HWND hwndStatus = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 380, 20, hwnd,
                                        reinterpret_cast<HMENU>(IDC_STATUS), hInstance, nullptr);
        HWND hwndProgress = CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 40, 380, 20, hwnd,
                                          reinterpret_cast<HMENU>(IDC_PROGRESS), hInstance, nullptr);
        g_pfnStatic = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StatusProbe)));
        g_pfnProgress = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(hwndProgress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressProbe)));
        g_sent.clear();
    }
    ~ViewHost() { DestroyWindow(hwnd); }
    std::string Status() const {
        char sz[1024];
        GetDlgItemTextA(hwnd, IDC_STATUS, sz, sizeof sz);
        return sz;
    }
    int Pos() const { return static_cast<int>(SendDlgItemMessageA(hwnd, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }
};

TEST(InstallView, SendsWhatChangesAndNothingElse) {
    ViewHost host;
    ASSERT_NE(nullptr, host.hwnd);
    DialogInstallView view(host.hwnd);
    // One small entry as the installation reports it, then the next entry's first calls.
    view.ShowStatusText(IDS_CREATING, "a.dat");
    view.SetProgressRange(0, 100);
    view.SetProgressPos(0);
    view.SetStatusNumber(IDS_PROCESSING_BYTE, 4096);
    view.SetProgressPos(100);
    view.SetProgressPos(100);
    view.ShowStatusText(IDS_CLOSING, "a.dat");
    view.ShowStatusText(IDS_CREATING, "b.dat");
    view.SetProgressRange(0, 100);
    view.SetProgressPos(0);
    view.SetStatusNumber(IDS_PROCESSING_BYTE, 4096);
    view.SetStatusNumber(IDS_PROCESSING_BYTE, 4096);
    const std::vector<std::string> expected = {
        "text:Creating a.dat", "range:0-100",           "pos:0",           "text:Processing byte 4096", "pos:100",
        "text:Closing a.dat",  "text:Creating b.dat", "pos:0",           "text:Processing byte 4096"};
    EXPECT_EQ(expected, g_sent);
    EXPECT_EQ("Processing byte 4096", host.Status());
    EXPECT_EQ(0, host.Pos());
}

TEST(InstallView, ANewRangeSendsTheNextPositionEvenWhenItIsTheSameNumber) {
    ViewHost host;
    DialogInstallView view(host.hwnd);
    view.SetProgressRange(0, 100);
    view.SetProgressPos(50);
    view.SetProgressRange(0, 10);  // the bar moves its position to 10
    view.SetProgressPos(50);
    view.SetProgressRange(0, 10);
    const std::vector<std::string> expected = {"range:0-100", "pos:50", "range:0-10", "pos:50"};
    EXPECT_EQ(expected, g_sent);
}

TEST(InstallView, EachRunStartsByShowingItsFirstTextWhateverTheLineHolds) {
    ViewHost host;
    {
        DialogInstallView first(host.hwnd);
        first.ShowStatusText(IDS_OPENING, "C:\\sv.olp");
        first.SetProgressPos(100);
    }
    DialogInstallView second(host.hwnd);
    second.ShowStatusText(IDS_OPENING, "C:\\sv.olp");
    second.SetProgressPos(100);
    EXPECT_EQ(4u, g_sent.size());
}

// Whether every line of part appears in whole, in the same order (others may come between).
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    size_t n = 0;
    for (const std::string& line : whole)
        if (n < part.size() && part[n] == line) ++n;
    return n == part.size();
}

TEST(ReportingInstallView, ShowsChangesInOrderEndsOnTheLastAndLogsEveryText) {
    ViewHost host;
    ASSERT_NE(nullptr, host.hwnd);
    g_bFinished = false;
    char szLog[MAX_PATH];
    GetTempPathA(sizeof szLog, szLog);
    std::strcat(szLog, "reporting_view_test.log");
    DeleteFileA(szLog);
    SetupLog log;
    ASSERT_TRUE(log.Open(szLog));

    // A first text the dialog is seen to show, so the reporter is in its frame; then a run of small
    // entries, as fast as a worker makes them, each change one the user would see; then a new range and
    // a position within it as the last word.
    const int FILES = 400;
    std::vector<std::string> issued = {"text:Opening first.olp", "range:0-100"};
    std::vector<std::string> texts = {"Opening first.olp"};
    for (int i = 0; i < FILES; ++i) {
        std::string name = "f" + std::to_string(i) + ".dat";
        for (const std::string& text : {"Creating " + name, "Processing byte " + std::to_string(4096 + i),
                                        "Closing " + name})
            texts.push_back(text);
        issued.insert(issued.end(), {"text:Creating " + name, "pos:0", "text:Processing byte " + std::to_string(4096 + i),
                                     "pos:100", "text:Closing " + name});
    }
    issued.insert(issued.end(), {"range:0-10", "pos:7"});

    std::string statusAtEnd;
    int nPosAtEnd = -1;
    DWORD dwDialogThread = GetCurrentThreadId();
    std::thread worker([&] {
        ReportingInstallView view(host.hwnd, &log);
        view.ShowStatusText(IDS_OPENING, "first.olp");
        while (host.Status() != "Opening first.olp") {
        }
        view.SetProgressRange(0, 100);
        for (int i = 0; i < FILES; ++i) {
            std::string name = "f" + std::to_string(i) + ".dat";
            view.ShowStatusText(IDS_CREATING, name.c_str());
            view.SetProgressRange(0, 100);
            view.SetProgressPos(0);
            view.SetStatusNumber(IDS_PROCESSING_BYTE, 4096 + i);
            view.SetProgressPos(100);
            view.ShowStatusText(IDS_CLOSING, name.c_str());
        }
        view.SetProgressRange(0, 10);
        view.SetProgressPos(7);
        view.Finish();
        g_bFinished = true;
        // What the dialog shows the moment the worker would report its result.
        statusAtEnd = host.Status();
        nPosAtEnd = host.Pos();
        PostThreadMessageA(dwDialogThread, WM_APP, 0, 0);
    });
    // This thread is the dialog's: it takes the reporter's (and the worker's) calls until the worker is done.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && !(msg.hwnd == nullptr && msg.message == WM_APP))
        DispatchMessageA(&msg);
    worker.join();
    log.Close();

    EXPECT_TRUE(InOrderWithin(g_sent, issued));
    EXPECT_EQ(0, g_nSentAfterFinish);
    EXPECT_EQ("Closing f" + std::to_string(FILES - 1) + ".dat", statusAtEnd);
    EXPECT_EQ(7, nPosAtEnd);
    ASSERT_GE(g_sent.size(), 2u);
    EXPECT_EQ("text:" + statusAtEnd, *std::find_if(g_sent.rbegin(), g_sent.rend(), [](const std::string& line) {
        return line.compare(0, 5, "text:") == 0;
    }));
    EXPECT_EQ("pos:7", g_sent.back());

    // The log has every text, in order, however few the status line showed.
    std::vector<std::string> logged;
    std::ifstream in(szLog);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t STAMP = sizeof "2026-01-31 23:59:59.999 " - 1;
        if (line.size() > STAMP) logged.push_back(line.substr(STAMP));
    }
    EXPECT_EQ(texts, logged);
    DeleteFileA(szLog);
}

// A program started by the command file may run for a long time: before the worker waits for it, the
// status line says so, even when the text came within the frame of the one before.
TEST(ReportingInstallView, TextBeforeAnAnimationIsShownBeforeTheWorkerGoesOn) {
    ViewHost host;
    ASSERT_NE(nullptr, host.hwnd);
    std::vector<std::string> seen;
    DWORD dwDialogThread = GetCurrentThreadId();
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            ReportingInstallView view(host.hwnd);
            const std::string name = "p" + std::to_string(i) + ".olp";
            view.ShowStatusText(IDS_OPENING, name.c_str());
            // Shown at once after a quiet spell: the reporter is now within its frame.
            while (host.Status() != "Opening " + name) {
            }
            view.ShowStatusText(IDS_PROCESSING_COMMAND, "RUN");
            view.StartAnimation();
            seen.push_back(host.Status());
            view.StopAnimation();
        }
        PostThreadMessageA(dwDialogThread, WM_APP, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && !(msg.hwnd == nullptr && msg.message == WM_APP))
        DispatchMessageA(&msg);
    worker.join();
    EXPECT_EQ(std::vector<std::string>(20, "Processing command: RUN"), seen);
}

}  // namespace
