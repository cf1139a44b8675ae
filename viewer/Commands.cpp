/*
 * Turns command identifiers from menus, buttons, keys and timers into actions on the current
 * plug-in, the shared App state and Settings. DispatchCommand takes the numeric ranges first
 * (channels, skins, DVD), then drops a half-typed channel where needed, then goes through one
 * large switch to the helpers above it. Plug-in events take a second path: OnPluginEvent runs on a
 * plug-in thread, stores the text under a lock and posts CmdPluginEvent, so that the state changes
 * of a start, finish or error happen on the viewer's thread. Progress is handled directly on the
 * plug-in's thread, which is why the capture limit and the progress marks are changed with
 * interlocked calls. Many handlers send further commands and then test App again, so the order of
 * the steps inside them matters.
 */
#include "Commands.h"
#include "AppState.h"
#include "CardDevice.h"
#include "MainLoop.h"
#include "Menus.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "Osd.h"
#include "OverlayPlacement.h"
#include "Modes.h"
#include "Frelik.h"
#include "SettingsDialog.h"
#include "pages/SoftwarePages.h"
#include "ViewCommands.h"
#include "PluginTable.h"
#include "PluginDevice.h"
#include "Protocol.h"
#include "Recording.h"
#include "SettingsStore.h"
#include "RegistryKey.h"
#include "ScheduledRecording.h"
#include "TextHelpers.h"
#include "TimeShift.h"
#include "BmpFile.h"
#include "PathHelpers.h"
#include "WindowHelpers.h"
#include <mmsystem.h>
#include <shellapi.h>
#include <climits>
#include <type_traits>
#include <cstdio>
#include <cstring>

namespace {
// The channel typed so far: digits, with a leading C for cable, and empty when no entry is open.
// The digit buttons build it up over several commands, while the direct channel commands fill it
// whole and commit it at once.
std::string channelEntry;
bool presetKeys;
// The first character is what BLF_Eject receives; identifiers 58801 to 58826 rewrite the text.
char dvdDrive[4] = "D:";
// The viewer's own note of the tray, changed by the eject and close commands below and not read
// from the drive. It decides whether the next eject command opens or closes.
bool trayOpen;

// Plug-in texts written on plug-in threads, read here on the viewer's thread.
struct GuardedText {
    GuardedText() { InitializeCriticalSection(&lock); }
    ~GuardedText() { DeleteCriticalSection(&lock); }
    // A null text is stored as an empty one, so readers can test for empty alone. The characters
    // are copied while the lock is held, so the plug-in's buffer is not needed after the call.
    void Set(const char *value)
    {
        EnterCriticalSection(&lock);
        text = value ? value : "";
        LeaveCriticalSection(&lock);
    }
    // Hands out a copy made under the lock. A reference would let the viewer's thread read the
    // string while a plug-in thread assigns it.
    std::string Get()
    {
        EnterCriticalSection(&lock);
        std::string copy = text;
        LeaveCriticalSection(&lock);
        return copy;
    }
    CRITICAL_SECTION lock;
    std::string text;  // guarded by lock
};
// The first holds the text of kBlfEventError, the second that of kBlfEventErrorText. They are
// separate so that one event cannot overwrite the text of the other before its posted command has
// been handled.
GuardedText errorText5323, errorText5325;

// The plug-in's text as it stands, taken under its lock.
void CopyGuardedText(GuardedText &guarded, std::string *out)
{
    *out = guarded.Get();
}

std::string GuardedCopy(GuardedText &guarded)
{
    std::string text;
    CopyGuardedText(guarded, &text);
    return text;
}
// The whole second of the last progress report that was handled; StartPluginCapture sets it back
// to -1 so that second 0 of a new capture counts as a change.
volatile LONG lastProgressSecond = -1;
// The remaining second last put on the display. LONG_MIN matches no real value and so forces the
// next report to redraw; -1000 means that the text for a recording without limit is showing.
volatile LONG lastShownRemainingSecond = LONG_MIN;
// Set when the recording ran to its time limit.
volatile LONG limitReached;

const int kTerrestrialLast = 62;
const int kCableFirst = 13, kCableLast = 63;

// The plug-in of the current mode, which can be null, so callers test it. It is not necessarily
// the one that is playing: stop and play prefer App.activePlugin when that is set.
CPluginEntryTable *Plugin()
{
    return App.currentPlugin;
}

// The stored stem of still-capture names; a stem that would name another folder is not used.
std::string StillCaptureStem()
{
    const char *stem = Settings.stillCaptureName;
    // An empty stem falls back as well. The stem is later joined to a folder with a backslash, so
    // separators, a drive colon, wildcards and two dots in a row are all turned away; even "a..b"
    // gives "Image".
    if (!stem[0] || strpbrk(stem, "\\/:*?\"<>|") || strstr(stem, "..")) return "Image";
    return stem;
}

// The stored folder counts only while it exists. Otherwise the named subfolder of the program's
// folder is used and created on first need; the result of the creation is not examined, since it
// also reports failure when the folder is already there.
std::string SettingsFolder(const char *value, const char *fallback)
{
    char folder[MAX_PATH] = "";
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "", false, KEY_READ))
        key.GetString("", value, folder, sizeof folder, "");
    RemoveTrailingBackslash(folder);
    if (folder[0] && PathExists(folder)) return folder;
    snprintf(folder, sizeof folder, "%s\\%s", App.appFolder, fallback);
    CreateDirectoryA(folder, nullptr);
    return folder;
}

// The device's channel count; the tuner tables' own range when the device cannot tell.
int ChannelCount(bool cable)
{
    int count = 0;
    // A return of 0 means success here, and the count comes back through the pointer passed as an
    // integer. Both conditions must hold, so a device that reports success with a count of 0 still
    // gets the built-in range.
    if (CurrentDevice->TUNER_GET_ChannelCount(cable ? 2 : 1, reinterpret_cast<INT_PTR>(&count)) ==
            0 &&
        count > 0)
        return count;
    // For cable the value is a highest channel number and not a quantity: StepChannel subtracts
    // kCableFirst from it, so 63 stands for the 51 channels 13 to 63.
    return cable ? kCableLast : kTerrestrialLast;
}

// The common gate for typed digits, the cable prefix, committed entries and channel stepping. Bit
// 4 of the device inputs is the tuner, the same bit that StepInput maps to input 2.
bool CanUseTuner()
{
    // A recording keeps its channel: the digit and channel buttons do not retune the card.
    return Plugin() && (DeviceInputs() & 4) && IsLiveOrRecordingState() && !IsRecordingOrHeld();
}

// Tunes one channel through the plug-in (list kind 2: only channels that channel up and down
// step through); false when it is out of range, locked or refused.
bool SelectChannel(bool cable, int number, int kind = 0)
{
    // A refusal returns before any state or label changes, so StepChannel can try one channel
    // after another without visible effect until one is accepted.
    if (!Plugin() || !Plugin()->SelectChannel(cable, kind, number)) return false;
    App.channelTuned = true;
    UpdateInputLabel();
    UpdateAudioDisplay();
    SettingsSheetFollowChannel();  // an open settings sheet shows the new channel
    return true;
}

