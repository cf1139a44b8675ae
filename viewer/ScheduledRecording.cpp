/*
 * Carries out a recording requested for a time of day, from its parameter file to its result code.
 * A start selects the input, applies the item's settings, works out delay and length, chooses the
 * output name and arms a timer. OnScheduledStartTimer then begins the capture, and StopRecording
 * ends the item through CompleteScheduledRecording, which either posts a retry or restores the
 * user's settings and writes the result. File-level variables carry the request, path, start and
 * titles between these calls. App.scheduledActive marks a live item, and App.scheduledResult is 0
 * for done, 1 while undecided and 2 for failed.
 */
#include "ScheduledRecording.h"
#include "AppState.h"
#include "Commands.h"
#include "MainLoop.h"
#include "PathHelpers.h"
#include "PluginTable.h"
#include "Protocol.h"
#include "Recording.h"
#include "SettingsStore.h"
#include "CardDevice.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstring>

namespace {
// The parameter file of the item in progress, kept from its start until CompleteScheduledRecording
// has written the result into it.
std::string currentParamFile;
// Set by ComputeScheduledTimes; it dates both the output name and the backup of the result.
SYSTEMTIME itemStart;

int ReadInt(const char *section, const char *key, int def, const std::string &file)
{
    // A missing key gives def, while a value that is no number gives 0, so callers check the
    // ranges themselves.
    return int(GetPrivateProfileIntA(section, key, def, file.c_str()));
}

std::string ReadText(const char *section, const char *key, const std::string &file, DWORD size)
{
    // The size includes the NUL: 513 lets through a title of 512 characters, and longer text is
    // cut.
    std::string buffer(size, '\0');
    DWORD n = GetPrivateProfileStringA(section, key, "", &buffer[0], size, file.c_str());
    buffer.resize(n);
    return buffer;
}

std::string ReadTextOr(const char *section, const char *key, const std::string &def,
                       const std::string &file)
{
    char buffer[MAX_PATH];
    // The default applies only when the key is absent. A key with an empty value gives "", which
    // ChooseScheduledName refuses as an output.
    GetPrivateProfileStringA(section, key, def.c_str(), buffer, sizeof buffer, file.c_str());
    return buffer;
}

// Callers pass formats from the string table, so the placeholders of those strings have to match
// the arguments here in type and order. Lines are cut at 1023 characters.
void Status(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    SendRequesterText(line);
}

LONGLONG FileTimeOf(const SYSTEMTIME &t)
{
    // The result counts units of 100 ns. Callers convert local times only, so differences between
    // them are differences of the local clock.
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    return (LONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

SYSTEMTIME SystemTimeOf(LONGLONG value)
{
    FILETIME ft = {DWORD(value), DWORD(value >> 32)};
    SYSTEMTIME t;
    FileTimeToSystemTime(&ft, &t);
    return t;
}

const LONGLONG kSecond = 10000000;
}

// The item's start is given as an hour and minute only. The day before counts only while its
// item still runs (a request that comes after midnight for an item that began before it); an
// item of that day that has not ended starts that day, however far ahead; one that has ended
// gives way to the day after when that start lies nearer (an item just after midnight asked
// for before it), and otherwise stays the day's, so that it counts as elapsed.
LONGLONG NearestStart(LONGLONG now, LONGLONG startToday, LONGLONG length)
{
    const LONGLONG day = 86400 * kSecond;
    const LONGLONG yesterday = startToday - day, tomorrow = startToday + day;
    // For an item of 60 minutes at 23:30 and a request at 00:10, yesterday's run lasts until
    // 00:30, so yesterday's start is taken.
    if (now < yesterday + length) return yesterday;
    if (now < startToday + length) return startToday;
    // An item of 30 minutes at 00:05, asked for at 23:50, is 15 minutes from tomorrow's start and
    // gets that one. An item of 60 minutes at 08:00, asked for at 10:00, is 22 hours from the next
    // start but 2 from today's, so it stays today's.
    return tomorrow - now < now - startToday ? tomorrow : startToday;
}

namespace {
// A retry is started by a bare command without a record, so the request is kept here for it.
ViewerRecordingRequest keptRequest;
// Filled while the item is armed and handed to the plug-in when the start timer fires.
std::string titleText, categoryText;
// The user's encoder groups were saved before the item's settings were applied.
bool encoderSaved;

int GrenloValue(const char *name, int def)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "", false, KEY_READ))
        return def;
    return int(key.GetDword("", name, DWORD(def)));
}

