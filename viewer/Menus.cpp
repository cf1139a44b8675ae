/*
 * Builds the viewer's popup menus and keeps their items in step with the program's state. A Show
 * function returns at once while the shared menu is open; otherwise it loads a resource popup by
 * position, adds entries taken from settings, drives or the DVD plug-in, and opens the menu with a
 * small number. OnMenuInitPopup compares that number to decide which items to check and enable,
 * and OnMenuNotify serves the sliders and right clicks on channels. Nested popups are built in a
 * scratch menu and copied in, so the order of insertions fixes the final layout.
 * RegisterViewerMenus supplies the two message numbers through which the rest of the program
 * recognises menu traffic.
 */
#include "Menus.h"

#include "AppState.h"
#include "Commands.h"
#include "ControlHelpers.h"
#include "HoverButton.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

using skin::SkinMenu;
using skin::SkinMenuItem;
using skin::SkinMenuNotify;
using skin::SkinMenuWindow;

namespace {

// Marks the spot in a resource popup where a generated list goes; PlaceholderFill finds it and
// removes it afterwards.
const int kPlaceholder = 40192;
const int kVolumeSlider = 1303;
const int kOverlayColour = 1294;
// Skin commands run from 50000 to 50048, one for each slot.
const int kSkinCommandFirst = 50000, kSkinSlots = 49;

// Main-menu popups by position.
enum MenuPopup {
    // These values are passed to GetSubMenu, so they have to follow the order of the popups in the
    // context menu resource.
    kPopupVideo = 0,
    kPopupInput = 1,
    kPopupOption = 2,
    kPopupSound = 3,
    kPopupCaptureTime = 4,
    kPopupDvdMenu = 7,
    kPopupDvdChapter = 8,
    kPopupDvdAngle = 9,
    kPopupDvdAudio = 10,
    kPopupDvdDisc = 11,
    kPopupDvdSubpicture = 12,
    kPopupDvdDisplayMode = 13,
    kPopupDvdControl = 14,
    kPopupCaptureMode = 15,
    kPopupSchedule = 16,
    kPopupDvdAudioSubpicture = 17,
    kPopupProgressive = 18,
};

// Upper bounds of the dynamic lists: the identifier ranges the dispatcher serves. A plug-in that
// reports more gets the lists cut there.
const int kMaxTitle = 98, kMaxChapter = 998, kMaxAngle = 35, kMaxAudio = 7, kMaxSubpicture = 31;

// Both stay zero until RegisterViewerMenus has run.
UINT InitPopupMessage, NotifyMessage;
// Slot i holds the folder name behind command 50000 + i, as listed when the option menu was last
// built.
std::string SkinSlots[kSkinSlots];

// One menu object is shared by all Show functions and created on first use. They test IsOpen
// before changing it, because loading a popup would replace the items of a menu still on screen.
SkinMenu &Menu()
{
    static SkinMenu menu;
    return menu;
}

// Gives an empty string when the resource is absent; longer texts are cut at 511 characters.
std::string Str(UINT id)
{
    char text[512] = "";
    LoadStringA(Viewer.instance, id, text, sizeof text);
    return text;
}

// The string resource itself is the printf format, so it may hold at most two integer conversions.
// A format with one conversion ignores b. The result is cut at 599 characters.
std::string Format(UINT id, int a, int b = 0)
{
    char text[600];
    snprintf(text, sizeof text, Str(id).c_str(), a, b);
    return text;
}

// Clearing comes first so that a missing context menu or position leaves an empty menu rather than
// the previous content; callers reuse one scratch menu on that basis.
void LoadPopup(SkinMenu &menu, int index)
{
    menu.Clear();
    if (HMENU popup = Viewer.contextMenu ? GetSubMenu(Viewer.contextMenu, index) : nullptr)
        menu.LoadMenu(popup);
}

CPluginEntryTable *Plugin()
{
    return App.currentPlugin;
}

// A missing plug-in, a missing table entry or a failed query counts as false, and the list
// builders then go on to add their entries.
bool DvdMenuDomain()
{
    int domain = 0;
    return Plugin() && Plugin()->DVD_GetDomain && Plugin()->DVD_GetDomain(&domain) &&
           (domain == 2 || domain == 3);
}

// Both queries of a list answered.
bool MinMax(BOOL(BLF_CALL *minMax)(int *, int *), BOOL(BLF_CALL *current)(int *), int *low,
            int *high, int *now)
{
    // The chain stops at the first null entry or failed call. The bounds may already be written
    // when the second query fails, so callers have to go by the result, not by low and high.
    return minMax && current && minMax(low, high) && current(now);
}

// Inserts at the root's first placeholder, in order; returns the position after.
struct PlaceholderFill {
    SkinMenu &menu;
    // Position of the placeholder, negative when there is none. Each insertion at this index
    // pushes the placeholder down by one, and the increment follows it: with the placeholder at 3,
    // a separator goes in at 3 and both the placeholder and this index become 4.
    int at;
    explicit PlaceholderFill(SkinMenu &m) : menu(m), at(m.Root().IndexOfItem(kPlaceholder)) {}
    bool Found() const { return at >= 0; }
    void Separator() { menu.AddSeparator(nullptr, at++); }
    SkinMenuItem *Command(const std::string &text, int id, bool checked)
    {
        SkinMenuItem *item = menu.AddCommand(nullptr, at++, text.c_str(), id);
        if (item) item->SetChecked(checked);
        return item;
    }
    // Takes the placeholder out of the root's list.
    void Done()
    {
        // The id is checked again so that a different item at this position is left alone.
        if (SkinMenuItem *p = at >= 0 ? menu.Root().Items()[size_t(at)] : nullptr)
            if (p->Id() == kPlaceholder) menu.Root().RemoveItem(p);
    }
};

// The result tells whether the plug-in answered, not whether entries were added: in the menu
// domain no stream is listed, yet the result can be true. The placeholder is removed in either
// case.
bool AddAudioList(SkinMenu &menu)
{
    CPluginEntryTable *p = Plugin();
    int low = 0, high = -1, now = -1;
    bool ok = p && MinMax(p->DVD_GetAudioStreamMinMax, p->DVD_GetAudioStream, &low, &high, &now);
    PlaceholderFill fill(menu);
    if (!fill.Found()) return ok;
    if (ok && !DvdMenuDomain()) {
        fill.Separator();
        // The reported bounds are clamped to 0 and kMaxAudio, so streams 0 to 9 appear as 0 to 7,
        // with commands 50450 to 50457.
        for (int s = std::max(0, low); s <= std::min(high, kMaxAudio); ++s) {
            char language[256] = "";
            bool named = p->DVD_GetAudioLanguage && p->DVD_GetAudioLanguage(s, language, 256);
            // Ends the text even if the plug-in filled the whole buffer.
            language[255] = 0;
            // Without a language name the entry falls back to a numbered text from string 301.
            fill.Command(named && language[0] ? language : Format(301, s), 50450 + s, s == now);
        }
    }
    fill.Done();
    return ok;
}

// Works like AddAudioList, with an extra closing command and special treatment of the value 63.
bool AddSubpictureList(SkinMenu &menu)
{
    CPluginEntryTable *p = Plugin();
    int low = 0, high = -1, now = -1;
    bool ok = p && MinMax(p->DVD_GetSubpictureStreamMinMax, p->DVD_GetSubpictureStream, &low,
                          &high, &now);
    PlaceholderFill fill(menu);
    if (!fill.Found()) return ok;
    if (ok && !DvdMenuDomain()) {
        fill.Separator();
        // An upper bound of 63 suppresses the numbered streams and leaves just the closing command
        // below; other bounds are cut at kMaxSubpicture.
        if (high != 63) {
            for (int s = std::max(0, low); s <= std::min(high, kMaxSubpicture); ++s) {
                char language[256] = "";
                bool named =
                    p->DVD_GetSubpictureLanguage && p->DVD_GetSubpictureLanguage(s, language, 256);
                language[255] = 0;
                fill.Command(named && language[0] ? language : Format(303, s), 50500 + s, s == now);
            }
        }
        // Its identifier follows directly after the last possible stream, 50500 + 31, and it is
        // checked when the current stream is 63.
        fill.Command(Str(311), 50532, now == 63);
    }
    fill.Done();
    return ok;
}

// Compares table addresses, so this and InAviMode cannot both be true; modes 3 and 5 make both
// false.
bool InMpegMode()
{
    return App.currentPlugin && App.currentPlugin == &CardTable && App.appMode != 3 &&
           App.appMode != 5;
}

bool InAviMode()
{
    return App.currentPlugin && App.currentPlugin == &DirectShowTable && App.appMode != 3 &&
           App.appMode != 5;
}

// A popup of `menu` at position holding copies of `from`'s items.
SkinMenuItem *InsertCopy(SkinMenu &menu, int position, const std::string &text,
                         const SkinMenu &from, bool enabled)
{
    // Because the items are copied, callers can reload or destroy the source menu straight after
    // this call.
    SkinMenuItem *popup = menu.AddPopupFrom(nullptr, position, text.c_str(), from);
    if (popup) popup->SetEnabled(enabled);
    return popup;
}

// A position holds just until the next insertion above it, so callers look it up again after
// changing the menu.
int RootIndexOf(SkinMenu &menu, int id)
{
    return menu.Root().IndexOfItem(id);
}

// The channel list: the terrestrial and then the cable channels not skipped, the tuned one
// checked; the cable ones start a new column.
void AddChannelMenu(SkinMenu &menu)
{
    // Goes in at position 0, above whatever the caller has inserted so far.
    SkinMenuItem *list = menu.AddPopup(nullptr, 0, Str(90).c_str(), 0);
    bool firstCable = true;
    for (int band = 0; band < 2; ++band) {
        bool cable = band == 1;
        int first = cable ? CChannelTables::kCableFirst : CChannelTables::kTerrestrialFirst;
        int last = cable ? CChannelTables::kCableLast : CChannelTables::kTerrestrialLast;
        for (int channel = first; channel <= last; ++channel) {
            ChannelEntry *entry = Settings.channels.Find(cable, channel);
            // A zero lock field is what leaves a channel out of the list, as does a missing table
            // entry.
            if (!entry || !entry->lock) continue;
            char text[300];
            // The text shows the display number, which can differ from the table's channel number
            // used for the command and the check mark.
            snprintf(text, sizeof text, cable ? "[C%d] %s" : "[%d] %s", int(entry->displayChannel),
                     entry->name);
            // Channel 5 becomes command 50104 on the terrestrial band and 50204 on cable.
            // OnMenuNotify recognises channels by these ranges, so both places must change
            // together.
            SkinMenuItem *item =
                menu.AddCommand(list, -1, text, (cable ? 50199 : 50099) + channel);
            if (!item) continue;
            item->SetChecked(App.cable == cable && App.channel == channel);
            if (cable && firstCable) item->SetColumnBreak(true);
            // Cleared after an item was really added, so skipped channels do not use up the column
            // break.
            if (cable) firstCable = false;
        }
    }
}

}  // namespace

