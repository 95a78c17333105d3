// Resource ids of Punctaloc, shared by the .rc files and the code.
#pragma once

// The string ids the portable core passes (status, log and batch texts).
#include "pack/status_ids.h"

// Dialog templates
#define IDD_EDITOR 101
#define IDD_TARGET 103
#define IDD_EXTRACT 104
#define IDD_LANGUAGE 105
#define IDD_OFFICE 109
#define IDD_BATCH 110
#define IDD_OPEN_TITLE 120  // child of the editor's Open dialog: the browsed pack's title

// Icons and the animation clip
#define IDI_EDITOR 102
#define IDR_CLIP 112

// Controls
#define IDC_LIST 1000
#define IDC_CLOSE_OFFICE 1001
#define IDC_ADD 1001
#define IDC_DELETE 1002
#define IDC_TARGET_EDIT 1003
#define IDC_RADIO_REGISTRY 1004
#define IDC_RADIO_RELATIVE 1005
#define IDC_TITLE 1006
#define IDC_OPEN 1007
#define IDC_NEW 1008
#define IDC_SAVE 1009
#define IDC_EXTRACT 1010
#define IDC_PROGRESS 1011
#define IDC_STATUS 1012
#define IDC_ROOT_COMBO 1013
#define IDC_ANIMATION 1014

// String table: the dialogs' own entries
#define IDS_APP_TITLE 1
#define IDS_COMPONENT_FILTER 2
#define IDS_ADD_COMPONENT_TITLE 3
#define IDS_FILE_EXISTS 4
#define IDS_WARNING 5
#define IDS_PACK_FILTER 13
#define IDS_NEW_PACK_TITLE 14
#define IDS_OFFICE_RUNNING 15
// Entries after 26, by area: 27-29 installation engine, 30-39 and 75-79 installer dialogs and
// the installation log, 40-49 and 80-89 editor, 50-59 batch builder, 65-74 installation transaction.
// Installer and its log (30-39, 75-79)
#define IDS_LOG_START 30
#define IDS_LOG_PACK_FOUND 31
#define IDS_LOG_TITLE_CHOSEN 32
#define IDS_LOG_NO_TITLE 33
#define IDS_LOG_NO_PACK 34
#define IDS_LOG_CLOSING_OFFICE 35
#define IDS_PACK_NOT_LOADED 77
#define IDS_LOG_BUSY 78
#define IDS_LOG_END 79

// Editor (40-49, 80-89)
#define IDS_REPLACE_FILE 40
#define IDS_OPEN_PACK_FILTER 80
#define IDS_OPEN_PACK_TITLE 81
#define IDS_FILE_CREATION_FAILED 82

// Batch builder (50-59)
#define IDS_BATCH_WARNING 50