void RestoreSavedEncoderSettings()
{
    // The flag makes the restore happen once, so the several failure paths and the completion may
    // all call this without undoing later changes by the user.
    if (!encoderSaved) return;
    encoderSaved = false;
    RestoreEncoderSettings();
}

bool SelectScheduledInput(const ViewerRecordingRequest &request, const std::string &file)
{
    static const DWORD bits[3] = {1, 2, 4};
    static const UINT missing[3] = {kStrNoComposite, kStrNoSVideo, kStrNoTuner};
    // An input outside 0 to 2 is no error: the viewer keeps its present input and channel.
    if (request.input < 0 || request.input > 2) return true;
    // Inputs 0, 1 and 2 are tested against bits 1, 2 and 4 of the device's inputs; a missing one
    // is reported to the requester.
    if (!(DeviceInputs() & bits[request.input])) {
        SendResultLine(missing[request.input], false);
        return false;
    }
    HWND control = Viewer.controlWindow;
    // Beside a file playback the input and channel go to the card directly: the commands would
    // end the playback or be dropped.
    bool besideFile = App.appMode == 3;
    if (besideFile) {
        App.videoInput = request.input;
        SelectInputAndRefresh(request.input);
    } else {
        // The commands are sent, not posted, so the input is selected before the channel is tuned
        // on it.
        SendMessageA(control, WM_COMMAND,
                     request.input == 0   ? CmdInputComposite
                     : request.input == 1 ? CmdInputSVideo
                                          : CmdInputTuner,
                     0);
    }
    if (request.input == 2) {
        if (besideFile) {
            TuneChannelAndRefresh(request.tunerBand == 2, request.channel);
        } else {
            // Channel commands count from 1: cable channel 1 is 50200 and terrestrial channel 1 is
            // 50100.
            UINT channel =
                request.tunerBand == 2 ? 50199 + request.channel : 50099 + request.channel;
            SendMessageA(control, WM_COMMAND, channel, 0);
        }
        SendMessageA(control, WM_COMMAND, CmdAudioStereo, 0);
        // Types 0 to 3 become commands 40040 to 40043; any other value leaves the stereo chosen
        // just before.
        int audio = ReadInt("TV", "AudioType", 0, file);
        if (audio >= 0 && audio <= 3) SendMessageA(control, WM_COMMAND, 40040 + audio, 0);
    }
    return true;
}

// The start delay and the recording length (both in seconds) of the item, and the start.
bool ComputeScheduledTimes(const std::string &file, LONGLONG *delay, LONGLONG *length,
                           LONGLONG *startOut, LONGLONG *nowOut)
{
    // The duration is in minutes, both margins are in seconds.
    int duration = ReadInt("TV", "Duration", 0, file);
    int hour = ReadInt("TV", "StartHour", 0, file);
    int minute = ReadInt("TV", "StartMinute", 0, file);
    int margin = ReadInt("TV", "Margin", 0, file);
    int endMargin = ReadInt("TV", "EndMargin", 0, file);
    // A time of day that is none cannot be made a date: the item is refused, not guessed.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        // Restored here because StartScheduledMpegRecording returns at once when the times are
        // refused.
        RestoreSavedEncoderSettings();
        ViewerLog("item start %d:%d is not a time of day", hour, minute);
        SendResultLine(kStrNoTimeOfDay, false);
        return false;
    }
    SYSTEMTIME nowTime;
    GetLocalTime(&nowTime);
    SYSTEMTIME startTime = nowTime;
    startTime.wHour = WORD(hour);
    startTime.wMinute = WORD(minute);
    startTime.wSecond = 0;
    startTime.wMilliseconds = 0;
    LONGLONG now = FileTimeOf(nowTime), start = FileTimeOf(startTime);
    // The start of today may move by a day either way, so the end and itemStart are derived only
    // after this.
    start = NearestStart(now, start, LONGLONG(duration) * 60 * kSecond);
    LONGLONG end = start + LONGLONG(duration) * 60 * kSecond;
    itemStart = SystemTimeOf(start);
    // The end margin does not count here: an item whose own duration has passed is refused even if
    // its margin still runs.
    if (now > end) {
        RestoreSavedEncoderSettings();
        SendResultLine(kStrTimeElapsed, false);
        return false;
    }
    LONGLONG len = LONGLONG(duration) * 60 * kSecond;
    // Take a start at 20:00, 30 minutes, a margin of 60 s and an end margin of 120 s. At 20:10 the
    // length is 1200 + 120 = 1320 s, starting in 1 s. At 19:59:30, inside the margin, it is 1800 +
    // 30 + 120 = 1950 s, again in 1 s. At 19:00 it is 1800 + 60 + 120 = 1980 s, after a wait of
    // 3600 - 60 = 3540 s.
    LONGLONG wait = kSecond;
    if (now > start)
        len -= now - start;
    else if (now > start - margin * kSecond)
        len += start - now;
    else {
        len += margin * kSecond;
        wait = start - margin * kSecond - now;
    }
    len += endMargin * kSecond;
    *delay = wait / kSecond;
    *length = len / kSecond;
    *startOut = start;
    *nowOut = now;
    return true;
}

