// The per-run record of Punctaloc, shared by start-up, the dialogs, the pack operations and the workers.
#pragma once

#include <cstdint>

#include "pack/pack.h"

// What only the program needs, beside the pack it holds; every text has a path's room.
struct SetupContext {
    void* hInstance;
    char szCommandLine[PATH_TEXT_SIZE];
    char szProgramDir[PATH_TEXT_SIZE];
    char szAppTitle[PATH_TEXT_SIZE];
    char szLanguageDir[PATH_TEXT_SIZE];
    char szAnswerFile[PATH_TEXT_SIZE];
    int32_t bSilentInstall;
    PackRecord pack;  // the pack being installed, opened, created or built
};
