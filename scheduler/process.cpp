/*
 * Runs the scheduler as one resident process and hands the options of a later start over to it.
 * HALVOR_Main parses the command line and looks for a window of a running instance; it either
 * sends that window the request or creates the engine, the list frame and the tray owner itself
 * and enters RunSchedulerLoop. Requests arrive as WM_COPYDATA or WM_COMMAND at either window and
 * are turned into jobs, dialogs or power actions. Window procedures, loop and handlers share
 * g_resident and g_engine, so both must be set up before the first message is sent. The loop ends
 * when the main window is gone.
 */
#include "process.h"
#include "../recman/JobOwner.h"
#include <psapi.h>
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include "binding.h"
#include "editor.h"
#include "engine.h"
#include "items.h"
#include "jobstore.h"
#include "listwnd.h"
#include "record.h"
#include "sheetutil.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"

namespace halvik {
namespace {

// Used by FindWindowA to detect a running instance. They must stay identical to the wide literals
// registered in HALVOR_Main, or a second start would not find the first and would become a
// resident too.
const char kWindowClass[] = "Halyard_ScheduleWindowClass";
const char kListClass[] = "Halyard_ScheduleListWindowClass";

// The window handles are set in WM_CREATE and cleared in WM_DESTROY, so null means the window is
// gone. HALVOR_Main resets the whole struct before it creates the windows; a reset afterwards
// would lose their handles.
struct Resident {
    HWND window = nullptr;  // the tray owner
    HWND frame = nullptr;   // the list frame
    // Must be decided before the windows are created: both WM_CREATE handlers read it, and it also
    // selects which window keeps the process alive (see MainWindow).
    bool trayMode = false;
    bool trayIcon = false;
    // Set when the process was started with /id: for a job; the loop then closes the scheduler as
    // soon as the engine is idle.
    bool exitAfterJob = false;
    bool testReceived = false;
    // A request in power is waiting. CarryOutPowerRequest clears it, so one request leads to one
    // countdown.
    bool hasPower = false;
    // Found at start. RefreshCardState asks again only while it is true, so it can drop to false
    // but does not come back during the process's life.
    bool otherStation = false;
    PowerActionRequest power = {};
    CardState card;
    HACCEL keys = nullptr;  // accelerator table 109: the list's keys
    std::string iepgFile;  // the programme file of the last WM_COPYDATA 1
} g_resident;
// Posted to the list frame: the list shown and the add sheet opened for the iEPG file.
const WORD kIepgCommand = 40101;

// True when path names something directly in folder. The folder must end in a backslash: with
// "C:\A\" the path "C:\A\x.exe" leaves "x.exe" and matches, while "C:\A\sub\x.exe" leaves
// "sub\x.exe", which still holds a backslash, and does not.
bool SameFolder(const std::string &path, const std::string &folder)
{
    // An empty folder would equal the empty prefix of a path and so match a bare file name; it is
    // refused here.
    if (folder.empty() || path.size() <= folder.size()) return false;
    if (lstrcmpiA(path.substr(0, folder.size()).c_str(), folder.c_str()) != 0) return false;
    return FindChar(path.c_str() + folder.size(), '\\') == nullptr;
}

// The folder ends in a backslash, as SameFolder needs. If the module path cannot be read the
// result stays empty, which SameFolder refuses.
std::string ModuleFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(ResourceModule(), path, MAX_PATH);
    if (FindChar(path, '\\')) {
        SplitAtLastBackslash(path, nullptr, path);
        AddTrailingBackslash(path, sizeof path);
    }
    return path;
}

// Exists from HALVOR_Main's resident branch until the loop has ended; QueueJob tests for null
// because a message can be handled outside that span.
CRecordingEngine *g_engine = nullptr;

// A job command: its parameter file is queued for the recording engine.
void QueueJob(const SchedulerCommand &job)
{
    std::string file;
    if (job.halvor) {
        // The halvor flag decides who resolves the id: the own job store or the utility library.
        // If the library does not load or gives no name, file stays empty and is still passed on,
        // so the outcome is decided by Queue and logged below.
        file = CJobStore::GetItemFileName(job.id);
    } else {
        CUtilityBinding utility;
        char name[MAX_PATH] = {};
        if (utility.Load() && utility.GetParamFileName(job.id, name, MAX_PATH) > 0) file = name;
    }
    // An open sheet is closed: the job is not held up by the sheet's own message loop.
    if (HWND sheet = ScheduleSheetWindow()) PostMessageA(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
    char line[MAX_PATH + 64];
    snprintf(line, sizeof line, " job %d: %s", job.id, file.c_str());
    CSchedulerLog::WriteLine(line);
    if (!g_engine || !g_engine->Queue(file.c_str(), job.id, job.overlay, job.mute))
        CSchedulerLog::WriteLine(" the job's parameter file cannot be read: nothing recorded");
}

}  // namespace

// Call this before asking for a test, otherwise an acknowledgement left from an earlier one would
// count for the new one.
void ClearTestAcknowledgement()
{
    g_resident.testReceived = false;
}

// The flag changes when this process handles WM_COPYDATA 0, which another start with /test sends.
// Code that waits for it on the window's thread must therefore keep handling messages.
bool TestAcknowledged()
{
    return g_resident.testReceived;
}

// Shared by both windows, because a sender may have found either class. The block behind cds is
// valid only during the call, so its content is copied here, and work that opens a dialog is
// posted so that the sender is not held up by it.
LRESULT HandleSchedulerCopyData(HWND hwnd, WPARAM wParam, const COPYDATASTRUCT *cds)
{
    (void)hwnd;
    // A length without a pointer is refused. A null pointer with length 0 passes, and the minimum
    // size tested in each case then keeps it from being read.
    if (!cds || (cds->cbData && !cds->lpData)) return 0;
    switch (cds->dwData) {
    case 0:
        if (cds->cbData >= 4 && *(const int32_t *)cds->lpData == 1) g_resident.testReceived = true;
        break;
    case 1:
        if (cds->cbData >= 1 && !CopyDataText(cds).empty()) {  // an empty text is ignored
            CSchedulerLog::WriteLine((" iEPG file: " + CopyDataText(cds)).c_str());
            // Stored first, then posted: FrameCommand reads the name from g_resident after the
            // sender's block is gone.
            g_resident.iepgFile = CopyDataText(cds);
            if (g_resident.frame) PostMessageA(g_resident.frame, WM_COMMAND, kIepgCommand, 0);
        }
        break;
    case 3:
        // The length is tested before the copy, so 36 must cover sizeof(SchedulerCommandWire); a
        // larger struct needs a larger minimum here.
        if (cds->cbData >= 36 && SenderIsSuiteProgram((HWND)wParam)) {
            SchedulerCommandWire wire;
            memcpy(&wire, cds->lpData, sizeof wire);
            SchedulerCommand job;
            // The wire's numbers become bools. Its test, list, add and guideUrl fields are not
            // taken over, since HALVOR_Main acts on those options by other messages.
            job.hasId = true, job.id = wire.id, job.halvor = wire.halvor != 0,
            job.halyard = wire.halyard != 0;
            job.overlay = wire.overlay != 0, job.mute = wire.mute != 0,
            job.capture = wire.capture != 0;
            // Called directly rather than posted: when Send returns in HALVOR_Main the job is
            // already queued, and the Idle test there depends on that.
            QueueJob(job);
        }
        break;
    case 4:
        if (cds->cbData >= 1 && !CopyDataText(cds).empty())
            CSchedulerLog::WriteLine(CopyDataText(cds).c_str());
        break;
    case 301:
        if (cds->cbData >= 8 && SenderIsSuiteProgram((HWND)wParam)) {
            memcpy(&g_resident.power, cds->lpData, sizeof g_resident.power);
            // An action outside 0 to 4 also drops a request still waiting: after a valid 2, a
            // message with action 7 leaves hasPower false and posts nothing.
            g_resident.hasPower = g_resident.power.action >= 0 && g_resident.power.action <= 4;
            char line[64];
            snprintf(line, sizeof line, " power request %d after %d s", (int)g_resident.power.action,
                     (int)g_resident.power.seconds);
            CSchedulerLog::WriteLine(line);
            if (g_resident.hasPower && g_resident.frame)
                PostMessageA(g_resident.frame, WM_COMMAND, 40051, 0);
        }
        break;
    default: break;
    }
    return 0;
}

namespace {

const UINT kTrayMessage = WM_APP + 100;
const char kSettingsKey[] = "Software\\Quorvex\\HALYARD\\Settings\\Scheduler";

// Called before the menu or list is shown. Both queries can be switched off: the first by
// otherStation having become false, the second by the card's noReprobe.
void RefreshCardState()
{
    if (g_resident.otherStation) g_resident.otherStation = IsViewerRecordingElsewhere();
    if (!g_resident.card.noReprobe) ProbeCard(&g_resident.card);
}

// The tray icon of the state: 106 idle, 139 request sent to the viewer, 137 acknowledged.
HICON TrayIcon(int state)
{
    const int id = state == 1 ? 139 : state == 2 ? 137 : 106;
    // A shared icon belongs to the system, so the handle is not destroyed here, however often the
    // state changes.
    return (HICON)LoadImageA(ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16,
                             LR_SHARED);
}

// NIM_MODIFY changes icon and tip; otherwise AddTrayIcon is told by its second argument whether to
// add (true) or remove (false).
void SetTrayIcon(DWORD message, int state = 0)
{
    // "Quorvex HALYARD - 録画中..." in code page 932 while an item runs.
    const char *tip = state ? "Quorvex HALYARD - \x98\x5e\x89\xe6\x92\x86..." : "Quorvex HALYARD";
    bool ok;
    if (message == NIM_MODIFY)
        ok = ModifyTrayIcon(g_resident.window, TrayIcon(state), tip);
    else
        ok = AddTrayIcon(g_resident.window, message == NIM_ADD, TrayIcon(state), tip, kTrayMessage);
    // A failed add leaves trayIcon false, so later state changes and the removal in WM_DESTROY are
    // skipped.
    if (message == NIM_ADD) g_resident.trayIcon = ok;
    if (message == NIM_DELETE) g_resident.trayIcon = false;
}

// Handed to SetTrayStateFn as the callback for state changes; without an icon, as when not in tray
// mode, the change is dropped.
void ShowEngineState(int state)
{
    if (g_resident.trayIcon) SetTrayIcon(NIM_MODIFY, state);
}

void ShowTrayMenu(HWND hwnd)
{
    RefreshCardState();
    // The owner must be in the foreground, or the menu would stay open when the user clicks
    // elsewhere.
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    // Menu 115: sub-menu 1 "Tray", or 2 "Rec" while the viewer records in another window station.
    HMENU menu = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(115));
    if (!menu) return;
    POINT pt;
    GetCursorPos(&pt);
    TrackPopupMenu(GetSubMenu(menu, g_resident.otherStation ? 2 : 1), TPM_RIGHTBUTTON, pt.x, pt.y,
                   0, hwnd, nullptr);
    // Destroying the loaded menu frees its sub-menus too. The chosen command has no return value
    // here: it reaches the window as WM_COMMAND.
    DestroyMenu(menu);
    // An empty message makes the window's thread run through its queue once more, so that the menu
    // does not vanish at once when it is opened again.
    PostMessageA(hwnd, WM_NULL, 0, 0);
}

void ShowList()
{
    if (!g_resident.frame) return;
    RefreshCardState();
    // Two calls for two states: SW_SHOW brings back a frame hidden by closing it in tray mode,
    // SW_RESTORE one that is minimised.
    ShowWindow(g_resident.frame, SW_SHOW);
    ShowWindow(g_resident.frame, SW_RESTORE);
    RefreshScheduleList();
    SetForegroundWindow(g_resident.frame);
}

void StopRecording()
{
    if (MessageBoxW(g_resident.frame, L"録画を停止しますか？", kCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFAULT_DESKTOP_ONLY) != IDYES)
        return;
    // The event is opened, not created: when no process holds it there is nothing to stop, and the
    // answer has no effect.
    if (HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_REC_STOP")) {
        SetEvent(stop);
        CloseHandle(stop);
    }
}

void CarryOutPowerRequest()
{
    if (!g_resident.hasPower) return;
    // Taken over and cleared before the countdown, so a request that comes in while the countdown
    // is on screen keeps its own flag and does not change the values used here.
    g_resident.hasPower = false;
    const PowerActionRequest request = g_resident.power;
    // Any program can send the request (the sender check is no proof): it is always counted
    // down on screen, at least for the standby margin, so that a user can cancel it.
    const int least = StandbyMarginSeconds();
    // A value outside the range falls back to the margin and is not clamped to the nearer end.
    // With a margin of 30, a request of 120 gives 120, one of 10 gives 30 and one of 7200 also
    // gives 30.
    const int seconds = request.seconds > least && request.seconds <= 3600 ? (int)request.seconds
                                                                            : least;
    // A cancelled countdown returns before the viewer is closed, so nothing has changed for the
    // user.
    if (!ShowPowerCountdown(request.action, seconds, g_engine)) return;
    CRecordingEngine::CloseViewer();
    CSchedulerLog::WriteLine(PowerActionText(request.action));
    ExecutePowerAction(request.action);
}

// Serves the frame's own commands and those the tray owner passes on. The list window is made
// together with the frame, so commands can reach it while the frame is still hidden.
void FrameCommand(HWND hwnd, WPARAM wParam)
{
    HWND list = ScheduleListWindow();
    switch (LOWORD(wParam)) {
    case 40001: ShowList(); break;
    case 40002:
        ShowList();
        // Posted, so that whoever sent 40002 gets control back before the list acts on it.
        if (list) PostMessageA(list, WM_COMMAND, 1018, 0);
        break;
    case 40003:
        if (list) SendMessageA(list, WM_COMMAND, 1052, 0);
        break;
    case 40007:
        if (list) PostMessageA(list, WM_COMMAND, 1062, 0);
        break;
    case 40010: StopRecording(); break;
    case 40051: CarryOutPowerRequest(); break;
    case kIepgCommand: {
        ShowList();
        // A copy, because a new WM_COPYDATA can replace g_resident.iepgFile while the sheet is
        // open and its pointer still in use.
        const std::string file = g_resident.iepgFile;
        if (!file.empty()) AddScheduleItemFromIepg(file.c_str());
        break;
    }
    default: (void)hwnd; break;
    }
}

LRESULT CALLBACK ScheduleListWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        g_resident.frame = hwnd;
        SendMessageA(hwnd, WM_SETICON, ICON_BIG, (LPARAM)LoadIconA(ResourceModule(), MAKEINTRESOURCEA(106)));
        CreateScheduleList(hwnd, g_resident.trayMode);
        return 0;
    case WM_SIZE:
        if (HWND list = ScheduleListWindow())
            MoveWindow(list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_CLOSE:
        // In tray mode the tray owner keeps the scheduler alive and the frame can be shown again.
        // Without the tray the frame is the main window, and destroying it ends the loop.
        if (g_resident.trayMode)
            ShowWindow(hwnd, SW_HIDE);
        else
            DestroyWindow(hwnd);
        return 0;
    // The class is registered without a background brush, so the frame paints its own background.
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect((HDC)wParam, &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_ENDSESSION:
        // Sent, not posted: the process may be ended as soon as this message returns, and the
        // frame must be destroyed before that for its position to be saved. A zero wParam means
        // the session goes on after all.
        if (wParam && g_resident.window) SendMessageA(g_resident.window, WM_COMMAND, 40004, 0);
        return 0;
    case WM_ACTIVATEAPP:
        if (wParam) RefreshScheduleList();
        return 0;
    case WM_GETMINMAXINFO:
        ((MINMAXINFO *)lParam)->ptMinTrackSize.x = 480;
        ((MINMAXINFO *)lParam)->ptMinTrackSize.y = 160;
        return 0;
    case WM_COPYDATA: return HandleSchedulerCopyData(hwnd, wParam, (const COPYDATASTRUCT *)lParam);
    case WM_COMMAND: FrameCommand(hwnd, wParam); return 0;
    case WM_DESTROY: {
        RECT rc;
        // The window still has its rectangle during WM_DESTROY. It is stored as left, top, right,
        // bottom: "100,80,740,400" is read back by HALVOR_Main as a frame of 640 by 320 at 100,80.
        if (GetWindowRect(hwnd, &rc) && !IsRectEmpty(&rc)) {
            char text[64];
            snprintf(text, sizeof text, "%d,%d,%d,%d", (int)rc.left, (int)rc.top, (int)rc.right,
                     (int)rc.bottom);
            CRegistryKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ | KEY_WRITE, true);
            key.SetString("", "PosList", text);
        }
        g_resident.frame = nullptr;
        return 0;
    }
    // The class is registered with RegisterClassW, so the default handler must be the W form as
    // well; the A form would garble the Japanese title.
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The tray owner is not shown itself. It handles the tray icon and the menu's commands and passes
// those that concern the list to FrameCommand.
LRESULT CALLBACK ScheduleWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        g_resident.window = hwnd;
        SendMessageA(hwnd, WM_SETICON, ICON_BIG, (LPARAM)LoadIconA(ResourceModule(), MAKEINTRESOURCEA(106)));
        if (g_resident.trayMode) SetTrayIcon(NIM_ADD);
        return 0;
    case WM_DESTROY:
        // Before window is cleared, because removing the icon needs the handle it was added with.
        if (g_resident.trayIcon) SetTrayIcon(NIM_DELETE);
        g_resident.window = nullptr;
        return 0;
    case WM_COPYDATA: return HandleSchedulerCopyData(hwnd, wParam, (const COPYDATASTRUCT *)lParam);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 40001: ShowList(); break;
        case 40004:
            // The frame goes first so that its WM_DESTROY saves the position; the loss of the main
            // window then ends the loop.
            if (g_resident.frame) DestroyWindow(g_resident.frame);
            DestroyWindow(hwnd);
            break;
        case 40005: CRecordingEngine::StartViewer(true, false); break;
        case 40006: ShowTrayMenu(hwnd); break;
        case 40008: {
            std::string program = CardSoftwareFolder() + "KovProp.exe";
            ShellExecuteA(nullptr, nullptr, program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            break;
        }
        case 40009:
            if (GetFileAttributesA(CSchedulerLog::Path().c_str()) != INVALID_FILE_ATTRIBUTES)
                CSchedulerLog::Show();
            break;
        case 40002:
        case 40003:
        case 40007:
        case 40010:
            if (g_resident.frame) FrameCommand(g_resident.frame, wParam);
            break;
        default: break;
        }
        return 0;
    case WM_INITMENUPOPUP:
        // Decided each time a menu opens, so the log command follows whether the log file exists
        // at that moment.
        EnableMenuItem((HMENU)wParam, 40009,
                       MF_BYCOMMAND | (GetFileAttributesA(CSchedulerLog::Path().c_str()) !=
                                               INVALID_FILE_ATTRIBUTES
                                           ? MF_ENABLED
                                           : MF_GRAYED));
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\TEMP");
        return TRUE;
    case kTrayMessage:
        // wParam carries the icon's number and lParam the mouse message.
        if (wParam != 1) return 0;
        if (ModalDialogDepth() > 0 || OpenModalDialog()) {
            // A dialog is open: a click brings it to the front; no menu over it.
            HWND modal = OpenModalDialog();
            if (lParam == WM_LBUTTONDOWN && modal)
                ForceForegroundWindow(modal);
            else if (lParam == WM_MBUTTONDOWN)
                CRecordingEngine::StartViewer(true, false);
            return 0;
        }
        RefreshCardState();
        if (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP)
            PostMessageA(hwnd, WM_COMMAND, 40006, 0);
        else if (lParam == WM_MBUTTONDOWN)
            CRecordingEngine::StartViewer(true, false);
        return 0;
    // Destroys the tray owner alone; a frame still there is destroyed by HALVOR_Main after the
    // loop.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}


// The main window: the tray owner in tray mode, else the list frame.
HWND MainWindow()
{
    return g_resident.trayMode ? g_resident.window : g_resident.frame;
}

// Takes every waiting message; false when WM_QUIT came or the main window is gone.
bool PumpMessages()
{
    MSG msg;
    bool quit = false;
    // Looks without removing, so that GetMessageA below does not wait on an empty queue and its
    // zero return reveals WM_QUIT.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        // Fetched anew for each message, since dispatching the previous one may have destroyed the
        // list.
        HWND list = ScheduleListWindow();
        // The list's keys (Insert, Delete, Enter, F5, Esc) while its frame is in front.
        if (list && g_resident.keys && g_resident.frame && msg.hwnd &&
            (msg.hwnd == g_resident.frame || IsChild(g_resident.frame, msg.hwnd)) &&
            TranslateAcceleratorA(list, g_resident.keys, &msg))
            continue;
        // Comes after the accelerators: the dialog handling would otherwise take Enter and Esc for
        // itself. A message used by either is not dispatched again.
        if (list && IsDialogMessageA(list, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !quit && MainWindow() && IsWindow(MainWindow());
}

void RunSchedulerLoop()
{
    // A manual-reset event: it stays set until ResetEvent below. Left set, it would be reported
    // first on each pass and hide the timer and the messages.
    HANDLE exitEvent = CreateEventA(nullptr, TRUE, FALSE, "HALVOR_EVENT_EXIT");
    HANDLE handles[2] = {exitEvent, g_engine->Timer()};
    // The exit event, once set by another program, ends the scheduler when no item is under way.
    bool exitRequested = false;
    for (unsigned pass = 0;; pass = (pass + 1) % 100) {
        // Steady input would keep the message wait from ever timing out, and Poll would starve.
        // Therefore pass 0 of each 100 looks at the two handles alone with no waiting, and times
        // out at once when neither is set.
        DWORD wait = pass ? MsgWaitForMultipleObjects(2, handles, FALSE, 300, QS_ALLINPUT)
                          : WaitForMultipleObjects(2, handles, FALSE, 0);
        if (wait == WAIT_OBJECT_0) {
            ResetEvent(exitEvent);
            exitRequested = true;
        } else if (wait == WAIT_OBJECT_0 + 1) {
            g_engine->StartScheduledRecording();
        } else if (pass && wait == WAIT_OBJECT_0 + 2) {
            // With two handles, the value WAIT_OBJECT_0 + 2 means waiting messages.
            if (!PumpMessages()) break;
        } else if (wait == WAIT_TIMEOUT) {
            g_engine->Poll();
            // About every 30 s: a recording manager that died during its job gets its result.
            if (pass == 1 && jobowner::CollectDeadOwner())
                CSchedulerLog::WriteLine(
                    " the recording manager ended during its job: its result is a failure");
            // exitRequested stays set, so a request that comes during a recording is tested again
            // at each timeout until the engine is idle.
            if ((g_resident.exitAfterJob || exitRequested) && g_engine->Idle() &&
                g_resident.window)
                PostMessageA(g_resident.window, WM_COMMAND, 40004, 0);
        }
        // A list frame kept for a job (no tray) ends the scheduler once the job is done.
        if (!g_resident.trayMode && g_resident.frame && !IsWindowVisible(g_resident.frame) &&
            g_engine->Idle() && !g_resident.exitAfterJob)
            DestroyWindow(g_resident.frame);
        // Tested again here because the main window can also disappear outside PumpMessages, as by
        // the DestroyWindow just above.
        if (!MainWindow() || !IsWindow(MainWindow())) break;
    }
    if (exitEvent) CloseHandle(exitEvent);
}

// A window of the sender for wParam: message-only, so only its own process sees it.
HWND SenderWindow()
{
    // Created on first use and then kept: the receiver looks up the sender's program from this
    // handle while it handles the message, so the window must still exist then.
    static HWND window = nullptr;
    if (!window)
        window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr);
    return window;
}

// Waits for the receiver, because data must stay valid while the message is handled, but for at
// most 10 seconds, so a hung instance does not block the caller for good. A failure is not
// reported.
void Send(HWND target, DWORD code, const void *data, DWORD size)
{
    COPYDATASTRUCT cds = {code, size, (void *)data};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(target, WM_COPYDATA, (WPARAM)SenderWindow(), (LPARAM)&cds, SMTO_NORMAL,
                        10000, &result);
}

}  // namespace

// Splits at spaces outside quotes and passes each token to finish. For /id:12 /mute "C:\My
// Files\a.txt" it sets hasId with id 12, then mute, then file if that file exists. Null text
// counts as empty and leaves the defaults.
void ParseCommandLine(const char *text, SchedulerCommand *c)
{
    *c = SchedulerCommand();
    std::string token;
    const char *p = text ? text : "";
    auto finish = [&](std::string t) {
        // Several spaces in a row produce empty tokens, which are dropped.
        if (t.empty()) return;
        if (t.size() > 515) t.resize(515);
        const char *s = t.c_str();
        if (EqualNoCase(s, "/test"))
            c->test = true;
        else if (EqualNoCase(s, "/list:show"))
            c->list = true;
        else if (EqualNoCase(s, "/add"))
            c->add = c->list = true;
        else if (EqualNoCase(s, "/iEPG:OpenURL"))
            c->guideUrl = true;
        else if (t.size() >= 4 && _strnicmp(s, "/id:", 4) == 0)
            c->hasId = true, c->id = atoi(s + 4);
        else if (EqualNoCase(s, "/capture"))
            c->capture = true;
        else if (EqualNoCase(s, "/halyard"))
            c->halyard = true;
        else if (EqualNoCase(s, "/overlay"))
            c->overlay = true;
        else if (EqualNoCase(s, "/mute"))
            c->mute = true;
        else if (EqualNoCase(s, "/halvor"))
            c->halvor = true;
        else {
            // The quotes are still part of the token here. A quote that was never closed loses
            // just its leading mark. Options are compared before this step, so an option in quotes
            // is not recognised as one.
            if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
                t = t.substr(1, t.size() - 2);
            else if (!t.empty() && t.front() == '"')
                t = t.substr(1);
            // Unknown options also end up here and are ignored because no such file exists. With
            // several files the last one counts.
            DWORD attributes = GetFileAttributesA(t.c_str());
            if (!t.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
                !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                c->file = t;
        }
    };
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == ' ' && !quoted) {
            finish(token);
            token.clear();
            continue;
        }
        // A quote opens a quoted part only at the start of a token. In a"b c" it comes too late,
        // so the space still splits the text into a"b and c".
        if (*p == '"') {
            if (token.empty())
                quoted = true;
            else if (quoted)
                quoted = false;
        }
        token += *p;
    }
    // The last token has no space after it to finish it.
    finish(token);
}

SchedulerCommandWire ToWire(const SchedulerCommand &c)
{
    SchedulerCommandWire w;
    // Clears padding as well, because the struct is sent to another process as raw bytes.
    memset(&w, 0, sizeof w);
    w.test = c.test, w.list = c.list, w.add = c.add, w.guideUrl = c.guideUrl;
    // Without /id: the id is sent as -1, so that 0 is not mistaken for a given id.
    w.hasId = c.hasId, w.id = c.hasId ? c.id : -1;
    w.capture = c.capture, w.halyard = c.halyard, w.overlay = c.overlay, w.mute = c.mute,
    w.halvor = c.halvor;
    return w;
}

std::string CopyDataText(const COPYDATASTRUCT *data)
{
    if (!data || !data->lpData || !data->cbData) return "";
    const char *text = (const char *)data->lpData;
    // Bounded by cbData, so the sender need not terminate the text: 5 bytes holding "ab", a zero
    // and "cd" give "ab".
    return std::string(text, strnlen(text, data->cbData));
}

// Compares the folder of the program that owns the window with three folders; programs in their
// sub-folders do not match. A sender whose path cannot be found is refused.
bool SenderIsSuiteProgram(HWND sender)
{
    char full[MAX_PATH] = {};
    if (!GetWindowProgramPath(sender, full, MAX_PATH)) return false;
    return SameFolder(full, ApplicationFolder()) || SameFolder(full, CardSoftwareFolder()) ||
           SameFolder(full, ModuleFolder());
}

// Writes code to a file named after the start time. Returns false without a ResultPath value, or
// when the file cannot be created or written in full.
bool WriteResultFile(const SYSTEMTIME &start, int code)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", KEY_READ, false);
    char folder[MAX_PATH] = {};
    if (!key.GetString("", "ResultPath", folder, sizeof folder, "") || !*folder) return false;
    AddTrailingBackslash(folder, sizeof folder);
    // The result is not tested, because the call also fails when the folder exists; a folder that
    // is really missing shows up when the file is created.
    CreateDirectoryA(folder, nullptr);  // made when missing
    char name[MAX_PATH + 32];
    // Fixed widths keep names of equal length: month 3 and minute 5 become 03 and 05. Seconds are
    // left out, so two starts in the same minute share a name.
    snprintf(name, sizeof name, "%s%04u%02u%02u-%02u%02u.par", folder, start.wYear, start.wMonth,
             start.wDay, start.wHour, start.wMinute);
    // Created anew: nothing of an earlier result of the same minute stays.
    char text[64];
    const int length = snprintf(text, sizeof text, "[RESULT]\r\nKOVCODE=%d\r\n", code);
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok = WriteFile(file, text, (DWORD)length, &wrote, nullptr) && wrote == (DWORD)length;
    CloseHandle(file);
    return ok;
}

}  // namespace halvik