// Status lines, the name by the naming rules, and the plug-in's output file.
bool PrepareScheduledOutputName(const std::string &file, bool isRetry, std::string *output)
{
    std::string title = ReadText("TV", "ProgramTitle", file, 513);
    std::string channelName = ReadText("TV", "ChannelName", file, 129);
    if (isRetry) {
        // CompleteScheduledRecording has already taken one off retriesLeft, so with two retries
        // the first is shown as 2 - 1 = 1.
        Status(ViewerString(kStrRetryStart).c_str(), unsigned(App.retryCount - App.retriesLeft));
    } else {
        Status(ViewerString(kStrStartSummary).c_str(), ReadInt("TV", "StartHour", 0, file), ReadInt("TV", "StartMinute", 0, file),
               ReadInt("TV", "Duration", 0, file), channelName.c_str());
        Status(ViewerString(kStrItemFile).c_str(), output->c_str());
    }
    int mode = ReadInt("OUTPUT", "mode", 0, file);
    int startNumber = ReadInt("OUTPUT", "StartNumber", 0, file);
    // The test for existing files is passed in, so the naming rules themselves do not touch the
    // disk.
    std::string name =
        ChooseScheduledName(*output, mode, startNumber, isRetry, itemStart,
                            [](const std::string &candidate) { return FileExists(candidate.c_str()); });
    if (name.empty()) return false;
    Status(ViewerString(kStrOutputFile).c_str(), name.c_str());
    CPluginEntryTable *plugin = App.currentPlugin;
    // The plug-in has to accept the name before it is kept; a refusal leaves the caller's output
    // as it was.
    if (!plugin || !plugin->BLF_SetMediaFile || !plugin->BLF_SetMediaFile(name.c_str()))
        return false;
    App.recordingDrive = name[0];
    titleText = title;
    *output = name;
    return true;
}

