// The per-run record of Punctaloc, shared by start-up, the dialogs, the pack operations and the workers.
#pragma once

#include <cstdint>

#include "pack/pack.h"

#define SETUP_TEXT_SIZE 260

struct SetupContext {
    void* hInstance;
    char szCommandLine[SETUP_TEXT_SIZE];
    char szProgramDir[SETUP_TEXT_SIZE];
    char szAppTitle[SETUP_TEXT_SIZE];
    char szPackagePath[SETUP_TEXT_SIZE];
    char szLanguageDir[SETUP_TEXT_SIZE];
    char szAnswerFile[SETUP_TEXT_SIZE];
    int32_t bSilentInstall;
    PackHeader header;
    PackEntry* pEntries;
};