// Selects an input and, when that is the tuner, tunes the current channel again. The result tells
// whether the input was accepted; a channel refused afterwards does not turn it into false.
bool SelectInput(int input)
{
    if (!Plugin() || !Plugin()->SelectInput(input)) return false;
    // Starts as the requested input, so a plug-in without the read-back entry leaves the request
    // standing. With the entry, App.videoInput follows what the plug-in really selected.
    int readBack = input;
    if (Plugin()->BLF_GetVideoInputSource) Plugin()->BLF_GetVideoInputSource(&readBack);
    App.videoInput = readBack;
    if (readBack == 2) {
        // SelectChannel refreshes the label and the settings sheet itself, which is why those two
        // calls stand only in the other branch.
        SelectChannel(App.cable, App.channel);
    } else {
        UpdateInputLabel();
        SettingsSheetFollowInput();  // an open settings sheet shows the new input
    }
    return true;
}

// The input commands 40014-40016 and 40197 (the current capture device): outside the two live
// modes the capture format's mode comes up first; then live view, then the input.
void InputCommand(UINT id)
{
    // CmdCaptureDevice names no input of its own and keeps the current one. If that is not a valid
    // index and a mode has to be brought up, the tuner is taken.
    int input = id == CmdInputComposite ? 0 : id == CmdInputSVideo ? 1 : id == CmdInputTuner ? 2 : App.videoInput;
    if (!IsMpegMode() && !IsAviMode()) {
        if (id == CmdCaptureDevice && !IsValidInputIndex(input)) input = 2;
        if (!ReturnToLiveMode(input)) return;
    }
    if (App.appMode != 1 && !IsRecordingOrHeld()) {
        // SendMessageA returns after the command has been handled, so the outcome can be tested on
        // the next line. Posting it would test the old mode. A running or held recording is left
        // alone by this step.
        SendMessageA(Viewer.controlWindow, WM_COMMAND, CmdMonitorMode, 0);
        if (!App.modeSwitchOk || App.appMode != 1) return;
    }
    if (IsLiveOrRecordingState()) SelectInput(input);
}

}  // namespace

bool PresetKeysOn()
{
    return presetKeys;
}

// Lets code outside the unnamed namespace reach the same selection as the commands, including the
// read-back and the label updates.
bool SelectInputAndRefresh(int input)
{
    return SelectInput(input);
}

bool TuneChannelAndRefresh(bool cable, int channel)
{
    return SelectChannel(cable, channel);
}

