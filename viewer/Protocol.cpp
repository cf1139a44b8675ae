/*
 * Answers WM_COPYDATA messages from other programs: scheduled recordings, viewing an item, playing
 * files, monitor switching, tips and state queries. OnCopyData first checks the record's size
 * against its code, then copies it into a local and acts on it. Recording and view requests go on
 * to OnRecordingRequest, which tests the tuning, the parameter file and the viewer's state before
 * it changes the capture mode and starts. A refused recording is signalled by pulsing the
 * recording event and, on most of those paths, by setting App.scheduledResult to 2, which a later
 * message can query.
 */
#include "Protocol.h"
#include "SettingsDialog.h"
#include "StatusLine.h"
#include "AppState.h"
#include "CaptureSettings.h"
#include "Commands.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "ProtocolRecords.h"
#include "Recording.h"
#include "ScheduledRecording.h"
#include "CardDevice.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "TextHelpers.h"
#include "TipWnd.h"
#include "WindowHelpers.h"
#include <cstring>

namespace {
// Window that sent the latest recording or view request, and the target of SendRequesterText. It
// belongs to another program and may close at any time, so it is tested before use.
HWND requester;
ViewerRecordingRequest lastRequest;

const char *ExpectExactly(DWORD cbData, const void *data, DWORD size)
{
    if (!data) return "no record";
    return cbData == size ? nullptr : "record size does not match its layout";
}
}

// Null means acceptable, otherwise the text is the reason for the log. This runs before anything
// reads the data, so the handlers can copy a whole record without further size tests. Unlisted
// codes pass, as their handlers do not touch the data.
const char *CheckCopyDataRecord(ULONG_PTR code, DWORD cbData, const void *data)
{
    switch (code) {
    case CopyDataRecordCard:
    case CopyDataRecordPreset:
    case CopyDataRecordSoftware:
    case CopyDataViewItem: return ExpectExactly(cbData, data, sizeof(ViewerRecordingRequest));
    case CopyDataOpenFile:
        if (!data || cbData == 0) return "no record";
        return cbData <= MAX_PATH ? nullptr : "path record longer than 260 bytes";
    case CopyDataMonitorSwitch:
        // Zero asks; a longer record carries the two flags first.
        if (cbData == 0) return nullptr;
        if (!data) return "no record";
        // Extra bytes after the two flags are accepted and ignored.
        return cbData >= sizeof(MonitorSwitchRequest) ? nullptr : "monitor record shorter than 8 bytes";
    case CopyDataMediaPlay: return ExpectExactly(cbData, data, sizeof(MediaPlayRequest));
    case CopyDataTipText: return ExpectExactly(cbData, data, sizeof(TipTextRequest));
    default: return nullptr;
    }
}

const char *CheckRequestTuning(const ViewerRecordingRequest &record)
{
    // The channel becomes a command identifier (50099 or 50199 plus the channel): outside the
    // band's table it would name another command.
    if (record.input != 2) return nullptr;
    if (record.tunerBand < 0 || record.tunerBand > 2) return "tuner band outside 0 to 2";
    // Band 2 uses the cable limit; bands 0 and 1 share the terrestrial one.
    int last = record.tunerBand == 2 ? kLastCableChannel : kLastTerrestrialChannel;
    if (record.channel < 1 || record.channel > last) return "channel outside its band's table";
    return nullptr;
}

std::string FixedText(const char *field, size_t size)
{
    // A field filled to its last byte has no null, and strlen would run past it. With size 4, "ab"
    // and a null give "ab", while "abcd" gives all four characters.
    const void *nul = memchr(field, 0, size);
    return std::string(field, nul ? size_t(static_cast<const char *>(nul) - field) : size);
}

bool IsPathInsideFolder(const char *path, const char *folder)
{
    char fullPath[MAX_PATH], fullFolder[MAX_PATH];
    // Resolves relative parts and "..", so C:\A\..\B\x is compared as C:\B\x. The path need not
    // exist.
    DWORD n = GetFullPathNameA(path, sizeof fullPath, fullPath, nullptr);
    DWORD m = GetFullPathNameA(folder, sizeof fullFolder, fullFolder, nullptr);
    // A result of 0 is a failure, and one at or above the buffer size means the path did not fit.
    // The folder needs one byte more for the backslash.
    if (n == 0 || n >= sizeof fullPath || m == 0 || m + 1 >= sizeof fullFolder) return false;
    if (!AddTrailingBackslash(fullFolder, sizeof fullFolder)) return false;
    size_t prefix = strlen(fullFolder);
    // The folder itself does not count as being inside.
    if (strlen(fullPath) <= prefix) return false;
    std::string head(fullPath, prefix);
    return EqualNoCase(head.c_str(), fullFolder);
}

