// End to end under Wine: a compressed pack installed into relative and registry-rooted targets, with a
// command file whose RUN lines start the recorder one after the other and whose DELETE lines come last.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/command_file.h"
#include "pack/fileio_os.h"
#include "pack/install.h"
#include "pack/pack_source.h"
#include "pack/status_ids.h"
#include "pack/text.h"
#include "pack/win32/win32_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace {

const char* const kTestKey = "Software\\PunctalocEngineTest";

void PutDefault(HKEY hRoot, const std::string& subkey, const std::string& value) {
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hRoot, (std::string(kTestKey) + subkey).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(hKey);
}

class EngineEndToEnd : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestKey);
    }
    // Loads the pack and installs it with the Windows seam; -1 when it does not load.
    static int LoadAndInstall(const std::string& packPath, RecordingView& view) {
        OwnedPack owned;
        std::strcpy(owned.pack.szPackagePath, packPath.c_str());
        if (!LoadPack(PlatformFileBackend(), &owned.pack)) return -1;
        Win32System system;
        InstallSeam seam = {&view, &system};
        return InstallPack(seam, &owned.pack) == INSTALL_OK;
    }
};

std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t nPos = 0;
    while (nPos < text.size()) {
        size_t nEnd = text.find("\r\n", nPos);
        lines.push_back(text.substr(nPos, nEnd - nPos));
        nPos = nEnd + 2;
    }
    return lines;
}

TEST_F(EngineEndToEnd, CompressedPackWithCommandFileInstallsInOrder) {
    TempDir::MakeDir(dir / "Prog\\Lang");
    TempDir::MakeDir(dir / "App");
    TempDir::MakeDir(dir / "User");
    PutDefault(HKEY_LOCAL_MACHINE, "\\App", dir / "App");
    PutDefault(HKEY_CURRENT_USER, "\\User", dir / "User\\");

    std::string log = dir / "log.txt";
    std::string readme = dir / "Prog\\Shared\\readme.txt";
    std::string userIni = dir / "User\\user.ini";
    std::string after = dir / "Prog\\Lang\\after.txt";
    std::string cmdPath = dir / "Prog\\Lang\\command.cmd";
    std::string recorder = "\"[]recorder.exe\" \"" + log + "\"";
    std::string commands =
        "[RUN]\r\n"
        "files=4\r\n"
        "file1=" + recorder + " --sleep=300 --exists=" + readme + " --exists=" + after + " first\r\n"
        "file3=" + recorder + " --exists=" + userIni + " third\r\n"
        "file2=" + recorder + " --sleep=200 second [HKEY_LOCAL_MACHINE\\" + kTestKey + "\\App]x\r\n"
        "[DELETE]\r\n"
        "files=2\r\n"
        "file1=[HKEY_CURRENT_USER\\" + kTestKey + "\\User]user.ini\r\n"
        "file2=" + cmdPath + "\r\n";

    std::string big(300000, 'B');
    PackImage image;
    image.Add("C:\\build\\readme.txt", "..\\Shared\\", "read me")
        .Add("C:\\build\\sv.dll", std::string("[HKEY_LOCAL_MACHINE]\\") + kTestKey + "\\App{Lang}", big, 1)
        .Add("user.ini", std::string("[HKEY_CURRENT_USER]\\") + kTestKey + "\\User", "[u]\r\n", 1)
        .Add("C:\\build\\Command.Cmd", ".\\", commands)
        .Add("after.txt", ".\\", "after");
    std::string packPath = dir / "Prog\\Lang\\sv.olp.gz";
    TempDir::WriteFile(packPath, Compress(image.Bytes()));

    RecordingView view;
    EXPECT_EQ(1, LoadAndInstall(packPath, view));

    EXPECT_EQ("read me", TempDir::ReadFile(readme));
    EXPECT_EQ(big, TempDir::ReadFile(dir / "App\\Lang\\sv.dll"));
    EXPECT_EQ("after", TempDir::ReadFile(after));
    EXPECT_FALSE(TempDir::Exists(userIni));   // deleted by DELETE file1
    EXPECT_FALSE(TempDir::Exists(cmdPath));   // the command file named itself

    std::vector<std::string> expected = {
        "start first", "exists " + readme, "missing " + after, "end first",
        "start second " + dir / "App\\x", "end second " + dir / "App\\x",
        "start third", "exists " + userIni, "end third",
    };
    EXPECT_EQ(expected, LogLines(TempDir::ReadFile(log)));

    std::vector<std::string> statuses = view.Only("status");
    std::vector<std::string> expectedStatus = {
        "status 7 " + packPath,
        "status 9 readme.txt", "status 11 readme.txt",
        "status 9 sv.dll", "status 11 sv.dll",
        "status 9 user.ini", "status 11 user.ini",
        "status 9 Command.Cmd", "status 11 Command.Cmd",
        "status 26 RUN", "status 26 RUN", "status 26 RUN", "status 26 DELETE", "status 26 DELETE",
        "status 9 after.txt", "status 11 after.txt",
        "status 12",
    };
    EXPECT_EQ(expectedStatus, statuses);
    EXPECT_EQ(3u, view.Only("animation start").size());
    EXPECT_EQ(3u, view.Only("animation stop").size());
    // the stream was read as it is: nothing was written beside the pack
    EXPECT_FALSE(TempDir::Exists(dir / "Prog\\Lang\\sv.olp"));
}

