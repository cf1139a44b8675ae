/*
 * Records queued schedule items one after another by driving a separate viewer program through
 * window messages, named events and a temporary copy of each item's parameter file. Queue fills
 * the queue and arms a waitable timer; when it fires, StartScheduledRecording is to run, which
 * closes competing programs, starts the viewer if needed and sends the request. Poll then notices
 * the end, and FinishScheduledRecording judges the outcome, writes the result and either arms the
 * next item or goes on to the power action. These steps share current_, busy_ and running_. The
 * power action is preceded by a countdown that user activity or new work cancels.
 */
#include "engine.h"
#include <shellapi.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include "binding.h"
#include "listwnd.h"
#include "process.h"
#include "sheetutil.h"
#include "timing.h"
#include "HelperLibrary.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {
namespace {

// The viewer counts as present while a window of this class exists; starting, polling and the
// outcome query find it by this name.
const char kVideoClass[] = "Halyard_VideoWindowClass";

// Log texts: two full-width spaces (code page 932) in front.
const char kStartText[] =
    " [ \x97\x5c\x96\xf1\x8f\x88\x97\x9d\x82\xf0\x8e\xc0\x8d\x73\x82\xb5\x82\xdc\x82\xb7 ]";
const char kViewerFailedText[] = "\x81\x40\x81\x40HALYARD\x82\xcc\x8b\x4e\x93\xae\x82\xc9\x8e\xb8"
                                 "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
const char kNotStartedText[] = "\x81\x40\x81\x40\x98\x5e\x89\xe6\x82\xf0\x8a\x4a\x8e\x6e\x82\xc5"
                               "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
const char kPowerSkippedText[] =
    "\x81\x40\x81\x40\x8e\x9f\x82\xcc\x97\x5c\x96\xf1\x82\xdc\x82\xc5"
    "\x82\xcc\x8e\x9e\x8a\xd4\x82\xaa\x92\x5a\x82\xa2\x82\xbd\x82\xdf"
    "\x93\x64\x8c\xb9\x8f\xf3\x91\xd4\x82\xcc\x95\xcf\x8d\x58\x82\xf0"
    "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b\x82\xb5\x82\xdc\x82\xb7";
const char kViewText[] = "\x81\x40\x81\x40\x8e\x8b\x92\xae\x82\xb5\x82\xdc\x82\xb7";

void RealPowerAction(int action)
{
    // Both SetSystemPowerState and the ExitWindowsEx calls below need this privilege enabled in
    // the process token.
    EnableProcessPrivilege("SeShutdownPrivilege", true);
    switch (action) {
    // The first argument selects the state: FALSE hibernates, TRUE in the next case suspends.
    case 0: SetSystemPowerState(FALSE, FALSE); break;
    case 1: SetSystemPowerState(TRUE, FALSE); break;
    case 2: ExitWindowsEx(EWX_REBOOT, 0); break;
    case 3: ExitWindowsEx(EWX_SHUTDOWN, 0); break;
    case 4: ExitWindowsEx(EWX_POWEROFF, 0); break;
    default: break;
    }
}

// Not null at any time, because SetPowerActionFn puts the real action back when given null, so
// ExecutePowerAction calls it unchecked.
PowerActionFn g_power = RealPowerAction;
TrayStateFn g_tray = nullptr;

void ShowTrayState(int state)
{
    if (g_tray) g_tray(state);
}

DWORD ReadManagerSetting(const char *name, DWORD def)
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", KEY_READ, false);
    return key.GetDword("", name, def);
}

void NotifyStreamServer()
{
    HKEY key;
    // The key is opened, not created: where it does not exist the function returns at once and the
    // one second pause is saved too.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Tessrik\\StreamServer\\LiveNotify", 0,
                      KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD all = 0xFFFFFFFF;
    char name[32];
    snprintf(name, sizeof name, "Refresh%d", 1);
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&all, sizeof all);
    RegCloseKey(key);
    Sleep(1000);
}

