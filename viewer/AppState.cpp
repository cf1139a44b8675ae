/*
 * Keeps the viewer's one shared state, App and Viewer, and answers questions about it. SetAppState
 * stores the mode pair and then calls the registered listener, so queries made from that callback
 * already see the new pair. The queries combine the pair with the held recording, the current
 * plug-in and the saved settings, and larger ones are built from smaller ones. Filter and drive
 * probes are slower, so some of their answers are cached, while device inputs and flags are worked
 * out at each call from the open device or the start-up probe.
 */
#include "AppState.h"
#include "CardDevice.h"
#include "FilterPresence.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include <uuids.h>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

AppStateData App;
ViewerHandles Viewer;

HANDLE CreateFreshEvent(const char *name)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
    // CreateEventA succeeds for an existing name too and then ignores the initial state asked for,
    // so only the last error tells the cases apart. It must be read before another API call
    // replaces it. A null handle goes back to the caller.
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(event);
    return event;
}

void ViewerLog(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut at 1021 characters plus the terminator.
    vsnprintf(line, sizeof line - 2, format, args);
    va_end(args);
    OutputDebugStringA(line);
    if (const char *file = getenv("QV_VIEWER_LOG")) {
        // Opening and closing for each line puts it on disk at once, so the log is complete up to
        // a crash.
        if (FILE *f = fopen(file, "a")) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
}

// ---- Mode pair and queries ----

namespace {
AppStateListener stateListener;

bool ModeIs(const char *text)
{
    return Settings.mode == text;
}

// Probes computed once for the life of the process.
template <typename F> bool Cached(int &slot, F probe)
{
    // A slot holds -1 for not asked, 0 for no and 1 for yes. A no is kept as well, so a filter or
    // drive added later is noticed only after a restart.
    if (slot < 0) slot = probe() ? 1 : 0;
    return slot != 0;
}
int timeShiftFiltersProbe = -1, cdromProbe = -1, navigatorProbe = -1;

bool FilterPresent(const char *name)
{
    IBaseFilter *filter = nullptr;
    // The lookup hands over a filter reference; only its presence matters, so it is released. A
    // result other than 1 counts as absent.
    int found = FindDirectShowFilter(CLSID_LegacyAmFilterCategory, name, &filter);
    if (filter) filter->Release();
    return found == 1;
}
}  // namespace

void SetAppStateListener(AppStateListener listener)
{
    stateListener = listener;
}

void SetAppState(int mode, int substate)
{
    if (mode != App.appMode || substate != App.appSubstate) ViewerLog("state %d,%d", mode, substate);
    App.appMode = mode;
    App.appSubstate = substate;
    // Called even when the pair is unchanged, which RefreshAppState relies on to force a redraw;
    // only the log line above depends on a change.
    if (stateListener) stateListener(mode, substate);
}

void RefreshAppState()
{
    SetAppState(App.appMode, App.appSubstate);
}

void SetHardwareEncoderFlag(bool on)
{
    App.hardwareEncoderFlag = on;
}
bool IsHardwareEncoderFlag()
{
    return App.hardwareEncoderFlag;
}

void HoldRecording(int substate)
{
    App.heldMode = 2;
    // The exchange is atomic because the plug-in's callback thread also writes this value.
    // Substate 0 does not count as held in IsRecordingOrHeld.
    InterlockedExchange(&App.heldSubstate, substate);
}

void ClearHeldRecording()
{
    App.heldMode = 0;
    InterlockedExchange(&App.heldSubstate, 0);
}

bool IsOutsideLiveRecordPlay()
{
    return App.appMode != 1 && App.appMode != 2 && App.appMode != 3;
}
bool IsLiveTimeShift()
{
    return App.appMode == 1 && (App.appSubstate == 3 || App.appSubstate == 4);
}
bool IsRecordingTimeShift()
{
    return App.appMode == 2 && (App.appSubstate == 3 || App.appSubstate == 4);
}
bool IsRecordingOrHeld()
{
    // With a file playing (mode 3) and a recording held at substate 1, this is still true.
    return App.appMode == 2 || (App.heldMode == 2 && App.heldSubstate != 0);
}
bool IsTimeShiftOrRecording()
{
    return IsLiveTimeShift() || IsRecordingOrHeld();
}
bool IsPlayingBack()
{
    return App.appMode == 3 || IsLiveTimeShift() || IsRecordingTimeShift();
}
bool IsDvdMode()
{
    return App.appMode == 5 && App.currentPlugin == &DvdTable;
}
bool IsPlaybackMode()
{
    return App.appMode == 3 && ModeIs("PLAYBACK");
}
bool IsAviMode()
{
    return App.currentPlugin == &DirectShowTable && ModeIs("AVI");
}
bool IsMpegMode()
{
    return App.currentPlugin == &CardTable && ModeIs("MPEG");
}
bool IsSavedModeAvi()
{
    return Settings.captureFormat == "AVI";
}
bool IsSavedModeMpeg()
{
    return Settings.captureFormat == "MPEG";
}
bool IsPlainLiveOrRecording()
{
    // Modes 1 and 2 outside time shift: (2,1) passes, (2,3) and (2,4) do not.
    return !IsPlayingBack() && !IsOutsideLiveRecordPlay();
}
bool IsRecording()
{
    return App.appMode == 2;
}
bool IsIdleViewState()
{
    return ((App.appMode == 1 && App.appSubstate == 1) || App.appMode == 3 || IsDvdMode()) &&
           App.heldMode == 0;
}
bool IsViewActive()
{
    return App.appMode == 1 || App.appMode == 2 || IsDvdMode() || ModeIs("PLAYBACK");
}
bool CanSwitchMode()
{
    return !IsRecording() && !IsRecordingOrHeld();
}
bool IsValidInputIndex(int index)
{
    return index >= 0 && index <= 2;
}
bool IsLiveOrRecordingState()
{
    // Together the two tests cover modes 1 and 2 in full, plus a held recording behind another
    // mode.
    return IsPlainLiveOrRecording() || IsTimeShiftOrRecording();
}
bool IsFakeHwModeSetting()
{
    return Settings.fakeHwMode != 0;
}
bool IsAviHardwareCodecs()
{
    return IsAviMode() && Settings.videoCodec == "Ivarel MPEG Video Encoder" &&
           Settings.audioCodec == "Ivarel MPEG Audio Encoder";
}
bool HasIvarelEncoderSet(const char *video, const char *audio, const char *multiplexer)
{
    return video && audio && multiplexer && !strcmp(video, "Ivarel MPEG Video Encoder") &&
           !strcmp(audio, "Ivarel MPEG Audio Encoder") && !strcmp(multiplexer, "Ivarel Multiplexer");
}
bool CanUseSoftwareEncoder()
{
    return HasTimeShiftFilters() || Settings.useNonSupportCodec != 0;
}
bool IsDefaultVideoSource()
{
    return Settings.videoSource == "KOV Capture";
}
bool IsDefaultAudioSource()
{
    return Settings.audioSource == "KOV Audio(HALYARD ONLY)";
}
bool IsOverlayCapableWidth(int width)
{
    // The exact opposite of IsOverlayUnusableWidth, so change both together. 640 leaves 160 and
    // passes; 720 leaves 0 and fails.
    return width >= 240 && width % 240 != 0 && width != 560;
}
bool HasCardApi()
{
    return App.cardPresent;
}
bool HasTimeShiftFilters()
{
    return Cached(timeShiftFiltersProbe, [] {
        // Every filter is looked up, so each probe releases what it found.
        bool all = true;
        for (const char *name : {"Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                                 "Ivarel Multiplexer", "Ivarel Time Shift"})
            all = FilterPresent(name) && all;
        return all;
    });
}
bool HasSoftwareEncoderFilters()
{
    // The encoders are chosen as compressors, so they are looked up in the compressor categories.
    auto present = [](REFCLSID category, const char *name) {
        IBaseFilter *filter = nullptr;
        int found = FindDirectShowFilter(category, name, &filter);
        if (filter) filter->Release();
        return found == 1;
    };
    bool video = present(CLSID_VideoCompressorCategory, "Ivarel MPEG Video Encoder");
    bool audio = present(CLSID_AudioCompressorCategory, "Ivarel MPEG Audio Encoder");
    return video && audio;
}
bool HasCdromDrive()
{
    return Cached(cdromProbe, [] {
        for (char c = 'A'; c <= 'Z'; ++c) {
            char root[4] = {c, ':', '\\', 0};
            if (GetDriveTypeA(root) == DRIVE_CDROM) return true;
        }
        return false;
    });
}
bool HasDvdNavigator()
{
    // The drive test comes first, so a machine without one skips the filter lookup.
    return Cached(navigatorProbe,
                  [] { return HasCdromDrive() && FilterPresent("Ivarel Navigator"); });
}

DWORD DeviceInputs()
{
    DWORD inputs = App.inputMask;
    if (CurrentDevice && CurrentDevice->openCount > 0 && CurrentDevice->inputSources)
        inputs = DWORD(CurrentDevice->inputSources);
    // The tuner unit is a board flag; the input-source word names only the card's own inputs.
    if (DeviceFlags() & 0x1000) inputs |= 4;
    return inputs;
}

DWORD DeviceFlags()
{
    // A zero flags word counts as not reported and falls back to the start-up probe.
    if (CurrentDevice && CurrentDevice->openCount > 0 && CurrentDevice->codecConfig.flags)
        return DWORD(CurrentDevice->codecConfig.flags);
    return App.boardFlags;
}

bool IsDvdMenuDomain()
{
    CPluginEntryTable *plugin = App.currentPlugin;
    int domain = 0;
    return plugin && plugin->DVD_GetDomain && plugin->DVD_GetDomain(&domain) &&
           (domain == 2 || domain == 3);
}

HWND GetVideoWindow()
{
    return Viewer.videoWindow;
}

bool HitTestControl(HWND control, int x, int y, int divisor)
{
    // Refusing a divisor of 0 or less also prevents the division by zero below.
    if (!control || !IsWindowVisible(control) || divisor <= 0) return false;
    POINT at = {x, y};
    ScreenToClient(Viewer.controlWindow, &at);
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, Viewer.controlWindow, reinterpret_cast<POINT *>(&r), 2);
    int width = r.right - r.left, height = r.bottom - r.top;
    // The edges count as hits. With top 100, height 30 and divisor 3, y from 100 to 110 matches.
    return at.x >= r.left && at.x <= r.left + width && at.y >= r.top &&
           at.y <= r.top + height / divisor;
}

bool HitTestControl(HWND control, LPARAM point, int divisor)
{
    // Going through short keeps the sign for monitors left of or above the primary one: 0xFFF6
    // becomes -10, not 65526.
    return HitTestControl(control, int(short(LOWORD(point))), int(short(HIWORD(point))), divisor);
}
