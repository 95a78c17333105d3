// The common Open and Save dialogs with their hooks: the Save dialog's extension rule and the Open
// dialog's panel with the selected pack's title.
#include "langtool/file_dialogs.h"

#include <dlgs.h>

#include <cstdio>
#include <cstring>

#include "langtool/core/editor_rules.h"
#include "langtool/dialog_utils.h"
#include "langtool/settings.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/text.h"
#include "resources/resource.h"

static const int FILE_NAME_LIMIT = 127;  // 126 characters and the NUL

// The state of the two dialogs and their hooks; one of them runs at a time.
struct FileDialogState {
    OPENFILENAMEA ofnOpen;
    OPENFILENAMEA ofnSave;
    FileDialogRequest* pSaveRequest;  // of the running Save dialog
    char szSaveExt[EDITOR_EXT_SIZE];  // the Save dialog's current extension
    char szSaveName[MAX_PATH];        // the text of its file name box
    char szSelectedPath[MAX_PATH];    // the Open dialog's selected item
};

static FileDialogState s_state;

static UINT_PTR CALLBACK SaveFileHookProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// GetOpenFileNameA or GetSaveFileNameA (pszName). The dialog library, with the shell libraries it
// brings, is loaded only when the editor first asks for a file: an installer run never needs it, and
// under Wine every library a program loads at its start lengthens each run. From the system folder only.
static BOOL RunFileDialog(const char* pszName, OPENFILENAMEA* pOfn) {
    typedef BOOL(WINAPI * FileDialogFunction)(OPENFILENAMEA*);
    HMODULE hLibrary = LoadLibraryExA("comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC pfnFound = hLibrary ? GetProcAddress(hLibrary, pszName) : nullptr;
    if (!pfnFound) return FALSE;
    FileDialogFunction pfnDialog;
    static_assert(sizeof pfnDialog == sizeof pfnFound, "function pointers");
    std::memcpy(&pfnDialog, &pfnFound, sizeof pfnDialog);
    return pfnDialog(pOfn);
}

// The default extension: the filter's first pattern without its first character.
static void DefaultExtension(char* pszExt, const char* pszFilter) {
    const char* pszPattern = FilterPattern(pszFilter, 1);
    pszExt[0] = '\0';
    if (pszPattern && *pszPattern) std::snprintf(pszExt, EDITOR_EXT_SIZE, "%s", pszPattern + 1);
}

// The settings both dialogs share, from the request; the default extension goes into pszDefExt.
static void FillDialogSettings(OPENFILENAMEA* pOfn, HWND hwnd, FileDialogRequest* pRequest, char* pszDefExt) {
    DefaultExtension(pszDefExt, pRequest->pszFilter);
    std::memset(pOfn, 0, sizeof *pOfn);
    pOfn->lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    pOfn->hwndOwner = hwnd;
    pOfn->hInstance = pRequest->hInstance;
    pOfn->lpstrFilter = pRequest->pszFilter;
    pOfn->nFilterIndex = 1;
    pOfn->lpstrFile = pRequest->szFile;
    pOfn->nMaxFile = MAX_PATH;
    pOfn->lpstrInitialDir = pRequest->pszInitialDir;
    pOfn->lpstrTitle = pRequest->pszTitle;
    pOfn->lpstrDefExt = pszDefExt;
}

bool PromptOpenFile(HWND hwnd, FileDialogRequest* pRequest, bool bRemember) {
    char szDefExt[EDITOR_EXT_SIZE];
    FillDialogSettings(&s_state.ofnOpen, hwnd, pRequest, szDefExt);
    s_state.ofnOpen.Flags = OFN_EXPLORER | OFN_SHOWHELP | OFN_OVERWRITEPROMPT;
    if (pRequest->pfnHook) {
        s_state.ofnOpen.Flags |= OFN_ENABLEHOOK;
        s_state.ofnOpen.lpfnHook = pRequest->pfnHook;
    }
    // The panel's template in the language the dialogs speak, handed over as the template itself.
    const DLGTEMPLATE* pPanel = pRequest->nTemplateId ? LoadDialogTemplate(static_cast<HINSTANCE>(pRequest->hInstance),
                                                                            pRequest->nTemplateId, UiLanguage())
                                                      : nullptr;
    if (pPanel) {
        s_state.ofnOpen.Flags |= OFN_ENABLETEMPLATEHANDLE;
        s_state.ofnOpen.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(pPanel));
    }
    if (!RunFileDialog("GetOpenFileNameA", &s_state.ofnOpen)) return false;

    if (bRemember) {
        char szFolder[MAX_PATH];
        if (FolderToRemember(szFolder, sizeof szFolder, pRequest->szFile)) SaveInitialDir(szFolder);
    }
    HANDLE hFile = CreateFileA(pRequest->szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        ResMessageBox(hwnd, IDS_FILE_CREATION_FAILED, 0, MB_OK);
        return false;
    }
    CloseHandle(hFile);
    return true;
}

