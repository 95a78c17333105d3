// Reading Punctaloc's command line into its run mode and the SetupContext's start-up fields.
#pragma once

#include "pack/setup_context.h"

enum RunMode { RUN_EDITOR, RUN_BATCH, RUN_INSTALLER };

// Fills szCommandLine, szLanguageDir, szAnswerFile and bSilentInstall from the line as the system hands it
// to the program (the text after the program's name); szProgramDir must already be filled. Returns the mode.
// Every field is bounded to 259 characters:
// - szCommandLine keeps the line cut at 259 characters; in batch mode a line that does not fit is kept
//   as a lone "$", so the batch builder finds no batch file name instead of a cut one;
// - szLanguageDir always ends in a backslash; a directory that does not fit with it (or with "Language"
//   after the program's directory), or a "#" whose program directory is not known whole, leaves it
//   empty: cut short, it could name another folder. An empty language directory names no folder;
// - szAnswerFile is refused (left empty) when the answer-file text does not fit, so no file of a
//   shortened name is read or written; bSilentInstall still follows the option.
RunMode ParseCommandLine(const char* pszCommandLine, SetupContext* pContext);

