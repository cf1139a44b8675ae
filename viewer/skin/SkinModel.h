// What a skin description sets: the items of the panel, the skin colours, the menu colours and
// the panel pages in use. Portable: pictures come through a SkinPictureLoader, which the Windows
// engine backs with BMP files and resources and the tests with sizes only.
#pragma once

#include "SkinTag.h"

#include <map>
#include <string>

#ifdef _WIN32
#include "MemoryBitmap.h"
#include <windows.h>
#endif

namespace skin {

struct SkinPicture {
    void *handle = nullptr;
    int32_t width = 0, height = 0;
    bool Loaded() const { return handle != nullptr; }
};

class SkinPictureLoader {
public:
    virtual ~SkinPictureLoader() = default;
    virtual SkinPicture LoadFile(const std::string &path) = 0;
    virtual SkinPicture LoadResource(uint32_t id) = 0;  // id 0: none
    virtual void Release(SkinPicture &picture) = 0;
    // The module whose resources the built-in pictures are (null: the loader's own).
    virtual void SetModule(void *module) { (void)module; }
};

struct SkinItem {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t resourceId = 0;
    SkinPicture image, image2;
    std::string text;
    int32_t frames = 1, fontSize = 12;
    bool bold = false;
    uint32_t textColour = 0, backColour = 0;
    int32_t align = 1, sliderType = 1, muteType = 0, areaType = 0;
    bool blink = false, scroll = false;
    int32_t currentFrame = 0;
    bool present = false, visible = true;
    PanelFlags panel;
    SkinItem() { panel.Fill(1); }
};

struct SkinMenuColours {
    uint32_t back = 0xD6FFFF, shadow = 0x60A0C0, light = 0xF0FBFF, selBack = 0xA00000,
             text = 0x000000, selText = 0xFFFFFF, slider = 0xFF6464, selShadow = 0x400000,
             selLight = 0xC04040;
};

// The panel's group and page choice: the shown group, the page of each group and the pages of each
// group that the skin uses (page 0 always).
struct PanelSelection {
    int32_t group = 0;  // 0 M, 1 R, 2 P
    int32_t page[3] = {0, 0, 0};
    PanelFlags used;
    PanelSelection() { Reset(); }
    void Reset()
    {
        group = 0;
        page[0] = page[1] = page[2] = 0;
        used.Fill(0);
        used.m[0] = used.r[0] = used.p[0] = 1;
    }
};

class CSkin {
public:
    // Starts with the built-in skin's layout (resources 161 to 192, background 178).
    explicit CSkin(SkinPictureLoader &loader);
    ~CSkin() { ReleaseAll(); }
    CSkin(const CSkin &) = delete;
    CSkin &operator=(const CSkin &) = delete;

    // Back to the defaults; text and back colour of text areas are the system's button colours.
    void Reset(uint32_t buttonText, uint32_t buttonFace);
    // Built-in position, size and resource of a named item (the built-in layout).
    void SetBuiltIn(const std::string &name, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t resource);
    void SetBuiltInBackground(uint32_t resource, uint32_t checkResource)
    {
        backgroundResource_ = resource;
        checkResource_ = checkResource;
    }

    // The built-in skin when no description file opens: every button and text area with a
    // built-in bitmap and no picture becomes present with that bitmap (a size of 0 takes the
    // bitmap's), and the built-in audio display is shown.
    void CompleteBuiltIn();

    // Releases the pictures of the buttons, text areas and logos once their controls hold
    // copies (the displays, sliders and background keep theirs).
    void DeleteItemPictures();

    // Resets, finds the description file of skin `name` under "<appFolder>Skin\" and reads it;
    // false (the built-in skin completed) when no file opens. Windows only (SkinFiles.cpp).
    bool Load(const std::string &appFolder, const std::string &name);

    // Reads the next tag; returns the number of complete attributes kept (0 at the end of the
    // data or for a tag without any complete attribute, which ends the reading of the file).
    static int ReadTag(SkinByteSource &source, SkinTag &tag);
    // Interprets every tag up to the end or to a tag without a complete attribute.
    void ParseFile(SkinByteSource &source, const std::string &skinFolder);
    void Interpret(const SkinTag &tag, const std::string &skinFolder);

    uint32_t transparent = 0xFF00FF, textColour = 0xFFEFEF, grayed = 0x9F7F7F, shadow = 0,
             light = 0xFFDFDF;
    SkinMenuColours menu;
    SkinPicture background, check;
    SkinItem logos[10];
    int logoCount = 0;
    std::map<std::string, SkinItem> buttons, areas, displays, sliders;
    SkinPicture sliderTrack[2], sliderThumb[2];  // volume, position
    PanelSelection selection;

#ifdef _WIN32
    // The drawing side, Windows only (SkinDraw.cpp).
    // The module whose bitmap resources form the built-in skin; set before every load.
    void SetModule(HINSTANCE module);
    // Empties the background, the check mark and the four slider pictures.
    void FreePictures();
    // A piece of the panel background (with the backlight display's half for the backlight
    // state drawn in) onto a DC or into a memory picture.
    void DrawBackground(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY);
    void CopyBackground(CMemoryBitmap &target, int x, int y, int width, int height, int sourceX,
                        int sourceY);
    // Lit while the viewer is the active application: the backlight display's upper half, else
    // its lower half; invalidates (with erasing) the display's rectangle of the panel window.
    void SetBacklight(HWND panel, bool on);
    bool Backlight() const { return backlightOn_; }
    // A frame in the shadow (top and left of a sunken frame) and light colours, the reverse for a
    // raised one; corners are quarter arcs of the radius (0: square). The right and bottom edges
    // lie on the last column and row inside the rectangle.
    void Draw3DFrame(HDC dc, const RECT &rect, bool sunken, int radius) const;

    // The 32-bit pictures made from the loaded ones at the end of Load.
    CMemoryBitmap backgroundPicture, checkPicture, backlightPicture;
#endif

private:
#ifdef _WIN32
    void PreparePictures();
    void DrawBacklight();
    CMemoryBitmap underBacklight_;  // the background under the backlight display
    bool backlightOn_ = false;
#endif
    SkinPicture LoadNamed(const SkinAttributes &a, SkinKeyword k, const std::string &folder);
    void Replace(SkinPicture &slot, SkinPicture picture);
    void ReleaseAll();
    void ReadButton(SkinItem &item, const SkinAttributes &a, const std::string &folder);

    SkinPictureLoader &loader_;
    uint32_t backgroundResource_ = 178, checkResource_ = 186;
    uint32_t buttonText_ = 0, buttonFace_ = 0;
    std::map<std::string, SkinItem> builtIn_;
};

}  // namespace skin