void CloseIdleRecordingManager()
{
    if (!FindWindowA(nullptr, "Grenlo")) return;
    // The mere existence of this event means a recording is running; its signal state is not
    // looked at. The manager is then left open.
    HANDLE busy = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
    if (busy) {
        CloseHandle(busy);
        return;
    }
    if (HWND w = FindWindowA(nullptr, "Grenlo MainWindow")) {
        POINT pt;
        GetCursorPos(&pt);
        // The cursor position goes along because WM_SYSCOMMAND carries screen coordinates in
        // lParam. The timeout keeps a hung window from holding up the recording for more than 5
        // seconds.
        SendMessageTimeoutA(w, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(pt.x, pt.y), SMTO_NORMAL, 5000,
                            nullptr);
        Sleep(500);
    }
}

// Waits while the window exists, up to `times` steps of ms each; true when it went.
bool WaitWindowGone(HWND window, int times, DWORD ms)
{
    for (int i = 0; i < times && IsWindow(window); ++i) Sleep(ms);
    return !IsWindow(window);
}

// The media suite holds the card while it captures: its file-name dialog is confirmed, then the
// suite is closed.
void CloseMediaSuite()
{
    HWND suite = FindWindowA("PAVILO_MAIN_CLASS", nullptr);
    if (!suite) return;
    HWND dialog = FindWindowW(nullptr, L"キャプチャファイル名の入力");
    if (dialog && GetWindow(dialog, GW_OWNER) == suite) {
        SetForegroundWindow(dialog);
        // The dialog first gets 10 steps of 500 ms, 5 seconds in all, to go away by itself. Its
        // owner is tested again after the wait, so that IDOK goes only to a dialog still belonging
        // to the suite.
        if (!WaitWindowGone(dialog, 10, 500) && GetWindow(dialog, GW_OWNER) == suite) {
            SendMessageTimeoutA(dialog, WM_COMMAND, IDOK, 0, SMTO_NORMAL, 5000, nullptr);
            WaitWindowGone(dialog, 5, 1000);
        }
    }
    SetForegroundWindow(suite);
    SendMessageTimeoutA(suite, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, nullptr);
    // Waits up to 5 seconds for the suite to go, then carries on whether it went or not.
    for (int i = 0; i < 10 && FindWindowA("PAVILO_MAIN_CLASS", nullptr); ++i) Sleep(500);
}

// The Lumio preview program's preview window ("プレビュー..." owned by its main window) is closed.
BOOL CALLBACK ClosePreviewWindow(HWND window, LPARAM closed)
{
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    HWND owner = GetWindow(window, GW_OWNER);
    char ownerClass[64] = {};
    if (owner) GetClassNameA(owner, ownerClass, sizeof ownerClass);
    // Only the first five characters of the title count, which is the whole prefix; what follows
    // it may vary. TRUE keeps EnumWindows going to the next window, FALSE below stops it after the
    // first match.
    if (wcsncmp(title, L"プレビュー", 5) != 0 || strcmp(ownerClass, "Lumio_PreviewWindow") != 0)
        return TRUE;
    // Posting does not wait for the window to react, so CloseLumioPreview pauses for 5 seconds
    // once a preview was found.
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    *(bool *)closed = true;
    return FALSE;
}

void CloseLumioPreview()
{
    if (!FindWindowA("Lumio_PreviewWindow", nullptr)) return;
    bool closed = false;
    EnumWindows(ClosePreviewWindow, (LPARAM)&closed);
    if (closed) Sleep(5000);
}

void CloseVantrel()
{
    CUtilityBinding utility;
    if (utility.Load()) utility.CloseVantrel();
}

const char *PowerText(int action)
{
    // The order must match the action numbers in RealPowerAction, since the action is the index.
    static const char *const texts[] = {
        "  \x8b\x78\x8e\x7e\x8f\xf3\x91\xd4\x82\xc9\x88\xda\x8d\x73\x82\xb5\x82\xdc\x82\xb7",
        "  "
        "\x83\x58\x83\x5e\x83\x93\x83\x6f\x83\x43\x83\x82\x81\x5b\x83\x68\x82\xd6\x88\xda"
        "\x8d\x73\x82\xb5\x82\xdc\x82\xb7",
        "  \x8d\xc4\x8b\x4e\x93\xae\x82\xb5\x82\xdc\x82\xb7",
        "  Windows\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7",
        "  \x83\x70\x83\x8f\x81\x5b\x83\x49\x83\x74\x82\xb5\x82\xdc\x82\xb7"};
    return action >= 0 && action <= 4 ? texts[action] : "";
}

}  // namespace