bool IsSuiteItemFile(const char *path)
{
    // The viewer's own folder (the scheduler's "Schedule" lies in it) and the card software's,
    // where the recording utility library and the recording manager keep their items.
    if (IsPathInsideFolder(path, App.appFolder)) return true;
    CRegistryKey key;
    char card[MAX_PATH] = "";
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "", false, KEY_READ))
        key.GetString("", "Path", card, sizeof card, "");
    // Without the key or its value `card` stays empty, and only the viewer's own folder is
    // accepted.
    return card[0] && IsPathInsideFolder(path, card);
}

bool SendRequesterText(const char *text)
{
    if (!text || !requester || !IsWindow(requester)) return false;
    return SendStatusLine(requester, Viewer.videoWindow, text, 3000);
}

std::string ViewerString(UINT id)
{
#ifdef ORVANE_JAPANESE
    const WORD language = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
#else
    const WORD language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
#endif
    // A string block holds 16 counted UTF-16 strings.
    HRSRC block = FindResourceExW(Viewer.instance, reinterpret_cast<LPCWSTR>(RT_STRING),
                                  MAKEINTRESOURCEW(id / 16 + 1), language);
    // The block is looked up in the language fixed at build time, whereas LoadString would choose
    // one by the user's settings.
    HGLOBAL loaded = block ? LoadResource(Viewer.instance, block) : nullptr;
    const WCHAR *p = loaded ? static_cast<const WCHAR *>(LockResource(loaded)) : nullptr;
    if (!p) return "";
    // Each string is a length word followed by that many characters without a null. For id 35 the
    // block is 35 / 16 + 1 = 3 and three strings are stepped over.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    int length = *p;
    if (length == 0) return "";
    char text[512] = "";
    // The length is passed because the source has no terminator. A text that does not fit the
    // buffer makes the call return 0, and the result is empty.
    int n = WideCharToMultiByte(CP_ACP, 0, p + 1, length, text, sizeof text - 1, nullptr, nullptr);
    return std::string(text, n > 0 ? size_t(n) : 0);
}

void PulseRecordingEvent(int ms)
{
    if (!Viewer.recordingEvent) return;
    SetEvent(Viewer.recordingEvent);
    if (Viewer.recEventResetTimer) {
        LARGE_INTEGER due;
        // A negative due time is relative, in units of 100 ns: 3000 ms becomes -30,000,000. The
        // period of 0 makes the timer fire once, and setting it again restarts the wait.
        due.QuadPart = -10000LL * ms;
        SetWaitableTimer(Viewer.recEventResetTimer, &due, 0, nullptr, nullptr, FALSE);
    }
}

namespace {
// Closes what stands in the way of a request; the viewer is free when no settings sheet stays
// open and the preview program is not running.
bool PrepareForRequest()
{
    // SendMessage waits until the settings dialog has handled the command, so the test below sees
    // whether it really closed.
    if (HWND options = SettingsDialog.Window()) SendMessageA(options, WM_COMMAND, 1240, 0);
    ClosePropertiesSheet();
    return !SettingsDialog.Window() && !App.previewRunning;
}

// Brings the card's live mode up for a request of code 3; false when it is not current after.
// *besideFile tells that the card was bound beside a file that plays on.
bool BringUpCardMode(bool *besideFile)
{
    *besideFile = App.appMode == 3 && (App.appSubstate == 1 || App.appSubstate == 4);
    if (*besideFile) {
        // A file plays on: the card is bound beside it and records while the file plays.
        CurrentDevice->Close();
        // The previous device was closed while CurrentDevice still pointed to it; from here on the
        // globals are turned to the card.
        Settings.mode = Settings.captureFormat = "MPEG";
        App.currentPlugin = &CardTable;
        CurrentDevice = &CardApiDevice;
        // The entry is null when the library lacks the function, so it is tested before the call.
        // Only a return of 1 counts as success.
        App.modeSwitchOk = CardTable.BLF_Initialize &&
                           CardTable.BLF_Initialize(Viewer.videoWindow, kBlfEngineFull) == 1;
        if (!App.modeSwitchOk) return false;
        CurrentDevice->Open();
        Settings.LoadParameters(ParamAll);
        Settings.ApplyParameters(ParamAll);
        // The card's picture waits behind the file's, without sound.
        CardTable.CreateOverlayWindow(Viewer.videoWindow, 0, 0, 0, 0);
        Settings.audioParameter.inputSelect = 1;
        CurrentDevice->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&Settings.audioParameter));
        return true;
    }
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    // Already live in MPEG mode, so the picture is not interrupted by a switch.
    if (IsMpegMode() && App.appMode == 1) return true;
    Settings.captureFormat = "MPEG";
    // Coming from another mode selects the tuner input; a viewer already live keeps its input.
    if (App.appMode != 1) App.videoInput = 2;
    SwitchToMpegMode(1, 1);
    // Success is judged by the state reached, not by a return value.
    return IsMpegMode() && App.appMode == 1;
}

