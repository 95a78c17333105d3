// Every language the programs carry is whole and works as English does: every string with the same
// conversions in the same order, every dialog with the same controls in the same tab order, texts the
// language's ANSI code page can show, and access keys unique within each dialog. The languages are
// read from the programs, so a new block is checked as soon as it is there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/dialogs/dialog_templates.h"
#include "tests/gui/driver.h"

using dialogs::kEnglish;
using dialogs::LanguageName;
using dialogs::ProgramResources;
using dialogs::TemplateDialog;

namespace {

// The conversions of a format as wvsprintfA reads them ("%s", "%-5d", "%lu"), in order; "%%" is none.
std::vector<std::wstring> Conversions(const std::wstring& format) {
    std::vector<std::wstring> found;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && wcschr(L"-#0123456789.hlI", format[j])) ++j;
        found.push_back(format.substr(i, j < format.size() ? j - i + 1 : j - i));
        i = j;
    }
    return found;
}

std::string Join(const std::vector<std::wstring>& parts) {
    std::string out;
    for (const std::wstring& part : parts) out += (out.empty() ? "" : " ") + gui::Narrow(part);
    return "[" + out + "]";
}

// Whether the language's own ANSI code page has every character of text: the programs are ANSI, and
// they speak a translation only where that code page is the system's.
bool FitsCodePage(const std::wstring& text, LANGID lang) {
    DWORD dwCodePage = 0;
    GetLocaleInfoW(MAKELCID(lang, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPWSTR>(&dwCodePage), sizeof dwCodePage / sizeof(WCHAR));
    BOOL bLost = FALSE;
    char sz[2048];
    WideCharToMultiByte(dwCodePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), sz,
                        sizeof sz, nullptr, &bLost);
    return !bLost;
}

// A window's size, and a control's rectangle in its dialog's client area, as "left,top,right,bottom".
std::string ClientSize(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::to_string(rc.right) + "x" + std::to_string(rc.bottom);
}
std::string PlaceIn(HWND hwndDialog, HWND hwndControl) {
    RECT rc;
    GetWindowRect(hwndControl, &rc);
    MapWindowPoints(nullptr, hwndDialog, reinterpret_cast<POINT*>(&rc), 2);
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

std::vector<LANGID> Translations(const ProgramResources& program) {
    std::vector<LANGID> langs = program.Languages();
    langs.erase(std::remove(langs.begin(), langs.end(), kEnglish), langs.end());
    return langs;
}

}  // namespace