namespace {

// The power countdown dialog (template 138): progress bar 1313, the action's text 1314, the
// seconds left 1315.
struct CPowerCountdownDlg {
    HWND window = nullptr;
    // Cursor position in screen coordinates when the countdown began; any other position counts as
    // a user's move.
    POINT noted = {};
    DWORD start = 0;
    int seconds = 0;
    // cancelled outranks done when both are set; first marks the tick that still has to take the
    // foreground.
    bool cancelled = false, done = false, first = true;
    // May be null; then no check for newly queued items is made.
    const CRecordingEngine *engine = nullptr;
};
// Points to a local of ShowPowerCountdown and is set only while that function runs, which also
// makes it the mark that a countdown is on screen.
CPowerCountdownDlg *g_countdown = nullptr;
const char kCountdownClass[] = "Halvik_PowerCountdown";

void ShowSecondsLeft(HWND window, int left)
{
    wchar_t text[32];
    _snwprintf(text, 32, L"%d \u79d2\u5f8c", left);
    // _snwprintf leaves the text unterminated when it fills the buffer, hence the explicit end.
    text[31] = 0;
    SetDlgItemTextW(window, 1315, text);
}

void CountdownTick(CPowerCountdownDlg *c)
{
    if (c->first) {
        c->first = false;
        SetForegroundWindow(c->window);
        SetFocus(c->window);
    }
    POINT now = {};
    GetCursorPos(&now);
    if (now.x != c->noted.x || now.y != c->noted.y) c->cancelled = true;
    // Polling the key states catches input that goes to other windows or to the dialog's controls
    // and so does not reach CountdownProc. Bit 0x8000 means down now, bit 1 pressed since the last
    // query; codes from 1 up include the mouse buttons.
    for (int key = 1; key < 256 && !c->cancelled; ++key)
        if (GetAsyncKeyState(key) & 0x8001) c->cancelled = true;
    if (HANDLE busy = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ")) {
        CloseHandle(busy);
        c->cancelled = true;
    }
    // Queue on an idle engine sets busy_ at once, so a new item cancels the countdown by the next
    // tick.
    if (c->engine && c->engine->Busy()) c->cancelled = true;
    if (c->cancelled) return;
    // The unsigned difference stays right when the millisecond counter wraps: start 0xFFFFFE00 and
    // now 0x300 give 1280 ms, so 1 second.
    const int elapsed = (int)((timeGetTime() - c->start) / 1000);
    SendDlgItemMessageA(c->window, 1313, PBM_SETPOS, (WPARAM)elapsed, 0);
    ShowSecondsLeft(c->window, c->seconds - elapsed > 0 ? c->seconds - elapsed : 0);
    // Strictly greater, so the display reaches 0 before the end: with 20 seconds, 0 is shown at
    // elapsed 20 and the countdown is done at 21.
    if (elapsed > c->seconds) c->done = true;
}

INT_PTR CALLBACK CountdownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CPowerCountdownDlg *c = g_countdown;
    // While CreateDialogParamA is still running g_countdown is null, so the messages of creation
    // get default handling.
    if (!c || c->window != hwnd) return FALSE;
    if (msg == WM_MOUSEMOVE) {
        // A move message where the cursor already was is the system's own (a window appearing
        // under the cursor); only a real move cancels.
        POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        // The message holds client coordinates, taken as signed because they can be negative,
        // while noted is in screen coordinates.
        ClientToScreen(hwnd, &at);
        if (at.x != c->noted.x || at.y != c->noted.y) c->cancelled = true;
        return TRUE;
    }
    // WM_MOUSEFIRST equals WM_MOUSEMOVE, handled above, so the range starts one later: 0x201 to
    // 0x20A are the buttons and the wheel, 0x100 to 0x108 the keyboard.
    if ((msg > WM_MOUSEFIRST && msg <= WM_MOUSEFIRST + 10) ||
        (msg >= WM_KEYFIRST && msg <= WM_KEYFIRST + 8)) {
        c->cancelled = true;
        return TRUE;
    }
    if (msg == WM_TIMER && wParam == 1) {
        CountdownTick(c);
        return TRUE;
    }
    return msg == WM_CLOSE;  // only the countdown ends it
}

