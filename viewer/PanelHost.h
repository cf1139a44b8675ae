// The skinned control panel inside the viewer's control window.
#pragma once
#include <windows.h>

// Builds the panel from the skin of that name (controls, size, region); false when no skin file
// was read.
bool BuildViewerPanel(HWND controlWindow, const char *skinName);
void DestroyViewerPanel();
// Panel messages of the control window (owner drawing, background, the volume slider and the
// mixer's change notices); true when handled.
bool PanelWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
// The mixer's volume 0..1000, -1 without a mixer.
int PanelVolume();
// A panel control by its identifier, null when the skin has none.
HWND PanelControl(int id);
