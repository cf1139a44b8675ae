/*
 * Computes the on-screen display's font height, texts and boxes with integers alone, without
 * touching a window or a device context. Boxes are in the coordinates of the rectangle passed in,
 * and scaling goes through MulDiv32, which rounds to nearest.
 */
#include "OsdLayout.h"

#include <cstdio>

namespace skin {

int32_t OsdFontHeight(int32_t stock, int32_t scale, int32_t smallest, int32_t largest)
{
    // The sign is set aside for the clamping and put back at the end, since a negative GDI height
    // means character height. Stock -11 at 213 percent gives 23, and with limits 10 and 60 the
    // result is -23.
    int32_t h = MulDiv32(stock, scale, 100);
    if (h < 0) h = -h;
    if (h > largest) h = largest;
    // The lower limit comes last and wins when a small target makes largest less than smallest.
    if (h < smallest) h = smallest;
    return stock < 0 ? -h : h;
}

IntRect OsdWorkingRect(const IntRect &t)
{
    // A 640 by 480 target at 0,0 loses 12 and 9 on each side and becomes 12,9,628,471; below 50
    // pixels the inset is 0.
    int32_t dx = (t.right - t.left) / 50, dy = (t.bottom - t.top) / 50;
    return IntRect{t.left + dx, t.top + dy, t.right - dx, t.bottom - dy};
}

std::string OsdInfoText(int input, bool cable, int channel, const std::string &name, int mode,
                        bool panelInfo)
{
    std::string primary, secondary;
    switch (input) {
    case 0: primary = "VIDEO"; break;
    case 1: primary = "S-VIDEO"; break;
    case 2:
        primary = (cable ? "C" : "") + std::to_string(channel);
        secondary = name;
        break;
    case 9: primary = "DV"; break;
    default: break;
    }
    // The two displays hide parts in different modes: mode 2 leaves the panel its channel number
    // but empties the other text, and mode 4 empties only the latter.
    if (panelInfo) {
        if (mode == 1)
            primary.clear(), secondary.clear();
        else if (mode == 2 || mode == 3)
            secondary.clear();
    } else {
        if (mode == 1 || mode == 2 || mode == 4)
            primary.clear(), secondary.clear();
        else if (mode == 3 || mode == 6)
            secondary.clear();
    }
    std::string text = primary;
    if (!secondary.empty()) {
        if (!text.empty()) text += " : ";
        text += secondary;
    }
    return text;
}

IntRect OsdInfoBox(const IntRect &w, int corner, int32_t cx, int32_t cy)
{
    switch (corner) {
    case kTopLeft: return IntRect{w.left, w.top, w.left + cx, w.top + cy};
    case kTopRight: return IntRect{w.right - cx, w.top, w.right, w.top + cy};
    case kBottomLeft: return IntRect{w.left, w.bottom - cy, w.left + cx, w.bottom};
    case kBottomRight: return IntRect{w.right - cx, w.bottom - cy, w.right, w.bottom};
    default: return w;
    }
}

IntRect OsdStatusBox(const IntRect &w, int corner, int32_t cy, bool *bottom)
{
    *bottom = corner == kTopLeft || corner == kTopRight;
    // A top info corner sends the status to the bottom and the reverse, so the two start from
    // opposite edges.
    if (*bottom) return IntRect{w.left, w.bottom - 2 * cy, w.right, w.bottom};
    if (corner == kBottomLeft || corner == kBottomRight)
        return IntRect{w.left, w.top, w.right, w.top + 2 * cy};
    return w;
}

std::string OsdVolumeText(int32_t volume)
{
    char text[32];
    // Volume runs from 0 to 1000, so 500 prints as 50%.
    snprintf(text, sizeof text, "VOLUME  %d%%", MulDiv32(100, volume, 1000));
    return text;
}

IntRect OsdVolumeBar(const IntRect &panel, int32_t volume, int32_t textTop, int32_t textHeight)
{
    IntRect r;
    r.left = panel.left;
    r.right = panel.left + MulDiv32(panel.right - panel.left, volume, 1000);
    // The bar starts 1.2 text heights below textTop and is 0.8 high: a height of 20 puts it from
    // 24 to 40 below textTop.
    r.top = textTop + 6 * textHeight / 5;
    r.bottom = r.top + 4 * textHeight / 5;
    return r;
}

}  // namespace skin
