/*
 * Runs a cancellable countdown in a modeless dialog; the owner drives it by calling Tick for each
 * step and TakeCancel to learn of a cancel. Two flags work together: cancel_ is the signal, which
 * the keyboard hook may set and TakeCancel clears, while cancelled_ stays set once Cancel has
 * hidden the window. The hook only raises the signal, and the next Tick or TakeCancel turns it
 * into a full Cancel. The hook reaches its dialog through file-level globals, so they serve the
 * dialog constructed last.
 */
#include "StandbyCountdown.h"
#include <commctrl.h>
#include <cstdio>
#include "ManagerStrings.h"

namespace {

const char kViewerWindowClass[] = "Halyard_VideoWindowClass";
const int kTemplate = 101, kProgressId = 1003, kRemainingId = 1004, kActionId = 1025;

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
    // A negative code must be passed on without being processed. Only the flag is set here; the
    // window work waits for Tick or TakeCancel.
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
    // The globals are cleared only while they still point at this object, so that a later dialog's
    // hook keeps its flag.
    if (g_cancelFlag == &cancel_) {
        g_cancelFlag = nullptr;
        g_hook = nullptr;
    }
    if (hwnd) {
        if (GetCapture() == hwnd) ReleaseCapture();
        HWND w = hwnd;
        // With the pointer cleared, the messages sent during DestroyWindow find no object in
        // DialogProc.
        SetWindowLongPtrA(w, DWLP_USER, 0);
        hwnd = nullptr;
        DestroyWindow(w);
    }
    if (ownerDisabled_ && owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
}

bool CStandbyCountdownDlg::Create(int action, HWND owner)
{
    static const unsigned kActions[] = {IDS_HIBERNATE, IDS_SUSPEND,  IDS_REBOOT,
                                        IDS_SHUTDOWN,  IDS_POWEROFF, IDS_LOGOFF};
    // A viewer that is already up must not cancel; only one that appears later does.
    viewerAtStart_ = ViewerWindowExists();
    owner_ = owner;
    // Only an owner that was enabled is disabled and noted, so the destructor does not enable a
    // window that something else had disabled.
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        ownerDisabled_ = true;
    }
    HINSTANCE module = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    // WM_INITDIALOG arrives inside the create call and sets hwnd, which the lines after it rely
    // on.
    const DLGTEMPLATE *t = ManagerDialogTemplate(kTemplate);
    if (!t || !CreateDialogIndirectParamA(module, t, owner, DialogProc,
                                          reinterpret_cast<LPARAM>(this))) {
        hwnd = nullptr;
        if (ownerDisabled_) EnableWindow(owner, TRUE);
        ownerDisabled_ = false;
        return false;
    }
    SetWindowTextA(hwnd, ManagerString(IDS_PROGRAM_NAME));
    action_ = GetDlgItem(hwnd, kActionId);
    progress_ = GetDlgItem(hwnd, kProgressId);
    remaining_ = GetDlgItem(hwnd, kRemainingId);
    // The action is an index into kActions, so 3 shows the shutdown text; a value outside 0..5
    // shows an empty one.
    if (action_)
        SetWindowTextA(action_, action >= 0 && action <= 5 ? ManagerString(kActions[action]) : "");
    SetRange(0, 20);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd);
    // Capture brings the mouse messages here from outside the dialog as well; movement over other
    // programs' windows is caught by the cursor check in Tick.
    SetCapture(hwnd);
    // Input that was already waiting does not count.
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {}
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
    // Removing waiting key messages runs the keyboard hook, which sets the flag, so it is cleared
    // only after both loops. The cursor position taken next is the reference for later move
    // checks.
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
    // Setting the text again only when the number changes spares a redraw; shownSeconds_ starts at
    // -1, so the first value of a normal range is written.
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

// With the range 0..20 the first call moves the position to 1 and shows 19, and the twentieth
// shows 0. Nothing stops at the end and the step counts even when cancelled, so the caller
// compares the result with RangeEnd() and checks for a cancel.
int CStandbyCountdownDlg::Tick()
{
    if (cancel_ && !cancelled_) Cancel();  // a key the thread's hook saw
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
    if (cancel_ && !cancelled_) Cancel();
    if (!viewerAtStart_ && !cancelled_ && ViewerWindowExists()) Cancel();
    // Reading and clearing in one step keeps a key press from being lost in between. Cancelled()
    // reads the same flag and is false after this call.
    return InterlockedExchange(&cancel_, 0) != 0;
}

void CStandbyCountdownDlg::Cancel()
{
    if (cancelled_) return;
    if (hwnd) {
        // The window is only hidden here; the destructor destroys it and enables the owner.
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (GetCapture() == hwnd) ReleaseCapture();
        ShowWindow(hwnd, SW_HIDE);
    }
    cancelled_ = true;
    InterlockedExchange(&cancel_, 1);
}

INT_PTR CALLBACK CStandbyCountdownDlg::DialogProc(HWND dlg, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dlg, DWLP_USER, lParam);
        reinterpret_cast<CStandbyCountdownDlg *>(lParam)->hwnd = dlg;
        SetFocus(dlg);  // keys come to the dialog itself
        // FALSE keeps the dialog manager from moving the focus to a control.
        return FALSE;
    }
    auto *self = reinterpret_cast<CStandbyCountdownDlg *>(GetWindowLongPtrA(dlg, DWLP_USER));
    // Messages that come before WM_INITDIALOG find a null pointer and get the default handling.
    return self && self->OnMessage(message);
}

// Mouse and key messages cancel (a move only when the cursor really moved); so do the close and
// the dialog's own keys.
bool CStandbyCountdownDlg::OnMessage(UINT message)
{
    // Windows also sends WM_MOUSEMOVE when the cursor stands still, for instance when a window
    // appears under it, hence the comparison with the position from Create.
    if (message == WM_MOUSEMOVE) {
        POINT p;
        GetCursorPos(&p);
        if (p.x != cursor_.x || p.y != cursor_.y) Cancel();
        return true;
    }
    if ((message > WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) ||
        (message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_CLOSE) {
        Cancel();
        return true;
    }
    if (message == WM_COMMAND) {
        Cancel();
        return true;
    }
    return false;
}
