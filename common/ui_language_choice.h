// Which of a program's resource languages its dialogs speak, from the language the user sees.
#pragma once

// Language ids as Windows makes them: the primary language in the low 10 bits, the sublanguage above.
typedef unsigned short UiLangId;

const UiLangId UI_LANG_ENGLISH = 0x0409;  // English (United States): the texts every program carries

inline unsigned UiPrimaryLanguage(UiLangId lang) { return lang & 0x3FFu; }

// The resource language for a user whose interface language is `wanted`: the program's block of that
// very language, else its block of the same primary language (German for Austrian German), else English.
// A translation is taken only when the ANSI code page (nAnsiCodePage, 65001 for UTF-8) can show it,
// that is when it is the translation's own code page (pfnCodePageOf gives it); English always can.
UiLangId ChooseUiLanguage(UiLangId wanted, const UiLangId* pAvailable, int nAvailable, unsigned nAnsiCodePage,
                          unsigned (*pfnCodePageOf)(UiLangId));
