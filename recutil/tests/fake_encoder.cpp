// Test-only stand-in for the encoder interface library: counts frames against the clock at a
// rate the test sets, copies a prepared MPEG file as the recording, and logs the calls the
// recording job makes. Never shipped under the encoder library's own name.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

#define FAKE_API extern "C" __declspec(dllexport)

typedef void (*StatusCb)(int, int);
typedef void (*ErrorCb)(int, int);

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

struct Lock {
  Lock() { EnterCriticalSection(&g_lock); }
  ~Lock() { LeaveCriticalSection(&g_lock); }
};

void Log(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  _vsnprintf(buf, sizeof buf - 1, fmt, ap);
  va_end(ap);
  buf[sizeof buf - 1] = 0;
  Lock l;
  g_log += buf;
  g_log += '\n';
}

int Frames() {
  if (g_fixedFrames >= 0) return g_fixedFrames;
  return g_recording ? (int)((GetTickCount() - g_startTick) * (unsigned long long)g_framesPerSecond / 1000) : 0;
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  return TRUE;
}

// ---- controls for the tests
FAKE_API void FAKE_Reset() {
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
}
FAKE_API void FAKE_SetFramesPerSecond(int fps) { Lock l; g_framesPerSecond = fps; }
FAKE_API void FAKE_SetFrames(int frames) { Lock l; g_fixedFrames = frames; }
FAKE_API void FAKE_FailFrameCount(int fail) { Lock l; g_failFrameCount = fail != 0; }
FAKE_API void FAKE_FailSetMedia(int fail) { Lock l; g_failSetMedia = fail != 0; }
FAKE_API void FAKE_SetSourceFile(const char* path) { Lock l; g_source = path ? path : ""; }
FAKE_API int FAKE_IsRecording() { Lock l; return g_recording; }
FAKE_API int FAKE_StopFrames() { Lock l; return g_stopFrames; }
FAKE_API int FAKE_CallbacksRegistered() { Lock l; return g_status != nullptr || g_error != nullptr; }
FAKE_API int FAKE_GetLog(char* buffer, int size) {
  Lock l;
  lstrcpynA(buffer, g_log.c_str(), size);
  return (int)g_log.size();
}
// Calls the callbacks the job registered last, as a late encoder thread would.
FAKE_API void FAKE_FireSavedStatus(int code) {
  StatusCb f;
  { Lock l; f = g_savedStatus; }
  if (f) f(1, code);
}
FAKE_API void FAKE_FireSavedError(int value) {
  ErrorCb f;
  { Lock l; f = g_savedError; }
  if (f) f(1, value);
}

