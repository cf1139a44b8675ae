// Commands on the video window's look: size ratio, always on top, the panel shown or hidden and
// repeat play; each stores its setting.
#pragma once
#include <windows.h>

// The size command of a percentage: 50 gives 40074, 200 gives 40076, any other 40075.
UINT SizeCommandForPercent(int percent);
// Sizes the video window for the source picture by the sizing settings; in full screen, or when
// the size is already right, only the overlay is placed again.
void FitVideoWindow();
// A client size (the video inside its margins) turned into the video window's window size.
void ClientToWindowSize(SIZE *size);
// Resizes the video window for that client size, without moving it or changing its Z order.
void SetVideoWindowSize(HWND window, int width, int height);
// 40074-40076: size ratio 50, 100 or 200 per cent of the source picture.
void SetVideoSizeRatio(int percent);
// 40124: toggles "VideoAlwaysTop" and applies it (ApplyTopmost).
void ToggleAlwaysOnTop();
// 40117: toggles "VideoShowPanel" and shows or hides the control window.
void TogglePanelShown();
// 40029: toggles "PlayRepeat" outside DVD mode and redraws the repeat display.
void ToggleRepeatPlay();
void UpdateRepeatDisplay();
// 40126: toggles the Lumio decoder preference and writes "UseLumio" for the DirectShow plug-in.
void ToggleLumioOption();
// Writes "UseLumio" of "Dll\DS": 8 with the preference on and the DirectShow decoder found, else 0.
void WriteUseLumioSetting();
