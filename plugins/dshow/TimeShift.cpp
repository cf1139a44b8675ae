// The recorder engine's time shift: the capture's multiplexed stream written into the Ivarel
// time-shift ring and played back from it through the Ivarel demultiplexer and decoders, with the
// wave-out lines muted while the picture stands paused behind live.
#include "RecorderEngine.h"
#include "TimeShiftPositions.h"
#include "MixerControl.h"
#include "PathText.h"
#include "TipText.h"
#include <mbstring.h>
#include <uuids.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const CLSID kIvarelVideoDecoder = {
    0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const CLSID kIvarelAudioDecoder = {
    0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID kIvarelMux = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const CLSID kIvarelDemultiplexer = {
    0x317DDB73, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const CLSID kIvarelTimeShift = {
    0x1D349B41, 0x9B67, 0x11D3, {0xB7, 0x18, 0x00, 0xA0, 0xCC, 0x50, 0x2E, 0x02}};
const CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

const UINT kTextBuffering = 32839, kTextTimeShiftFailed = 32840, kTextNoTimeShiftPicture = 32842;
const DWORD kFirstWriteLimitMs = 25000, kSettleMs = 3000;

// The wave-out mutes time shift takes, module-wide.
int g_muteCount = 0;
std::vector<int> g_savedMutes;
MixerControl g_mixer;

template <typename T> void Release(T *&p)
{
    if (p) p->Release();
    p = nullptr;
}

std::wstring Wide(const char *s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

bool HasDoubleByte(const char *s)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
        if (IsDBCSLeadByte(*p) && p[1]) return true;
    return false;
}

// Dispatches the calling thread's messages until done() holds or limitMs pass.
template <typename F> bool PumpUntil(F done, DWORD limitMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start >= limitMs) return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

const MixerControl::Line *Speakers()
{
    if (!g_mixer.IsOpen() && !g_mixer.Open(nullptr)) return nullptr;
    return g_mixer.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
}

}  // namespace

BOOL RecorderEngine::SetTimeShiftParam(const char *folder, int minutes)
{
    if (!folder) return FALSE;
    snprintf(tsFolder_, sizeof tsFolder_, "%s", folder);
    tsMinutes_ = minutes;
    tsParamSet_ = true;
    return TRUE;
}

void RecorderEngine::MuteWaveOut()
{
    if (g_muteCount >= 1) return;
    ++g_muteCount;
    g_savedMutes.clear();
    const MixerControl::Line *speakers = Speakers();
    if (!speakers) return;
    for (const MixerControl::Line &source : speakers->sources) {
        if (source.line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) continue;
        g_savedMutes.push_back(g_mixer.Mute(source));
        g_mixer.Mute(source, 1);
    }
}

void RecorderEngine::RestoreMutes()
{
    if (!muted_) return;
    muted_ = false;
    if (g_muteCount <= 0) return;
    --g_muteCount;
    const MixerControl::Line *speakers = Speakers();
    if (!speakers) return;
    size_t i = 0;
    for (const MixerControl::Line &source : speakers->sources) {
        if (source.line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) continue;
        if (i < g_savedMutes.size() && g_savedMutes[i] >= 0) g_mixer.Mute(source, g_savedMutes[i]);
        ++i;
    }
}

bool RecorderEngine::OpenTimeShiftBuffer(IBaseFilter *filter)
{
    IIvarelTimeShift *control = nullptr;
    if (FAILED(filter->QueryInterface(IID_IvarelTimeShift, reinterpret_cast<void **>(&control))))
        return false;
    const char *folder = tsParamSet_ ? tsFolder_ : settings.timeShiftPath;
    int minutes = tsParamSet_ ? tsMinutes_ : settings.timeShiftTime;
    if (HasDoubleByte(folder)) {
        const char *name = LastBackslash(captureFile_);
        name = name ? name + 1 : captureFile_;
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        char temp[MAX_PATH];
        snprintf(temp, sizeof temp, "%s\\Temp", windows);
        DWORD attributes = GetFileAttributesA(temp);
        bool hasTemp = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        snprintf(bufferFile_, sizeof bufferFile_, "%s\\%sTs", hasTemp ? temp : windows, name);
    } else {
        snprintf(bufferFile_, sizeof bufferFile_, "%sTs", captureFile_);
    }
    // The capture name may hold double-byte characters ending in 0x5C: only a real separator
    // ends the folder ("/" is never a trail byte).
    const char *cut = LastBackslash(bufferFile_);
    if (const char *forward = strrchr(bufferFile_, '/'))
        if (!cut || forward > cut) cut = forward;
    std::string dir(bufferFile_), name;
    size_t slash = cut ? size_t(cut - bufferFile_) : std::string::npos;
    if (slash == std::string::npos) {
        name = dir;
        dir = ".";
    } else {
        name = dir.substr(slash + 1);
        dir.resize(slash + 1);
    }
    // The ring's length; the free space is that of the drive holding the buffer file.
    if (minutes != -1 && minutes != 0) {
        bufferSeconds_ = static_cast<long long>(minutes) * 60;
    } else {
        ULARGE_INTEGER free{}, total{}, all{};
        if (!GetDiskFreeSpaceExA(dir.c_str(), &free, &total, &all)) free.QuadPart = 0;
        double seconds = bitRate_ > 0 ? static_cast<double>(free.QuadPart) / (bitRate_ / 8.0) : 0;
        bufferSeconds_ = static_cast<long long>(seconds * (minutes == 0 ? 0.5 : 0.7));
    }
    long long kib = static_cast<long long>(bitRate_ / 8 * static_cast<double>(bufferSeconds_) / 1024);
    kib = std::min<long long>(std::max<long long>(kib, 1), LONG_MAX);
    BSTR dirB = SysAllocString(Wide(dir.c_str()).c_str());
    BSTR nameB = SysAllocString(Wide(name.c_str()).c_str());
    HRESULT hr = control->OpenBuffer(dirB, nameB, static_cast<LONG>(kib), 100, 0x80000, 3);
    SysFreeString(dirB);
    SysFreeString(nameB);
    if (SUCCEEDED(hr))
        control->SetBufferParameter(static_cast<LONGLONG>(static_cast<double>(bitRate_ / 1024) * 1.5));
    control->Release();
    return SUCCEEDED(hr);
}

// After the graph runs: mute, wait for the ring's first bytes, connect the playback side
// (the graph is stopped for it and run again, which starts the ring anew), and stand paused.
bool RecorderEngine::EnterTimeShift()
{
    MuteWaveOut();
    muted_ = true;
    timeShiftActive_ = true;
    timeShiftRequested_ = false;
    HideVideoWindow();
    Release(tsControl_);
    if (!tsFilter_ || FAILED(tsFilter_->QueryInterface(IID_IvarelTimeShift,
                                                       reinterpret_cast<void **>(&tsControl_)))) {
        FailTimeShift();
        return false;
    }
    ShowText(kTextBuffering, 0);
    auto written = [&] {
        LONGLONG w = 0;
        return SUCCEEDED(tsControl_->GetWritePosition(&w)) && w > 0;
    };
    // The wait is bounded and keeps the host's window alive.
    if (!settings.nonWaitTimeShift && !PumpUntil(written, kFirstWriteLimitMs)) {
        FailTimeShift();
        return false;
    }
    PumpUntil([] { return false; }, kSettleMs);
    IMediaControl *control = nullptr;
    bool ok = SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)));
    if (ok) {
        control->Stop();
        ok = ConnectTimeShiftPlayback() && SUCCEEDED(control->Run());
    }
    Release(control);
    if (!ok) {
        FailTimeShift();
        return false;
    }
    if (droppedFrames_) {
        droppedFrames_->GetNumDropped(&baseDropped_);
        droppedFrames_->GetNumNotDropped(&baseCaptured_);
    }
    tsControl_->StartReading();
    tsPaused_ = SUCCEEDED(tsControl_->Pause());
    HideText();
    SetupVideoWindow(settings.showInTs != 0);
    if (!settings.showInTs) ShowText(kTextNoTimeShiftPicture, 0);
    return true;
}

