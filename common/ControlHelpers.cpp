/*
 * Packs plain arguments into the structures that Windows common controls and menus expect, sends
 * the message or calls the menu API, and turns the answer into a bool, index, handle or value.
 * Nothing is kept here between calls: items, columns, ranges and tool records live in the control
 * or menu. The records start zeroed and their mask or flag bits tell the receiver which members to
 * use. The casts that drop const exist because one structure serves both for setting and for
 * getting text. Rows are usually built by appending an item, then filling its sub-items,
 * parameter, image or check box by the returned index.
 */
#include "ControlHelpers.h"
#include "HelperLibrary.h"
#include "TextHelpers.h"

int AddListItem(HWND list, const char *text)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // The current count is the index just past the last item, so the new one is appended. A list
    // with a sorting style may place it elsewhere, so use the returned index, not the count.
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char *>(text);
    return static_cast<int>(
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

int AddEmptyListItem(HWND list)
{
    return AddListItem(list, "");
}

// This message takes the row in its WPARAM and reads just the sub-item and text from the record,
// so neither mask nor iItem is filled. Sub-item 0 is the item's own label.
bool SetListItemText(HWND list, int index, int subItem, const char *text)
{
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<char *>(text);
    return SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(&item)) != 0;
}

// The value belongs to the whole row, so iSubItem stays 0.
bool SetListItemParam(HWND list, int index, LPARAM value)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = value;
    return SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

LPARAM GetListItemParam(HWND list, int index)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A failed read gives 0, which a caller cannot tell from a stored 0.
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return item.lParam;
}

int GetSelectedListItem(HWND list)
{
    // Searching from -1 starts before the first item, so item 0 is examined too.
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool SetListItemImage(HWND list, int index, int image)
{
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = image;
    return SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

void InsertListColumns(HWND list, const ListColumn *columns, int count)
{
    for (int i = 0; i < count; ++i) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = columns[i].format;
        col.cx = columns[i].width;
        col.pszText = const_cast<char *>(columns[i].text);
        // Ties column i to sub-item i, so text set with SetListItemText for sub-item i appears
        // under this heading.
        col.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&col));
    }
}

// The control changes just the state bits named in mask; bits outside it keep their values. An
// index of -1 applies the change to all items.
static void SetListItemState(HWND list, int index, UINT state, UINT mask)
{
    LVITEMA item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
}

void SelectListItem(HWND list, int index, bool select)
{
    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    // Both bits stay in the mask when deselecting, since a state of 0 with an empty mask would
    // change nothing.
    SetListItemState(list, index, select ? both : 0, both);
}

int GetListItemCheck(HWND list, int index)
{
    UINT state = static_cast<UINT>(
        SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK));
    // The state image index sits in bits 12 to 15 and counts from 1. Checked is 0x2000, giving 2 -
    // 1 = 1; unchecked is 0x1000, giving 0; no state image gives -1.
    return static_cast<int>(state >> 12) - 1;
}

void SetListItemCheck(HWND list, int index, bool checked)
{
    // The inverse of GetListItemCheck: index 2 becomes 0x2000 and index 1 becomes 0x1000. The mask
    // keeps selection and focus as they are.
    SetListItemState(list, index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The image indexes refer to the tree's image list, the second being shown while the item is
// selected. The returned handle is what later calls need as parent or item; it is null on failure.
HTREEITEM InsertTreeItem(HWND tree, const char *text, HTREEITEM parent, HTREEITEM insertAfter,
                         int image, int selectedImage)
{
    TVINSERTSTRUCTA tvi{};
    tvi.hParent = parent;
    tvi.hInsertAfter = insertAfter;
    tvi.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tvi.item.pszText = const_cast<char *>(text);
    tvi.item.iImage = image;
    tvi.item.iSelectedImage = selectedImage;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&tvi)));
}

