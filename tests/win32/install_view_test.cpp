// The dialog's installation view sends each status text and progress position the user would see change,
// in order, and none that would leave the control as it is.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "langtool/install_view.h"
#include "resources/resource.h"

namespace {

// What the status line and the progress bar were sent, as "text:..", "pos:n" and "range:l-h".
std::vector<std::string> g_sent;
WNDPROC g_pfnStatic = nullptr;
WNDPROC g_pfnProgress = nullptr;

LRESULT CALLBACK StatusProbe(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_SETTEXT) g_sent.push_back("text:" + std::string(reinterpret_cast<const char*>(lParam)));
    return CallWindowProcA(g_pfnStatic, hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK ProgressProbe(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == PBM_SETPOS) g_sent.push_back("pos:" + std::to_string(wParam));
    if (uMsg == PBM_SETRANGE)
        g_sent.push_back("range:" + std::to_string(LOWORD(lParam)) + "-" + std::to_string(HIWORD(lParam)));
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

}  // namespace
