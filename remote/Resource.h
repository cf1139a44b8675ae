// Resource ids of Tamsel.exe (numbers that menus, dialogs and the code share).
#pragma once

// Numbers through which the code finds its icons, dialogs, controls and strings; each must agree
// with the resource script. The prefixes separate the groups, and the control ids are grouped by
// the dialog that uses them.
#define IDI_RECEIVER 102
#define IDM_TRAY 103
#define IDI_RECEIVER_VIEWER 106
#define IDI_NO_RECEIVER 107
#define IDI_PICK_WINDOW 113

#define IDD_TEST 101
#define IDD_ASSIGN 109
#define IDD_OTHER_PAGE 115
#define IDD_PROFILES_PAGE 119
#define IDD_APP_DETAILS 120

// Test dialog.
#define IDC_TEST_BUTTON 1005
#define IDC_TEST_CODE 1006
#define IDC_TEST_LIST 1007
// Profiles page.
#define IDC_PRESET_SET 1066
#define IDC_ASSIGN 1010
#define IDC_SLOT 1014
#define IDC_DETAILS 1019
#define IDC_ASSIGN_LIST 1021
#define IDC_UNASSIGN 1023
#define IDC_PATH 1025
#define IDC_NAME 1035
#define IDC_PRESET_ADD 1042
#define IDC_PRESET_DELETE 1045
#define IDC_NAME_LABEL 1052
#define IDC_BROWSE 1055
#define IDC_USE_SLOT 1062
#define IDC_PRESETS 1064
#define IDC_PATH_LABEL 1068
// Assignment dialog.
#define IDC_USE_ACTION 1027
// CheckRadioButton takes the ids from IDC_USE_ACTION to this one as a range and clears the others
// in it, so 1028 should not go to another button of that dialog.
#define IDC_USE_KEY 1029
#define IDC_HOTKEY 1031
#define IDC_ACTION 1033
#define IDC_KEY 1036
#define IDC_SHIFT 1047
#define IDC_CTRL 1050
#define IDC_ALT 1053
// Application details dialog.
#define IDC_WINDOW_CLASS 1038
#define IDC_PICK 1041
#define IDC_WINDOWS 1044
#define IDC_WINDOW_CAPTION 1048
// Other page.
#define IDC_VERSION 1057
#define IDC_EXIT_NO_RECEIVER 1078

// Strings.
#define IDS_TITLE 1
// LoadText fetches these by number; Ask puts a name in place of the first "%s" of a message.
#define IDS_NOT_INSTALLED 2
#define IDS_ENTER_NAME 3
#define IDS_NAME_TAKEN 4
#define IDS_REGISTER_PRESET 5
#define IDS_BAD_PRESET_NAME 6
#define IDS_COLUMN_BUTTON 7
#define IDS_COLUMN_ACTION 8
#define IDS_EXE_FILTER 9
#define IDS_NONE 10
