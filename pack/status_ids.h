// String-table ids of the texts the portable core hands to its view, log and sink; the .rc files hold the texts.
#pragma once

// Installation engine: status line and errors (6-12, 26-27)
#define IDS_REALLOC_FAILED 6
#define IDS_OPENING 7
#define IDS_CANNOT_OPEN 8
#define IDS_CREATING 9
#define IDS_PROCESSING_BYTE 10
#define IDS_CLOSING 11
#define IDS_INSTALL_DONE 12
#define IDS_PROCESSING_COMMAND 26
#define IDS_PACK_DAMAGED 27

// Command file events for the installation log (36-39, 75-76)
#define IDS_LOG_STARTED 36
#define IDS_LOG_ENDED 37
#define IDS_LOG_NOT_STARTED 38
#define IDS_LOG_LEFT_RUNNING 39
#define IDS_LOG_DELETED 75
#define IDS_LOG_NOT_DELETED 76

// Installation transaction (65-74)
#define IDS_UNDOING 65
#define IDS_UNDONE_CANNOT_OPEN 66
#define IDS_UNDONE_DAMAGED 67
#define IDS_UNDONE_NO_TARGET 68
#define IDS_UNDO_INCOMPLETE 69
#define IDS_RECOVERING 70
#define IDS_RECOVERED 71
#define IDS_RECOVERY_COMPLETED 72
#define IDS_ORIGINAL_KEPT 73

// Batch builder: its log lines and warnings (16-25, 51-58)
#define IDS_LOG_BATCHFILE 16
#define IDS_LOG_CREATING_PACK 17
#define IDS_LOG_PACKAGE_NAME 18
#define IDS_LOG_ADDING_FILE 19
#define IDS_LOG_SAVING 20
#define IDS_LOG_COMPLETED 21
#define IDS_LOG_ERROR 22
#define IDS_LOG_NO_ARGUMENTS 23
#define IDS_LOG_CANNOT_SAVE 24
#define IDS_LOG_CANCELLED 25
#define IDS_BATCH_FILE_NOT_FOUND 51
#define IDS_LOG_NO_BATCHFILE 52
#define IDS_LOG_NO_KEYS 53
#define IDS_LOG_BAD_FILE_ENTRY 54
#define IDS_LOG_TITLE_TOO_LONG 55
#define IDS_LOG_PATH_TOO_LONG 56
#define IDS_LOG_NO_DESTINATION 57
#define IDS_LOG_REPEATED 58
#define IDS_LOG_TOO_MANY_FILES 59

// Pack signatures: the refusal in the status line, the reasons in the log (90-100)
#define IDS_PACK_NOT_TRUSTED 90
#define IDS_LOG_SIGNED_BY 91
#define IDS_LOG_UNSIGNED 92
#define IDS_LOG_UNSIGNED_REFUSED 93
#define IDS_LOG_SIGNATURE_DAMAGED 94
#define IDS_LOG_KEY_NOT_TRUSTED 95
#define IDS_LOG_SIGNATURE_BAD 96
#define IDS_LOG_SIGNATURE_UNCHECKED 97
#define IDS_LOG_POLICY_UNREADABLE 98
#define IDS_LOG_BAD_TRUSTED_KEY 99
#define IDS_LOG_PACK_CHANGED 100

// Installed languages: uninstallation, repair and upgrade (110-121)
#define IDS_LOG_UNINSTALLING 110
#define IDS_LOG_NOT_INSTALLED 111
#define IDS_LOG_KEPT_CHANGED 112
#define IDS_LOG_KEPT_SHARED 113
#define IDS_LOG_REPAIRING 114
#define IDS_LOG_SOURCE_GONE 115
#define IDS_LOG_SOURCE_CHANGED 116
#define IDS_LOG_RESTORED 117
#define IDS_LOG_RECORD_DAMAGED 118
#define IDS_LOG_UNKNOWN_ACTION 119
#define IDS_UNINSTALL_DONE 120
#define IDS_REPAIR_DONE 121
