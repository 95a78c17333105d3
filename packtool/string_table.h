// Punctaloc's string table for the pack tool, generated at build time from the .rc files.
#pragma once

struct StringTableEntry {
    int nId;
    const char* pszText;
};

extern const StringTableEntry g_stringTable[];
extern const int g_nStringTableSize;
