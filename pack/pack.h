// Language pack records and every operation that reads or writes pack files.
//
// How the core says a result, here and in every file of pack/:
// - An operation that can fail in more than one way returns a named outcome, an enum whose first member
//   (zero) is success: INSTALL_OK, INFLATE_DONE, TARGET_OK, COPY_DONE. The others say what went wrong,
//   so that a caller decides on the cause and never on the text the user was shown.
// - A predicate, and an operation that simply succeeds or fails, returns bool: true is yes, or success.
// - A count or a length is returned as one. A length that cannot be had is -1, never 0, which is the length
//   of an empty file (GetFileLength, PackReadableLength, PackLayoutLength); a count says in its comment what a
//   failure gives.
// zlib's statuses and the system's error codes stay inside the function that got them.
// The seam's system methods (seam.h) answer as the Win32 calls they stand for do: 1 (nonzero) on success or
// yes, 0 otherwise, and each says so beside it; its file methods follow the rules above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/path.h"  // BaseNameOf, one of the pack file utilities
#include "pack/seam.h"  // FileBackend: every pack operation reads and writes through the files it is given
#include "pack/text.h"

#define PACK_SIGNATURE 123456789u
#define PACK_VERSION 1u
#define PACK_HEADER_SIZE 120
#define PACK_ENTRY_SIZE 780
#define PACK_TITLE_SIZE 100
// Room for a path the tree handles: 259 characters and the terminator, a Windows path's limit.
#define PATH_TEXT_SIZE 260
// Width of PackEntry::szSourcePath on disk (a PATH_TEXT_SIZE path, fixed by the format).
#define PACK_PATH_SIZE 260
#define PACK_TARGET_SIZE 512
#define INFLATE_CHUNK 4096
// The most entries a pack may hold. A language pack holds some hundreds of files; the largest packs the
// tests and benchmarks make hold 20,000, and under Wine making that many files in one folder alone takes
// minutes. At 780 bytes a record in memory, 32,768 records are 24.4 MiB, so the programs stay well under
// 64 MiB with any pack, and a compressed pack whose header claims millions of (well compressible) records
// is refused when its header is read. (A plain pack of 16 MiB has room for 21,509 records at most.)
// Loading refuses a pack past it as damaged; the editor, the batch builder and punctapack make none.
#define PACK_ENTRIES_MAX 32768

// How a copy of a given number of bytes from a source into an output ended.
enum CopyResult {
    COPY_DONE,          // every byte was copied
    COPY_SHORT_READ,    // the source ended (or could not be read) before that many bytes
    COPY_WRITE_FAILED   // the output did not take every byte
};

// How InflateFile, InflateHead and DecompressPackFile ended.
enum InflateResult {
    INFLATE_DONE,          // the stream ended whole (InflateHead: within its first INFLATE_CHUNK plain bytes)
    INFLATE_UNOPENED,      // the source could not be opened, or the destination made
    INFLATE_UNFINISHED,    // the stream did not end: the file ended first (InflateHead: or it goes on)
    INFLATE_DAMAGED,       // no zlib stream, its data or its check value is wrong, or bytes follow its end
    INFLATE_WRITE_FAILED,  // the destination did not take every byte, or could not be put on the disk
    INFLATE_STOPPED,       // the progress callback stopped it
    INFLATE_NO_MEMORY
};

#pragma pack(push, 1)
struct PackHeader {
    uint32_t dwSignature;
    uint32_t dwHeaderSize;
    uint32_t dwVersion;
    int32_t nEntries;
    char szTitle[PACK_TITLE_SIZE];
    uint32_t dwReserved;
};

