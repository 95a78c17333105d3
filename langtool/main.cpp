// Punctaloc's entry point: builds the SetupContext from the command line and opens the dialog of its run mode.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "common/ui_language.h"
#include "langtool/core/command_line.h"
#include "langtool/dialogs.h"
#include "langtool/installer_run.h"
#include "langtool/program_directory.h"
#include "pack/pack_memory.h"
#include "resources/resource.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR pszCmdLine, int) {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS;
    InitCommonControlsEx(&controls);

    // Before the first text is loaded: every dialog and text of the run speaks this language.
    InitUiLanguage(hInstance, IDD_EDITOR);

    SetupContext context;
    std::memset(&context, 0, sizeof context);
    context.hInstance = hInstance;
    LoadUiString(hInstance, IDS_APP_TITLE, context.szAppTitle, PATH_TEXT_SIZE);
    GetProgramDirectory(hInstance, context.szProgramDir, PATH_TEXT_SIZE);

    int nExitCode = 0;
    switch (ParseCommandLine(pszCmdLine, &context)) {
    case RUN_BATCH:
        nExitCode = ShowBatchDialog(&context);
        break;
    case RUN_INSTALLER:
        nExitCode = RunInstaller(&context);
        break;
    case RUN_EDITOR:
        ShowEditorDialog(&context);
        break;
    }
    // The dialogs free the pack they hold; this catches any a dialog left behind.
    FreePackEntries(&context.pack);
    return nExitCode;
}
