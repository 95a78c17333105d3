// Loads the programs' files as resource modules and makes their dialogs from the templates.
#include "tests/dialogs/dialog_templates.h"

#include <commctrl.h>

#include "tests/gui/driver.h"

namespace dialogs {

const char* const kPrograms[2] = {"Punctaloc.exe", "Resurgo.exe"};

ProgramResources::ProgramResources(const char* pszName) : m_name(pszName) {
    m_hModule = LoadLibraryExA((gui::ProgramDir() + pszName).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

ProgramResources::~ProgramResources() {
    if (m_hModule) FreeLibrary(m_hModule);
}

std::vector<WORD> ProgramResources::DialogIds() const {
    std::vector<WORD> ids;
    EnumResourceNamesW(
        m_hModule, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
        [](HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam) -> BOOL {
            if (IS_INTRESOURCE(pszName))
                reinterpret_cast<std::vector<WORD>*>(lParam)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pszName)));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

namespace {

INT_PTR CALLBACK InertProc(HWND, UINT uMsg, WPARAM, LPARAM) { return uMsg == WM_INITDIALOG; }

bool IsChildTemplate(HMODULE hModule, WORD nId) {
    HRSRC hRes = FindResourceW(hModule, MAKEINTRESOURCEW(nId), MAKEINTRESOURCEW(5));
    const void* p = hRes ? LockResource(LoadResource(hModule, hRes)) : nullptr;
    if (!p) return false;
    // DLGTEMPLATEEX keeps its style after the version, signature and help id; DLGTEMPLATE first.
    const WORD* w = static_cast<const WORD*>(p);
    DWORD dwStyle = (w[0] == 1 && w[1] == 0xFFFF) ? *reinterpret_cast<const DWORD*>(w + 6)
                                                    : *reinterpret_cast<const DWORD*>(w);
    return (dwStyle & WS_CHILD) != 0;
}

}  // namespace

TemplateDialog::TemplateDialog(HMODULE hModule, WORD nId) {
    static bool bCommonControls = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
        return InitCommonControlsEx(&icc) != 0;
    }();
    (void)bCommonControls;
    if (IsChildTemplate(hModule, nId))
        m_hwndHost = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    m_hwnd = CreateDialogParamW(hModule, MAKEINTRESOURCEW(nId), m_hwndHost, InertProc, 0);
    // Templates that are visible from the start stay out of the way of anything else on the display.
    if (m_hwnd) ShowWindow(m_hwnd, SW_HIDE);
}

TemplateDialog::~TemplateDialog() {
    if (m_hwnd) DestroyWindow(m_hwnd);
    if (m_hwndHost) DestroyWindow(m_hwndHost);
}

std::vector<HWND> TemplateDialog::Controls() const {
    std::vector<HWND> controls;
    for (HWND h = GetWindow(m_hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) controls.push_back(h);
    return controls;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t sz[1024] = L"";
    GetWindowTextW(hwnd, sz, 1024);
    return sz;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t sz[64] = L"";
    GetClassNameW(hwnd, sz, 64);
    return sz;
}

std::string Where(const ProgramResources& program, WORD nDialog, HWND hwndControl) {
    return program.Name() + " dialog " + std::to_string(nDialog) + ", control " +
           std::to_string(GetDlgCtrlID(hwndControl)) + " \"" + gui::Narrow(WindowText(hwndControl)) + "\"";
}

}  // namespace dialogs