// Dialog 138 in the window class "Halvik_PowerCountdown" (the template names it).
HWND CreateCountdownWindow(int action, int seconds)
{
    // The class is registered once per process; a failed registration leaves this false and is
    // tried again at the next countdown.
    static bool registered = false;
    HMODULE module = ResourceModule();
    if (!registered) {
        WNDCLASSA wc = {};
        // A class of its own for a dialog must pass its messages to DefDlgProc and reserve
        // DLGWINDOWEXTRA bytes, or the dialog manager cannot work with it.
        wc.lpfnWndProc = DefDlgProcA;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = module;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = kCountdownClass;
        registered = RegisterClassA(&wc) != 0;
    }
    // The progress bar's class has to exist before the template is instantiated, otherwise
    // creating the dialog fails.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HWND w = CreateDialogParamA(module, MAKEINTRESOURCEA(138), nullptr, CountdownProc, 0);
    if (!w) return nullptr;
    SetWindowTextA(w, "HALYARD Trel.");
    SetDlgItemTextA(w, 1314, (std::string(PowerText(action)) + "...").c_str());
    // The range runs from 0 to the number of seconds, so CountdownTick can set the elapsed seconds
    // as the position unscaled.
    SendDlgItemMessageA(w, 1313, PBM_SETRANGE32, 0, (LPARAM)seconds);
    ShowSecondsLeft(w, seconds);
    return w;
}

// A start that failed may have left the item's output made and empty: it goes, with a log line.
void RemoveEmptyOutput(const char *output, bool existedBefore)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Nothing is deleted unless the file is new since the start and both halves of its size are
    // zero; a file that was there before stays, even an empty one.
    if (existedBefore || !output[0] ||
        !GetFileAttributesExA(output, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.nFileSizeLow || data.nFileSizeHigh)
        return;
    if (!DeleteFileA(output)) return;
    std::string line = std::string(" the empty output of the failed start was removed: ") + output;
    CSchedulerLog::WriteLine(line.c_str());
}

// The code the viewer wrote into the parameter copy of this run; empty when none.
std::string ViewerWrittenCode(const std::string &copy)
{
    if (copy.empty()) return "";
    char code[16] = {};
    // The empty default keeps "nothing written" apart from a written "0", a difference the verdict
    // in FinishScheduledRecording depends on.
    GetPrivateProfileStringA("RESULT", "KOVCODE", "", code, sizeof code, copy.c_str());
    return code;
}

// A listed item's job starts within 300 seconds (or started up to 10 seconds ago).
bool NextJobStartsSoon()
{
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    SYSTEMTIME now;
    GetLocalTime(&now);
    long long minute = 0;
    if (!FindNextJobStart(NextRunsOf(LoadScheduleItems(&store, &utility, now)), now, &minute))
        return false;
    // The job start comes in minutes and is compared in seconds on the same day count. For a job
    // at 20:00, 19:56:30 gives delta 210 and counts as soon; 20:00:10 gives -10 and still counts,
    // 20:00:11 no longer. The LL suffix keeps the product in 64 bits.
    const long long nowSecond =
        DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 86400LL + now.wHour * 3600 +
        now.wMinute * 60 + now.wSecond;
    const long long delta = minute * 60 - nowSecond;
    return delta >= -10 && delta <= 300;
}

}  // namespace