// The item's video settings into the encoder block, then to the card.
void ApplyScheduledVideoParameters(const std::string &file)
{
    // The block is the viewer's own settings, not a copy, so the user's values are overwritten
    // here. They have to be saved before this is called.
    Video_Encode_Parameter_Ex &block = Settings.videoEncode;
    // Kinds 2 and 3 give coding mode 2, kinds 0, 1 and 4 give mode 1; a value outside 0 to 4
    // leaves the present mode.
    int kind = ReadInt("MPEG", "Kind", 2, file);
    if (kind == 2 || kind == 3)
        block.V_CodingMode = 2;
    else if (kind >= 0 && kind <= 4)
        block.V_CodingMode = 1;
    // The same number picks the output key in StartScheduledMpegRecording: 0 "audio", 1 "video",
    // otherwise "mpeg".
    int stream = ReadInt("MPEG", "Stream", 2, file);
    if (stream == 0)
        Settings.captureMode = 1;
    else if (stream == 1)
        Settings.captureMode = 2;
    else if (stream == 2 && kind <= 4)
        // One multiplexed file: the card's type 16 is an MPEG-1 system stream in MPEG-1 coding
        // and a program stream in MPEG-2 (its type 3 writes two elementary files instead).
        Settings.captureMode = 16;
    static const int profiles[3] = {72, 74, 88};
    int profile = ReadInt("VIDEO", "Profile", 0, file);
    if (profile >= 0 && profile <= 2) block.ProfileAndLevel = profiles[profile];
    block.Width = 720;
    block.ImageLeft = 0;
    Settings.cropping = 0;
    int size = ReadInt("VIDEO", "Size", 0, file);
    // Size 1 becomes type 2, which halves only the width, and size 2 becomes type 1, which halves
    // the height as well. With 576 lines they give 352x576 and 352x288.
    block.ConvertType = size == 1 ? 2 : size == 2 ? 1 : 0;
    // Size 3 drops 8 pixels on each side: 8 + 704 + 8 = 720.
    if (size == 3) {
        Settings.cropping = 1;
        block.Width = 704;
        block.ImageLeft = 8;
    }
    int standard = ReadInt("VIDEO", "Standard", 0, file);
    block.Height = standard == 1 ? 576 : 480;
    Settings.videoParameter.standard = standard == 1 ? 1 : 0;
    if (block.ConvertType == 1) {
        block.Width = 352;
        // Relies on the full height set from the standard just above: 576 becomes 288, 480 becomes
        // 240.
        block.Height = uint16_t(block.Height / 2);
        block.ImageLeft = 4;
    } else if (block.ConvertType == 2) {
        block.Width = 352;
        block.ImageLeft = 4;
    }
    // Rounded down to the 400 bit/s unit in which MPEG video states its rate: 5000100 becomes
    // 5000000.
    block.Bitrate = ReadInt("VIDEO", "Bitrate", 5000000, file) / 400 * 400;
    block.EncodeType = ReadInt("VIDEO", "BitrateMode", 0, file) == 1 ? 1 : 0;
    block.GopPattern = ReadInt("VIDEO", "GOPPattern", 1, file) == 0 ? 0 : 1;
    int interval = ReadInt("VIDEO", "PictureInterval", 3, file);
    // Limited to 1 to 3 before the cast, since a negative number would wrap to a large 16-bit
    // value.
    block.PictureInterval = uint16_t(interval < 1 ? 1 : interval > 3 ? 3 : interval);
    int count = ReadInt("VIDEO", "PictureCount", 15, file);
    block.PicturePerGop = uint16_t(count < 1 ? 1 : count > 30 ? 30 : count);
    block.VbrPeak = ReadInt("VIDEO", "BitrateMax", 5000000, file);
    block.ClosedGop = ReadInt("VIDEO", "GOPClosed", 0, file);
    block.GopComplete = ReadInt("VIDEO", "GOPComplete", 0, file);
    block.AspectRatio = ReadInt("VIDEO", "AspectRatio", 0, file) == 1 ? 3 : 2;
    Settings.videoCdMode = kind == 4 ? 1 : 0;
    CurrentDevice->ENC_Set_Video_Encode_Parameter_Ex(reinterpret_cast<INT_PTR>(&block));
    CurrentDevice->ENC_Set_Video_Parameter(reinterpret_cast<INT_PTR>(&Settings.videoParameter));
    CurrentDevice->ENC_Set_VideoCD_Mode(Settings.videoCdMode);
    Settings.vantrel = ReadInt("OPTION", "Vantrel", 0, file) != 0 ? 1 : 0;
    if (Settings.vantrel) Settings.cropping = 1;
    if (CardTable.KOV_SetCaptureParam)
        CardTable.KOV_SetCaptureParam(Settings.captureMode, Settings.vantrel);
    CurrentDevice->ENC_Set_Split_Mode(0, reinterpret_cast<INT_PTR>("%s.%03d"));
    int left = block.ImageLeft, width = block.Width;
    if (block.ConvertType == 0) {
        left = Settings.cropping ? 8 : 0;
        if (Settings.cropping) width = 704;
    } else {
        left = 4;
    }
    block.ImageLeft = uint16_t(left);
    block.Width = uint16_t(width);
}