TEST(Translations, ConversionsAreReadAsTheFormatterReadsThem) {
    struct Case {
        const wchar_t* pszFormat;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"Opening %s", {L"%s"}},
        {L"Finished with exit code %d after %s seconds", {L"%d", L"%s"}},
        {L"100%% of %-5lu and %08X", {L"%-5lu", L"%08X"}},
        {L"no conversion", {}},
        {L"cut off %", {L"%"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Join(c.expected), Join(Conversions(c.pszFormat))) << gui::Narrow(c.pszFormat);
}

TEST(Translations, EveryStringExistsWithTheEnglishConversionsInOrder) {
    for (const char* pszProgram : dialogs::kPrograms) {
        ProgramResources program(pszProgram);
        ASSERT_NE(nullptr, program.Module()) << pszProgram;
        std::vector<UINT> englishIds = program.StringIds(kEnglish);
        for (LANGID lang : Translations(program)) {
            std::string where = program.Name() + " " + LanguageName(lang);
            for (UINT nId : englishIds) {
                std::wstring english = program.String(nId, kEnglish);
                std::wstring text = program.String(nId, lang);
                if (text.empty()) {
                    ADD_FAILURE() << where << ": string " << nId << " is missing (English \"" << gui::Narrow(english)
                                  << "\")";
                    continue;
                }
                EXPECT_EQ(Join(Conversions(english)), Join(Conversions(text)))
                    << where << ": string " << nId << " \"" << gui::Narrow(text) << "\"";
                EXPECT_TRUE(FitsCodePage(text, lang))
                    << where << ": string " << nId << " has characters its code page lacks";
            }
            for (UINT nId : program.StringIds(lang))
                EXPECT_TRUE(std::find(englishIds.begin(), englishIds.end(), nId) != englishIds.end())
                    << where << ": string " << nId << " has no English entry";
        }
    }
}

// The same controls with the same ids, classes and styles in the same order make the same tab walk,
// the same default button for Enter and the same Cancel for Escape; each text the English template
// fills is filled. Every language has one layout, English's: each control is as wide as its longest
// language needs, so a translation that does not fit widens the control for all.
TEST(Translations, EveryDialogHasTheEnglishControlsInTheirOrder) {
    for (const char* pszProgram : dialogs::kPrograms) {
        ProgramResources program(pszProgram);
        ASSERT_NE(nullptr, program.Module()) << pszProgram;
        for (LANGID lang : Translations(program)) {
            for (WORD nId : program.DialogIds()) {
                TemplateDialog english(program.Module(), nId, kEnglish);
                TemplateDialog dialog(program.Module(), nId, lang);
                std::string where = program.Name() + " " + LanguageName(lang) + " dialog " + std::to_string(nId);
                if (!english.Window()) continue;
                if (!dialog.Window()) {
                    ADD_FAILURE() << where << " is missing";
                    continue;
                }
                EXPECT_EQ(dialogs::WindowText(english.Window()).empty(), dialogs::WindowText(dialog.Window()).empty())
                    << where << ": caption \"" << gui::Narrow(dialogs::WindowText(dialog.Window())) << "\"";
                EXPECT_TRUE(FitsCodePage(dialogs::WindowText(dialog.Window()), lang)) << where << ": caption";
                EXPECT_EQ(ClientSize(english.Window()), ClientSize(dialog.Window())) << where;
                std::vector<HWND> expected = english.Controls();
                std::vector<HWND> controls = dialog.Controls();
                ASSERT_EQ(expected.size(), controls.size()) << where << ": number of controls";
                for (size_t i = 0; i < controls.size(); ++i) {
                    std::string control = dialogs::Where(program, lang, nId, controls[i]);
                    EXPECT_EQ(GetDlgCtrlID(expected[i]), GetDlgCtrlID(controls[i])) << control << " in place " << i;
                    EXPECT_EQ(dialogs::ClassOf(expected[i]), dialogs::ClassOf(controls[i])) << control;
                    EXPECT_EQ(GetWindowLongW(expected[i], GWL_STYLE), GetWindowLongW(controls[i], GWL_STYLE))
                        << control;
                    EXPECT_EQ(PlaceIn(english.Window(), expected[i]), PlaceIn(dialog.Window(), controls[i])) << control;
                    EXPECT_EQ(dialogs::WindowText(expected[i]).empty(), dialogs::WindowText(controls[i]).empty())
                        << control << " (English \"" << gui::Narrow(dialogs::WindowText(expected[i])) << "\")";
                    if (dialogs::ShowsText(controls[i])) {
                        EXPECT_TRUE(FitsCodePage(dialogs::WindowText(controls[i]), lang)) << control;
                    }
                }
            }
        }
    }
}

// Every language the programs carry is run end to end under its own locale (UI_LANGUAGE_RUNS, as
// "de_DE:0407,..." from the build), so a new block cannot go without its run.
TEST(Translations, EveryLanguageHasItsEndToEndRun) {
    const char* pszRuns = std::getenv("UI_LANGUAGE_RUNS");
    if (!pszRuns) GTEST_SKIP() << "UI_LANGUAGE_RUNS is given by ctest";
    std::string runs = std::string(",") + pszRuns + ",";
    for (const char* pszProgram : dialogs::kPrograms) {
        ProgramResources program(pszProgram);
        ASSERT_NE(nullptr, program.Module()) << pszProgram;
        for (LANGID lang : program.Languages()) {
            char szId[8];
            std::snprintf(szId, sizeof szId, ":%04X,", lang);
            EXPECT_NE(std::string::npos, runs.find(szId))
                << program.Name() << " " << LanguageName(lang) << " has no run in UI_LANGUAGE_RUNS (" << pszRuns << ")";
        }
    }
}

// A key marked with & twice in one dialog would reach only the first control that has it.
TEST(Translations, AccessKeysAreUniqueWithinEachDialog) {
    dialogs::ForEachDialog([](const ProgramResources& program, LANGID lang, WORD nId, const TemplateDialog& dialog) {
        std::map<wchar_t, HWND> keys;
        for (HWND hwnd : dialog.Controls()) {
            bool bStatic = _wcsicmp(dialogs::ClassOf(hwnd).c_str(), L"Static") == 0;
            if (bStatic && (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOPREFIX)) continue;
            std::wstring text = dialogs::WindowText(hwnd);
            for (size_t i = 0; i + 1 < text.size(); ++i) {
                if (text[i] != L'&') continue;
                if (text[++i] == L'&') continue;  // "&&" shows one ampersand
                wchar_t key = static_cast<wchar_t>(
                    reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(text[i])))));
                auto inserted = keys.emplace(key, hwnd);
                EXPECT_TRUE(inserted.second) << dialogs::Where(program, lang, nId, hwnd) << ": key "
                                             << gui::Narrow(std::wstring(1, key)) << " is also "
                                             << dialogs::Where(program, lang, nId, inserted.first->second);
            }
        }
    });
}
