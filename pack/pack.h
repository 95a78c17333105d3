// Language pack records and every operation that reads or writes pack files.
#pragma once

#include <cstddef>
#include <cstdint>

#define PACK_SIGNATURE 123456789u
#define PACK_VERSION 1u
#define PACK_HEADER_SIZE 120
#define PACK_ENTRY_SIZE 780
#define PACK_TITLE_SIZE 100
#define PACK_PATH_SIZE 260
#define PACK_TARGET_SIZE 512
#define INFLATE_CHUNK 4096

// zlib statuses returned by InflateFile and InflateHead (same values as zlib.h).
#define PACK_Z_OK 0
#define PACK_Z_STREAM_END 1
#define PACK_Z_ERRNO (-1)
#define PACK_Z_BUF_ERROR (-5)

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

struct SetupContext;

int LoadPack(SetupContext* pContext);
const PackHeader* PeekPackHeader(const char* pszPath);
int SavePack(SetupContext* pContext);
int InflateFile(const char* pszSource, const char* pszDestination);
int InflateHead(const char* pszSource, unsigned char* pOut /* INFLATE_CHUNK bytes */);
int32_t GetFileLength(const char* pszPath);
const char* BaseNameOf(const char* pszPath);
char* BaseNameOf(char* pszPath);

// True when the path ends in ".gz" exactly (lower case): the compressed form.
int IsCompressedPackPath(const char* pszPath);