namespace {
void SwitchToTuner()
{
    if (App.videoInput != 2) SelectInput(2);
}

// The text and its timer go together. A timer left running would fire into the next entry and cut
// short its wait for a second digit.
void CancelChannelEntry()
{
    channelEntry.clear();
    KillTimer(Viewer.controlWindow, 1);
}

void CommitChannelEntry()
{
    // The text is taken and cleared before the checks, so an entry that cannot be used is gone as
    // well and the next digit starts afresh. "C23" gives cable 23, "7" gives terrestrial 7, and a
    // lone "C" leaves no digits and does nothing.
    std::string entry = channelEntry;
    CancelChannelEntry();
    bool cable = !entry.empty() && entry[0] == 'C';
    std::string digits = cable ? entry.substr(1) : entry;
    if (digits.empty() || !CanUseTuner()) return;
    SwitchToTuner();
    SelectChannelAndShow(atoi(digits.c_str()), cable);
}

void OnChannelDigit(int digit)
{
    if (!CanUseTuner()) return;
    channelEntry += char('0' + digit);
    bool cable = channelEntry[0] == 'C';
    // Two digits complete an entry, and the prefix counts as one more character: "12" commits at
    // size 2, "C13" at size 3. Further digits therefore begin a new entry.
    if ((cable && channelEntry.size() >= 3) || (!cable && channelEntry.size() >= 2)) {
        CommitChannelEntry();
        return;
    }
    // A single digit waits for a second one for 1200 ms (control window timer 1).
    if (!cable) SetTimer(Viewer.controlWindow, 1, 1200, nullptr);
}

// The channel after (step 1) or before (step -1) the current one, terrestrial 1..62 then cable
// 13..63, wrapping; channels the plug-in refuses are skipped.
void StepChannel(int step)
{
    if (!CanUseTuner()) return;
    SwitchToTuner();
    int terrestrialCount = ChannelCount(false);
    int cableCount = ChannelCount(true);
    // Both bands are laid on one line of positions starting at 0. With the built-in ranges that is
    // 62 + (63 - 13 + 1) = 113: terrestrial 1 to 62 at 0 to 61, cable 13 to 63 at 62 to 112.
    int total = terrestrialCount + (cableCount - kCableFirst + 1);
    if (total <= 0) return;
    auto position = [&](bool cable, int n) {
        return cable ? terrestrialCount + (n - kCableFirst) : n - 1;
    };
    int start = position(App.cable, App.channel);
    // A current channel outside the line, such as a cable number below 13 on a device with few
    // terrestrial channels, counts as position 0, which keeps the arithmetic below in range.
    if (start < 0 || start >= total) start = 0;
    // Runs to total - 1, so every other position is tried at most once and the starting one is not
    // tuned again. If all are refused the loop ends and the channel stays.
    for (int k = 1; k < total; ++k) {
        // The remainder of a negative number is negative in C++, hence the added total and the
        // second remainder. From position 0 with step -1 this gives (-1 + 113) % 113 = 112, which
        // is cable 63; from 112 with step 1 it gives 0, terrestrial 1.
        int p = ((start + step * k) % total + total) % total;
        bool cable = p >= terrestrialCount;
        int number = cable ? p - terrestrialCount + kCableFirst : p + 1;
        if (SelectChannel(cable, number, 2)) return;
    }
}

void StepInput(int step)
{
    if (IsDvdMode() || !IsLiveOrRecordingState()) return;
    // The cycle order is tuner, composite, S-Video, reduced to the inputs the device has. A
    // current input that is not in the list counts as the first entry.
    int inputs[3], n = 0;
    if (DeviceInputs() & 4) inputs[n++] = 2;
    if (DeviceInputs() & 1) inputs[n++] = 0;
    if (DeviceInputs() & 2) inputs[n++] = 1;
    if (n == 0) return;
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (inputs[i] == App.videoInput) at = i;
    // Wraps both ways: with three inputs, step -1 from index 0 gives (-1 + 3) % 3 = 2, S-Video.
    // The choice then goes out as an input command, so that InputCommand can bring up live view
    // first if it is needed.
    int next = inputs[((at + step) % n + n) % n];
    SendMessageA(Viewer.controlWindow, WM_COMMAND,
                 next == 2   ? CmdInputTuner
                 : next == 0 ? CmdInputComposite
                             : CmdInputSVideo,
                 0);
}

void StartRecording()
{
    if (App.appMode != 1 || !Plugin()) return;
    ClosePropertiesSheet();
    // Every way out from here on has to pass LeaveBusySection, including the early return after a
    // mode switch that did not work.
    EnterBusySection();
    // A time shift ends (its file, its sound) before the recording starts.
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    // The limit is kept in milliseconds and -1 means none, so a recTime of 1800 becomes 1800000.
    // It is set before the capture starts because progress reports read it on the plug-in's
    // thread.
    InterlockedExchange(&Settings.captureLength,
                        Settings.recTimeEnabled ? LONG(Settings.recTime) * 1000 : -1);
    // The DirectShow stand-in for the card records on the card itself.
    if (IsHardwareEncoderFlag()) {
        SwitchToMpegModeDirect();
        if (!IsMpegMode()) {
            LeaveBusySection();
            return;
        }
    }
    std::string name = MakeOutputName(2);
    // The file must be accepted before the capture starts. Clearing scheduledActive marks this as
    // a recording made by hand, so a later error is shown in a message and not reported to a
    // requester.
    if (Plugin()->BLF_SetMediaFile && Plugin()->BLF_SetMediaFile(name.c_str())) {
        App.recordingDrive = name[0];
        App.scheduledActive = 0;
        StartPluginCapture(nullptr, nullptr);
    }
    LeaveBusySection();
}

// Ends whatever is going on, choosing by state, and does nothing in plain live view. The order of
// the tests matters: an armed recording and the playback of a running recording must be caught
// before the general recording case, which would stop the capture itself.
void Stop()
{
    if (App.appMode == 1 && App.appSubstate == 1) return;
    EnterBusySection();
    CPluginEntryTable *plugin = App.activePlugin ? App.activePlugin : Plugin();
    if (App.appMode == 2 && App.appSubstate == 6) {
        // An armed scheduled recording that has not started: its timers go, the item ends.
        CancelWaitableTimer(LoopHandles[LoopRecordStartTimer]);
        CancelWaitableTimer(LoopHandles[LoopMonitorOnTimer]);
        StopRecording();
    } else if (IsRecordingTimeShift()) {
        StopRecordingPlayback(plugin);
    } else if (IsLiveTimeShift()) {
        StopLiveTimeShift(plugin);
    } else if (App.appMode == 2 && plugin && plugin->BLF_Stop) {
        // The finish event (5321) runs the stop routine and acknowledges the stop.
        App.retriesLeft = 0;
        plugin->BLF_Stop();
    } else if ((App.appMode == 3 || IsDvdMode()) && plugin && plugin->BLF_Stop) {
        // A file or DVD playback is finished here in the same call, unlike a recording, which is
        // completed later by its finish event. The request is noted before the plug-in is told to
        // stop.
        App.stopRequested = true;
        plugin->BLF_Stop();
        StopRecording();
    }
    LeaveBusySection();
}

// Minimised: restored; hidden: shown; shown: hidden, unless another window covers the left
// end of its caption (the video window counts only in full screen): then it comes to the front.
void ToggleMediaLibrary()
{
    HWND library = Viewer.mediaLibraryWindow;
    if (!library) return;
    if (IsIconic(library)) {
        ShowWindow(library, SW_RESTORE);
        return;
    }
    if (!IsWindowVisible(library)) {
        MLib_ShowDlg(TRUE);
        return;
    }
    RECT r;
    GetWindowRect(library, &r);
    // A point 8 pixels in from the left edge and about halfway down the caption: with a caption
    // height of 19 it lies 19 / 2 + 2 = 11 pixels below the top.
    POINT captionLeft = {r.left + 8, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2};
    HWND at = WindowFromPoint(captionLeft);
    // WindowFromPoint can return a child window, so the comparison is made with its top-level
    // ancestor. No window at the point, as when it lies off the screen, counts as not covered.
    HWND top = at ? GetAncestor(at, GA_ROOT) : nullptr;
    bool covered = top && top != library && (App.fullScreen || top != Viewer.videoWindow);
    if (covered)
        SetForegroundWindowNoLock(library);
    else
        MLib_ShowDlg(FALSE);
}

// Ends the recording held behind a file playback; the file plays on.
void StopHeldRecording()
{
    CancelWaitableTimer(LoopHandles[LoopRecordStartTimer]);
    CancelWaitableTimer(LoopHandles[LoopMonitorOnTimer]);
    // Must be read before the next line overwrites the substate. An armed recording has no capture
    // running, so no finish event would come and StopRecording has to be called directly; the same
    // happens when the plug-in does not accept the stop.
    bool armed = App.heldSubstate == 6;
    InterlockedExchange(&App.heldSubstate, 5);
    App.retriesLeft = 0;
    // A running capture ends at its finish event (5321), whose handler runs the stop routine.
    if (!armed && Plugin() && Plugin()->BLF_Stop && Plugin()->BLF_Stop()) return;
    StopRecording();
}

// The viewer-thread half of the plug-in events, reached through CmdPluginEvent with the event code
// in lParam. The texts come from the guarded strings, because the posted message carries the code
// alone.
void OnPluginEventCommand(LPARAM code)
{
    ViewerLog("plug-in event %d (recorded %ld ms, limit %ld ms)%s%s", int(code),
              long(App.recordedMs), long(Settings.captureLength), code == kBlfEventError ? ": " : "",
              code == kBlfEventError ? GuardedCopy(errorText5323).c_str() : "");
    switch (code) {
    case kBlfEventStarted: App.errorPending = false; break;
    case kBlfEventFinished:
        // An error outside a scheduled recording sets the flag and stays silent until the capture
        // has finished; then the message is shown once. A new start clears the flag, so an old
        // error does not appear after a later recording.
        if (App.errorPending) {
            App.errorPending = false;
            ShowMessage(Viewer.controlWindow, MB_ICONHAND, "%s", GuardedCopy(errorText5323).c_str());
        }
        // During a file playback only the held recording's plug-in reports: its capture ended.
        if (App.appMode == 3 && App.heldMode == 2) InterlockedExchange(&App.heldSubstate, 5);
        // The library entry is made before StopRecording, while the state still says that a
        // recording is running or held.
        if (IsRecordingOrHeld()) InsertRecordingIntoLibrary();
        StopRecording();
        // Signalled last, so that a thread waiting for the stop wakes after the library entry and
        // the stop routine are done.
        if (Viewer.stopAckEvent) SetEvent(Viewer.stopAckEvent);
        break;
    case kBlfEventRemoveMedia: DeleteRecordingFromLibrary(); break;
    case kBlfEventErrorText:
        // The requester of a scheduled recording learns why it failed.
        if (App.scheduledActive == 1) {
            std::string text = GuardedCopy(errorText5325);
            SendResultLine(kStrRecordingError, false);
            SendResultText(text.c_str());
            ViewerLog("recording error: %s", text.c_str());
        }
        break;
    case kBlfEventError:
        // Any scheduled recording takes this branch, which opens no message box. The failure is
        // stored as result 2, and a recording held behind a playback is marked ended.
        if (App.scheduledActive) {
            InterlockedExchange(&App.scheduledResult, 2);
            if (App.heldMode == 2) InterlockedExchange(&App.heldSubstate, 5);
            // The requester's log learns why: the plug-in's text on one status line.
            std::string reason = GuardedCopy(errorText5323);
            for (char &c : reason)
                if (c == '\r' || c == '\n') c = ' ';
            if (!reason.empty()) SendResultText(reason.c_str(), false);
        } else if (!GuardedCopy(errorText5323).empty())
            App.errorPending = true;
        break;
    default: break;
    }
}

bool RunProgram(const char *file, const char *parameters)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", App.appFolder, file);
    // ShellExecuteA reports success by a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteA(nullptr, nullptr, path, parameters, nullptr, SW_SHOW)) > 32;
}

// The scheduler's program with one of its switches; the result is not checked.
void RunSchedulerProgram(const char *parameters)
{
    RunProgram("Halvor.exe", parameters);
}

