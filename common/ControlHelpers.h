// Thin wrappers over list views, tree views, track bars, tool tips and menus.
#pragma once
#include <windows.h>
#include <commctrl.h>

// Inserts an item with text at the end; returns its index.
int AddListItem(HWND list, const char *text);
// Appends an item with empty text (its columns filled afterwards); returns its index.
int AddEmptyListItem(HWND list);
bool SetListItemText(HWND list, int item, int subItem, const char *text);
bool SetListItemParam(HWND list, int item, LPARAM value);
LPARAM GetListItemParam(HWND list, int item);
// First selected item, -1 when none.
int GetSelectedListItem(HWND list);
// Sets the image index of an item (its small-icon image).
bool SetListItemImage(HWND list, int item, int image);

struct ListColumn {
    const char *text;
    int width;   // pixels
    int format;  // LVCFMT_...
};
// Report columns 0 to count - 1.
void InsertListColumns(HWND list, const ListColumn *columns, int count);
struct ListColumnRes {
    const char *text;
    UINT stringId;  // non-zero: the text is this string of the library's module
    int width;      // pixels
    int format;     // LVCFMT_...
};
void InsertListColumns(HWND list, const ListColumnRes *columns, int count);
// One report column at index; its index, -1 on failure.
int InsertListColumn(HWND list, int index, const char *text, int width, int format);
bool SetListColumn(HWND list, int index, const char *text, int width, int format);
bool SetListColumnText(HWND list, int index, const char *text);
// Removes every item, then every column but the first.
void ClearListView(HWND list);
// The item's text in column subItem into buffer (size bytes); empty text on failure.
void GetListItemText(HWND list, int item, int subItem, char *buffer, int size);
// Appends icon name of instance (a system icon such as IDI_WARNING without instance), at
// width x height, to the image list; its index, -1 on failure.
int AddIconToImageList(HIMAGELIST images, HINSTANCE instance, const char *name, int width,
                       int height);

// The range of a date-time picker; either end may be null (no limit that side).
bool SetDateTimeRange(HWND picker, const SYSTEMTIME *minimum, const SYSTEMTIME *maximum);
bool SetDateTime(HWND picker, const SYSTEMTIME &value);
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
void SetTrackBarRangeAndTick(HWND trackBar, int minimum, int tic, int maximum, int position);
// Minimum, maximum (redrawn), and the position when setPosition.
void SetTrackBarRange(HWND trackBar, int minimum, int maximum, int position, bool setPosition);
int GetTrackBarPos(HWND trackBar);

// A tool for window tool in the tool-tip control (TTF_IDISHWND | TTF_SUBCLASS).
bool AddToolTip(HWND toolTip, HWND owner, HWND tool, const char *text);
// The same with string stringId of module (at most 256 bytes).
bool AddToolTipId(HWND toolTip, HWND owner, HWND tool, HINSTANCE module, UINT stringId);

bool InsertMenuSeparator(HMENU menu, UINT item, bool byPosition);
bool InsertSubMenu(HMENU menu, UINT item, bool byPosition, const char *text, HMENU subMenu);
// Inserts a text item with command id, checked when asked.
bool InsertMenuText(HMENU menu, UINT item, bool byPosition, const char *text, UINT commandId,
                    bool checked);
// The same under the scheduler library's name.
inline bool InsertMenuString(HMENU menu, UINT item, bool byPosition, const char *text,
                             UINT commandId, bool checked)
{
    return InsertMenuText(menu, item, byPosition, text, commandId, checked);
}
