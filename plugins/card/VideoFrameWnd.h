// The card plug-in's video window: a child of the host window that carries the card's live
// overlay (mode 1) or a player's renderer (mode 2), and receives the plug-in's stop, error and
// tick messages on the host's thread.
#pragma once
#include <windows.h>
#include <atomic>

const UINT kMsgStopOnEnd = 0x800;     // wParam 0: recording ended, 1: time shift ended
const UINT kMsgEncoderError = 0x801;  // wParam: error number
const UINT kMsgTimeShiftSeek = 0xC00;
const UINT kMsgStartTicks = 0x802;  // start / stop the 200 ms progress timer from another thread
const UINT kMsgStopTicks = 0x803;
const UINT_PTR kTickTimer = 2;
const UINT_PTR kKeepAwakeTimer = 1;
extern const char kVideoFrameClass[];

class CVideoFrameWnd {
public:
    enum Mode { kDetached = 0, kOverlay = 1, kPlayer = 2 };

    bool Create(HINSTANCE instance);  // hidden top-level popup, no size
    void Destroy();
    HWND Handle() const { return hwnd_; }
    Mode GetMode() const { return mode_; }
    HWND Parent() const { return parent_; }
    HWND OverlayWindow() const { return overlay_; }

    // Attaches as a child of parent at the rectangle; mode 1 creates the card's overlay.
    bool Attach(HWND parent, Mode mode, const RECT &r);
    void Detach();
    bool Move(const RECT &r);
    // Re-attaches to the same parent and place in the other mode (live overlay or player).
    bool SwitchMode(Mode mode);
    // The caption strip: one line of white text on black along the bottom 20 pixels of the
    // overlay (else of this window), made when shown and destroyed when hidden.
    void ShowCaption(const char *text);
    void HideCaption();

    std::atomic<bool> stopOnEnd{false};
    std::atomic<bool> stopOnEndTs{false};
    // Arms the stop-on-end flags for a recording (and time shift) starting now. A stop message
    // carries the arming it was posted under: one left in the queue from an earlier recording
    // does not stop the next.
    void ArmStopOnEnd(bool timeShift);
    void PostStopOnEnd(WPARAM kind);
    HANDLE recordingDone = nullptr;  // manual-reset, created set
    HANDLE playbackDone = nullptr;

    // Overlay clip in thousandths of the picture (left, top, right, bottom), each 0..999.
    int clip[4] = {0, 0, 0, 0};
    void SetClip(const RECT &r);

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK CaptionProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void PlaceCaption();
    HWND caption_ = nullptr;
    HFONT captionFont_ = nullptr;
    char captionText_[256] = {};
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
    void OnStopOnEnd(WPARAM wp, LPARAM lp);

    std::atomic<LONG> armed_{0};  // counts armings from 1; 0 on a message means the current one
    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    HWND overlay_ = nullptr;
    // The encoder refuses to destroy or create an overlay while it records: an overlay left
    // standing then is hidden here and shown again at the next attach in mode 1.
    HWND keptOverlay_ = nullptr;
    bool ReuseKeptOverlay(HWND *overlay);
    Mode mode_ = kDetached;
};