// Closes the overlay and the engine, runs the preview program to its end and brings live view
// back. Meanwhile the control window is disabled and previewRunning makes DispatchCommand drop
// whatever commands still arrive.
void RunPreviewProgram()
{
    if (!LumioDecoderFound || !IsIdleViewState()) return;
    App.previewRunning = true;
    EnableWindow(Viewer.controlWindow, FALSE);
    if (Plugin()) {
        Plugin()->DestroyOverlayWindow();
        if (Plugin()->BLF_Terminate) Plugin()->BLF_Terminate();
    }
    char commandLine[MAX_PATH + 2];
    // The quotes keep a folder name with spaces together, since no separate application name is
    // passed and the program is taken from the first word of the command line.
    snprintf(commandLine, sizeof commandLine, "\"%s\\sovrin.exe\"", App.appFolder);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                       CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                       &process)) {
        // A close while the preview runs ends the viewer: the quit goes back to the main
        // loop, which then leaves.
        bool quit = false;
        int quitCode = 0;
        // Waits in slices of 100 ms and handles messages between them, so the viewer's windows
        // keep painting and a close can get through while the program runs.
        while (!quit && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = int(msg.wParam);
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (quit) {
            App.previewRunning = false;
            // This loop has taken WM_QUIT out of the queue, so it is posted again with its exit
            // code; without that the main loop would not learn of it. Live view is not restarted
            // on this way out.
            PostQuitMessage(quitCode);
            return;
        }
    }
    EnableWindow(Viewer.controlWindow, TRUE);
    // Has to be cleared before the input command below, because DispatchCommand returns at once
    // while it is set. A program that could not be started comes through here too, so live view
    // returns in that case as well.
    App.previewRunning = false;
    StartLiveMode();
    SendMessageA(Viewer.controlWindow, WM_COMMAND,
                 App.videoInput == 0   ? CmdInputComposite
                 : App.videoInput == 1 ? CmdInputSVideo
                                       : CmdInputTuner,
                 0);
}

// The DVD identifier ranges: each calls its DVD entry of the current plug-in (skipped when the
// plug-in lacks it). True when id lies in one of them.
bool DispatchDvdRange(CPluginEntryTable *plugin, UINT id)
{
    struct Range {
        UINT first, last;
        // A pointer to a member of the plug-in table. The five entries share one signature, so a
        // single loop can serve every range.
        DVD_SetAngle_fn CPluginEntryTable::*entry;
    };
    static const Range ranges[] = {
        {50401, 50436, &CPluginEntryTable::DVD_SetAngle},
        {50450, 50457, &CPluginEntryTable::DVD_SetAudioStream},
        {50500, 50531, &CPluginEntryTable::DVD_SetSubpictureStream},
        {58901, 58999, &CPluginEntryTable::DVD_SetTitle},
        {59001, 59999, &CPluginEntryTable::DVD_SetChapter},
    };
    for (const Range &r : ranges) {
        if (id < r.first || id > r.last) continue;
        // The entries receive an index from 0: 50403 asks for angle index 2 and 59012 for chapter
        // index 11. A missing entry still counts as handled, so the identifier does not reach the
        // switch in DispatchCommand.
        if (plugin && plugin->*r.entry) (plugin->*r.entry)(int(id - r.first));
        return true;
    }
    if (id == 50532) {
        if (IsDvdMode() && plugin && plugin->DVD_SetSubpictureStream)
            plugin->DVD_SetSubpictureStream(63);
        return true;
    }
    if (id >= 58801 && id <= 58826) {
        // Maps the 26 identifiers to letters: 58801 - 58736 = 65 is A, and 58826 gives 90, Z. Only
        // the text is stored; the drive is not touched here.
        snprintf(dvdDrive, sizeof dvdDrive, "%c:", char(id - 58736));
        return true;
    }
    return false;
}