bool ShowPowerCountdown(int action, int seconds, const CRecordingEngine *engine)
{
    if (seconds <= 0) return true;  // nothing to count down: the action runs at once
    if (g_countdown) return false;  // one countdown at a time
    CPowerCountdownDlg c;
    c.seconds = seconds;
    c.engine = engine;
    c.window = CreateCountdownWindow(action, seconds);
    if (!c.window) return false;
    // Set before the window is shown, so that CountdownProc handles input from the first moment.
    g_countdown = &c;
    GetCursorPos(&c.noted);
    // Reading each key once discards its "pressed since the last query" bit; otherwise a key
    // pressed before the countdown would cancel it at the first tick.
    for (int key = 0; key < 256; ++key) GetAsyncKeyState(key);
    c.start = timeGetTime();
    SetWindowPos(c.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetTimer(c.window, 1, 1000, nullptr);
    while (!c.cancelled && !c.done && IsWindow(c.window)) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message is posted again so that the caller's own message loop sees it
                // too; the countdown counts as cancelled.
                PostQuitMessage((int)msg.wParam);
                c.cancelled = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        // Sleeps until a message arrives. The timer delivers one each second, so the loop
        // conditions are tested again even without input.
        WaitMessage();
    }
    KillTimer(c.window, 1);
    DestroyWindow(c.window);
    // Must be cleared before c goes out of scope.
    g_countdown = nullptr;
    return c.done && !c.cancelled;
}

HWND PowerCountdownWindow()
{
    return g_countdown ? g_countdown->window : nullptr;
}

const char *PowerActionText(int action)
{
    return PowerText(action);
}

int StandbyMarginSeconds()
{
    const DWORD margin = ReadManagerSetting("StandbyMargin", 20);
    // A margin of 0 gives 20, values from 1 to 3600 pass unchanged, and larger ones are cut: 5000
    // becomes 3600.
    return margin && margin <= 3600 ? (int)margin : margin ? 3600 : 20;
}

void SetTrayStateFn(TrayStateFn fn)
{
    g_tray = fn;
}

void SetPowerActionFn(PowerActionFn fn)
{
    g_power = fn ? fn : RealPowerAction;
}
void ExecutePowerAction(int action)
{
    // Other values are ignored here, so the installed function sees only 0 to 4.
    if (action >= 0 && action <= 4) g_power(action);
}

ViewerRecordingRequest BuildViewerRequest(const ScheduleRecord &r, int jobId, const char *paramCopy)
{
    ViewerRecordingRequest q;
    // The whole structure goes to another process, so it is zeroed first and the bytes after the
    // file name are defined.
    memset(&q, 0, sizeof q);
    q.jobId = jobId;
    // inputSourceType maps to the pair input and band: 1 gives 1 and 0, 2 gives 2 and 1, 3 gives 2
    // and 2, anything else 0 and 0.
    q.input = r.inputSourceType == 1 ? 1 : r.inputSourceType == 2 || r.inputSourceType == 3 ? 2 : 0;
    q.band = r.inputSourceType == 2 ? 1 : r.inputSourceType == 3 ? 2 : 0;
    q.channel = r.channelNumber;
    q.audio = (int32_t)r.audioType;
    q.overlay = r.overlay;
    q.recordWithViewer = r.taskType == 4 ? 1 : 0;
    q.mute = r.mute;
    CopyText(q.paramFile, sizeof q.paramFile, paramCopy ? paramCopy : "");
    q.taskType = (int32_t)r.taskType;
    return q;
}

DWORD ViewerRequestCode(const ScheduleRecord &r)
{
    // Task type 5 is tested first and overrides the format, which only picks the code of the other
    // tasks.
    if (r.taskType == 5) return 9;
    return r.formatType == 2 ? 3 : r.formatType == 3 ? 8 : 7;
}

bool WriteRecordingResult(const ScheduleRecord &r, int code, const SYSTEMTIME &now)
{
    SYSTEMTIME start = now;
    // An item of 23:30 that ends on the 5th at 00:10 has 0 < 23, so the date goes back to the 4th.
    // Subtracting in FILETIME units, 864000000000 of 100 ns to the day, carries over month and
    // year borders.
    if (now.wHour < r.startHour) {
        FILETIME ft;
        SystemTimeToFileTime(&now, &ft);
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime, t.HighPart = ft.dwHighDateTime;
        t.QuadPart -= 864000000000ull;
        ft.dwLowDateTime = t.LowPart, ft.dwHighDateTime = t.HighPart;
        FileTimeToSystemTime(&ft, &start);
    }
    // Set only after the conversion, which would overwrite the hour and minute.
    start.wHour = r.startHour, start.wMinute = r.startMinute;
    return WriteResultFile(start, code);
}

