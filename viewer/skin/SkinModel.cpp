/*
 * Turns the tags of a skin description into the items, colours and pictures that the panel is
 * built from. The constructor stores the built-in layout by name, Reset copies it into fresh
 * items, and ParseFile hands one tag after another to Interpret, which overwrites what the tag
 * sets. When no description opens, CompleteBuiltIn gives the fresh items their built-in bitmaps
 * instead. The skin owns its pictures: a slot has to go back to the loader before it is
 * overwritten, which Replace and ReleaseAll take care of.
 */
#include "SkinModel.h"

namespace skin {

namespace {

// Reset makes one entry for each name and Interpret only looks names up, so a tag for a button
// that is not listed here is ignored.
const char *const kButtonNames[] = {
    "iconlogo", "play",    "record", "stop",  "pause", "timeshift", "ff",         "rew",   "step",
    "back",     "next",    "prev",   "still", "mute",  "playlist",  "modechange", "power", "icon",
    "maximize", "restore", "up",     "down",  "left",  "right",     "option",     "input", "sound",
    "remain",   "0",       "1",      "2",     "3",     "4",         "5",          "6",     "7",
    "8",        "9",       "clear",  "enter", "volup", "voldown",   "menu",       "size",  "shift"};
const char *const kAreaNames[] = {"info", "captureinfo", "playtime", "rectime", "remaintime"};
// "mute" is also a button and "volume" also a slider; both kinds start from the same built-in
// entry of that name.
const char *const kDisplayNames[] = {"audio", "mute", "volume", "status", "repeat", "backlight"};

// The built-in skin: position, size (0 takes the picture's) and bitmap resource of each item.
const struct {
    const char *name;
    int32_t x, y, width, height;
    // 0 means no built-in bitmap, and CompleteBuiltIn passes over such an item.
    uint32_t resource;
} kBuiltInLayout[] = {
    {"info", 10, 16, 230, 14, 0},          {"playtime", 12, 30, 55, 12, 182},
    {"rectime", 78, 30, 60, 12, 182},      {"remaintime", 78, 42, 60, 12, 182},
    {"stop", 10, 70, 18, 16, 162},         {"play", 28, 70, 18, 16, 161},
    {"record", 46, 70, 18, 16, 164},       {"timeshift", 64, 70, 18, 16, 172},
    {"pause", 82, 70, 18, 16, 163},        {"back", 100, 70, 18, 16, 167},
    {"step", 118, 70, 18, 16, 168},        {"rew", 136, 70, 18, 16, 165},
    {"ff", 154, 70, 18, 16, 166},          {"prev", 172, 70, 18, 16, 190},
    {"next", 190, 70, 18, 16, 189},        {"still", 208, 70, 18, 16, 169},
    {"input", 253, 18, 18, 18, 185},       {"up", 253, 38, 18, 15, 174},
    {"down", 253, 53, 18, 15, 175},        {"mute", 178, 40, 16, 15, 177},
    {"sound", 253, 68, 18, 18, 184},       {"playlist", 10, 92, 18, 18, 187},
    {"remain", 30, 92, 18, 18, 191},       {"option", 253, 92, 18, 18, 183},
    {"icon", 230, 1, 0, 0, 171},           {"maximize", 245, 1, 0, 0, 173},
    {"restore", 245, 1, 0, 0, 176},        {"power", 260, 1, 0, 0, 170},
    {"position", 7, 60, 0, 0, 0},          {"volume", 198, 40, 0, 0, 0},
};
const uint32_t kBuiltInAudioPicture = 192;

}  // namespace

CSkin::CSkin(SkinPictureLoader &loader) : loader_(loader)
{
    for (const auto &b : kBuiltInLayout) {
        SkinItem &item = builtIn_[b.name];
        item.x = b.x;
        item.y = b.y;
        item.width = b.width;
        item.height = b.height;
        item.resourceId = b.resource;
    }
    // The audio display has no row in the table. Only its place is set here, because Reset loads
    // its picture and takes the size from that.
    builtIn_["audio"].x = 140;
    builtIn_["audio"].y = 44;
    Reset(0x000000, 0xC0C0C0);
}

// The items' own widths and heights stay as they are. ReleaseAll passes the same slots to the
// loader again later, so Release has to accept a slot it has already released.
void CSkin::DeleteItemPictures()
{
    for (auto *items : {&buttons, &areas})
        for (auto &it : *items) {
            loader_.Release(it.second.image);
            loader_.Release(it.second.image2);
        }
    for (SkinItem &logo : logos) {
        loader_.Release(logo.image);
        loader_.Release(logo.image2);
    }
}

void CSkin::CompleteBuiltIn()
{
    auto complete = [this](std::map<std::string, SkinItem> &items) {
        for (auto &it : items) {
            SkinItem &item = it.second;
            // A picture that is already loaded wins over the built-in one.
            if (item.image.Loaded() || !item.resourceId) continue;
            SkinPicture p = loader_.LoadResource(item.resourceId);
            if (!p.Loaded()) continue;
            item.present = true;
            item.image = p;
            // "icon" is laid out as 0 by 0 and takes the bitmap's size, while "stop" keeps its 18
            // by 16.
            if (item.width == 0) item.width = p.width;
            if (item.height == 0) item.height = p.height;
        }
    };
    complete(areas);
    complete(buttons);
    // The built-in audio display is drawn as the built-in panel's one picture display.
    SkinItem &audio = displays["audio"];
    // Reset has already loaded this picture, so only the flag is missing.
    if (audio.image.Loaded()) audio.present = true;
}

// Reset calls this before it clears the maps, since erasing an item does not release its pictures
// and the handles would be lost. Slots are passed without a look at Loaded, so Release must cope
// with empty ones.
void CSkin::ReleaseAll()
{
    auto releaseItems = [this](std::map<std::string, SkinItem> &items) {
        for (auto &it : items) {
            loader_.Release(it.second.image);
            loader_.Release(it.second.image2);
        }
    };
    releaseItems(buttons);
    releaseItems(areas);
    releaseItems(displays);
    releaseItems(sliders);
    for (SkinItem &logo : logos) {
        loader_.Release(logo.image);
        loader_.Release(logo.image2);
    }
    loader_.Release(background);
    loader_.Release(check);
    for (int i = 0; i < 2; ++i) {
        loader_.Release(sliderTrack[i]);
        loader_.Release(sliderThumb[i]);
    }
}

void CSkin::Reset(uint32_t buttonText, uint32_t buttonFace)
{
    ReleaseAll();
    buttonText_ = buttonText;
    buttonFace_ = buttonFace;
    transparent = 0xFF00FF;
    textColour = 0xFFEFEF;
    grayed = 0x9F7F7F;
    shadow = 0;
    light = 0xFFDFDF;
    menu = SkinMenuColours();
    selection.Reset();
    logoCount = 0;
    // Copies the built-in entry, or a default item where the name has none, and puts the two
    // button colours on top. An area keeps these colours unless its tag gives others.
    auto fresh = [&](const std::string &name) {
        auto b = builtIn_.find(name);
        SkinItem item = b != builtIn_.end() ? b->second : SkinItem();
        item.textColour = buttonText;
        item.backColour = buttonFace;
        return item;
    };
    for (SkinItem &logo : logos) logo = fresh("");
    buttons.clear();
    areas.clear();
    displays.clear();
    sliders.clear();
    for (const char *n : kButtonNames) buttons[n] = fresh(n);
    for (const char *n : kAreaNames) areas[n] = fresh(n);
    for (const char *n : kDisplayNames) displays[n] = fresh(n);
    sliders["volume"] = fresh("volume");
    // Holds until a tag gives a "type"; the position slider starts with the default of 1.
    sliders["volume"].sliderType = 2;
    sliders["position"] = fresh("position");
    background = loader_.LoadResource(backgroundResource_);
    SkinItem &audio = displays["audio"];
    // Loaded but not marked present: the display counts only once a tag names it or
    // CompleteBuiltIn switches it on.
    audio.image = loader_.LoadResource(kBuiltInAudioPicture);
    audio.width = audio.image.width;
    audio.height = audio.image.height;
}

// Changes the stored layout and, if there is a button of that name, the live button as well.
// Areas, displays and sliders take the new values at the next Reset.
void CSkin::SetBuiltIn(const std::string &name, int32_t x, int32_t y, int32_t w, int32_t h,
                       uint32_t resource)
{
    SkinItem &item = builtIn_[name];
    item.x = x;
    item.y = y;
    item.width = w;
    item.height = h;
    item.resourceId = resource;
    auto b = buttons.find(name);
    if (b != buttons.end()) {
        b->second.x = x;
        b->second.y = y;
        b->second.width = w;
        b->second.height = h;
        b->second.resourceId = resource;
    }
}

// Takes over the picture. An empty one empties the slot, so callers that want to keep the old
// picture after a failed load test Loaded first.
void CSkin::Replace(SkinPicture &slot, SkinPicture picture)
{
    loader_.Release(slot);
    slot = picture;
}

// Gives an empty picture when the attribute is missing or empty or when JoinSkinPath refuses the
// name, so callers need only test Loaded.
SkinPicture CSkin::LoadNamed(const SkinAttributes &a, SkinKeyword k, const std::string &folder)
{
    std::string path;
    if (!a.Has(k) || a.Get(k).empty() || !JoinSkinPath(folder, a.Get(k), path))
        return SkinPicture();
    return loader_.LoadFile(path);
}

// Tags apply in the order of the file; where two set the same value, the later one stays.
void CSkin::ParseFile(SkinByteSource &source, const std::string &skinFolder)
{
    SkinTag tag;
    while (ReadTag(source, tag) > 0) Interpret(tag, skinFolder);
}

// Shared by the named buttons and the logos. The item becomes present even when no picture loads.
void CSkin::ReadButton(SkinItem &item, const SkinAttributes &a, const std::string &folder)
{
    item.present = true;
    bool fromFile = a.Has(kKeyImage);
    // Without "image" the built-in bitmap is used. A named file that fails to load does not fall
    // back to it: strip is empty then, and the item keeps its earlier picture and frame count.
    SkinPicture strip =
        fromFile ? LoadNamed(a, kKeyImage, folder) : loader_.LoadResource(item.resourceId);
    SkinPicture second = LoadNamed(a, kKeyImage2, folder);
    if (a.Has(kKeyX)) item.x = a.Number(kKeyX);
    if (a.Has(kKeyY)) item.y = a.Number(kKeyY);
    if (a.Has(kKeyXs)) item.width = a.Number(kKeyXs);
    if (a.Has(kKeyYs)) item.height = a.Number(kKeyYs);
    if (strip.Loaded()) {
        // A strip from a file counts as 4 frames unless "div" says otherwise, a built-in bitmap as
        // 1. The size is that of the whole strip: a file of 18 by 64 without "xs" and "ys" gives
        // height 64, not 16.
        item.frames = a.Has(kKeyDiv) ? a.Number(kKeyDiv) : (fromFile ? 4 : 1);
        item.width = a.Has(kKeyXs) ? a.Number(kKeyXs) : strip.width;
        item.height = a.Has(kKeyYs) ? a.Number(kKeyYs) : strip.height;
        Replace(item.image, strip);
    }
    if (second.Loaded()) Replace(item.image2, second);
    if (item.frames <= 0)  // also guards a negative "div": the window height divides by it
        item.frames = 1;
}

// Chooses by the tag's kind, then by its subject; unknown kinds and names change nothing. Items
// are only looked up or overwritten here, so Reset must have filled the maps before.
void CSkin::Interpret(const SkinTag &tag, const std::string &folder)
{
    SkinAttributes a;
    a.Read(tag);
    if (a.kind == "control") {
        if (a.subject == "main") {
            SkinPicture p = a.Has(kKeyImage) ? LoadNamed(a, kKeyImage, folder)
                                             : loader_.LoadResource(backgroundResource_);
            // A picture that fails to load leaves the one from Reset in place.
            if (p.Loaded()) Replace(background, p);
            if (a.Has(kKeyColorTrans)) transparent = ParseSkinColour(a.Get(kKeyColorTrans));
            if (a.Has(kKeyColorText)) textColour = ParseSkinColour(a.Get(kKeyColorText));
            if (a.Has(kKeyColorLight)) light = ParseSkinColour(a.Get(kKeyColorLight));
            if (a.Has(kKeyColorShadow)) shadow = ParseSkinColour(a.Get(kKeyColorShadow));
            if (a.Has(kKeyColorGrayed)) grayed = ParseSkinColour(a.Get(kKeyColorGrayed));
        } else if (a.subject == "check") {
            SkinPicture p = a.Has(kKeyImage) ? LoadNamed(a, kKeyImage, folder)
                                             : loader_.LoadResource(checkResource_);
            if (p.Loaded()) Replace(check, p);
        } else if (a.subject == "menu") {
            // Starts from the default colours, not from the current ones, so a second menu tag
            // drops what the first one set.
            SkinMenuColours m;
            auto colour = [&](SkinKeyword k, uint32_t &out) {
                if (a.Has(k)) out = ParseSkinColour(a.Get(k));
            };
            colour(kKeyColorBack, m.back);
            colour(kKeyColorShadow, m.shadow);
            colour(kKeyColorLight, m.light);
            colour(kKeyColorSelBack, m.selBack);
            colour(kKeyColorText, m.text);
            colour(kKeyColorSelText, m.selText);
            colour(kKeyColorSlider, m.slider);
            colour(kKeyColorSelShadow, m.selShadow);
            colour(kKeyColorSelLight, m.selLight);
            menu = m;
        }
    } else if (a.kind == "disp") {
        auto it = displays.find(a.subject);
        if (it == displays.end()) return;
        SkinItem &item = it->second;
        item.present = true;
        if (a.Has(kKeyX)) item.x = a.Number(kKeyX);
        if (a.Has(kKeyY)) item.y = a.Number(kKeyY);
        if (a.Has(kKeyBlink)) item.blink = a.Get(kKeyBlink) == "on";
        if (a.Has(kKeyDiv)) item.frames = a.Number(kKeyDiv);
        // Unlike the background and the buttons, a display loses its earlier picture when the new
        // one fails to load. It still counts as present.
        Replace(item.image, a.Has(kKeyImage) ? LoadNamed(a, kKeyImage, folder)
                                             : loader_.LoadResource(item.resourceId));
        if (item.image.Loaded()) {
            // This is the size of all frames together; the panel divides the height by the
            // display's frame count.
            item.width = item.image.width;
            item.height = item.image.height;
        }
        if (a.Has(kKeyPanel)) ParsePanelList(a.Get(kKeyPanel), item.panel, selection.used);
    } else if (a.kind == "area") {
        auto it = areas.find(a.subject);
        if (it == areas.end()) return;
        SkinItem &item = it->second;
        // All four are taken without asking Has, so an area tag replaces the whole built-in
        // rectangle and not just the parts it names.
        item.x = a.Number(kKeyX);
        item.y = a.Number(kKeyY);
        item.width = a.Number(kKeyXs);
        item.height = a.Number(kKeyYs);
        item.present = true;
        if (a.Has(kKeyColorText)) item.textColour = ParseSkinColour(a.Get(kKeyColorText));
        if (a.Has(kKeyColorBack)) item.backColour = ParseSkinColour(a.Get(kKeyColorBack));
        if (a.Has(kKeyFontSize)) item.fontSize = a.Number(kKeyFontSize);
        if (a.Has(kKeyScroll)) item.scroll = a.Number(kKeyScroll) == 1;
        if (a.Has(kKeyImage)) {
            SkinPicture p = LoadNamed(a, kKeyImage, folder);
            if (p.Loaded()) Replace(item.image, p);
        }
        if (a.Has(kKeyAlign)) {
            const std::string &w = a.Get(kKeyAlign);
            // Any other word leaves the alignment as it was.
            if (w == "left")
                item.align = 0;
            else if (w == "center")
                item.align = 1;
            else if (w == "right")
                item.align = 2;
        }
        if (a.Has(kKeyPanel)) ParsePanelList(a.Get(kKeyPanel), item.panel, selection.used);
        if (a.Has(kKeyType)) item.areaType = a.Number(kKeyType);
        // Without "bold" only the "info" area is bold, whatever an earlier tag for the same area
        // said.
        item.bold = a.Has(kKeyBold) ? a.Number(kKeyBold) == 1 : a.subject == "info";
    } else if (a.kind == "slider") {
        // The index into sliderTrack and sliderThumb, which hold volume first and position second.
        int index = a.subject == "volume" ? 0 : a.subject == "position" ? 1 : -1;
        if (index < 0) return;
        SkinItem &item = sliders[a.subject];
        SkinPicture track = LoadNamed(a, kKeyImage1, folder),
                    thumb = LoadNamed(a, kKeyImage2, folder);
        // "*" keeps the picture already in the slot, and whatever was loaded under that name is
        // given back. A missing attribute instead empties the slot, because LoadNamed then returns
        // an empty picture.
        if (!(a.Has(kKeyImage2) && a.Get(kKeyImage2) == "*"))
            Replace(sliderThumb[index], thumb);
        else
            loader_.Release(thumb);
        if (!(a.Has(kKeyImage1) && a.Get(kKeyImage1) == "*"))
            Replace(sliderTrack[index], track);
        else
            loader_.Release(track);
        if (sliderTrack[index].Loaded()) {
            item.width = sliderTrack[index].width;
            item.height = sliderTrack[index].height;
            // For type 2 one half of the track picture counts as the slider's height: a picture 40
            // high gives 20. A "ys" in the tag still overrides this below.
            if (a.Number(kKeyType) == 2) item.height /= 2;
        }
        item.present = true;
        if (a.Has(kKeyX)) item.x = a.Number(kKeyX);
        if (a.Has(kKeyY)) item.y = a.Number(kKeyY);
        if (a.Has(kKeyXs)) item.width = a.Number(kKeyXs);
        if (a.Has(kKeyYs)) item.height = a.Number(kKeyYs);
        if (a.Has(kKeyType)) item.sliderType = a.Number(kKeyType);
    } else if (a.kind == "button") {
        if (a.subject == "----logo") {
            // Each logo tag takes the next slot in file order. The limit is the size of logos, and
            // further tags are dropped.
            if (logoCount >= 10) return;
            ReadButton(logos[logoCount++], a, folder);
            return;
        }
        auto it = buttons.find(a.subject);
        if (it == buttons.end()) return;
        ReadButton(it->second, a, folder);
        // SkinPanel::Build makes the mute button a plain push button when this is not 0.
        if (a.subject == "mute" && a.Has(kKeyType)) it->second.muteType = a.Number(kKeyType);
    }
}

}  // namespace skin