struct PackEntry {
    char szSourcePath[PACK_PATH_SIZE];
    int32_t nDataSize;
    int32_t bRegistryTarget;
    char szTargetDir[PACK_TARGET_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(PackHeader) == PACK_HEADER_SIZE, "PackHeader is 120 bytes on disk");
static_assert(offsetof(PackHeader, dwSignature) == 0, "layout");
static_assert(offsetof(PackHeader, dwHeaderSize) == 4, "layout");
static_assert(offsetof(PackHeader, dwVersion) == 8, "layout");
static_assert(offsetof(PackHeader, nEntries) == 12, "layout");
static_assert(offsetof(PackHeader, szTitle) == 16, "layout");
static_assert(offsetof(PackHeader, dwReserved) == 116, "layout");
static_assert(sizeof(PackEntry) == PACK_ENTRY_SIZE, "PackEntry is 780 bytes on disk");
static_assert(offsetof(PackEntry, szSourcePath) == 0, "layout");
static_assert(offsetof(PackEntry, nDataSize) == 260, "layout");
static_assert(offsetof(PackEntry, bRegistryTarget) == 264, "layout");
static_assert(offsetof(PackEntry, szTargetDir) == 268, "layout");

// The pack held in memory: its file's path, its header and its entries (a heap array of header.nEntries
// records, or null). The core's pack operations take this record alone; the program holds it in its
// SetupContext.
struct PackRecord {
    char szPackagePath[PATH_TEXT_SIZE];
    PackHeader header;
    PackEntry* pEntries;
};

// How loading a pack ended.
enum PackLoadResult {
    PACK_LOADED,           // its header and records are the record's now
    PACK_LOAD_UNOPENED,    // the file could not be opened for reading
    PACK_LOAD_DAMAGED,     // the file was read, and its bytes hold no header and records a pack may have
    PACK_LOAD_UNREADABLE   // a read of the file failed before its end (or memory could not be had): its bytes
                           // are not known to be at fault
};
// Loads the pack at pRecord->szPackagePath: only when it loads do its header and entries take the place
// of the record's (the old entries freed). Any other result leaves the record as it was.
PackLoadResult LoadPackFile(FileBackend& files, PackRecord* pRecord);
// LoadPackFile, true when the pack loaded.
bool LoadPack(FileBackend& files, PackRecord* pRecord);
// Loads the pack at pszPath as LoadPack does; only when it loaded does the path become the record's too.
// False with the record as it was, so a file that is no pack never becomes the one Save writes.
bool ReplacePackFromFile(FileBackend& files, PackRecord* pRecord, const char* pszPath);
const PackHeader* PeekPackHeader(FileBackend& files, const char* pszPath);
bool SavePack(FileBackend& files, PackRecord* pRecord);
InflateResult InflateFile(FileBackend& files, const char* pszSource, const char* pszDestination);
// Inflates no more than the first INFLATE_CHUNK compressed bytes of pszSource into pOut (INFLATE_CHUNK bytes).
InflateResult InflateHead(FileBackend& files, const char* pszSource, unsigned char* pOut);
// The length of a file that can be opened for reading (a read-only one included); -1 when it cannot be, or
// when it is 2 GiB or more (outside the format). An entry records such a file's nDataSize as 0.
int32_t GetFileLength(FileBackend& files, const char* pszPath);
// The length of a component's source file as a pack records it: GetFileLength's, asked of the file system
// without opening the file.
int32_t GetSourceLength(FileBackend& files, const char* pszPath);

// A plain pack written while it is built, for builders that add thousands of small files: each entry's
// record and source bytes go into the temporary file beside the target as the entry is added (every source
// opened and read once), the header last. The target is replaced only by FinishPackStream, so a build that
// fails or stops half-way leaves no partial pack and no temporary file.
struct PackStream;
// Starts a pack for pszTarget; null when the target is empty or names the compressed form, or when the
// temporary file cannot be created (SavePack then says what it would).
PackStream* BeginPackStream(FileBackend& files, const char* pszTarget);
enum StreamResult { STREAM_ADDED, STREAM_NO_SOURCE, STREAM_WRITE_FAILED };
// Writes *pEntry's record, its nDataSize set to the length of its source as opened, and then the source's
// bytes. A source that is missing, no regular file, unreadable, empty, or shorter when read than when
// opened adds nothing whole: STREAM_NO_SOURCE. After anything but STREAM_ADDED the stream only finishes as false.
StreamResult StreamPackEntry(PackStream* pStream, PackEntry* pEntry);
// Writes the record's header as SavePack does, puts the file on the disk and renames it onto the target.
// True when the pack was saved; false, with the target as it was, for no entries, an earlier failure, a
// target that exists but cannot be written, or a failed write. The stream is ended either way.
bool FinishPackStream(PackStream* pStream, PackRecord* pRecord);
// Ends a stream without saving: the temporary file goes, the target stays as it was. Null is allowed.
void AbandonPackStream(PackStream* pStream);

// Progress of a long file operation: bytes done of nTotal (-1 when unknown). Returns nonzero to go on; 0
// stops the operation, which then fails as any other failure does, leaving no temporary file.
typedef int (*PackProgress)(int64_t nDone, int64_t nTotal, void* pUser);

// The compressed form of the file pszSource under pszDestination (a name ending in ".gz"): one zlib
// stream at level 9, as SavePack writes it, through a temporary file that is put on the disk and then
// renamed onto the destination. False with the destination as it was.
bool CompressPackFile(FileBackend& files, const char* pszSource, const char* pszDestination, PackProgress pfnProgress,
                      void* pUser);
// The plain form of the compressed file pszSource under pszDestination, through a temporary file renamed
// onto it only when the stream ended whole (INFLATE_DONE).
InflateResult DecompressPackFile(FileBackend& files, const char* pszSource, const char* pszDestination,
                                 PackProgress pfnProgress, void* pUser);

// True when the path ends in ".gz" exactly (lower case): the compressed form.
bool IsCompressedPackPath(const char* pszPath);
