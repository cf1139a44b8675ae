// The encoder interface library, loaded by name and shared by every user in the process:
// the first user loads it and stores its client, each user holds one reference.
#pragma once
#include <windows.h>
#include <cstdint>

namespace brakel {

// Test seam: the file the library loads instead of "Yarnel.dll" (null restores it).
void SetEncoderLibraryName(const char* name);

bool EncoderAddRef(int client);  // false when the library cannot be loaded
void EncoderRelease();
int EncoderRefCount();
int EncoderClient();
FARPROC EncoderProc(const char* name);  // looked up at each call; null when missing

// Calls an ENC_ or TUNER_ entry point (C calling convention, 0 = success); a missing library or
// entry point counts as a failed call (1).
template <typename... A>
int EncCall(const char* name, A... args) {
  typedef int (*Fn)(A...);
  Fn f = reinterpret_cast<Fn>(reinterpret_cast<void*>(EncoderProc(name)));
  return f ? f(args...) : 1;
}
// ENC_Get_Last_Error of the client, or 1 when it cannot be asked.
int EncLastErrorOr1(int client);

#pragma pack(push, 4)
struct EncCodecConfig { int32_t boards, board, flags, useCount; };
struct EncRange { int32_t supported, minimum, maximum, def; };
struct EncChipParam {  // MN673794_Parameter, 32 bytes
  int32_t word0;
  int32_t ycMode;       // fYcNr
  uint16_t reg3c, reg3d;
  int32_t word12;
  int32_t ghostReducer; // fGR
  int32_t rest[3];
};
struct EncVideoEncodeEx {  // Video_Encode_Parameter_Ex, 56 bytes
  int32_t codingMode, profileLevel, convertType;
  int16_t imageLeft, imageTop;
  uint16_t width, height;
  int32_t bitrate, encodeType, gopPattern;
  int16_t pictureInterval, picturePerGop;
  int32_t vbrPeak, closedGop, gopComplete, aspectRatio, lowDelay;
};
struct EncVideoParameter { int32_t standard, input, brightness, contrast, hue, saturation, extra; };
struct EncAudioParameter { int32_t samplingFrequency, word4, input, leftLevel, rightLevel, leftGain, rightGain; };
struct EncAudioEncode { int32_t layer, protection, bitrate, channel, modeEx, copyright, original, emphasis; };
#pragma pack(pop)
static_assert(sizeof(EncChipParam) == 32, "MN673794_Parameter is 32 bytes");
static_assert(sizeof(EncVideoEncodeEx) == 56, "Video_Encode_Parameter_Ex is 56 bytes");
static_assert(sizeof(EncAudioParameter) == 28, "Audio_Parameter is 28 bytes");
static_assert(sizeof(EncAudioEncode) == 32, "Audio_Encode_Parameter is 32 bytes");

// The card reports the picture-control capability (ENC_Get_Codec_Config, third word bit 0x2000).
bool CardHasPictureControl(int client);

// The encoder calls its callbacks WINAPI.
typedef void(WINAPI* EncStatusCallback)(int handle, int code);
typedef void(WINAPI* EncErrorCallback)(int handle, int value);

}  // namespace brakel