// ---- the encoder interface, as the recording job calls it (0 = success)
FAKE_API int ENC_Set_Callback(int, StatusCb s, ErrorCb e, void*, void*, void*) {
  Lock l;
  g_status = s;
  g_error = e;
  if (s) g_savedStatus = s;
  if (e) g_savedError = e;
  Log("ENC_Set_Callback %s", s ? "set" : "null");
  return 0;
}
FAKE_API int ENC_Get_Last_Error(int) { return 77; }
FAKE_API int ENC_Get_MN673794_Parameter(int, int32_t* p) { memset(p, 0, 32); p[1] = 1; return 0; }
FAKE_API int ENC_Set_MN673794_Parameter(int, int a, int b, int c, int d, int e, int, int, int) {
  Log("ENC_Set_MN673794_Parameter %d %d %d %d %d", a, b, c, d, e);
  return 0;
}
FAKE_API int ENC_Get_Codec_Config(int, int32_t* c) { c[0] = 1; c[1] = 1; c[2] = 0x1001; c[3] = 1; return 0; }
FAKE_API int ENC_Get_Video_Parameter_Range_Ex(int, int item, int32_t* r) {
  r[0] = item == 1 || item == 4; r[1] = 0; r[2] = 255; r[3] = item == 1 ? 128 : 68;
  return 0;
}
FAKE_API int ENC_Set_Video_Parameter_Ex(int, int item, int value) { Log("ENC_Set_Video_Parameter_Ex %d %d", item, value); return 0; }
FAKE_API int ENC_Get_Video_Encode_Parameter_Ex(int, void* p) { Lock l; memcpy(p, g_videoEncode, 56); return 0; }
FAKE_API int ENC_Set_Video_Encode_Parameter_Ex(int, const int32_t* p) {
  { Lock l; memcpy(g_videoEncode, p, 56); }
  const int16_t* h = reinterpret_cast<const int16_t*>(p);
  Log("ENC_Set_Video_Encode_Parameter_Ex mode %d pl %d conv %d left %d w %d h %d rate %d gop %d/%d aspect %d", p[0],
      p[1], p[2], h[6], h[8], h[9], p[5], h[16], h[17], p[12]);
  return 0;
}
FAKE_API int ENC_Get_Video_Parameter(int, int32_t* p) { memset(p, 0, 28); p[0] = g_standard; return 0; }
FAKE_API int ENC_Set_VideoCD_Mode(int, int on) { Log("ENC_Set_VideoCD_Mode %d", on); return 0; }
FAKE_API int ENC_Set_Split_Mode(int, int bytes, const char* fmt) { Log("ENC_Set_Split_Mode %d %s", bytes, fmt); return 0; }
FAKE_API int ENC_Set_Audio_Encode_Volume(int, int v) { Log("ENC_Set_Audio_Encode_Volume %d", v); return 0; }
FAKE_API int ENC_Get_Audio_Parameter(int, int32_t* p) { memset(p, 0, 28); p[0] = 48000; return 0; }
FAKE_API int ENC_Set_Audio_Parameter(int, const int32_t* p) { Log("ENC_Set_Audio_Parameter %d", p[0]); return 0; }
FAKE_API int ENC_Stop_AudioMonitor(int) { return 0; }
FAKE_API int ENC_Start_AudioMonitor(int) { return 0; }
FAKE_API int ENC_Get_Audio_Encode_Parameter(int, int32_t* p) { memset(p, 0, 32); p[2] = 224000; return 0; }
FAKE_API int ENC_Set_Audio_Format(int, int f) { Log("ENC_Set_Audio_Format %d", f); return 0; }
FAKE_API int ENC_Set_Audio_Encode_Parameter(int, const int32_t* p) {
  Log("ENC_Set_Audio_Encode_Parameter layer %d rate %d channel %d", p[0], p[2], p[3]);
  return 0;
}
FAKE_API int ENC_Set_Media(int, int m) { Log("ENC_Set_Media %d", m); return g_failSetMedia ? 1 : 0; }
FAKE_API int ENC_Set_Record_Time(int, int s, int) { Log("ENC_Set_Record_Time %d", s); return 0; }
FAKE_API int ENC_Set_Movie_File(int, int which, const char* path) {
  Log("ENC_Set_Movie_File %d %s", which, path);
  Lock l;
  g_movie = path;
  return 0;
}
FAKE_API int ENC_Init_Movie(int) { Log("ENC_Init_Movie"); return 0; }
FAKE_API int ENC_Record_Movie(int, int streams) {
  Log("ENC_Record_Movie %d", streams);
  Lock l;
  if (g_failRecord) return 1;
  g_recording = true;
  g_startTick = GetTickCount();
  if (!g_source.empty() && !g_movie.empty()) CopyFileA(g_source.c_str(), g_movie.c_str(), FALSE);
  return 0;
}
FAKE_API int ENC_Get_Frame_Count(int, int* out) {
  Lock l;
  if (g_failFrameCount) return 1;
  *out = Frames();
  return 0;
}
FAKE_API int ENC_Get_Time(int, double* out) {
  Lock l;
  *out = Frames() * 1001.0 / 30000.0;
  return 0;
}
FAKE_API int ENC_Stop(int) {
  {
    Lock l;
    g_stopFrames = Frames();
    g_recording = false;
  }
  Log("ENC_Stop");
  return 0;
}
FAKE_API int TUNER_SET_OverlayFrameDisp(int, int mode, int) { Log("TUNER_SET_OverlayFrameDisp %d", mode); return 0; }
FAKE_API int TUNER_SET_ChannelParam(int, int ch, int band, const int* fine) {
  Log("TUNER_SET_ChannelParam %d %d %d", ch, band, *fine);
  return 0;
}
FAKE_API int TUNER_SET_OverlayUpdateTime(int, int t, int) { Log("TUNER_SET_OverlayUpdateTime %d", t); return 0; }
FAKE_API int TUNER_SET_OverlayFrameSize(int, int s, int) { Log("TUNER_SET_OverlayFrameSize %d", s); return 0; }
