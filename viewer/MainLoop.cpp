/*
 * Waits on an array of timers and events together with the thread's message queue, and turns each
 * wake-up into work. A handle's index in LoopHandles is also its wait result, so RunMainEventLoop
 * must fill the slots by the same constants that ServeWaitResult switches on. Window messages go
 * to PumpMainMessages, whose true result ends the loop and starts the cleanup. OnIdle runs after
 * each pass and during message bursts, and limits its own work by elapsed time.
 */
#include "MainLoop.h"
#include "Modes.h"
#include "PanelState.h"
#include "Osd.h"
#include "AppState.h"
#include "RcAction.h"
#include "Frelik.h"
#include "CardDevice.h"
#include "Commands.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SkinPanel.h"
#include "ScheduledRecording.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include <mmsystem.h>
#include <cstdio>

MouseRing MainMouseRing;
HANDLE LoopHandles[LoopHandleCount];
HACCEL NormalAccelerators, DvdAccelerators;
bool DisableKeys;

namespace {
bool initializedSet;
unsigned passCounter;
unsigned pumpCounter;
DWORD displayTime, freeSpaceTime;
HANDLE remoteEvent;

// Auto-reset: the wait that reports the timer also clears it, so the timer cases need no reset.
HANDLE NewTimer()
{
    return CreateWaitableTimerA(nullptr, FALSE, nullptr);
}

void ServeRing()
{
    // Reset before draining, so a signal raised while the ring is being emptied survives and
    // brings another pass.
    ResetEvent(LoopHandles[LoopRingEvent]);
    MSG entry;
    while (MainMouseRing.Pop(&entry)) {
        UINT message = entry.message;
        WPARAM wParam = entry.wParam;
        LPARAM lParam = entry.lParam;
        bool post = true;
        // Outside full screen, button messages on the picture become caption messages, so the
        // window can be dragged by its client area. The range covers exactly the five messages in
        // the table; others are posted unchanged.
        if (!App.fullScreen && message >= WM_LBUTTONDOWN && message <= WM_RBUTTONUP &&
            message != WM_MOUSEMOVE) {
            static const struct {
                UINT from, to;
            } nc[] = {{WM_LBUTTONDOWN, WM_NCLBUTTONDOWN},
                      {WM_LBUTTONUP, WM_NCLBUTTONUP},
                      {WM_LBUTTONDBLCLK, WM_NCLBUTTONDBLCLK},
                      {WM_RBUTTONDOWN, WM_NCRBUTTONDOWN},
                      {WM_RBUTTONUP, WM_NCRBUTTONUP}};
            for (const auto &m : nc) {
                if (m.from == message) {
                    // Non-client messages carry screen coordinates. The short casts keep the sign
                    // of client ones: 0xFFFF is -1, not 65535.
                    POINT pt = {short(LOWORD(lParam)), short(HIWORD(lParam))};
                    ClientToScreen(entry.hwnd, &pt);
                    message = m.to;
                    wParam = HTCAPTION;
                    lParam = MAKELPARAM(pt.x, pt.y);
                }
            }
        } else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE) {
            // A move starts only while the left button is still down; the capture is released so
            // that the system's move loop can take the mouse.
            post = GetKeyState(VK_LBUTTON) < 0 && !App.fullScreen;
            if (post) ReleaseCapture();
        }
        if (post) PostMessageA(Viewer.videoWindow, message, wParam, lParam);
        SetForegroundWindowNoLock(Viewer.dummyWindow);
    }
}
}

void ArmTimerMs(HANDLE timer, LONG dueMs, LONG periodMs)
{
    if (!timer) return;
    LARGE_INTEGER due;
    // A negative due time is relative, in 100 ns units: 300 ms becomes -3000000. A period of 0
    // fires once.
    due.QuadPart = -10000LL * dueMs;
    SetWaitableTimer(timer, &due, periodMs, nullptr, nullptr, FALSE);
}

