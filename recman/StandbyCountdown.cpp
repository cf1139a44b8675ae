#include "StandbyCountdown.h"
#include <commctrl.h>
#include <cstdio>
#include "ManagerStrings.h"

namespace {

const char kViewerWindowClass[] = "Halyard_VideoWindowClass";
const char kClass[] = "GrenloStandbyCountdown";
const int kProgressId = 1003, kRemainingId = 1004, kActionId = 1025;

// The running dialog's cancel flag, set by the thread's keyboard hook.
volatile LONG *g_cancelFlag = nullptr;
HHOOK g_hook = nullptr;

bool ViewerWindowExists()
{
    return FindWindowA(kViewerWindowClass, nullptr) != nullptr;
}

}  // namespace

LRESULT CALLBACK CStandbyCountdownDlg::KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && g_cancelFlag) InterlockedExchange(g_cancelFlag, 1);
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

CStandbyCountdownDlg::CStandbyCountdownDlg()
{
    hook_ = SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId());
    g_hook = hook_;
    g_cancelFlag = &cancel_;
}

CStandbyCountdownDlg::~CStandbyCountdownDlg()
{
    if (hook_) UnhookWindowsHookEx(hook_);
    if (g_cancelFlag == &cancel_) {
        g_cancelFlag = nullptr;
        g_hook = nullptr;
    }
    if (hwnd) {
        if (GetCapture() == hwnd) ReleaseCapture();
        HWND w = hwnd;
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        hwnd = nullptr;
        DestroyWindow(w);
    }
    if (ownerDisabled_ && owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
    if (font_) DeleteObject(font_);
}

bool CStandbyCountdownDlg::Create(int action, HWND owner)
{
    static const unsigned kActions[] = {IDS_HIBERNATE, IDS_SUSPEND,  IDS_REBOOT,
                                        IDS_SHUTDOWN,  IDS_POWEROFF, IDS_LOGOFF};
    viewerAtStart_ = ViewerWindowExists();
    owner_ = owner;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        ownerDisabled_ = true;
    }
    HINSTANCE module = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    ::RegisterClassA(&wc);
    int width = 360, height = 150;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kClass, ManagerString(IDS_PROGRAM_NAME),
                  WS_POPUP | WS_CAPTION, x, y, width, height, owner, nullptr, module)) {
        if (ownerDisabled_) EnableWindow(owner, TRUE);
        ownerDisabled_ = false;
        return false;
    }
    font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    auto child = [&](const char *cls, const char *text, DWORD style, int cx, int cy, int w, int h,
                     int id) {
        HWND c =
            CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, cx, cy, w, h, hwnd,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
        if (c && font_) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return c;
    };
    const char *actionText = action >= 0 && action <= 5 ? ManagerString(kActions[action]) : "";
    action_ = child("STATIC", actionText, SS_LEFT, 12, 10, 330, 18, kActionId);
    progress_ = child(PROGRESS_CLASSA, "", 0, 12, 34, 250, 18, kProgressId);
    remaining_ = child("STATIC", "", SS_RIGHT, 268, 34, 74, 18, kRemainingId);
    child("STATIC",
          UiLabel("Any mouse or keyboard input cancels.",
                  "マウス操作、もしくはキーボード操作でキャンセルします。")
              .c_str(),
          SS_LEFT, 12, 64, 330, 36, -1);
    SetRange(0, 20);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd);
    SetCapture(hwnd);
    // Input that was already waiting does not count.
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {}
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
    InterlockedExchange(&cancel_, 0);
    GetCursorPos(&cursor_);
    return true;
}

void CStandbyCountdownDlg::SetRange(int start, int end)
{
    start_ = start;
    end_ = end;
    position_ = start;
    if (progress_) {
        SendMessageA(progress_, PBM_SETRANGE32, start, end);
        SendMessageA(progress_, PBM_SETSTEP, step_, 0);
        SendMessageA(progress_, PBM_SETPOS, start, 0);
    }
    SetRemaining(end - start);
}

void CStandbyCountdownDlg::SetRemaining(int seconds)
{
    if (seconds == shownSeconds_) return;
    shownSeconds_ = seconds;
    if (!remaining_) return;
    char text[64];
    snprintf(text, sizeof text, ManagerString(IDS_COUNTDOWN), seconds);
    SetWindowTextA(remaining_, text);
}

std::string CStandbyCountdownDlg::RemainingText() const
{
    char text[64] = {0};
    if (remaining_) GetWindowTextA(remaining_, text, sizeof text);
    return text;
}

std::string CStandbyCountdownDlg::ActionText() const
{
    char text[128] = {0};
    if (action_) GetWindowTextA(action_, text, sizeof text);
    return text;
}

int CStandbyCountdownDlg::Tick()
{
    int previous = position_;
    position_ = previous + step_;
    if (progress_) SendMessageA(progress_, PBM_STEPIT, 0, 0);
    SetRemaining(end_ - position_);
    POINT p;
    if (GetCursorPos(&p) && (p.x != cursor_.x || p.y != cursor_.y)) Cancel();
    if (!viewerAtStart_ && !cancelled_ && ViewerWindowExists()) Cancel();
    return position_;
}

bool CStandbyCountdownDlg::TakeCancel()
{
    if (!viewerAtStart_ && !cancelled_ && ViewerWindowExists()) Cancel();
    return InterlockedExchange(&cancel_, 0) != 0;
}

void CStandbyCountdownDlg::Cancel()
{
    if (cancelled_) return;
    if (hwnd) {
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (GetCapture() == hwnd) ReleaseCapture();
        ShowWindow(hwnd, SW_HIDE);
    }
    cancelled_ = true;
    InterlockedExchange(&cancel_, 1);
}

LRESULT CStandbyCountdownDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE) {
        POINT p;
        GetCursorPos(&p);
        if (p.x != cursor_.x || p.y != cursor_.y) Cancel();
        return 0;
    }
    if ((message > WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) ||
        (message >= WM_KEYFIRST && message <= WM_KEYLAST)) {
        Cancel();
        return 0;
    }
    if (message == WM_CLOSE) {
        Cancel();
        return 0;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}