// Records the failure and wakes whoever waits on the event. The 2 stored here is what a
// CopyDataScheduledResult query reports as -1.
LRESULT Decline(ULONG_PTR code)
{
    ViewerLog("WM_COPYDATA %u declined", unsigned(code));
    InterlockedExchange(&App.scheduledResult, 2);
    PulseRecordingEvent(3000);
    return 0;
}

// The checks run from cheap to disruptive, so a bad request is turned away before any window
// closes or mode changes. Each path answers 0, so the return value does not tell the sender
// whether recording began.
LRESULT OnRecordingRequest(ULONG_PTR code, HWND sender, const ViewerRecordingRequest &record)
{
    lastRequest = record;
    lastRequest.paramFile[sizeof lastRequest.paramFile - 1] = 0;
    std::string paramFile = FixedText(record.paramFile, sizeof record.paramFile);
    requester = sender;
    if (const char *why = CheckRequestTuning(record)) {
        ViewerLog("WM_COPYDATA %u refused: %s (input %d, band %d, channel %d)", unsigned(code), why,
                  int(record.input), int(record.tunerBand), int(record.channel));
        // A view request has no recording result to report, so it ends without touching the result
        // or the event.
        if (code == CopyDataViewItem) return 0;
        InterlockedExchange(&App.scheduledResult, 2);
        PulseRecordingEvent(3000);
        return 0;
    }
    if (code == CopyDataViewItem) {
        if (!PrepareForRequest() || IsPlayingBack() || IsTimeShiftOrRecording()) return 0;
        // Sent, not posted: the switch to the tuner is over before the next line tests whether
        // live mode was reached.
        SendMessageA(Viewer.controlWindow, WM_COMMAND, CmdInputTuner, 0);
        if (App.appMode == 1) ViewScheduledItem(record);
        return 0;
    }
    // The result code is written into the parameter file: it must be one of the suite's.
    if (!IsSuiteItemFile(paramFile.c_str())) {
        ViewerLog("WM_COPYDATA %u refused: parameter file \"%s\" outside the suite's folders",
                  unsigned(code), paramFile.c_str());
        PulseRecordingEvent(3000);
        return 0;
    }
    if (!PrepareForRequest()) return code == CopyDataRecordCard ? 0 : Decline(code);
    // A recording that is running or held goes on. The newcomer is reported as canceled, and
    // scheduledResult keeps its present value.
    if (IsRecordingOrHeld()) {
        SendResultLine(kStrCanceledBusy, false);
        PulseRecordingEvent(3000);
        return 0;
    }
    // Without its item file a request has no times: it is not read as an item at midnight.
    if (!FileExists(paramFile.c_str())) {
        ViewerLog("WM_COPYDATA %u: parameter file \"%s\" not found", unsigned(code), paramFile.c_str());
        return Decline(code);
    }
    if (code == CopyDataRecordCard) {
        bool besideFile = false;
        // The recording starts only once the card mode is up; a failure of either step leads to
        // Decline.
        if (BringUpCardMode(&besideFile) && StartScheduledMpegRecording(record, false)) {
            // The file keeps the picture: the blinking record button tells of the recording.
            if (besideFile) AddBlinkingDisplay(PanelControl(CmdRecord));
            return 0;
        }
        return Decline(code);
    }
    // Codes 7 and 8 record through the DirectShow plug-in with the item's capture preset; 8 with
    // the software encoder, which needs the Ivarel encoders (not the time-shift filter).
    bool software = code == CopyDataRecordSoftware;
    // Software requests also go back to playback mode when they are turned down, whichever step
    // below failed.
    auto decline = [&] {
        Decline(code);
        if (software) SwitchToPlaybackMode();
        return LRESULT(0);
    };
    if (software && !HasSoftwareEncoderFilters()) {
        ViewerLog("WM_COPYDATA %u: the software encoder's filters are not installed", unsigned(code));
        return decline();
    }
    CaptureSettingsRecord preset;
    // Filled with defaults before the preset is read. Preset recordings pass null instead, as they
    // use no software encoder.
    SoftwareEncoderConfig encoder = DefaultEncoderConfig();
    if (!ReadEncoderPreset(paramFile.c_str(), &preset, software ? &encoder : nullptr)) {
        ViewerLog("WM_COPYDATA %u: no encoder preset in \"%s\"", unsigned(code), paramFile.c_str());
        return decline();
    }
    if (software && (preset.video.width <= 0 || preset.video.height <= 0)) return decline();
    // The switch may fail, so the mode is tested again before the preset is applied.
    if (!IsAviMode()) SwitchToAviModeSoftware();
    if (!IsAviMode() || App.appMode != 1) {
        ViewerLog("WM_COPYDATA %u: the DirectShow capture mode did not come up", unsigned(code));
        return decline();
    }
    ApplyCaptureSettings(App.currentPlugin, nullptr, &preset, software ? &encoder : nullptr);
    if (software && !IsSoftwareEncoderRecord(preset)) {
        ViewerLog("WM_COPYDATA %u: the preset's compressors are not the software encoder", unsigned(code));
        // The preset has already been applied at this point, so the encoder settings are put back
        // before declining.
        RestoreEncoderSettings();
        return decline();
    }
    bool started = software ? StartScheduledSoftwareRecording(record, false)
                            : StartScheduledPresetRecording(record, false);
    return started ? 0 : decline();
}
}