bool ServeWaitResult(DWORD result)
{
    switch (result) {
    case WAIT_OBJECT_0 + LoopRingEvent: ServeRing(); break;
    case WAIT_OBJECT_0 + LoopRedrawTimer:
        if (skin::SkinPanel *panel = ViewerPanel()) panel->StepScrolling();
        // Re-armed after the step, so a slow redraw delays the next one instead of overlapping it.
        ArmTimerMs(LoopHandles[LoopRedrawTimer], 300, 0);
        break;
    case WAIT_OBJECT_0 + LoopPointerHideTimer:
        if (App.fullScreen) SetCursor(Viewer.hiddenCursor);
        break;
    case WAIT_OBJECT_0 + LoopPanelInfoEvent:
        // Arming again replaces the pending due time, so a burst of events leads to one refresh, 3
        // seconds after the last.
        ArmTimerMs(LoopHandles[LoopPanelInfoTimer], 3000, 0);
        ResetEvent(LoopHandles[LoopPanelInfoEvent]);
        break;
    case WAIT_OBJECT_0 + LoopRecordStartTimer: OnScheduledStartTimer(); break;
    case WAIT_OBJECT_0 + LoopRecEventResetTimer:
        // The end of a decline pulse; a recording that runs keeps its handshake event set.
        if (IsRecordingOrHeld())
            ViewerLog("recording event kept: a recording runs");
        else if (Viewer.recordingEvent)
            ResetEvent(Viewer.recordingEvent);
        break;
    case WAIT_OBJECT_0 + LoopMonitorOnTimer: SetMonitor(true, true, true); break;
    case WAIT_OBJECT_0 + LoopFastForwardTimer: OnFastForwardRepeat(); break;
    case WAIT_OBJECT_0 + LoopRewindTimer: OnRewindRepeat(); break;
    case WAIT_OBJECT_0 + LoopAudioModeTimer: UpdateAudioDisplay(); break;
    case WAIT_OBJECT_0 + LoopBlinkTimer: OnBlinkTimer(); break;
    case WAIT_OBJECT_0 + LoopPanelInfoTimer: OnPanelInfoTimer(); break;
    case WAIT_OBJECT_0 + LoopOsdHideTimer: ShowStatusOsd(0, false); break;
    case WAIT_OBJECT_0 + LoopExitEvent:
        // A request made during a recording is not kept for later: the event is reset either way.
        if (!IsRecordingOrHeld())
            PostExitCommand();
        else
            ViewerLog("exit request dropped: recording");
        ResetEvent(LoopHandles[LoopExitEvent]);
        break;
    case WAIT_OBJECT_0 + LoopRecStopEvent:
        ResetEvent(LoopHandles[LoopRecStopEvent]);
        if (IsRecordingOrHeld()) SendMessageA(Viewer.controlWindow, WM_COMMAND, CmdStopRec, 0);
        break;
    case WAIT_OBJECT_0 + LoopReleaseHwEvent:
        // While a recording runs, the card is kept and the request is simply cleared.
        if (IsLiveOrRecordingState() && !IsRecordingOrHeld()) {
            // A plug-in in a time shift does not let the card go until the time shift ends.
            if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
            // Playback mode lets the card go and leaves the live modes free to come back.
            SwitchToPlaybackMode();
        }
        ResetEvent(LoopHandles[LoopReleaseHwEvent]);
        break;
    // This value means queued input; only the message-aware wait in RunMainEventLoop returns it.
    case WAIT_OBJECT_0 + LoopHandleCount: return PumpMainMessages();
    case WAIT_TIMEOUT:
        // The first timeout, when no handle is signalled, announces that startup is finished, once
        // per loop run.
        if (!initializedSet) {
            initializedSet = true;
            SetEvent(Viewer.initializedEvent);
        }
        if (App.pendingMediaPath.size() >= 2) {
            char path[MAX_PATH];
            CopyText(path, sizeof path, App.pendingMediaPath.c_str());
            StripQuotes(path);
            // Cleared before PlayFile, so the request is consumed once whatever playback does.
            App.pendingMediaPath.clear();
            PlayFile(path);
        }
        break;
    default: break;
    }
    return false;
}

