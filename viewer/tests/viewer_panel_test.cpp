// The panel inside a control window: built from the Default skin beside the program, the volume
// slider writes the mixer (read back through winmm), and without a mixer it stays disabled.
#include "AppState.h"
#include "PanelHost.h"
#include "TestKit.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mmsystem.h>

namespace {

LRESULT CALLBACK ControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    LRESULT r = 0;
    if (PanelWindowMessage(w, m, wp, lp, &r)) return r;
    return DefWindowProcA(w, m, wp, lp);
}

TEST(ViewerPanel, VolumeSliderDrivesTheMixer)
{
    std::string bin = qvtest::BinaryDirWindows();
    snprintf(App.appFolder, sizeof App.appFolder, "%s", bin.c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = ControlProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ViewerPanelTestControl";
    RegisterClassA(&wc);
    HWND control = CreateWindowA("ViewerPanelTestControl", "", WS_POPUP | WS_VISIBLE, 60, 60, 100,
                                 100, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(control);
    ASSERT_TRUE(BuildViewerPanel(control, "Default"));
    RECT rc;
    GetClientRect(control, &rc);
    EXPECT_EQ(320, rc.right) << "the panel takes the background's size";
    HWND slider = PanelControl(1002);
    ASSERT_TRUE(slider);
    int before = PanelVolume();
    std::printf("mixer volume %d\n", before);
    if (mixerGetNumDevs() == 0 || PanelVolume() < 0) {
        EXPECT_FALSE(IsWindowEnabled(slider)) << "without a mixer the volume slider stays off";
        EXPECT_EQ(500, SendMessageA(slider, WM_USER, 0, 0));
    } else {
        EXPECT_TRUE(IsWindowEnabled(slider));
        RECT sr;
        GetClientRect(slider, &sr);
        // A click at the left quarter of the bar.
        SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(sr.right / 4, 2));
        SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(sr.right / 4, 2));
        int position = int(SendMessageA(slider, WM_USER, 0, 0));
        EXPECT_NEAR(250, position, 30);
        EXPECT_NEAR(position, PanelVolume(), 10) << "the mixer took the slider's volume";
        SendMessageA(slider, WM_USER + 5, 0, before);  // the sink's volume as it was
        SendMessageA(control, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(slider));
        EXPECT_NEAR(before, PanelVolume(), 10);
    }
    DestroyViewerPanel();
    DestroyWindow(control);
}

}  // namespace
