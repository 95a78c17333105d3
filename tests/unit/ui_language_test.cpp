// Which resource language a user gets: the same language, the same primary language, else English,
// and a translation only where the ANSI code page can show it.
#include <gtest/gtest.h>

#include "common/ui_language_choice.h"

namespace {

// The ANSI code pages of the languages below, as the system's locale table gives them.
unsigned CodePageOf(UiLangId lang) {
    switch (UiPrimaryLanguage(lang)) {
    case 0x19: return 1251;  // Russian
    case 0x11: return 932;   // Japanese
    case 0x15: return 1250;  // Polish
    default: return 1252;    // the Western languages
    }
}

const UiLangId kGerman = 0x0407, kAustrian = 0x0C07, kSwissGerman = 0x0807, kSwedish = 0x041D,
               kFinnishSwedish = 0x081D, kFrench = 0x040C, kCanadianFrench = 0x0C0C, kBritish = 0x0809,
               kJapanese = 0x0411, kPolish = 0x0415, kRussian = 0x0419;

}  // namespace

TEST(UiLanguage, ChoosesTheBlockForTheUsersLanguage) {
    const UiLangId available[] = {UI_LANG_ENGLISH, kGerman, kSwissGerman, kFrench, kSwedish, kPolish};
    struct Case {
        UiLangId wanted;
        unsigned nAnsiCodePage;
        UiLangId expected;
    } cases[] = {
        {kGerman, 1252, kGerman},
        {kSwissGerman, 1252, kSwissGerman},    // its own block before the first German one
        {kAustrian, 1252, kGerman},            // same primary language
        {kCanadianFrench, 1252, kFrench},
        {kFinnishSwedish, 1252, kSwedish},
        {kBritish, 1252, UI_LANG_ENGLISH},
        {kJapanese, 932, UI_LANG_ENGLISH},     // no block: English
        {0, 1252, UI_LANG_ENGLISH},            // no language at all
        {kGerman, 1251, UI_LANG_ENGLISH},      // a Cyrillic code page cannot show umlauts
        {kGerman, 65001, kGerman},             // UTF-8 shows everything
        {kPolish, 1252, UI_LANG_ENGLISH},
        {kPolish, 1250, kPolish},
        {kRussian, 1251, UI_LANG_ENGLISH},
        {UI_LANG_ENGLISH, 932, UI_LANG_ENGLISH},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ChooseUiLanguage(c.wanted, available, 6, c.nAnsiCodePage, CodePageOf))
            << std::hex << "wanted " << c.wanted << " under code page " << std::dec << c.nAnsiCodePage;
}

TEST(UiLanguage, EnglishWhenTheProgramCarriesNoOtherBlock) {
    const UiLangId available[] = {UI_LANG_ENGLISH};
    EXPECT_EQ(UI_LANG_ENGLISH, ChooseUiLanguage(kGerman, available, 1, 1252, CodePageOf));
    EXPECT_EQ(UI_LANG_ENGLISH, ChooseUiLanguage(kGerman, nullptr, 0, 1252, CodePageOf));
}
