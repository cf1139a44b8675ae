/*
 * Builds the panel window from a loaded skin and keeps its controls and picture current. Build
 * loads the skin, creates buttons, text fields, sliders and tooltips and shapes the window.
 * Displays are not windows: they are drawn into picture_, a copy of the background from which
 * PaintBackground paints, so a change has to reach picture_ first. Build does not draw them; the
 * Draw methods and ShowPanelPage do. Group, page, frames and volume are remembered so that
 * ShowPanelPage can redraw from them. The Step methods do one step of blinking or scrolling per
 * call.
 */
#include "SkinPanel.h"

#include "ControlHelpers.h"
#include "SkinMenu.h"

#include <commctrl.h>
#include <algorithm>
#include <cstring>

namespace skin {

namespace {

// Skin item, kind of control, control id and repeat command. "prev" and "next" stand here twice
// with different ids: both windows come from the same skin item and so share its place, and
// PanelState::shown can show or hide each by its id.
const PanelControl kControls[] = {
    {"iconlogo", kPushButton, 1283, 0},     {"info", kTextDisplay, 1007, 0},
    {"captureinfo", kTextDisplay, 1292, 0}, {"playtime", kDigitDisplay, 1008, 0},
    {"rectime", kDigitDisplay, 1009, 0},    {"remaintime", kDigitDisplay, 1019, 0},
    {"record", kPushButton, 40020, 0},      {"timeshift", kPushButton, 40030, 0},
    {"play", kPushButton, 40022, 0},        {"stop", kPushButton, 40021, 0},
    {"pause", kPushButton, 40023, 0},       {"rew", kPushButton, 40025, 0},
    {"ff", kPushButton, 40024, 0},          {"back", kPushButton, 1288, 40027},
    {"step", kPushButton, 1289, 40026},     {"prev", kPushButton, 1014, 0},
    {"next", kPushButton, 1015, 0},         {"prev", kPushButton, 40130, 0},
    {"next", kPushButton, 40131, 0},        {"still", kPushButton, 40028, 0},
    {"up", kPushButton, 40031, 0},          {"down", kPushButton, 40032, 0},
    {"left", kPushButton, 40019, 0},        {"right", kPushButton, 40018, 0},
    {"mute", kToggleButton, 40045, 0},      {"playlist", kPushButton, 40035, 0},
    {"modechange", kPushButton, 40157, 0},  {"option", kPushButton, 40033, 0},
    {"input", kPushButton, 40017, 0},       {"sound", kPushButton, 40039, 0},
    {"remain", kPushButton, 1020, 0},       {"icon", kPushButton, 40003, 0},
    {"maximize", kPushButton, 40002, 0},    {"restore", kPushButton, 1010, 0},
    {"power", kPushButton, 40001, 0},       {"0", kPushButton, 41000, 0},
    {"1", kPushButton, 41001, 0},           {"2", kPushButton, 41002, 0},
    {"3", kPushButton, 41003, 0},           {"4", kPushButton, 41004, 0},
    {"5", kPushButton, 41005, 0},           {"6", kPushButton, 41006, 0},
    {"7", kPushButton, 41007, 0},           {"8", kPushButton, 41008, 0},
    {"9", kPushButton, 41009, 0},           {"clear", kPushButton, 40056, 0},
    {"enter", kPushButton, 41010, 0},       {"volup", kPushButton, 1290, 40110},
    {"voldown", kPushButton, 1291, 40111},  {"menu", kPushButton, 40112, 0},
    {"size", kPushButton, 40012, 0},        {"shift", kPushButton, 40113, 0},
};

// The controls with a fixed tip: the string-table text, the English text where the module has
// no string table.
const struct {
    int id;
    UINT string;
    const char *text;
} kTips[] = {
    {40024, 43, "Fast Forward"},
    {40025, 44, "Rewind"},
    {1289, 45, "Frame Step"},
    {1288, 46, "Frame Back"},
    {kPositionSliderId, 51, "Playing Position"},
    {kVolumeSliderId, 52, "Volume"},
    {40045, 53, "Mute"},
    {40003, 54, "Minimize"},
    {1010, 55, "Restore Down"},
    {40002, 56, "Full screen"},
    {40001, 57, "Exit"},
    {40028, 58, "Still Capture"},
    {40033, 59, "Customize"},
    {40019, 60, "Input select"},  // previous and next input
    {40018, 60, "Input select"},
    {1020, 62, "Set remaining time of capturing"},
    {1290, 83, "Volume +"},
    {1291, 84, "Volume -"},
    {1283, 85, "Option Menu"},
};

}  // namespace

namespace {
// The fixed tip of a control, null for the others.
decltype(&kTips[0]) FixedTip(int id)
{
    for (const auto &t : kTips)
        if (t.id == id) return &t;
    return nullptr;
}

// A null module counts as having no strings; LoadStringA itself would take null as the program's
// own module.
bool HasString(HINSTANCE module, UINT id)
{
    char text[257] = "";
    return module && LoadStringA(module, id, text, sizeof text) > 0;
}
}  // namespace

// Empty for a control without a fixed tip. The module's string wins over the English text.
std::string SkinPanel::TipText(HINSTANCE module, int id)
{
    auto t = FixedTip(id);
    if (!t) return "";
    char text[257] = "";
    if (module && LoadStringA(module, t->string, text, sizeof text) > 0) return text;
    return t->text;
}

// Needs controls_ filled, so Build calls it after creating the controls. The logos are not in
// controls_ and get no tip. Strings come from the module of the owner window, not from module_.
void SkinPanel::CreatePanelTooltips(HWND owner)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
    tips_ = CreateWindowExA(WS_EX_TOPMOST, "tooltips_class32", nullptr,
                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, owner, nullptr,
                            instance, nullptr);
    if (!tips_) return;
    SetWindowPos(tips_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The first tip shows after 100 milliseconds.
    SendMessageA(tips_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(100, 0));
    for (const auto &c : controls_) {
        auto t = FixedTip(c.first);
        // The string is tested first because the tool is given only its number, and a missing
        // string would leave the tip without text.
        if (t && HasString(instance, t->string))
            AddToolTipId(tips_, owner, c.second, instance, t->string);
        else  // the English text without a string table; the owner's text on request otherwise
            AddToolTip(tips_, owner, c.second, t ? t->text : LPSTR_TEXTCALLBACKA);
    }
}

const PanelControl *PanelControlTable(size_t *count)
{
    *count = sizeof kControls / sizeof kControls[0];
    return kControls;
}

// The constructor of model_ already loads pictures through loader_, so loader_ has to be declared
// before model_ in the class; members are initialised in that order, not in the order written
// here.
SkinPanel::SkinPanel(HINSTANCE module) : module_(module), loader_(module), model_(loader_) {}

SkinPanel::~SkinPanel()
{
    Destroy();
}

// Can be called repeatedly, and Build starts with it. The windows go before the pictures, because
// the controls were created with a pointer to look_, which in turn points to model_.
void SkinPanel::Destroy()
{
    if (tips_ && IsWindow(tips_)) DestroyWindow(tips_);
    tips_ = nullptr;
    // When the panel window is destroyed first, Windows destroys its children with it, so a handle
    // may no longer be valid here.
    for (HWND w : created_)
        if (IsWindow(w)) DestroyWindow(w);
    created_.clear();
    controls_.clear();
    pageEntries_.clear();
    scrolling_.clear();
    blinking_.clear();
    model_.FreePictures();
    picture_.Free();
}

namespace {
// Indexed by PanelDisplay, as are kDisplayFrames, displayPictures_ and frames_; all of them have
// to keep the same order.
const char *const kDisplayNames[kDisplayCount] = {"audio", "status", "repeat", "mute"};
// DisplayAt has these counts written out again, so a change here is needed there too.
const int kDisplayFrames[kDisplayCount] = {4, 5, 2, 2};
}  // namespace

// Null for a display that the skin does not have; callers then draw nothing.
const SkinItem *SkinPanel::DisplayItem(const char *name) const
{
    auto it = model_.displays.find(name);
    return it == model_.displays.end() || !it->second.present ? nullptr : &it->second;
}

// Page 0 counts as used in every group, whatever the skin says. Other pages must lie in 1 to 9 and
// be marked by the skin.
bool SkinPanel::PageUsed(int group, int page) const
{
    if (page == 0) return true;
    if (page < 0 || page > 9 || group < 0 || group > 2) return false;
    const PanelFlags &u = model_.selection.used;
    const int32_t *used = group == 0 ? u.m : group == 1 ? u.r : u.p;
    return used[page] != 0;
}

// Indexes without a check: the group has to be 0 to 2 and its page 0 to 9, which SelectGroup and
// AdvancePage keep to. An item without a panel list has all flags set and shows on each page.
bool SkinPanel::OnShownPage(const PanelFlags &flags) const
{
    const PanelSelection &s = model_.selection;
    const int32_t *group = s.group == 0 ? flags.m : s.group == 1 ? flags.r : flags.p;
    return group[s.page[s.group]] != 0;
}

bool SkinPanel::ShownOnPage(const SkinItem &item) const
{
    return OnShownPage(item.panel);
}

// Any letter other than R and P selects group M. Nothing is redrawn here, so ShowPanelPage has to
// follow for the change to be seen.
void SkinPanel::SelectGroup(char group)
{
    PanelSelection &s = model_.selection;
    s.group = group == 'R' ? 1 : group == 'P' ? 2 : 0;
    // Each group keeps its own page, which falls back to 0 if the skin does not use it.
    if (!PageUsed(s.group, s.page[s.group])) s.page[s.group] = 0;
}

// Moves to the next used page of the shown group and redraws; false when there is no other page.
bool SkinPanel::AdvancePage()
{
    PanelSelection &s = model_.selection;
    int start = s.page[s.group], page = start;
    // With pages 0 and 3 in use, page 0 leads to 3, and 3 goes past 9 back to 0. With only page 0
    // in use the loop comes back to its start and ends.
    do {
        page = (page + 1) % 10;
    } while (!PageUsed(s.group, page) && page != start);
    if (page == start) return false;
    s.page[s.group] = page;
    ShowPanelPage();
    return true;
}

// Draws one frame of a display into picture_ and, with update, at once onto the panel. Without
// update the caller has to invalidate the panel.
void SkinPanel::DrawDisplay(const SkinItem &item, const CMemoryBitmap &picture, int frames,
                            int frame, bool update)
{
    if (!picture.Bitmap() || !picture_.Bitmap() || !item.visible || frames <= 0) return;
    // The frames lie one below the other: a picture 60 high with 5 frames gives 12 rows each, and
    // frame 3 starts at row 36.
    int height = item.height / frames;
    model_.CopyBackground(picture_, item.x, item.y, item.width, height, item.x, item.y);
    // The background just copied has wiped the previous frame, so a frame number out of range
    // leaves the display blank. StepBlinking passes -1 for that.
    if (frame >= 0 && frame < frames)
        picture.CopyKeyed(picture_, item.x, item.y, item.width, height, 0, frame * height,
                          model_.transparent);
    if (update && panel_ && IsWindow(panel_)) {
        HDC dc = GetDC(panel_);
        picture_.BlitTo(dc, item.x, item.y, item.width, height, item.x, item.y);
        ReleaseDC(panel_, dc);
    }
}

// The frame is stored even when the display is absent or hidden, so that ShowPanelPage can draw it
// once its page is shown.
void SkinPanel::DrawPanelDisplay(PanelDisplay display, int frame, bool update)
{
    frames_[display] = frame;
    if (const SkinItem *item = DisplayItem(kDisplayNames[display]))
        DrawDisplay(*item, displayPictures_[display], kDisplayFrames[display], frame, update);
}

// The picture holds the reached level in its upper half and the rest in its lower half; the two
// are joined at the column that matches the volume.
void SkinPanel::DrawVolumeDisplay(int volume, bool update)
{
    // The range is 0 to 1000. A negative value is stored as -1 for no known level, and nothing is
    // drawn then.
    volume_ = volume < 0 ? -1 : volume > 1000 ? 1000 : volume;
    const SkinItem *item = DisplayItem("volume");
    if (!item || !item->visible || !volumePicture_.Bitmap() || !picture_.Bitmap() || volume_ < 0)
        return;
    int width = volumePicture_.Width(), half = volumePicture_.Height() / 2;
    // A volume of 250 on a picture 80 wide gives 20: columns 0 to 19 come from the upper half, the
    // other 60 from the lower.
    int split = int(1LL * volume_ * width / 1000);
    model_.CopyBackground(picture_, item->x, item->y, width, half, item->x, item->y);
    volumePicture_.CopyKeyed(picture_, item->x, item->y, split, half, 0, 0, model_.transparent);
    volumePicture_.CopyKeyed(picture_, item->x + split, item->y, width - split, half, split, half,
                             model_.transparent);
    if (update && panel_ && IsWindow(panel_)) {
        HDC dc = GetDC(panel_);
        picture_.BlitTo(dc, item->x, item->y, width, half, item->x, item->y);
        ReleaseDC(panel_, dc);
    }
}

void SkinPanel::SetBacklight(bool on)
{
    // Has to be read before the model takes the new state, or no change would ever be seen.
    bool changed = on != model_.Backlight();
    model_.SetBacklight(panel_, on);
    const SkinItem *item = DisplayItem("backlight");
    if (!item) return;
    // The panel paints from its picture: the backlight's half goes in there first.
    if (picture_.Bitmap())
        model_.CopyBackground(picture_, item->x, item->y, item->width, item->height / 2, item->x,
                              item->y);
    // The controls over the display paint it behind themselves.
    RECT r = {item->x, item->y, item->x + item->width, item->y + item->height / 2};
    if (changed && panel_ && IsWindow(panel_))
        RedrawWindow(panel_, &r, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Rebuilds picture_ for the chosen group and page, shows or hides the text and time fields and
// repaints. Buttons and sliders are not in pageEntries_ and stay as they are.
void SkinPanel::ShowPanelPage()
{
    if (picture_.Bitmap()) model_.CopyBackground(picture_, 0, 0, 0, 0, 0, 0);
    for (const PageEntry &e : pageEntries_) {
        // SW_SHOWNA shows the field without activating it.
        ShowWindow(e.window, OnShownPage(e.flags) ? SW_SHOWNA : SW_HIDE);
    }
    for (int i = 0; i < kDisplayCount; ++i) {
        auto it = model_.displays.find(kDisplayNames[i]);
        if (it == model_.displays.end() || !it->second.present) continue;
        // Set before drawing, because DrawDisplay skips an item that is not visible and its place
        // then keeps the bare background.
        it->second.visible = ShownOnPage(it->second);
        DrawDisplay(it->second, displayPictures_[i], kDisplayFrames[i], frames_[i], false);
    }
    auto level = model_.displays.find("volume");
    if (level != model_.displays.end() && level->second.present) {
        level->second.visible = ShownOnPage(level->second);
        DrawVolumeDisplay(volume_, false);
    }
    // One repaint for all, which is why the displays above are drawn without update.
    if (panel_ && IsWindow(panel_)) InvalidateRect(panel_, nullptr, FALSE);
}

// Gives the name of the display under a point of the panel, or an empty string. The volume display
// is not among those tested.
std::string SkinPanel::DisplayAt(POINT client) const
{
    // The first match wins, so where displays overlap this order decides.
    for (const char *name : {"repeat", "mute", "backlight", "audio", "status"}) {
        const SkinItem *item = DisplayItem(name);
        if (!item || !item->visible || !item->image.Loaded()) continue;
        int frames = !strcmp(name, "backlight") || !strcmp(name, "repeat") || !strcmp(name, "mute")
                         ? 2
                         : !strcmp(name, "audio") ? 4 : 5;
        // Only one frame's height counts, since the item's height covers all frames: a backlight
        // item 40 high is hit in its upper 20 rows.
        RECT r = {item->x, item->y, item->x + item->width, item->y + item->height / frames};
        if (PtInRect(&r, client)) return name;
    }
    return "";
}

// Null when the skin or the creation of the window left the control out. The logos share one id
// and are not found here.
HWND SkinPanel::Control(int id) const
{
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

bool SkinPanel::Build(HWND panel, const std::string &appFolder, const std::string &skinName)
{
    // A control that blinks goes on blinking in the new panel (a held recording's time while a
    // file plays with a skin of its own).
    std::vector<int> blinkingIds;
    // Taken as ids before Destroy, which destroys these windows and empties the list.
    for (HWND w : blinking_)
        if (IsWindow(w)) blinkingIds.push_back(GetDlgCtrlID(w));
    Destroy();
    panel_ = panel;
    model_.SetModule(module_);
    // False means that the built-in skin was completed instead; the panel is built all the same
    // and the caller gets the result at the end.
    bool read = model_.Load(appFolder, skinName);
    const CMemoryBitmap &background = model_.backgroundPicture;
    if (background.Bitmap() &&
        picture_.CreateDib(nullptr, background.Width(), background.Height(), 32))
        model_.CopyBackground(picture_, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < kDisplayCount; ++i) {
        displayPictures_[i].Free();
        if (const SkinItem *item = DisplayItem(kDisplayNames[i]))
            if (item->image.Loaded())
                displayPictures_[i].CreateFromBitmap(nullptr, static_cast<HBITMAP>(item->image.handle));
    }
    volumePicture_.Free();
    // The new skin's volume display stays undrawn until DrawVolumeDisplay is given a level.
    volume_ = -1;
    if (const SkinItem *item = DisplayItem("volume"))
        if (item->image.Loaded())
            volumePicture_.CreateFromBitmap(nullptr, static_cast<HBITMAP>(item->image.handle));
    // CSkin::Load reset the group and pages with the used pages.
    SetSkinMenuColors(model_.menu);
    // The controls are created with the address of look_, so it is filled before the first of
    // them.
    look_.skin = &model_;
    look_.transparent = model_.transparent;
    look_.grayed = model_.grayed;

    size_t count = 0;
    const PanelControl *table = PanelControlTable(&count);
    for (size_t i = 0; i < count; ++i) {
        const PanelControl &c = table[i];
        // Text and time fields take their items from the areas, all other kinds from the buttons.
        const std::map<std::string, SkinItem> &items =
            c.kind == kTextDisplay || c.kind == kDigitDisplay ? model_.areas : model_.buttons;
        auto it = items.find(c.item);
        if (it == items.end()) continue;
        HoverKind kind = c.kind;
        if (kind == kToggleButton && it->second.muteType != 0) kind = kPushButton;
        if (HWND w = CreateHoverButton(panel, kind, c.id, c.repeatCommand, it->second, &look_)) {
            controls_[c.id] = w;
            created_.push_back(w);
            // The text fields and time displays draw no frame.
            if (kind == kTextDisplay || kind == kDigitDisplay) SetHoverFrameStyle(w, 0);
            if (kind == kDigitDisplay) SetHoverAlignment(w, 2);  // times end at the right
            // These flags are a copy; ShowPanelPage later tests them against the chosen page.
            if (kind == kTextDisplay || kind == kDigitDisplay)
                pageEntries_.push_back({w, it->second.panel});
            if (kind == kTextDisplay && it->second.scroll) scrolling_.push_back(w);
        }
    }
    // The logos all have the id 1013, so they are kept out of controls_ and listed only for
    // Destroy.
    for (int i = 0; i < model_.logoCount; ++i)
        if (HWND w = CreateHoverButton(panel, kTextDisplay, 1013, 0, model_.logos[i], &look_)) {
            SetHoverFrameStyle(w, 0);
            created_.push_back(w);
        }
    const char *names[2] = {"volume", "position"};
    // The same order as sliderTrack and sliderThumb: volume first, then position.
    const int ids[2] = {kVolumeSliderId, kPositionSliderId};
    for (int i = 0; i < 2; ++i) {
        auto it = model_.sliders.find(names[i]);
        if (it == model_.sliders.end()) continue;
        if (HWND w = CreateSlider(panel, ids[i], it->second,
                                  static_cast<HBITMAP>(model_.sliderTrack[i].handle),
                                  static_cast<HBITMAP>(model_.sliderThumb[i].handle), &look_)) {
            controls_[ids[i]] = w;
            created_.push_back(w);
        }
    }
    // Runs after all controls exist. An id that the new skin lacks gives null, which
    // AddBlinkingDisplay ignores.
    for (int id : blinkingIds) AddBlinkingDisplay(Control(id));
    model_.DeleteItemPictures();  // the controls hold copies
    CreatePanelTooltips(panel);
    if (background.Width() > 0) {
        SetWindowPos(panel, nullptr, 0, 0, background.Width(), background.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Windows owns the region after this call, so it must not be deleted here.
        SetWindowRgn(panel, BuildColourRegion(background, model_.transparent), TRUE);
    }
    return read;
}

// Carries the viewer's state over to the controls. For text and time fields ShowPanelPage sets the
// visibility too, so the later of the two calls decides.
void SkinPanel::Apply(const PanelState &state)
{
    for (const auto &f : state.flags) SetHoverButtonState(Control(f.first), f.second);
    for (const auto &v : state.shown)
        if (HWND w = Control(v.first)) ShowWindow(w, v.second ? SW_SHOWNA : SW_HIDE);
    // A negative value leaves the slider as it is, 1 enables it and any other value disables it.
    if (HWND slider = Control(kPositionSliderId))
        if (state.positionSlider >= 0) EnableWindow(slider, state.positionSlider == 1);
    if (HWND power = Control(40001)) EnableWindow(power, state.powerWindowEnabled);
    if (state.captureInfoSet)
        if (HWND info = Control(1292)) SetWindowTextA(info, state.captureInfo.c_str());
}

// picture_ already contains the displays. Without it the skin's background is drawn directly, and
// what the Draw methods would have put into picture_ is absent.
void SkinPanel::PaintBackground(HDC dc, const RECT &area)
{
    int w = area.right - area.left, h = area.bottom - area.top;
    if (picture_.Bitmap())
        picture_.BlitTo(dc, area.left, area.top, w, h, area.left, area.top);
    else
        model_.DrawBackground(dc, area.left, area.top, w, h, area.left, area.top);
}

}  // namespace skin

namespace skin {

// A control listed twice would be switched twice in each step and never seem to blink, so
// duplicates are refused.
void SkinPanel::AddBlinkingDisplay(HWND control)
{
    if (control && !Blinking(control)) blinking_.push_back(control);
}

void SkinPanel::RemoveBlinkingDisplay(HWND control)
{
    auto it = std::find(blinking_.begin(), blinking_.end(), control);
    if (it == blinking_.end()) return;
    blinking_.erase(it);
    // The control may be in its hidden half just now and would otherwise stay without its picture.
    if (IsWindow(control)) SetHoverPictureHidden(control, false);
}

bool SkinPanel::Blinking(HWND control) const
{
    return std::find(blinking_.begin(), blinking_.end(), control) != blinking_.end();
}

// One half of a blink per call. Each control is switched from its own state, so controls added at
// different times may alternate against each other.
void SkinPanel::StepBlinking()
{
    for (HWND w : blinking_)
        if (IsWindow(w)) SetHoverPictureHidden(w, !HoverPictureHidden(w));
    // The recording lamp: the status display of a skin that has it blink. Its current frame is
    // kept; only the drawing alternates.
    statusBlankPhase_ = !statusBlankPhase_;
    const SkinItem *status = DisplayItem(kDisplayNames[kStatusDisplay]);
    // The phase above advances in any case, but only a status display with "blink" on is drawn.
    if (status && status->blink)
        DrawDisplay(*status, displayPictures_[kStatusDisplay], kDisplayFrames[kStatusDisplay],
                    statusBlankPhase_ ? -1 : frames_[kStatusDisplay], true);
}

// Redraws a field at once, but only when its step reports something to show.
void SkinPanel::StepScrolling()
{
    for (HWND w : scrolling_)
        if (IsWindow(w) && HoverButtonScrollStep(w))
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace skin
