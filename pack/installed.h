// The record of each language installed on this machine: a list file in a record folder of the machine (what the
// installation wrote and made, with the pack it came from), and the detection key a deployment engine looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/seam.h"

// The detection rule: the key of a title under this path of HKEY_LOCAL_MACHINE (HKEY_CURRENT_USER for an
// account that cannot write there) exists exactly while the language is installed.
#define INSTALLED_KEY "Software\\Orvane Braille\\Punctara\\Punctaloc\\Installed"
// Its values, each a text (REG_SZ).
#define INSTALLED_VALUE_PACK "Pack"          // the pack's file name
#define INSTALLED_VALUE_PACK_PATH "PackPath" // the pack's full path when it was installed
#define INSTALLED_VALUE_SHA256 "Sha256"      // the pack file's SHA-256, 64 lower-case hex digits
#define INSTALLED_VALUE_DATE "InstallDate"   // "YYYY-MM-DDTHH:MM:SSZ", in UTC
#define INSTALLED_VALUE_FILE_LIST "FileList" // the record's list file
// A record's list file in a record folder: the name made from the title, and this ending.
#define RECORD_SUFFIX ".files"
// The record folders tried in turn, as the journal folders are (see SystemSeam::GetRecordDirectory).
#define RECORD_FOLDERS 2

// One file an installation wrote, as it wrote it: its size and the CRC-32 of its bytes.
struct RecordedFile {
    std::string path;
    int64_t nSize;
    uint32_t nCrc;
};

struct InstalledRecord {
    std::string title;     // control characters made blanks
    std::string packPath;  // in full
    std::string sha256;    // of the pack file, hex
    std::string date;      // as INSTALLED_VALUE_DATE
    std::vector<std::string> folders;  // made by the installation, each before the folders made inside it
    std::vector<RecordedFile> files;
    std::string listPath;  // where the list file is (or is to be written)
};

// Bytes as lower-case hex digits, two to a byte.
std::string HexText(const unsigned char* pBytes, size_t nBytes);
// A title as records hold it: every control character a blank.
std::string RecordTitle(const char* pszTitle);
// The detection key of a title: INSTALLED_KEY, a backslash, and the title with every backslash made "_" (a key's
// name cannot hold one).
std::string DetectionKeyPath(const std::string& title);
// The list file's name for a title: sixteen hex digits of the SHA-256 of its folded form, and RECORD_SUFFIX
// (titles that differ only in letter case are one language, as the registry's key names are).
std::string RecordFileName(const std::string& title);

// The list file's text, and back: false for a text that is not a whole list file.
std::string RecordText(const InstalledRecord& record);
bool ParseRecord(const std::string& text, InstalledRecord* pRecord);

enum RecordLookup { RECORD_NONE, RECORD_FOUND, RECORD_DAMAGED };
// The record of a title, from the record folders in turn. RECORD_DAMAGED when a list file of that name is there
// but is no whole list of that title (pRecord->listPath then names it).
RecordLookup FindInstalledRecord(SystemSeam& system, const std::string& title, InstalledRecord* pRecord);
// Every sound record of the machine.
std::vector<InstalledRecord> ListInstalledRecords(SystemSeam& system);
// The record folders of the machine that are to be had, in their order.
std::vector<std::string> RecordDirectories(SystemSeam& system);
// True when the path is a list file in one of those folders.
bool IsRecordListPath(const std::vector<std::string>& recordDirectories, const std::string& path);

// The size and CRC-32 of the file at a path; false when it is missing or cannot be read whole.
bool CheckFile(SystemSeam& system, const std::string& path, int64_t* pnSize, uint32_t* pnCrc);
// True when the file at the path is the one recorded (same size and CRC-32).
bool FileIsAsRecorded(SystemSeam& system, const RecordedFile& file);

// The detection key of the record in the list file at listPath, written under HKEY_LOCAL_MACHINE or, when the
// account cannot write there, HKEY_CURRENT_USER (and removed from the other). False when neither took it or the
// list file cannot be read.
bool SetDetectionKey(SystemSeam& system, const std::string& listPath);
// Removes the detection key of a title from both roots; false when one stays.
bool RemoveDetectionKey(SystemSeam& system, const std::string& title);

// How an uninstallation ended (pack/uninstall.h).
enum UninstallOutcome {
    UNINSTALL_OK,                  // every unchanged file of the record is gone, and the record with its key
    UNINSTALL_NOT_INSTALLED,       // no record of the title: nothing was done
    UNINSTALL_RECORD_DAMAGED,      // the title's list file is there but is no whole record: nothing was done
    UNINSTALL_RECOVERY_INCOMPLETE, // an interrupted run of the language folder could not be finished: nothing was done
    UNINSTALL_NOT_REMOVED,         // a file or the record could not be set aside: the run was undone
    UNINSTALL_JOURNAL_FAILED       // the run's journal could not be begun, written or committed: the run was undone
};