bool IsViewerRecordingElsewhere()
{
    // Opened, never created: creating the viewer's single-instance mutex would hold off a viewer
    // starting at that moment.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Halyard_CtrlWindowClass");
    if (!mutex) return false;
    CloseHandle(mutex);
    // A visible video window found from here means the viewer runs on this desktop, so it is not
    // elsewhere.
    HWND video = FindWindowA(kVideoClass, nullptr);
    if (video && IsWindowVisible(video)) return false;
    HANDLE recording = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (!recording) return false;
    bool signalled = WaitForSingleObject(recording, 0) == WAIT_OBJECT_0;
    CloseHandle(recording);
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_REC_STOP");
    if (stop) CloseHandle(stop);
    // The stop event only has to exist; its handle is already closed and serves as a flag here.
    return signalled && stop;
}

CRecordingEngine::CRecordingEngine()
{
    // FALSE makes the timer reset itself: one successful wait uses up the signal, so each arming
    // starts one item.
    timer_ = CreateWaitableTimerA(nullptr, FALSE, nullptr);
}

CRecordingEngine::~CRecordingEngine()
{
    if (recording_) CloseHandle(recording_);
    if (timer_) CloseHandle(timer_);
    for (auto &item : queue_) DeleteFileA(item.copy.c_str());
}

bool CRecordingEngine::Queue(const char *paramFile, int jobId, bool overlay, bool mute)
{
    // The copy lies beside the item's file: the viewer takes parameter files only from its
    // schedule folder.
    if (!paramFile || !*paramFile) return false;
    DWORD attributes = GetFileAttributesA(paramFile);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    char folder[MAX_PATH], temp[MAX_PATH];
    CopyText(folder, sizeof folder, paramFile);
    if (FindChar(folder, '\\')) {
        SplitAtLastBackslash(folder, nullptr, folder);
        AddTrailingBackslash(folder, sizeof folder);
    } else {
        CopyText(folder, sizeof folder, ".\\");
    }
    // With a unique number of 0 the call also creates the file. The copy therefore overwrites it,
    // and a failed copy has to delete it.
    if (!GetTempFileNameA(folder, "~tm", 0, temp)) return false;
    if (!CopyFileA(paramFile, temp, FALSE)) {
        DeleteFileA(temp);
        return false;
    }
    // A result left in the item's file by an earlier run is not this run's.
    WritePrivateProfileStringA("RESULT", nullptr, nullptr, temp);
    // A call with all names null flushes the cached profile, so the removal is in the file before
    // it is read below.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, temp);
    Item item;
    ReadParameterFile(&item.record, temp);
    // The caller's values replace whatever the parameter file gave.
    item.record.overlay = overlay, item.record.mute = mute;
    item.jobId = jobId;
    item.copy = temp;
    queue_.push_back(item);
    // While an item is in progress the new one just waits; FinishScheduledRecording arms it when
    // its turn comes.
    if (!busy_) ArmRecordingTimer(true);
    return true;
}

void CRecordingEngine::ArmRecordingTimer(bool useMargin)
{
    if (queue_.empty()) return;
    // The engine is busy from the arming on, not from the start of the recording, so a further
    // Queue call cannot arm the timer again and replace current_.
    busy_ = true;
    current_ = queue_.front();
    queue_.pop_front();
    LONGLONG ms = 100;
    if (useMargin) {
        ms = (LONGLONG)ReadManagerSetting("RecStartMargin", 5) * 1000;
        // Noted only for the first item of a run. Later items find the viewer still open from the
        // one before, and FinishScheduledRecording uses this to close only a viewer that was
        // absent at the beginning.
        viewerStarted_ = FindWindowA(kVideoClass, nullptr) == nullptr;
    }
    LARGE_INTEGER due;
    // A negative due time is relative and counts units of 100 ns: a margin of 5 seconds is 5000 ms
    // and gives -50000000.
    due.QuadPart = -ms * 10000;
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
}

