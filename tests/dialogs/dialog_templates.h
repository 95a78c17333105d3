// The dialog templates and string tables of the two programs, in every language they carry, created in
// this process from the programs' own files.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace dialogs {

const LANGID kEnglish = 0x0409;  // the language every text is first written in

// One program's file, loaded for its resources only.
class ProgramResources {
public:
    explicit ProgramResources(const char* pszName);
    ~ProgramResources();
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;

    HMODULE Module() const { return m_hModule; }
    const std::string& Name() const { return m_name; }
    std::vector<WORD> DialogIds() const;  // every RT_DIALOG resource, by id
    // Every language any dialog or string block is written in, English first.
    std::vector<LANGID> Languages() const;
    // The ids of every string-table entry in exactly language lang, ascending.
    std::vector<UINT> StringIds(LANGID lang) const;
    // String-table entry nId in exactly language lang (no other language stands in); empty when missing.
    std::wstring String(UINT nId, LANGID lang) const;

private:
    std::string m_name;
    HMODULE m_hModule = nullptr;
};

// A dialog made from a template with a procedure that does nothing; a child template (the Open
// dialog's panel) gets a host window of its own. Hidden, and destroyed with the object.
class TemplateDialog {
public:
    // The template in exactly language lang; Window() is null when there is none.
    TemplateDialog(HMODULE hModule, WORD nId, LANGID lang = kEnglish);
    ~TemplateDialog();
    TemplateDialog(const TemplateDialog&) = delete;
    TemplateDialog& operator=(const TemplateDialog&) = delete;

    HWND Window() const { return m_hwnd; }
    // The dialog's direct children in tab order (the template's order).
    std::vector<HWND> Controls() const;

private:
    HWND m_hwndHost = nullptr;
    HWND m_hwnd = nullptr;
};

std::wstring WindowText(HWND hwnd);
// Whether a control's window text is text it shows: a picture's static holds its resource name there.
bool ShowsText(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
// "Punctaloc.exe language 0407 dialog 101, control 1006" for failure messages.
std::string Where(const ProgramResources& program, LANGID lang, WORD nDialog, HWND hwndControl);
// "language 0407 (Deutsch)"
std::string LanguageName(LANGID lang);

// The programs whose dialogs the tests walk.
extern const char* const kPrograms[2];

// Calls fn with every dialog of both programs in every language they carry (a template a language
// lacks is skipped: the translation test reports it). A program that cannot be loaded is a failure.
void ForEachDialog(const std::function<void(const ProgramResources&, LANGID, WORD, const TemplateDialog&)>& fn);

}  // namespace dialogs
