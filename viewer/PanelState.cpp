/*
 * Keeps the control panel in step with the viewer's mode, substate and playback position. Applying
 * a state sets buttons, texts and displays and remembers the pair, so the idle pass can catch a
 * change that came without notice. The position refresh polls the plug-in for times; in DVD mode
 * it also reads the playback status, which may move the substate and so apply a state again. Fast
 * motion has two forms: a DVD plug-in scans by itself, while elsewhere timers step the position.
 * Timers, commands and refreshes share the speed, direction and last shown values kept here.
 */
#include "PanelState.h"

#include "AppState.h"
#include "Commands.h"
#include "MainLoop.h"
#include "OverlayPlacement.h"
#include "Osd.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "SkinPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const int kPlayTimeId = 1008, kRecordTimeId = 1009, kRemainingTimeId = 1019, kInfoId = 1007;
// PanelHost.cpp sends the same slider messages as plain WM_USER offsets, so the numbers must agree
// in both places.
const int kSliderPosition = WM_USER, kSliderLimit = WM_USER + 4, kSliderSetPosition = WM_USER + 5,
          kSliderMinimum = WM_USER + 7, kSliderMaximum = WM_USER + 8;
// On a DVD 2000 means double speed; elsewhere it is the length of one step in milliseconds.
// Repeated presses outside DVD mode give 2000, 4000, 8000, 16000 and then the ceiling of 20000.
const int kInitialSpeed = 2000, kMaxSpeed = 20000;

// What one time field shows now. The text is made from lastValue, while lastSecond decides whether
// a new value would look different; -1 stands for the dashes.
struct TimeDisplay {
    int lastSecond = -1;
    int lastValue = -1;
};
TimeDisplay PlayTime, RecordTime;
char Label[128] = "";

// Fast motion.
bool fastMotion;
// 1 is forward, -1 backward and 0 no direction.
int lastDirection;
int speed = kInitialSpeed;
int savedSubstate;
// Set while a timer step runs. It keeps a second step from starting inside the first and keeps the
// refresh from taking a stop during a seek for the end of the media.
bool seekBusy;

// Refresh state.
int lastTitle = -1;
// True while the length of the DVD title still has to be read; it stays so until the plug-in gives
// a length above 0.
bool titleRefresh = true;
// Upper end of the time-shift slider in milliseconds. Starting at 30000 keeps a short recording
// from filling the whole scale.
int workingMaximum = 30000;
int highestShown = 0;
// The starting -1 matches no real mode, so the first state applied counts as a mode change.
int appliedMode = -1, appliedSubstate = -1;

CPluginEntryTable *Active()
{
    return App.activePlugin ? App.activePlugin : App.currentPlugin;
}

bool LiveTimeShift()
{
    return App.appMode == 1 && (App.appSubstate == 3 || App.appSubstate == 4);
}

bool RecordingTimeShift()
{
    return App.appMode == 2 && (App.appSubstate == 3 || App.appSubstate == 4);
}

bool DvdMenuDomain()
{
    // A plug-in that cannot name its domain counts as being outside the menus, so the times are
    // still shown.
    CPluginEntryTable *p = App.currentPlugin;
    int domain = 0;
    return p && p->DVD_GetDomain && p->DVD_GetDomain(&domain) && (domain == 2 || domain == 3);
}

HWND Control(int id)
{
    return PanelControl(id);
}

void SetText(int id, const char *text)
{
    if (HWND w = Control(id)) SetWindowTextA(w, text);
}

// The state's substate moved by the panel itself (DVD status refresh).
void ChangeSubstate(int substate)
{
    // App is changed before the state is applied, so PanelIdle finds the two equal and does not
    // apply it a second time.
    App.appSubstate = substate;
    ApplyPanelState(App.appMode, substate);
}

