/*
 * Names recordings, keeps the media library's entry for the one in progress and ends whatever the
 * viewer is doing. The entry lives in one shared item: MakeOutputName clears and dates it,
 * FillRecordingMediaItem fills and inserts it, and InsertRecordingIntoLibrary completes it, so
 * naming has to come before filling. StopRecording branches on the application mode and on a
 * recording held behind a file playback. For a scheduled recording it first asks
 * CompleteScheduledRecording, which can turn the stop into a retry.
 */
#include "Recording.h"
#include "AppState.h"
#include "CaptureSettings.h"
#include "CardDevice.h"
#include "Commands.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "Modes.h"
#include "PluginTable.h"
#include "ScheduledRecording.h"
#include "SettingsStore.h"
#include "TextHelpers.h"
#include "TimeShift.h"
#include "ViewCommands.h"
#include <cstdio>
#include <cstring>

MLIB_ITEM RecordingItem;

std::string FormatOutputName(const char *folder, const SYSTEMTIME &t, const char *extension)
{
    while (*extension == '.') ++extension;
    char name[MAX_PATH];
    // 5 March 2024, 14:07:09 with "mpg" gives "H2024-03-05_140709.mpg". The time goes down to
    // whole seconds, so two names made within one second in the same folder are equal.
    snprintf(name, sizeof name, "%s%d-%02d-%02d_%02d%02d%02d.%s", "H", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond, extension);
    // The separator is found by characters, not by its byte (a double-byte character may end
    // in 0x5C); a name that does not fit a path buffer is cut at the buffer.
    char path[MAX_PATH * 2];
    CopyText(path, sizeof path, folder);
    AddTrailingBackslash(path, sizeof path);
    std::string result = std::string(path) + name;
    // 259 characters remain, which leaves room for the NUL in a MAX_PATH buffer; the extension is
    // the first part lost.
    if (result.size() >= MAX_PATH) result.resize(MAX_PATH - 1);
    return result;
}

std::string MakeOutputName(int purpose)
{
    // Clearing also drops the recording mark, so InsertRecordingIntoLibrary refuses to write until
    // FillRecordingMediaItem has set it again.
    memset(&RecordingItem, 0, sizeof RecordingItem);
    GetLocalTime(&RecordingItem.RecTime);
    RecordingItem.RecTime.wMilliseconds = 0;
    const char *folder = purpose == 2 ? Settings.capturePath : Settings.timeShiftPath;
    return FormatOutputName(folder, RecordingItem.RecTime, Settings.OutputExtension().c_str());
}

bool FillRecordingMediaItem(const char *title, const char *category)
{
    CPluginEntryTable *plugin = App.currentPlugin;
    char file[MAX_PATH] = "";
    if (plugin && plugin->BLF_GetMediaFile) plugin->BLF_GetMediaFile(file);
    // The plug-in is told no buffer size, so the last byte is forced to NUL before the text is
    // copied.
    file[sizeof file - 1] = 0;
    CopyText(RecordingItem.Filename, sizeof RecordingItem.Filename, file);
    RecordingItem.Comment[0] = 0;
    RecordingItem.Type[0] = 0;
    if (title) CopyText(RecordingItem.Comment, sizeof RecordingItem.Comment, title);
    if (category) CopyText(RecordingItem.Type, sizeof RecordingItem.Type, category);
    // Only the tuner has a channel to record. For another input, or a channel the table does not
    // hold, these fields keep the zeros from the naming.
    if (App.videoInput == 2) {
        if (ChannelEntry *entry = Settings.channels.Find(App.cable, App.channel)) {
            RecordingItem.Channel = App.channel;
            RecordingItem.CATV = App.cable ? 1 : 0;
            CopyText(RecordingItem.TvStation, sizeof RecordingItem.TvStation, entry->name);
        }
    }
    RecordingItem.Length = 0;
    RecordingItem.Status = MLIB_STATUS_RECORDING;
    return MLib_InsertMedia(&RecordingItem, TRUE) == 0;
}

bool InsertRecordingIntoLibrary()
{
    // Without the mark there is no started entry to finish, as after a naming alone or after
    // DeleteRecordingFromLibrary.
    if (!(RecordingItem.Status & MLIB_STATUS_RECORDING)) return false;
    RecordingItem.Status = 2;
    CPluginEntryTable *plugin = App.currentPlugin;
    char file[MAX_PATH] = "";
    if (plugin && plugin->BLF_GetMediaFile) plugin->BLF_GetMediaFile(file);
    file[sizeof file - 1] = 0;
    // An empty answer keeps the name that was stored when the recording started.
    if (file[0]) CopyText(RecordingItem.Filename, sizeof RecordingItem.Filename, file);
    int ms = 0;
    // The length measured by the plug-in is preferred; the viewer's own count of recorded
    // milliseconds stands in when the plug-in has none.
    if (plugin && plugin->BLF_GetFileTime && plugin->BLF_GetFileTime(RecordingItem.Filename, &ms))
        RecordingItem.Length = ms;
    else
        RecordingItem.Length = int(App.recordedMs);
    return MLib_InsertMedia(&RecordingItem, FALSE) == 0;
}