void RecorderEngine::FailTimeShift()
{
    RestoreMutes();
    HideText();
    ShowText(kTextTimeShiftFailed, 5000);
    IMediaControl *control = nullptr;
    if (graph_ &&
        SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)))) {
        control->Stop();
        control->Release();
    }
    timeShiftActive_ = timeShiftRequested_ = false;
    Teardown();
    BuildPreviewGraph();
    StartPreview();
}

BOOL RecorderEngine::TsPause()
{
    if (!tsControl_) return FALSE;
    if (SUCCEEDED(tsControl_->Pause())) tsPaused_ = true;
    return TRUE;
}

BOOL RecorderEngine::TsPlay()
{
    if (!tsControl_) return FALSE;
    RestoreMutes();
    TsRew(2000);
    if (SUCCEEDED(tsControl_->Resume())) tsPaused_ = false;
    return TRUE;
}

BOOL RecorderEngine::TsRew(int ms)
{
    LONGLONG read = 0;
    if (!tsControl_ || FAILED(tsControl_->GetReadPosition(&read))) return FALSE;
    LONGLONG target = read - TsBytes(bitRate_, ms / 1000);
    if (target <= 0) target = 0;
    return SUCCEEDED(tsControl_->SetReadPosition(target, 1));
}

BOOL RecorderEngine::TsFf(int ms)
{
    LONGLONG read = 0;
    if (!tsControl_ || FAILED(tsControl_->GetReadPosition(&read))) return FALSE;
    LONGLONG live = TsBytes(bitRate_, ElapsedMs() / 1000 - 3);
    LONGLONG target = std::min(read + TsBytes(bitRate_, ms / 1000), live);
    return SUCCEEDED(tsControl_->SetReadPosition(std::max<LONGLONG>(target, 0), 1));
}

// The position of a time since the capture start: the inverse of the play time TsGetTime
// reports. (Taking the buffer's length off the time once the ring has wrapped would land every
// seek below the oldest byte held: the ring's positions keep counting from the start.)
BOOL RecorderEngine::TsSetPlayPosition(int ms)
{
    if (!tsControl_) return FALSE;
    return SUCCEEDED(tsControl_->SetReadPosition(TsPlayPosition(ms, ElapsedMs(), bitRate_), 1));
}

BOOL RecorderEngine::TsGetTime(int *encMs, int *playMs, int *oldestMs)
{
    if (!encMs || !playMs || !oldestMs) return FALSE;
    *encMs = *playMs = *oldestMs = 0;
    if (!tsControl_ || bitRate_ <= 0) return FALSE;
    LONGLONG r = 0, w = 0, o = 0;
    tsControl_->GetReadPosition(&r);
    tsControl_->GetWritePosition(&w);
    tsControl_->GetOldestPosition(&o);
    // Adding the elapsed time to these would count the recorded time twice.
    TsTimes t = TsTimesOf(r, w, o, bitRate_);
    *encMs = static_cast<int>(t.encMs);
    *playMs = static_cast<int>(t.playMs);
    *oldestMs = static_cast<int>(t.oldestMs);
    return TRUE;
}
