/*
 * Collects desktop chores: message pumping, the tray icon, copy-data messages, foreground
 * activation, window placement, and shared colours and cursors. The tray functions share
 * NotifyTray, and both foreground functions can go through SetForegroundUnlocked. Colours, cursors
 * and the busy count are plain globals; LoadSystemColours and LoadBusyCursors have to run before
 * the values they fill are used.
 */
#include "WindowHelpers.h"
#include "TextHelpers.h"
#include <mmsystem.h>
#include <shellapi.h>

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void PumpMessages(DWORD milliseconds)
{
    PumpMessages();
    if (milliseconds == 0xFFFFFFFF) return;
    DWORD start = timeGetTime();
    for (;;) {
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32
        // milliseconds.
        DWORD passed = timeGetTime() - start;
        if (passed >= milliseconds) return;
        // Sleeps until a message arrives or the remaining time is over; the loop then measures
        // again. Time spent in handlers counts too, so a slow one can make the call last longer
        // than asked.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - passed, QS_ALLINPUT);
        PumpMessages();
    }
}

static bool NotifyTray(DWORD action, HWND window, UINT flags, HICON icon, const char *tip,
                       UINT callbackMessage)
{
    NOTIFYICONDATAA data{};
    // The first record size: every shell version takes it, and its tip holds 64 bytes.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    // The shell identifies an icon by window and number together, so adding, changing and deleting
    // must use the same pair.
    data.uID = 1;
    data.uFlags = flags;
    data.uCallbackMessage = callbackMessage;
    data.hIcon = icon;
    CopyText(data.szTip, 64, tip ? tip : "");
    return Shell_NotifyIconA(action, &data) != FALSE;
}

bool AddTrayIcon(HWND window, bool add, HICON icon, const char *tip, UINT callbackMessage)
{
    return NotifyTray(add ? NIM_ADD : NIM_DELETE, window, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon,
                      tip, callbackMessage);
}

bool ModifyTrayIcon(HWND window, HICON icon, const char *tip)
{
    // The 0 is ignored because NIF_MESSAGE is not set, and the icon keeps the callback message it
    // was added with.
    return NotifyTray(NIM_MODIFY, window, NIF_ICON | NIF_TIP, icon, tip, 0);
}

LRESULT SendCopyData(HWND target, HWND sender, ULONG_PTR dwData, DWORD byteCount, const void *data)
{
    if (!IsWindow(target)) return 0;
    COPYDATASTRUCT cds;
    cds.dwData = dwData;
    cds.cbData = byteCount;
    cds.lpData = const_cast<void *>(data);
    // SendMessageA returns only after the target has handled the message, so the structure can
    // live on the stack and data need only last for this call.
    return SendMessageA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&cds));
}

static bool IsWindows98()
{
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&vi)) return false;
#pragma GCC diagnostic pop
    return vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && vi.dwMajorVersion == 4 &&
           vi.dwMinorVersion == 10;
}

// Runs SetForegroundWindow with the foreground-lock time-out at 0, then restores it.
static bool SetForegroundUnlocked(HWND window)
{
    DWORD timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    bool ok = SetForegroundWindow(window) != FALSE;
    // This setting takes the number itself in the pointer argument, not its address. The final 0
    // leaves the user profile unwritten.
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<void *>(static_cast<UINT_PTR>(timeout)), 0);
    return ok;
}

bool SetForegroundWindowNoLock(HWND window)
{
    if (IsWindows98()) return SetForegroundUnlocked(window);
    return SetForegroundWindow(window) != FALSE;
}

void ForceForegroundWindow(HWND window)
{
    DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    // Nothing happens without a foreground window, for an invalid window, or when one thread owns
    // both: a thread cannot be attached to itself.
    if (!foregroundThread || !windowThread || foregroundThread == windowThread) return;
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    SetForegroundUnlocked(window);
    // Detaching ends the shared input state, which would otherwise tie the two threads' focus and
    // key state together.
    AttachThreadInput(windowThread, foregroundThread, FALSE);
}

void EnsureWindowOnMonitor(HWND window)
{
    RECT rc;
    // A window that overlaps a monitor even partly stays where it is.
    if (!GetWindowRect(window, &rc) || MonitorFromRect(&rc, MONITOR_DEFAULTTONULL)) return;
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void GetChildWindowRect(HWND window, RECT *rect)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Going through screen coordinates leaves out the window's own border. A client area 100 wide
    // starting at x 20 in the parent gives left 20 and right 119.
    ScreenToClient(GetParent(window), &origin);
    rect->left = origin.x;
    rect->top = origin.y;
    rect->right = origin.x + client.right - 1;
    rect->bottom = origin.y + client.bottom - 1;
}

// Zero, which is black, until loaded; a later change of the system colours shows only after
// loading again.
COLORREF ColourButtonText, ColourGrayText, ColourButtonFace, ColourButtonShadow,
    ColourButtonHighlight;

void LoadSystemColours()
{
    ColourButtonText = GetSysColor(COLOR_BTNTEXT);
    ColourGrayText = GetSysColor(COLOR_GRAYTEXT);
    ColourButtonFace = GetSysColor(COLOR_BTNFACE);
    ColourButtonShadow = GetSysColor(COLOR_BTNSHADOW);
    ColourButtonHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
}

HCURSOR ArrowCursor, WaitCursor;
int BusyCount;

void LoadBusyCursors()
{
    // These are shared system cursors, so they are not destroyed.
    ArrowCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    WaitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
}

static void ShowBusyCursor()
{
    SetCursor(BusyCount > 0 ? WaitCursor : ArrowCursor);
}

void EnterBusySection()
{
    // Sections nest: after two entries the first leave brings the count to 1 and the hourglass
    // stays. Every entry needs its own leave.
    ++BusyCount;
    ShowBusyCursor();
}

void LeaveBusySection()
{
    --BusyCount;
    ShowBusyCursor();
}
