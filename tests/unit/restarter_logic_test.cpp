// Resurgo's portable logic: the handle on the command line, the registry flag, paths, texts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "restarter/core/restart_logic.h"

TEST(RestarterHexHandle, ReadsLikeHexScanf) {
    struct Case {
        const char* szCmdLine;
        std::uint32_t nExpected;
    } cases[] = {
        {"1A2B", 0x1A2B},
        {"1a2b", 0x1A2B},
        {"0x1A2B", 0x1A2B},
        {"0X1a2B", 0x1A2B},
        {"   \t1A2B", 0x1A2B},          // leading blanks skipped
        {"\r\n 0x10", 0x10},
        {"1A2B 77", 0x1A2B},            // text after a blank ignored
        {"1A2Bxyz", 0x1A2B},            // reading stops at the first non-hex character
        {"1A2G", 0x1A2},
        {"00000000000000FF", 0xFF},     // leading zeros are not a long number
        {"FFFFFFFF", 0xFFFFFFFF},       // the largest 32-bit handle
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"", 0},                        // nothing readable
        {"   ", 0},
        {"zz", 0},
        {"0x", 0},
        {"0xg1", 0},
        {"-1A", 0},                     // no sign: a handle is never negative on the command line
        {"+1A", 0},
        {"100000000", 0},               // 33 bits: names no window
        {"123456789ABCDEF0123", 0},     // far too long: no overflow, no window
    };
    for (const Case& c : cases) EXPECT_EQ(c.nExpected, ReadHexHandle(c.szCmdLine)) << '"' << c.szCmdLine << '"';
    EXPECT_EQ(0u, ReadHexHandle(nullptr));
}

