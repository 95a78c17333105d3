// What the installer's end-to-end tests share: packs built byte by byte, a per-test language folder,
// the installer started on it, and its two dialogs found among the process's windows.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "tests/gui/driver.h"
#include "tests/support/pack_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_bytes.h"

namespace installer_test {

const wchar_t* const kCaption = L"Punctara Language Setup Tool";

struct Component {
    std::string name;      // installed under this name
    std::string target;    // target text
    bool bRegistry;
    std::string bytes;
};

// A plain pack of these components, each recorded with a build path "C:\build\NAME".
inline std::string PackBytes(const std::string& title, const std::vector<Component>& parts) {
    PackImage image;
    image.title = title;
    for (const Component& c : parts) image.Add("C:\\build\\" + c.name, c.target, c.bytes, c.bRegistry ? 1 : 0);
    return image.Bytes();
}

// A test's folder: Language\ holds the packs, App\ receives relative targets ("..\App\").
struct LanguageFolder {
    TempDir root;
    std::string languageDir = root / "Language\\";
    std::string appDir = root / "App\\";

    LanguageFolder() {
        TempDir::MakeDir(languageDir);
        TempDir::MakeDir(appDir);
    }
    // A pack whose one component, NAME.txt holding "TITLE text", goes to App\.
    void AddPack(const std::string& file, const std::string& title, bool bCompressed = false) {
        std::string image = PackBytes(title, {{FileFor(title), "..\\App\\", false, title + " text"}});
        TempDir::WriteFile(languageDir + file, bCompressed ? Compress(image, 9) : image);
    }
    static std::string FileFor(const std::string& title) { return title + ".txt"; }
    bool Installed(const std::string& title) const {
        return TempDir::ReadFile(appDir + FileFor(title)) == title + " text";
    }
    std::vector<std::string> AppFiles() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((appDir + "*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }
};

inline std::string Punctaloc() { return gui::ProgramDir() + "Punctaloc.exe"; }

// The machine's journal folder, as the installer keeps its runs' journals there.
inline std::string JournalFolder() {
    char sz[MAX_PATH];
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, sz) != S_OK) return "";
    return std::string(sz) + "\\Punctara\\Punctaloc\\Journals\\";
}

// The journals of ended runs that name the pack's folder languageDir in their first line (a live run's
// cannot be read: it holds its journal alone).
inline std::vector<std::string> EndedJournalsOf(const std::string& languageDir) {
    std::vector<std::string> found;
    const std::string folder = JournalFolder();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "Punctaloc-*.journal").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string text = TempDir::ReadFile(folder + fd.cFileName);
        const std::string header = text.substr(0, text.find('\n'));
        if (header.find("\t" + languageDir + "\t") != std::string::npos) found.push_back(folder + fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return found;
}

struct DialogSearch {
    DWORD pid;
    int nControl;
    HWND found;
};

inline BOOL CALLBACK FindWithControl(HWND hwnd, LPARAM lParam) {
    DialogSearch* s = reinterpret_cast<DialogSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == s->pid && IsWindowVisible(hwnd) && GetDlgItem(hwnd, s->nControl)) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of the process that has a control with id nControl: the language
// dialog has the list 1000 and the Office dialog the button 1001.
inline HWND WaitForDialogWith(DWORD pid, int nControl, DWORD nMilliseconds) {
    DialogSearch s{pid, nControl, nullptr};
    gui::WaitUntil(
        [&] {
            s.found = nullptr;
            EnumWindows(FindWithControl, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        },
        nMilliseconds);
    return s.found;
}

inline HWND WaitForLanguageDialog(DWORD pid) { return WaitForDialogWith(pid, 1000, 15000); }
inline HWND WaitForOfficeDialog(DWORD pid) { return WaitForDialogWith(pid, 1001, 15000); }

// The language dialog is ready for the user once its first tick has put the focus on the list.
inline bool WaitChoosing(HWND hwndDlg) {
    return gui::WaitUntil([&] { return gui::FocusedControl(hwndDlg) == GetDlgItem(hwndDlg, 1000); }, 10000);
}

using gui::Activate;

// Keystrokes travel through the X server: wait for their effect instead of looking at once.
inline bool WaitFocus(HWND hwndDlg, int nId) {
    return gui::WaitUntil([&] { return gui::FocusedControl(hwndDlg) == GetDlgItem(hwndDlg, nId); }, 3000);
}

inline std::string ReadUserValue(const char* pszKey, const char* pszName) {
    char sz[1024];
    DWORD cb = sizeof(sz);
    if (RegGetValueA(HKEY_CURRENT_USER, pszKey, pszName, RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
        return "(missing)";
    return sz;
}

inline void SetUserDefault(const char* pszKey, const std::string& value) {
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, pszKey, &hKey));
    RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(hKey);
}

inline std::string AnswerFileValue(const std::string& path) {
    char sz[260];
    GetPrivateProfileStringA("LANGUAGE", "Language", "(none)", sz, sizeof(sz), path.c_str());
    return sz;
}

}  // namespace installer_test
