// Texts and dialog templates loaded in an explicit language from the program's own resources, with
// English standing in where a language lacks one, converted to the ANSI code page and cut to the buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ui_language.h"
#include "resources/resource.h"

namespace {

const LANGID kGerman = 0x0407, kFrench = 0x040C, kJapanese = 0x0411;

std::string Load(LANGID lang, UINT nId, int nSize = 512, int* pnLength = nullptr) {
    char sz[512];
    std::memset(sz, 'x', sizeof sz);
    int nLength = LoadStringIn(GetModuleHandleA(nullptr), nId, lang, sz, nSize);
    if (pnLength) *pnLength = nLength;
    return std::string(sz, std::strlen(sz));
}

}  // namespace

TEST(UiLanguageLoading, StringsInTheLanguageAskedForElseEnglish) {
    struct Case {
        LANGID lang;
        UINT nId;
        const char* pszExpected;
    } cases[] = {
        {kGerman, IDS_WARNING, "Warnung"},
        {kFrench, IDS_CANNOT_OPEN, "Impossible d'ouvrir %s"},
        {UI_LANG_ENGLISH, IDS_WARNING, "Warning!"},
        {kJapanese, IDS_WARNING, "Warning!"},  // no Japanese block: English
        {kGerman, 9999, ""},                   // no such entry in any language
        {kGerman, 0, ""},
    };
    for (const Case& c : cases) {
        int nLength = -1;
        EXPECT_EQ(c.pszExpected, Load(c.lang, c.nId, 512, &nLength)) << std::hex << c.lang << " " << std::dec << c.nId;
        EXPECT_EQ(static_cast<int>(std::strlen(c.pszExpected)), nLength);
    }
}

// The ANSI code page of this run is Windows-1252 (the locale of the test run is Western).
TEST(UiLanguageLoading, NonAsciiTextsArriveInTheAnsiCodePage) {
    ASSERT_EQ(1252u, GetACP());
    EXPECT_EQ("%s wird ge\xF6" "ffnet", Load(kGerman, IDS_OPENING));
    EXPECT_EQ("Cr\xE9" "ation de %s", Load(kFrench, IDS_CREATING));
}

TEST(UiLanguageLoading, LongTextsAreCutToTheBufferWithTheirTerminator) {
    struct Case {
        int nSize;
        const char* pszExpected;
    } cases[] = {{8, "Warnung"}, {5, "Warn"}, {1, ""}};
    for (const Case& c : cases) {
        int nLength = -1;
        EXPECT_EQ(c.pszExpected, Load(kGerman, IDS_WARNING, c.nSize, &nLength)) << c.nSize;
        EXPECT_EQ(static_cast<int>(std::strlen(c.pszExpected)), nLength) << c.nSize;
    }
    char sz[4] = "abc";
    EXPECT_EQ(0, LoadStringIn(GetModuleHandleA(nullptr), IDS_WARNING, kGerman, sz, 0));
    EXPECT_STREQ("abc", sz) << "a buffer of no characters is left alone";
}

TEST(UiLanguageLoading, DialogTemplatesInTheLanguageElseEnglish) {
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    const DLGTEMPLATE* pEnglish = LoadDialogTemplate(hInstance, IDD_EDITOR, UI_LANG_ENGLISH);
    const DLGTEMPLATE* pGerman = LoadDialogTemplate(hInstance, IDD_EDITOR, kGerman);
    ASSERT_NE(nullptr, pEnglish);
    ASSERT_NE(nullptr, pGerman);
    EXPECT_NE(pEnglish, pGerman);
    EXPECT_EQ(pEnglish, LoadDialogTemplate(hInstance, IDD_EDITOR, kJapanese));
    EXPECT_EQ(nullptr, LoadDialogTemplate(hInstance, 4242, kGerman));
}