// Gathers what the button states depend on besides mode and substate. It is read anew for each
// state, so a changed setting or plug-in counts from the next apply.
skin::PanelStateInputs Inputs()
{
    skin::PanelStateInputs in;
    CPluginEntryTable *current = App.currentPlugin, *panel = App.panelPlugin;
    in.recordCapable = current && current->BLF_StartCapture;
    in.directShowPlugin = current == &DirectShowTable;
    // DVD still pictures come from the current (DVD) plug-in, the others from the panel's.
    CPluginEntryTable *still = App.appMode == 5 ? current : panel;
    in.canStill = still && still->BLF_Can_Command &&
                  still->BLF_Can_Command(App.appMode == 3   ? kBlfCmdStillPlayback
                                         : App.appMode == 5 ? kBlfCmdStillDvd
                                                            : kBlfCmdStillLive);
    in.aviOrHardwareEncoder = IsAviMode() || IsHardwareEncoderFlag();
    in.aviHardwareCodecs = IsAviHardwareCodecs() || IsHardwareEncoderFlag();
    in.timeShiftBuffering = Settings.timeShiftTime != 0;
    in.tunerPreset = Settings.tunerPreset;
    // A preset counts as used when a channel of either list holds it, whichever list is tuned. The
    // check for 0 to 9 also keeps the index inside presetUsed.
    for (const ChannelEntry &e : Settings.channels.terrestrial)
        if (e.channel >= CChannelTables::kTerrestrialFirst && e.preset >= 0 && e.preset < 10)
            in.presetUsed[e.preset] = true;
    for (const ChannelEntry &e : Settings.channels.cable)
        if (e.channel >= CChannelTables::kCableFirst && e.preset >= 0 && e.preset < 10)
            in.presetUsed[e.preset] = true;
    in.hasCdromDrive = HasCdromDrive();
    in.lumioUsable = LumioDsDecoderFound && Settings.lumio;
    in.tunerButtonsShown = current && current->BLF_Can_Command &&
                           current->BLF_Can_Command(kBlfCmdTunerButtons) == 1;
    in.tunerInput = App.videoInput == 2;
    in.recordingOrHeld = IsRecordingOrHeld();
    in.fastMotion = fastMotion;
    return in;
}

// Position slider helpers.
void SliderRange(HWND slider, int minimum, int maximum, int limit)
{
    SendMessageA(slider, kSliderMinimum, 0, minimum);
    SendMessageA(slider, kSliderMaximum, 0, maximum);
    SendMessageA(slider, kSliderLimit, 0, limit);
}

// The time-shift position: recorded length, play position and earliest buffered position.
void RefreshTimeShift(bool live, bool reset)
{
    CPluginEntryTable *p = Active();
    int recorded = 0, position = 0, start = 0;
    if (!p || !p->BLF_GetTsTime || !p->BLF_GetTsTime(&recorded, &position, &start)) return;
    // The last 5100 ms are held back from the reachable length: 20000 becomes 14900, and 3000
    // becomes 0 rather than negative.
    recorded = std::max(0, recorded - 5100);
    if (HWND slider = Control(skin::kPositionSliderId)) {
        int value = int(SendMessageA(slider, kSliderPosition, 0, 0));
        // The scale grows with the recording: at 45000 ms recorded it moves from 30000 to 45000.
        if (workingMaximum < recorded) workingMaximum = recorded;
        long long span = 1LL * workingMaximum - start;
        // With the maximum at the earliest position there is no scale to compare on.
        if (span > 0 && value > 0 &&
            (1LL * value - start) * 1000 / span > (1LL * position - start) * 1000 / span) {
            long long scaled = 1LL * workingMaximum * position / value;
            if (scaled >= workingMaximum && scaled <= INT_MAX) workingMaximum = int(scaled);
        }
        // In live view the slider begins at the earliest buffered position, in a recording at 0.
        SliderRange(slider, live ? start : 0, workingMaximum, recorded);
    }
    // A live play time does not run backwards by itself: after 5000 a reading of 4900 still shows
    // 5000. A seek or rewind passes reset, which takes the reading as it is and starts the highest
    // value from there.
    if (!live || reset) {
        SetPlayTime(position, false);
        highestShown = position;
    } else {
        highestShown = std::max(highestShown, position);
        SetPlayTime(highestShown, false);
    }
}

