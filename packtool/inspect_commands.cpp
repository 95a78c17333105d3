// The pack tool's list, verify and extract: each walks the pack once, plain or compressed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pack/fileio.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/path.h"
#include "pack/signature.h"
#include "pack/target.h"
#include "packtool/commands.h"
#include "packtool/tool_paths.h"
#include "packtool/pack_reader.h"
#include "packtool/tool_text.h"

#ifdef _WIN32
#include <process.h>
// Prints, checks or unpacks packs by handing WalkPack a visitor that is told of the header, the
// entries, their payloads and the problems found. OnEntry decides for each entry whether its
// payload is wanted: listing and verifying return false, and extracting returns true once it has
// an output file open. Listing and extracting gather problems for Finish, which prints them and
// picks the exit code, while verifying prints them as they come and counts them. An interrupted
// walk has its own exit code in all three commands.
#define ToolProcessId() _getpid()
const char PATH_SEPARATOR = '\\';
#else
#include <unistd.h>
#define ToolProcessId() getpid()
const char PATH_SEPARATOR = '/';
#endif

namespace {

// Collects the records of a walk (the entry array) and its problems.
class ListVisitor : public PackVisitor {
public:
    // Zeroed, so that a walk that ends before OnHeader still leaves an empty title and a count of
    // 0 to print.
    PackHeader header{};
    std::vector<PackEntry> entries;
    std::vector<std::string> problems;
    void OnHeader(const PackHeader& h) override { header = h; }
    // Keeps a copy of the record, as the listing is printed only after the walk.
    bool OnEntry(int32_t, const PackEntry& entry) override {
        entries.push_back(entry);
        return false;
    }
    void OnProblem(const std::string& problem) override { problems.push_back(problem); }
};

// Texts of a pack are bytes of the Windows code page; JSON wants UTF-8. Read as Windows-1252.
std::string Utf8FromAnsi(const std::string& text) {
    static const unsigned short HIGH[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                            0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                            0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    std::string out;
    // The bytes are taken as unsigned char; as a signed char, a byte from 0x80 up would be
    // negative and miss the tests below.
    for (unsigned char c : text) {
        // Only the bytes 0x80 to 0x9F need the table; every other byte is its own code point.
        unsigned nCode = c >= 0x80 && c < 0xA0 ? HIGH[c - 0x80] : c;
        if (nCode < 0x80) {
            out += static_cast<char>(nCode);
        } else if (nCode < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 gives 0xC3 (0xC0 with the top bits, 3) and 0xA9
            // (0x80 with the low bits, 0x29).
            out += static_cast<char>(0xC0 | (nCode >> 6));
            out += static_cast<char>(0x80 | (nCode & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC gives 0xE2, 0x82 and 0xAC. No code here
            // exceeds 0xFFFF, so a fourth byte is not needed.
            out += static_cast<char>(0xE0 | (nCode >> 12));
            out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (nCode & 0x3F));
        }
    }
    return out;
}

// Where verify puts the pack and every registry folder: a drive's root, the shortest place either can be,
// so that an entry is refused by its own texts, as it would be wherever the pack is installed.
const char PROBE_PACK_PATH[] = "C:\\p.olp";
const char PROBE_REGISTRY_DIR[] = "C:\\";

// The system as verify sees it: every registry key holds the probe folder. Nothing else is asked of it.
class ProbeSystem : public SystemSeam {
public:
    int ReadRegistryDefault(RegistryRoot, const char*, char* pszOut, uint32_t nOutSize, RegistryApi) override {
        // snprintf returns the length it wanted to write, so a cut text is told by a result not
        // below the size. The 3 characters of the probe folder need a buffer of at least 4.
        return std::snprintf(pszOut, nOutSize, "%s", PROBE_REGISTRY_DIR) < static_cast<int>(nOutSize) ? 1 : 0;
    }
    int ReadRegistryValue(RegistryRoot, const char*, const char*, uint32_t*, void*, uint32_t*) override { return 0; }
    // Ignores the caller's default and gives an empty text.
    uint32_t ReadProfileText(const char*, const char*, const char*, char* pszOut, uint32_t nOutSize,
                              const char*) override {
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    int WriteProfileText(const char*, const char*, const char*, const char*) override { return 0; }
    int IsDirectory(const char*) override { return 0; }
    int CreateDirectoryOne(const char*) override { return 0; }
    int FileExists(const char*) override { return 0; }
    int RemoveDirectoryOne(const char*) override { return 0; }
    int IsSameFile(const char*, const char*) override { return 0; }
    int ListFiles(const char*, FileListCallback, void*) override { return 0; }
    void* StartProcess(const char*) override { return nullptr; }
    // Reports the process as ended at once, so a caller that waits in a loop would not hang.
    int WaitProcess(void*, uint32_t) override { return 1; }
    void CloseProcess(void*) override {}
    int GetModuleDirectory(char* pszOut, uint32_t nOutSize) override {
        if (nOutSize) pszOut[0] = '\0';
        return 0;
    }
    FileBackend& Files() override { return PlatformFileBackend(); }
};

// What the installer checks of every entry before it writes, by the installer's own judgement: a target
// that resolves, a plain name, also where the target runs into it, and an output path that fits.
class VerifyVisitor : public PackVisitor {
public:
    explicit VerifyVisitor(const std::string& pack) : m_pack(pack) {}
    int nProblems = 0;
    // Judges the entry by its record alone and returns false. Each entry gives at most one
    // problem, as ResolveEntryOutput returns a single verdict. Entries are numbered from 1 in
    // messages, so nIndex 0 is "entry 1".
    bool OnEntry(int32_t nIndex, const PackEntry& entry) override {
        const std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
        const std::string target = FieldString(entry.szTargetDir, sizeof entry.szTargetDir);
        const char* pszName = BaseNameOf(source.c_str());
        const std::string what = "entry " + std::to_string(nIndex + 1) + " (" + pszName + ")";
        char szDir[PATH_TEXT_SIZE];
        char szOutput[PATH_TEXT_SIZE];
        // szDir is filled on the way to the verdict and is used again below to show how the target
        // and the name run together.
        switch (ResolveEntryOutput(m_probe, PROBE_PACK_PATH, entry, szDir, szOutput)) {
        case OUTPUT_OK: break;
        case OUTPUT_UNRESOLVED: OnProblem(what + ": the target \"" + target + "\" cannot be resolved"); break;
        case OUTPUT_TARGET_TOO_LONG: OnProblem(what + ": the target \"" + target + "\" is too long"); break;
        case OUTPUT_NOT_PLAIN:
            // The verdict has two causes. If the name is plain by itself, the fault lies in
            // joining it to a target without a separator at its end: "C:\sub" and "x.dll" would
            // make the last part "subx.dll", and that joined part is what the message shows.
            if (!IsPlainFileName(pszName)) {
                OnProblem(what + ": the component name is not a plain file name");
            } else {
                const std::string glued = BaseNameOf((std::string(szDir) + pszName).c_str());
                OnProblem(what + ": the target \"" + target + "\" runs into the name as \"" + glued +
                          "\", which is not a plain file name");
            }
            break;
        case OUTPUT_TOO_LONG:
            // The limit shown is one less than the buffer size, as the terminator takes the last
            // place.
            OnProblem(what + ": the target \"" + target + "\" and the name make a path longer than " +
                      std::to_string(PATH_TEXT_SIZE - 1) + " characters wherever the pack is");
            break;
        }
        return false;
    }
    void OnProblem(const std::string& problem) override {
        // The count is what RunVerify looks at, so problems reported by the walk itself and those
        // found in OnEntry both make the pack fail.
        ++nProblems;
        std::printf("%s: %s\n", m_pack.c_str(), problem.c_str());
    }

private:
    std::string m_pack;
    ProbeSystem m_probe;
};

// Writes every component into the folder by its base name, each through a temporary file renamed
// into place, so that a file there is whole or not there.
class ExtractVisitor : public PackVisitor {
public:
    ExtractVisitor(const std::string& dir, bool bForce) : m_dir(dir), m_bForce(bForce) {
        // File names are appended straight to m_dir, so it must end in a separator. An empty text
        // stays empty, as a separator alone would mean the root.
        if (!m_dir.empty() && m_dir.back() != '/' && m_dir.back() != '\\') m_dir += PATH_SEPARATOR;
    }
    // Removes the temporary file of an entry whose payload was begun but never ended, as when the
    // walk stops in the middle.
    ~ExtractVisitor() override { Discard(); }
    std::vector<std::string> problems;

    // Every refusal comes before the temporary file is made, so a refused entry leaves nothing
    // behind, and the walk goes on with the next one. True is returned only with m_pOut open,
    // which OnPayload relies on.
    bool OnEntry(int32_t nIndex, const PackEntry& entry) override {
        const std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
        const std::string name = BaseNameOf(source.c_str());
        const std::string what = "entry " + std::to_string(nIndex + 1) + " (" + name + ")";
        // The name is the installer's to judge: one it would not write may lead out of the folder.
        if (!IsPlainFileName(name.c_str())) {
            OnProblem(what + ": not extracted, the component name is not a plain file name");
            return false;
        }
        m_target = m_dir + name;
        if (!m_bForce && PathTaken(m_target)) {
            OnProblem(what + ": not extracted, " + m_target + " exists (--force replaces it)");
            return false;
        }
        // m_pOut is null here, as each payload's end resets it. The x in the mode asks for a file
        // that does not exist yet, so a name already taken fails and the next number is tried.
        // Process 4321 begins with a name ending in "-4321-0.tmp". The temporary file lies in the
        // target folder, so the later rename stays on one volume.
        for (int i = 0; !m_pOut && i < 100; ++i) {
            m_temporary = m_dir + ".punctapack-" + std::to_string(ToolProcessId()) + "-" + std::to_string(i) + ".tmp";
            m_pOut = PackOpen(PlatformFileBackend(), m_temporary.c_str(), "wbx");
        }
        if (!m_pOut) {
            OnProblem(what + ": not extracted, no file can be created in " + m_dir);
            return false;
        }
        // Cleared for each entry, so that a failed write in one does not count against the next.
        m_bWriteFailed = false;
        // Kept because OnPayloadEnd is not given the entry but may have to name it in a message.
        m_what = what;
        return true;
    }
    void OnPayload(const void* pData, size_t nBytes) override {
        // After the first short write the remaining pieces are skipped; OnPayloadEnd then keeps
        // the file from being renamed into place.
        if (!m_bWriteFailed && PackWrite(pData, nBytes, m_pOut) != nBytes) m_bWriteFailed = true;
    }
    void OnPayloadEnd(bool bWhole) override {
        // A payload that broke off is thrown away before any rename, so an existing target keeps
        // its old content even with --force.
        if (!bWhole) {
            Discard();
            return;
        }
        bool bWritten = !m_bWriteFailed && PackClose(m_pOut);
        m_pOut = nullptr;
        if (!bWritten || !PackRename(PlatformFileBackend(), m_temporary.c_str(), m_target.c_str())) {
            PackRemove(PlatformFileBackend(), m_temporary.c_str());
            OnProblem(m_what + ": " + m_target + " cannot be written");
        }
    }
    void OnProblem(const std::string& problem) override { problems.push_back(problem); }

private:
    void Discard() {
        // With no file open there is nothing to do, so the destructor can call this after a
        // finished entry as well.
        if (!m_pOut) return;
        // Closed before it is removed, as Windows does not normally let an open file be deleted.
        PackClose(m_pOut);
        m_pOut = nullptr;
        PackRemove(PlatformFileBackend(), m_temporary.c_str());
    }

    std::string m_dir;
    bool m_bForce;
    PackFile* m_pOut = nullptr;
    bool m_bWriteFailed = false;
    std::string m_target;
    std::string m_temporary;
    std::string m_what;
};

// Problems are printed first, so those found before an interruption are still seen. One problem is
// enough for EXIT_FAILED, even if the walk reached the end.
int Finish(WalkResult eResult, const std::string& pack, const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) PrintLogLine(pack + ": " + problem);
    if (eResult == WALK_INTERRUPTED) return EXIT_INTERRUPTED;
    return eResult == WALK_WHOLE && problems.empty() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunList(const std::string& pack, bool bJson) {
    InstallInterruptHandler();
    ListVisitor visitor;
    WalkResult eResult;
    {
        // The progress line lives only in this block, so it is gone before the listing is printed.
        ProgressLine progress("reading");
        eResult = WalkPack(PlatformFileBackend(), pack.c_str(), visitor, &progress);
    }
    const std::string title = FieldString(visitor.header.szTitle, sizeof visitor.header.szTitle);
    if (bJson) {
        nlohmann::json document;
#ifdef _WIN32
        document["file"] = Utf8FromAnsi(pack);
#else
        document["file"] = pack;  // a Linux path is already UTF-8, or replaced where it is not
#endif
        document["title"] = Utf8FromAnsi(title);
        // This is the count the header states. In a damaged pack the entries array can be shorter,
        // and "whole" tells the reader whether the walk got through.
        document["entryCount"] = visitor.header.nEntries;
        document["whole"] = eResult == WALK_WHOLE;
        // Made as an array from the start, so that a pack without entries gives [] and not null.
        nlohmann::json entries = nlohmann::json::array();
        for (const PackEntry& entry : visitor.entries) {
            const std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
            // The JSON library turns a braced list of pairs that each begin with a string into an
            // object, so every push adds one object with five members.
            entries.push_back({{"name", Utf8FromAnsi(BaseNameOf(source.c_str()))},
                               {"source", Utf8FromAnsi(source)},
                               {"size", entry.nDataSize},
                               {"target", Utf8FromAnsi(FieldString(entry.szTargetDir, sizeof entry.szTargetDir))},
                               {"registry", entry.bRegistryTarget != 0}});
        }
        document["entries"] = entries;
        nlohmann::json problems = nlohmann::json::array();
        for (const std::string& problem : visitor.problems) problems.push_back(Utf8FromAnsi(problem));
        document["problems"] = problems;
        // The replace handler puts a replacement character where a text is not valid UTF-8; the
        // default would throw, for instance on a Linux path with odd bytes.
        std::printf("%s\n", document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else if (eResult != WALK_DAMAGED || !visitor.entries.empty()) {
        // A damaged pack is still listed if at least one entry was read, but with none the title
        // and count are left out and only the problems are printed.
        std::printf("title    %s\nentries  %d\n", title.c_str(), visitor.header.nEntries);
        for (const PackEntry& entry : visitor.entries) {
            const std::string source = FieldString(entry.szSourcePath, sizeof entry.szSourcePath);
            std::printf("%10d  %s  %s  %s\n", entry.nDataSize, entry.bRegistryTarget ? "registry" : "relative",
                        BaseNameOf(source.c_str()),
                        FieldString(entry.szTargetDir, sizeof entry.szTargetDir).c_str());
        }
    }
    return Finish(eResult, pack, visitor.problems);
}

// Goes on to the next pack after a failure, so one run reports on all of them; nExit remembers the
// failure and is never set back. An interruption ends the run at once.
int RunVerify(const std::vector<std::string>& packs, const std::string& trustedKeys) {
    InstallInterruptHandler();
    std::vector<TrustedKey> keys;
    // The keys are read before any pack, so an unreadable key file fails the command without a
    // partial report.
    if (!trustedKeys.empty() && !ReadTrustedKeyFile(trustedKeys, &keys)) return EXIT_FAILED;
    int nExit = EXIT_OK;
    for (const std::string& pack : packs) {
        // A signed list is checked first, without reading the pack: the walk then reads the pack once and
        // checks each block against it on the way.
        char szKeyId[KEY_ID_TEXT_SIZE] = "";
        BlockList list;
        SignatureStatus eSignature = SIGNATURE_MISSING;
        // Without trusted keys the signature is neither looked for nor reported, and the result
        // rests on the contents alone.
        if (!trustedKeys.empty()) eSignature = CheckSignatureList(pack, keys, szKeyId, &list);
        if (Interrupted()) return EXIT_INTERRUPTED;
        // Only a list whose signature is good may serve as the measure for the blocks. Otherwise
        // the walk gets a null list and checks the contents without it.
        const bool bListed = eSignature == SIGNATURE_GOOD && list.nLength >= 0;
        VerifyVisitor visitor(pack);
        WalkResult eResult;
        BlockState eBlocks = BLOCKS_READING;
        {
            ProgressLine progress("verifying");
            eResult = WalkPack(PlatformFileBackend(), pack.c_str(), visitor, &progress, bListed ? &list : nullptr,
                               &eBlocks);
        }
        // Flushed before the signature is reported, so that a pack's problems come out ahead of
        // its signature line when the output is buffered.
        std::fflush(stdout);
        if (eResult == WALK_INTERRUPTED) return EXIT_INTERRUPTED;
        if (eResult != WALK_WHOLE || visitor.nProblems) nExit = EXIT_FAILED;
        if (!trustedKeys.empty()) {
            // A good signature on the list proves only the list, so the walk can still take the
            // verdict back: a block that differs makes it SIGNATURE_BAD, and any other state but
            // BLOCKS_READING makes it SIGNATURE_READ_FAILED.
            if (bListed && eBlocks != BLOCKS_READING)
                eSignature = eBlocks == BLOCKS_CHANGED ? SIGNATURE_BAD : SIGNATURE_READ_FAILED;
            if (!ReportSignature(pack, eSignature, szKeyId)) nExit = EXIT_FAILED;
            std::fflush(stdout);
        }
    }
    return nExit;
}

int RunExtract(const std::string& pack, const std::string& dir, bool bForce) {
    std::error_code ec;
    // The folder must already exist and is not made here. The overload with an error code gives
    // false for a path that cannot be examined, where the other would throw.
    if (!std::filesystem::is_directory(std::filesystem::path(dir), ec)) {
        PrintError("not a folder: " + dir);
        return EXIT_FAILED;
    }
    InstallInterruptHandler();
    ExtractVisitor visitor(dir, bForce);
    WalkResult eResult;
    {
        ProgressLine progress("extracting");
        eResult = WalkPack(PlatformFileBackend(), pack.c_str(), visitor, &progress);
    }
    // Entries that were refused are among the problems, so the exit code is EXIT_FAILED even
    // though the other files were extracted.
    return Finish(eResult, pack, visitor.problems);
}