void ApplyScheduledAudioParameters(const std::string &file)
{
    CardInterface *device = CurrentDevice;
    int volume = ReadInt("INPUT", "Volume", 0, file);
    // 0, also the value for a missing key, leaves the card's volume alone.
    if (volume) device->ENC_Set_Audio_Encode_Volume(volume);
    int rate = ReadInt("AUDIO", "SamplingRate", 48000, file);
    // The audio monitor is stopped around a change of rate; with an unchanged rate the live sound
    // is not interrupted.
    if (rate != Settings.audioParameter.SamplingFrequency) {
        device->ENC_Stop_AudioMonitor();
        Settings.audioParameter.SamplingFrequency = rate;
        device->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&Settings.audioParameter));
        device->ENC_Start_AudioMonitor();
    }
    int format = ReadInt("AUDIO", "Format", 0, file);
    if (format == 0 || format == 1) {
        Settings.audioFormat = format == 0 ? 0 : 2;
        device->ENC_Set_Audio_Format(Settings.audioFormat);
        Settings.audioEncode.Layer = 2;
    }
    Audio_Encode_Parameter &a = Settings.audioEncode;
    a.Protection = ReadInt("AUDIO", "Protection", 0, file);
    a.AudioBitrate = ReadInt("AUDIO", "Bitrate", 224000, file);
    // The item's channel number is an index, not the card's value: 1 gives 3 and 3 gives 1. A
    // number outside the table keeps the present setting.
    static const int channels[4] = {0, 3, 2, 1};
    int channel = ReadInt("AUDIO", "Channel", 0, file);
    if (channel >= 0 && channel <= 3) a.Channel_Num = channels[channel];
    a.ModeEx = 0;
    a.Copyright = ReadInt("AUDIO", "Copyright", 0, file);
    a.Original = ReadInt("AUDIO", "Original", 0, file);
    // The item's third choice maps to 3, because MPEG audio reserves the emphasis value 2.
    static const int emphases[3] = {0, 1, 3};
    int emphasis = ReadInt("AUDIO", "Emphasis", 0, file);
    if (emphasis >= 0 && emphasis <= 2) a.Emphasis = emphases[emphasis];
    device->ENC_Set_Audio_Encode_Parameter(reinterpret_cast<INT_PTR>(&a));
}

void ArmScheduledStart(LONGLONG delay)
{
    // The delay was cut to whole seconds and can be 0; the timer then gets 1 ms instead.
    ArmTimerMs(LoopHandles[LoopRecordStartTimer], LONG(delay * 1000 > 0 ? delay * 1000 : 1), 0);
}

void EnterArmedState()
{
    // A file being played keeps the screen, and the recording waits behind it in substate 6;
    // otherwise the viewer itself enters that substate.
    if (App.appMode == 3)
        HoldRecording(6);
    else
        SetAppState(2, 6);
    // The result stays 1 until an outcome replaces it, so an item stopped before that is reported
    // as canceled. It is set before the item becomes active and the event is raised.
    InterlockedExchange(&App.scheduledResult, 1);
    App.scheduledActive = 1;
    if (Viewer.recordingEvent) SetEvent(Viewer.recordingEvent);
}
}  // namespace

namespace {
void SplitOutputPath(const std::string &path, std::string *folder, std::string *base,
                     std::string *ext)
{
    size_t slash = FindLastOf(path, "\\/:");
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // A dot in a folder name starts no extension: "D:\a.b\show" splits into "D:\a.b\", "show" and
    // "". The three parts always join to the original path.
    if (dot == std::string::npos || dot < nameAt) dot = path.size();
    *folder = path.substr(0, nameAt);
    *base = path.substr(nameAt, dot - nameAt);
    *ext = path.substr(dot);
}

// Each pattern passed in has to take folder, base, number and extension in this order.
std::string Bounded(const char *format, const std::string &folder, const std::string &base,
                    unsigned number, const std::string &ext)
{
    char name[MAX_PATH * 2];
    int n = snprintf(name, sizeof name, format, folder.c_str(), base.c_str(), number, ext.c_str());
    if (n < 0 || n >= MAX_PATH) return "";  // a name a path cannot hold is no candidate
    return name;
}
}  // namespace

