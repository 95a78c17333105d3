// Punctaloc's command line: run mode, language directory and answer-file options, and bounded fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "langtool/core/command_line.h"

namespace {

struct Parsed {
    RunMode eMode;
    SetupContext context;
};

Parsed Parse(const std::string& line, const char* pszProgramDir = "c:\\tools\\") {
    Parsed parsed;
    std::memset(&parsed.context, 0, sizeof parsed.context);
    std::strcpy(parsed.context.szProgramDir, pszProgramDir);
    parsed.eMode = ParseCommandLine(line.c_str(), &parsed.context);
    return parsed;
}

const char* ModeName(RunMode eMode) {
    return eMode == RUN_EDITOR ? "editor" : eMode == RUN_BATCH ? "batch" : "installer";
}

TEST(CommandLine, ModesDirectoriesAndAnswerFiles) {
    struct Case {
        const char* pszLine;
        RunMode eMode;
        const char* pszLanguageDir;
        const char* pszAnswerFile;
        int bSilent;
    } cases[] = {
        {"", RUN_EDITOR, "\\", "", 0},
        {"#", RUN_INSTALLER, "c:\\tools\\Language\\", "", 0},
        {"#/SI=C:\\a.ini", RUN_INSTALLER, "c:\\tools\\Language\\", "C:\\a.ini", 1},
        {"D:\\Lang", RUN_INSTALLER, "D:\\Lang\\", "", 0},
        {"D:\\Lang\\", RUN_INSTALLER, "D:\\Lang\\", "", 0},
        {"D:\\Lang /SI=C:\\a.ini", RUN_INSTALLER, "D:\\Lang\\", "C:\\a.ini", 1},
        {"D:\\Lang\\ /SAVEINF=C:\\a.ini", RUN_INSTALLER, "D:\\Lang\\", "C:\\a.ini", 0},
        {"D:\\Lang// /SI=C:\\a.ini", RUN_INSTALLER, "D:\\Lang\\", "C:\\a.ini", 1},
        {"/SI=C:\\a.ini", RUN_INSTALLER, "\\", "C:\\a.ini", 1},
        {"D:\\L /SI=a.ini /SAVEINF=b.ini", RUN_INSTALLER, "D:\\L /SI=a.ini\\", "b.ini", 0},
        {"D:\\L /SAVEINF=b.ini /SI=a.ini", RUN_INSTALLER, "D:\\L\\", "b.ini /SI=a.ini", 0},
        {"D:\\Lang /si=C:\\a.ini", RUN_INSTALLER, "D:\\Lang /si=C:\\a.ini\\", "", 0},
        {"$\"C:\\batch files\\build.ini\"", RUN_BATCH, "", "", 0},
        // quotes stay, the backslash goes after the closing quote; blanks after an answer file stay
        {"\"D:\\My Lang\"", RUN_INSTALLER, "\"D:\\My Lang\"\\", "", 0},
        {"\"D:\\My Lang\" /SI=\"C:\\a b.ini\"  ", RUN_INSTALLER, "\"D:\\My Lang\"\\", "\"C:\\a b.ini\"  ", 1},
        // trailing blanks are kept when no option follows; tabs are never removed
        {"D:\\Lang ", RUN_INSTALLER, "D:\\Lang \\", "", 0},
        {"D:\\Lang\t/SI=x", RUN_INSTALLER, "D:\\Lang\t\\", "x", 1},
        {"D:\\Lang\\ / /SI=x", RUN_INSTALLER, "D:\\Lang\\", "x", 1},
        {"/// /SAVEINF=", RUN_INSTALLER, "\\", "", 0},
        {"#D:\\ignored /SAVEINF=s.ini", RUN_INSTALLER, "c:\\tools\\Language\\", "s.ini", 0},
        {"$ /SI=a.ini", RUN_BATCH, "", "", 0},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.pszLine);
        EXPECT_STREQ(ModeName(c.eMode), ModeName(p.eMode)) << c.pszLine;
        EXPECT_STREQ(c.pszLine, p.context.szCommandLine);
        EXPECT_STREQ(c.pszLanguageDir, p.context.szLanguageDir) << c.pszLine;
        EXPECT_STREQ(c.pszAnswerFile, p.context.szAnswerFile) << c.pszLine;
        EXPECT_EQ(c.bSilent, p.context.bSilentInstall) << c.pszLine;
    }
}

// Lines and texts that do not fit the 260-byte fields: directories and answer files are refused, a batch
// line that does not fit keeps only its "$".
TEST(CommandLine, TextsLongerThanTheFieldsAreBounded) {
    const std::string dir259(259, 'd'), dir258(258, 'd'), dir300(300, 'd');
    const std::string answer259 = "C:\\" + std::string(256, 'a');
    const std::string answer260 = "C:\\" + std::string(257, 'a');
    struct Case {
        std::string line;
        std::string programDir;
        std::string languageDir;
        std::string answerFile;
        int bSilent;
        std::string commandLine;
    } cases[] = {
        {dir258, "c:\\", dir258 + "\\", "", 0, dir258},
        // a directory that does not fit with its backslash is refused, never cut into another folder's name
        {dir259, "c:\\", "", "", 0, dir259},
        {dir258 + "\\", "c:\\", dir258 + "\\", "", 0, dir258 + "\\"},
        {dir300 + "\\", "c:\\", "", "", 0, dir300.substr(0, 259)},
        {dir300, "c:\\", "", "", 0, dir300.substr(0, 259)},
        {"D:\\L /SI=" + answer259, "c:\\", "D:\\L\\", answer259, 1, ("D:\\L /SI=" + answer259).substr(0, 259)},
        {"D:\\L /SI=" + answer260, "c:\\", "D:\\L\\", "", 1, ("D:\\L /SI=" + answer260).substr(0, 259)},
        {"D:\\L /SAVEINF=" + answer260, "c:\\", "D:\\L\\", "", 0, ("D:\\L /SAVEINF=" + answer260).substr(0, 259)},
        {"#", std::string(250, 'p') + "\\", "", "", 0, "#"},
        {"#", std::string(249, 'p') + "\\", std::string(249, 'p') + "\\Language\\", "", 0, "#"},
        // a program directory not known whole (cut, or not ending in its backslash) has no folder beside it
        {"#", std::string(259, 'p'), "", "", 0, "#"},
        {"#", "", "", "", 0, "#"},
        {"#", std::string(240, 'p') + "\\", std::string(240, 'p') + "\\Language\\", "", 0, "#"},
        {"$" + std::string(300, 'b'), "c:\\", "", "", 0, "$"},
        {"$" + std::string(258, 'b'), "c:\\", "", "", 0, "$" + std::string(258, 'b')},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.line, c.programDir.c_str());
        EXPECT_EQ(c.languageDir, p.context.szLanguageDir) << c.line.size() << " " << c.line.substr(0, 20);
        EXPECT_EQ(c.answerFile, p.context.szAnswerFile) << c.line.size() << " " << c.line.substr(0, 20);
        EXPECT_EQ(c.bSilent, p.context.bSilentInstall) << c.line.size();
        EXPECT_EQ(c.commandLine, p.context.szCommandLine) << c.line.size();
        EXPECT_EQ(0, p.context.pack.header.dwSignature);
        EXPECT_EQ(nullptr, p.context.pack.pEntries);
    }
}

}  // namespace