TEST(RestarterNewInstallation, TrueInAnyCaseAndNothingElse) {
    struct Case {
        const char* pValue;
        std::size_t cb;
        bool bExpected;
    } cases[] = {
        {"True", 5, true},
        {"TRUE", 5, true},
        {"true", 5, true},
        {"tRuE", 5, true},
        {"True", 4, true},            // stored without its terminator
        {"True\0junk", 10, true},     // the text ends at its first zero byte
        {"TrueX", 4, true},           // or after the value's length
        {"Tru", 4, false},
        {"Yes", 4, false},
        {"1", 2, false},
        {"True ", 6, false},
        {" True", 6, false},
        {"", 1, false},
        {"", 0, false},
        {"Truer", 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bExpected, IsNewInstallationValue(c.pValue, c.cb)) << '"' << c.pValue << "\" " << c.cb;
    EXPECT_FALSE(IsNewInstallationValue(nullptr, 5));
}

TEST(RestarterSourcePath, JoinsWithoutSeparatorAndRefusesWhatDoesNotFit) {
    const std::string dir249 = "C:\\" + std::string(245, 'd') + "\\";  // 249 characters
    const std::string dir250 = dir249 + "e";
    struct Case {
        std::string dir;
        const char* szName;
        std::size_t cbOut;
        bool bExpected;
        std::string path;
    } cases[] = {
        {"C:\\Punctara\\", "Punctr.exe", 260, true, "C:\\Punctara\\Punctr.exe"},
        {"C:\\Punctara", "Punctr.exe", 260, true, "C:\\PunctaraPunctr.exe"},  // no separator added
        {"", "Punctr.exe", 260, true, "Punctr.exe"},                          // no directory: relative
        {dir249, "Punctr.exe", 260, true, dir249 + "Punctr.exe"},            // 259 + terminator: fits
        {dir250, "Punctr.exe", 260, false, ""},                                // one more: refused
        {dir249, "resurgo.ini", 260, false, ""},
        {dir250, "resurgo.ini", 512, true, dir250 + "resurgo.ini"},
        {"abc", "de", 6, true, "abcde"},
        {"abc", "def", 6, false, ""},
    };
    for (const Case& c : cases) {
        char out[600];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(c.bExpected, JoinSourcePath(c.dir.c_str(), c.szName, out, c.cbOut)) << c.dir.size();
        EXPECT_EQ(c.path, std::string(out)) << c.dir.size();
        for (std::size_t i = c.cbOut; i < sizeof out; ++i) ASSERT_EQ('x', out[i]) << "written past the buffer";
    }
    EXPECT_FALSE(JoinSourcePath("C:\\", "Punctr.exe", nullptr, 260));
}

TEST(RestarterSourceDirectory, AnAbsoluteSrcDirElseResurgosOwnFolderNeverTheCurrentOne) {
    const char* kModule = "C:\\Program Files\\Punctara\\Resurgo.exe";
    const std::string value255 = "D:\\" + std::string(251, 'v') + "\\";
    struct Case {
        const char* szSrcDir;  // null: the value could not be read
        const char* szModule;
        bool bExpected;
        std::string dir;
    } cases[] = {
        {"D:\\Punctara\\", kModule, true, "D:\\Punctara\\"},
        {"d:/Punctara/", kModule, true, "d:/Punctara/"},
        {"D:\\Punctara", kModule, true, "D:\\Punctara"},  // taken as stored: no separator is added
        {"\\\\srv\\share\\Punctara\\", kModule, true, "\\\\srv\\share\\Punctara\\"},
        {"\\\\srv\\share", kModule, true, "\\\\srv\\share"},
        {value255.c_str(), kModule, true, value255},
        // Not usable: the folder of Resurgo.exe.
        {nullptr, kModule, true, "C:\\Program Files\\Punctara\\"},
        {"", kModule, true, "C:\\Program Files\\Punctara\\"},
        {"Punctara\\", kModule, true, "C:\\Program Files\\Punctara\\"},
        {".\\", kModule, true, "C:\\Program Files\\Punctara\\"},
        {"\\Punctara\\", kModule, true, "C:\\Program Files\\Punctara\\"},    // the current drive's root
        {"D:Punctara\\", kModule, true, "C:\\Program Files\\Punctara\\"},      // the drive's current folder
        {"D:", kModule, true, "C:\\Program Files\\Punctara\\"},
        {"\\\\srv\\", kModule, true, "C:\\Program Files\\Punctara\\"},     // no share
        {"\\\\\\share\\", kModule, true, "C:\\Program Files\\Punctara\\"},  // no server
        {"1:\\x\\", kModule, true, "C:\\Program Files\\Punctara\\"},
        {"", "C:\\Resurgo.exe", true, "C:\\"},
        {"", "\\\\srv\\share\\Resurgo.exe", true, "\\\\srv\\share\\"},
        // Neither usable: nothing at all.
        {"", "", false, ""},
        {nullptr, "Resurgo.exe", false, ""},
        {"", "\\\\srv\\Resurgo.exe", false, ""},
    };
    for (const Case& c : cases) {
        char out[300];
        std::memset(out, 'x', sizeof out);
        const char* szShown = c.szSrcDir ? c.szSrcDir : "<unread>";
        EXPECT_EQ(c.bExpected, ChooseSourceDirectory(c.szSrcDir, c.szModule, out, 260)) << szShown << " " << c.szModule;
        EXPECT_EQ(c.dir, std::string(out)) << szShown << " " << c.szModule;
    }
    // A folder that does not fit is refused whole.
    char out[8];
    EXPECT_FALSE(ChooseSourceDirectory(nullptr, kModule, out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_FALSE(ChooseSourceDirectory("C:\\", kModule, nullptr, 260));
}

namespace {

// resurgo.ini as section -> key -> value, read the way the profile functions read it.
std::map<std::string, std::map<std::string, std::string>> g_ini;
int g_nReads;

// Resurgo's surroundings with g_ini as resurgo.ini, counting the reads.
class FakeProfileRead : public ResurgoSeam {
public:
    uint32_t ReadProfileText(const char* szSection, const char* szKey, const char* szDefault, char* out,
                             uint32_t cbOut, const char*) override {
        ++g_nReads;
        std::string value = szDefault;
        auto section = g_ini.find(szSection);
        if (section != g_ini.end()) {
            auto key = section->second.find(szKey);
            if (key != section->second.end()) value = key->second;
        }
        std::size_t n = value.size() < cbOut ? value.size() : cbOut - 1;
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return static_cast<uint32_t>(n);
    }
};
FakeProfileRead g_profile;

std::string Read(const char* szIniPath, ResurgoText id) {
    char out[RESURGO_TEXT_SIZE];
    ReadResurgoText(g_profile, szIniPath, id, out);
    return out;
}

}  // namespace

TEST(RestarterTexts, LanguageSectionWithDefaultsKeyByKey) {
    g_ini = {{"RESURGO", {{"Language", "Deutsch"}}},
             {"Deutsch", {{"Caption1", "Neustart"}, {"Message2", "Anwendung starten?"}, {"No", "Nein"}}},
             {"English", {{"Caption1", "not this one"}}}};
    struct Case {
        ResurgoText id;
        const char* szExpected;
    } cases[] = {
        {TEXT_CAPTION1, "Neustart"},
        {TEXT_MESSAGE1, "Wait while Punctara restarts..."},
        {TEXT_CAPTION2, "Punctara"},
        {TEXT_MESSAGE2, "Anwendung starten?"},
        {TEXT_YES, "Yes"},
        {TEXT_NO, "Nein"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.szExpected, Read("C:\\P\\resurgo.ini", c.id)) << ResurgoTextKey(c.id);
}

TEST(RestarterTexts, EnglishSectionWhenNoLanguageIsNamed) {
    g_ini = {{"English", {{"Yes", "Launch"}}}};
    EXPECT_EQ("Launch", Read("C:\\P\\resurgo.ini", TEXT_YES));
    EXPECT_EQ("No", Read("C:\\P\\resurgo.ini", TEXT_NO));
}

TEST(RestarterTexts, NoUsablePathGivesEveryDefaultWithoutReading) {
    g_ini = {{"English", {{"Caption1", "x"}, {"Message1", "x"}, {"Caption2", "x"}, {"Message2", "x"},
                          {"Yes", "x"}, {"No", "x"}}}};
    g_nReads = 0;
    const ResurgoText ids[] = {TEXT_CAPTION1, TEXT_MESSAGE1, TEXT_CAPTION2, TEXT_MESSAGE2, TEXT_YES, TEXT_NO};
    for (ResurgoText id : ids) EXPECT_EQ(ResurgoTextDefault(id), Read(nullptr, id));
    EXPECT_EQ(0, g_nReads);
}

TEST(RestarterTexts, LongTextsStopAt254Characters) {
    g_ini = {{"English", {{"Message1", std::string(400, 'm')}}}};
    EXPECT_EQ(std::string(254, 'm'), Read("C:\\P\\resurgo.ini", TEXT_MESSAGE1));
}

// A default from the dialog (its text in the user's language) stands where the file has no text.
TEST(RestarterTexts, GivenDefaultStandsInForMissingKeysAndMissingFile) {
    g_ini = {{"RESURGO", {{"Language", "Deutsch"}}}, {"Deutsch", {{"Yes", "Ja"}}}};
    char out[RESURGO_TEXT_SIZE];
    ReadResurgoText(g_profile, "C:\\P\\resurgo.ini", TEXT_NO, out, "Nej");
    EXPECT_STREQ("Nej", out);
    ReadResurgoText(g_profile, "C:\\P\\resurgo.ini", TEXT_YES, out, "Ja!");
    EXPECT_STREQ("Ja", out);
    ReadResurgoText(g_profile, nullptr, TEXT_MESSAGE1, out, "Vent mens Punctara starter igen...");
    EXPECT_STREQ("Vent mens Punctara starter igen...", out);
}
