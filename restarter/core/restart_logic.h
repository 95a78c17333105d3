// Resurgo's logic that needs no window: the command line's handle, the registry flag, paths and texts.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the watched window's handle the way "%X" reads a number: leading blanks skipped, an
// optional "0x"/"0X", hex digits of either case up to the first other character. Nothing
// readable gives 0. A number too large for the 32 bits a window handle travels in names no
// window: it gives 0 too, so the restart goes ahead at once instead of waiting on a stranger.
std::uint32_t ReadHexHandle(const char* pszCmdLine);

// The "NewInstallation" value as read from the registry (nSize bytes, not necessarily
// terminated): the text ends at its first zero byte or after nSize bytes; true when it is "True"
// in any letter case.
bool IsNewInstallationValue(const char* pszValue, std::size_t nSize);

// pszOut (nOutSize bytes) receives pszDir followed by pszName, with no separator. True, or false
// with pszOut empty when the whole path and its terminator do not fit (or pszOut is null).
bool JoinSourcePath(const char* pszDir, const char* pszName, char* pszOut, std::size_t nOutSize);

// The installation directory into pszOut (nOutSize bytes): the SRCDir value when it is usable
// (read, so not null, and rooted: "X:\..." or "\\server\share...", either slash, on every system), else
// the program's folder of pszModulePath (ProgramFolderOf), Resurgo.exe's own path, since Resurgo is
// installed beside the application. True, or false with pszOut empty when
// neither is usable or the folder does not fit: then no file is looked for and nothing is started.
bool ChooseSourceDirectory(const char* pszSrcDir, const char* pszModulePath, char* pszOut, std::size_t nOutSize);

// Every text of resurgo.ini is read into a buffer of this size.
constexpr std::size_t RESURGO_TEXT_SIZE = 255;

enum ResurgoText { TEXT_CAPTION1, TEXT_MESSAGE1, TEXT_CAPTION2, TEXT_MESSAGE2, TEXT_YES, TEXT_NO };

const char* ResurgoTextKey(ResurgoText eText);
const char* ResurgoTextDefault(ResurgoText eText);

// What Resurgo's logic asks of its surroundings, passed in: the program gives the Win32 call, tests a double.
class ResurgoSeam {
public:
    virtual ~ResurgoSeam() {}
    // GetPrivateProfileStringA: the value of pszKey in pszSection of pszFile, or pszDefault, into pszOut cut to
    // fit nOutSize bytes with the terminator; returns the characters copied.
    virtual uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault,
                                     char* pszOut, uint32_t nOutSize, const char* pszFile) = 0;
};

// pszOut (RESURGO_TEXT_SIZE bytes) receives one text of resurgo.ini: "Language" of section
// "RESURGO" names the section that holds it. A null path (no usable path to the file) gives
// the default without reading anything. The default is pszDefault when given (the dialog's own text in
// the user's language), else the table's English one.
void ReadResurgoText(ResurgoSeam& system, const char* pszIniPath, ResurgoText eText, char* pszOut,
                     const char* pszDefault = nullptr);