SkinMenu &ViewerMenu()
{
    return Menu();
}

// Has to run before the two message getters below are of use: one number is returned, the other is
// written through the pointer.
void RegisterViewerMenus(HINSTANCE instance)
{
    InitPopupMessage = skin::RegisterSkinMenuClasses(instance, &NotifyMessage);
}

UINT MenuInitPopupMessage()
{
    return InitPopupMessage;
}

UINT MenuNotifyMessage()
{
    return NotifyMessage;
}

// Fills the point and returns the scale in percent. For the remote control the point is the video
// window's top left corner, otherwise the mouse position. The menu is set to 200 in the remote
// case, while the result depends on the window width, so a caller wanting the graded scale has to
// apply the result itself.
int GetMenuPlacement(POINT *point)
{
    if (App.menuFromRemote && Viewer.videoWindow) {
        RECT r;
        GetWindowRect(Viewer.videoWindow, &r);
        point->x = r.left;
        point->y = r.top;
        Menu().SetScale(200);
        int width = r.right - r.left;
        // A window 720 wide gives 180; one wider than 1024 gives 250.
        return width <= 320 ? 120 : width <= 640 ? 150 : width <= 800 ? 180 : width <= 1024 ? 200 : 250;
    }
    GetCursorPos(point);
    Menu().SetScale(100);
    return 100;
}

