// Batch files for tests: fixtures from tests/fixtures/batch with "{dir}" standing for a test folder,
// builds of them that record what the builder reports, and reference packs built by the core itself
// from the same inputs.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/batch_builder.h"
#include "pack/fileio_os.h"
#include "pack/pack.h"
#include "pack/pack_memory.h"
#include "pack/setup_context.h"
#include "resources/resource.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include "pack/win32/win32_system.h"
typedef Win32System BatchSystem;
#else
#include "pack/posix/posix_system.h"
typedef PosixSystem BatchSystem;
#endif

// Records what the builder reports, in order: "L<id>:<arg>" for log lines, "B<id>:<arg>" for boxes.
class RecordingSink : public BatchSink {
public:
    std::vector<std::string> events;
    int nCancelAfterKeys = -1;  // asks to cancel once this many keys were read
    int nKeysRead = 0;
    std::function<void(const std::string&)> onAdded;  // called with the source of each "Adding File" line

    void LogLine(int nStringId, const char* pszArg) override {
        Record("L", nStringId, pszArg);
        if (nStringId == IDS_LOG_ADDING_FILE && onAdded) onAdded(pszArg);
    }
    void WarningBox(int nStringId, const char* pszArg) override { Record("B", nStringId, pszArg); }
    bool CancelRequested() override { return nCancelAfterKeys >= 0 && nKeysRead++ >= nCancelAfterKeys; }

private:
    void Record(const char* kind, int nStringId, const char* pszArg) {
        events.push_back(std::string(kind) + std::to_string(nStringId) + ":" + (pszArg ? pszArg : ""));
    }
};

inline std::string L(int nId, const std::string& arg = "") { return "L" + std::to_string(nId) + ":" + arg; }
inline std::string B(int nId, const std::string& arg = "") { return "B" + std::to_string(nId) + ":" + arg; }

// How a build of a batch file ended, and what it reported.
struct BuildRun {
    BatchOutcome eOutcome;
    std::vector<std::string> events;
};

// This platform's system with the files of a test's disk (the platform's own while null).
class BatchSystemOn : public BatchSystem {
public:
    explicit BatchSystemOn(FileBackend* pFiles) : m_pFiles(pFiles) {}
    FileBackend& Files() override { return m_pFiles ? *m_pFiles : BatchSystem::Files(); }

private:
    FileBackend* m_pFiles;
};

// Builds the batch file through this platform's profile reader into a context of its own, on the files
// given (the platform's own while null).
inline BuildRun BuildBatchFile(const std::string& batchFile, RecordingSink sink = RecordingSink(),
                               FileBackend* pFiles = nullptr) {
    SetupContext ctx{};
    std::snprintf(ctx.szCommandLine, sizeof ctx.szCommandLine, "$\"%s\"", batchFile.c_str());
    BatchSystemOn system(pFiles);
    BuildRun r;
    r.eOutcome = RunBatchBuild(&ctx, system, sink);
    r.events = sink.events;
    ResetPackData(&ctx.pack);
    return r;
}

// The fixture folder, found from this header's own path (Windows-shaped under Wine: drive Z: is /).
inline std::string BatchFixtureDir() {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of("/\\") + 1) + "../fixtures/batch/";
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
    if (path[0] == '\\') path = "Z:" + path;
#endif
    return path;
}

inline std::string ReplaceDir(std::string text, const std::string& dir) {
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
        text.replace(at, 5, dir);
    return text;
}

// Writes the batch text, with {dir} replaced by the folder, into the folder; returns its path.
inline std::string InstallBatchText(const std::string& text, const TempDir& dir, const std::string& name = "batch.ini") {
    std::string path = dir / name;
    TempDir::WriteFile(path, ReplaceDir(text, dir.Path()));
    return path;
}

inline std::string InstallBatchFixture(const std::string& fixture, const TempDir& dir) {
    std::string text = TempDir::ReadFile(BatchFixtureDir() + fixture);
    if (text.empty() && fixture != "empty.ini") std::fprintf(stderr, "missing fixture %s\n", fixture.c_str());
    return InstallBatchText(text, dir, fixture);
}

struct BatchFile {
    std::string source;
    std::string target;
};

// The bytes the core's SavePack writes for a pack with this title and these files.
inline std::string ReferencePack(const TempDir& dir, const std::string& title, const std::vector<BatchFile>& files) {
    PackRecord ctx{};
    ResetPackData(&ctx);
    std::snprintf(ctx.header.szTitle, sizeof ctx.header.szTitle, "%s", title.c_str());
    ctx.header.dwHeaderSize = PACK_HEADER_SIZE;
    ctx.header.dwVersion = PACK_VERSION;
    for (const BatchFile& f : files) {
        PackEntry* e = GrowEntries(&ctx);
        ++ctx.header.nEntries;
        std::snprintf(e->szSourcePath, sizeof e->szSourcePath, "%s", f.source.c_str());
        std::snprintf(e->szTargetDir, sizeof e->szTargetDir, "%s", f.target.c_str());
        e->nDataSize = GetFileLength(PlatformFileBackend(), e->szSourcePath);
        e->bRegistryTarget = f.target.find("[HKEY_LOCAL_MACHINE]\\") != std::string::npos ||
                             f.target.find("[HKEY_CURRENT_USER]\\") != std::string::npos;
    }
    std::string path = dir / "reference.olp";
    std::snprintf(ctx.szPackagePath, sizeof ctx.szPackagePath, "%s", path.c_str());
    std::string bytes;
    if (SavePack(PlatformFileBackend(), &ctx)) bytes = TempDir::ReadFile(path);
    std::remove(path.c_str());
    ResetPackData(&ctx);
    return bytes;
}

// A pack of the sample batch file ("German" or "French"), built by the core from the test folder's files.
inline std::string SampleBatchPack(const TempDir& dir, const std::string& title) {
    if (title == "German")
        return ReferencePack(dir, title,
                             {{dir / "a.txt", "..\\Lang\\"},
                              {dir / "b.txt", "[HKEY_CURRENT_USER]\\Software\\Orvane Braille\\Punctara{Lang}"}});
    return ReferencePack(dir, title, {{dir / "c.txt", "..\\..\\fr\\"}, {dir / "d.txt", " spaced target"}});
}

struct PackReadBack {
    PackHeader header{};
    std::vector<PackEntry> entries;
};

// Header and records of a plain pack, walked by their sizes.
inline PackReadBack ReadBackPack(const std::string& path) {
    PackReadBack r;
    std::string bytes = TempDir::ReadFile(path);
    if (bytes.size() < sizeof r.header) return r;
    std::memcpy(&r.header, bytes.data(), sizeof r.header);
    size_t at = sizeof r.header;
    for (int i = 0; i < r.header.nEntries && at + sizeof(PackEntry) <= bytes.size(); ++i) {
        PackEntry e;
        std::memcpy(&e, bytes.data() + at, sizeof e);
        r.entries.push_back(e);
        at += sizeof e + static_cast<size_t>(e.nDataSize);
    }
    return r;
}
