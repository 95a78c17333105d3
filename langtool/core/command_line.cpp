// Reading Punctaloc's command line into its run mode and the SetupContext's start-up fields.
#include "langtool/core/command_line.h"

#include <cstring>

#include "pack/text.h"

namespace {

const char OPTION_SILENT[] = "/SI=";
const char OPTION_SAVE[] = "/SAVEINF=";

// Stores a directory text with its closing backslash. A text that does not fit with it is refused (the
// field stays empty, which names no folder): cut short, it could name another folder.
void SetDirectory(char* pszField, const char* pszText, size_t nLength) {
    pszField[0] = '\0';
    const bool bClosed = nLength > 0 && pszText[nLength - 1] == '\\';
    if (nLength + (bClosed ? 0 : 1) > PATH_TEXT_SIZE - 1) return;
    std::memcpy(pszField, pszText, nLength);
    if (!bClosed) pszField[nLength++] = '\\';
    pszField[nLength] = '\0';
}

// The language directory from a line whose first character is neither "$" nor "#".
void ReadLanguageDirectory(const char* pszLine, char* pszField) {
    const char* pszOption = std::strstr(pszLine, OPTION_SAVE);
    if (!pszOption) pszOption = std::strstr(pszLine, OPTION_SILENT);
    size_t nLength = pszOption ? static_cast<size_t>(pszOption - pszLine) : std::strlen(pszLine);
    if (pszOption) {
        while (nLength > 0 && (pszLine[nLength - 1] == ' ' || pszLine[nLength - 1] == '/')) --nLength;
    }
    SetDirectory(pszField, pszLine, nLength);
}

// The answer file: all the text after the option, or nothing when it does not fit.
void SetAnswerFile(char* pszField, const char* pszText) {
    size_t nLength = std::strlen(pszText);
    if (nLength > PATH_TEXT_SIZE - 1) nLength = 0;
    CopyCut(pszField, PATH_TEXT_SIZE, pszText, nLength);
}

}  // namespace

RunMode ParseCommandLine(const char* pszCommandLine, SetupContext* pContext) {
    const char* pszLine = pszCommandLine ? pszCommandLine : "";
    size_t nLineLength = std::strlen(pszLine);

    if (pszLine[0] == '$') {
        CopyCut(pContext->szCommandLine, PATH_TEXT_SIZE, pszLine, nLineLength > PATH_TEXT_SIZE - 1 ? 1 : nLineLength);
        return RUN_BATCH;
    }
    CopyCut(pContext->szCommandLine, PATH_TEXT_SIZE, pszLine, nLineLength);

    if (pszLine[0] == '#') {
        // Only a program directory that was told whole (it ends in its backslash) has a folder beside it.
        char szJoined[2 * PATH_TEXT_SIZE + 16];
        size_t nDir = strnlen(pContext->szProgramDir, PATH_TEXT_SIZE - 1);
        std::memcpy(szJoined, pContext->szProgramDir, nDir);
        std::memcpy(szJoined + nDir, "Language", 8);
        if (nDir > 0 && pContext->szProgramDir[nDir - 1] == '\\')
            SetDirectory(pContext->szLanguageDir, szJoined, nDir + 8);
        else
            pContext->szLanguageDir[0] = '\0';
    } else {
        ReadLanguageDirectory(pszLine, pContext->szLanguageDir);
    }

    if (const char* pszSilent = std::strstr(pszLine, OPTION_SILENT)) {
        SetAnswerFile(pContext->szAnswerFile, pszSilent + sizeof OPTION_SILENT - 1);
        pContext->bSilentInstall = 1;
    }
    if (const char* pszSave = std::strstr(pszLine, OPTION_SAVE)) {
        SetAnswerFile(pContext->szAnswerFile, pszSave + sizeof OPTION_SAVE - 1);
        pContext->bSilentInstall = 0;
    }
    return pszLine[0] == '\0' ? RUN_EDITOR : RUN_INSTALLER;
}