// Unused slots and identifiers outside the range both give an empty name, and so does the disabled
// "(none)" entry, whose slot was cleared.
std::string SkinNameOfCommand(UINT id)
{
    if (id < UINT(kSkinCommandFirst) || id >= UINT(kSkinCommandFirst + kSkinSlots)) return "";
    return SkinSlots[id - kSkinCommandFirst];
}

void ShowOptionMenu(HWND owner, int x, int y)
{
    SkinMenu &menu = Menu();
    if (menu.IsOpen()) return;
    // Clears names from an earlier opening, which would otherwise survive when fewer skin folders
    // are found now.
    for (std::string &slot : SkinSlots) slot.clear();
    // The loop below uses each index directly on SkinSlots, so the list must not exceed the number
    // of slots passed here.
    std::vector<std::string> names = SkinFolderNames(kSkinSlots);
    LoadPopup(menu, kPopupOption);
    // The skin popup takes the position of item 40049 and pushes that item down. The second lookup
    // further below finds its new place, so the capture time popup lands between the two.
    int at = RootIndexOf(menu, 40049);
    SkinMenuItem *skins = menu.AddPopup(nullptr, at, Str(82).c_str(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        SkinSlots[i] = names[i];
        SkinMenuItem *item = menu.AddCommand(skins, -1, names[i].c_str(), int(kSkinCommandFirst + i));
        // The comparison ignores case, as Windows folder names do.
        if (item) item->SetChecked(!_stricmp(names[i].c_str(), StoredSkinName(0).c_str()));
    }
    // Keeps the submenu from being empty; the entry is disabled because no skin stands behind it.
    if (names.empty())
        if (SkinMenuItem *none = menu.AddCommand(skins, -1, "(none)", kSkinCommandFirst))
            none->SetEnabled(false);
    SkinMenu captureTime;
    LoadPopup(captureTime, kPopupCaptureTime);
    InsertCopy(menu, RootIndexOf(menu, 40049), Str(76), captureTime, App.appMode == 2);
    // The 2 selects the option menu's branches in OnMenuInitPopup.
    menu.Open(owner, 2, x, y, App.menuFromRemote);
}

namespace {

// The point below a panel button, or the menu placement without the button.
POINT BelowButton(int id)
{
    // GetMenuPlacement sets a scale of its own while the argument is evaluated, then the outer
    // call applies the returned one. The button replaces just the point, not the scale.
    POINT at;
    Menu().SetScale(GetMenuPlacement(&at));
    if (HWND button = PanelControl(id)) {
        RECT r;
        GetWindowRect(button, &r);
        at = POINT{r.left, r.bottom};
    }
    return at;
}

}  // namespace

void ShowInputMenu(HWND owner)
{
    SkinMenu &menu = Menu();
    if (menu.IsOpen()) return;
    HMENU inputs = BuildInputMenu();
    if (!inputs) return;
    menu.LoadMenu(inputs);
    // The handle belongs to this function once BuildInputMenu returns it, and is no longer needed
    // after its items are loaded.
    DestroyMenu(inputs);
    POINT at = BelowButton(40017);
    menu.Open(owner, 1, at.x, at.y, App.menuFromRemote);
}

// Opens in modes 1 and 2 with video input 2, the same condition under which the context menu
// offers the sound popup.
void ShowSoundMenu(HWND owner)
{
    SkinMenu &menu = Menu();
    if (menu.IsOpen() || !(App.appMode == 1 || App.appMode == 2) || App.videoInput != 2) return;
    LoadPopup(menu, kPopupSound);
    POINT at = BelowButton(40039);
    menu.Open(owner, 3, at.x, at.y, App.menuFromRemote);
}

// Shows as a menu of its own the popup that the option menu embeds; OnMenuInitPopup therefore
// treats the values 2 and 4 alike for the recording limit items.
void ShowRecordingMenu(HWND owner)
{
    SkinMenu &menu = Menu();
    if (menu.IsOpen()) return;
    POINT at;
    menu.SetScale(GetMenuPlacement(&at));
    LoadPopup(menu, kPopupCaptureTime);
    menu.Open(owner, 4, at.x, at.y, App.menuFromRemote);
}

// Returns a new popup that the caller must destroy, or null when it has no items.
HMENU BuildInputMenu()
{
    HMENU source = Viewer.contextMenu ? GetSubMenu(Viewer.contextMenu, kPopupInput) : nullptr;
    HMENU popup = CreatePopupMenu();
    // Takes the item's text from the resource popup by command; without that popup the text stays
    // empty.
    auto copy = [&](UINT id) {
        char text[256] = "";
        if (source) GetMenuStringA(source, id, text, sizeof text, MF_BYCOMMAND);
        InsertMenuText(popup, UINT(GetMenuItemCount(popup)), true, text, id, false);
    };
    DWORD inputs = App.inputMask;
    if (inputs == 0 && InAviMode()) copy(40197);
    if (App.boardCount > 0 || App.cardPresent || inputs) {
        // Bits 4, 2 and 1 of the mask stand for commands 40016, 40015 and 40014, so a mask of 5
        // lists 40016 and then 40014.
        if (inputs & 4) copy(40016);
        if (inputs & 2) copy(40015);
        if (inputs & 1) copy(40014);
    }
    copy(40195);
    copy(40196);
    // GetMenuItemCount gives -1 on failure, for instance when the popup could not be created, so
    // the test covers that as well as an empty menu.
    if (GetMenuItemCount(popup) <= 0) {
        DestroyMenu(popup);
        return nullptr;
    }
    return popup;
}

// Unlike the audio, subpicture and angle lists, the titles are listed in the menu domain too. The
// result tells whether the title queries were answered.
int BuildDvdTitleMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdMenu);
    CPluginEntryTable *p = Plugin();
    int low = 0, high = -1, now = -1;
    bool ok = p && MinMax(p->DVD_GetTitleMinMax, p->DVD_GetTitle, &low, &high, &now);
    PlaceholderFill fill(menu);
    if (ok && fill.Found()) {
        fill.Separator();
        // Title 98, the highest allowed, becomes command 58999, which stays below the chapter
        // commands starting from 59001.
        for (int t = std::max(0, low); t <= std::min(high, kMaxTitle); ++t)
            if (SkinMenuItem *item = fill.Command(Format(309, t), 58901 + t, t == now))
                item->SetEnabled(true);
    }
    fill.Done();
    bool domain = DvdMenuDomain();
    // These two commands are available just while the disc is in its menu domain.
    menu.Root().EnableItem(40190, domain);
    menu.Root().EnableItem(40191, domain);
    return ok;
}

int BuildDvdAudioMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdAudio);
    return AddAudioList(menu);
}

int BuildDvdSubpictureMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdSubpicture);
    return AddSubpictureList(menu);
}

// The popup carries two placeholders. AddAudioList fills and removes the first even when its
// queries fail, so that AddSubpictureList then finds the second; swapping the calls would swap the
// lists. The result reflects the subpicture queries alone.
int BuildDvdAudioSubpictureMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdAudioSubpicture);
    if (AddAudioList(menu))
        if (SkinMenuItem *second = menu.Root().FindItem(40187)) second->SetColumnBreak(true);
    return AddSubpictureList(menu);
}

// Angles are left out in the menu domain. The cap of 35 keeps the commands at or below 50436,
// clear of the audio range from 50450.
int BuildDvdAngleMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdAngle);
    CPluginEntryTable *p = Plugin();
    int low = 0, high = -1, now = -1;
    bool ok = p && MinMax(p->DVD_GetAngleMinMax, p->DVD_GetAngle, &low, &high, &now);
    PlaceholderFill fill(menu);
    if (ok && fill.Found() && !DvdMenuDomain()) {
        fill.Separator();
        for (int a = std::max(0, low); a <= std::min(high, kMaxAngle); ++a)
            fill.Command(Format(399, a), 50401 + a, a == now);
    }
    fill.Done();
    return ok;
}

int BuildDvdDisplayModeMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupDvdDisplayMode);
    return 1;
}