void RefreshDvd()
{
    CPluginEntryTable *current = App.currentPlugin, *active = Active();
    if (!current) return;
    bool titleChanged = false;
    int title = -1;
    // A negative title is ignored, so a plug-in that has no title yet does not count as a change.
    if (active && active->DVD_GetTitle && active->DVD_GetTitle(&title) && title >= 0 &&
        title != lastTitle) {
        lastTitle = title;
        titleChanged = true;
    }
    bool rebuilt = PanelRebuiltSinceRefresh();
    // Within a menu the length is not asked for; the flag keeps the request open until a title
    // plays. A new title or a new panel is tried at once, even in a menu.
    if (DvdMenuDomain() && !titleChanged && !rebuilt) {
        titleRefresh = true;
    } else if (titleRefresh || titleChanged || rebuilt) {
        int length = 0;
        if (current->BLF_Get_Media_Time && current->BLF_Get_Media_Time(&length) && length > 0) {
            if (HWND slider = Control(skin::kPositionSliderId)) {
                SliderRange(slider, 0, length, length);
                SendMessageA(slider, kSliderSetPosition, TRUE, 0);
            }
            SetRecordTime(length, true);
            titleRefresh = false;
            // Cleared after the new slider has its range; had the read failed, the next refresh
            // would try again.
            ClearPanelRebuilt();
        } else {
            titleRefresh = true;
            SetPlayTime(-1, true);
            SetRecordTime(-1, true);
        }
    }
    if (App.appSubstate == 1 || App.appSubstate == 4) {
        int position = 0;
        if (current->BLF_Get_Play_Position && current->BLF_Get_Play_Position(&position)) {
            if (DvdMenuDomain()) {
                SetPlayTime(-1, false);
                SetRecordTime(-1, false);
                // One space rather than empty text, because SetInfoText answers an empty one with
                // the label in brackets.
                SetInfoText(" ");
            } else {
                SetPlayTime(position, false);
                if (position) UpdateChapterText();
            }
        }
    }
    if (!active || !active->BLF_GetStatus) return;
    // A value of -1 means that the panel already matches the plug-in. The state is applied just on
    // a difference, so a steady playback does not redraw the panel at each poll.
    int status = active->BLF_GetStatus(), sub = App.appSubstate, next = -1;
    bool scanning = false;
    switch (status) {
    case kBlfStatusRunning:
        if (!(sub == 1 && !fastMotion)) next = 1;
        break;
    case kBlfStatusPaused:
        if (!(sub == 4 && !fastMotion)) next = 4;
        break;
    case kBlfStatusStopped:
        if (sub != 5) next = 5;
        break;
    case kBlfStatusScanning:
        // Scanning shares substate 1 with normal play, so the fast motion flag is what tells them
        // apart.
        if (!(sub == 1 && fastMotion)) {
            next = 1;
            scanning = true;
        }
        break;
    default: break;
    }
    if (next < 0) return;
    if (scanning) {
        // The flag must be right before ChangeSubstate runs, since Inputs hands it to the button
        // states.
        fastMotion = true;
    } else {
        fastMotion = false;
        // The next scan starts at double speed again.
        speed = kInitialSpeed;
    }
    ChangeSubstate(next);
}

}  // namespace

std::string FormatPanelTime(int ms)
{
    if (ms < 0) return " -:--:--";
    char text[32];
    int seconds = ms / 1000;
    // Parts of a second are dropped: 3725000 ms is 3725 seconds and gives " 1:02:05".
    snprintf(text, sizeof text, "%2d:%02d:%02d", ms / 3600000, seconds % 3600 / 60, seconds % 60);
    return text;
}

namespace {
// Steps 1-3 of both time displays; true when the display counts as changed.
bool UpdateTime(TimeDisplay &d, int id, int ms, bool force)
{
    // A forced call stores the value first, so the comparison below finds no difference and the
    // result is false although the text was set. Callers that act on a change must therefore test
    // force as well.
    bool changed = false;
    if (force) {
        d.lastValue = ms;
        d.lastSecond = ms < 0 ? -1 : ms / 1000;
    }
    if (!force || ms < 0) {
        int second = ms < 0 ? -1 : ms / 1000;
        // Polling several times a second costs little here: 5200 after 5000 is the same second,
        // and the control is not touched.
        if (second != d.lastSecond || (ms < 0 && d.lastValue >= 0)) {
            d.lastValue = ms;
            d.lastSecond = second;
            changed = true;
        } else if (!force) {
            return false;
        }
    }
    SetText(id, FormatPanelTime(d.lastValue).c_str());
    return changed;
}
}  // namespace

