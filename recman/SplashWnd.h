// The start-up splash shown while the monitor prepares the card: a picture with a status line.
#pragma once
#include <windows.h>
#include <string>
#include "BaseWnd.h"

class CSplashWnd : public CBaseWnd {
public:
    // The process-wide splash flag (the "SplashScreen" option).
    static void SetEnabled(bool on) { enabled_ = on; }
    static bool Enabled() { return enabled_; }
    // Shows the splash over owner when the flag is set and none is shown.
    static void Show(HWND owner);
    // Replaces the status text and repaints at once (only while one is shown).
    static void SetText(const char *text);
    // Hides the splash on a key or a button press; true when the message was taken.
    static bool PreTranslate(const MSG &m);
    static CSplashWnd *Current() { return current_; }
    static void Hide();
    const std::string &Text() const { return text_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CSplashWnd() = default;
    ~CSplashWnd() override;
    void Paint(HDC dc);

    std::string text_;
    HBITMAP picture_ = nullptr;  // bitmap 119
    static bool enabled_;
    static CSplashWnd *current_;
};
