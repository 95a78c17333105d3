// Editor rules that need no window: caption, list lines, button masks, the Save dialog's
// extension rule, filters, the remembered folder, and removing entries by list position.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "pack/setup_context.h"

// Button masks of the editor (bit set = control enabled).
#define EDITOR_BUTTON_ADD 1
#define EDITOR_BUTTON_DELETE 2
#define EDITOR_BUTTON_SAVE 4
#define EDITOR_BUTTON_EXTRACT 8
#define EDITOR_BUTTON_TITLE 16
#define EDITOR_BUTTON_LIST 32
#define EDITOR_MASK_NONE 0       // nothing opened or created yet
#define EDITOR_MASK_FILLING 51   // new pack, not yet savable
#define EDITOR_MASK_SAVABLE 55   // new pack with a title and entries
#define EDITOR_MASK_LOADED 56    // opened or saved pack with lines selected
#define EDITOR_MASK_KEEP (-1)    // leave the controls as they are

// EditorMode values.
#define EDITOR_MODE_NONE 0
#define EDITOR_MODE_OPENED 1
#define EDITOR_MODE_NEW 2

// The enabling rule: the mask for the editor's state, or EDITOR_MASK_KEEP.
int EditorButtonMask(int nEditorMode, int nTitleLength, int32_t nEntries, int nSelectedLines);

// The editor's caption from the application title and the pack path (nOutSize >= 1).
void FormatEditorCaption(char* pszOut, size_t nOutSize, const char* pszAppTitle, const char* pszPackagePath);

// The list line of an entry: base name of the source path, a tab, the target text.
void FormatEntryText(char* pszOut, size_t nOutSize, const char* pszSourcePath, const char* pszTargetDir);

#define ENTRY_TAB_STOP_MIN 50  // the target column's least position, in list units
// The list's tab stop, in quarters of the list font's average character width (the list's units),
// that starts the target column two characters after the widest name (nWidestName pixels).
int EntryTabStop(int nWidestName, int nAverageWidth);

// Filters of the string table end with a separator character: every occurrence of the last
// character becomes a NUL, giving (description, pattern) pairs ended by an empty string.
void MakeFilterPairs(char* pszText);
// The pattern of the nIndex-th pair (counting from 1) of a filter, or null when there is none.
const char* FilterPattern(const char* pszFilter, int nIndex);

#define EDITOR_EXT_SIZE 8  // an extension of at most 7 characters and its NUL
// The extension of a pattern from its first "." ("*.olp" gives ".olp"), cut to 7 characters.
// False, with pszExt left alone, when the pattern has no ".".
bool PatternExtension(char* pszExt, const char* pszPattern);

// The Save dialog's name box after a change of file type: directory dropped, everything from
// the first "." replaced by the extension.
void NameForTypeChange(char* pszName, size_t nSize, const char* pszExt);
// The name box when the user confirms: the extension appended unless the text holds it
// (exact letter case). True when the text changed; false when it did not (or did not fit).
bool NameForFileOk(char* pszName, size_t nSize, const char* pszExt);
// The path that the Save command creates: the returned path, with the extension appended to its
// file name as the name box shows it. Wildcard extensions (".*") are never appended.
// False when the result does not fit.
bool SavedPathForName(char* pszPath, size_t nSize, const char* pszExt);

// The folder to remember for a chosen file: the text before its last backslash, when that
// backslash is not the first character: true with pszDir (nSize bytes) filled, else false.
bool FolderToRemember(char* pszDir, size_t nSize, const char* pszPath);

// The first entry whose source base name equals pszBaseName byte for byte, or -1.
int FindEntryByBaseName(const PackRecord* pRecord, const char* pszBaseName);

