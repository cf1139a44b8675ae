// The countdown before the power action after the last recording: any mouse or keyboard input,
// or the viewer's video window coming up, cancels it. A modeless dialog on template 101
// (progress 1003, remaining time 1004, action 1025 and the fixed line).
#pragma once
#include <windows.h>
#include <string>

class CStandbyCountdownDlg {
public:
    // Installs the keyboard hook of the creating thread.
    CStandbyCountdownDlg();
    // Removes the hook, destroys the window and enables the owner it disabled.
    ~CStandbyCountdownDlg();
    CStandbyCountdownDlg(const CStandbyCountdownDlg &) = delete;
    CStandbyCountdownDlg &operator=(const CStandbyCountdownDlg &) = delete;

    // The dialog for a power action (0 hibernate .. 5 log off), shown topmost with the mouse
    // captured; false when it cannot be created.
    bool Create(int action, HWND owner);
    // The progress range and the remaining-time text.
    void SetRange(int start, int end);
    // One step; the new position. The cursor having moved since the last look cancels.
    int Tick();
    // The cancel flag, cleared by the call.
    bool TakeCancel();
    bool Cancelled() const { return cancel_ != 0; }
    int Position() const { return position_; }
    int RangeEnd() const { return end_; }
    std::string RemainingText() const;
    std::string ActionText() const;
    HWND Window() const { return hwnd; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnMessage(UINT message);
    void Cancel();
    void SetRemaining(int seconds);
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;
    HWND progress_ = nullptr, remaining_ = nullptr, action_ = nullptr;
    HWND owner_ = nullptr;
    bool ownerDisabled_ = false;
    bool viewerAtStart_ = false;
    int start_ = 0, end_ = 20, step_ = 1, position_ = 0;
    int shownSeconds_ = -1;
    POINT cursor_ = {0, 0};
    volatile LONG cancel_ = 0;
    bool cancelled_ = false;  // once cancelled, input no longer counts
    HHOOK hook_ = nullptr;
};
