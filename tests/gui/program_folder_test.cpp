// The program's folder end to end: Punctaloc in a folder whose own name holds ".exe" finds its language folder
// beside it with "#", and a command file's "[]" names that same folder.
#include <gtest/gtest.h>

#include <string>

#include "tests/gui/installer_support.h"

using namespace installer_test;

namespace {

// Before, "#" cut the program's path at the first ".exe" (here in the folder's name) while "[]" took the
// folder up to the last separator: the two named different folders.
TEST(ProgramFolder, HashAndBracketsNameTheFolderTheProgramIsIn) {
    TempDir root;
    const std::string bin = root / "My.exe.Files\\";
    const std::string language = bin + "Language\\";
    const std::string app = bin + "App\\";
    TempDir::MakeDir(language);
    TempDir::MakeDir(app);
    ASSERT_TRUE(CopyFileA(Punctaloc().c_str(), (bin + "Punctaloc.exe").c_str(), FALSE));
    TempDir::WriteFile(bin + "marker.txt", "deleted through []");
    TempDir::WriteFile(language + "en.olp",
                       PackBytes("English", {{"English.txt", "..\\App\\", false, "English text"},
                                             {"command.cmd", "..\\App\\", false,
                                              "[DELETE]\r\nfiles=1\r\nfile1=[]marker.txt\r\n"}}));
    const std::string answer = root / "answer.ini";
    const std::string log = root / "setup.log";
    TempDir::WriteFile(answer, "[LANGUAGE]\r\nLanguage=English\r\n[SETUP]\r\nQuiet=1\r\nLog=" + log + "\r\n");

    gui::Program p;
    ASSERT_TRUE(p.Start(bin + "Punctaloc.exe", "# /SI=" + answer, root.Path()));
    ASSERT_TRUE(p.WaitExit(gui::Bound(20000)));
    EXPECT_EQ(0u, p.ExitCode()) << TempDir::ReadFile(log);
    EXPECT_EQ("English text", TempDir::ReadFile(app + "English.txt"));
    EXPECT_FALSE(TempDir::Exists(bin + "marker.txt"));
    // The log names the folder as it is written.
    EXPECT_NE(std::string::npos, TempDir::ReadFile(log).find("; language folder " + language + "\r\n"));
}

}  // namespace
