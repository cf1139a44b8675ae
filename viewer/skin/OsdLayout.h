// The on-screen display's arithmetic and texts: font sizes, the info text by content mode,
// the boxes by corner, the volume line and bar.
#pragma once
#include "PanelMath.h"

#include <string>

namespace skin {

// |MulDiv(stockHeight, scale, 100)| clamped to largest, then to smallest; the stock sign kept.
int32_t OsdFontHeight(int32_t stockHeight, int32_t scalePercent, int32_t smallest, int32_t largest);
inline int32_t OsdFontScale(int32_t targetWidth, int32_t denominator)
{
    return MulDiv32(100, targetWidth, denominator);
}
// The target box inset by a fiftieth of its width and height.
IntRect OsdWorkingRect(const IntRect &target);

// Info text: input 0 "VIDEO", 1 "S-VIDEO", 2 the channel ("C" before a cable channel) with
// " : name", 9 "DV"; filtered by the content mode and the panel-info flag.
std::string OsdInfoText(int videoInput, bool cable, int channel, const std::string &name,
                        int contentMode, bool panelInfo);

enum OsdCorner { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };
// The info OSD's box of a cx by cy text in the corner (the working rectangle for other values).
IntRect OsdInfoBox(const IntRect &working, int corner, int32_t cx, int32_t cy);
// The status OSD's box, two lines of cy at the edge opposite the info OSD; *bottom tells the
// text alignment.
IntRect OsdStatusBox(const IntRect &working, int corner, int32_t cy, bool *bottom);
// "VOLUME  50%" and its level bar under the text line at textTop.
std::string OsdVolumeText(int32_t volume);
IntRect OsdVolumeBar(const IntRect &panel, int32_t volume, int32_t textTop, int32_t textHeight);

}  // namespace skin