// A pack is read shared with other readers and kept from writers while it is open, so the bytes checked
// are the bytes installed; a read-only pack serves.
TEST_F(EngineEndToEnd, PackIsReadSharedWithReadersOnly) {
    std::string packPath = dir / "sv.olp.gz";
    TempDir::WriteFile(packPath, "bytes");
    ASSERT_TRUE(SetFileAttributesA(packPath.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        PackSource source;
        ASSERT_TRUE(source.Open(PlatformFileBackend(), packPath.c_str()));
        HANDLE hReader = CreateFileA(packPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, hReader) << "another reader";
        if (hReader != INVALID_HANDLE_VALUE) CloseHandle(hReader);
        SetFileAttributesA(packPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        HANDLE hWriter = CreateFileA(packPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, hWriter) << "a writer";
        if (hWriter != INVALID_HANDLE_VALUE) CloseHandle(hWriter);
    }
    HANDLE hWriter = CreateFileA(packPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, hWriter) << "a writer once the pack is closed";
    if (hWriter != INVALID_HANDLE_VALUE) CloseHandle(hWriter);
}

// The pack's short name is another spelling of it that no text comparison sees: the file's identity
// keeps the entry from truncating the pack being read.
// The Windows seam as it is for a program installed in a folder whose name holds a blank.
class SystemInFolder : public Win32System {
public:
    explicit SystemInFolder(const std::string& folder) : m_folder(folder) {}
    int GetModuleDirectory(char* pszOut, uint32_t nOutSize) override {
        return CopyText(pszOut, nOutSize, m_folder.c_str());
    }

private:
    std::string m_folder;
};

// "[]recorder.exe" with the program in "<dir>\Program Files\Punctara\" starts that recorder, never the
// "<dir>\Program.exe" an unquoted line would start first; the log names the line that started.
TEST_F(EngineEndToEnd, ExpandedProgramPathWithBlanksStartsThatProgramOnly) {
    const std::string bin = dir / "Program Files\\Punctara\\";
    ASSERT_TRUE(CreateDirectoryA((dir / "Program Files").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(bin.c_str(), nullptr));
    char szTestBin[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szTestBin, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    BaseNameOf(szTestBin)[0] = '\0';
    ASSERT_TRUE(CopyFileA((std::string(szTestBin) + "recorder.exe").c_str(), (bin + "recorder.exe").c_str(), FALSE));
    // The stand-in application writes punctr_started.txt beside itself when it starts.
    ASSERT_TRUE(CopyFileA((std::string(szTestBin) + "Punctr.exe").c_str(), (dir / "Program.exe").c_str(), FALSE));
    const std::string log = dir / "runlog.txt";
    const std::string commands = dir / "command.cmd";
    TempDir::WriteFile(commands, "[RUN]\r\nfiles=1\r\nfile1=[]recorder.exe " + log + " hello\r\n");

    SystemInFolder system(bin);
    RecordingView view;
    InstallSeam seam = {&view, &system};
    ProcessCommandFile(seam, commands.c_str());
    EXPECT_EQ("start hello\r\nend hello\r\n", TempDir::ReadFile(log));
    EXPECT_FALSE(TempDir::Exists(dir / "punctr_started.txt"));
    const std::string line = "\"" + bin + "recorder.exe\" " + log + " hello";
    EXPECT_EQ((std::vector<std::string>{"log " + std::to_string(IDS_LOG_STARTED) + " " + line,
                                        "log " + std::to_string(IDS_LOG_ENDED) + " " + line}),
              view.events);
}

TEST_F(EngineEndToEnd, PackUnderItsShortNameIsNeverOverwritten) {
    TempDir::MakeDir(dir / "Lang");
    std::string packPath = dir / "Lang\\svenska-language.olp";
    PackImage image;
    image.Add("first.txt", ".\\", "1").Add("placeholder", ".\\", "would truncate the pack").Add("after.txt", ".\\", "a");
    TempDir::WriteFile(packPath, image.Bytes());
    char szShort[MAX_PATH];
    DWORD nShort = GetShortPathNameA(packPath.c_str(), szShort, sizeof szShort);
    ASSERT_GT(nShort, 0u);
    std::string shortName = szShort + std::string(szShort).rfind('\\') + 1;
    ASSERT_NE("svenska-language.olp", shortName);
    image.entries[1].source = "C:\\build\\" + shortName;
    TempDir::WriteFile(packPath, image.Bytes());

    RecordingView view;
    EXPECT_EQ(0, LoadAndInstall(packPath, view));
    EXPECT_EQ(image.Bytes(), TempDir::ReadFile(packPath));
    // the run stops there, and what it wrote before is undone
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\first.txt"));
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt"));
    EXPECT_EQ("status 66 " + dir / ("Lang\\" + shortName), view.lines.back());
}

// An older command.cmd that another program holds open for reading cannot be replaced: it is not run
// in place of the pack's own.
TEST_F(EngineEndToEnd, OlderCommandFileThatCannotBeReplacedIsNotRun) {
    TempDir::MakeDir(dir / "Lang");
    std::string log = dir / "log.txt";
    std::string recorder = "\"[]recorder.exe\" \"" + log + "\"";
    std::string cmdPath = dir / "Lang\\command.cmd";
    TempDir::WriteFile(cmdPath, "[RUN]\r\nfiles=1\r\nfile1=" + recorder + " old\r\n");
    HANDLE hHeld = CreateFileA(cmdPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    PackImage image;
    image.Add("command.cmd", ".\\", "[RUN]\r\nfiles=1\r\nfile1=" + recorder + " new\r\n").Add("after.txt", ".\\", "a");
    std::string packPath = dir / "Lang\\sv.olp";
    TempDir::WriteFile(packPath, image.Bytes());

    RecordingView view;
    EXPECT_EQ(0, LoadAndInstall(packPath, view));
    CloseHandle(hHeld);
    EXPECT_FALSE(TempDir::Exists(log));
    // it cannot be set aside either: the run stops there, having changed nothing
    EXPECT_FALSE(TempDir::Exists(dir / "Lang\\after.txt"));
    EXPECT_EQ("[RUN]\r\nfiles=1\r\nfile1=" + recorder + " old\r\n", TempDir::ReadFile(cmdPath));
    EXPECT_EQ("status 8 " + cmdPath, view.lines.back());
}

}  // namespace
