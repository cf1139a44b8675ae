// CZunOverlay: the overlay window that the driver library creates and paints, placed, sized,
// shown and hidden for the client.
#pragma once
#include "EncApi.h"

class CZunSession;

class CZunOverlay {
public:
    explicit CZunOverlay(CZunSession &session);
    // Describes the window, starts the live picture and reads the window handle.
    int Create(HWND parent, HWND *out, int x, int y, int width, int height);
    // Stops the live picture.
    int Hide();
    // Window calls; 44 when a window call failed.
    int Move(int x, int y);
    int Resize(int width, int height);
    int Show(int show);
    void ReapplyShow();
    int Window(HWND *out);
    int GetSource(Overlay_Rect *r);
    int SetSource(const Overlay_Rect &r);

private:
    int CurrentWindow(HWND *w);
    CZunSession &session_;
    int width_ = 720, height_ = 480;
    int show_ = 1;
    EXECUTION_STATE savedExec_ = 0;
};
