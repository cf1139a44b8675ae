// Test-only stand-in for the encoder interface library: counts frames against the clock at a
// rate the test sets, copies a prepared MPEG file as the recording, and logs the calls the
// recording job makes. Never shipped under the encoder library's own name.
#include "EncApi.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

#define FAKE_API extern "C" __declspec(dllexport)

typedef EncStatusCallback StatusCb;
typedef EncErrorCallback ErrorCb;

namespace {
CRITICAL_SECTION g_lock;  // guards everything below
std::string g_log;
StatusCb g_status = nullptr, g_savedStatus = nullptr;
ErrorCb g_error = nullptr, g_savedError = nullptr;
bool g_recording = false;
DWORD g_startTick = 0;
int g_framesPerSecond = 30;
bool g_failFrameCount = false, g_failSetMedia = false, g_failRecord = false;
int g_stopFrames = -1;
std::string g_movie, g_source;
int g_standard = 0;
char g_videoEncode[56];  // what the job set last, read back as the encoder would
int g_fixedFrames = -1;  // >= 0: the frame count, whatever the clock says
int g_videoCd = 0;

// Holds g_lock for a scope. A critical section may be entered again by the thread that owns it, so
// a function can call Log, which takes the lock too, while it already holds one.
struct Lock {
    Lock() { EnterCriticalSection(&g_lock); }
    ~Lock() { LeaveCriticalSection(&g_lock); }
};

// Appends one line per call to g_log. The text is formatted in a local buffer before the lock is
// taken, and anything past 511 characters is cut.
void Log(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    _vsnprintf(buf, sizeof buf - 1, fmt, ap);
    va_end(ap);
    // _vsnprintf writes no terminator when the text fills the space it was given, so the last byte
    // is set by hand.
    buf[sizeof buf - 1] = 0;
    Lock l;
    g_log += buf;
    g_log += '\n';
}

// The caller holds g_lock. A fixed count wins even while idle; otherwise the count follows the
// time since recording began, so 2000 ms at 30 frames per second gives 60, and it is 0 when not
// recording.
int Frames()
{
    if (g_fixedFrames >= 0) return g_fixedFrames;
    // The unsigned tick difference stays right across a wrap of GetTickCount, and the 64-bit
    // factor keeps the product from overflowing before the division by 1000.
    return g_recording ? (int)((GetTickCount() - g_startTick) *
                               (unsigned long long)g_framesPerSecond / 1000)
                       : 0;
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // The exported functions take this lock, so it has to exist before the first of them is
    // called.
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
    return TRUE;
}

// ---- controls for the tests
FAKE_API void FAKE_Reset()
{
    // Puts the fake back to an idle encoder with an empty log, 30 frames per second by the clock
    // and no failures. The saved callbacks go too, so a test cannot fire one left by an earlier
    // test.
    Lock l;
    g_log.clear();
    g_status = g_savedStatus = nullptr;
    g_error = g_savedError = nullptr;
    g_recording = false;
    g_framesPerSecond = 30;
    g_failFrameCount = g_failSetMedia = g_failRecord = false;
    g_stopFrames = -1;
    g_fixedFrames = -1;
    g_movie.clear();
    g_source.clear();
    memset(g_videoEncode, 0, sizeof g_videoEncode);
    g_videoCd = 0;
}
FAKE_API void FAKE_SetFramesPerSecond(int fps)
{
    Lock l;
    g_framesPerSecond = fps;
}
FAKE_API void FAKE_SetFrames(int frames)
{
    Lock l;
    // A negative value hands the count back to the clock.
    g_fixedFrames = frames;
}
FAKE_API void FAKE_FailFrameCount(int fail)
{
    Lock l;
    g_failFrameCount = fail != 0;
}
FAKE_API void FAKE_FailSetMedia(int fail)
{
    Lock l;
    g_failSetMedia = fail != 0;
}
FAKE_API void FAKE_SetSourceFile(const char *path)
{
    Lock l;
    g_source = path ? path : "";
}
FAKE_API int FAKE_IsRecording()
{
    Lock l;
    return g_recording;
}
FAKE_API int FAKE_StopFrames()
{
    Lock l;
    return g_stopFrames;
}
FAKE_API int FAKE_CallbacksRegistered()
{
    Lock l;
    // Looks at the current callbacks, not the saved ones, so it turns 0 once the job has
    // registered nulls.
    return g_status != nullptr || g_error != nullptr;
}
FAKE_API int FAKE_GetLog(char *buffer, int size)
{
    Lock l;
    // Copies at most size - 1 characters and a terminator. The return value is the full length of
    // the log, so a result of size or more tells the caller that its buffer was too small.
    lstrcpynA(buffer, g_log.c_str(), size);
    return (int)g_log.size();
}
// Calls fn(a, b) with its arguments pushed on the stack as for a WINAPI function, restores the
// stack afterwards, and returns ESP after the call minus ESP before: 0 when the callee removed
// its two arguments (WINAPI), -8 when it left them (cdecl), whatever the compiler's frame habits.
extern "C" int StackDriftOfCall2(const void *fn, int a, int b);
// After ESI is pushed, 0(%esi) holds its old value, 4 the return address, 8 fn, 12 a and 16 b.
// Both calling conventions preserve ESI, so it still marks the stack level from before the
// arguments. A cdecl callee leaves two 4-byte arguments below it, which gives -8; copying ESI back
// to ESP drops them in either case.
asm(".text\n"
    ".globl _StackDriftOfCall2\n"
    "_StackDriftOfCall2:\n"
    "  pushl %esi\n"
    "  movl %esp, %esi\n"
    "  pushl 16(%esi)\n"  // b
    "  pushl 12(%esi)\n"  // a
    "  call *8(%esi)\n"   // fn
    "  movl %esp, %eax\n"
    "  subl %esi, %eax\n"
    "  movl %esi, %esp\n"
    "  popl %esi\n"
    "  ret\n");

// Calls the callbacks the job registered last, as a late encoder thread would; returns the
// stack drift of the call (0 when the callee has the encoder's WINAPI convention).
FAKE_API int FAKE_FireSavedStatus(int code)
{
    StatusCb f;
    {
        Lock l;
        // Copied under the lock but called after it is released, so a callback that waits for
        // another thread using this library does not block it. The saved pointer still works after
        // the job has set its callbacks to null. With none saved the result is 0 as well, so a
        // test cannot tell that from a matching convention.
        f = g_savedStatus;
    }
    return f ? StackDriftOfCall2(reinterpret_cast<const void *>(f), 1, code) : 0;
}
FAKE_API int FAKE_FireSavedError(int value)
{
    ErrorCb f;
    {
        Lock l;
        f = g_savedError;
    }
    return f ? StackDriftOfCall2(reinterpret_cast<const void *>(f), 1, value) : 0;
}

// ---- the encoder interface, as the recording job calls it (0 = success)
FAKE_API int ENC_Set_Callback(uint32_t, StatusCb s, ErrorCb e, EncNotifyCallback, EncQueryCallback,
                              EncSvobNotifyCallback)
{
    Lock l;
    g_status = s;
    g_error = e;
    // Nulls do not replace the saved pointers, which is what lets the FAKE_Fire functions call a
    // callback after it was unregistered.
    if (s) g_savedStatus = s;
    if (e) g_savedError = e;
    Log("ENC_Set_Callback %s", s ? "set" : "null");
    return 0;
}
FAKE_API int ENC_Get_Last_Error(uint32_t)
{
    return 77;
}
FAKE_API int ENC_Get_MN673794_Parameter(uint32_t, MN673794_Parameter *p)
{
    memset(p, 0, sizeof *p);
    p->ycMode = 1;
    return 0;
}
FAKE_API int ENC_Set_MN673794_Parameter(uint32_t, int a, int b, int c, int d, int e, int, int, int)
{
    Log("ENC_Set_MN673794_Parameter %d %d %d %d %d", a, b, c, d, e);
    return 0;
}
FAKE_API int ENC_Get_Codec_Config(uint32_t, Codec_Config *c)
{
    *c = Codec_Config{1, 1, 0x1001, 1};
    return 0;
}
// The first field is true for items 1 and 4 alone. The last is 128 for item 1 and 68 for the
// others, and the two between are 0 and 255 throughout.
FAKE_API int ENC_Get_Video_Parameter_Range_Ex(uint32_t, int item, Video_Parameter_Range_Ex *r)
{
    *r = Video_Parameter_Range_Ex{item == 1 || item == 4, 0, 255, item == 1 ? 128 : 68};
    return 0;
}
FAKE_API int ENC_Set_Video_Parameter_Ex(uint32_t, int item, int value)
{
    Log("ENC_Set_Video_Parameter_Ex %d %d", item, value);
    return 0;
}
FAKE_API int ENC_Get_Video_Encode_Parameter_Ex(uint32_t, Video_Encode_Parameter_Ex *p)
{
    Lock l;
    // The parameters are kept as raw bytes, so the structure must fit in the 56 bytes of
    // g_videoEncode. After FAKE_Reset it reads as zeros until the job sets something.
    memcpy(p, g_videoEncode, sizeof *p);
    return 0;
}
FAKE_API int ENC_Set_Video_Encode_Parameter_Ex(uint32_t, const Video_Encode_Parameter_Ex *v)
{
    {
        Lock l;
        memcpy(g_videoEncode, v, sizeof *v);
    }
    // The int16_t casts print these fields as signed 16-bit numbers, so a field holding 0xFFFF
    // appears in the log as -1.
    Log("ENC_Set_Video_Encode_Parameter_Ex mode %d pl %d conv %d left %d w %d h %d rate %d gop "
        "%d/%d aspect %d",
        v->V_CodingMode, v->ProfileAndLevel, v->ConvertType, (int16_t)v->ImageLeft, v->Width,
        v->Height, v->Bitrate, (int16_t)v->PictureInterval, (int16_t)v->PicturePerGop,
        v->AspectRatio);
    return 0;
}
FAKE_API int ENC_Get_Video_Parameter(uint32_t, Video_Parameter *p)
{
    memset(p, 0, sizeof *p);
    p->standard = g_standard;
    return 0;
}
FAKE_API int ENC_Set_VideoCD_Mode(uint32_t, int on)
{
    // Logged before the state is checked, so a call refused during recording shows in the log too.
    Log("ENC_Set_VideoCD_Mode %d", on);
    Lock l;
    if (g_recording) return 1;  // only while idle, as the encoder
    g_videoCd = on;
    return 0;
}
FAKE_API int ENC_Get_VideoCD_Mode(uint32_t, int *out)
{
    Lock l;
    *out = g_videoCd;
    return 0;
}
FAKE_API int ENC_Get_Status(uint32_t, int *out)
{
    Lock l;
    *out = g_recording ? kStateRecording : kStateIdle;
    return 0;
}
FAKE_API int ENC_Set_Split_Mode(uint32_t, int bytes, const char *fmt)
{
    Log("ENC_Set_Split_Mode %d %s", bytes, fmt);
    return 0;
}
FAKE_API int ENC_Set_Audio_Encode_Volume(uint32_t, int v)
{
    Log("ENC_Set_Audio_Encode_Volume %d", v);
    return 0;
}
FAKE_API int ENC_Get_Audio_Parameter(uint32_t, Audio_Parameter *p)
{
    memset(p, 0, sizeof *p);
    p->SamplingFrequency = 48000;
    return 0;
}
FAKE_API int ENC_Set_Audio_Parameter(uint32_t, const Audio_Parameter *p)
{
    Log("ENC_Set_Audio_Parameter %d", p->SamplingFrequency);
    return 0;
}
FAKE_API int ENC_Stop_AudioMonitor(uint32_t)
{
    return 0;
}
FAKE_API int ENC_Start_AudioMonitor(uint32_t)
{
    return 0;
}
FAKE_API int ENC_Get_Audio_Encode_Parameter(uint32_t, Audio_Encode_Parameter *p)
{
    memset(p, 0, sizeof *p);
    p->AudioBitrate = 224000;
    return 0;
}
FAKE_API int ENC_Set_Audio_Format(uint32_t, int f)
{
    Log("ENC_Set_Audio_Format %d", f);
    return 0;
}
FAKE_API int ENC_Set_Audio_Encode_Parameter(uint32_t, const Audio_Encode_Parameter *p)
{
    Log("ENC_Set_Audio_Encode_Parameter layer %d rate %d channel %d", p->Layer, p->AudioBitrate,
        p->Channel_Num);
    return 0;
}
FAKE_API int ENC_Set_Media(uint32_t, int m)
{
    Log("ENC_Set_Media %d", m);
    // The call is already in the log when the failure asked for by the test is returned.
    return g_failSetMedia ? 1 : 0;
}
FAKE_API int ENC_Set_Record_Time(uint32_t, int s, int)
{
    Log("ENC_Set_Record_Time %d", s);
    return 0;
}
FAKE_API int ENC_Set_Movie_File(uint32_t, int which, const char *path)
{
    Log("ENC_Set_Movie_File %d %s", which, path);
    Lock l;
    // Kept for ENC_Record_Movie, which uses it as the target of the copy, so the path has to be
    // set before recording starts.
    g_movie = path;
    return 0;
}
FAKE_API int ENC_Init_Movie(uint32_t)
{
    Log("ENC_Init_Movie");
    return 0;
}
FAKE_API int ENC_Record_Movie(uint32_t, int streams)
{
    Log("ENC_Record_Movie %d", streams);
    Lock l;
    if (g_failRecord) return 1;
    g_recording = true;
    g_startTick = GetTickCount();
    // The prepared file is copied whole at the start, over any file already there, so the
    // recording has its full content before this returns. Without a source or a movie path
    // recording still starts, but no file is made.
    if (!g_source.empty() && !g_movie.empty()) CopyFileA(g_source.c_str(), g_movie.c_str(), FALSE);
    return 0;
}
FAKE_API int ENC_Get_Frame_Count(uint32_t, int *out)
{
    Lock l;
    if (g_failFrameCount) return 1;
    *out = Frames();
    return 0;
}
FAKE_API int ENC_Get_Time(uint32_t, double *out)
{
    // Time is worked out from the frame count at 30000/1001 frames per second, whatever rate the
    // test set: 300 frames give 10.01 seconds.
    Lock l;
    *out = Frames() * 1001.0 / 30000.0;
    return 0;
}
FAKE_API int ENC_Stop(uint32_t)
{
    {
        Lock l;
        // Taken before the flag is cleared, because Frames() gives 0 for an idle encoder unless a
        // fixed count is set.
        g_stopFrames = Frames();
        g_recording = false;
    }
    Log("ENC_Stop");
    return 0;
}
FAKE_API int TUNER_SET_OverlayFrameDisp(uint32_t, int mode, int *)
{
    Log("TUNER_SET_OverlayFrameDisp %d", mode);
    return 0;
}
FAKE_API int TUNER_SET_ChannelParam(uint32_t, int band, int channel, int *fine)
{
    Log("TUNER_SET_ChannelParam band %d channel %d fine %d", band, channel, *fine);
    return 0;
}
FAKE_API int TUNER_SET_OverlayUpdateTime(uint32_t, int t, int *)
{
    Log("TUNER_SET_OverlayUpdateTime %d", t);
    return 0;
}
FAKE_API int TUNER_SET_OverlayFrameSize(uint32_t, int s, int *)
{
    Log("TUNER_SET_OverlayFrameSize %d", s);
    return 0;
}
// A tuner that never reports the end of its band and whose channel count fails.
FAKE_API int TUNER_GET_ChannelCount(uint32_t, int, int *)
{
    return 1;
}
FAKE_API int TUNER_SELECT_Channel(uint32_t, int channel, int flags, Tuner_Channel_Info *out,
                                  const char *)
{
    if (out) {
        memset(out, 0, sizeof *out);
        out->channel = channel;
        // The low three bits of flags become the band in the upper half of the word: flags 2 gives
        // 0x20000. A caller that passes no record still gets success.
        out->band = (uint32_t)(flags & 7) << 16;
        wsprintfA(reinterpret_cast<char *>(out) + 12, "%d", channel);  // the label (record byte 16)
    }
    return 0;
}