bool CRecordingEngine::StartViewer(bool monitorOn, bool tv)
{
    std::string program = ApplicationFolder() + "Orvane.exe";
    std::string params = monitorOn ? " /monitor:on" : " /monitor:off";
    if (tv) params += " /TV";
    // ShellExecuteA reports success by a value above 32. That means launched, not ready;
    // StartScheduledRecording waits for the initialized event itself.
    return (INT_PTR)ShellExecuteA(nullptr, nullptr, program.c_str(), params.c_str(), nullptr,
                                  SW_SHOW) > 32;
}

bool CRecordingEngine::CloseViewer()
{
    HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_EXIT");
    if (!exitEvent) return false;
    // Opened before the exit is signalled: a viewer that quits fast could take the event with it,
    // and the wait would have nothing to open.
    HANDLE closed = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_CLOSED");
    SetEvent(exitEvent);
    CloseHandle(exitEvent);
    if (closed) {
        WaitForSingleObject(closed, 15000);
        CloseHandle(closed);
        Sleep(1000);
    } else {
        Sleep(3000);
    }
    return true;
}

void CRecordingEngine::StartScheduledRecording()
{
    CSchedulerLog::WriteLine(kStartText);
    {
        // An item file whose times cannot be recorded (passed, no length, out of range) fails
        // before anything is cleared or started.
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (const char *why = ItemTimesRefused(current_.record, now)) {
            CSchedulerLog::WriteLine(why);
            CSchedulerLog::WriteLine(kNotStartedText);
            FinishScheduledRecording(-1);
            return;
        }
    }
    NotifyStreamServer();
    CloseIdleRecordingManager();
    CloseMediaSuite();
    CloseLumioPreview();
    CloseVantrel();
    // Refers into current_, which FinishScheduledRecording may replace by arming the next item;
    // each call to it below is therefore followed by a return without using r again.
    const ScheduleRecord &r = current_.record;
    if (!FindWindowA(kVideoClass, nullptr)) {
        if (!StartViewer(r.formatType != 2, true)) {
            CSchedulerLog::WriteLine(kNotStartedText);
            FinishScheduledRecording(-1);
            return;
        }
        HANDLE initialised = nullptr;
        // Up to 20 seconds for the viewer to create the event, then up to 30 more for it to be
        // signalled.
        for (int i = 0; i < 20 && !initialised; ++i) {
            initialised = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_INITIALIZED");
            if (!initialised) Sleep(1000);
        }
        bool ready = initialised && WaitForSingleObject(initialised, 30000) == WAIT_OBJECT_0;
        if (initialised) CloseHandle(initialised);
        if (!ready) {
            CSchedulerLog::WriteLine(kNotStartedText);
            FinishScheduledRecording(-1);
            return;
        }
        Sleep(300);
    }
    HWND viewer = FindWindowA(kVideoClass, nullptr);
    if (!viewer) {
        CSchedulerLog::WriteLine(kViewerFailedText);
        CSchedulerLog::WriteLine(kNotStartedText);
        FinishScheduledRecording(-1);
        return;
    }
    ViewerRecordingRequest request = BuildViewerRequest(r, current_.jobId, current_.copy.c_str());
    COPYDATASTRUCT cds = {ViewerRequestCode(r), sizeof request, &request};
    if (r.taskType == 5) {
        CSchedulerLog::WriteLine(kViewText);
        SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&cds, SMTO_NORMAL, 20000,
                            nullptr);
        // The viewer is to stay open for watching, so FinishScheduledRecording must not close it.
        viewerStarted_ = false;
        StartViewer(true, true);
        FinishScheduledRecording(0);
        return;
    }
    // Has to be found out before the request is sent, since the viewer may create the file;
    // RemoveEmptyOutput relies on it after a failed start.
    const bool outputExisted = r.mpeg[0] && GetFileAttributesA(r.mpeg) != INVALID_FILE_ATTRIBUTES;
    SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&cds, SMTO_NORMAL, 20000,
                        nullptr);
    recording_ = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (recording_) ShowTrayState(1);
    // The handle stays open in recording_ for Poll; FinishScheduledRecording closes it, on the
    // failure path as well.
    if (!recording_ || WaitForSingleObject(recording_, 20000) != WAIT_OBJECT_0) {
        CSchedulerLog::WriteLine(kNotStartedText);
        RemoveEmptyOutput(r.mpeg, outputExisted);
        FinishScheduledRecording(-1);
        return;
    }
    ShowTrayState(2);
    running_ = true;
}

