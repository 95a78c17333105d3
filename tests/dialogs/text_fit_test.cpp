// Every static text and button of every dialog, in every language, shows its whole text, measured with
// the control's own font at the resolution this run has (96 dots per inch, or --dpi=N).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "resources/resource.h"
#include "tests/dialogs/dialog_templates.h"
#include "tests/gui/driver.h"

using dialogs::ProgramResources;
using dialogs::TemplateDialog;

namespace {

// Text measured in a control's font.
class ControlFont {
public:
    explicit ControlFont(HWND hwnd) : m_hwnd(hwnd), m_hdc(GetDC(hwnd)) {
        m_hOld = SelectObject(m_hdc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        GetTextMetricsW(m_hdc, &m_tm);
    }
    ~ControlFont() {
        SelectObject(m_hdc, m_hOld);
        ReleaseDC(m_hwnd, m_hdc);
    }
    SIZE Extent(const std::wstring& text) const {
        SIZE size{};
        GetTextExtentPoint32W(m_hdc, text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }
    // The rectangle that word-wrapped text needs in the given width (wider when one word is wider).
    RECT Wrapped(const std::wstring& text, LONG nWidth, UINT uExtra) const {
        RECT rc{0, 0, nWidth, 0};
        DrawTextW(m_hdc, text.c_str(), -1, &rc, DT_CALCRECT | DT_WORDBREAK | uExtra);
        return rc;
    }
    LONG AverageWidth() const { return m_tm.tmAveCharWidth; }
    LONG Dpi() const { return GetDeviceCaps(m_hdc, LOGPIXELSX); }

private:
    HWND m_hwnd;
    HDC m_hdc;
    HGDIOBJ m_hOld;
    TEXTMETRICW m_tm{};
};

// What a control shows beside its text: a button's frame, a radio button's circle, a group box's
// indent. Empty when the text fits, else what is missing.
std::string Misfit(HWND hwnd, const std::wstring& text) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    ControlFont font(hwnd);
    const LONG nDpi = font.Dpi();
    const DWORD dwStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    LONG nNeedWidth = 0;
    LONG nNeedHeight = 0;
    const std::wstring cls = dialogs::ClassOf(hwnd);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        DWORD dwType = dwStyle & SS_TYPEMASK;
        if (dwType != SS_LEFT && dwType != SS_CENTER && dwType != SS_RIGHT && dwType != SS_LEFTNOWORDWRAP &&
            dwType != SS_SIMPLE)
            return "";
        if (dwType == SS_LEFTNOWORDWRAP || dwType == SS_SIMPLE) {
            SIZE size = font.Extent(text);
            nNeedWidth = size.cx;
            nNeedHeight = size.cy;
        } else {
            RECT need = font.Wrapped(text, rc.right, (dwStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0);
            nNeedWidth = need.right;
            nNeedHeight = need.bottom;
        }
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        SIZE size = font.Extent(text);
        nNeedHeight = size.cy;
        switch (dwStyle & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            // The frame and the focus rectangle take a few pixels on each side.
            nNeedWidth = size.cx + 2 * MulDiv(4, nDpi, 96);
            break;
        case BS_GROUPBOX:
            nNeedWidth = size.cx + 2 * font.AverageWidth();
            break;
        default:  // radio buttons and check boxes: the box, then a gap
            nNeedWidth = size.cx + MulDiv(13, nDpi, 96) + font.AverageWidth() / 2;
            break;
        }
    } else {
        return "";
    }
    if (nNeedWidth <= rc.right && nNeedHeight <= rc.bottom) return "";
    return "needs " + std::to_string(nNeedWidth) + " x " + std::to_string(nNeedHeight) + " pixels, has " +
           std::to_string(rc.right) + " x " + std::to_string(rc.bottom);
}

}  // namespace

// The run's resolution is the one asked for: a setting that Wine ignored would test 96 twice.
TEST(DialogTextFit, RunsAtTheResolutionAskedFor) {
    const char* pszDpi = std::getenv("DIALOG_TESTS_DPI");
    HDC hdc = GetDC(nullptr);
    int nDpi = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(nullptr, hdc);
    EXPECT_EQ(pszDpi ? std::atoi(pszDpi) : 96, nDpi);
}

TEST(DialogTextFit, EveryStaticTextAndButtonShowsItsWholeText) {
    dialogs::ForEachDialog([](const ProgramResources& program, LANGID lang, WORD nId, const TemplateDialog& dialog) {
        for (HWND hwnd : dialog.Controls()) {
            std::wstring text = dialogs::WindowText(hwnd);
            if (text.empty()) continue;
            EXPECT_EQ("", Misfit(hwnd, text)) << dialogs::Where(program, lang, nId, hwnd);
        }
    });
}

// Texts that replace a template's text while the dialog runs.
TEST(DialogTextFit, RunningTextsFitTheirControls) {
    struct Case {
        WORD nDialog;
        int nControl;
        UINT nString;
    };
    const Case cases[] = {
        {IDD_OFFICE, IDC_STATUS, IDS_OFFICE_RUNNING},  // the Office check's explanation, wrapped
    };
    ProgramResources program("Punctaloc.exe");
    ASSERT_NE(nullptr, program.Module());
    for (LANGID lang : program.Languages()) {
        for (const Case& c : cases) {
            TemplateDialog dialog(program.Module(), c.nDialog, lang);
            std::wstring text = program.String(c.nString, lang);
            if (!dialog.Window() || text.empty()) continue;  // missing: the translation test says so
            HWND hwnd = GetDlgItem(dialog.Window(), c.nControl);
            ASSERT_NE(nullptr, hwnd);
            EXPECT_EQ("", Misfit(hwnd, text)) << dialogs::Where(program, lang, c.nDialog, hwnd) << " with string "
                                              << c.nString;
        }
    }
}

// The status line's texts, with a pack's name or a byte count in them: a translation fits wherever
// English does with the same argument (a long path is cut in every language alike).
TEST(DialogTextFit, StatusTextsFitWhereverEnglishDoes) {
    const WORD dialogsWithStatus[] = {IDD_LANGUAGE, IDD_EXTRACT};
    const UINT statusTexts[] = {IDS_OPENING,        IDS_CANNOT_OPEN,        IDS_CREATING,       IDS_PROCESSING_BYTE,
                                IDS_CLOSING,        IDS_PROCESSING_COMMAND, IDS_PACK_DAMAGED,   IDS_PACK_NOT_LOADED,
                                IDS_UNDOING,        IDS_UNDONE_CANNOT_OPEN, IDS_UNDONE_DAMAGED, IDS_UNDONE_NO_TARGET,
                                IDS_UNDO_INCOMPLETE, IDS_RECOVERING,        IDS_RECOVERED,      IDS_RECOVERY_COMPLETED,
                                IDS_ORIGINAL_KEPT,  IDS_PACK_NOT_TRUSTED};
    ProgramResources program("Punctaloc.exe");
    ASSERT_NE(nullptr, program.Module());
    // The text with its argument, as the status line shows it.
    auto shown = [&](UINT nId, LANGID lang) {
        std::wstring format = program.String(nId, lang);
        wchar_t sz[1024] = L"";
        if (format.find(L"%d") != std::wstring::npos)
            wsprintfW(sz, format.c_str(), 4096);
        else
            wsprintfW(sz, format.c_str(), L"deutsch.olp");
        return std::wstring(sz);
    };
    for (WORD nDialog : dialogsWithStatus) {
        TemplateDialog english(program.Module(), nDialog);
        for (LANGID lang : program.Languages()) {
            TemplateDialog dialog(program.Module(), nDialog, lang);
            if (lang == dialogs::kEnglish || !dialog.Window()) continue;
            HWND hwnd = GetDlgItem(dialog.Window(), IDC_STATUS);
            ASSERT_NE(nullptr, hwnd);
            for (UINT nId : statusTexts) {
                if (program.String(nId, lang).empty()) continue;  // missing: the translation test says so
                if (!Misfit(GetDlgItem(english.Window(), IDC_STATUS), shown(nId, dialogs::kEnglish)).empty()) continue;
                EXPECT_EQ("", Misfit(hwnd, shown(nId, lang)))
                    << dialogs::Where(program, lang, nDialog, hwnd) << " with string " << nId << " \""
                    << gui::Narrow(shown(nId, lang)) << "\"";
            }
        }
    }
}