// Builds the name by mode. Mode 0 appends a number when a start number is given or the name is
// taken, mode 1 keeps the name even if the file exists, and mode 2 adds the item's start and
// numbers only a taken name. With mode 0, start number 3 and show03.mpg present, "show.mpg"
// becomes "show04.mpg". An empty result means that no name could be used.
std::string ChooseScheduledName(const std::string &output, int mode, int startNumber,
                                bool isRetry, const SYSTEMTIME &start,
                                const std::function<bool(const std::string &)> &exists)
{
    if (output.empty() || output.size() >= MAX_PATH) return "";
    std::string folder, base, ext;
    SplitOutputPath(output, &folder, &base, &ext);
    std::string name = output;
    unsigned counter = 0;
    if (!isRetry && mode != 1) {
        counter = startNumber > 0 ? unsigned(startNumber) : 0;
        if (mode == 2) {
            char dated[MAX_PATH * 2];
            int n = snprintf(dated, sizeof dated, "%s%s (%04u%02u%02u-%02u%02u)%s", folder.c_str(),
                             base.c_str(), start.wYear, start.wMonth, start.wDay, start.wHour,
                             start.wMinute, ext.c_str());
            if (n < 0 || n >= MAX_PATH) return "";
            name = dated;
            // Split again so that a number follows the date, as in "show (20240305-2000)01.mpg".
            SplitOutputPath(name, &folder, &base, &ext);
        }
    }
    // A retry starts from the name written back by the first start, so taken names lead to
    // "show[Retry 00].mpg", then "show[Retry 01].mpg".
    const char *pattern = isRetry ? "%s%s[Retry %02u]%s" : "%s%s%02u%s";
    // A retry is numbered in any mode when its name is taken, so that it does not record over the
    // file of the failed attempt.
    bool numbered = (mode == 0 && startNumber != 0 && !isRetry) ||
                    (exists(name) && (mode != 1 || isRetry));
    if (numbered) {
        for (; counter < 1000; ++counter) {
            std::string candidate = Bounded(pattern, folder, base, counter, ext);
            if (candidate.empty()) return "";
            name = candidate;
            if (!exists(name)) break;
        }
    }
    // When the numbers up to 999 are used up, the name still holds a taken candidate and is
    // refused here; only mode 1 may return an existing file.
    if (exists(name) && mode != 1) return "";
    return name;
}

// Steps run in a fixed order: the input first, then saving and replacing the encoder settings,
// then times, monitor and name, and the timer last. A failure before the timer leaves nothing
// armed. On a retry the saved settings, the retry count and the name in the parameter file stay as
// the first start left them.
bool StartScheduledMpegRecording(const ViewerRecordingRequest &request, bool isRetry)
{
    std::string file = FixedText(request.paramFile, sizeof request.paramFile);
    if (!App.currentPlugin) return false;
    keptRequest = request;
    currentParamFile = file;
    if (!SelectScheduledInput(request, file)) return false;
    if (!isRetry) {
        // Saved before the item's values replace them in the settings; the stored copy serves both
        // a retry, which loads it, and the end of the item.
        Settings.SaveParameters(ParamEncoder);
        encoderSaved = true;
    }
    ApplyScheduledVideoParameters(file);
    ApplyScheduledAudioParameters(file);
    int stream = ReadInt("MPEG", "Stream", 2, file);
    const char *key = stream == 0 ? "audio" : stream == 1 ? "video" : "mpeg";
    std::string output = MakeOutputName(2);
    output = ReadTextOr("OUTPUT", key, output, file);
    int overlayMargin = GrenloValue("OverlayMargin", 30);
    // Counted only at the first start, since refilling the count on a retry would let a failing
    // item retry forever.
    if (!isRetry) App.retryCount = App.retriesLeft = GrenloValue("RetryCount", 2);
    LONGLONG delay = 0, length = 0, start = 0, now = 0;
    if (!ComputeScheduledTimes(file, &delay, &length, &start, &now)) return false;

    bool on = request.overlay != 0;
    LONGLONG overlayDelay = 0;
    // A picture already shown follows the request. If it is off and the card reports 1 for the
    // overlay test, it stays off; otherwise it follows the request, perhaps later.
    if (App.monitorPictureOn) {
        App.monitorPictureOn = App.monitorSoundOn = on;
    } else if (CurrentDevice->ENC_Can_Overlay_Window(0, 160, 120) == 1) {
        App.monitorPictureOn = App.monitorSoundOn = false;
    } else {
        App.monitorPictureOn = App.monitorSoundOn = on;
        // With the start 300 s ahead and a margin of 30 s, the picture comes on after 270 s. A
        // margin of 60 or more switches it at once.
        LONGLONG ahead = (start - now) / kSecond;
        if (on && overlayMargin < 60 && ahead > overlayMargin) overlayDelay = ahead - overlayMargin;
    }
    if (overlayDelay <= 0) SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);

    if (!PrepareScheduledOutputName(file, isRetry, &output)) {
        RestoreSavedEncoderSettings();
        return false;
    }
    if (!isRetry) {
        // The chosen name goes back into the item's file, where the requester can find it and a
        // retry reads it as its base.
        WritePrivateProfileStringA("OUTPUT", key, output.c_str(), file.c_str());
        // A call with three nulls flushes the cached profile file to disk.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    }
    categoryText = ReadText("TV", "CategoryName", file, 257);
    // Stored in milliseconds, with a length that is not positive stored as 0.
    InterlockedExchange(&Settings.captureLength, LONG(length > 0 ? length * 1000 : 0));
    ArmScheduledStart(delay);
    if (overlayDelay > 0) ArmTimerMs(LoopHandles[LoopMonitorOnTimer], LONG(overlayDelay * 1000), 0);
    EnterArmedState();
    return true;
}

