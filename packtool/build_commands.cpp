// The pack tool's build and create: packs made by the batch builder's own core, saved by SavePack.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pack/batch_builder.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/setup_context.h"
#include "packtool/commands.h"
#include "packtool/tool_paths.h"
#include "packtool/tool_text.h"
#include "resources/resource.h"

#ifdef _WIN32
#include "pack/win32/win32_system.h"
typedef Win32System ToolSystem;
#else
#include "pack/posix/posix_system.h"
#include "pack/posix/posix_text.h"

// The Linux seam with the batch file read once: the profile reader would read and parse the whole
// file again for every key, which a batch file of thousands of keys cannot afford. Same rules, one
// snapshot of the file taken when the build starts.
class ToolSystem : public PosixSystem {
public:
    void Snapshot(const std::string& batchFile) {
        bool bOpened = false;
        std::string text = ReadWholeFile(batchFile.c_str(), &bOpened);
        if (!bOpened) return;
        m_batchFile = batchFile;
        m_pProfile.reset(new ProfileText(text));
    }
    uint32_t ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszOut,
                              uint32_t nOutSize, const char* pszFile) override {
        if (m_pProfile && pszFile && m_batchFile == pszFile)
            return m_pProfile->Get(pszSection, pszKey, pszDefault, pszOut, nOutSize);
        return PosixSystem::ReadProfileText(pszSection, pszKey, pszDefault, pszOut, nOutSize, pszFile);
    }

private:
    std::string m_batchFile;
    std::unique_ptr<ProfileText> m_pProfile;
};
#endif

namespace {

// The batch builder's view of the terminal: its log lines and boxes on stderr, Ctrl+C as Cancel,
// and only the sections asked for (all when none was named).
class ToolBatchSink : public BatchSink {
public:
    // With a key file, each pack is signed as soon as it is saved (pContext names it then).
    ToolBatchSink(const std::vector<std::string>& sections, const SetupContext* pContext, const std::string& signKey)
        : m_sections(sections), m_found(sections.size(), false), m_pContext(pContext), m_signKey(signKey) {}
    // Packs saved but not signed.
    int nSignFailures = 0;
    // The lines of a pack's files are written together, up to PENDING_SIZE bytes or the next other line in
    // one write instead of one a file: a pack of thousands of small files would otherwise spend much of its
    // time on the log.
    void LogLine(int nStringId, const char* pszArg) override {
        if (nStringId == IDS_LOG_SAVING && !m_signKey.empty()) {
            Print(FormatString(nStringId, pszArg));
            Flush();
            if (SignPackFile(m_pContext->pack.szPackagePath, m_signKey) != EXIT_OK) ++nSignFailures;
            return;
        }
        if (nStringId != IDS_LOG_ADDING_FILE) return Print(FormatString(nStringId, pszArg));
        if (!m_pending.empty()) m_pending += '\n';
        m_pending += FormatString(nStringId, pszArg);
        if (m_pending.size() >= PENDING_SIZE) Flush();
    }
    void WarningBox(int nStringId, const char* pszArg) override {
        Print(FormatString(IDS_BATCH_WARNING, nullptr) + ": " + FormatString(nStringId, pszArg));
    }
    // Writes the lines still held back.
    void Flush() {
        if (!m_pending.empty()) PrintLogLine(m_pending);
        m_pending.clear();
    }
    bool CancelRequested() override { return Interrupted(); }
    bool WantSection(const char* pszSection) override {
        if (m_sections.empty()) return true;
        bool bWanted = false;
        for (size_t i = 0; i < m_sections.size(); ++i) {
            if (m_sections[i] == pszSection) {
                m_found[i] = true;
                bWanted = true;
            }
        }
        return bWanted;
    }
    // The sections asked for that the batch file does not have.
    std::vector<std::string> Missing() const {
        std::vector<std::string> missing;
        for (size_t i = 0; i < m_sections.size(); ++i)
            if (!m_found[i]) missing.push_back(m_sections[i]);
        return missing;
    }

private:
    static const size_t PENDING_SIZE = 64 * 1024;

    void Print(const std::string& line) {
        if (!m_pending.empty()) m_pending += '\n';
        m_pending += line;
        Flush();
    }

    std::vector<std::string> m_sections;
    std::vector<bool> m_found;
    std::string m_pending;
    const SetupContext* m_pContext;
    std::string m_signKey;
};

// The context's entry array is freed however the command ends.
struct ContextOwner {
    SetupContext context{};
    ~ContextOwner() { ResetPackData(&context.pack); }
};

// Where FILE:TARGET splits: at the last colon, as no target text holds one; on Windows the colon of a
// drive ("C:\...") is never the split.
size_t SplitColon(const std::string& argument) {
    size_t nColon = argument.rfind(':');
#ifdef _WIN32
    bool bDrive = nColon == 1 && std::isalpha(static_cast<unsigned char>(argument[0]));
    if (bDrive) return std::string::npos;
#endif
    return nColon;
}

}  // namespace

