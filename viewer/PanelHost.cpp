#include "PanelHost.h"

#include "AppState.h"
#include "SkinPanel.h"

#include <memory>

namespace {

std::unique_ptr<skin::SkinPanel> Panel;

}  // namespace

bool BuildViewerPanel(HWND controlWindow, const char *skinName)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(controlWindow, GWLP_HINSTANCE));
    static bool registered = false;
    if (!registered)
        registered = skin::RegisterHoverButtonClass(instance) && skin::RegisterSliderClass(instance);
    if (!Panel)
        Panel.reset(new skin::SkinPanel(instance));
    std::string folder = App.appFolder;
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    bool read = Panel->Build(controlWindow, folder, skinName);
    InvalidateRect(controlWindow, nullptr, TRUE);
    return read;
}

void DestroyViewerPanel()
{
    Panel.reset();
}

HWND PanelControl(int id)
{
    return Panel ? Panel->Control(id) : nullptr;
}

bool PanelWindowMessage(HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *result)
{
    if (!Panel)
        return false;
    switch (message) {
    case WM_DRAWITEM:
        if (!skin::RelayDrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam)))
            return false;
        *result = TRUE;
        return true;
    case WM_ERASEBKGND:
        *result = 1;
        return Panel->Width() > 0;
    case WM_PAINT: {
        if (Panel->Width() <= 0)
            return false;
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
