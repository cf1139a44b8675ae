// The multi-screen channel window: the host window of a live video window shows a grid of
// channel thumbnails, grabbed from the tuner's overlay one channel after the other.
#pragma once
#include "channeltable.h"
#include <windows.h>
#include <vector>

namespace brakel {

class CMultiScreenWnd {
public:
    CMultiScreenWnd(int client, int band, HWND host, HWND overlay);
    ~CMultiScreenWnd();
    CMultiScreenWnd(const CMultiScreenWnd &) = delete;
    CMultiScreenWnd &operator=(const CMultiScreenWnd &) = delete;

    // Shows the grid of the channels of list kind 1 (enabled) or 2 (presets) and runs it until
    // it closes. False when nothing was shown (no channels). *picked: the picked record (all
    // zero when none); *tunedBack: the grid ended by tuning back to currentChannel.
    bool Run(int kind, int columns, int rows, int currentChannel, ChannelRecord *picked,
             bool *tunedBack);
    // From outside (BRAKEL_MultiScreenOff): tune back when select is 1; closes the grid.
    void CloseFromOutside(int select);

    static CMultiScreenWnd *Current();
    // The caller muted the sound for the grid: a preview unmutes it, and the grid mutes again.
    void SetSoundMutedByGrid(bool muted) { mutedByGrid_ = muted; }

private:
    struct Cell {
        RECT rect{};
        HBITMAP thumb = nullptr;
        bool used = false;
        ChannelRecord record{};
    };
    enum class State { Cycling, Previewing, Closed };

    static LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    LRESULT OnHostMessage(UINT m, WPARAM wp, LPARAM lp);
    bool PumpPending();  // false once the grid closed
    bool FilterKey(const MSG &msg);
    void MeasureMargins();
    RECT InnerArea() const;
    void Layout();
    void MakeOffscreen(bool keepPicture);
    void Step();
    void PaintCell(size_t i);
    void Paint(HDC dc);
    int CellAt(POINT p) const;
    void Preview(int cell);
    void Resume(POINT click, bool isClick);
    void SetMute(int value);
    void PlaceOverlay(const RECT &r);
    void Close();

    int client_, band_;
    HWND host_, overlay_;
    WNDPROC oldProc_ = nullptr;
    RECT margins_{};  // left, top, right, bottom
    int columns_ = 0, rows_ = 0;
    std::vector<const ChannelRecord *> list_;
    std::vector<Cell> cells_;
    HBITMAP offscreen_ = nullptr;
    SIZE offSize_{};
    size_t next_ = 0;
    int previewCell_ = -1;
    ChannelRecord picked_{};
    State state_ = State::Cycling;
    bool tuneBack_ = true;
    bool mutedByGrid_ = false;
    bool stepping_ = false;  // a step pumps messages: no second step inside it
    HANDLE closing_ = nullptr;
    DWORD thread_ = 0;
    UINT closeMessage_ = 0;
};

}  // namespace brakel
