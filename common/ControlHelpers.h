// Thin wrappers over list views, tree views, track bars, tool tips and menus.
#pragma once
#include <windows.h>
#include <commctrl.h>

// Inserts an item with text at the end; returns its index.
int AddListItem(HWND list, const char *text);
bool SetListItemText(HWND list, int item, int subItem, const char *text);
bool SetListItemParam(HWND list, int item, LPARAM value);
LPARAM GetListItemParam(HWND list, int item);
// First selected item, -1 when none.
int GetSelectedListItem(HWND list);

struct ListColumn {
    const char *text;
    int width;   // pixels
    int format;  // LVCFMT_...
};
// Report columns 0 to count - 1.
void InsertListColumns(HWND list, const ListColumn *columns, int count);
// Sets or clears both the selected and the focused state.
void SelectListItem(HWND list, int item, bool select);
// The item's check box (state image 2 checked, 1 unchecked): 1, 0, or -1 without one.
int GetListItemCheck(HWND list, int item);
void SetListItemCheck(HWND list, int item, bool checked);

HTREEITEM InsertTreeItem(HWND tree, const char *text, HTREEITEM parent, HTREEITEM insertAfter,
                         int image, int selectedImage);
bool GetTreeItemText(HWND tree, HTREEITEM item, char *buffer, int size);
bool SetTreeItemParam(HWND tree, HTREEITEM item, LPARAM value);
// 0 when the item cannot be read.
LPARAM GetTreeItemParam(HWND tree, HTREEITEM item);

// Minimum and maximum without redraw, one tic, then the position (redrawn) when not negative.
void SetTrackBarRangeAndTic(HWND trackBar, int minimum, int tic, int maximum, int position);
// Minimum, maximum (redrawn), and the position when setPosition.
void SetTrackBarRange(HWND trackBar, int minimum, int maximum, int position, bool setPosition);
int GetTrackBarPos(HWND trackBar);

// A tool for window tool in the tool-tip control (TTF_IDISHWND | TTF_SUBCLASS).
bool AddToolTip(HWND toolTip, HWND owner, HWND tool, const char *text);
// The same with string stringId of module (at most 256 bytes).
bool AddToolTipId(HWND toolTip, HWND owner, HWND tool, HINSTANCE module, UINT stringId);

// Inserts a text item with command id, checked when asked.
bool InsertMenuText(HMENU menu, UINT item, bool byPosition, const char *text, UINT commandId,
                    bool checked);