// Client size of the video window (the picture area), leaving full screen first.
void SizeVideoWindow(int width, int height)
{
    // Sent and not posted, so that full screen has ended before the window styles are read. The
    // frame added below depends on those styles.
    if (App.fullScreen) SendMessageA(Viewer.videoWindow, WM_COMMAND, CmdFullScreen, 0);
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrA(Viewer.videoWindow, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(Viewer.videoWindow, GWL_EXSTYLE)));
    // The adjusted rectangle usually has a negative left and top, so the outer size is the
    // difference of its edges and not its right and bottom values.
    SetWindowPos(Viewer.videoWindow, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

// Monitor mode: the current mode's plug-in comes up again for live view.
void MonitorModeCommand()
{
    // Without an open device there is nothing to close down, so the mode is applied from the
    // start.
    if (CurrentDevice->openCount <= 0) {
        ApplyMode(nullptr, false, false);
        SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
        return;
    }
    EnterBusySection();
    if (!IsOutsideLiveRecordPlay()) {
        // The plug-in that is still working is closed before SelectModePlugin may change the
        // current one. Afterwards Plugin() is read again, because the old pointer may no longer be
        // the right one.
        CPluginEntryTable *playing = App.activePlugin ? App.activePlugin : Plugin();
        if (App.appMode == 3 && App.appSubstate != 5 && playing && playing->BLF_Stop)
            playing->BLF_Stop();
        if (playing) {
            playing->DestroyOverlayWindow();
            if (playing->BLF_Terminate) playing->BLF_Terminate();
        }
    }
    SelectModePlugin();
    CPluginEntryTable *plugin = Plugin();
    bool dvd = plugin == &DvdTable;
    int type = dvd ? kBlfEngineDvd : kBlfEngineFull;
    // A plug-in without the query entry counts as able. InputCommand reads this flag when the
    // command returns and tests the mode as well, since a failed BLF_Initialize shows only in a
    // mode that did not become 1.
    App.modeSwitchOk = plugin && (!plugin->BLF_CanInitialize || plugin->BLF_CanInitialize(type) == 1);
    if (dvd) {
        SetAppState(5, 0);
    } else if (App.modeSwitchOk && plugin->BLF_Initialize &&
               plugin->BLF_Initialize(Viewer.videoWindow, kBlfEngineFull) == 1) {
        App.channelTuned = false;
        SetAppState(1, 1);
        PlaceVideoWindow(plugin);
        SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
    }
    LeaveBusySection();
}

// The live overlay made again at the video window's rectangle, the input selected again.
void UpdateOverlayCommand()
{
    if (App.appMode != 1 || !Plugin()) return;
    Plugin()->DestroyOverlayWindow();
    RECT client;
    GetClientRect(Viewer.videoWindow, &client);
    // When the placement reports false, the plug-in's video window is placed the ordinary way. The
    // input command afterwards selects the input again on the new overlay.
    if (!UpdateOverlayPlacement(client, true)) PlaceVideoWindow(Plugin());
    SendMessageA(Viewer.controlWindow, WM_COMMAND, InputCommandOf(App.videoInput), 0);
}

// The DVD menus: playing first, then the menu.
void ShowDvdMenu(CPluginEntryTable *plugin, UINT id)
{
    if (!IsDvdMode() || !plugin) return;
    DispatchCommand(Viewer.controlWindow, CmdPlay, 0);
    BOOL (BLF_CALL *show)() = nullptr;
    switch (id) {
    case 40166: show = plugin->DVD_ShowRootMenu; break;
    case 40167: show = plugin->DVD_ShowTitleMenu; break;
    case 40183: show = plugin->DVD_ShowChapterMenu; break;
    case 40184: show = plugin->DVD_ShowAngleMenu; break;
    case 40185: show = plugin->DVD_ShowAudioMenu; break;
    case 40187: show = plugin->DVD_ShowSubpictureMenu; break;
    default: break;
    }
    if (show) show();
}

// The picture filter of the current channel (tuner input, channel with its own values) or of
// the input: mode 0 none, 1 Y/C separation, 2 noise reduction at the low or high pair.
void PictureFilterCommand(UINT id)
{
    // Boards with the video-processing chip only; Y/C separation is not for S-Video.
    if (!(DeviceFlags() & 0x2000) || (id == 1086 && App.videoInput == 1)) return;
    // Starts with the record of the current input and moves to the channel's own record only for
    // the tuner and a channel whose useParam is set. The pointer leads into the stored settings,
    // so the changes below are what gets saved.
    MN673794_Parameter *record = &Settings.inputDecoders[Settings.CurrentInputIndex()];
    if (App.videoInput == 2)
        if (ChannelEntry *entry = Settings.CurrentChannel())
            if (entry->useParam) record = &entry->decoder;
    record->ycMode = id == 1085 ? 0 : id == 1086 ? 1 : 2;
    // The two registers change only for the noise commands; the other two filters leave the pair
    // from before in place.
    if (id == 1087 || id == 1088) {
        const int *pair = id == 1087 ? kNoiseLowPair : kNoiseHighPair;
        record->reg3c = uint16_t(pair[0]);
        record->reg3d = uint16_t(pair[1]);
    }
    // The call takes the record as eight 32-bit words. That fits its size of 32 bytes, which the
    // size check on ChannelEntry pins down; a changed layout would need this call changed too.
    const int32_t *w = reinterpret_cast<const int32_t *>(record);
    CurrentDevice->ENC_Set_MN673794_Parameter(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    Settings.SaveParameters(0x20000080);
}

// Video processing None, Bob, Blend2, Blend3, Median (42001-42005).
void VideoProcessingCommand(UINT id)
{
    // The identifiers run in the order of the stored values: 42001 gives 0 and 42005 gives 4.
    Settings.deinterlace = int(id - 42001);
    if (id == 42001) {
        Settings.fakeHwMode = 0;
        if (App.hardwareEncoderFlag && (IsMpegMode() || IsAviMode()) && CanSwitchMode())
            SwitchToMpegMode(0, 0);
    } else if (Settings.mode == "MPEG") {
        Settings.fakeHwMode = 1;
        if ((IsMpegMode() || IsAviMode()) && CanSwitchMode()) SwitchToMpegMode(0, 0);
    }
    FilterPageObject().ApplyFilterFlags();
}
}

void ApplyVideoProcessing()
{
    // The DirectShow plug-in's still capture and processing values, the stored choice first.
    if (!DirectShowTable.DS_SetConfig_IvSCap) return;
    StillCaptureConfig config = {Settings.deinterlace, Settings.noiseReduction, 0, 0, 1, 0, 0};
    DirectShowTable.DS_SetConfig_IvSCap(config);
}

bool IsSettingsPageCommand(UINT id)
{
    return (id >= 40140 && id <= 40148) || id == 40150 || id == 40158 || id == 1282;
}

const std::string &ChannelEntryText()
{
    return channelEntry;
}

// Starts the capture on the current plug-in, with the output file already set by the caller. If an
// entry is missing or the callback is refused, it returns false before touching any state.
bool StartPluginCapture(const char *title, const char *category)
{
    CPluginEntryTable *plugin = Plugin();
    if (!plugin || !plugin->BLF_SetCallbackProc || !plugin->BLF_StartCapture ||
        !plugin->BLF_SetCallbackProc(reinterpret_cast<void *>(&OnPluginEvent)))
        return false;
    // The counters are reset before the start, because progress can arrive on the plug-in's thread
    // as soon as the capture runs and would otherwise be compared with the previous recording.
    InterlockedExchange(&App.recordedMs, 0);
    lastProgressSecond = -1;
    lastShownRemainingSecond = LONG_MIN;
    limitReached = 0;
    App.captureStartMs = timeGetTime();
    BOOL started = plugin->BLF_StartCapture(kBlfCaptureRecord);
    if (plugin == &DirectShowTable) {
        // The DirectShow plug-in builds its capture graph, and its video window, anew.
        plugin->RestoreVideoWindow();
        plugin->SubclassVideoWindow(Viewer.videoWindow);
    }
    if (!started) {
        // The scheduler waits for the event: it rises and falls 2 s later.
        if (App.scheduledActive == 1) PulseRecordingEvent(2000);
        // The DirectShow mode that stands in for the card comes up again.
        if (IsFakeHwModeSetting()) SwitchToMpegMode(0, 0);
        return false;
    }
    // Beside a file playback the player stays the active plug-in (its stop and its end stay
    // the file's); the recording is held behind it.
    if (App.appMode == 3) {
        HoldRecording(1);
    } else {
        App.activePlugin = plugin;
        SetAppState(2, 1);
    }
    FillRecordingMediaItem(title, category);
    if (Settings.captureLength > 0) ShowStatusOsd(3, true);
    if (Viewer.recordingEvent) SetEvent(Viewer.recordingEvent);
    return started == 1;
}

// Saves the current picture as a BMP and returns its full path, or an empty string when there is
// no image, no free name or the file could not be written. The sound plays asynchronously, so it
// does not delay the picture.
std::string CaptureStill(const char *folder, const char *stem)
{
    CPluginEntryTable *plugin = Plugin();
    if (!plugin || !plugin->BLF_GetImage) return "";
    char wave[MAX_PATH];
    snprintf(wave, sizeof wave, "%s\\StillCap.wav", App.appFolder);
    PlaySoundA(wave, nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
    void *image = nullptr;
    if (!plugin->BLF_GetImage(&image) || !image) return "";
    SYSTEMTIME now;
    GetLocalTime(&now);
    char base[MAX_PATH];
    snprintf(base, sizeof base, "%s\\%s%.4d%.2d%.2d%.2d%.2d%.2d", folder, stem, now.wYear,
             now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    char name[MAX_PATH + 16];
    snprintf(name, sizeof name, "%s.bmp", base);
    // Stills taken within the same second get a suffix: the plain name first, then _00, _01 and so
    // on up to _999. After that the function gives up and overwrites nothing.
    for (int n = 0; FileExists(name); ++n) {
        if (n >= 1000) return "";
        snprintf(name, sizeof name, "%s_%.2d.bmp", base, n);
    }
    const BITMAPINFOHEADER *header = static_cast<const BITMAPINFOHEADER *>(image);
    // The image is a header followed by a colour table and the pixels. Up to 8 bits the table has
    // the full number of colours unless biClrUsed gives another; for deeper images it counts as 0.
    DWORD colours = header->biBitCount == 8   ? 256
                    : header->biBitCount == 4 ? 16
                    : header->biBitCount == 1 ? 2
                                              : 0;
    if (header->biClrUsed && colours) colours = header->biClrUsed;
    // BMP rows are padded to a multiple of four bytes. At 24 bits a row of 719 pixels has 2157
    // bytes and becomes (17256 + 31) / 32 * 4 = 2160.
    DWORD stride = ((DWORD(header->biWidth) * header->biBitCount + 31) / 32) * 4;
    // A negative height marks a picture stored from the top down; its size is needed here, not its
    // direction.
    DWORD bytes = header->biSize + colours * 4 +
                  stride * DWORD(header->biHeight < 0 ? -header->biHeight : header->biHeight);
    return WriteBmpFile(name, image, bytes) ? name : "";
}

namespace {

// Sets a display's text from any thread: the text goes to the viewer's thread by a posted copy.
void PostDisplayText(int id, const char *text)
{
    HWND display = GetDlgItem(Viewer.controlWindow, id);
    if (!display) return;
    size_t n = strlen(text) + 1;
    // The caller's buffer may be gone by the time the message is handled, so a heap copy travels
    // with it. Once posted, the copy belongs to the receiver of WM_APP_SETTEXT; it is deleted here
    // only if posting fails.
    char *copy = new char[n];
    memcpy(copy, text, n);
    if (!PostMessageA(Viewer.controlWindow, WM_APP_SETTEXT, reinterpret_cast<WPARAM>(display),
                      reinterpret_cast<LPARAM>(copy)))
        delete[] copy;
}

void FormatHms(char *out, size_t size, long ms)
{
    long s = ms / 1000;
    // Whole seconds, rounded down, with the hours padded by a space: 3725000 ms gives " 1:02:05".
    snprintf(out, size, "%2ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
}

// Progress of a capture (plug-in thread): the time displays and the recording's time limit.
void OnProgress(int elapsedMs)
{
    LONG second = elapsedMs / 1000;
    // Reports within the same second end here, so 1000 and 1999 ms count once. The displays,
    // App.recordedMs and the time limit are therefore dealt with once for each new second.
    if (InterlockedExchange(&lastProgressSecond, second) == second) return;
    InterlockedExchange(&App.recordedMs, elapsedMs);
    char text[16];
    FormatHms(text, sizeof text, elapsedMs);
    PostDisplayText(kRecordTimeDisplay, text);
    if (!IsRecordingOrHeld()) return;
    // Read once into a local, because the viewer's thread can change the limit at any moment. The
    // comparisons below then all use the same value, and the exchange can tell whether it has
    // changed since.
    LONG limit = Settings.captureLength;
    if (limit >= 0) {
        long remaining = limit - elapsedMs > 0 ? limit - elapsedMs : 0;
        if (InterlockedExchange(&lastShownRemainingSecond, LONG(remaining / 1000)) !=
            LONG(remaining / 1000)) {
            FormatHms(text, sizeof text, remaining);
            PostDisplayText(kRemainingTimeDisplay, text);
        }
        // The limit is replaced by -1 only if it is still the value just compared. With a limit of
        // 60000 at 60010 ms the recording ends, but if the user has raised it to 360000 in
        // between, the exchange fails and it goes on. It also keeps a later report from asking for
        // the stop again.
        if (limit - elapsedMs < 1 &&
            InterlockedCompareExchange(&Settings.captureLength, -1, limit) == limit) {
            InterlockedExchange(&App.scheduledResult, 0);
            InterlockedExchange(&limitReached, 1);
            // A recording held behind a file playback is marked ended; the file plays on.
            if (App.heldMode == 2) InterlockedExchange(&App.heldSubstate, 5);
            // Stopping belongs to the viewer's thread; the plug-in's thread only asks. While
            // the recording is played back as well, the playback ends with it.
            PostMessageA(Viewer.controlWindow, WM_COMMAND,
                         IsRecordingTimeShift() ? CmdPlayRestart : CmdStopRec, 0);
        }
    } else if (InterlockedExchange(&lastShownRemainingSecond, -1000) != -1000) {
        // Shown for a recording without a limit. The mark -1000 cannot equal a real remaining
        // second, which is at least 0, so the text is posted once and not with every report.
        PostDisplayText(kRemainingTimeDisplay, " -:--:--");
    }
}

// +5, +15, +30 minutes (positive) or -5, -15, -30 (negative) on the remaining-time limit.
void ChangeRecordLimit(long deltaMs)
{
    if (App.appMode != 2) return;
    LONG limit = Settings.captureLength;
    if (deltaMs > 0) {
        // Without a limit, the time already recorded is the base: after 10 minutes, the +5 command
        // sets the limit to 600000 + 300000 = 900000 ms.
        long base = limit >= 0 ? limit : App.recordedMs;
        InterlockedExchange(&Settings.captureLength, LONG(base + deltaMs));
    } else if (limit >= 1) {
        // Lowering stops at 0, which is still a limit: the next handled progress report finds it
        // passed and ends the recording. Without a limit the minus commands change nothing.
        long lowered = limit + deltaMs;
        InterlockedExchange(&Settings.captureLength, LONG(lowered > 0 ? lowered : 0));
    }
    InterlockedExchange(&lastShownRemainingSecond, LONG_MIN);
}
}

// StartPluginCapture hands the function over as a void pointer, which hides a wrong signature from
// the compiler. This check catches it instead.
static_assert(std::is_same<decltype(&OnPluginEvent), PluginCallback>::value,
              "the host callback's type");

// Called by the plug-in, on its own threads. Events are posted and not sent, so the plug-in does
// not wait for the viewer, which may itself be waiting inside a plug-in call such as a stop.
LRESULT WINAPI OnPluginEvent(UINT code, PluginEventInfo info, const char *text)
{
    HWND control = Viewer.controlWindow;
    switch (code) {
    case kBlfEventStarted:
    case kBlfEventFinished:
    case kBlfEventRemoveMedia:
        return PostMessageA(control, WM_COMMAND, CmdPluginEvent, LPARAM(code));
    case kBlfEventError:
        // Stored before the post, so the text is in place when the viewer's thread handles the
        // code. A null text empties the old one, and an error without text then shows no message.
        errorText5323.Set(text);
        return PostMessageA(control, WM_COMMAND, CmdPluginEvent, LPARAM(code));
    case kBlfEventErrorText:
        if (!text || !text[0]) return 0;
        errorText5325.Set(text);
        return PostMessageA(control, WM_COMMAND, CmdPluginEvent, LPARAM(code));
    case kBlfEventProgress: OnProgress(info.elapsedMs); return 0;
    default: return 0;
    }
}

void DispatchCommand(HWND controlWindow, UINT id, LPARAM lParam)
{
    (void)controlWindow;
    // Drops everything while the preview program runs, because the plug-in has been shut down by
    // then.
    if (App.previewRunning) return;
    if (id >= 50100 && id <= 50161) {
        // Channel commands take the same route as typed digits: 50100 gives "1" and 50161 gives
        // "62", and in the range below 50212 gives "C13".
        channelEntry = std::to_string(id - 50099);
        CommitChannelEntry();
        return;
    }
    if (id >= 50200 && id <= 50262) {
        channelEntry = "C" + std::to_string(id - 50199);
        CommitChannelEntry();
        return;
    }
    if (id >= 50000 && id <= 50048) {
        std::string skin = SkinNameOfCommand(id);
        if (skin.empty()) return;
        StoreSkinName(0, skin);
        RebuildControlPanel(Viewer.controlWindow, skin.c_str());
        return;
    }
    CPluginEntryTable *plugin = Plugin();
    if (DispatchDvdRange(plugin, id)) return;
    // Any command other than the digit, cable, commit and cancel keys abandons a half-typed
    // channel, so its timer cannot change the channel after the user has moved on to something
    // else.
    if (id != CmdChannelCancel && id != CmdChannelCable &&
        !(id >= CmdDigit0 && id <= CmdChannelCommit) && !channelEntry.empty())
        CancelChannelEntry();
    if (id == CmdProperties || id == CmdPcScreen || id == 40133 || id == 40134) {
        // These two pages belong to composite and S-Video, so that input is selected before the
        // sheet opens.
        if (id == 40133 || id == 40134) SelectInput(id == 40133 ? 0 : 1);
        OpenPropertiesCommand(id);
        return;
    }
    if (IsSettingsPageCommand(id)) {
        OpenSettingsDialog(Viewer.controlWindow, id);
        return;
    }
    if (id >= CmdDigit0 && id < CmdDigit0 + 10) {
        OnChannelDigit(int(id - CmdDigit0));
        return;
    }
    switch (id) {
    case CmdChannelCommit:
        if (IsDvdMode()) {
            DispatchCommand(controlWindow, 50304, 0);
        } else if (!channelEntry.empty()) {
            CommitChannelEntry();
        } else {
            // Nothing typed: the source and the status over the picture, the source large.
            PanelInfoFlag = true;
            if (Viewer.panelInfoTimer) ArmTimerMs(Viewer.panelInfoTimer, 3000, 0);
            ShowBothOsds(true);
            ShowStatusOsd(3, true);
        }
        break;
    case CmdChannelCable:
        if (channelEntry.empty() && CanUseTuner()) channelEntry = "C";
        break;
    case CmdChannelCancel:
        // With nothing typed, the cancel key acts as the cable key and opens an entry with the
        // prefix.
        if (!channelEntry.empty())
            CancelChannelEntry();
        else
            DispatchCommand(controlWindow, CmdChannelCable, 0);
        break;
    case CmdChannelUp:
        if (IsDvdMode())
            DispatchCommand(controlWindow, 50303, 0);
        else
            StepChannel(1);
        break;
    case CmdChannelDown:
        if (IsDvdMode())
            DispatchCommand(controlWindow, 50302, 0);
        else
            StepChannel(-1);
        break;
    case 50300:
    case 50301:
    case 50302:
    case 50303:
    case 50304: {
        // The DVD navigation keys go to the DVD plug-in's own window, which moves in its menus.
        static const UINT keys[5] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN};
        // The panel's plug-in goes first if there is one. Without a usable window, up and down
        // change the volume, while left, right and Enter do nothing.
        CPluginEntryTable *dvd = App.panelPlugin ? App.panelPlugin : plugin;
        HWND target = dvd ? dvd->subclassedVideoWindow : nullptr;
        if (target && IsWindow(target))
            SendMessageA(target, WM_KEYUP, keys[id - 50300], 0);
        else if (id == 50300 || id == 50301)
            StepPanelVolume(id == 50300);
        break;
    }
    case CmdNextInput: StepInput(1); break;
    case CmdPrevInput: StepInput(-1); break;
    case CmdInputComposite:
    case CmdInputSVideo:
    case CmdInputTuner:
    case CmdCaptureDevice: InputCommand(id); break;
    case CmdRecord:
        // While recording the button opens the recording menu.
        if (App.appMode == 2)
            DispatchCommand(controlWindow, 1020, 0);
        else if (App.appMode == 1)
            StartRecording();
        break;
    case CmdStop: Stop(); break;
    case CmdStopRec:
        if (App.appMode == 3 && App.heldMode == 2) {
            StopHeldRecording();
            break;
        }
        Stop();
        // If the recording was being played back while it ran, the first call ends that playback
        // and leaves mode 2 in force. The second call then stops the recording itself.
        if (App.appMode == 2) Stop();
        break;
    case CmdExit:
        if (!IsRecordingOrHeld()) PostMessageA(Viewer.controlWindow, WM_CLOSE, 0, 0);
        break;
    case CmdStill:
        CaptureStill(SettingsFolder("StillCapturePath", "Image").c_str(), StillCaptureStem().c_str());
        break;
    case CmdPreview: RunPreviewProgram(); break;
    case CmdOptions:
    case CmdOptionKey: OpenSettingsDialog(Viewer.controlWindow, id); break;
    case CmdVolumeUp:
    case CmdVolumeDown: StepPanelVolume(id == CmdVolumeUp); break;
    case 40017: ShowInputMenu(Viewer.controlWindow); break;
    case 40045: TogglePanelMute(); break;
    case 40039: ShowSoundMenu(Viewer.controlWindow); break;
    case 1010: DispatchCommand(controlWindow, 40002, 0); break;
    case 40112:
        if (IsDvdMode()) {
            POINT at;
            ViewerMenu().SetScale(GetMenuPlacement(&at));
            BuildDvdTitleMenu(ViewerMenu());
            ViewerMenu().Open(Viewer.controlWindow, 0, at.x, at.y, App.menuFromRemote);
        } else {
            App.menuFromRemote = false;
        }
        break;
    case CmdSheetClosed:
        OnSettingsDialogClosed();
        EnsureModeSkin(App.appMode);
        break;
    case CmdContextMenu: {
        POINT at;
        ViewerMenu().SetScale(GetMenuPlacement(&at));
        ShowMainContextMenu(Viewer.controlWindow, at.x, at.y);
        break;
    }
    case 1283:
        if (HWND logo = PanelControl(1283)) {
            RECT r;
            GetWindowRect(logo, &r);
            ShowOptionMenu(Viewer.controlWindow, r.left, r.bottom);
        }
        break;
    case 40024:
    case 40025:
        // The Lumio DirectShow decoder does not seek by steps.
        if (IsDvdMode() || ((IsPlayingBack() || App.appSubstate == 3 || App.appSubstate == 4) &&
                            !IsLumioDsDecoderUsable()))
            StartFastMotion(id == 40024 ? 1 : -1);
        break;
    case CmdScheduleList: RunSchedulerProgram("/list:show"); break;
    case CmdScheduleAdd: RunSchedulerProgram("/add"); break;
    case CmdScheduleEpg: RunSchedulerProgram("/iEPG:OpenURL"); break;
    case CmdPluginEvent: OnPluginEventCommand(lParam); break;
    case CmdRecordRetry: RetryScheduledRecording(); break;
    case CmdSoftwareEncode: SwitchToAviModeSoftware(); break;
    case CmdLiveMode: SwitchToMpegMode(0, 0); break;
    case CmdDvdVideo:
        if (!IsRecordingOrHeld()) SwitchToDvdMode();
        break;
    case CmdDvdPlayback: SwitchToDvdMode(); break;
    case CmdFilePlayback: SwitchToPlaybackMode(); break;
    case CmdPresetKeys: presetKeys = true; break;
    case 40002:
        if (IsIconic(Viewer.videoWindow)) {
            ShowWindow(Viewer.videoWindow, SW_RESTORE);
            ForceForegroundWindow(Viewer.videoWindow);
        } else {
            PostMessageA(Viewer.videoWindow, WM_COMMAND, CmdFullScreen, 0);
        }
        break;
    case 40003:
        if (!IsIconic(Viewer.videoWindow)) {
            ShowWindow(Viewer.videoWindow, SW_MINIMIZE);
        } else {
            ShowWindow(Viewer.videoWindow, SW_RESTORE);
            ForceForegroundWindow(Viewer.videoWindow);
        }
        break;
    case 40006: SizeVideoWindow(640, 480); break;
    case 40007: SizeVideoWindow(320, 240); break;
    case 40008: SizeVideoWindow(160, 120); break;
    case 40009: SizeVideoWindow(720, 480); break;
    case 40074:
    case 40075:
    case 40076: SetVideoSizeRatio(id == 40074 ? 50 : id == 40076 ? 200 : 100); break;
    case 40029: ToggleRepeatPlay(); break;
    case 40117: TogglePanelShown(); break;
    case 40124: ToggleAlwaysOnTop(); break;
    case 40126: ToggleLumioOption(); break;
    case 40010:
        if (App.fullScreen) SendMessageA(Viewer.videoWindow, WM_COMMAND, CmdFullScreen, 0);
        break;
    case 40159:
    case 40160:
    case 40161:
    case 40162:
        if (plugin && plugin->DVD_SetDisplayMode) plugin->DVD_SetDisplayMode(int(id - 40159));
        break;
    case 40190:
        if (plugin && plugin->DVD_ResumeFromMenu) plugin->DVD_ResumeFromMenu();
        break;
    case 40191:
        if (plugin && plugin->DVD_ReturnFromSubmenu) plugin->DVD_ReturnFromSubmenu();
        break;
    case 40026:
        if (IsPlayingBack() && plugin && plugin->BLF_Step && plugin->BLF_Step())
            SetAppState(App.appMode, 4);
        break;
    case 40027:
        if (IsPlayingBack() && plugin && plugin->BLF_Back && plugin->BLF_Back())
            SetAppState(App.appMode, 4);
        break;
    case 40130:
    case 40131:
        if (IsDvdMode()) {
            if (plugin && id == 40130 && plugin->BLF_Prev)
                plugin->BLF_Prev();
            else if (plugin && id == 40131 && plugin->BLF_Next)
                plugin->BLF_Next();
        } else if (IsPlayingBack() && plugin) {
            // The setting is in seconds and the plug-in entries take milliseconds.
            int skipMs = Settings.playSkipTime * 1000;
            if (id == 40130 && plugin->BLF_Rew)
                plugin->BLF_Rew(skipMs);
            else if (id == 40131 && plugin->BLF_Ff)
                plugin->BLF_Ff(skipMs);
        }
        break;
    case 40178:
        if (IsDvdMode() && plugin) {
            if (plugin->BLF_Stop) plugin->BLF_Stop();
            // The second argument is 1 to open and 0 to close, taken from the viewer's note of the
            // tray. The disc is stopped before the tray moves.
            if (plugin->BLF_Eject) plugin->BLF_Eject(dvdDrive[0], trayOpen ? 0 : 1);
            trayOpen = !trayOpen;
        }
        break;
    case 1014:
        if (IsDvdMode()) DispatchCommand(controlWindow, 40130, 0);
        break;
    case 1015:
        if (IsDvdMode()) DispatchCommand(controlWindow, 40131, 0);
        break;
    case 40064:
    case 40065:
    case 40066:
        ChangeRecordLimit(id == 40064 ? 300000 : id == 40065 ? 900000 : 1800000);
        ShowStatusOsd(3, true);
        break;
    case 40067:
    case 40069:
    case 40153:
        ChangeRecordLimit(id == 40067 ? -300000 : id == 40069 ? -900000 : -1800000);
        ShowStatusOsd(3, true);
        break;
    case 40068:
        if (App.appMode == 2) InterlockedExchange(&Settings.captureLength, -1);
        ShowStatusOsd(3, true);
        break;
    case 40125: ShowStatusOsd(3, true); break;
    case 1020:
        if (App.appMode == 2) ShowRecordingMenu(Viewer.controlWindow);
        break;
    case CmdDirectKeys: presetKeys = false; break;
    case CmdMonitorMode: MonitorModeCommand(); break;
    case 40154: UpdateOverlayCommand(); break;
    case 40166:
    case 40167:
    case 40183:
    case 40184:
    case 40185:
    case 40187: ShowDvdMenu(plugin, id); break;
    case 40181:
        if (IsDvdMode() && plugin && trayOpen) {
            if (plugin->BLF_Eject) plugin->BLF_Eject(dvdDrive[0], 0);
            trayOpen = false;
        }
        break;
    case 1085:
    case 1086:
    case 1087:
    case 1088: PictureFilterCommand(id); break;
    case 42001:
    case 42002:
    case 42003:
    case 42004:
    case 42005: VideoProcessingCommand(id); break;
    case CmdPlay: {
        // The table that plays: the file's player, the DVD plug-in, or the live one.
        CPluginEntryTable *player = App.activePlugin ? App.activePlugin : plugin;
        if (FastMotionOn()) StopFastMotion();
        // The state changes only when the plug-in accepts. Substate 3 is set for playback in mode
        // 2 or 1, beside a recording or live view; a file or DVD gets substate 1.
        if (player && player->BLF_Play && (IsPlayingBack() || App.appMode == 2 || IsDvdMode()) &&
            player->BLF_Play())
            SetAppState(App.appMode, App.appMode == 2 || App.appMode == 1 ? 3 : 1);
        break;
    }
    case 40036:
        if (Settings.videoShowPanel) ShowWindow(Viewer.controlWindow, SW_SHOW);
        break;
    case 40037:
        ShowWindow(Viewer.controlWindow, SW_HIDE);
        if (Viewer.hiddenCursor) SetCursor(Viewer.hiddenCursor);
        SetForegroundWindow(Viewer.videoWindow);
        break;
    case 40038:
        if (App.fullScreen) {
            // Read before the toggle. When the panel is being shown it is also raised to the top,
            // as it would otherwise stay behind the full-screen picture.
            bool shown = IsWindowVisible(Viewer.controlWindow) != FALSE;
            ShowWindow(Viewer.controlWindow, shown ? SW_HIDE : SW_SHOW);
            if (!shown)
                SetWindowPos(Viewer.controlWindow, HWND_TOP, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        }
        break;
    case 40046:
        Settings.videoFixAspectRatio = !Settings.videoFixAspectRatio;
        FitVideoWindow();
        break;
    case 40050:
    case 40051:
    case 40052:
        Settings.videoAspectRatio = id == 40050 ? 43 : id == 40051 ? 169 : 0;
        FitVideoWindow();
        break;
    case 40109: {
        RECT client;
        GetClientRect(Viewer.videoWindow, &client);
        UpdateOverlayPlacement(client, false);
        break;
    }
    case 40211:
        // Panic: the picture goes out of sight and the sound off; the restore turns it on.
        App.panicMuted = PanelMuted() == 0;
        if (App.panicMuted) TogglePanelMute();
        ShowWindow(Viewer.videoWindow, SW_MINIMIZE);
        if (Viewer.mediaLibraryWindow && IsWindowVisible(Viewer.mediaLibraryWindow))
            ShowWindow(Viewer.mediaLibraryWindow, SW_MINIMIZE);
        break;
    case 40035: ToggleMediaLibrary(); break;
    case 40122: {
        // The focus moves between the media library's list and the control window.
        HWND list = MLib_GetListView();
        HWND library = Viewer.mediaLibraryWindow;
        if (!list || !library || !IsWindowVisible(library)) break;
        if (GetFocus() == list) {
            SetForegroundWindowNoLock(Viewer.controlWindow);
            SetFocus(Viewer.controlWindow);
        } else {
            SetForegroundWindowNoLock(library);
            SetFocus(list);
        }
        break;
    }
    // Picture and sound both take the opposite of the picture's state, so they end up on or off
    // together even if they differed before.
    case 40193: SetMonitor(!App.monitorPictureOn, !App.monitorPictureOn, true); break;
    case 40194: Settings.autoPlayEnable = Settings.autoPlayEnable ? 0 : 1; break;
    case CmdPlayRestart:
        // The recording's playback ends first; its position is the plug-in's to keep.
        DispatchCommand(controlWindow, CmdStopRec, 0);
        break;
    case CmdPause: PauseCommand(); break;
    case 40071: ShowAbout(Viewer.controlWindow); break;
    case CmdTimeShift: TimeShiftCommand(); break;
    default:
        if (id >= CmdAudioMain && id <= CmdAudioStereo && plugin &&
            plugin->BLF_Set_Audio_Output_Mode) {
            // The plug-in's mode values in the order of the audio commands from CmdAudioMain on.
            // App.audioMode follows only when the plug-in accepts the mode.
            static const int modes[] = {2, 3, 1, 0, 4};
            if (plugin->BLF_Set_Audio_Output_Mode(modes[id - CmdAudioMain]))
                App.audioMode = modes[id - CmdAudioMain];
        }
        break;
    }
}