int RunBuild(const std::string& batchFile, const std::vector<std::string>& sections, const std::string& signKey) {
    // The Windows profile reader looks for a file without a folder in the Windows folder: the
    // batch file is named by its full path, so both sides read the file the user meant.
    std::error_code ec;
    std::string path = std::filesystem::absolute(std::filesystem::path(batchFile), ec).string();
    if (ec) path = batchFile;
    ContextOwner owner;
    SetupContext* pContext = &owner.context;
    if (path.find('"') != std::string::npos ||
        std::snprintf(pContext->szCommandLine, sizeof pContext->szCommandLine, "$\"%s\"", path.c_str()) >=
            static_cast<int>(sizeof pContext->szCommandLine)) {
        PrintError("the batch file's path is longer than 256 characters or holds a double quote: " + path);
        return EXIT_FAILED;
    }

    InstallInterruptHandler();
    ToolSystem system;
#ifndef _WIN32
    system.Snapshot(path);
#endif
    ToolBatchSink sink(sections, pContext, signKey);
    BatchOutcome eOutcome = RunBatchBuild(pContext, system, sink);
    sink.Flush();
    switch (eOutcome) {
        case BATCH_DONE: PrintLogLine(FormatString(IDS_LOG_COMPLETED, nullptr)); break;
        case BATCH_FAILED: PrintLogLine(FormatString(IDS_LOG_ERROR, nullptr)); break;
        case BATCH_CANCELLED: PrintLogLine(FormatString(IDS_LOG_CANCELLED, nullptr)); return EXIT_INTERRUPTED;
    }
    std::vector<std::string> missing = sink.Missing();
    for (const std::string& name : missing) PrintError("no section [" + name + "] in " + path);
    return eOutcome == BATCH_DONE && missing.empty() && sink.nSignFailures == 0 ? EXIT_OK : EXIT_FAILED;
}

int RunCreate(const std::string& out, const std::string& title, const std::vector<std::string>& files) {
    ContextOwner owner;
    SetupContext* pContext = &owner.context;
    ResetPackData(&pContext->pack);
    if (title.size() >= PACK_TITLE_SIZE) {
        PrintLogLine(FormatString(IDS_LOG_TITLE_TOO_LONG, title.c_str()));
        return EXIT_FAILED;
    }
    std::memcpy(pContext->pack.header.szTitle, title.c_str(), title.size());
    const std::string outPath = CorePath(out);
    if (outPath.size() >= sizeof pContext->pack.szPackagePath) {
        PrintLogLine(FormatString(IDS_LOG_PATH_TOO_LONG, outPath.c_str()));
        return EXIT_FAILED;
    }
    std::memcpy(pContext->pack.szPackagePath, outPath.c_str(), outPath.size() + 1);

    // A plain pack is written while its files are read, as a batch section's is, so that Ctrl+C between
    // two files leaves nothing: the temporary file goes with the abandoned stream.
    InstallInterruptHandler();
    std::unique_ptr<PackStream, void (*)(PackStream*)> stream(BeginPackStream(PlatformFileBackend(), pContext->pack.szPackagePath),
                                                              AbandonPackStream);
    for (const std::string& file : files) {
        if (Interrupted()) return EXIT_INTERRUPTED;
        size_t nColon = SplitColon(file);
        if (nColon == std::string::npos || nColon == 0 || nColon + 1 == file.size()) {
            PrintError("not FILE:TARGET: " + file);
            return EXIT_USAGE;
        }
        const std::string source = CorePath(file.substr(0, nColon));
        const std::string target = file.substr(nColon + 1);
        if (target.size() >= PACK_TARGET_SIZE) {
            PrintError("target longer than 511 characters: " + target);
            return EXIT_FAILED;
        }
        const AddResult eAdded = AddComponentFile(PlatformFileBackend(), &pContext->pack, source.c_str(), target.c_str(), stream.get());
        if (Interrupted()) return EXIT_INTERRUPTED;
        switch (eAdded) {
            case ADD_PATH_TOO_LONG: PrintLogLine(FormatString(IDS_LOG_PATH_TOO_LONG, source.c_str())); return EXIT_FAILED;
            case ADD_NO_MEMORY: PrintLogLine(FormatString(IDS_REALLOC_FAILED, nullptr)); return EXIT_FAILED;
            case ADD_NOT_FOUND: PrintLogLine(FormatString(IDS_BATCH_FILE_NOT_FOUND, source.c_str())); return EXIT_FAILED;
            case ADD_WRITE_FAILED: PrintLogLine(FormatString(IDS_LOG_CANNOT_SAVE, title.c_str())); return EXIT_FAILED;
            case ADD_DONE: break;
        }
    }
    if (Interrupted()) return EXIT_INTERRUPTED;
    if (!(stream ? FinishPackStream(stream.release(), &pContext->pack) : SavePack(PlatformFileBackend(), &pContext->pack))) {
        PrintLogLine(FormatString(IDS_LOG_CANNOT_SAVE, title.c_str()));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
