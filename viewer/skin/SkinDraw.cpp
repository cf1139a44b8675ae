// The skin's drawing side on Windows: the panel background with the backlight display drawn
// into it, the pictures that the controls paint behind themselves, and the 3-D frame.
#include "SkinModel.h"

#include "Drawing.h"

namespace skin {

void CSkin::SetModule(HINSTANCE module)
{
    loader_.SetModule(module);
}

void CSkin::PreparePictures()
{
    backgroundPicture.Free();
    if (background.Loaded())
        backgroundPicture.CreateFromBitmap(nullptr, static_cast<HBITMAP>(background.handle));
    checkPicture.Free();
    if (check.Loaded()) checkPicture.CreateFromBitmap(nullptr, static_cast<HBITMAP>(check.handle));
    backlightPicture.Free();
    underBacklight_.Free();
    auto light = displays.find("backlight");
    if (light == displays.end() || !light->second.present || !light->second.image.Loaded()) return;
    const SkinItem &item = light->second;
    backlightPicture.CreateFromBitmap(nullptr, static_cast<HBITMAP>(item.image.handle));
    // What lies under the display, so that a half with key pixels never shows the other half.
    if (backgroundPicture.Bitmap() && underBacklight_.CreateDib(nullptr, item.width,
                                                                 item.height / 2, 32))
        underBacklight_.CopyRectFrom(backgroundPicture, 0, 0, item.width, item.height / 2, item.x,
                                     item.y);
}

void CSkin::FreePictures()
{
    backgroundPicture.Free();
    checkPicture.Free();
    backlightPicture.Free();
    underBacklight_.Free();
    loader_.Release(background);
    loader_.Release(check);
    for (int i = 0; i < 2; ++i) {
        loader_.Release(sliderTrack[i]);
        loader_.Release(sliderThumb[i]);
    }
}

void CSkin::DrawBacklight()
{
    if (!backlightPicture.Bitmap() || !backgroundPicture.Bitmap()) return;
    auto light = displays.find("backlight");
    if (light == displays.end()) return;
    const SkinItem &item = light->second;
    int half = item.height / 2;
    if (underBacklight_.Bitmap())
        backgroundPicture.CopyRectFrom(underBacklight_, item.x, item.y, item.width, half, 0, 0);
    backlightPicture.CopyKeyed(backgroundPicture, item.x, item.y, item.width, half, 0,
                               backlightOn_ ? 0 : half, transparent);
}

void CSkin::DrawBackground(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY)
{
    DrawBacklight();
    if (backgroundPicture.Bitmap())
        backgroundPicture.BlitTo(dc, x, y, width, height, sourceX, sourceY);
}

void CSkin::CopyBackground(CMemoryBitmap &target, int x, int y, int width, int height,
                           int sourceX, int sourceY)
{
    DrawBacklight();
    if (backgroundPicture.Bitmap())
        target.CopyRectFrom(backgroundPicture, x, y, width, height, sourceX, sourceY);
}

void CSkin::SetBacklight(HWND panel, bool on)
{
    backlightOn_ = on;
    auto light = displays.find("backlight");
    if (light == displays.end() || !backlightPicture.Bitmap() || !panel || !IsWindow(panel)) return;
    const SkinItem &item = light->second;
    RECT r = {item.x, item.y, item.x + item.width, item.y + item.height / 2};
    InvalidateRect(panel, &r, TRUE);
}

void CSkin::Draw3DFrame(HDC dc, const RECT &rect, bool sunken, int radius) const
{
    // The round frame's first pen (top and left) takes colour A when pressed, else colour B.
    DrawRoundFrame(dc, rect, sunken, radius < 0 ? 0 : radius, shadow, light);
}

}  // namespace skin
