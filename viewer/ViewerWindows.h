// The viewer's three windows: hidden owner, video window and control window.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>

bool RegisterWindowClasses(HINSTANCE instance, HINSTANCE previous);
bool CreateMainWindows(HINSTANCE instance, int showCommand);
void UnregisterWindowClasses(HINSTANCE instance);

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DummyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Keeps the picture's aspect while the user drags edge (a WMSZ_ value) of *rect. frameWidth and
// frameHeight are what the frame and margins add around the picture; videoWidth and videoHeight
// the picture's size. Ratios are compared by cross-multiplying. True when *rect changed.
bool AdjustAspectRect(int edge, RECT *rect, int frameWidth, int frameHeight, int videoWidth,
                      int videoHeight);

// The tooltip of a panel control (its command identifier) in the viewer's state; empty for a
// control without a tip or a state its row does not name.
std::string PanelTipText(int control);

// Margins around the picture in the video window (pixels).
extern RECT VideoMargins;

// Opens the first dropped file (a shortcut's target for a shortcut) for playback.
void OpenDroppedFile(HDROP drop);
// The margins in grey 0x505050 and the picture area in black.
void PaintVideoBackground(HWND window, HDC dc);
// The video window's frame outside full screen, in the active or inactive colours.
void DrawVideoFrame(HWND window);
// WM_NCPAINT of the video window outside full screen: its frame.
void OnVideoNcPaint(HWND window);

// Full screen on or off; leaving restores the exact style that entering removed.
void SetFullScreen(bool on);