// Title 0 is the form used by the context menu; another number builds a list for that title,
// without the leading separator and without some of the fixed commands. The result tells whether
// the chapter queries were answered.
int BuildDvdChapterMenu(SkinMenu &menu, int title)
{
    LoadPopup(menu, kPopupDvdChapter);
    CPluginEntryTable *p = Plugin();
    int low = 0, high = -1, now = -1;
    bool ok = p && p->DVD_GetChapterMinMaxInTitle && p->DVD_GetChapter &&
              p->DVD_GetChapterMinMaxInTitle(title, &low, &high) && p->DVD_GetChapter(&now);
    bool domain = DvdMenuDomain();
    PlaceholderFill fill(menu);
    // In the menu domain the form for title 0 gets no chapters, while a list for a given title
    // still does.
    if (ok && fill.Found() && !(title == 0 && domain)) {
        if (title == 0) fill.Separator();
        low = std::max(0, low);
        high = std::min(high, kMaxChapter);
        // Up to chapter 5 the entries stand directly in the menu; from 6 on they go into submenus
        // of five.
        if (high < 6) {
            for (int c = low; c <= high; ++c) fill.Command(Format(305, c), 59001 + c, c == now);
        } else {
            SkinMenu group;
            for (int c = low; c <= high; ++c) {
                if (SkinMenuItem *item = group.AddCommand(nullptr, -1, Format(305, c).c_str(), 59001 + c))
                    item->SetChecked(c == now);
                // A group is closed at each multiple of five and at the last chapter, so a shorter
                // remainder is not lost.
                if (c % 5 == 0 || c == high) {
                    // Chapter 10 closes the group 6 to 10; if 12 is the last chapter, 12 / 5 * 5 +
                    // 1 gives a group from 11 to 12.
                    int first = c % 5 == 0 ? c - 4 : c / 5 * 5 + 1;
                    // Submenus bypass Command, so the position is advanced here to keep it on the
                    // placeholder. The group is copied and can be cleared for the next five.
                    menu.AddPopupFrom(nullptr, fill.at++, Format(313, first, c).c_str(), group);
                    group.Clear();
                }
            }
        }
    }
    fill.Done();
    // Commands 1014 and 1015 remain just for title 0 outside the menu domain.
    if (domain || title != 0) {
        menu.RemoveItem(nullptr, 1014);
        menu.RemoveItem(nullptr, 1015);
    }
    if (title != 0) menu.RemoveItem(nullptr, 40183);
    return ok;
}