void SetPlayTime(int ms, bool force)
{
    bool changed = UpdateTime(PlayTime, kPlayTimeId, ms, force);
    // The slider moves with the text, so at most once per shown second in an unforced run; an
    // unknown time puts it at 0.
    if (force || changed)
        if (HWND slider = Control(skin::kPositionSliderId))
            SendMessageA(slider, kSliderSetPosition, TRUE, ms < 0 ? 0 : ms);
}

void SetRecordTime(int ms, bool force)
{
    UpdateTime(RecordTime, kRecordTimeId, ms, force);
}

void ResetRemainingTime()
{
    SetText(kRemainingTimeId, FormatPanelTime(-1000).c_str());
}

void SetChannelLabel(const char *label)
{
    // Stores the label without showing it; SetInfoText with empty text has to follow. Text beyond
    // 127 characters is cut.
    snprintf(Label, sizeof Label, "%s", label ? label : "");
}

const char *ChannelLabel()
{
    return Label;
}

const ChannelEntry *CurrentChannelEntry(int *displayChannel)
{
    // The entry may be null for a channel missing from the list; the display number is set even
    // then and falls back to the tuned channel. The pointer leads into the settings, so callers
    // must not free it.
    ChannelEntry *e = Settings.channels.Find(App.cable, App.channel);
    *displayChannel = e && e->displayChannel > 0 ? e->displayChannel : App.channel;
    return e;
}

void UpdateChannelLabel()
{
    if (!(DeviceInputs() & 4)) return;  // a device without a tuner has no channel to name
    int display = 0;
    const ChannelEntry *e = CurrentChannelEntry(&display);
    skin::SkinPanel *panel = ViewerPanel();
    // The count test comes first because at() throws for an area the skin does not define.
    bool noPrefix = panel && panel->Model().areas.count("info") &&
                    panel->Model().areas.at("info").areaType == 1;
    SetChannelLabel(skin::ChannelLabelText(App.cable, display, e ? e->name : "", noPrefix).c_str());
    SetInfoText("");
}

void UpdateInputLabel()
{
    // Inputs without a fixed name here go to the channel label, which leaves the old label in
    // place on a device without a tuner.
    if (App.videoInput == 0)
        SetChannelLabel("VIDEO");
    else if (App.videoInput == 1)
        SetChannelLabel("S-VIDEO");
    else if (App.videoInput == 9)
        SetChannelLabel("DV");
    else
        UpdateChannelLabel();
    // The fixed names above are merely stored, so this call is what brings them onto the panel.
    SetInfoText("");
    AnnounceInputChange();
}

void SetInfoText(const char *text)
{
    // Three outcomes: a text is shown after a space, no text shows the label as in "[VIDEO]", and
    // with neither the field is emptied.
    char info[300] = "";
    if (text && text[0])
        snprintf(info, sizeof info, " %s", text);
    else if (Label[0])
        snprintf(info, sizeof info, "[%s]", Label);
    SetText(kInfoId, info);
}

void UpdateChapterText()
{
    CPluginEntryTable *p = App.currentPlugin;
    int chapter = 0;
    // Without a chapter number the info text stays as it is, and the scan speed is not written
    // either.
    if (!p || !p->DVD_GetChapter || !p->DVD_GetChapter(&chapter)) return;
    char text[32];
    // A speed of 4000 reads "Speed x4".
    if (fastMotion)
        snprintf(text, sizeof text, "Speed x%d", speed / 1000);
    else
        snprintf(text, sizeof text, "Chapter%3d", chapter);
    SetInfoText(text);
}

UINT InputCommandOf(int input)
{
    switch (input) {
    case 0: return CmdInputComposite;
    case 1: return CmdInputSVideo;
    case 2: return CmdInputTuner;
    case 9: return CmdCaptureDevice;
    case 15: return 40195;
    default: return 40196;
    }
}

void SendInputCommand(int input)
{
    // Sent rather than posted, so the command has been handled when this returns.
    SendMessageA(Viewer.controlWindow, WM_COMMAND, InputCommandOf(input), 0);
}

bool SelectChannelAndShow(int channel, bool cable)
{
    // Channel 0 stands for no channel. True says that a channel was asked for; the label changes
    // only if the tuning succeeded.
    if (channel == 0) return false;
    if (TuneChannelAndRefresh(cable, channel)) UpdateChannelLabel();
    return true;
}

