// The Windows build's installation of a pack, timed inside the program (no Wine start-up in the figure).
// Usage: bench_install_win.exe <pack path>; prints install_seconds=<s>.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/install.h"
#include "pack/setup_context.h"
#include "pack/win32/win32_system.h"

namespace {

// Loads one pack and times InstallPack alone with the performance counter, giving it a Win32System
// and a view whose methods all do nothing, so no display work enters the figure. Each stage has
// its own failure code: 2 for a missing argument, 3 when LoadPack fails, 4 for any InstallPack
// result other than 1.
class CountingView : public InstallView {
public:
    void SetStatusText(int, const char*) override {}
    void SetStatusNumber(int, int) override {}
    void ShowProgress() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetupContext* pContext = static_cast<SetupContext*>(std::calloc(1, sizeof(SetupContext)));
    // calloc zeroed the context, so copying at most size minus one characters leaves a terminator;
    // a longer path is cut.
    std::strncpy(pContext->szPackagePath, argv[1], sizeof pContext->szPackagePath - 1);
    if (!LoadPack(pContext)) return 3;
    CountingView view;
    Win32System system;
    InstallSeam seam = {&view, &system};
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    int nResult = InstallPack(seam, pContext);
    QueryPerformanceCounter(&t1);
    if (nResult != 1) return 4;
    std::printf("install_seconds=%.4f\n", static_cast<double>(t1.QuadPart - t0.QuadPart) / f.QuadPart);
    return 0;
}
