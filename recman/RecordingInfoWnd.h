// The small window shown while the manager records: elapsed or remaining time, progress, the
// channel, and the buttons for the details, five more minutes, cancel and playback. A modeless
// dialog on template 102, which holds the progress bar 1003; the window paints the rest.
#pragma once
#include <windows.h>
#include <imm.h>
#include <functional>
#include <string>
#include "brakel.h"

enum : UINT {
    ID_RECINFO_DETAILS = 32785,
    ID_RECINFO_EXTEND = 32786,
    ID_RECINFO_CANCEL = 32787,
    ID_RECINFO_PLAY = 32789,
    IDD_RECINFO = 102,
    IDC_RECINFO_PROGRESS = 1003,
};

// The cells of the time line for s seconds: the mode mark ('E' elapsed, 'R' remaining), then
// hh:mm:ss.
std::string TimeLineCells(bool elapsedMode, long seconds);
// The cells of the channel number: "" when none is drawn; 'M' stands for the mark.
std::string ChannelCells(int inputSourceType, int channel);

// The short-lived pop-up over the window: a text, or the item's details with the extension line
// in red. It closes itself after 3 seconds, on a click or when it loses activation.
class CRecordingInfoPopup {
public:
    // details: the 10-point details font, else the 6.6-point text font; redLine: the index of the
    // line drawn in red, -1 for none. The pop-up owns itself once open; null when it cannot be.
    static HWND Open(HWND owner, const RECT &rect, const std::string &text, bool details,
                     int redLine);

private:
    CRecordingInfoPopup() = default;
    ~CRecordingInfoPopup();
    static LRESULT CALLBACK WindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HWND w);

    std::string text_;
    HFONT font_ = nullptr;
    int redLine_ = -1;
};

class CRecordingInfoWnd {
public:
    CRecordingInfoWnd();
    ~CRecordingInfoWnd();
    CRecordingInfoWnd(const CRecordingInfoWnd &) = delete;
    CRecordingInfoWnd &operator=(const CRecordingInfoWnd &) = delete;

    // job: the main frame's current-job variable. Disables the owner while the window lives.
    bool Create(HWND owner, void *const *job, bool topmost);
    void Start(long durationSeconds);
    void Update(long elapsed, int state);
    bool PollCancel();
    void Finish();
    // A text pop-up over the window.
    void ShowText(const char *text);
    // Stores the placement under "Rec", enables the owner and destroys the window.
    void Destroy();

    // The Yes/No question of the extend and cancel commands (a message box unless replaced).
    std::function<bool(const std::string &)> ask;
    // Called when the user confirmed the cancel command (any thread may poll the flag it sets).
    std::function<void()> onCancel;
    // The playback button: the file being recorded.
    std::function<void(const char *)> onPlay;

    const ScheduleItemSummary &Summary() const { return summary_; }
    void SetSummary(const ScheduleItemSummary &s) { summary_ = s; }
    std::string TimeLine() const { return timeLine_; }
    // The 168 x 14 time line as last drawn (nullptr before the window exists).
    HBITMAP TimeLineBitmap() const { return line_; }
    HWND Window() const { return hwnd; }
    HWND Toolbar() const { return toolbar_; }
    // The open pop-up (details or text), null when none is open.
    HWND Popup() const { return popup_ && IsWindow(popup_) ? popup_ : nullptr; }
    std::string Channel() const { return channelCells_; }
    std::string DetailsText() const;
    int ExtraMinutes() const { return extraMinutes_; }
    int Progress() const;
    bool ElapsedMode() const { return elapsedMode_; }
    void ToggleMode();
    long Remaining(long elapsed) const { return TotalSeconds() - elapsed; }
    long TotalSeconds() const { return duration_ + 60L * extraMinutes_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);
    // A message of the dialog; true when it was handled, with its result in *result.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
    static LRESULT CALLBACK ProgressProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
    void PaintProgress(HWND bar, HDC dc);
    void OnCommand(UINT id);
    void OnTimer();
    void Redraw();
    void Paint(HDC dc);
    void OpenPopup(const std::string &text, bool details);
    void ReadSummary();
    const char *OutputName() const;
    void CreateToolbar(HINSTANCE module);
    void DrawTimeLine();
    void OnActivate(bool active);

    HWND hwnd = nullptr;
    void *const *job_ = nullptr;
    HWND owner_ = nullptr;
    WNDPROC progressProc_ = nullptr;  // the progress control's own procedure
    HWND progress_ = nullptr;
    HWND toolbar_ = nullptr;  // the four tool buttons, with their tips
    ScheduleItemSummary summary_;
    long duration_ = 0;
    int extraMinutes_ = 0;
    DWORD startTick_ = 0;
    long lastElapsed_ = -1;
    long shownElapsed_ = 0;
    int state_ = 1;
    bool elapsedMode_ = true;
    volatile LONG cancel_ = 0;
    bool finished_ = false;
    bool dragging_ = false, dragged_ = false;
    POINT dragOrigin_ = {0, 0};
    std::string timeLine_, channelCells_;
    HWND popup_ = nullptr;
    // Bitmaps 130, 131 (state images), 133 (small digits), 135 (digits), the pattern brush of
    // 134, and the time line drawn off screen.
    HBITMAP stateStart_ = nullptr, stateRec_ = nullptr, smallDigits_ = nullptr, digits_ = nullptr;
    HBRUSH pattern_ = nullptr;
    HBITMAP line_ = nullptr;
    // The input contexts of the window and its toolbar, detached while the window is active.
    HIMC imeContext_ = nullptr, toolbarImeContext_ = nullptr;
};
