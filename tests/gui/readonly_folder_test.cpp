// Packs served from a language folder that cannot be written, as a share or a CD serves them: a read-only
// bind mount made by the ctest fixture (tests/gui/readonly-mount), whose Linux path PUNCTALOC_READONLY names.
// Plain and compressed packs install from it, quiet and with the dialog, and its files are measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "tests/gui/installer_support.h"

using namespace installer_test;

namespace {

const char kTargetKey[] = "Software\\PunctalocTest\\ReadOnly";

// The fixture's folder as this program reaches it: drive Z: is the Linux root.
std::string FixtureFolder() {
    const char* pszFolder = std::getenv("PUNCTALOC_READONLY");
    if (!pszFolder || pszFolder[0] != '/') return std::string();
    std::string path = std::string("Z:") + pszFolder;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path + "\\";
}

// A language folder of this test in the read-only view, written through the writable back folder.
struct ReadOnlyLanguageFolder {
    std::string back;  // written here...
    std::string view;  // ...and read here, where nothing can be written
    TempDir target;    // where the packs' registry-rooted target leads

    void SetUp() {
        const std::string folder = FixtureFolder();
        ASSERT_FALSE(folder.empty()) << "run by ctest: its read-only folder fixture sets PUNCTALOC_READONLY";
        // Each test is a process of its own: its id keeps the tests' folders apart.
        const std::string name = "lang" + std::to_string(GetCurrentProcessId()) + "\\";
        back = folder + "back\\" + name;
        view = folder + "view\\" + name;
        TempDir::MakeDir(back);
        ASSERT_TRUE(TempDir::Exists(view)) << view;
        HANDLE h = CreateFileA((view + "probe.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        ASSERT_EQ(INVALID_HANDLE_VALUE, h) << "the view must not be writable";
        ASSERT_NO_FATAL_FAILURE(SetUserDefault(kTargetKey, target.Path()));
    }
};

std::string Payload(const std::string& title) { return NoiseBytes(300000, static_cast<uint32_t>(title.size())); }

std::string Pack(const std::string& title) {
    const std::string target = std::string("[HKEY_CURRENT_USER]\\") + kTargetKey;
    return PackBytes(title, {{title + ".dll", target, true, Payload(title)},
                             {title + ".txt", target + "{Help}", true, title + " help"}});
}

class ReadOnlyFolder : public ::testing::Test {
protected:
    ReadOnlyLanguageFolder f;
    TempDir work;  // the runs' logs and answer files
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(f.SetUp());
        TempDir::WriteFile(f.back + "en.olp", Pack("English"));
        TempDir::WriteFile(f.back + "de.olp.gz", Compress(Pack("Deutsch"), 9));
    }
    bool Installed(const std::string& title) {
        return TempDir::ReadFile(f.target / (title + ".dll")) == Payload(title) &&
               TempDir::ReadFile(f.target / ("Help\\" + title + ".txt")) == title + " help";
    }
};

// A plain and a compressed pack, each installed by a quiet run and by a run with its dialog (Log= alone:
// the dialog takes the answer file's title by itself), end with 0 and their files whole, the folder as it was.
TEST_F(ReadOnlyFolder, PlainAndCompressedPacksInstallQuietAndWithTheDialog) {
    const struct {
        const char* pszTitle;
        bool bQuiet;
    } cases[] = {{"English", true}, {"Deutsch", true}, {"English", false}, {"Deutsch", false}};
    const auto folder = TempDir::Tree(f.view);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszTitle) + (c.bQuiet ? " quiet" : " with the dialog"));
        TempDir::Restore(f.target.Path(), {});
        const std::string logFile = work / "run.log";
        const std::string answerFile = work / "answer.ini";
        TempDir::WriteFile(answerFile, std::string("[LANGUAGE]\r\nLanguage=") + c.pszTitle + "\r\n[SETUP]\r\n" +
                                           (c.bQuiet ? "Quiet=1\r\n" : "") + "Log=" + logFile + "\r\n");
        gui::Program p;
        ASSERT_TRUE(p.Start(Punctaloc(), f.view + " /SI=" + answerFile));
        ASSERT_TRUE(p.WaitExit(20000));
        EXPECT_EQ(0u, p.ExitCode()) << TempDir::ReadFile(logFile);
        EXPECT_TRUE(Installed(c.pszTitle));
        EXPECT_TRUE(folder == TempDir::Tree(f.view)) << "the folder as it was";
        DeleteFileA(logFile.c_str());
    }
}

// The editor measures a component by GetFileLength: a file in a folder that cannot be written has its length.
TEST_F(ReadOnlyFolder, FilesThereAreMeasured) {
    EXPECT_EQ(static_cast<int32_t>(Pack("English").size()), GetFileLength(PlatformFileBackend(), (f.view + "en.olp").c_str()));
}

}  // namespace
