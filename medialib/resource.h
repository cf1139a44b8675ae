// Resource ids of the media library.
#pragma once

// Names the numeric ids that tie the code to the library's string table, icons, dialogs, controls
// and commands. Each kind has its own number range, and a value must be the same in the code and
// in the compiled resources, so changing one means rebuilding both.
#define IDS_PLAY               1
#define IDS_IMPORT             2
#define IDS_DELETE             3
#define IDS_PROPERTY           4
#define IDS_SAVEAS             5
#define IDS_OPENFOLDER         6
#define IDS_DEFAULT_CATEGORIES 7
#define IDS_DAYS               8
#define IDS_NEW_CATEGORY       9
#define IDS_ALL_CATEGORIES     10
#define IDS_COLUMNS            11
#define IDS_DELETE_QUESTION    12
#define IDS_RECORDING          13

#define IDI_MISSING       102
#define IDD_CATEGORY_PANE 106
#define IDM_POPUP         107
#define IDB_TOOLBAR       110
#define IDI_NEW           112
#define IDI_MPEG          113
#define IDI_MEDIA         114
#define IDI_CATEGORY_SEL  115
#define IDI_CATEGORY      116
#define IDC_VSPLIT        117
#define IDC_HSPLIT        118
#define IDA_LIBRARY       119
#define IDD_LIST_PANE     120
#define IDD_LIBRARY       122

#define IDC_LIST           1000
#define IDC_TREE           1001
#define IDC_STATUS         10001
#define IDC_REBAR          10002
#define IDC_COMMENT_EDIT   10003
#define IDC_CATEGORY_COMBO 10004
#define IDC_TOOLBAR        10005

// Command ids reach a window in the low 16 bits of WM_COMMAND's wParam, so they must stay below
// 65536.
#define ID_PLAY            40001
#define ID_SAVEAS          40002
#define ID_DELETE          40003
#define ID_EDIT_COMMENT    40004
#define ID_PROPERTY        40005
#define ID_IMPORT          40006
#define ID_RENAME_CATEGORY 40007
#define ID_DELETE_CATEGORY 40008
#define ID_NEW_CATEGORY    40009
#define ID_OPEN_FOLDER     40013
#define ID_EDIT_CATEGORY   40014
#define ID_EDIT_CANCEL     40015
#define ID_EDIT_OK         40016
#define ID_PLAY_NEXT       40017
#define ID_PLAY_PREV       40018
#define ID_SELECT_PREV     40019
#define ID_SELECT_NEXT     40020
#define ID_ENTER           40021
// The window tests send this command as the plain number 40022, so a new value here has to be
// changed there too.
#define ID_CLOSE_VIEWER    40022
#define ID_UPDATE          40023
