// The viewer's three windows: hidden owner, video window and control window.
#pragma once
#include <windows.h>

bool RegisterWindowClasses(HINSTANCE instance, HINSTANCE previous);
bool CreateMainWindows(HINSTANCE instance, int showCommand);
void UnregisterWindowClasses(HINSTANCE instance);

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DummyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Keeps the picture's aspect while the user drags edge (a WMSZ_ value) of *rect. frameWidth and
// frameHeight are what the frame and margins add around the picture; videoWidth and videoHeight
// the picture's size. Ratios are compared by cross-multiplying. True when *rect changed.
bool AdjustAspectRect(int edge, RECT *rect, int frameWidth, int frameHeight, int videoWidth, int videoHeight);

// Full screen on or off; leaving restores the exact style that entering removed.
void SetFullScreen(bool on);
