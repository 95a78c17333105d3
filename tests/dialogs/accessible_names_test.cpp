// What assistive technology reads for each input control: its name and role through the
// accessibility interface (oleacc, in this process), and the rule behind the name in the templates.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/dialogs/dialog_templates.h"
#include "tests/gui/driver.h"

using dialogs::ProgramResources;
using dialogs::TemplateDialog;

namespace {

std::string Hex(HRESULT hr) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08lX", static_cast<unsigned long>(hr));
    return sz;
}

bool IsInput(HWND hwnd) {
    std::wstring cls = dialogs::ClassOf(hwnd);
    return _wcsicmp(cls.c_str(), L"ListBox") == 0 || _wcsicmp(cls.c_str(), L"Edit") == 0 ||
           _wcsicmp(cls.c_str(), L"ComboBox") == 0;
}

bool IsLabel(HWND hwnd) {
    if (_wcsicmp(dialogs::ClassOf(hwnd).c_str(), L"Static") != 0) return false;
    DWORD dwType = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & SS_TYPEMASK;
    return dwType <= SS_RIGHT || dwType == SS_SIMPLE || dwType == SS_LEFTNOWORDWRAP;
}

// The label's text as a name: without its access-key marks.
std::wstring NameOfLabel(const std::wstring& label) {
    std::wstring name;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == L'&' && i + 1 < label.size()) ++i;
        name += label[i];
    }
    return name;
}

// The name and role that the accessibility interface gives a control; false when it gives none.
bool Accessible(HWND hwnd, std::wstring* pName, long* pRole, std::string* pWhy) {
    IAccessible* pAcc = nullptr;
    // __uuidof, not IID_IAccessible: MinGW's import library resolves that name to a thunk.
    HRESULT hr = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&pAcc));
    if (FAILED(hr) || !pAcc) {
        *pWhy = "AccessibleObjectFromWindow failed, " + Hex(hr);
        return false;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR bstrName = nullptr;
    hr = pAcc->get_accName(self, &bstrName);
    if (hr == S_OK && bstrName) *pName = bstrName;
    if (bstrName) SysFreeString(bstrName);
    VARIANT role;
    VariantInit(&role);
    HRESULT hrRole = pAcc->get_accRole(self, &role);
    *pRole = (hrRole == S_OK && role.vt == VT_I4) ? role.lVal : 0;
    pAcc->Release();
    if (hr != S_OK) *pWhy = "get_accName answered " + Hex(hr);
    return hr == S_OK;
}

class ComApartment {
public:
    ComApartment() { CoInitialize(nullptr); }
    ~ComApartment() { CoUninitialize(); }
};

}  // namespace

// Every list, edit and combo box follows its label in the tab order, which is what gives it a
// name on every system: the template rule, checked on the programs' own templates in every language.
TEST(AccessibleNames, EveryInputFollowsItsLabel) {
    dialogs::ForEachDialog([](const ProgramResources& program, LANGID lang, WORD nId, const TemplateDialog& dialog) {
        std::vector<HWND> controls = dialog.Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            if (!IsInput(controls[i])) continue;
            std::string where = dialogs::Where(program, lang, nId, controls[i]);
            if (i == 0) {
                ADD_FAILURE() << where << " comes first, with no label";
                continue;
            }
            HWND hwndLabel = controls[i - 1];
            EXPECT_TRUE(IsLabel(hwndLabel) && !dialogs::WindowText(hwndLabel).empty())
                << where << " follows " << gui::Narrow(dialogs::ClassOf(hwndLabel)) << " \""
                << gui::Narrow(dialogs::WindowText(hwndLabel)) << "\", not a label";
        }
    });
}

// What the accessibility interface says, asked in this process. Wine 8 answers for edit boxes as
// Windows does: role "editable text", named by the label before the box. For list and combo boxes
// it has only the generic client object (role "client", get_accName S_FALSE, no name), so their
// names rest on the template rule above, which Windows reads the same way.
TEST(AccessibleNames, EveryEditIsNamedByItsLabelAndEveryInputAnswers) {
    ComApartment com;
    dialogs::ForEachDialog([](const ProgramResources& program, LANGID lang, WORD nId, const TemplateDialog& dialog) {
        std::vector<HWND> controls = dialog.Controls();
        for (size_t i = 1; i < controls.size(); ++i) {
            if (!IsInput(controls[i])) continue;
            std::wstring name;
            long nRole = 0;
            std::string why;
            bool bNamed = Accessible(controls[i], &name, &nRole, &why);
            std::string where = dialogs::Where(program, lang, nId, controls[i]);
            EXPECT_NE(0, nRole) << where << ": " << why;
            if (_wcsicmp(dialogs::ClassOf(controls[i]).c_str(), L"Edit") != 0) continue;
            EXPECT_TRUE(bNamed) << where << ": " << why;
            EXPECT_EQ(ROLE_SYSTEM_TEXT, nRole) << where;
            EXPECT_EQ(NameOfLabel(dialogs::WindowText(controls[i - 1])), name) << where;
        }
    });
}