bool DeleteRecordingFromLibrary()
{
    // The item's status is reset only once the library has agreed, so after a failure it still
    // matches the entry.
    if (MLib_DeleteMediaInRec(&RecordingItem) != 0) return false;
    RecordingItem.Status = 0;
    return true;
}

void RestoreEncoderSettings()
{
    // The MPEG branch reads back the group that StartScheduledMpegRecording saved before it
    // applied the item's values. Loading comes first, as applying works from what was loaded.
    if (IsMpegMode()) {
        Settings.LoadParameters(ParamEncoder);
        Settings.ApplyParameters(ParamEncoder);
    } else if (IsAviMode()) {
        ApplyCaptureSettings(App.currentPlugin, nullptr, nullptr, nullptr);
        Settings.TakeCaptureGroup();
    }
}

bool StopRecording()
{
    // A held recording can end while a file plays, with appMode still 3. It is tested ahead of the
    // playback branch so that only the recording is taken down and the file plays on.
    bool heldEnded = App.heldMode == 2 && App.heldSubstate == 5;
    if (App.appMode == 2 || heldEnded) {
        // This comes before any state changes: when a retry is due, the recording mode and the
        // armed item stay as they are.
        if (App.scheduledActive == 1 && !CompleteScheduledRecording()) return false;
        if (Viewer.recordingEvent) ResetEvent(Viewer.recordingEvent);
        // -1 lies outside the lengths that a scheduled start stores, which are 0 or more
        // milliseconds.
        InterlockedExchange(&Settings.captureLength, -1);
        // The record button of a recording made beside a file playback stops blinking with it.
        RemoveBlinkingDisplay(PanelControl(CmdRecord));
        if (heldEnded) {
            if (App.currentPlugin) {
                App.currentPlugin->DestroyOverlayWindow();
                if (App.currentPlugin->BLF_Terminate) App.currentPlugin->BLF_Terminate();
            }
            ClearHeldRecording();
            RemoveBlinkingDisplay(PanelControl(kRecordTimeDisplayId));
        } else {
            SetAppState(1, 1);
            if (IsFakeHwModeSetting() && IsHardwareEncoderFlag()) SwitchToMpegMode(0, 0);
        }
        return true;
    }
    if (App.appMode == 1) {
        // What a time-shift start took from the live sound, whatever ended it.
        ReleaseTimeShiftAudio();
        // Read before SetAppState overwrites the substate. Any substate but 1 means that the video
        // window and the monitor have to be set up again.
        bool timeShiftEnded = App.appSubstate != 1;
        SetAppState(1, 1);
        if (timeShiftEnded) {
            if (App.panelPlugin) App.panelPlugin->SubclassVideoWindow(Viewer.videoWindow);
            FitVideoWindow();
            SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
        }
        if (IsFakeHwModeSetting() && IsHardwareEncoderFlag()) SwitchToMpegMode(0, 0);
        return true;
    }
    if (App.appMode == 3) {
        SetAppState(3, 5);
        // Repeating applies only to a file that ended by itself; a requested stop goes on to leave
        // the playback.
        if (!App.stopRequested && Settings.playRepeat) {
            StartPlayback();
            return true;
        }
        CPluginEntryTable *player = App.activePlugin;
        if (App.heldMode == 2) {
            // The recording held behind the file is shown again in its old substate.
            if (player && player != App.currentPlugin) {
                // Only a separate player is shut down. When the file was played by the recording's
                // own plug-in, terminating it would end the recording too.
                player->DestroyOverlayWindow();
                if (player->BLF_Terminate) player->BLF_Terminate();
            }
            App.activePlugin = App.panelPlugin = App.currentPlugin;
            // Copied before the held state is cleared, because SetAppState needs it afterwards.
            int substate = int(App.heldSubstate);
            ClearHeldRecording();
            RemoveBlinkingDisplay(PanelControl(kRecordTimeDisplayId));
            if (App.currentPlugin && App.currentPlugin->BLF_GetVideoInputSource) {
                int input = App.videoInput;
                if (App.currentPlugin->BLF_GetVideoInputSource(&input)) App.videoInput = input;
            }
            SetAppState(2, substate);
            SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
            return true;
        }
        if (player) player->DestroyOverlayWindow();
        // In this case the player stays loaded and active: only its overlay window is gone.
        if (App.previousMode == "PLAYBACK") return true;
        bool fromDvd = App.previousMode == "DVD";
        App.previousMode = "PLAYBACK";
        if (player && player->BLF_Terminate) player->BLF_Terminate();
        App.activePlugin = App.panelPlugin = App.currentPlugin;
        if (fromDvd) {
            SendMessageA(Viewer.controlWindow, WM_COMMAND, CmdDvdPlayback, 0);
            return true;
        }
        // Choosing the input again by command brings back the live picture; any value not listed
        // falls to the tuner.
        UINT input = App.videoInput == 0   ? CmdInputComposite
                     : App.videoInput == 1 ? CmdInputSVideo
                     : App.videoInput == 9 ? CmdCaptureDevice
                                           : CmdInputTuner;
        SendMessageA(Viewer.controlWindow, WM_COMMAND, input, 0);
        // SendMessageA returns after the command was handled, so a mode that is still 3 shows that
        // the command did not leave the playback.
        if (App.appMode == 3) SetAppState(4, 0);
        return true;
    }
    if (App.appMode == 5) SetAppState(5, 5);
    return true;
}
