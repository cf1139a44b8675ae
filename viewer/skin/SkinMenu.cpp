/*
 * Draws and runs popup menus built from plain windows instead of system ones: a top-level window
 * per menu level, with a child window per row. A SkinMenu owns the items in one flat list, while
 * its windows hold raw pointers to them in display order. Opening creates a window whose WM_CREATE
 * measures and places the rows; keys and mouse then move the selection, open submenus or drive
 * sliders, and a chosen command is posted to the owner as WM_COMMAND. RegisterSkinMenuClasses has
 * to run before the first Open. Colours, message numbers and the current menu are file-wide state
 * shared by all menus.
 */
#include "SkinMenu.h"

#include "Drawing.h"
#include "MemoryBitmap.h"
#include "WindowHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <windowsx.h>

namespace skin {

namespace {

const char kMenuClass[] = "Halyard_MenuWindowClass";
const char kItemClass[] = "Halyard_MenuItemWindowClass";
const UINT kRepeatTimer = 1001;

// One palette for every menu in the process; Colour() reads it at paint time, so a change shows at
// the next repaint.
SkinMenuColours Colours;
HINSTANCE MenuInstance;
UINT InitPopupMessage, NotifyMessage;
SkinMenu *Current;          // the menu opened last
bool CreatingSubmenu;       // focus changes are ignored meanwhile
bool ClosedByFocusLoss;     // never cleared
// Screen coordinates, shared by the items so that a mouse message without real movement can be
// recognised. INT_MIN matches no real position, so the first move counts.
POINT LastMouse = {INT_MIN, INT_MIN};  // last position any item saw

// Converts a length designed for 100 percent to the given percentage. MulDiv rounds to nearest, so
// 3 at 150 gives 5, not 4.
int Scaled(int n, int scale)
{
    return MulDiv(n, scale, 100);
}

// Palette lookup by the numbers used in the paint code: 0 to 2 are back, shadow and light, 3 is
// the selected background, 4 and 5 the text plain and selected, 6 the slider fill, 7 and 8 shadow
// and light when lit. The index is not checked and must lie within 0 to 8.
COLORREF Colour(int index)
{
    const uint32_t all[9] = {Colours.back,   Colours.shadow,  Colours.light,
                             Colours.selBack, Colours.text,   Colours.selText,
                             Colours.slider, Colours.selShadow, Colours.selLight};
    return all[index];
}

// Returns a new bold font that the caller must delete after selecting it out of the DC. MulDiv
// keeps the sign of lfHeight, which matters because a negative height means character height: -11
// at 150 percent becomes -17.
HFONT MenuFont(int scale)
{
    LOGFONTA font{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfHeight = MulDiv(font.lfHeight, scale, 100);
    font.lfWeight = 700;
    return CreateFontIndirectA(&font);
}

void FillTriangle(HDC dc, const POINT (&points)[3], COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    // The outline pen has the fill colour, otherwise the DC's current pen would draw a border of
    // another colour.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    // The old objects go back first, because GDI objects must not be deleted while selected into a
    // DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// A triangle centred in r pointing up (dir 0), down (1) or right (2).
void ArrowIn(HDC dc, const RECT &r, int dir, COLORREF colour)
{
    int w = r.right - r.left, h = r.bottom - r.top, cx = r.left + w / 2, cy = r.top + h / 2;
    // Half the base of the triangle, at least 2 so that it stays visible at small scales. A 28 by
    // 12 box gives 12 / 2 - 1 = 5: a base of 10 and, with a / 2 = 2 on both sides of the centre, a
    // height of 4.
    int a = std::max(2, std::min(w, h) / 2 - 1);
    if (dir == 0) FillTriangle(dc, {{cx - a, cy + a / 2}, {cx + a, cy + a / 2}, {cx, cy - a / 2}}, colour);
    if (dir == 1) FillTriangle(dc, {{cx - a, cy - a / 2}, {cx + a, cy - a / 2}, {cx, cy + a / 2}}, colour);
    if (dir == 2) FillTriangle(dc, {{cx - a / 2, cy - a}, {cx - a / 2, cy + a}, {cx + a / 2, cy}}, colour);
}

}  // namespace

void ResetSkinMenuColors()
{
    Colours = SkinMenuColours();
}

void SetSkinMenuColors(const SkinMenuColours &colours)
{
    Colours = colours;
}

const SkinMenuColours &SkinMenuColors()
{
    return Colours;
}

bool MenuClosedByFocusLoss()
{
    return ClosedByFocusLoss;
}

// Prepares what Open and the window procedures rely on: both window classes, the module handle and
// the two registered message numbers. Returns the number sent before a menu window is shown and
// stores the one for item notifications through the pointer, if given. The owner needs both to
// recognise the messages.
UINT RegisterSkinMenuClasses(HINSTANCE instance, UINT *notifyMessage)
{
    MenuInstance = instance;
    for (const char *name : {kMenuClass, kItemClass}) {
        WNDCLASSA existing;
        // A class that is already registered is kept, so repeated calls are harmless.
        if (GetClassInfoA(instance, name, &existing)) continue;
        WNDCLASSA wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        RegisterClassA(&wc);
    }
    InitPopupMessage = RegisterWindowMessageA("WM_MENU_INITPOPUP");
    NotifyMessage = RegisterWindowMessageA("WM_MENU_NOTIFY");
    if (notifyMessage) *notifyMessage = NotifyMessage;
    return InitPopupMessage;
}

// ---------------------------------------------------------------------------------------------
// Menu windows

SkinMenuWindow::~SkinMenuWindow()
{
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

// Looks through this window's own rows, not its submenus, and returns the first match. Ids need
// not be unique: separators added through AddSeparator carry 0.
SkinMenuItem *SkinMenuWindow::FindItem(int id) const
{
    for (SkinMenuItem *item : items_)
        if (item->id_ == id) return item;
    return nullptr;
}

int SkinMenuWindow::IndexOfItem(int id) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->id_ == id) return int(i);
    return -1;
}

// Unlinks the pointer without freeing the item; the object belongs to SkinMenu's list.
void SkinMenuWindow::RemoveItem(SkinMenuItem *item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) items_.erase(it);
}

// Sets both flags in one go and repaints the row if it has a window. An unknown id is ignored.
void SkinMenuWindow::SetItemState(int id, bool checked, bool enabled)
{
    if (SkinMenuItem *item = FindItem(id)) {
        item->checked_ = checked;
        item->enabled_ = enabled;
        if (item->hwnd) InvalidateRect(item->hwnd, nullptr, TRUE);
    }
}

void SkinMenuWindow::EnableItem(int id, bool enabled)
{
    if (SkinMenuItem *item = FindItem(id)) {
        item->enabled_ = enabled;
        if (item->hwnd) InvalidateRect(item->hwnd, nullptr, TRUE);
    }
}

void SkinMenuWindow::SetItemText(int id, const char *text)
{
    if (SkinMenuItem *item = FindItem(id)) item->SetText(text);
}

// A negative index counts from the end: with 5 items, -1 becomes 4, while -6 becomes -1 and is
// ignored like other indexes out of range.
void SkinMenuWindow::SetItemId(int index, int id)
{
    if (index < 0) index += int(items_.size());
    if (index >= 0 && index < int(items_.size())) items_[index]->id_ = id;
}

void SkinMenuWindow::CheckAll(bool value)
{
    for (SkinMenuItem *item : items_) item->checked_ = value;
}

// Hands the scale to the rows and down through all submenus, so deeper levels open at the same
// size. It only stores numbers; Measure has to run afterwards to turn them into positions.
void SkinMenuWindow::ApplyScale(int scale)
{
    scale_ = scale;
    for (SkinMenuItem *item : items_) {
        item->scale_ = scale;
        if (item->submenu_) item->submenu_->ApplyScale(scale);
    }
}

// Computes the rows' places and the window size in two passes: the first stacks rows into columns
// and finds each column's width, the second turns column numbers into x positions. False when no
// row could be measured, which makes Layout and with it the creation of the window fail.
bool SkinMenuWindow::Measure(HDC dc)
{
    const int left = Scaled(4, scale_), top = Scaled(3, scale_), right = Scaled(4, scale_),
              bottom = Scaled(3, scale_);
    columnWidths_.clear();
    std::vector<int> columnHeights;
    bool any = false;
    for (SkinMenuItem *item : items_) {
        int w = 0, h = 0;
        item->measured_ = item->MeasureSize(dc, &w, &h);
        if (!item->measured_) continue;
        // A column break counts only once the current column has some height, so a break on the
        // first row leaves no empty column.
        if (columnWidths_.empty() || (item->columnBreak_ && columnHeights.back() > 0)) {
            columnWidths_.push_back(0);
            columnHeights.push_back(0);
        }
        item->y_ = top + columnHeights.back();
        item->x_ = int(columnWidths_.size()) - 1;  // the column until the widths are known
        item->width_ = w;
        item->height_ = h;
        columnWidths_.back() = std::max(columnWidths_.back(), w);
        columnHeights.back() += h;
        any = true;
    }
    if (!any) return false;
    // Second pass. With columns 80 and 60 wide at 100 percent, they start at 4 and 84 and the
    // window is 4 + 80 + 60 + 4 = 148 wide. Rows take the full column width so that the highlight
    // spans it, which is also how separators, measured as 0 wide, get their length.
    std::vector<int> columnLeft;
    int x = left;
    for (int w : columnWidths_) {
        columnLeft.push_back(x);
        x += w;
    }
    for (SkinMenuItem *item : items_) {
        if (!item->measured_) continue;
        int column = item->x_;
        item->x_ = columnLeft[column];
        item->width_ = columnWidths_[column];
    }
    width_ = x + right;
    height_ = *std::max_element(columnHeights.begin(), columnHeights.end()) + top + bottom;
    return true;
}

// Runs inside WM_CREATE: measures the rows, creates their windows, then sizes the menu and moves
// it into the monitor's work area. The window's provisional position is the point where the caller
// wants the menu. Returning false aborts the creation.
bool SkinMenuWindow::Layout()
{
    RECT at;
    GetWindowRect(hwnd, &at);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work;
    if (GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        work = monitor.rcWork;
    else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    HDC dc = GetDC(hwnd);
    bool measured = Measure(dc);
    int workHeight = work.bottom - work.top;
    // A menu taller than the work area is shrunk once, to no less than 50 percent: 1500 pixels in
    // a work area of 1000 turn scale 100 into 67. The rows must be measured again, as their sizes
    // still belong to the old scale.
    if (measured && height_ > workHeight && scale_ > 50) {
        ApplyScale(std::max(50, MulDiv(scale_, workHeight, height_)));
        measured = Measure(dc);
    }
    ReleaseDC(hwnd, dc);
    if (!measured) return false;
    // Rows that failed to measure get no window, which is why other methods test hwnd before using
    // it. A slider's WM_CREATE uses the rectangles from MeasureSize, so measuring has to come
    // first.
    for (SkinMenuItem *item : items_) {
        if (!item->measured_) continue;
        item->parent_ = this;
        item->CreateEx(0, kItemClass, "", WS_CHILD | WS_VISIBLE, item->x_, item->y_, item->width_,
                       item->height_, hwnd, nullptr, MenuInstance);
    }
    SetWindowPos(hwnd, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int x = at.left, y = at.top;
    // Moves the menu up by the amount it sticks out: top 900, height 200 and a work area ending at
    // 1040 give 900 - 60 = 840.
    if (y + height_ > work.bottom) y -= y + height_ - work.bottom;
    // Once a level has flipped to the left, its submenus do so too, as OpenSubmenu passes
    // leftwards_ on. A root menu flips around its starting point, a submenu around the row that
    // opened it.
    if (leftwards_) {
        x = opening_.left - width_;
    } else if (x + width_ > work.right) {
        x = (root_ ? at.left : opening_.left) - width_;
        leftwards_ = true;
    }
    // The left and top limits come last, so a menu larger than the work area keeps its upper left
    // corner visible.
    x = std::max(x, int(work.left));
    y = std::max(y, int(work.top));
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(hwnd);
    return true;
}

void SkinMenuWindow::Paint(HDC dc)
{
    RECT r;
    GetClientRect(hwnd, &r);
    FillRectColour(dc, r, Colour(0));
    DrawRoundFrame(dc, r, true, 0, Colour(0), Colour(1));
    InflateRect(&r, -1, -1);
    DrawRoundFrame(dc, r, true, 0, Colour(2), Colour(1));
}

// Makes the row at index the selected one and gives it the focus; -1 or a row that can't be
// selected leaves nothing selected. The previous row also loses hot_, so its highlight goes out.
// The focus moves within the open chain, which OnFocusLost accepts.
void SkinMenuWindow::Select(int index)
{
    if (selected_ >= 0 && selected_ < int(items_.size())) {
        SkinMenuItem *old = items_[selected_];
        old->hot_ = old->selected_ = false;
        if (old->hwnd) InvalidateRect(old->hwnd, nullptr, TRUE);
    }
    selected_ = -1;
    for (size_t i = 0; i < items_.size(); ++i) {
        SkinMenuItem *item = items_[i];
        if (int(i) == index && item->Selectable()) {
            item->selected_ = true;
            selected_ = index;
            if (item->hwnd) {
                InvalidateRect(item->hwnd, nullptr, TRUE);
                SetFocus(item->hwnd);
            }
        } else if (item->selected_) {
            item->selected_ = false;
            if (item->hwnd) InvalidateRect(item->hwnd, nullptr, TRUE);
        }
    }
}

// Moves the selection by step, wrapping at the ends and skipping rows that can't be selected or
// have no window.
void SkinMenuWindow::StepSelection(int step)
{
    int n = int(items_.size());
    if (std::none_of(items_.begin(), items_.end(),
                     [](const SkinMenuItem *i) { return i->Selectable() && i->hwnd; }))
        return;
    // Without a selection it starts just outside the list, so Down lands on the first row and Up
    // on the last.
    int index = selected_ >= 0 ? selected_ : (step > 0 ? -1 : n);
    for (int k = 0; k < n; ++k) {
        // The second modulo handles negative results: from row 0 of 5, a step of -1 gives (-1 + 5)
        // % 5 = 4.
        index = ((index + step) % n + n) % n;
        if (items_[index]->Selectable() && items_[index]->hwnd) {
            Select(index);
            return;
        }
    }
}

void SkinMenuWindow::CloseSubmenu()
{
    if (!openItem_) return;
    SkinMenuItem *item = openItem_;
    // Cleared before the window is destroyed, because that sends focus messages at once and
    // InOpenChain follows openItem_. The popup's row is then repainted, since Paint keeps it lit
    // for as long as it is the open one.
    openItem_ = nullptr;
    if (item->submenu_ && item->submenu_->hwnd) DestroyWindow(item->submenu_->hwnd);
    if (item->hwnd) RedrawWindow(item->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

// Called by menu and item windows when they lose the focus. The menu closes unless the focus went
// to another window of its open chain; a null handle counts as leaving. It acts on the menu opened
// last, and does nothing during a close or while a submenu is being created.
void SkinMenuWindow::OnFocusLost(HWND gaining)
{
    if (CreatingSubmenu || !Current || !Current->IsOpen() || Current->closing_) return;
    if (gaining && Current->InOpenChain(gaining)) return;
    Current->Close();
    ClosedByFocusLoss = true;
}

// Keyboard handling for one menu level; rows forward here the keys they don't use themselves.
// Escape and Alt close the whole menu at the root but just one level in a submenu, and Left does
// nothing at the root.
bool SkinMenuWindow::OnKey(UINT key)
{
    SkinMenuItem *selected =
        selected_ >= 0 && selected_ < int(items_.size()) ? items_[selected_] : nullptr;
    switch (key) {
    case VK_RETURN:
        // Enter on a popup opens it just as Right does.
        if (selected && selected->kind_ == kMenuPopup) return OnKey(VK_RIGHT);
        if (selected) selected->Activate();
        return true;
    case VK_MENU:
    case VK_ESCAPE:
    case VK_LEFT:
        if (root_) {
            if (key != VK_LEFT) menu_->Close();
        } else if (opener_ && opener_->parent_) {
            SkinMenuWindow *parent = opener_->parent_;
            // Destroys this level's own window; the object survives because the popup item owns
            // it. The focus then goes back to the popup's row, so further keys act on the parent
            // level.
            parent->CloseSubmenu();
            if (parent->hwnd) SetFocus(parent->hwnd);
            if (parent->selected_ >= 0 && parent->items_[parent->selected_]->hwnd)
                SetFocus(parent->items_[parent->selected_]->hwnd);
        }
        return true;
    case VK_UP: StepSelection(-1); return true;
    case VK_DOWN: StepSelection(1); return true;
    case VK_RIGHT:
        if (selected && selected->kind_ == kMenuPopup) {
            selected->OpenSubmenu();
            // The simulated Down selects the first usable row of the new submenu, so keyboard
            // users can go on at once.
            if (selected->submenu_ && selected->submenu_->hwnd)
                SendMessageA(selected->submenu_->hwnd, WM_KEYDOWN, VK_DOWN, 0);
        }
        return true;
    }
    return false;
}

LRESULT SkinMenuWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Answering -1 makes CreateWindowEx destroy the window and return null, so a menu without
    // measurable rows never appears.
    case WM_CREATE: return Layout() ? 0 : -1;
    case WM_DESTROY: {
        // The object outlives its window, so the state is reset for the next opening. The focus
        // goes to the owning window, except during Close, which sets the focus itself when
        // everything is gone.
        openItem_ = nullptr;
        selected_ = -1;
        for (SkinMenuItem *item : items_) item->hot_ = item->selected_ = false;
        HWND parent = GetWindow(hwnd, GW_OWNER);
        if (parent && !menu_->closing_) SetFocus(parent);
        return 0;
    }
    case WM_SHOWWINDOW:
        // Sent synchronously before the window becomes visible, so the owner can still check,
        // enable or rename rows. The row windows exist by then; an item added in the handler would
        // have none until the next opening.
        if (wParam && menu_->owner_)
            SendMessageA(menu_->owner_, InitPopupMessage, reinterpret_cast<WPARAM>(this),
                         menu_->userValue_);
        return 0;
    case WM_KILLFOCUS: OnFocusLost(reinterpret_cast<HWND>(wParam)); return 0;
    case WM_ACTIVATEAPP:
        // Another application has become active.
        if (!wParam) menu_->Close();
        return 0;
    case WM_SYSKEYDOWN:
        // Alt arrives as a system key, not through WM_KEYDOWN. Other system keys go on to the
        // default handling.
        if (wParam == VK_MENU) {
            menu_->Close();
            return 0;
        }
        break;
    case WM_CHAR: return 0;
    case WM_KEYDOWN: OnKey(UINT(wParam)); return 0;
    case WM_ERASEBKGND: Paint(reinterpret_cast<HDC>(wParam)); return 1;
    // The drawing is done in WM_ERASEBKGND. The area must still be validated, or Windows would
    // keep sending WM_PAINT.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Items

SkinMenuItem::SkinMenuItem(SkinMenuKind kind, SkinMenuWindow *parent, int id, const char *text,
                           int scale)
    : kind_(kind), parent_(parent), id_(id), scale_(scale)
{
    SetText(text);
}

SkinMenuItem::~SkinMenuItem()
{
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

// Null counts as empty, and longer text is cut to fit text_ with its terminator.
void SkinMenuItem::SetText(const char *text)
{
    snprintf(text_, sizeof text_, "%s", text ? text : "");
    if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
}

SkinMenu *SkinMenuItem::Menu() const
{
    return parent_ ? parent_->menu_ : nullptr;
}

// Gives the row's size at the current scale without needing a window. For a slider it also lays
// out the parts that painting and hit tests use.
bool SkinMenuItem::MeasureSize(HDC dc, int *width, int *height)
{
    const int s1 = Scaled(1, scale_);
    switch (kind_) {
    case kMenuCommand:
    case kMenuPopup: {
        HFONT font = MenuFont(scale_);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size = {0, 0};
        // Empty text is measured as a space so that the row keeps a normal height. At 100 percent,
        // text of 60 by 13 gives a row of 92 by 18, or 100 by 18 for a popup with its arrow; Paint
        // starts the text at 16, leaving room for the mark.
        BOOL ok = GetTextExtentPoint32A(dc, text_[0] ? text_ : " ", int(strlen(text_[0] ? text_ : " ")),
                                        &size);
        SelectObject(dc, old);
        DeleteObject(font);
        if (!ok) return false;
        *width = size.cx + Scaled(32, scale_) + (kind_ == kMenuPopup ? Scaled(8, scale_) : 0);
        *height = std::max(int(size.cy), Scaled(16, scale_)) + Scaled(2, scale_);
        return true;
    }
    case kMenuSeparator:
        *width = 0;
        *height = Scaled(5, scale_);
        return true;
    case kMenuSlider: {
        // Rectangles in design units at 100 percent. The marker starts centred on the track's
        // lower end, (158 + 174) / 2 = 166, and WM_CREATE lifts it to the default value.
        auto r = [&](int l, int t, int rr, int b) {
            return RECT{Scaled(l, scale_), Scaled(t, scale_), Scaled(rr, scale_), Scaled(b, scale_)};
        };
        track_ = r(8, 16, 32, 166);
        up_ = r(6, 4, 34, 16);
        down_ = r(6, 166, 34, 178);
        marker_ = r(36, 158, 48, 174);
        *width = Scaled(56, scale_);
        *height = Scaled(182, scale_);
        (void)s1;
        return true;
    }
    }
    return false;
}

// Brings the values the owner supplied into order. The limits are swapped first because the
// clamping below needs minimum <= maximum: 100 to 0 becomes 0 to 100.
void SkinMenuItem::SanitiseSlider()
{
    SkinMenuNotify &n = notify_;
    if (n.maximum < n.minimum) std::swap(n.maximum, n.minimum);
    if (n.step <= 0) n.step = 1;
    n.def = std::min(n.maximum, std::max(n.minimum, n.def));
    n.value = std::min(n.maximum, std::max(n.minimum, n.value));
}

// Sends the owner this item and a pointer to its own notify_, so what the handler writes there
// takes effect directly. Codes sent here are 0 and 1 when a slider's window is created, 2 after
// its value changed, and 0 for a right click on a command. The id is copied each time because
// SetItemId can change it.
void SkinMenuItem::Notify(int code)
{
    SkinMenu *menu = Menu();
    notify_.id = id_;
    notify_.code = code;
    if (menu && menu->owner_)
        SendMessageA(menu->owner_, NotifyMessage, reinterpret_cast<WPARAM>(this),
                     reinterpret_cast<LPARAM>(&notify_));
}

void SkinMenuItem::Activate()
{
    if (kind_ != kMenuCommand || !enabled_) return;
    SkinMenu *menu = Menu();
    if (!menu) return;
    // Owner and id are read before closing. The command is posted, not sent, so the owner handles
    // it after the menu is gone and this call has returned, and may then rebuild the menu.
    HWND owner = menu->owner_;
    int id = id_;
    menu->Close();  // destroys this item's window; the object stays
    PostMessageA(owner, WM_COMMAND, WPARAM(id), 0);
}

void SkinMenuItem::OpenSubmenu()
{
    if (!submenu_ || submenu_->hwnd) return;
    // An open sibling closes first, even if this submenu turns out to be empty and nothing opens.
    parent_->CloseSubmenu();
    if (submenu_->items_.empty()) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    // All of this must be set before CreateEx, because Layout runs inside it and reads the row's
    // rectangle, the direction and the scale.
    submenu_->opening_ = r;
    submenu_->leftwards_ = parent_->leftwards_;
    submenu_->opener_ = this;
    submenu_->scale_ = scale_;
    // The new window takes the focus before openItem_ links it into the chain. Without this flag
    // OnFocusLost would see a foreign window and close the menu.
    CreatingSubmenu = true;
    HWND window = submenu_->CreateEx(0, kMenuClass, "", WS_POPUP | WS_CLIPCHILDREN, r.right, r.top, 100, 100,
                                     parent_->hwnd, nullptr, MenuInstance);
    CreatingSubmenu = false;
    if (window) {
        parent_->openItem_ = this;
        ShowWindow(window, SW_SHOW);
        InvalidateRect(hwnd, nullptr, TRUE);
    } else if (parent_->hwnd) {
        SetFocus(parent_->hwnd);
    }
}

// Reacts to the pointer entering the row: a popup opens its submenu, another enabled row closes an
// open one and is selected.
void SkinMenuItem::Hover()
{
    const auto &items = parent_->items_;
    int index = int(std::find(items.begin(), items.end(), this) - items.begin());
    if (kind_ == kMenuPopup) {
        // Returns without asking for WM_MOUSELEAVE, so the popup stays selected while the pointer
        // travels into its submenu.
        parent_->Select(index);
        OpenSubmenu();
        return;
    }
    if (!enabled_) return;
    parent_->CloseSubmenu();
    hot_ = true;
    parent_->Select(index);
    // Leave tracking works once per request, so it is renewed on each hover. The resulting
    // WM_MOUSELEAVE clears the selection.
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    TrackMouseEvent(&track);
}

// Changes the slider by one step or back to its default, tells the owner and repaints. It serves
// the keyboard, the arrows, their repeat timer and the wheel alike.
void SkinMenuItem::SliderKey(UINT key)
{
    switch (key) {
    case VK_UP:
    case VK_ADD:
        // The sum is formed in 64 bits so that it can't overflow near the limits of int, then
        // clamped: 95 plus a step of 10 with maximum 100 gives 100.
        notify_.value = int(std::min<long long>(notify_.maximum, 1LL * notify_.value + notify_.step));
        break;
    case VK_DOWN:
    case VK_SUBTRACT:
        notify_.value = int(std::max<long long>(notify_.minimum, 1LL * notify_.value - notify_.step));
        break;
    case VK_RIGHT:
    case VK_MULTIPLY: notify_.value = notify_.def; break;
    default: return;
    }
    Notify(2);
    if (hwnd) InvalidateRect(hwnd, key == VK_RIGHT || key == VK_MULTIPLY ? nullptr : &track_, TRUE);
}

// True when an enabled slider used the key. Up, Down and Right therefore change the value instead
// of moving through the menu, while Left, Escape and Enter still reach the menu window.
bool SkinMenuItem::Key(UINT key)
{
    if (kind_ != kMenuSlider || !enabled_) return false;
    switch (key) {
    case VK_UP:
    case VK_ADD:
    case VK_DOWN:
    case VK_SUBTRACT:
    case VK_RIGHT:
    case VK_MULTIPLY: SliderKey(key); return true;
    }
    return false;
}

// Sets the value from a client y position, counted from the track's lower end. With a track from
// 16 to 166 and a range of 0 to 100, y = 91 gives 100 * 75 / 150 = 50. A height of at least 1
// prevents a division by zero.
void SkinMenuItem::SliderTrack(int y)
{
    int height = std::max(1, int(track_.bottom - track_.top));
    long long value = notify_.minimum + (1LL * notify_.maximum - notify_.minimum) *
                                            (track_.bottom - y) / height;
    notify_.value = int(std::max<long long>(notify_.minimum, std::min<long long>(notify_.maximum, value)));
    Notify(2);
    InvalidateRect(hwnd, &track_, TRUE);
}

namespace {

// The program's check-mark bitmap (resource 194) at a quarter of its size times the scale, its
// black pixels in the text colour and its magenta ones in the background; false without it.
bool DrawCheckMark(HDC dc, int x, int rowHeight, int scale, COLORREF text, COLORREF back,
                   bool enabled)
{
    HBITMAP mark = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(194),
                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!mark) return false;
    CMemoryBitmap picture;
    bool made = picture.CreateFromBitmap(nullptr, mark);
    DeleteObject(mark);
    if (!made || picture.BitsPerPixel() != 32) return false;
    // The colours are replaced before the scaling, since HALFTONE blends neighbouring pixels and
    // exact black or magenta would no longer be found.
    picture.ReplaceColour(RGB(0, 0, 0), text);
    picture.ReplaceColour(RGB(255, 0, 255), back);
    // The integer divisions run from left to right: a width of 50 at scale 150 gives 50 / 4 = 12,
    // then 12 * 150 / 100 = 18.
    int w = std::max(1, picture.Width() / 4 * scale / 100);
    int h = std::max(1, picture.Height() / 4 * scale / 100);
    int y = (rowHeight - h) / 2;
    if (enabled) {
        HDC source = picture.BeginDraw(dc);
        int oldMode = SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, x, y, w, h, source, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
        SetStretchBltMode(dc, oldMode);
        picture.EndDraw();
    } else {
        // DrawStateA makes the greyed look but does not stretch a bitmap, so the mark is first
        // scaled into a second one.
        CMemoryBitmap small;
        if (!small.CreateDib(dc, w, h, 32)) return false;
        HDC target = small.BeginDraw(dc), source = picture.BeginDraw(dc);
        SetStretchBltMode(target, HALFTONE);
        StretchBlt(target, 0, 0, w, h, source, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
        picture.EndDraw();
        small.EndDraw();
        DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(small.Bitmap()), 0, x, y, w, h,
                   DST_BITMAP | DSS_DISABLED);
    }
    return true;
}

// Loads a string of the program's resources, cut to 512 characters; the result is empty if the id
// doesn't exist.
std::string MenuString(UINT id)
{
    char text[513] = "";
    LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

}  // namespace

void SkinMenuItem::Paint(HDC dc)
{
    RECT r;
    GetClientRect(hwnd, &r);
    // A popup stays highlighted while its submenu is open, even when the selection has moved into
    // that submenu.
    const bool lit = hot_ || selected_ || (kind_ == kMenuPopup && parent_->openItem_ == this);
    const COLORREF back = Colour(lit ? 3 : 0), text = Colour(lit ? 5 : 4);
    const int s1 = std::max(1, Scaled(1, scale_));
    FillRectColour(dc, r, back);
    if (kind_ == kMenuCommand || kind_ == kMenuPopup) {
        HFONT font = MenuFont(scale_);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, text);
        // The mark is tried in three forms: a dot for radio items, the check-mark bitmap, and a
        // drawn tick if the bitmap can't be used. DrawCheckMark does its drawing inside the
        // condition, so its branch is empty.
        if (checked_ && radio_) {
            int box = Scaled(6, scale_), x = Scaled(5, scale_), y = (r.bottom - box) / 2;
            HBRUSH dot = CreateSolidBrush(enabled_ ? text : Colour(1));
            HGDIOBJ oldBrush = SelectObject(dc, dot), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            // With the null pen an ellipse comes out one pixel smaller, hence the + 1.
            Ellipse(dc, x, y, x + box + 1, y + box + 1);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(dot);
        } else if (checked_ && DrawCheckMark(dc, Scaled(3, scale_), r.bottom, scale_, text, back,
                                             enabled_)) {
        } else if (checked_) {
            int box = Scaled(10, scale_), x = Scaled(3, scale_), y = (r.bottom - box) / 2;
            HPEN pen = CreatePen(PS_SOLID, std::max(1, Scaled(2, scale_)),
                                 enabled_ ? text : Colour(1));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            // Short stroke down, long stroke up. At 100 percent in a row 18 high, box = 10, x = 3
            // and y = 4 give the points (4,9), (7,12) and (13,5).
            POINT tick[3] = {{x + box / 6, y + box / 2}, {x + box * 2 / 5, y + box * 4 / 5},
                             {x + box, y + box / 6}};
            Polyline(dc, tick, 3);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        RECT textRect = r;
        textRect.left += Scaled(16, scale_);
        if (enabled_) {
            DrawTextA(dc, text_, -1, &textRect, DT_SINGLELINE | DT_VCENTER);
        } else {
            // DrawStateA does not centre the text vertically, so its height is measured and the
            // top computed here.
            SIZE size = {0, 0};
            GetTextExtentPoint32A(dc, text_, int(strlen(text_)), &size);
            DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text_), WPARAM(strlen(text_)),
                       textRect.left, (r.bottom - size.cy) / 2, size.cx, size.cy,
                       DST_PREFIXTEXT | DSS_DISABLED);
        }
        if (kind_ == kMenuPopup) {
            int h = std::min(int(r.bottom) / 2, Scaled(8, scale_)), w = h * 2 / 3;
            int x = r.right - s1 - w, y = (r.bottom - h) / 2;
            FillTriangle(dc, {{x, y}, {x, y + h}, {x + w, y + h / 2}}, enabled_ ? text : Colour(1));
        }
        SelectObject(dc, oldFont);
        DeleteObject(font);
    } else if (kind_ == kMenuSeparator) {
        HPEN pen = CreatePen(PS_SOLID, std::max(1, s1 / 2), Colour(4));
        HGDIOBJ old = SelectObject(dc, pen);
        int y = r.bottom / 2 - s1 / 4;
        DrawLine(dc, r.left + Scaled(2, scale_), y, r.right - Scaled(2, scale_), y);
        SelectObject(dc, old);
        DeleteObject(pen);
    } else if (kind_ == kMenuSlider) {
        FillRectColour(dc, track_, Colour(4));
        // At least 1, so an empty range can't cause a division by zero.
        long long range = std::max(1LL, 1LL * notify_.maximum - notify_.minimum);
        int height = track_.bottom - track_.top;
        // Filled height from the track's lower end: value 25 of 0 to 100 on a track of 150 gives
        // 37. The clamp below keeps the bar inside the track whatever the owner wrote into
        // notify_.
        int level = int((1LL * notify_.value - notify_.minimum) * height / range);
        RECT filled = {track_.left, track_.bottom - std::max(0, std::min(height, level)),
                       track_.right, track_.bottom};
        FillRectColour(dc, filled, Colour(6));
        DrawRoundFrame(dc, track_, true, 0, Colour(lit ? 7 : 1), Colour(lit ? 8 : 2));
        ArrowIn(dc, up_, 0, text);
        ArrowIn(dc, down_, 1, text);
        ArrowIn(dc, marker_, 2, text);
    }
}

LRESULT SkinMenuItem::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (kind_ == kMenuSlider) {
            // The owner gets both calls to fill in range, step, default and value, so they must
            // precede SanitiseSlider and the marker's placement.
            Notify(0);
            Notify(1);
            SanitiseSlider();
            long long range = 1LL * notify_.maximum - notify_.minimum;
            // Lifts the marker to the height of the default value: 50 of 0 to 100 on a track of
            // 150 gives 75, moving its centre from 166 to 91, the same y that SliderTrack turns
            // into 50. An empty range leaves it at the bottom.
            int lift = range ? int(1LL * (track_.bottom - track_.top) *
                                   (1LL * notify_.def - notify_.minimum) / range)
                             : 0;
            OffsetRect(&marker_, 0, -lift);
        }
        return 0;
    case WM_KILLFOCUS:
        if (parent_) parent_->OnFocusLost(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRectColour(reinterpret_cast<HDC>(wParam), r, Colour(0));
        return 1;
    }
    case WM_KEYDOWN:
        // The focus sits on the row, so unused keys are passed to the menu window, whose OnKey
        // handles navigation.
        if (!Key(UINT(wParam)) && parent_ && parent_->hwnd)
            SendMessageA(parent_->hwnd, WM_KEYDOWN, wParam, lParam);
        return 0;
    case WM_CHAR: return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer && repeatKey_) SliderKey(repeatKey_);
        return 0;
    case WM_MOUSEMOVE: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        // Windows also sends WM_MOUSEMOVE when a window appears or moves under a resting pointer.
        // Ignoring those keeps a selection made by keyboard from jumping to the row under the
        // mouse.
        if (p.x == LastMouse.x && p.y == LastMouse.y) return 0;
        LastMouse = p;
        if (!hot_ && !selected_) Hover();
        // Dragging follows the pointer on the track, but not when the press began on an arrow or
        // the marker, where repeatKey_ is set.
        if (kind_ == kMenuSlider && enabled_ && (wParam & MK_LBUTTON) && !repeatKey_) {
            POINT c = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (PtInRect(&track_, c)) SliderTrack(c.y);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (kind_ == kMenuPopup) {
            OpenSubmenu();
        } else if (kind_ == kMenuSlider && enabled_) {
            POINT c = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The arrows and the marker are treated as keys; the marker resets the slider to its
            // default.
            repeatKey_ = PtInRect(&up_, c)       ? VK_UP
                         : PtInRect(&down_, c)   ? VK_DOWN
                         : PtInRect(&marker_, c) ? VK_RIGHT
                                                 : 0;
            // Capture makes sure that the button release arrives here even outside the row, so
            // that the repeat timer is stopped.
            SetCapture(hwnd);
            if (repeatKey_) {
                SliderKey(repeatKey_);
                SetTimer(hwnd, kRepeatTimer, 50, nullptr);
            } else if (PtInRect(&track_, c)) {
                SliderTrack(c.y);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (kind_ == kMenuCommand) {
            Activate();
        } else if (kind_ == kMenuSlider) {
            KillTimer(hwnd, kRepeatTimer);
            repeatKey_ = 0;
            if (GetCapture() == hwnd) ReleaseCapture();
        }
        return 0;
    case WM_RBUTTONUP:
        if (kind_ == kMenuCommand && enabled_) Notify(0);
        return 0;
    // On a slider this restores the default; on other rows the key goes to the menu window and
    // opens the selected popup.
    case WM_MBUTTONDOWN: SendMessageA(hwnd, WM_KEYDOWN, VK_RIGHT, 0); return 0;
    case WM_MOUSEWHEEL:
        if (kind_ == kMenuSlider && enabled_) {
            int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            int step = std::max(1, notify_.step);
            long long span = 1LL * notify_.maximum - notify_.minimum;
            // One wheel message covers about a thirtieth of the range, but at least one step and
            // at most 1000. A range of 255 with step 1 moves 8 steps; a range of 100 with step 10
            // moves one. Each step notifies the owner.
            int repeats = int(std::min(1000LL, std::max(span / 30, 1LL * step) / step));
            for (int i = 0; i < repeats; ++i) SliderKey(delta <= 0 ? VK_DOWN : VK_UP);
        }
        return 0;
    case WM_MOUSELEAVE:
        if (parent_) parent_->Select(-1);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// The menu

SkinMenu::SkinMenu() : root_(this, true) {}

SkinMenu::~SkinMenu()
{
    // Closes the windows and frees the items first. Current is then reset, as OnFocusLost would
    // otherwise follow a dead pointer.
    Clear();
    if (Current == this) Current = nullptr;
}

// Walks from the root through the open popups and tells whether window is one of the menu windows
// or a row in one. Levels not yet linked through openItem_ are not found.
bool SkinMenu::InOpenChain(HWND window) const
{
    const SkinMenuWindow *w = &root_;
    while (w && w->hwnd) {
        if (window == w->hwnd || IsChild(w->hwnd, window)) return true;
        w = w->openItem_ && w->openItem_->submenu_ ? w->openItem_->submenu_.get() : nullptr;
    }
    return false;
}

void SkinMenu::CollapseSeparators()
{
    bool previousSeparator = false;
    for (size_t i = 0; i < items_.size();) {
        SkinMenuItem *item = items_[i].get();
        bool separator = item->kind_ == kMenuSeparator;
        if (separator && previousSeparator) {
            // The window's list holds a raw pointer, so it is dropped before the erase frees the
            // item. The index stays, because the next item moves into the freed place.
            if (item->parent_) item->parent_->RemoveItem(item);
            items_.erase(items_.begin() + long(i));
            continue;
        }
        previousSeparator = separator;
        ++i;
    }
}

// Shows the menu and returns without waiting for a choice, which arrives later as WM_COMMAND.
// False if it is already open.
bool SkinMenu::Open(HWND owner, int userValue, int x, int y, bool fromKeyboard)
{
    if (IsOpen()) return false;
    ForceForegroundWindow(owner);
    // Owner, user value and Current are set before the window is created, because creating and
    // showing it already sends messages to the owner.
    userValue_ = userValue;
    CollapseSeparators();
    root_.opening_ = RECT{0, 0, 0, 0};
    root_.leftwards_ = false;
    owner_ = owner;
    Current = this;
    HWND window = root_.CreateEx(0, kMenuClass, "", WS_POPUP | WS_CLIPCHILDREN, x, y, 100, 100, owner, nullptr,
                                 MenuInstance);
    if (window) {
        ShowWindow(window, SW_SHOW);
        // Opened by keyboard, the menu starts with its first usable row selected.
        if (fromKeyboard) SendMessageA(window, WM_KEYDOWN, VK_DOWN, 0);
    }
    return true;
}

// Add passes this percentage to new items, so it should be set before the menu is filled.
void SkinMenu::SetScale(int percent)
{
    scale_ = percent;
}

void SkinMenu::Close()
{
    // Destroying the windows triggers focus and activation messages that would call Close again;
    // closing_ stops that recursion.
    if (!IsOpen() || closing_) return;
    closing_ = true;
    // The owner comes to the front while the menu still exists, so that Windows doesn't activate
    // some other program when the menu vanishes. Destroying the root window takes its rows and the
    // owned submenu windows with it.
    if (owner_) SetForegroundWindowNoLock(owner_);
    DestroyWindow(root_.hwnd);
    closing_ = false;
    if (owner_ && IsWindow(owner_)) SetFocus(owner_);
}

// The order matters: windows first, then the root's raw pointers, and last the objects they point
// to.
void SkinMenu::Clear()
{
    Close();
    root_.items_.clear();
    root_.openItem_ = nullptr;
    root_.selected_ = -1;
    items_.clear();
}

// Creates an item at the given place in the root or in a popup's submenu. Null when the kind is
// out of range or the parent is not a popup. The pointer stays valid while the list grows, since
// the list stores owning pointers, not the items.
SkinMenuItem *SkinMenu::Add(SkinMenuKind kind, SkinMenuItem *parent, int position,
                            const char *text, int id)
{
    if (kind < kMenuCommand || kind > kMenuSlider) return nullptr;
    SkinMenuWindow *window = parent ? parent->submenu_.get() : &root_;
    if (!window) return nullptr;
    items_.emplace_back(new SkinMenuItem(kind, window, id, text, scale_));
    SkinMenuItem *item = items_.back().get();
    // A popup gets its submenu object at once, so children can be added immediately; the window is
    // created when it opens.
    if (kind == kMenuPopup) item->submenu_.reset(new SkinMenuWindow(this, false));
    auto &list = window->items_;
    // A negative position or one past the last item means the end.
    if (position < 0 || position >= int(list.size()))
        list.push_back(item);
    else
        list.insert(list.begin() + position, item);
    return item;
}

SkinMenuItem *SkinMenu::AddCommand(SkinMenuItem *parent, int position, const char *text, int id)
{
    return Add(kMenuCommand, parent, position, text, id);
}

SkinMenuItem *SkinMenu::AddPopup(SkinMenuItem *parent, int position, const char *text, int id)
{
    return Add(kMenuPopup, parent, position, text, id);
}

SkinMenuItem *SkinMenu::AddSeparator(SkinMenuItem *parent, int position)
{
    return Add(kMenuSeparator, parent, position, "", 0);
}

// A popup whose submenu holds a single slider. Both carry the same id, but the popup is returned.
SkinMenuItem *SkinMenu::AddSliderPopup(SkinMenuItem *parent, int position, const char *text, int id)
{
    SkinMenuItem *popup = Add(kMenuPopup, parent, position, text, id);
    if (popup) Add(kMenuSlider, popup, -1, "", id);
    return popup;
}

SkinMenuItem *SkinMenu::AddCommand(SkinMenuItem *parent, int position, UINT textId, int id)
{
    // The temporary string lives until the call returns, and the item keeps its own copy of the
    // text.
    return AddCommand(parent, position, MenuString(textId).c_str(), id);
}

SkinMenuItem *SkinMenu::AddPopup(SkinMenuItem *parent, int position, UINT textId, int id)
{
    return AddPopup(parent, position, MenuString(textId).c_str(), id);
}

SkinMenuItem *SkinMenu::AddSliderPopup(SkinMenuItem *parent, int position, UINT textId, int id)
{
    return AddSliderPopup(parent, position, MenuString(textId).c_str(), id);
}

// Copies the rows of one window into parent's submenu and goes down into nested popups. Slider
// values are not copied; the owner supplies them again when the slider's window is created.
void SkinMenu::CopyInto(SkinMenuItem *parent, const SkinMenuWindow &from)
{
    for (const SkinMenuItem *source : from.items_) {
        SkinMenuItem *copy = Add(source->kind_, parent, -1, source->text_, source->id_);
        if (!copy) continue;
        copy->checked_ = source->checked_;
        copy->radio_ = source->radio_;
        copy->enabled_ = source->enabled_;
        copy->columnBreak_ = source->columnBreak_;
        if (source->kind_ == kMenuPopup && source->submenu_) CopyInto(copy, *source->submenu_);
    }
}

// Adds a popup with independent copies of another menu's rows, so later changes to either don't
// affect the other. The source must be a different menu, as the copying adds to this menu's lists
// while reading the other's.
SkinMenuItem *SkinMenu::AddPopupFrom(SkinMenuItem *parent, int position, const char *text,
                                     const SkinMenu &other)
{
    SkinMenuItem *popup = Add(kMenuPopup, parent, position, text, 0);
    if (popup) CopyInto(popup, other.root_);
    return popup;
}

bool SkinMenu::RemoveItem(SkinMenuItem *popup, int id)
{
    SkinMenuWindow *window = popup ? popup->submenu_.get() : &root_;
    if (!window) return false;
    SkinMenuItem *item = window->FindItem(id);
    if (!item) return false;
    // Unlinked from the window first, because the erase below frees the item. The search covers
    // one level: the popup's submenu, or the root when popup is null.
    window->RemoveItem(item);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == item) {
            items_.erase(it);
            break;
        }
    return true;
}

// Replaces the contents with a copy of a system menu, including its submenus and the checked and
// enabled states. Later changes to the HMENU are not followed.
void SkinMenu::LoadMenu(HMENU menu)
{
    Clear();
    struct Loader {
        SkinMenu *self;
        void Load(SkinMenuItem *parent, HMENU from)
        {
            // GetMenuItemCount returns -1 for an invalid handle, so the loop doesn't run and the
            // menu stays empty.
            int count = GetMenuItemCount(from);
            for (int i = 0; i < count; ++i) {
                char text[256] = "";
                // Set up anew for each entry, since GetMenuItemInfo overwrites cch with the length
                // of the text it returned.
                MENUITEMINFOA info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
                info.dwTypeData = text;
                info.cch = sizeof text;
                if (!GetMenuItemInfoA(from, UINT(i), TRUE, &info)) continue;
                text[sizeof text - 1] = 0;
                SkinMenuItem *item = nullptr;
                if (info.fType & MFT_SEPARATOR) {
                    item = self->AddSeparator(parent, -1);
                } else if (info.hSubMenu) {
                    item = self->AddPopup(parent, -1, text, int(info.wID));
                    if (item) Load(item, info.hSubMenu);
                } else if (text[0]) {
                    item = self->AddCommand(parent, -1, text, int(info.wID));
                }
                if (!item) continue;
                item->checked_ = (info.fState & MFS_CHECKED) != 0;
                item->enabled_ = (info.fState & (MFS_DISABLED | MFS_GRAYED)) == 0;
            }
        }
    } loader{this};
    loader.Load(nullptr, menu);
}

}  // namespace skin