void RunMainEventLoop()
{
    DisableKeys = false;
    char ini[MAX_PATH];
    GetWindowsDirectoryA(ini, sizeof ini);
    AppendPath(ini, "quorvex.ini", sizeof ini);
    DisableKeys = GetPrivateProfileIntA("HALYARD", "DisableKey", 0, ini) != 0;

    // Opened, not created: without an existing event of this name the handle is null and both
    // signals, here and at the end, are skipped.
    remoteEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, RC_VIEWER_EVENT_NAME);
    if (remoteEvent) SetEvent(remoteEvent);

    LoopHandles[LoopExitEvent] = CreateFreshEvent("HALYARD_EVENT_EXIT");
    LoopHandles[LoopRecStopEvent] = CreateFreshEvent("HALYARD_EVENT_REC_STOP");
    LoopHandles[LoopReleaseHwEvent] = CreateFreshEvent("HALYARD_EVENT_RELEASE_HW");
    NormalAccelerators = LoadAcceleratorsA(Viewer.instance, MAKEINTRESOURCEA(140));
    DvdAccelerators = LoadAcceleratorsA(Viewer.instance, MAKEINTRESOURCEA(146));

    for (int i : {LoopAudioModeTimer, LoopBlinkTimer, LoopRedrawTimer, LoopPointerHideTimer,
                  LoopFastForwardTimer, LoopRewindTimer, LoopRecordStartTimer,
                  LoopRecEventResetTimer, LoopMonitorOnTimer})
        LoopHandles[i] = NewTimer();
    // These three handles belong to Viewer and are only borrowed, which is why the cleanup below
    // leaves them open.
    LoopHandles[LoopOsdHideTimer] = Viewer.osdHideTimer;
    LoopHandles[LoopPanelInfoTimer] = Viewer.panelInfoTimer;
    LoopHandles[LoopPanelInfoEvent] = Viewer.panelInfoEvent;
    LoopHandles[LoopRingEvent] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Shared so that code outside the loop can arm it; set back to null after the close, which
    // ArmTimerMs ignores.
    Viewer.recEventResetTimer = LoopHandles[LoopRecEventResetTimer];
    ArmTimerMs(LoopHandles[LoopAudioModeTimer], 5000, 5000);
    ArmTimerMs(LoopHandles[LoopBlinkTimer], 700, 700);
    ArmTimerMs(LoopHandles[LoopRedrawTimer], 300, 0);

    initializedSet = false;
    for (;;) {
        // Every 100th pass polls the handles alone with zero wait. If none is signalled it times
        // out at once, so the timeout work still runs when steady message traffic keeps the other
        // passes from timing out.
        passCounter = (passCounter + 1) % 100;
        DWORD result =
            passCounter != 0
                ? MsgWaitForMultipleObjects(LoopHandleCount, LoopHandles, FALSE, 100, QS_ALLINPUT)
                : WaitForMultipleObjects(LoopHandleCount, LoopHandles, FALSE, 0);
        bool quit = ServeWaitResult(result);
        OnIdle();
        if (quit) break;
    }

    for (int i :
         {LoopMonitorOnTimer, LoopRecordStartTimer, LoopRecEventResetTimer, LoopFastForwardTimer,
          LoopRewindTimer, LoopRingEvent, LoopRedrawTimer, LoopBlinkTimer, LoopAudioModeTimer,
          LoopPointerHideTimer, LoopExitEvent, LoopRecStopEvent, LoopReleaseHwEvent}) {
        CloseHandle(LoopHandles[i]);
        LoopHandles[i] = nullptr;
    }
    Viewer.recEventResetTimer = nullptr;
    if (remoteEvent) {
        SetEvent(remoteEvent);
        CloseHandle(remoteEvent);
        remoteEvent = nullptr;
    }
}

bool PumpMainMessages()
{
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // GetMessageA returns 0 for WM_QUIT. The queue is still drained before true is returned.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            quit = true;
        } else {
            // Accelerators apply only to the viewer's own windows, and their commands go to the
            // video window whichever of them had the key.
            if (!DisableKeys && msg.hwnd &&
                (msg.hwnd == Viewer.dummyWindow || IsSameOrChildWindow(Viewer.videoWindow, msg.hwnd) ||
                 IsSameOrChildWindow(Viewer.controlWindow, msg.hwnd))) {
                HACCEL table = IsDvdMode() ? DvdAccelerators : NormalAccelerators;
                if (table && TranslateAcceleratorA(Viewer.videoWindow, table, &msg)) continue;
            }
            // The modeless sheets take their keyboard navigation.
            if (HWND sheet = SettingsSheet().Window())
                if (IsDialogMessageA(sheet, &msg)) continue;
            if (HWND dialog = SettingsDialog.Window())
                if (IsDialogMessageA(dialog, &msg)) continue;
            if (MLib_HandleMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Keeps displays moving in a long burst: OnIdle runs on the first, fourth, seventh message
        // and so on. Messages consumed by a continue above are not counted.
        if (pumpCounter++ % 3 == 0) OnIdle();
    }
    return quit;
}

void OnIdle()
{
    DWORD now = timeGetTime();
    DWORD &recordCheckTime = App.captureStartMs;
    // The stamp is shared through App and may lie ahead of now. Unsigned subtraction of 6000 from
    // 5000 would give 4294966296 and pass the test at once; pulling it back gives 0.
    if (now < recordCheckTime) recordCheckTime = now;
    if (now - recordCheckTime > 1000) {
        // Polled about once a second: substate 1 moves to 2 when the plug-in reports that the
        // recording can be played. The entry point is optional, so it is checked first.
        if (App.appMode == 2 && App.appSubstate == 1 && App.currentPlugin &&
            App.currentPlugin->BLF_Can_Command &&
            App.currentPlugin->BLF_Can_Command(kBlfCmdPlayRecording))
            SetAppState(App.appMode, 2);
        recordCheckTime = now;
    }
    if (now - displayTime > 100) {
        displayTime = now;
        PanelIdle();
    }
    if (App.appMode == 2 && now - freeSpaceTime > 10000) {
        if (App.recordingDrive) {
            char root[4] = {App.recordingDrive, ':', '\\', 0};
            ULARGE_INTEGER available;
            if (GetDiskFreeSpaceExA(root, &available, nullptr, nullptr)) {
                char text[32];
                // Shifting by 20 turns bytes into whole megabytes: 5368709120 shows as 5120MB
                // Free.
                snprintf(text, sizeof text, "%dMB Free", int(available.QuadPart >> 20));
                if (HWND info = PanelControl(1292)) SetWindowTextA(info, text);
                ViewerLog("%s", text);
            }
        }
        // Stamped even without a drive or after a failed query, so the next try also waits 10
        // seconds.
        freeSpaceTime = now;
    }
}