bool ShowBothOsds(bool show)
{
    ShowInfoOsd(show);
    ShowStatusOsd(1, show);
    return true;
}

void UpdateAudioDisplay()
{
    skin::SkinPanel *panel = ViewerPanel();
    if (!panel) return;
    // Frame 0 stands outside tuner viewing and when the mode cannot be read. Otherwise mode 0
    // gives frame 1, mode 4 frame 2, and modes 1 to 3 share frame 3.
    int frame = 0;
    CPluginEntryTable *p = App.currentPlugin;
    if (App.appMode == 1 && App.videoInput == 2 && App.channelTuned && p &&
        p->BLF_Get_Audio_Output_Mode) {
        int mode = 4;
        if (p->BLF_Get_Audio_Output_Mode(&mode))
            frame = mode == 0 ? 1 : mode == 4 ? 2 : mode >= 1 && mode <= 3 ? 3 : 0;
    }
    panel->DrawPanelDisplay(skin::kAudioDisplay, frame, true);
}

void ApplyPanelState(int mode, int substate)
{
    bool modeChanged = mode != appliedMode;
    // Remembered before anything else, because a change of skin below applies the same state from
    // inside the build; that inner call must not see a mode change again.
    appliedMode = mode;
    appliedSubstate = substate;
    // Outside DVD mode any state change ends fast motion. On a DVD it stays, as RefreshDvd sets
    // the flag just before it applies the scanning state.
    if (fastMotion && mode != 5) StopFastMotion();
    // A new mode places the overlay for its picture; a mode with a skin of its own rebuilds the
    // panel, which applies this state again.
    if (modeChanged && Viewer.videoWindow) {
        RECT client;
        GetClientRect(Viewer.videoWindow, &client);
        UpdateOverlayPlacement(client, false);
    }
    if (modeChanged && EnsureModeSkin(mode)) return;
    skin::SkinPanel *panel = ViewerPanel();
    if (!panel) return;
    skin::PanelState state = skin::PanelStateFor(mode, substate, Inputs());
    panel->Apply(state);
    // The pause button's second picture stands for playback.
    skin::SelectHoverPictureSet(Control(CmdPause), IsPlayingBack() ? 1 : 0);
    // Taken out first in every case, so the blinking ends when the new state does not ask for it
    // and the field is not added twice.
    RemoveBlinkingDisplay(Control(kPlayTimeId));
    if (state.blinkPlayTime) AddBlinkingDisplay(Control(kPlayTimeId));
    // Modes above 5 get their buttons set but leave texts, group and displays alone.
    if (mode > 5) return;
    if (mode == 1 && substate == 1) {
        // Forced, which also takes the position slider back to 0.
        SetPlayTime(-1, true);
        SetRecordTime(-1, false);
        ResetRemainingTime();
    } else if (mode == 3 && substate == 0) {
        SetChannelLabel("MediaFile");
        SetInfoText("");
        SetPlayTime(-1, false);
        SetRecordTime(-1, false);
    } else if (mode == 5 && (substate == 0 || substate == 5)) {
        // The length may differ when playback begins again, so the next refresh has to read it.
        titleRefresh = true;
        if (substate == 5) {
            SetRecordTime(-1, true);
            SetPlayTime(-1, true);
        }
        SetChannelLabel("DVD");
        SetInfoText("");
    } else if (mode == 5 && substate != 1 && substate != 4) {
        // Another DVD substate: no label, "---".
        titleRefresh = true;
        SetInfoText("---");
    } else if (mode == 0 || mode == 4) {
        SetPlayTime(-1, false);
    }
    if (mode == 1) UpdateFormatDisplay();
    panel->SelectGroup(state.group);
    UpdateAudioDisplay();
    panel->DrawPanelDisplay(skin::kStatusDisplay, state.statusFrame, true);
    // Comes last, since it shows the page of the group selected above.
    panel->ShowPanelPage();
}