// Whether Save will be able to write the pack at pszPath, found out without creating or changing
// anything: a file that exists opens for writing (a folder does not), a new one's folder exists.
static bool SaveTargetUsable(const char* pszPath) {
    DWORD dwAttributes = GetFileAttributesA(pszPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
        if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        HANDLE hFile = CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) return false;
        CloseHandle(hFile);
        return true;
    }
    char szFolder[MAX_PATH];
    const char* pszSlash = std::strrchr(pszPath, '\\');
    if (!pszSlash) return false;
    std::snprintf(szFolder, sizeof szFolder, "%.*s", static_cast<int>(pszSlash - pszPath + 1), pszPath);
    dwAttributes = GetFileAttributesA(szFolder);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PromptSaveFile(HWND hwnd, FileDialogRequest* pRequest) {
    char szDefExt[EDITOR_EXT_SIZE];
    FillDialogSettings(&s_state.ofnSave, hwnd, pRequest, szDefExt);
    s_state.ofnSave.lCustData = reinterpret_cast<LPARAM>(pRequest);
    s_state.ofnSave.lpfnHook = SaveFileHookProc;
    s_state.ofnSave.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_OVERWRITEPROMPT;
    if (!RunFileDialog("GetSaveFileNameA", &s_state.ofnSave)) return false;

    // The name is the one the name box showed when the user confirmed it.
    char szChosen[MAX_PATH];
    std::snprintf(szChosen, sizeof szChosen, "%s", pRequest->szFile);
    if (SavedPathForName(szChosen, sizeof szChosen, s_state.szSaveExt)) {
        bool bAsked = std::strcmp(szChosen, pRequest->szFile) == 0;
        // The dialog asked before replacing the name it returned; a name we completed is asked here.
        if (!bAsked && GetFileAttributesA(szChosen) != INVALID_FILE_ATTRIBUTES &&
            ResMessageBox(hwnd, IDS_REPLACE_FILE, IDS_WARNING, MB_YESNO | MB_ICONWARNING, szChosen) != IDYES)
            return false;
        std::memcpy(pRequest->szFile, szChosen, sizeof szChosen);
        if (SaveTargetUsable(pRequest->szFile)) return true;
    }
    ResMessageBox(hwnd, IDS_FILE_CREATION_FAILED, 0, MB_OK);
    return false;
}

// The text of the dialog's file name box, at most 126 characters.
static void ReadNameBox(HWND hwndHook) {
    s_state.szSaveName[0] = '\0';
    GetDlgItemTextA(GetParent(hwndHook), edt1, s_state.szSaveName, FILE_NAME_LIMIT);
}

static void WriteNameBox(HWND hwndHook) {
    SendMessageA(GetParent(hwndHook), CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(s_state.szSaveName));
}

static UINT_PTR CALLBACK SaveFileHookProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        const OPENFILENAMEA* pOfn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
        s_state.pSaveRequest = reinterpret_cast<FileDialogRequest*>(pOfn->lCustData);
        DefaultExtension(s_state.szSaveExt, s_state.pSaveRequest->pszFilter);
        return TRUE;
    }
    if (uMsg != WM_NOTIFY || !s_state.pSaveRequest) return 0;
    const OFNOTIFYA* pNotify = reinterpret_cast<const OFNOTIFYA*>(lParam);
    switch (pNotify->hdr.code) {
    case CDN_TYPECHANGE: {
        int nType = pNotify->lpOFN ? static_cast<int>(pNotify->lpOFN->nFilterIndex) : 1;
        PatternExtension(s_state.szSaveExt, FilterPattern(s_state.pSaveRequest->pszFilter, nType));
        ReadNameBox(hwnd);
        NameForTypeChange(s_state.szSaveName, sizeof s_state.szSaveName, s_state.szSaveExt);
        WriteNameBox(hwnd);
        break;
    }
    case CDN_FILEOK:
        ReadNameBox(hwnd);
        if (NameForFileOk(s_state.szSaveName, sizeof s_state.szSaveName, s_state.szSaveExt)) WriteNameBox(hwnd);
        break;
    }
    return 0;
}

// Shows the selected pack's title in the child panel's read-only box 1006, or nothing when the
// selection is no pack: bytes of any other file are no title, and shown they could be anything.
static void ShowBrowsedTitle(HWND hwndHook) {
    char szTitle[PACK_TITLE_SIZE + 1] = "";
    s_state.szSelectedPath[0] = '\0';
    LRESULT nLength = SendMessageA(GetParent(hwndHook), CDM_GETFILEPATH, MAX_PATH,
                                   reinterpret_cast<LPARAM>(s_state.szSelectedPath));
    if (nLength > 0 && s_state.szSelectedPath[0]) {
        s_state.szSelectedPath[MAX_PATH - 1] = '\0';
        const PackHeader* pHeader = PeekPackHeader(PlatformFileBackend(), s_state.szSelectedPath);
        if (pHeader->dwSignature == PACK_SIGNATURE && pHeader->dwVersion == PACK_VERSION) {
            FieldText(szTitle, pHeader->szTitle, PACK_TITLE_SIZE);
        }
    }
    SetDlgItemTextA(hwndHook, IDC_TITLE, szTitle);
}

static UINT_PTR CALLBACK OpenPackHookProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) return TRUE;
    if (uMsg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_SELCHANGE) ShowBrowsedTitle(hwnd);
    return 0;
}

bool PromptOpenPack(HWND hwnd, FileDialogRequest* pRequest) {
    pRequest->pfnHook = OpenPackHookProc;
    pRequest->nTemplateId = IDD_OPEN_TITLE;
    return PromptOpenFile(hwnd, pRequest, false);
}
