// The editor's common Open and Save dialogs with their hooks, and its Open... and New... commands.
#include "langtool/file_dialogs.h"

#include <cstdio>
#include <cstring>

#include "langtool/core/editor_rules.h"
#include "langtool/core/pack_memory.h"
#include "langtool/dialog_utils.h"
#include "langtool/editor_dialog.h"
#include "langtool/settings.h"
#include "pack/text.h"
#include "resources/resource.h"

static const char OPEN_PACK_FILTER[] = "Orvane Language Pack\0*.olp\0All Files\0*.*\0";
static const char OPEN_PACK_TITLE[] = "Open an Orvane Language Pack File";
static const char FILE_CREATION_FAILED[] = "File Creation Failed";
static const int FILE_NAME_BOX = 1152;    // the common dialog's file name box
static const int FILE_NAME_LIMIT = 127;   // 126 characters and the NUL

static OPENFILENAMEA g_ofnOpen;
static OPENFILENAMEA g_ofnSave;

// Statics of the running Save dialog's hook.
static FileDialogRequest* g_pSaveRequest;
static char g_szSaveExt[EDITOR_EXT_SIZE];
static char g_szSaveName[MAX_PATH];

// Static of the Open dialog's hook: the path of the selected item.
static char g_szSelectedPath[MAX_PATH];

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

HANDLE PromptOpenFile(HWND hwnd, FileDialogRequest* pRequest, int bRemember) {
    char szDefExt[EDITOR_EXT_SIZE];
    FillDialogSettings(&g_ofnOpen, hwnd, pRequest, szDefExt);
    g_ofnOpen.Flags = OFN_EXPLORER | OFN_SHOWHELP | OFN_OVERWRITEPROMPT;
    if (pRequest->pfnHook) {
        g_ofnOpen.Flags |= OFN_ENABLEHOOK;
        g_ofnOpen.lpfnHook = pRequest->pfnHook;
    }
    if (pRequest->nTemplateId) {
        g_ofnOpen.Flags |= OFN_ENABLETEMPLATE;
        g_ofnOpen.lpTemplateName = MAKEINTRESOURCEA(pRequest->nTemplateId);
    }
    if (!GetOpenFileNameA(&g_ofnOpen)) return INVALID_HANDLE_VALUE;

    if (bRemember) {
        char szFolder[MAX_PATH];
        if (FolderToRemember(szFolder, sizeof szFolder, pRequest->szFile)) SaveInitialDir(szFolder);
    }
    HANDLE hFile = CreateFileA(pRequest->szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) MessageBoxA(hwnd, FILE_CREATION_FAILED, nullptr, MB_OK);
    return hFile;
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

int PromptSaveFile(HWND hwnd, FileDialogRequest* pRequest) {
    char szDefExt[EDITOR_EXT_SIZE];
    FillDialogSettings(&g_ofnSave, hwnd, pRequest, szDefExt);
    g_ofnSave.lCustData = reinterpret_cast<LPARAM>(pRequest);
    g_ofnSave.lpfnHook = SaveFileHookProc;
    g_ofnSave.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&g_ofnSave)) return 0;

    // The name is the one the name box showed when the user confirmed it.
    char szChosen[MAX_PATH];
    std::snprintf(szChosen, sizeof szChosen, "%s", pRequest->szFile);
    if (SavedPathForName(szChosen, sizeof szChosen, g_szSaveExt)) {
        bool bAsked = std::strcmp(szChosen, pRequest->szFile) == 0;
        // The dialog asked before replacing the name it returned; a name we completed is asked here.
        if (!bAsked && GetFileAttributesA(szChosen) != INVALID_FILE_ATTRIBUTES &&
            ResMessageBox(hwnd, IDS_REPLACE_FILE, IDS_WARNING, MB_YESNO | MB_ICONWARNING, szChosen) != IDYES)
            return 0;
        std::memcpy(pRequest->szFile, szChosen, sizeof szChosen);
        if (SaveTargetUsable(pRequest->szFile)) return 1;
    }
    MessageBoxA(hwnd, FILE_CREATION_FAILED, nullptr, MB_OK);
    return 0;
}

// The text of the dialog's file name box, at most 126 characters.
static void ReadNameBox(HWND hwndHook) {
    g_szSaveName[0] = '\0';
    GetDlgItemTextA(GetParent(hwndHook), FILE_NAME_BOX, g_szSaveName, FILE_NAME_LIMIT);
}

static void WriteNameBox(HWND hwndHook) {
    SendMessageA(GetParent(hwndHook), CDM_SETCONTROLTEXT, FILE_NAME_BOX, reinterpret_cast<LPARAM>(g_szSaveName));
}

