// The command file of a pack: RUN lines started one after the other, then DELETE lines, with placeholders.
#pragma once

#include "pack/seam.h"

class InstallTransaction;

#define COMMAND_RESULT_SIZE 2048    // an expansion holds at most 2047 characters
#define COMMAND_VALUE_SIZE 2046     // a value as read from the command file
#define COMMAND_COUNT_SIZE 30       // the "files" count as read
#define COMMAND_REGISTRY_SIZE 1022  // a placeholder's registry value, terminator included
#define COMMAND_MODULE_SIZE 1022    // the program's own path for "[]"
#define COMMAND_WAIT_SLICE_MS 1000
#define COMMAND_WAIT_SLICES 100

// Runs the "RUN" commands (each awaited), then deletes the "DELETE" files; within an installation's
// transaction a deleted file is moved aside by it instead, so a rollback can bring it back.
// A program that did not start or a file that could not be deleted is logged and the file goes on:
// true. False when the transaction stopped at a DELETE line its journal could not announce: the
// lines after it are not carried out, and the installation is to be rolled back.
bool ProcessCommandFile(const InstallSeam& seam, const char* pszCommandFile,
                       InstallTransaction* pTransaction = nullptr);

// The value of key "file<nNumber>" of the section, its placeholders expanded, in a buffer that
// stays valid until the next call. Empty when the key is missing or empty, and also when the
// expansion would exceed 2047 characters (a cut command line could start something else) or a
// placeholder gave nothing (the rest would name a file in the current folder): such a line is not
// carried out. In a "RUN" line a program word that the author did not quote and that holds a blank
// once expanded ("[]tool.exe" in "C:\Program Files\...") is put between double quotes, so that the
// line starts that program and no other; the arguments are left as written.
const char* ExpandCommandValue(SystemSeam& system, const char* pszCommandFile, const char* pszSection,
                               int nNumber);

// Starts the command line with the animation playing and waits up to 100 slices of 1000 ms.
// True when the process ended in time; false when it did not start or still runs (it is left running).
bool RunAndWait(const InstallSeam& seam, const char* pszCommandLine);

// The count of a "files" value: its leading decimal number, as the runtime's conversion reads it
// (blanks, a sign, digits), held to the 32-bit range. Not a positive number: 0.
int ParseCommandCount(const char* pszText);
