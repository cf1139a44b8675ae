// The viewer's own popup menus: windows drawn in the skin's menu colours with command, popup,
// separator and vertical slider items. A menu reports to its owner window by posting
// WM_COMMAND, by "WM_MENU_INITPOPUP" each time one of its windows shows and by
// "WM_MENU_NOTIFY" for sliders and right clicks.
#pragma once
#include "BaseWnd.h"
#include "SkinModel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace skin {

enum SkinMenuKind { kMenuCommand = 1, kMenuPopup = 2, kMenuSeparator = 3, kMenuSlider = 4 };

// lParam of "WM_MENU_NOTIFY". Codes: 0 right click on a command, or a slider's range query
// (the owner fills minimum, maximum, step and def); 1 a slider's value query (fill value);
// 2 the slider's value changed.
struct SkinMenuNotify {
    int32_t id, code, minimum, maximum, step, def, value;
};

void ResetSkinMenuColors();
void SetSkinMenuColors(const SkinMenuColours &colours);
const SkinMenuColours &SkinMenuColors();
// Registers both window classes and the two messages; answers "WM_MENU_INITPOPUP" and puts
// "WM_MENU_NOTIFY" into *notifyMessage.
UINT RegisterSkinMenuClasses(HINSTANCE instance, UINT *notifyMessage);
// Set once a menu closed because the focus went elsewhere.
bool MenuClosedByFocusLoss();

class SkinMenu;
class SkinMenuItem;

class SkinMenuWindow : public CBaseWnd {
public:
    SkinMenuWindow(SkinMenu *menu, bool root) : menu_(menu), root_(root) {}
    ~SkinMenuWindow() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    SkinMenuItem *FindItem(int id) const;
    int IndexOfItem(int id) const;
    void RemoveItem(SkinMenuItem *item);  // from this window's list only
    void SetItemState(int id, bool checked, bool enabled);
    void EnableItem(int id, bool enabled);
    void SetItemText(int id, const char *text);
    void SetItemId(int index, int id);  // a negative index counts from the end
    void CheckAll(bool value);

    const std::vector<SkinMenuItem *> &Items() const { return items_; }
    int Selected() const { return selected_; }
    SkinMenuItem *OpenItem() const { return openItem_; }
    int Scale() const { return scale_; }
    bool Leftwards() const { return leftwards_; }

private:
    friend class SkinMenu;
    friend class SkinMenuItem;
    bool Layout();
    bool Measure(HDC dc);
    void ApplyScale(int scale);
    void Select(int index);
    void StepSelection(int step);
    bool OnKey(UINT key);
    void CloseSubmenu();
    void OnFocusLost(HWND gaining);
    void Paint(HDC dc);

    SkinMenu *menu_;
    bool root_;
    std::vector<SkinMenuItem *> items_;
    std::vector<int> columnWidths_;
    SkinMenuItem *openItem_ = nullptr;
    SkinMenuItem *opener_ = nullptr;  // the popup item that opened this submenu
    int selected_ = -1;
    RECT opening_ = {0, 0, 0, 0};
    bool leftwards_ = false;
    int scale_ = 100;
    int width_ = 0, height_ = 0;
};

class SkinMenuItem : public CBaseWnd {
public:
    SkinMenuItem(SkinMenuKind kind, SkinMenuWindow *parent, int id, const char *text, int scale);
    ~SkinMenuItem() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    SkinMenuKind Kind() const { return kind_; }
    int Id() const { return id_; }
    bool Enabled() const { return enabled_; }
    bool Checked() const { return checked_; }
    const char *Text() const { return text_; }
    bool Selectable() const { return kind_ != kMenuSeparator && enabled_; }
    SkinMenuWindow *Submenu() const { return submenu_.get(); }
    SkinMenuWindow *ParentWindow() const { return parent_; }
    const SkinMenuNotify &SliderValues() const { return notify_; }