using namespace halvik;

int __cdecl HALVOR_Main(const char *modulePath, const char *commandLine)
{
    if (modulePath && *modulePath) CJobStore::SetLauncherPath(modulePath);
    typedef BOOL(WINAPI * ResumeFn)();
    // Looked up at run time, so the program also starts where kernel32 lacks the function; the
    // wait is then skipped.
    if (auto resume = reinterpret_cast<ResumeFn>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsSystemResumeAutomatic")))) {
        // At most 20 waits of half a second, so about 10 seconds, while the system reports an
        // automatic resume.
        for (int i = 0; i < 20 && resume(); ++i) Sleep(500);
    }
    SchedulerCommand command;
    ParseCommandLine(commandLine, &command);
    // A test only acknowledges to a running scheduler. It returns before the resident branch, so
    // it does not start one.
    if (command.test) {
        if (HWND w = FindWindowA(kWindowClass, nullptr)) {
            int32_t one = 1;
            Send(w, 0, &one, sizeof one);
        }
        return 0;
    }
    g_resident.otherStation = IsViewerRecordingElsewhere();
    // The tray owner is preferred; the list frame is the fallback, and it understands the same
    // requests.
    HWND target = FindWindowA(kWindowClass, nullptr);
    if (!target) target = FindWindowA(kListClass, nullptr);
    const bool resident = target == nullptr;
    HANDLE otherStationEvent = nullptr;
    if (resident) {
        // Saved across the reset below, which would otherwise lose the result of the query just
        // made.
        const bool otherStation = g_resident.otherStation;
        g_resident = Resident();
        g_resident.otherStation = otherStation;
        ProbeCard(&g_resident.card);
        CUtilityBinding utility;  // held for the process's life
        utility.Load();
        CJobStore::StartTaskSchedulerService();
        g_resident.keys = LoadAcceleratorsA(ResourceModule(), MAKEINTRESOURCEA(109));
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ScheduleListWindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(106));
        wc.lpszClassName = L"Halyard_ScheduleListWindowClass";
        RegisterClassW(&wc);
        wc.lpfnWndProc = ScheduleWindowProc;
        wc.lpszClassName = L"Halyard_ScheduleWindowClass";
        RegisterClassW(&wc);
        // Needed before the first Send below: without an engine QueueJob would record nothing.
        g_engine = new CRecordingEngine();
        RECT pos = {0, 0, 640, 320};
        {
            CRegistryKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ, false);
            char text[64] = {};
            int l, t, r, b;
            // The default stays unless four numbers are read and they form a real rectangle;
            // "0,0,0,0" is refused.
            if (key.GetString("", "PosList", text, sizeof text, "") &&
                sscanf(text, "%d,%d,%d,%d", &l, &t, &r, &b) == 4 && r > l && b > t)
                SetRect(&pos, l, t, r, b);
        }
        g_resident.trayMode = FindWindowA(nullptr, "Grenlo MainWindow") == nullptr;
        CreateWindowExW(0, L"Halyard_ScheduleListWindowClass", L"予約一覧",
                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, pos.left, pos.top,
                        pos.right - pos.left, pos.bottom - pos.top, nullptr, nullptr, instance,
                        nullptr);
        CreateWindowExW(0, L"Halyard_ScheduleWindowClass", L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                        nullptr, nullptr, instance, nullptr);
        // The saved position may lie on a monitor that is no longer connected. The frame then
        // moves to 0,0 and keeps its size.
        if (g_resident.frame && !MonitorFromRect(&pos, MONITOR_DEFAULTTONULL))
            SetWindowPos(g_resident.frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        target = g_resident.window;
        if (!target) {
            if (g_resident.frame) DestroyWindow(g_resident.frame);
            delete g_engine;
            g_engine = nullptr;
            return 0;
        }
        g_engine->SetOwnerWindow(target);
        SetTrayStateFn(ShowEngineState);
        if (g_resident.otherStation) {
            // Asked only on a start without arguments, so a start for a job or a file is not held
            // up by a question.
            if (!commandLine || !*commandLine) {
                int answer = MessageBoxW(
                    nullptr,
                    L"現在 HALYARD は録画中です。\n録画が終了するまでは HALYARD "
                    L"を操作できません。\n\nキャンセルを選択すると録画を停止します。",
                    L"HALYARD Trel.",
                    MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST |
                        MB_DEFAULT_DESKTOP_ONLY);
                // Posted, so the stop is handled once the loop runs; StopRecording then asks for
                // confirmation itself.
                if (answer == IDCANCEL) PostMessageA(target, WM_COMMAND, 40010, 0);
            }
            // The named event exists as long as a handle to it is open, so it is kept until the
            // end of the process for others to find.
            otherStationEvent =
                CreateEventA(nullptr, TRUE, FALSE, "HALVOR_ExistOtherWindowStation");
        }
        // The added 1 sends the terminating zero too.
        if (!command.file.empty())
            Send(target, 1, command.file.c_str(), (DWORD)command.file.size() + 1);
        if (command.hasId) {
            g_resident.exitAfterJob = true;
            SchedulerCommandWire wire = ToWire(command);
            Send(target, 3, &wire, sizeof wire);
        }
        // Sent, so the frame is already visible when the test below looks for a hidden one. The
        // next two are posted and wait for the loop.
        if (command.list) SendMessageA(target, WM_COMMAND, 40001, 0);
        if (command.add) PostMessageA(target, WM_COMMAND, 40002, 0);
        if (command.guideUrl) PostMessageA(target, WM_COMMAND, 40003, 0);
        // Without the tray (the recording manager runs) a hidden list ends the scheduler, unless
        // a job was queued: the frame then stays until the job's end.
        if (!g_resident.trayMode && g_resident.frame && !IsWindowVisible(g_resident.frame) &&
            g_engine->Idle())
            DestroyWindow(g_resident.frame);
        g_engine->SetExitAfterJob(g_resident.exitAfterJob);
        RunSchedulerLoop();
        // Read while the engine still exists; the action itself comes last, after the windows, the
        // events and the library have been released.
        int deferred = g_engine->DeferredPowerAction();
        // The windows go before their classes are unregistered, since a class with a living window
        // cannot be removed.
        if (g_resident.frame) DestroyWindow(g_resident.frame);
        if (g_resident.window) DestroyWindow(g_resident.window);
        delete g_engine;
        g_engine = nullptr;
        SetTrayStateFn(nullptr);
        UnregisterClassW(L"Halyard_ScheduleWindowClass", instance);
        UnregisterClassW(L"Halyard_ScheduleListWindowClass", instance);
        if (otherStationEvent) CloseHandle(otherStationEvent);
        if (g_resident.keys) DestroyAcceleratorTable(g_resident.keys), g_resident.keys = nullptr;
        utility.Unload();
        if (deferred >= 0) ExecutePowerAction(deferred);
        return 0;
    }
    // Another instance is running: it gets the same requests in the same order as above, and this
    // process ends without creating a window for the list or the tray.
    if (!command.file.empty())
        Send(target, 1, command.file.c_str(), (DWORD)command.file.size() + 1);
    if (command.hasId) {
        SchedulerCommandWire wire = ToWire(command);
        Send(target, 3, &wire, sizeof wire);
    }
    if (command.list) SendMessageA(target, WM_COMMAND, 40001, 0);
    if (command.add) PostMessageA(target, WM_COMMAND, 40002, 0);
    if (command.guideUrl) PostMessageA(target, WM_COMMAND, 40003, 0);
    return 0;
}
