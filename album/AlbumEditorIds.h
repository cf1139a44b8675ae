// Ids of the album editor's templates and texts, which the caller's resource module supplies.
#pragma once

// CAlbumLibrary::SaveAs loads this text and the next by the plain numbers 1 and 2, so a new value
// here has to be repeated there. It turns each '|' in the text into the zero byte that separates
// filter parts.
#define IDS_ALBUM_VIDEO_FILTER 1
#define IDS_ALBUM_AUDIO_FILTER 2
#define IDS_ALBUM_COL_NUMBER   15
#define IDS_ALBUM_COL_INDEX    16
#define IDS_ALBUM_COL_FILE     17
#define IDS_ALBUM_COL_TIME     18
#define IDS_ALBUM_COL_FOLDER   20
#define IDS_ALBUM_COL_COMMENT  22
#define IDS_ALBUM_OPEN_TITLE   51
// SaveAs in albumlib.cpp also loads this one as a plain 52.
#define IDS_ALBUM_SAVE_TITLE   52
#define IDS_ALBUM_DISCARD      601
#define IDS_ALBUM_KEEP_AUDIO   604
#define IDS_ALBUM_KEEP_VIDEO   605
#define IDS_ALBUM_PROGRESS     606
#define IDS_ALBUM_WRITE_FAILED 607
#define IDS_PROGRESS_DEFAULT   1001

#define IDD_ALBUM_EDITOR   130
#define IDD_ALBUM_ENTRY    133
#define IDD_ALBUM_PROGRESS 207

// Editor controls.
#define IDC_ALBUM_COUNTS  1000
#define IDC_ALBUM_LIST    1001
#define IDC_ALBUM_NAME    1005
#define IDC_ALBUM_COMMENT 1006
#define IDC_ALBUM_NEW     1007
#define IDC_ALBUM_OPEN    1008
#define IDC_ALBUM_SAVEAS  1009
#define IDC_ALBUM_REMOVE  1012
#define IDC_ALBUM_ADD     1066
#define IDC_ALBUM_INSERT  1067
#define IDC_ALBUM_CLEAR   1069
#define IDC_ALBUM_UP      1071
#define IDC_ALBUM_DOWN    1073
#define IDC_ALBUM_EDIT    2000
#define IDC_ALBUM_TIMES   2004
// Labels, placed with their fields.
#define IDC_ALBUM_NAME_LABEL    2101
#define IDC_ALBUM_COMMENT_LABEL 2102
#define IDC_ALBUM_TIMES_LABEL   2103
#define IDC_ALBUM_COUNTS_LABEL  2104
// Entry editor controls.
#define IDC_ENTRY_INDEX   1000
// Control ids need to be unique only within one dialog: 1006 is also IDC_ALBUM_COMMENT, and 1000
// is both IDC_ALBUM_COUNTS and IDC_ENTRY_INDEX. Look an id up on the window it belongs to.
#define IDC_ENTRY_COMMENT 1006
// Progress window controls.
#define IDC_PROGRESS_BAR     1003
#define IDC_PROGRESS_PERCENT 1004
#define IDC_PROGRESS_PATH    1005