bool StartScheduledPresetRecording(const ViewerRecordingRequest &request, bool isRetry)
{
    std::string file = FixedText(request.paramFile, sizeof request.paramFile);
    if (!App.currentPlugin) return false;
    // Unlike the MPEG start, this applies no encoder values from the file; it sets only input,
    // times and name.
    keptRequest = request;
    currentParamFile = file;
    // The item's preset is on the plug-in: the user's capture settings come back after it.
    if (!isRetry) encoderSaved = true;
    if (!SelectScheduledInput(request, file)) {
        RestoreSavedEncoderSettings();
        return false;
    }
    std::string output = ReadTextOr("OUTPUT", "mpeg", MakeOutputName(2), file);
    // Without retries, a failure of a preset item leads straight to its result code.
    if (!isRetry) App.retryCount = App.retriesLeft = 0;
    LONGLONG delay = 0, length = 0, start = 0, now = 0;
    if (!ComputeScheduledTimes(file, &delay, &length, &start, &now) ||
        !PrepareScheduledOutputName(file, isRetry, &output)) {
        // ComputeScheduledTimes may have restored the settings already; the flag makes this second
        // call do nothing.
        RestoreSavedEncoderSettings();
        return false;
    }
    if (!isRetry) {
        WritePrivateProfileStringA("OUTPUT", "mpeg", output.c_str(), file.c_str());
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    }
    categoryText = ReadText("TV", "CategoryName", file, 257);
    InterlockedExchange(&Settings.captureLength, LONG(length > 0 ? length * 1000 : 0));
    ArmScheduledStart(delay);
    EnterArmedState();
    return true;
}

bool ViewScheduledItem(const ViewerRecordingRequest &request)
{
    // Shows the item's input, channel and audio only; nothing is armed and no result is written.
    return SelectScheduledInput(request, FixedText(request.paramFile, sizeof request.paramFile));
}

const ViewerRecordingRequest &ScheduledRequest()
{
    return keptRequest;
}

void OnScheduledStartTimer()
{
    // The timer can still fire after the item has ended; it then starts nothing.
    if (!App.scheduledActive) return;
    if (StartPluginCapture(titleText.c_str(), categoryText.c_str())) return;
    // A start that fails is the item's failure: retried on the card, else code 14; the
    // scheduler sees the event fall 2 s later either way. A refused start sends no error event:
    // the requester's log is told here.
    SendResultLine(kStrRecordingError, false);
    ViewerLog("the plug-in refused the recording's start");
    // Set before StopRecording, which reaches CompleteScheduledRecording, where 2 decides between
    // a retry and a failure.
    InterlockedExchange(&App.scheduledResult, 2);
    PulseRecordingEvent(2000);
    StopRecording();
}

bool CompleteScheduledRecording()
{
    // Only a failed MPEG item is retried: with a count of 2 it gets at most three starts. The item
    // stays active and the user's settings stay saved meanwhile.
    if (IsMpegMode() && App.scheduledResult == 2 && App.retriesLeft > 0) {
        --App.retriesLeft;
        // Posted, so that the stop in progress returns before RetryScheduledRecording takes the
        // plug-in down.
        PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdRecordRetry, 0);
        return false;
    }
    RestoreSavedEncoderSettings();
    LONG result = App.scheduledResult;
    if (result == 0)
        SendResultLine(kStrRecordingDone);
    else if (result == 1)
        SendResultLine(kStrRequestCanceled);
    App.scheduledActive = 0;
    // Code 0 stands for a finished recording; a canceled one gets 14 just like a failed one. The
    // code is written before the backup so that the copy contains it.
    WriteResultCode(currentParamFile.c_str(), result == 0 ? 0 : 14);
    BackupResultFile(currentParamFile.c_str(), itemStart);
    currentParamFile.clear();
    return true;
}