UINT_PTR CALLBACK SaveFileHookProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        const OPENFILENAMEA* pOfn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
        g_pSaveRequest = reinterpret_cast<FileDialogRequest*>(pOfn->lCustData);
        DefaultExtension(g_szSaveExt, g_pSaveRequest->pszFilter);
        return TRUE;
    }
    if (uMsg != WM_NOTIFY || !g_pSaveRequest) return 0;
    const OFNOTIFYA* pNotify = reinterpret_cast<const OFNOTIFYA*>(lParam);
    switch (pNotify->hdr.code) {
    case CDN_TYPECHANGE: {
        int nType = pNotify->lpOFN ? static_cast<int>(pNotify->lpOFN->nFilterIndex) : 1;
        PatternExtension(g_szSaveExt, FilterPattern(g_pSaveRequest->pszFilter, nType));
        ReadNameBox(hwnd);
        NameForTypeChange(g_szSaveName, sizeof g_szSaveName, g_szSaveExt);
        WriteNameBox(hwnd);
        break;
    }
    case CDN_FILEOK:
        ReadNameBox(hwnd);
        if (NameForFileOk(g_szSaveName, sizeof g_szSaveName, g_szSaveExt)) WriteNameBox(hwnd);
        break;
    }
    return 0;
}

// Shows the selected pack's title in the child panel's read-only box 1006, or nothing when the
// selection is no pack: bytes of any other file are no title, and shown they could be anything.
static void ShowBrowsedTitle(HWND hwndHook) {
    char szTitle[PACK_TITLE_SIZE + 1] = "";
    g_szSelectedPath[0] = '\0';
    LRESULT nLength = SendMessageA(GetParent(hwndHook), CDM_GETFILEPATH, MAX_PATH,
                                   reinterpret_cast<LPARAM>(g_szSelectedPath));
    if (nLength > 0 && g_szSelectedPath[0]) {
        g_szSelectedPath[MAX_PATH - 1] = '\0';
        const PackHeader* pHeader = PeekPackHeader(g_szSelectedPath);
        if (pHeader->dwSignature == PACK_SIGNATURE && pHeader->dwVersion == PACK_VERSION) {
            FieldText(szTitle, pHeader->szTitle, PACK_TITLE_SIZE);
        }
    }
    SetDlgItemTextA(hwndHook, IDC_TITLE, szTitle);
}

UINT_PTR CALLBACK OpenPackHookProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) return TRUE;
    if (uMsg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_SELCHANGE) ShowBrowsedTitle(hwnd);
    return 0;
}

// Packs are looked for in the folder Language of the language directory.
static void PackFolder(char* pszFolder, size_t nSize, const SetupContext* pContext) {
    std::snprintf(pszFolder, nSize, "%sLanguage", pContext->szLanguageDir);
}

int OpenPackFile(HWND hwnd, SetupContext* pContext) {
    char szFolder[2 * MAX_PATH];
    PackFolder(szFolder, sizeof szFolder, pContext);
    FileDialogRequest request;
    std::memset(&request, 0, sizeof request);
    request.hInstance = static_cast<HINSTANCE>(pContext->hInstance);
    request.pszFilter = OPEN_PACK_FILTER;
    request.pszTitle = OPEN_PACK_TITLE;
    request.pfnHook = OpenPackHookProc;
    request.nTemplateId = IDD_OPEN_TITLE;
    request.pszInitialDir = szFolder;
    HANDLE hFile = PromptOpenFile(hwnd, &request, 0);
    if (hFile == INVALID_HANDLE_VALUE) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }
    CloseHandle(hFile);
    // A file that does not load leaves path, caption, list and title as they were, so it is
    // named: nothing else would tell the user that the pack in hand is still the old one.
    if (!ReplacePackFromFile(pContext, request.szFile)) {
        ResMessageBox(hwnd, IDS_CANNOT_OPEN, IDS_WARNING, MB_OK | MB_ICONWARNING, request.szFile);
        return 0;
    }
    UpdateEditorCaption(hwnd, pContext);
    RefreshEntryList(hwnd, pContext);
    ShowTitleField(hwnd, pContext);
    return 1;
}

int NewPackFile(HWND hwnd, SetupContext* pContext) {
    HINSTANCE hInstance = static_cast<HINSTANCE>(pContext->hInstance);
    char szTitle[200] = "";
    char szFilter[200] = "";
    LoadStringA(hInstance, IDS_NEW_PACK_TITLE, szTitle, sizeof szTitle);
    LoadStringA(hInstance, IDS_PACK_FILTER, szFilter, sizeof szFilter);
    MakeFilterPairs(szFilter);
    char szFolder[2 * MAX_PATH];
    PackFolder(szFolder, sizeof szFolder, pContext);
    FileDialogRequest request;
    std::memset(&request, 0, sizeof request);
    request.hInstance = hInstance;
    request.pszTitle = szTitle;
    request.pszFilter = szFilter;
    request.pszInitialDir = szFolder;
    if (!PromptSaveFile(hwnd, &request)) {
        UpdateEditorCaption(hwnd, pContext);
        return 0;
    }
    // Nothing is written yet: an existing pack of that name stays as it is until Save replaces it.
    std::snprintf(pContext->szPackagePath, sizeof pContext->szPackagePath, "%s", request.szFile);
    UpdateEditorCaption(hwnd, pContext);
    ClearPack(hwnd, pContext);
    RefreshEntryList(hwnd, pContext);
    ShowTitleField(hwnd, pContext);
    return 1;
}