    void SetEnabled(bool on) { enabled_ = on; }
    void SetChecked(bool on) { checked_ = on; }
    void SetText(const char *text);
    void SetId(int id) { id_ = id; }
    void SetColumnBreak(bool on) { columnBreak_ = on; }
    bool ColumnBreak() const { return columnBreak_; }
    // A checked item of a radio group shows a dot instead of the check mark.
    void SetRadio(bool on) { radio_ = on; }
    bool Radio() const { return radio_; }

private:
    friend class SkinMenu;
    friend class SkinMenuWindow;
    bool MeasureSize(HDC dc, int *width, int *height);
    void Paint(HDC dc);
    bool Key(UINT key);
    void Activate();
    void OpenSubmenu();
    void Hover();
    void SliderKey(UINT key);
    void SliderTrack(int y);
    void Notify(int code);
    // The owner's answers kept usable: minimum below maximum, a positive step, the default and
    // the value in the range.
    void SanitiseSlider();
    SkinMenu *Menu() const;

    SkinMenuKind kind_;
    SkinMenuWindow *parent_;
    std::unique_ptr<SkinMenuWindow> submenu_;
    int id_;
    bool enabled_ = true, checked_ = false, hot_ = false, selected_ = false;
    bool columnBreak_ = false, radio_ = false;
    int scale_;
    char text_[256] = "";
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;  // place in the parent window
    bool measured_ = false;
    SkinMenuNotify notify_ = {0, 0, 0, 100, 1, 0, 0};
    RECT track_ = {}, up_ = {}, down_ = {}, marker_ = {};
    UINT repeatKey_ = 0;
};

class SkinMenu {
public:
    SkinMenu();
    ~SkinMenu();
    SkinMenu(const SkinMenu &) = delete;
    SkinMenu &operator=(const SkinMenu &) = delete;

    // False, and nothing else, when already open; true otherwise, also when the root window
    // could not be made.
    bool Open(HWND owner, int userValue, int x, int y, bool fromKeyboard);
    void Close();
    void Clear();
    bool IsOpen() const { return root_.Window() != nullptr; }
    // Replaces the items with those of a menu resource (text up to 256 bytes).
    void LoadMenu(HMENU menu);

    // parent null: the root; position -1 or past the end appends.
    SkinMenuItem *AddCommand(SkinMenuItem *parent, int position, const char *text, int id);
    SkinMenuItem *AddPopup(SkinMenuItem *parent, int position, const char *text, int id);
    SkinMenuItem *AddSeparator(SkinMenuItem *parent, int position);
    SkinMenuItem *AddSliderPopup(SkinMenuItem *parent, int position, const char *text, int id);
    // The same with the text from the program's string table (up to 512 bytes).
    SkinMenuItem *AddCommand(SkinMenuItem *parent, int position, UINT textId, int id);
    SkinMenuItem *AddPopup(SkinMenuItem *parent, int position, UINT textId, int id);
    SkinMenuItem *AddSliderPopup(SkinMenuItem *parent, int position, UINT textId, int id);
    // A popup holding copies of the other menu's root items (recursively).
    SkinMenuItem *AddPopupFrom(SkinMenuItem *parent, int position, const char *text,
                               const SkinMenu &other);
    bool RemoveItem(SkinMenuItem *popup, int id);
    // The scale in percent of the items created afterwards.
    void SetScale(int percent);

    SkinMenuWindow &Root() { return root_; }
    HWND Owner() const { return owner_; }
    int UserValue() const { return userValue_; }
    // The window chain of open menus contains (or is the parent of) window.
    bool InOpenChain(HWND window) const;

private:
    friend class SkinMenuItem;
    friend class SkinMenuWindow;
    SkinMenuItem *Add(SkinMenuKind kind, SkinMenuItem *parent, int position, const char *text,
                      int id);
    void CopyInto(SkinMenuItem *parent, const SkinMenuWindow &from);
    void CollapseSeparators();

    HWND owner_ = nullptr;
    int scale_ = 100;
    SkinMenuWindow root_;
    std::vector<std::unique_ptr<SkinMenuItem>> items_;
    int userValue_ = 0;
    bool closing_ = false;
};

}  // namespace skin
