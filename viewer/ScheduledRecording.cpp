#include "ScheduledRecording.h"
#include "AppState.h"
#include "Commands.h"
#include "MainLoop.h"
#include "PathHelpers.h"
#include "PluginTable.h"
#include "Protocol.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstring>

namespace {
std::string currentParamFile;
SYSTEMTIME itemStart;

int ReadInt(const char *section, const char *key, int def, const std::string &file)
{
    return int(GetPrivateProfileIntA(section, key, def, file.c_str()));
}

std::string ReadText(const char *section, const char *key, const std::string &file, DWORD size)
{
    std::string buffer(size, '\0');
    DWORD n = GetPrivateProfileStringA(section, key, "", &buffer[0], size, file.c_str());
    buffer.resize(n);
    return buffer;
}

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

// The item's start is given as an hour and minute only: of that time on the day before, the
// same day and the day after, the one nearest to now.
LONGLONG NearestStart(LONGLONG now, LONGLONG startToday)
{
    const LONGLONG day = 86400 * kSecond;
    LONGLONG best = startToday;
    for (LONGLONG candidate : {startToday - day, startToday + day}) {
        LONGLONG d = candidate > now ? candidate - now : now - candidate;
        LONGLONG b = best > now ? best - now : now - best;
        if (d < b) best = candidate;
    }
    return best;
}

namespace {

bool SelectScheduledInput(const ViewerRecordingRequest &request, const std::string &file)
{
    static const DWORD bits[3] = {1, 2, 4};
    static const char *missing[3] = {"    Composit not supported.", "    S-VIDEO not supported.",
                                     "    Tuner not supported."};
    if (request.input < 0 || request.input > 2) return true;
    if (!(App.inputMask & bits[request.input])) {
        SendRequesterText(missing[request.input]);
        return false;
    }
    HWND control = Viewer.controlWindow;
    SendMessageA(control, WM_COMMAND,
                 request.input == 0   ? CmdInputComposite
                 : request.input == 1 ? CmdInputSVideo
                                      : CmdInputTuner,
                 0);
    if (request.input == 2) {
        UINT channel = request.tunerBand == 2 ? 50199 + request.channel : 50099 + request.channel;
        SendMessageA(control, WM_COMMAND, channel, 0);
        SendMessageA(control, WM_COMMAND, CmdAudioStereo, 0);
        int audio = ReadInt("TV", "AudioType", 0, file);
        if (audio >= 0 && audio <= 3) SendMessageA(control, WM_COMMAND, 40040 + audio, 0);
    }
    return true;
}

// The start delay and the recording length (both in seconds) of the item.
bool ComputeScheduledTimes(const std::string &file, LONGLONG *delay, LONGLONG *length)
{
    int duration = ReadInt("TV", "Duration", 0, file);
    int hour = ReadInt("TV", "StartHour", 0, file);
    int minute = ReadInt("TV", "StartMinute", 0, file);
    int margin = ReadInt("TV", "Margin", 0, file);
    int endMargin = ReadInt("TV", "EndMargin", 0, file);
    SYSTEMTIME nowTime;
    GetLocalTime(&nowTime);
    SYSTEMTIME startTime = nowTime;
    startTime.wHour = WORD(hour);
    startTime.wMinute = WORD(minute);
    startTime.wSecond = 0;
    startTime.wMilliseconds = 0;
    LONGLONG now = FileTimeOf(nowTime), start = FileTimeOf(startTime);
    start = NearestStart(now, start);
    LONGLONG end = start + LONGLONG(duration) * 60 * kSecond;
    itemStart = SystemTimeOf(start);
    if (now > end) {
        SendRequesterText("    Designated recording time had elapsed.");
        return false;
    }
    LONGLONG len = LONGLONG(duration) * 60 * kSecond;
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
    return true;
}

bool PrepareScheduledOutputName(const std::string &file, bool isRetry)
{
    std::string title = ReadText("TV", "ProgramTitle", file, 513);
    std::string channelName = ReadText("TV", "ChannelName", file, 129);
    std::string output = ReadText("OUTPUT", "mpeg", file, MAX_PATH);
    if (!isRetry) {
        Status("  Start Time  %02u : %02u   Duration :  %u min   Title : %s ",
               ReadInt("TV", "StartHour", 0, file), ReadInt("TV", "StartMinute", 0, file),
               ReadInt("TV", "Duration", 0, file), channelName.c_str());
        Status("  Filename -- %s", output.c_str());
    }
    if (output.empty()) return false;
    std::string name = output;
    if (FileExists(name.c_str())) {
        size_t dot = name.find_last_of('.');
        size_t slash = name.find_last_of('\\');
        std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? name.substr(0, dot)
                               : name;
        std::string ext = stem.size() < name.size() ? name.substr(stem.size()) : "";
        for (int n = 0; n < 1000 && FileExists(name.c_str()); ++n) {
            char candidate[MAX_PATH + 32];
            snprintf(candidate, sizeof candidate, "%s%02u%s", stem.c_str(), unsigned(n),
                     ext.c_str());
            name = candidate;
        }
        if (FileExists(name.c_str())) return false;
    }
    Status("    Output file  -- %s", name.c_str());
    CPluginEntryTable *plugin = App.currentPlugin;
    if (!plugin || !plugin->BLF_SetMediaFile || !plugin->BLF_SetMediaFile(name.c_str()))
        return false;
    App.recordingDrive = name[0];
    return true;
}
}

bool StartScheduledMpegRecording(const ViewerRecordingRequest &request, bool isRetry)
{
    std::string file = FixedText(request.paramFile, sizeof request.paramFile);
    if (App.appMode != 1 || !App.currentPlugin) return false;
    if (!SelectScheduledInput(request, file)) return false;
    LONGLONG delay = 0, length = 0;
    if (!ComputeScheduledTimes(file, &delay, &length)) return false;
    if (!PrepareScheduledOutputName(file, isRetry)) return false;
    currentParamFile = file;
    InterlockedExchange(&App.remainingRecordMs, LONG(length > 0 ? length * 1000 : 0));
    App.scheduledActive = 1;
    App.scheduledResult = 1;
    ArmTimerMs(LoopHandles[LoopRecordStartTimer], LONG(delay * 1000 > 0 ? delay * 1000 : 1), 0);
    if (Viewer.recordingEvent) SetEvent(Viewer.recordingEvent);
    return true;
}

void OnScheduledStartTimer()
{
    if (!App.scheduledActive || !StartPluginCapture()) {
        // A start that fails: the scheduler sees the event fall 2 s later and asks with 201.
        App.scheduledResult = 2;
        PulseRecordingEvent(2000);
        FinishScheduledRecording(false);
    }
}

void FinishScheduledRecording(bool reachedEnd)
{
    if (!App.scheduledActive) return;
    App.scheduledActive = 0;
    WriteResultCode(currentParamFile.c_str(), reachedEnd ? 0 : 14);
    BackupResultFile(currentParamFile.c_str(), itemStart);
    SendRequesterText("  Result -- Recording is done.");
    currentParamFile.clear();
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
    DWORD type = 0, size = sizeof folder - 1;
    if (RegQueryValueExA(key.Handle(), "ResultPath", nullptr, &type,
                         reinterpret_cast<BYTE *>(folder), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    folder[size < sizeof folder ? size : sizeof folder - 1] = 0;
    std::string result = folder;
    if (result.empty()) return "";
    if (result.back() != '\\') result += '\\';
    CreateDirectoryA(result.c_str(), nullptr);
    return result;
}

bool BackupResultFile(const char *paramFile, const SYSTEMTIME &start)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, paramFile);
    std::string folder = GetResultFolder();
    if (folder.empty()) return false;
    // Items starting in the same minute each keep their copy: a taken name gets a number.
    char name[1100];
    for (int n = 0; n < 100; ++n) {
        char suffix[8] = "";
        if (n) snprintf(suffix, sizeof suffix, "_%02d", n);
        snprintf(name, sizeof name, "%s%04u%02u%02u-%02u%02u%s.par", folder.c_str(), start.wYear,
                 start.wMonth, start.wDay, start.wHour, start.wMinute, suffix);
        if (CopyFileA(paramFile, name, TRUE)) return true;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}