bool GetTreeItemText(HWND tree, HTREEITEM handle, char *buffer, int size)
{
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = handle;
    item.pszText = buffer;
    item.cchTextMax = size;
    // Emptied before the message, so a failed read leaves an empty string rather than old content.
    // A size of 0 leaves the buffer untouched.
    if (size > 0) buffer[0] = 0;
    return SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

bool SetTreeItemParam(HWND tree, HTREEITEM handle, LPARAM value)
{
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    item.lParam = value;
    return SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

LPARAM GetTreeItemParam(HWND tree, HTREEITEM handle)
{
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    // As with list items, 0 stands both for a failed read and for a stored 0.
    if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return item.lParam;
}

void SetTrackBarRangeAndTick(HWND trackBar, int minimum, int tic, int maximum, int position)
{
    SendMessageA(trackBar, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(trackBar, TBM_SETRANGEMAX, FALSE, maximum);
    // The tick must lie within the range, so both ends are set first.
    SendMessageA(trackBar, TBM_SETTIC, 0, tic);
    // A negative position means leave the thumb alone, so this function cannot set one below zero;
    // SetTrackBarRange can, as it takes a separate flag.
    if (position >= 0) SendMessageA(trackBar, TBM_SETPOS, TRUE, position);
}

void SetTrackBarRange(HWND trackBar, int minimum, int maximum, int position, bool setPosition)
{
    SendMessageA(trackBar, TBM_SETRANGEMIN, FALSE, minimum);
    // Redraw is asked for with the second limit, so the bar is not painted with a half-changed
    // range.
    SendMessageA(trackBar, TBM_SETRANGEMAX, TRUE, maximum);
    if (setPosition) SendMessageA(trackBar, TBM_SETPOS, TRUE, position);
}

int GetTrackBarPos(HWND trackBar)
{
    return static_cast<int>(SendMessageA(trackBar, TBM_GETPOS, 0, 0));
}

bool AddToolTip(HWND toolTip, HWND owner, HWND tool, const char *text)
{
    TOOLINFOA ti{};
    // The version-5 record size: newer sizes are refused by controls without the version-6
    // manifest.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    // TTF_IDISHWND makes uId a window handle instead of a number. TTF_SUBCLASS lets the tool tip
    // watch the tool's mouse messages itself, so the owner need not relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = const_cast<char *>(text);
    return SendMessageA(toolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

bool AddToolTipId(HWND toolTip, HWND owner, HWND tool, HINSTANCE module, UINT stringId)
{
    char text[256];
    // A missing string gives empty text, and the tool is still registered. Longer strings are cut
    // to fit the buffer with its terminator.
    if (LoadStringA(module, stringId, text, sizeof text) <= 0) text[0] = 0;
    return AddToolTip(toolTip, owner, tool, text);
}

// With byPosition, item is a zero-based position; otherwise it is the command id of the entry to
// insert before. The other two menu functions read it the same way.
bool InsertMenuText(HMENU menu, UINT item, bool byPosition, const char *text, UINT commandId,
                    bool checked)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
    mii.fType = MFT_STRING;
    mii.fState = checked ? MFS_CHECKED : MFS_UNCHECKED;
    mii.wID = commandId;
    mii.dwTypeData = const_cast<char *>(text);
    return InsertMenuItemA(menu, item, byPosition, &mii) != FALSE;
}

bool InsertMenuSeparator(HMENU menu, UINT item, bool byPosition)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    // Without MIIM_ID the separator is given no command id by this call.
    mii.fMask = MIIM_TYPE;
    mii.fType = MFT_SEPARATOR;
    return InsertMenuItemA(menu, item, byPosition, &mii) != FALSE;
}

bool InsertSubMenu(HMENU menu, UINT item, bool byPosition, const char *text, HMENU subMenu)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_TYPE | MIIM_SUBMENU;
    mii.fType = MFT_STRING;
    // Once attached, the submenu is destroyed along with its parent menu, so the caller must not
    // destroy it separately.
    mii.hSubMenu = subMenu;
    mii.dwTypeData = const_cast<char *>(text);
    return InsertMenuItemA(menu, item, byPosition, &mii) != FALSE;
}

int InsertListColumn(HWND list, int index, const char *text, int width, int format)
{
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<char *>(text);
    column.iSubItem = index;
    return static_cast<int>(
        SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
}

// A non-zero stringId takes precedence over text; with neither, the heading is empty. Columns go
// in ascending order, each through InsertListColumn, whose result is ignored.
void InsertListColumns(HWND list, const ListColumnRes *columns, int count)
{
    for (int i = 0; i < count; ++i) {
        char text[256];
        if (columns[i].stringId) {
            if (LoadStringA(HelperInstance(), columns[i].stringId, text, sizeof text) <= 0)
                text[0] = 0;
        } else {
            CopyText(text, sizeof text, columns[i].text ? columns[i].text : "");
        }
        InsertListColumn(list, i, text, columns[i].width, columns[i].format);
    }
}

bool SetListColumn(HWND list, int index, const char *text, int width, int format)
{
    LVCOLUMNA column{};
    // The sub-item is left out of the mask, so the column goes on showing the same data.
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<char *>(text);
    return SendMessageA(list, LVM_SETCOLUMNA, index, reinterpret_cast<LPARAM>(&column)) != 0;
}

bool SetListColumnText(HWND list, int index, const char *text)
{
    LVCOLUMNA column{};
    // Text alone is masked in, so width and alignment stay as they are.
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<char *>(text);
    return SendMessageA(list, LVM_SETCOLUMNA, index, reinterpret_cast<LPARAM>(&column)) != 0;
}

void ClearListView(HWND list)
{
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // Deleting column 1 moves the next one into its place, so the loop repeats until the message
    // fails. With columns 0 to 3 it succeeds three times and leaves column 0.
    while (SendMessageA(list, LVM_DELETECOLUMN, 1, 0)) {
    }
}

void GetListItemText(HWND list, int item, int subItem, char *buffer, int size)
{
    if (size <= 0) return;
    buffer[0] = 0;
    LVITEMA lvi{};
    lvi.iSubItem = subItem;
    lvi.pszText = buffer;
    lvi.cchTextMax = size;
    // The message returns the text length, so 0 covers both an empty cell and a failure; either
    // way the buffer ends up empty.
    if (SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&lvi)) <= 0)
        buffer[0] = 0;
    // Keeps the result terminated when the text fills the buffer: a size of 16 leaves room for 15
    // characters.
    buffer[size - 1] = 0;
}

int AddIconToImageList(HIMAGELIST images, HINSTANCE instance, const char *name, int width,
                       int height)
{
    // System icons, loaded without an instance, must be requested as shared. An icon from a module
    // is a private copy that this function has to release.
    HICON icon = static_cast<HICON>(
        LoadImageA(instance, name, IMAGE_ICON, width, height, instance ? 0 : LR_SHARED));
    if (!icon) return -1;
    int index = ImageList_AddIcon(images, icon);
    // The image list holds its own copy of the picture, so the private icon can go even if adding
    // failed. A shared icon must not be destroyed.
    if (instance) DestroyIcon(icon);
    return index;
}

bool SetDateTimeRange(HWND picker, const SYSTEMTIME *minimum, const SYSTEMTIME *maximum)
{
    SYSTEMTIME range[2]{};
    // The flags tell the picker which array elements count: element 0 is the minimum, element 1
    // the maximum. An end passed as null stays zeroed and unflagged.
    WPARAM flags = 0;
    if (minimum) {
        range[0] = *minimum;
        flags |= GDTR_MIN;
    }
    if (maximum) {
        range[1] = *maximum;
        flags |= GDTR_MAX;
    }
    return SendMessageA(picker, DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)) != 0;
}

bool SetDateTime(HWND picker, const SYSTEMTIME &value)
{
    // GDT_VALID says that the record holds a date, as opposed to setting the picker to no date.
    return SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value)) !=
           0;
}