void CRecordingEngine::Poll()
{
    if (!running_) return;
    HWND viewer = FindWindowA(kVideoClass, nullptr);
    // Still recording while the window exists and the event is signalled. The event must stay
    // signalled throughout, because it is tested on every call.
    if (viewer && WaitForSingleObject(recording_, 0) == WAIT_OBJECT_0) return;
    // Cleared first, because finishing can dispatch messages during the countdown, and a Poll call
    // from there must not finish the item twice.
    running_ = false;
    FinishScheduledRecording(0);
}

void CRecordingEngine::FinishScheduledRecording(int result)
{
    running_ = false;
    // A copy, since a Queue call made during the countdown would replace current_.
    const ScheduleRecord r = current_.record;
    if (result == 0) {
        // Only a reported success makes a success. The viewer answers the query with its
        // outcome, or 0 once a recording ran its planned length; then the code it wrote into
        // this run's parameter copy decides. A viewer that vanished, declined or reported
        // nothing fails the item.
        HWND viewer = FindWindowA(kVideoClass, nullptr);
        DWORD_PTR answer = 0;
        int32_t zero = 0;
        COPYDATASTRUCT query = {201, sizeof zero, &zero};
        const bool answered =
            viewer && SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&query,
                                          SMTO_NORMAL, 10000, &answer);
        const std::string written = ViewerWrittenCode(current_.copy);
        // The answer is unsigned and is cast to see a negative code. For a recording, a positive
        // answer leaves the result 0; answer 0 with "0" written gives 0, with nothing written -1;
        // no answer at all is judged by the written code alone.
        if (answered && (LONG_PTR)answer < 0)
            result = -1;
        else if (r.taskType == 5)
            result = written.empty() || written == "0" ? 0 : -1;  // only a reported failure
        else if (!answered || answer == 0)
            result = written == "0" ? 0 : -1;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteRecordingResult(r, result, now);
    char line[64];
    snprintf(line, sizeof line, "\x81\x40\x81\x40KOVCODE %d", result);
    CSchedulerLog::WriteLine(line);
    // Only now, after ViewerWrittenCode has read the copy.
    if (!current_.copy.empty()) DeleteFileA(current_.copy.c_str());
    if (recording_) CloseHandle(recording_), recording_ = nullptr;
    // Must be false before the countdown below, which cancels itself while the engine is busy.
    busy_ = false;
    ShowTrayState(0);
    RefreshScheduleList();
    // With more items waiting the power state of this one is passed over; only the item that
    // empties the queue can trigger its action.
    if (!queue_.empty()) {
        ArmRecordingTimer(false);
        return;
    }
    if (viewerStarted_) CloseViewer();
    if (r.powerState < 0 || r.powerState > 4 || r.taskType == 5) return;
    HANDLE other =
        OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, "HALVOR_ExistOtherWindowStation");
    if (other) {
        // If the event exists and is not signalled, this process signals it and leaves without a
        // power action; one that finds it signalled goes on.
        bool first = WaitForSingleObject(other, 0) != WAIT_OBJECT_0;
        if (first) SetEvent(other);
        CloseHandle(other);
        if (first) return;
    }
    // Only actions 0 to 2 give way to a job that is about to start; 3 and 4 go on to the countdown
    // regardless.
    if (r.powerState <= 2 && NextJobStartsSoon()) {
        CSchedulerLog::WriteLine(kPowerSkippedText);
        return;
    }
    if (!ShowPowerCountdown(r.powerState, StandbyMarginSeconds(), this)) return;
    // Closes any viewer still open, including one that was there before the run; without one it
    // returns at once.
    CloseViewer();
    CSchedulerLog::WriteLine(PowerText(r.powerState));
    // When the process is to end after the job, the action is only stored, and DeferredPowerAction
    // hands it out to be run later.
    if (exitAfterJob_)
        deferredPower_ = r.powerState;
    else
        ExecutePowerAction(r.powerState);
}

}  // namespace halvik