void RetryScheduledRecording()
{
    CPluginEntryTable *plugin = &CardTable;
    bool armed = false;
    // The item may have ended between posting the retry and its arrival; in that case nothing is
    // torn down.
    if (App.scheduledActive && plugin->BLF_Initialize) {
        // The overlay window goes first, then the engine, then the card, and they come back from
        // the engine up.
        plugin->DestroyOverlayWindow();
        if (plugin->BLF_Terminate) plugin->BLF_Terminate();
        CurrentDevice->Close();
        if (plugin->BLF_Initialize(Viewer.videoWindow, kBlfEngineFull) == 1) {
            CurrentDevice->Open();
            // Brings back the user's stored values, on which the start below applies the item's
            // again.
            Settings.LoadParameters(ParamAll);
            Settings.ApplyParameters(ParamAll);
            RECT client;
            GetClientRect(Viewer.videoWindow, &client);
            plugin->CreateOverlayWindow(Viewer.videoWindow, 0, 0, client.right, client.bottom);
            armed = StartScheduledMpegRecording(keptRequest, true);
        } else {
            App.modeSwitchOk = false;
        }
    }
    if (!armed && App.scheduledActive) {
        // No retry left to take: the item ends as failed.
        App.retriesLeft = 0;
        // With no retries left, CompleteScheduledRecording cannot post another one, and result 2
        // makes it write code 14.
        InterlockedExchange(&App.scheduledResult, 2);
        StopRecording();
    }
}

void WriteResultCode(const char *paramFile, int code)
{
    // A code left by an earlier run of the item is replaced by this run's outcome.
    char text[16];
    snprintf(text, sizeof text, "%d", code);
    WritePrivateProfileStringA("RESULT", "KOVCODE", text, paramFile);
}

std::string GetResultFolder()
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "", false, KEY_READ))
        return "";
    char folder[1024] = "";
    // One byte is held back because a registry string may be stored without its NUL, which is
    // added below.
    DWORD type = 0, size = sizeof folder - 1;
    if (RegQueryValueExA(key.Handle(), "ResultPath", nullptr, &type,
                         reinterpret_cast<BYTE *>(folder), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    folder[size < sizeof folder ? size : sizeof folder - 1] = 0;
    if (!folder[0] || !AddTrailingBackslash(folder, sizeof folder)) return "";
    std::string result = folder;
    // The outcome is not checked: an existing folder fails here harmlessly, and one that cannot be
    // made shows up when the copy fails.
    CreateDirectoryA(result.c_str(), nullptr);
    return result;
}

bool BackupResultFile(const char *paramFile, const SYSTEMTIME &start)
{
    // Flushes the result code to disk, since CopyFileA reads the file and not the profile cache.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, paramFile);
    std::string folder = GetResultFolder();
    if (folder.empty()) return false;
    // Items starting in the same minute each keep their copy: a taken name gets a number.
    char name[1100];
    for (int n = 0; n < 100; ++n) {
        char suffix[8] = "";
        // A start on 5 March 2024 at 20:00 gives "20240305-2000.par", then "20240305-2000_01.par"
        // and so on up to "_99".
        if (n) snprintf(suffix, sizeof suffix, "_%02d", n);
        snprintf(name, sizeof name, "%s%04u%02u%02u-%02u%02u%s.par", folder.c_str(), start.wYear,
                 start.wMonth, start.wDay, start.wHour, start.wMinute, suffix);
        // TRUE makes the copy fail on an existing name, so testing for the name and taking it are
        // one step.
        if (CopyFileA(paramFile, name, TRUE)) return true;
        // Only a taken name is worth another number; any other error would meet the next name as
        // well.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool StartScheduledSoftwareRecording(const ViewerRecordingRequest &request, bool isRetry)
{
    // Software items follow the preset path unchanged, so they too have no retries.
    return StartScheduledPresetRecording(request, isRetry);
}
