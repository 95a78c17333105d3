// Installed languages as a deployment engine manages them, end to end: quiet installs, uninstalls and repairs of
// Punctaloc.exe with their exit codes, the detection key in the registry, and the log's word on kept files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/installed.h"
#include "tests/gui/installer_support.h"
#include "tests/support/test_bytes.h"

using namespace installer_test;

namespace {

struct ManagedFolder : LanguageFolder {
    std::string answerFile = root / "answer.ini";
    std::string logFile = root / "setup.log";
    // Titles of this test's own: the machine's records outlive the test's folders.
    std::string alpha = "Managed Alpha " + std::to_string(GetCurrentProcessId());
    std::string beta = "Managed Beta " + std::to_string(GetCurrentProcessId());

    ManagedFolder() {
        // Alpha and Beta share one file; Alpha makes a folder of its own.
        TempDir::WriteFile(languageDir + "alpha.olp",
                           PackBytes(alpha, {{"a1.txt", "..\\App\\", false, "alpha one"},
                                             {"shared.txt", "..\\App\\", false, "shared"},
                                             {"table.dat", "..\\App\\Tables\\", false, NoiseBytes(50000, 3)}}));
        TempDir::WriteFile(languageDir + "beta.olp", PackBytes(beta, {{"b1.txt", "..\\App\\", false, "beta one"},
                                                                      {"shared.txt", "..\\App\\", false, "shared"}}));
    }
    ~ManagedFolder() {
        // Whatever a failed test left installed goes with it.
        for (const std::string& title : {alpha, beta}) RegDeleteKeyA(HKEY_LOCAL_MACHINE, DetectionKeyPath(title).c_str());
    }

    // A quiet run of Punctaloc on the folder with the action for the title; its exit code.
    unsigned Run(const std::string& action, const std::string& title, const std::string& folder = "") {
        TempDir::WriteFile(answerFile, "[LANGUAGE]\r\nLanguage=" + title + "\r\n[SETUP]\r\nQuiet=1\r\nLog=" + logFile +
                                           "\r\n" + (action.empty() ? "" : "Action=" + action + "\r\n"));
        gui::Program p;
        if (!p.Start(Punctaloc(), (folder.empty() ? languageDir : folder) + " /SI=" + answerFile)) return ~0u;
        if (!p.WaitExit(gui::Bound(30000))) return ~1u;
        return p.ExitCode();
    }
    // The detection rule as a deployment engine applies it: the title's key under HKEY_LOCAL_MACHINE.
    static bool Detected(const std::string& title) {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DetectionKeyPath(title).c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
            return false;
        char sz[MAX_PATH] = "";
        DWORD cb = sizeof sz;
        const bool bList = RegQueryValueExA(hKey, INSTALLED_VALUE_FILE_LIST, nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(sz), &cb) == ERROR_SUCCESS;
        RegCloseKey(hKey);
        return bList && TempDir::Exists(sz);
    }
    bool LogHas(const std::string& text) const { return TempDir::ReadFile(logFile).find(text) != std::string::npos; }
};

TEST(ManagedLanguages, InstallUninstallAndRepairAsADeploymentEngineRunsThem) {
    ManagedFolder s;
    EXPECT_FALSE(s.Detected(s.alpha));
    ASSERT_EQ(0u, s.Run("", s.alpha));
    EXPECT_TRUE(s.Detected(s.alpha));
    ASSERT_EQ(0u, s.Run("Install", s.beta));
    EXPECT_TRUE(s.Detected(s.beta));

    // Uninstalling Alpha, from a folder that holds no pack: its own files go, the shared file and Beta's stay.
    const std::string empty = s.root / "Empty\\";
    TempDir::MakeDir(empty);
    ASSERT_EQ(0u, s.Run("Uninstall", s.alpha, empty));
    EXPECT_FALSE(s.Detected(s.alpha));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "a1.txt"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "Tables\\table.dat"));
    EXPECT_EQ("shared", TempDir::ReadFile(s.appDir + "shared.txt"));
    EXPECT_EQ("beta one", TempDir::ReadFile(s.appDir + "b1.txt"));
    EXPECT_TRUE(s.Detected(s.beta));
    EXPECT_EQ(1605u, s.Run("Uninstall", s.alpha));
    EXPECT_EQ(1605u, s.Run("Repair", s.alpha));

    // Repair writes a deleted file again; with the pack changed it ends with 1612 and changes nothing.
    DeleteFileA((s.appDir + "b1.txt").c_str());
    ASSERT_EQ(0u, s.Run("Repair", s.beta));
    EXPECT_EQ("beta one", TempDir::ReadFile(s.appDir + "b1.txt"));
    EXPECT_TRUE(s.LogHas("Restored " + s.appDir + "b1.txt"));
    DeleteFileA((s.appDir + "b1.txt").c_str());
    std::string pack = TempDir::ReadFile(s.languageDir + "beta.olp");
    TempDir::WriteFile(s.languageDir + "beta.olp", pack.substr(0, pack.size() - 1) + "X");
    EXPECT_EQ(1612u, s.Run("Repair", s.beta));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "b1.txt"));
    EXPECT_TRUE(s.LogHas("is not the one the language was installed from"));
    DeleteFileA((s.languageDir + "beta.olp").c_str());
    EXPECT_EQ(1612u, s.Run("Repair", s.beta));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "b1.txt"));

    // Uninstalling Beta leaves nothing of either, the folder Alpha made included.
    ASSERT_EQ(0u, s.Run("Uninstall", s.beta));
    EXPECT_FALSE(s.Detected(s.beta));
    EXPECT_TRUE(s.AppFiles().empty());
    EXPECT_FALSE(TempDir::Exists(s.appDir + "Tables\\"));
    EXPECT_EQ(10u, s.Run("Remove", s.beta));
    EXPECT_TRUE(s.LogHas("unknown action \"Remove\""));
}

TEST(ManagedLanguages, AFileTheUserChangedIsKeptAndNamedInTheLog) {
    ManagedFolder s;
    ASSERT_EQ(0u, s.Run("", s.alpha));
    TempDir::WriteFile(s.appDir + "a1.txt", "the user's own words");
    ASSERT_EQ(0u, s.Run("Uninstall", s.alpha));
    EXPECT_EQ("the user's own words", TempDir::ReadFile(s.appDir + "a1.txt"));
    EXPECT_TRUE(s.LogHas("Kept " + s.appDir + "a1.txt: it changed after it was installed"));
    EXPECT_FALSE(TempDir::Exists(s.appDir + "shared.txt"));
    EXPECT_FALSE(s.Detected(s.alpha));
}

}  // namespace