LRESULT OnCopyData(HWND window, HWND sender, const COPYDATASTRUCT *copyData)
{
    (void)window;
    if (!copyData) return 0;
    ULONG_PTR code = copyData->dwData;
    if (const char *why = CheckCopyDataRecord(code, copyData->cbData, copyData->lpData)) {
        ViewerLog("WM_COPYDATA %u refused: %s (%lu bytes)", unsigned(code), why, copyData->cbData);
        return 0;
    }
    switch (code) {
    case CopyDataRecordCard:
    case CopyDataRecordPreset:
    case CopyDataRecordSoftware:
    case CopyDataViewItem: {
        ViewerRecordingRequest record;
        // The sender's memory is valid only while this message is handled, so the work is done on
        // a copy.
        memcpy(&record, copyData->lpData, sizeof record);
        return OnRecordingRequest(code, sender, record);
    }
    case CopyDataOpenFile: {
        // The length limits the search, because the sender need not include a terminating null.
        std::string path = FixedText(static_cast<const char *>(copyData->lpData), copyData->cbData);
        char buffer[MAX_PATH];
        CopyText(buffer, sizeof buffer, path.c_str());
        // Works on the character buffer in place, hence the copy out of the string.
        StripQuotes(buffer);
        return PlayFile(buffer) ? 1 : 0;
    }
    case CopyDataMonitorSwitch: {
        // An empty record is a question: the answer is whether the picture is on, and nothing is
        // switched.
        if (copyData->cbData == 0) return App.monitorPictureOn ? 1 : 0;
        MonitorSwitchRequest request;
        memcpy(&request, copyData->lpData, sizeof request);
        SetMonitor(request.pictureOn != 0, request.soundOn != 0, true);
        return 0;
    }
    case CopyDataMediaPlay: {
        MediaPlayRequest request;
        memcpy(&request, copyData->lpData, sizeof request);
        std::string path = FixedText(request.fileName, sizeof request.fileName);
        return PlayFile(path.c_str(), &request) ? 1 : 0;
    }
    case CopyDataScheduledResult:
        // Maps the stored result for the sender: 1 stays 1, 2 becomes -1, and anything else is 0.
        return App.scheduledResult == 1 ? 1 : App.scheduledResult == 2 ? -1 : 0;
    case CopyDataCardHeld:
        return (App.appMode == 1 || App.appMode == 2) && App.currentPlugin ? 1 : 0;
    case CopyDataTipText: {
        TipTextRequest request;
        memcpy(&request, copyData->lpData, sizeof request);
        HWND anchor = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(request.anchorWindow));
        // A duration of -1 asks to hide the tip. An anchor window that has closed is treated the
        // same way, so no tip is shown for it.
        if (request.displayMs == -1 || !IsWindow(anchor))
            HideTip();
        else
            ShowTip(anchor, FixedText(request.text, sizeof request.text).c_str(),
                    UINT(request.displayMs));
        return 0;
    }
    default: return 0;
    }
}
