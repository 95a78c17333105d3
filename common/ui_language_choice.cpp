// Which of a program's resource languages its dialogs speak, from the language the user sees.
#include "common/ui_language_choice.h"

namespace {

const unsigned CODE_PAGE_UTF8 = 65001;

// English and UTF-8 are settled before pfnCodePageOf is called; a code page of 0, its answer on
// failure, matches no real one.
bool Shows(UiLangId lang, unsigned nAnsiCodePage, unsigned (*pfnCodePageOf)(UiLangId)) {
    return UiPrimaryLanguage(lang) == UiPrimaryLanguage(UI_LANG_ENGLISH) || nAnsiCodePage == CODE_PAGE_UTF8 ||
           pfnCodePageOf(lang) == nAnsiCodePage;
}

}  // namespace

UiLangId ChooseUiLanguage(UiLangId wanted, const UiLangId* pAvailable, int nAvailable, unsigned nAnsiCodePage,
                          unsigned (*pfnCodePageOf)(UiLangId)) {
    const UiLangId* pSamePrimary = nullptr;
    for (int i = 0; i < nAvailable; ++i) {
        if (pAvailable[i] == wanted) {
            pSamePrimary = pAvailable + i;
            break;
        }
        // The first block of the same primary language is only provisional: the loop runs on, as a
        // later exact match replaces it. Wanted 0x0C07 takes 0x0407, since both give 7 under the
        // mask.
        if (!pSamePrimary && UiPrimaryLanguage(pAvailable[i]) == UiPrimaryLanguage(wanted))
            pSamePrimary = pAvailable + i;
    }
    if (pSamePrimary && Shows(*pSamePrimary, nAnsiCodePage, pfnCodePageOf)) return *pSamePrimary;
    return UI_LANG_ENGLISH;
}