// On platforms other than NT the menu is left untouched. Elsewhere it is loaded before the result
// is worked out, so it can hold items even when the result is 0.
int BuildCaptureModeMenu(SkinMenu &menu)
{
    if (App.osVersion.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
    menu.Clear();
    HMENU modes = Viewer.contextMenu ? GetSubMenu(Viewer.contextMenu, kPopupCaptureMode) : nullptr;
    // The lowest bit of the board flags picks the second submenu instead of the first.
    if (HMENU sub = modes ? GetSubMenu(modes, (App.boardFlags & 1) ? 1 : 0) : nullptr)
        menu.LoadMenu(sub);
    return (InMpegMode() || InAviMode()) && App.cardPresent;
}

// The result is 0 whatever was loaded, so the context menu tests for items instead.
int BuildProgressiveMenu(SkinMenu &menu)
{
    LoadPopup(menu, kPopupProgressive);
    return 0;
}

// The popup has an identifier so that OnMenuInitPopup can enable or disable it as a whole. The
// slider identifiers 1070 to 1072 must stay in the order of the parameter table in OnMenuNotify.
void AddOverlayColourMenu(SkinMenu &menu, int position)
{
    // Sliders over the panel plug-in's overlay parameters.
    SkinMenuItem *colour = menu.AddPopup(nullptr, position, Str(72).c_str(), kOverlayColour);
    menu.AddSliderPopup(colour, -1, Str(73).c_str(), 1070);
    menu.AddSeparator(colour, -1);
    menu.AddSliderPopup(colour, -1, Str(74).c_str(), 1071);
    menu.AddSeparator(colour, -1);
    menu.AddSliderPopup(colour, -1, Str(75).c_str(), 1072);
}

// Returns the position behind the new popup, where the caller goes on inserting. The second
// argument goes where other calls pass the parent item; null means the root.
int AddLumioOptionMenu(SkinMenu &menu, SkinMenuItem *after, int position)
{
    SkinMenuItem *lumio = menu.AddPopup(after, position, Str(1392).c_str(), 40127);
    menu.AddCommand(lumio, -1, Str(1394).c_str(), 40129);
    return position + 1;
}

// Many entries go in at a fixed index, so what is inserted later ends up higher. With a tuner the
// top reads: channels, volume, the 40045 command, separator, inputs, sound.
void ShowMainContextMenu(HWND owner, int x, int y)
{
    SkinMenu &menu = Menu();
    if (menu.IsOpen()) return;
    LoadPopup(menu, kPopupVideo);
    SkinMenu scratch;

    if (App.currentPlugin != &DirectShowTable) AddOverlayColourMenu(menu, 2);
    if ((LumioDecoderFound || LumioDsDecoderFound) && !IsDvdMode()) {
        // Points at the last item, so additions go in front of it. With ten items this is 9; the
        // optional popup takes 9 and moves it to 10, where the separator and then the command go
        // in, the command pushing the separator below itself.
        int last = std::max(0, int(menu.Root().Items().size()) - 1);
        if (Settings.lumio) last = AddLumioOptionMenu(menu, nullptr, last);
        menu.AddSeparator(nullptr, last);
        menu.AddCommand(nullptr, last, Str(77).c_str(), 40126);
    }
    // The separator goes in at the same index after the copy and so ends up above it.
    if (BuildCaptureModeMenu(scratch)) {
        InsertCopy(menu, 1, Str(411), scratch, true);
        menu.AddSeparator(nullptr, 1);
    }
    bool tuner = (App.appMode == 1 || App.appMode == 2) && App.videoInput == 2;
    if (tuner) {
        LoadPopup(scratch, kPopupSound);
        InsertCopy(menu, 0, Str(88), scratch, true);
    }
    if (HMENU inputs = BuildInputMenu()) {
        scratch.LoadMenu(inputs);
        DestroyMenu(inputs);
        InsertCopy(menu, 0, Str(87), scratch, true);
    }
    menu.AddSeparator(nullptr, 0);
    // A negative volume means there is none to control. The 40045 command is added just when the
    // panel has no control with that identifier.
    if (PanelVolume() >= 0) {
        if (!PanelControl(40045)) menu.AddCommand(nullptr, 0, Str(53).c_str(), 40045);
        menu.AddSliderPopup(nullptr, 0, Str(89).c_str(), kVolumeSlider);
    }
    BuildProgressiveMenu(scratch);
    if (!scratch.Root().Items().empty()) {
        // Places the popup in front of the item preceding 40124; the lower limit of 0 covers a
        // command that is first or absent.
        int top = RootIndexOf(menu, 40124);
        bool busy = InMpegMode() && (IsRecordingOrHeld());
        InsertCopy(menu, std::max(0, top - 1), Str(1402), scratch, !busy);
    }
    // Looked up again because the insertion above may have moved it. Both insertions use this
    // index, which gives the schedule popup, then the separator, then 40124.
    int top = RootIndexOf(menu, 40124);
    menu.AddSeparator(nullptr, top);
    LoadPopup(scratch, kPopupSchedule);
    InsertCopy(menu, top, Str(412), scratch, true);

    if (tuner) AddChannelMenu(menu);

    // The DVD popups take the fixed positions 1 to 8 in turn, each counting on those before it, so
    // a new one in between shifts all the later numbers.
    if (IsDvdMode()) {
        menu.RemoveItem(nullptr, 40122);
        LoadPopup(scratch, kPopupDvdControl);
        for (SkinMenuItem *item : scratch.Root().Items()) {
            // Each control command is enabled exactly when the panel button with the same
            // identifier exists and is enabled.
            HWND button = PanelControl(item->Id());
            item->SetEnabled(button && skin::HoverButtonEnabled(button));
        }
        InsertCopy(menu, 1, Str(397), scratch, true);
        LoadPopup(scratch, kPopupDvdDisc);
        PlaceholderFill fill(scratch);
        if (fill.Found()) {
            // The drives and, for a path with a folder, the path: the one in use radio-marked.
            const char *path = Settings.driveLetter;
            const char *folder = strchr(path, '\\');
            // "D:\" has nothing after the backslash and counts as a plain drive; "D:\films" counts
            // as a folder.
            bool hasFolder = folder && folder[1];
            char chosen = char(toupper(static_cast<unsigned char>(path[0])));
            fill.Separator();
            DWORD drives = GetLogicalDrives();
            for (int i = 0; i < 26; ++i) {
                // Bit i of the drive mask stands for the letter 'A' + i, so bit 3 is drive D.
                char root[4] = {char('A' + i), ':', '\\', 0};
                if (!(drives & (1u << i)) || GetDriveTypeA(root) != DRIVE_CDROM) continue;
                char text[64];
                snprintf(text, sizeof text, Str(308).c_str(), 'A' + i);
                bool mark = !hasFolder && chosen == 'A' + i;
                // Drive A would be command 58801 and drive Z 58826; the folder entry below takes
                // the next number, 58827.
                if (SkinMenuItem *item = fill.Command(text, 58736 + 'A' + i, mark))
                    item->SetRadio(mark);
            }
            if (hasFolder) {
                fill.Separator();
                // The folder is listed just when it is the one in use, so it is marked without a
                // test.
                if (SkinMenuItem *item = fill.Command(path, 58827, true)) item->SetRadio(true);
            }
            fill.Done();
        }
        if (SkinMenuItem *autoPlay = scratch.Root().FindItem(40194))
            autoPlay->SetChecked(Settings.autoPlayEnable != 0);
        InsertCopy(menu, 2, Str(307), scratch, true);
        BuildDvdTitleMenu(scratch);
        InsertCopy(menu, 3, Str(306), scratch, true);
        // The chapter, audio, subpicture and angle popups appear disabled when the plug-in does
        // not answer their queries; the title popup stays enabled.
        int found = BuildDvdChapterMenu(scratch, 0);
        InsertCopy(menu, 4, Str(304), scratch, found != 0);
        found = BuildDvdAudioMenu(scratch);
        InsertCopy(menu, 5, Str(300), scratch, found != 0);
        found = BuildDvdSubpictureMenu(scratch);
        InsertCopy(menu, 6, Str(302), scratch, found != 0);
        found = BuildDvdAngleMenu(scratch);
        InsertCopy(menu, 7, Str(398), scratch, found != 0);
        if (Settings.displayMenuEnable) {
            LoadPopup(scratch, kPopupDvdDisplayMode);
            InsertCopy(menu, 8, Str(400), scratch, true);
        }
    }
    menu.Open(owner, 0, x, y, App.menuFromRemote);
}

namespace {

// Sets a present item's check mark and enabled state; -1 leaves that one as it is.
void ItemState(SkinMenuWindow *window, int id, int checked, int enabled)
{
    // An absent item is skipped, so OnMenuInitPopup can address commands without knowing which
    // popup holds them.
    SkinMenuItem *item = window->FindItem(id);
    if (!item) return;
    // SetItemState takes both states at once, so the one to be kept is read back from the item.
    window->SetItemState(id, checked < 0 ? item->Checked() : checked != 0,
                         enabled < 0 ? item->Enabled() : enabled != 0);
}

// The margins are subtracted first: with margins of 10 on the left and right, a client width of
// 660 matches 640. Without a video window nothing matches.
bool PictureAreaIs(int width, int height)
{
    RECT client;
    if (!Viewer.videoWindow || !GetClientRect(Viewer.videoWindow, &client)) return false;
    return client.right - VideoMargins.left - VideoMargins.right == width &&
           client.bottom - VideoMargins.top - VideoMargins.bottom == height;
}

}  // namespace

// The user value names the opened menu: 0 context, 1 input, 2 option, 3 sound, 4 recording time.
// The context menu embeds copies of several others, so 0 appears in many conditions. Where an item
// is set twice, the later call decides, so the order of the blocks matters.
void OnMenuInitPopup(SkinMenuWindow *window, int userValue)
{
    if (!window) return;
    const bool recording = IsRecordingOrHeld();
    const bool idle = App.appMode == 1 && App.appSubstate == 1;
    const bool viewActive = App.appMode == 1 || App.appMode == 2;
    const bool plainLive = viewActive && App.appSubstate != 3 && App.appSubstate != 4;
    const int v = userValue;
    if (v == 2 || v == 4) {
        // A negative capture length disables the three items.
        bool limit = Settings.captureLength >= 0;
        for (int id : {40067, 40069, 40153}) ItemState(window, id, -1, limit);
    }
    if (v == 0 || v == 1) {
        bool inputShown = IsViewActive() && !IsDvdMode() && !IsPlaybackMode();
        static const int inputs[3] = {40014, 40015, 40016};
        // The array index is the video input number, in the same order as the mask bits in
        // BuildInputMenu.
        for (int i = 0; i < 3; ++i)
            ItemState(window, inputs[i], inputShown && App.videoInput == i, -1);
        ItemState(window, 40195, IsDvdMode(), !recording && HasCdromDrive());
        ItemState(window, 40196, IsPlaybackMode(), !recording);
        ItemState(window, 40197, IsAviMode() && !IsDvdMode() && !IsPlaybackMode(), -1);
    }
    if (v == 0 || v == 15) {
        ItemState(window, 40156, IsMpegMode() || IsHardwareEncoderFlag(), HasCardApi());
        ItemState(window, 40155, IsAviMode() && !IsHardwareEncoderFlag(), CanUseSoftwareEncoder());
    }
    if (v == 0 || v == 3) {
        // The index is the offset from 40040 and the value the audio mode, so mode 3 checks 40041.
        static const int sounds[5] = {2, 3, 1, 0, 4};  // 40040..40044
        for (int i = 0; i < 5; ++i) ItemState(window, 40040 + i, App.audioMode == sounds[i], -1);
    }
    if (v == 0 || v == 2) {
        ItemState(window, 40001, -1, !recording);
        ItemState(window, 40049, -1, idle);
        // A missing panel button leaves the command enabled, the reverse of the DVD control popup.
        HWND still = PanelControl(40028);
        ItemState(window, 40028, -1, !still || skin::HoverButtonEnabled(still));
    }
    if (v == 2) {
        ItemState(window, 40029, Settings.playRepeat, IsIdleViewState() && !IsDvdMode());
        ItemState(window, 40193, App.monitorPictureOn, IsPlainLiveOrRecording());
    }
    if (v == 0 || v == 2) {
        ItemState(window, 40117, Settings.videoShowPanel, -1);
    }
    if (v == 0) {
        bool sheets = IsIdleViewState() && App.modeSwitchOk;
        ItemState(window, 40101, -1, sheets);
        // The page commands: enabled where the settings dialog has their page.
        for (int id = 40140; id <= 40158; ++id)
            if (IsSettingsPageCommand(UINT(id)))
                ItemState(window, id, -1, sheets && SettingsPageBuilt(UINT(id)));
        // With the DirectShow table the channel page depends on input bit 4 alone and does not
        // need the idle state that the card's branch requires.
        bool channelPage = (sheets && App.appMode == 1 && App.currentPlugin == &CardTable) ||
                           (App.currentPlugin == &DirectShowTable && (DeviceInputs() & 4));
        ItemState(window, 1282, -1, channelPage && SettingsPageBuilt(1282));
        ItemState(window, 40102, -1, IsIdleViewState() && !IsDvdMode());
        ItemState(window, 40124, Settings.videoAlwaysTop, -1);
        ItemState(window, 40128, -1, IsIdleViewState());
        ItemState(window, 40129, -1, IsIdleViewState() && App.appMode == 1);
        bool liveIdle = IsIdleViewState() && App.modeSwitchOk && App.appMode == 1;
        ItemState(window, 40133, -1, liveIdle && (DeviceInputs() & 1));
        ItemState(window, 40134, -1, liveIdle && (DeviceInputs() & 2));
        ItemState(window, 40046, Settings.videoFixAspectRatio, -1);
        // The entries match commands 40050 to 40052, which are enabled just while the aspect ratio
        // is fixed.
        const int aspects[3] = {43, 169, 0};
        for (int i = 0; i < 3; ++i)
            ItemState(window, 40050 + i, Settings.videoAspectRatio == aspects[i],
                      Settings.videoFixAspectRatio);
        ItemState(window, 40126, Settings.lumio, -1);
        ItemState(window, 40137, PresetKeysOn(), -1);
        ItemState(window, 40139, !PresetKeysOn(), -1);
        ItemState(window, 1294, -1, IsPlainLiveOrRecording());
        ItemState(window, 1089, -1, IsPlainLiveOrRecording() && IsIdleViewState());
        // No ratio is checked while size ratios are switched off, whatever value is stored.
        const int ratios[3] = {50, 100, 200};
        for (int i = 0; i < 3; ++i)
            ItemState(window, 40074 + i,
                      Settings.videoUseSizeRatio && Settings.videoSizeRatio == ratios[i],
                      !App.fullScreen);
    }
    if (v == 2) {
        bool known = App.currentPlugin == &CardTable || App.currentPlugin == &DirectShowTable ||
                     IsDvdMode();
        // Replaces the state set for 40049 above: the option menu also needs a permitted mode
        // switch and a known source.
        ItemState(window, 40049, -1, idle && App.modeSwitchOk && known);
    }
    if (v == 0) {
        ItemState(window, 40011, App.fullScreen, -1);
        const int sizes[4][3] = {
            {40006, 640, 480}, {40007, 320, 240}, {40008, 160, 120}, {40009, 720, 480}};
        for (const auto &size : sizes)
            ItemState(window, size[0], !App.fullScreen && PictureAreaIs(size[1], size[2]), -1);
        // A negative answer leaves the check mark as it is.
        int muted = PanelMuted();
        if (muted >= 0) ItemState(window, 40045, muted, -1);
        // This is the same item as 1294 above, and this later call decides whether it is enabled.
        ItemState(window, kOverlayColour, -1, plainLive);
    }
}

// For sliders, code 0 asks for the range, 1 for the current value, and 2 delivers a new value to
// apply.
void OnMenuNotify(SkinMenuItem *item, SkinMenuNotify *notify)
{
    if (!notify) return;
    int id = notify->id;
    // These are the commands built by AddChannelMenu: terrestrial channels 1 to 62 and cable
    // channels 1 to 63.
    bool channel = (id >= 50100 && id <= 50161) || (id >= 50200 && id <= 50262);
    if (channel && notify->code == 0 && item && item->Kind() == skin::kMenuCommand) {
        // Right click on a channel: tune it and open its properties, checked in the menu.
        SendMessageA(Viewer.controlWindow, WM_COMMAND, WPARAM(id), 0);
        // SendMessage returns after the command has been handled, so the pages open once tuning
        // has been requested.
        OpenChannelPages();
        if (skin::SkinMenuWindow *window = item->ParentWindow()) {
            // The menu is still on screen, so the old check mark is cleared and the new one set by
            // hand, followed by an immediate redraw.
            window->CheckAll(false);
            window->SetItemState(id, true, true);
            if (window->Window())
                RedrawWindow(window->Window(), nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        return;
    }
    if (notify->id == kVolumeSlider) {
        if (notify->code == 0) {
            notify->minimum = 0;
            notify->maximum = 1000;
            notify->step = 10;
            notify->def = 500;
        } else if (notify->code == 1) {
            int volume = PanelVolume();
            // Without a usable volume the slider stands at its default, the middle of the range.
            notify->value = volume >= 0 ? volume : 500;
        } else if (notify->code == 2) {
            SetPanelVolume(notify->value);
        }
        return;
    }
    if (notify->id >= 1070 && notify->id <= 1072) {
        static const int types[3] = {kBlfParamBrightness, kBlfParamContrast, kBlfParamSaturation};
        int type = types[notify->id - 1070];
        // The sliders act on the panel's plug-in, which is held apart from the current plug-in
        // that the DVD lists query.
        CPluginEntryTable *p = App.panelPlugin;
        if (notify->code == 0) {
            OverlayParamRange range{};
            // A range is taken if it is marked valid and not empty, with its default forced inside
            // it; otherwise the slider runs from 0 to 100.
            if (p && p->BLF_GetOverlayParamRange && p->BLF_GetOverlayParamRange(type, &range) &&
                range.valid && range.max > range.min) {
                notify->minimum = range.min;
                notify->maximum = range.max;
                notify->def = std::min(range.max, std::max(range.min, range.def));
            } else {
                notify->minimum = 0;
                notify->maximum = 100;
                notify->def = 50;
            }
            // A fiftieth of the range, at least 1: 0 to 255 gives 5, and 0 to 30 would give 0 and
            // becomes 1. The long long arithmetic keeps the difference of two extreme int values
            // from overflowing.
            notify->step = int(std::max(1LL, (1LL * notify->maximum - notify->minimum) / 50));
        } else if (notify->code == 1) {
            // Starting from the default leaves the slider there when the plug-in has no getter, so
            // the default must already be filled in.
            int value = notify->def;
            if (p && p->BLF_GetOverlayParam) p->BLF_GetOverlayParam(type, &value);
            notify->value = value;
        } else if (notify->code == 2 && p && p->BLF_SetOverlayParam) {
            p->BLF_SetOverlayParam(type, notify->value);
        }
    }
}