int StartFastMotion(int direction)
{
    if (direction == 0) return 0;
    CPluginEntryTable *p = Active();
    int sign = direction > 0 ? 1 : -1;
    if (IsDvdMode()) {
        // With a maximum scan speed of 8 the cap is 8000, so presses in one direction give 2000,
        // 4000 and 8000 and stay there. The opposite direction begins at 2000 again.
        const int cap = std::max(1, Settings.maxScanSpeed) * 1000;
        if (fastMotion && sign == lastDirection) {
            speed = std::min(cap, speed * 2);
        } else {
            savedSubstate = App.appSubstate;
            lastDirection = sign;
            fastMotion = true;
            if (HWND play = Control(CmdPlay)) skin::SetHoverButtonState(play, skin::kE);
            speed = kInitialSpeed;
        }
        if (!p) return 0;
        // The plug-in takes whole factors, so 4000 is passed as 4. The result is its own answer,
        // or 0 when it lacks the call.
        if (sign < 0) return p->BLF_Rew ? p->BLF_Rew(speed / 1000) : 0;
        return p->BLF_Ff ? p->BLF_Ff(speed / 1000) : 0;
    }
    // A repeated press just raises the speed; the timer already running uses it at its next step.
    if (fastMotion && sign == lastDirection) {
        speed = std::min(kMaxSpeed, speed * 2);
        return 1;
    }
    lastDirection = sign;
    // The timer of the other direction is stopped first, so that the two do not pull against each
    // other.
    CancelWaitableTimer(LoopHandles[sign > 0 ? LoopRewindTimer : LoopFastForwardTimer]);
    // Playback pauses because the timer now moves the picture in steps; in substate 4 it is
    // already paused.
    if (App.appSubstate != 4 && p && p->BLF_Pause) p->BLF_Pause();
    savedSubstate = App.appSubstate;
    fastMotion = true;
    if (HWND play = Control(CmdPlay)) skin::SetHoverButtonState(play, skin::kE);
    speed = kInitialSpeed;
    // The steps themselves are made by OnFastForwardRepeat and OnRewindRepeat.
    if (HANDLE timer = LoopHandles[sign > 0 ? LoopFastForwardTimer : LoopRewindTimer])
        ArmTimerMs(timer, 1, 200);
    return 1;
}

void StopFastMotion()
{
    if (fastMotion) {
        // A DVD scan runs in the plug-in without these timers, so there is nothing to cancel.
        // Playback is not resumed here either; that is left to the caller's play or stop command.
        if (!IsDvdMode()) {
            if (LoopHandles[LoopFastForwardTimer]) CancelWaitableTimer(LoopHandles[LoopFastForwardTimer]);
            if (LoopHandles[LoopRewindTimer]) CancelWaitableTimer(LoopHandles[LoopRewindTimer]);
        }
        fastMotion = false;
        if (HWND play = Control(CmdPlay)) skin::SetHoverButtonState(play, skin::kD);
    }
    // Cleared even when fast motion was off, so the next press counts as a first one and a late
    // timer step finds no direction.
    lastDirection = 0;
}

bool FastMotionOn()
{
    return fastMotion;
}

int FastMotionSpeed()
{
    return speed;
}

void OnFastForwardRepeat()
{
    CPluginEntryTable *p = Active();
    // A timer step that arrives after a stop or a change of direction ends here.
    if (!fastMotion || lastDirection <= 0 || seekBusy || !p || !p->BLF_Ff) return;
    seekBusy = true;
    if (App.appMode == 3) {
        int before = 0, after = 0, length = 0;
        bool read = p->BLF_Get_Play_Position && p->BLF_Get_Play_Position(&before);
        bool known = p->BLF_Get_Media_Time && p->BLF_Get_Media_Time(&length) && length > 0;
        int step = speed;
        // The last step is cut to end at the length: from 59000 in 60000 ms a step of 4000 becomes
        // 1000.
        if (known && read && before + step > length) step = length - before;
        BOOL moved = step > 0 && p->BLF_Ff(step);
        int last = 0;
        // A failed step or read counts as the end, as does a step that gained 33 ms or less, or a
        // position within 33 ms of a known length. For 60000 ms the end therefore begins at 59967.
        bool atEnd = !moved || !read || !p->BLF_Get_Play_Position(&after) || after <= before + 33 ||
                     !p->BLF_Get_Play_Position(&last) || (known && last >= length - 33);
        if (atEnd) {
            StopFastMotion();
            // Posted, so the stop command runs after this step has finished and seekBusy is clear
            // again.
            PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdStop, 0);
        }
    } else if (!p->BLF_Ff(speed)) {
        // In the other modes a step that the plug-in refuses leads back to normal play.
        PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdPlay, 0);
    }
    RefreshPanelPosition(false);
    seekBusy = false;
}

