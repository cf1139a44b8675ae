// The monitor: a borderless, resizable popup showing the card's live picture through the
// encoder API's overlay window, with its aspect and size rules and its context menu.
#pragma once
#include <windows.h>
#include <functional>
#include "BaseWnd.h"
#include "CardSession.h"

enum : UINT {
    ID_MON_ASPECT_43 = 32793,
    ID_MON_SIZE_720 = 32794,
    ID_MON_SIZE_640 = 32797,
    ID_MON_FULL = 32799,
    ID_MON_CLOSE = 32800,
    ID_MON_ASPECT_169 = 32827,
    ID_MON_SIZE_352 = 32828,
    WM_MONITOR_SHOW = 0x4C9,
};

// The sizing rule: rect widened and heightened to the minimum for the frame, then, with a fixed
// aspect (1 4:3, 2 16:9), the picture part made to it, width or height leading; the edges that
// move are the right or left, the bottom or top.
RECT FitMonitorRect(RECT r, bool moveRight, bool moveBottom, bool widthLeads, int frameWidth,
                    int frameHeight, int aspect);

class CChildView;

// The monitor view's video child: the card's overlay window inside the view. Its mouse input
// goes to the view (left button and moves in the view's coordinates, a double click toggles the
// view's size, the right and middle buttons as the view's own).
class CMonitorVideoChild {
public:
    // Takes over the child's input for view; the child's own procedure.
    static WNDPROC Attach(HWND child, CChildView *view);

private:
    static LRESULT CALLBACK WindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
};

class CChildView : public CBaseWnd {
public:
    CChildView(CCardSession &session, HWND owner);
    ~CChildView() override;

    // The window and the encoder overlay (the session must be open); false when either fails.
    bool CreateMonitorWindow();
    void ShowMonitor(bool topmost, bool noFrame);
    // Hides the window, storing whether it was maximised.
    void HideMonitor();
    bool IsVisible() const { return hwnd && IsWindowVisible(hwnd); }
    HWND Overlay() const { return overlay_; }
    int Aspect() const { return aspect_; }
    int PictureHeight() const { return pal_ ? 576 : 480; }
    // The sizes of the context menu's three size items.
    void SizeItem(UINT id, int *width, int *height) const;
    void DestroyOverlay();
    // The context menu (menu 150) for the current aspect, size and picture system.
    HMENU BuildContextMenu() const;
    // The overlay window's mouse input, handed to the monitor.
    LRESULT OverlayInput(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Shows the cursor again when the maximised monitor hid it.
    void ShowHiddenCursor();
    bool CursorHidden() const { return cursorHidden_; }
    // The level keys of the maximised monitor (Page Up and Down by 10, End 0, Home 255): both
    // audio levels after the key (clamped to 0..255); the levels unchanged for any other key.
    static int LevelAfterKey(int level, WPARAM key);

    // A close of the hidden monitor: the owner ends the card session and destroys the window
    // unless a recording job runs.
    std::function<void()> onHiddenClose;
    // A digit key of the main row or the number pad (0..9), with Ctrl held or not.
    std::function<void(int digit, bool ctrl)> onDigit;

private:
    void PlaceOverlay();
    void OnCommand(UINT id);
    void Paint(HDC dc);
    void FrameSize(int *width, int *height) const;
    void SizeClient(int width, int height);
    void ShowContextMenu(POINT p);
    void PaintFrame();
    void CursorTick();
    void OnActivate(bool active);

    CCardSession &session_;
    HWND owner_;
    HWND overlay_ = nullptr;
    WNDPROC overlayProc_ = nullptr;
    int aspect_ = 0;
    bool noFrame_ = false, topmost_ = false;
    bool firstShow_ = true;
    bool pal_ = false;
    bool menuOpen_ = false;
    bool cursorHidden_ = false;
    bool cursorTimer_ = false;
    POINT lastCursor_ = {-1, -1};
    HIMC imeContext_ = nullptr;  // the window's own input context, detached while active
};
