#include "PanelHost.h"

#include "AppState.h"
#include "SkinPanel.h"
#include "VolumeMixer.h"

#include <memory>

namespace {

std::unique_ptr<skin::SkinPanel> Panel;
std::unique_ptr<skin::VolumeMixer> Mixer;  // none: the viewer runs without volume control

// The volume slider and mute button follow the mixer; without one they stay disabled.
void ShowMixerState()
{
    HWND slider = Panel ? Panel->Control(skin::kVolumeSliderId) : nullptr;
    HWND mute = Panel ? Panel->Control(40045) : nullptr;
    bool haveVolume = Mixer && Mixer->Volume(skin::VolumeMixer::kRead);
    if (slider) {
        SendMessageA(slider, WM_USER + 7, 0, 0);
        SendMessageA(slider, WM_USER + 8, 0, 1000);
        SendMessageA(slider, WM_USER + 4, 0, 1000);
        if (GetCapture() != slider)
            SendMessageA(slider, WM_USER + 5, TRUE, haveVolume ? Mixer->volume : 500);
        EnableWindow(slider, haveVolume);
    }
    if (mute) {
        if (Mixer && Mixer->Mute(skin::VolumeMixer::kMuteRead))
            skin::SetHoverButtonState(mute, Mixer->mute ? 5 : 1);
        else
            skin::SetHoverButtonState(mute, 2);
    }
}

}  // namespace

bool BuildViewerPanel(HWND controlWindow, const char *skinName)
{
    HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(controlWindow, GWLP_HINSTANCE));
    static bool registered = false;
    if (!registered)
        registered =
            skin::RegisterHoverButtonClass(instance) && skin::RegisterSliderClass(instance);
    if (!Panel) Panel.reset(new skin::SkinPanel(instance));
    std::string folder = App.appFolder;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    bool read = Panel->Build(controlWindow, folder, skinName);
    if (!Mixer) {
        Mixer.reset(new skin::VolumeMixer);
        if (!Mixer->Open(controlWindow)) Mixer.reset();
    }
    ShowMixerState();
    InvalidateRect(controlWindow, nullptr, TRUE);
    return read;
}

void DestroyViewerPanel()
{
    Panel.reset();
    Mixer.reset();
}

int PanelVolume()
{
    return Mixer ? Mixer->volume : -1;
}

HWND PanelControl(int id)
{
    return Panel ? Panel->Control(id) : nullptr;
}

bool PanelWindowMessage(HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *result)
{
    if (!Panel) return false;
    switch (message) {
    case WM_HSCROLL: {
        HWND slider = Panel->Control(skin::kVolumeSliderId);
        if (!slider || reinterpret_cast<HWND>(lParam) != slider) return false;
        if (Mixer) {
            Mixer->volume = int(SendMessageA(slider, WM_USER, 0, 0));
            Mixer->Volume(skin::VolumeMixer::kWrite);
        }
        *result = 0;
        return true;
    }
    case MM_MIXM_CONTROL_CHANGE:
        ShowMixerState();
        *result = 0;
        return true;
    case WM_DRAWITEM:
        if (!skin::RelayDrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam))) return false;
        *result = TRUE;
        return true;
    case WM_ERASEBKGND: *result = 1; return Panel->Width() > 0;
    case WM_PAINT: {
        if (Panel->Width() <= 0) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Panel->PaintBackground(dc, ps.rcPaint);
        EndPaint(window, &ps);
        *result = 0;
        return true;
    }
    }
    return false;
}