void OnRewindRepeat()
{
    CPluginEntryTable *p = Active();
    if (!fastMotion || lastDirection >= 0 || seekBusy || !p || !p->BLF_Rew) return;
    seekBusy = true;
    // Play resumes when the plug-in refuses the step, when a file reaches 0, or when a time shift
    // comes within 33 ms of its earliest buffered position: with a start of 10000 that is 10033. A
    // position that cannot be read resumes play too.
    bool resume = !p->BLF_Rew(speed);
    if (!resume && App.appMode == 3) {
        int position = 0;
        resume = !p->BLF_Get_Play_Position || !p->BLF_Get_Play_Position(&position) || position <= 0;
    } else if (!resume && (LiveTimeShift() || RecordingTimeShift())) {
        int recorded = 0, position = 0, start = 0;
        resume = !p->BLF_GetTsTime || !p->BLF_GetTsTime(&recorded, &position, &start) ||
                 position <= start + 33;
    }
    if (resume) PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdPlay, 0);
    // With reset, because the time shown has to be able to fall during a rewind.
    RefreshPanelPosition(true);
    seekBusy = false;
}

void SetPositionRangeFromMedia()
{
    HWND slider = Control(skin::kPositionSliderId);
    if (!slider) return;
    CPluginEntryTable *p = Active();
    int length = -1;
    // An unreadable length becomes 0, so the range of the previous media does not stay on the
    // slider.
    if (!p || !p->BLF_Get_Media_Time || !p->BLF_Get_Media_Time(&length) || length < 0) length = 0;
    SliderRange(slider, 0, length, length);
    SendMessageA(slider, kSliderSetPosition, TRUE, 0);
}

void RefreshPanelPosition(bool reset)
{
    if (!ViewerPanel()) return;
    if (IsDvdMode()) {
        RefreshDvd();
    } else if (App.appMode == 3 && (App.appSubstate == 1 || App.appSubstate == 4)) {
        CPluginEntryTable *p = Active();
        int position = 0;
        if (p && p->BLF_Get_Play_Position && p->BLF_Get_Play_Position(&position))
            SetPlayTime(position, false);
        // A stopped plug-in means the media ran out, and the stop command brings the viewer's
        // state in line. Fast motion is left out because its own step checks for the end.
        if (p && !fastMotion && !seekBusy && p->BLF_GetStatus &&
            p->BLF_GetStatus() == kBlfStatusStopped)
            PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdStop, 0);
    } else if (RecordingTimeShift()) {
        RefreshTimeShift(false, reset);
    } else if (LiveTimeShift()) {
        RefreshTimeShift(true, reset);
    }
}

void AddBlinkingDisplay(HWND display)
{
    if (skin::SkinPanel *panel = ViewerPanel()) panel->AddBlinkingDisplay(display);
}

void RemoveBlinkingDisplay(HWND display)
{
    if (skin::SkinPanel *panel = ViewerPanel()) panel->RemoveBlinkingDisplay(display);
}

bool IsBlinkingDisplay(HWND display)
{
    skin::SkinPanel *panel = ViewerPanel();
    // A skin without the field gives a null display, which counts as not blinking.
    return panel && display && panel->Blinking(display);
}

void OnBlinkTimer()
{
    if (skin::SkinPanel *panel = ViewerPanel()) panel->StepBlinking();
}

bool PlayTimeBlinking()
{
    return IsBlinkingDisplay(Control(kPlayTimeId));
}

void PanelIdle()
{
    skin::SkinPanel *panel = ViewerPanel();
    if (!panel) return;
    // Catches code that wrote the mode or substate in App without applying it.
    if (App.appMode != appliedMode || App.appSubstate != appliedSubstate)
        ApplyPanelState(App.appMode, App.appSubstate);
    // Compared first, so the backlight is set on a change rather than at each idle pass.
    if (panel->Backlight() != App.appActive) panel->SetBacklight(App.appActive);
    RefreshPanelPosition(false);
}
