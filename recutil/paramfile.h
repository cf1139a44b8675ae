// The schedule parameter file (".pra"): one reader and writer per key, the encoder presets and
// their normalisation. Encoder-key readers fall back to the current table (preset 0).
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

namespace brakel {

// The 23 preset values in their fixed key order.
struct EncoderPreset {
    uint32_t stream, kind;
    uint32_t profile, size, bitrate, bitrateMax, bitrateMode, gopPattern, pictureCount,
        pictureInterval, gopComplete, gopClosed, aspectRatio;
    uint32_t samplingRate, audioBitrate, format, channel, emphasis, protection, original, copyright;
    uint32_t preview, sameFolder;
};
constexpr int kPresetCount = 7;

EncoderPreset &CurrentEncoderTable();
void ResetCurrentEncoderTable();  // back to the initial "Manual" contents
// Index 0 loads the file into the current table and returns it; 1..6 the fixed presets; else null.
const EncoderPreset *GetEncoderPreset(const char *file, int index);
void CopyEncoderKeys(const char *target, const char *source);
int WriteEncoderPreset(const char *file, int index, const char *mpeg, const char *album, int mode);
void SetElementaryOutput(const char *file, int choice);
void ApplyVantrelCompatibility(const char *file, bool enable, bool keepSize);

// [MPEG], [VIDEO], [AUDIO] readers returning normalised codes.
int ReadStream(const char *file);
int ReadKind(const char *file);
int ReadProfile(const char *file);
int ReadStandard(const char *file);
int ReadSize(const char *file);
uint32_t ReadVideoBitrate(const char *file);
uint32_t ReadVideoBitrateMax(const char *file);
int ReadBitrateMode(const char *file);
int ReadGopPattern(const char *file);
uint32_t ReadPictureCount(const char *file);
uint32_t ReadPictureInterval(const char *file);
uint32_t ReadGopComplete(const char *file);
uint32_t ReadGopClosed(const char *file);
int ReadAspectRatio(const char *file);
int ReadDvdVideoMode(const char *file);
uint32_t ReadSamplingRate(const char *file);
uint32_t ReadAudioBitrate(const char *file);
int ReadAudioFormat(const char *file);
int ReadAudioChannel(const char *file);
int ReadEmphasis(const char *file);
uint32_t ReadProtection(const char *file);
uint32_t ReadOriginal(const char *file);
uint32_t ReadCopyright(const char *file);
int ReadDvdAudioMode(const char *file);
uint32_t ReadPreview(const char *file);
uint32_t ReadSameFolder(const char *file);

// [TV]
int ReadStartHour(const char *file);    // default 0
int ReadStartMinute(const char *file);  // default 60
int ReadDuration(const char *file);     // default 60
int ReadChannelNumber(const char *file);
std::string ReadChannelName(const char *file);  // at most 127 characters
std::string ReadChDisp(const char *file);       // at most 7 characters
int ReadAudioType(const char *file, int def);
int ReadMargin(const char *file);
int ReadEndMargin(const char *file);
int ReadInputSourceType(const char *file);
std::string ReadProgramTitle(const char *file);  // at most 255 characters
std::string ReadJobName(const char *file);
void WriteStartTime(const char *file, const SYSTEMTIME &start, int durationMinutes);
void WriteChannelKeys(const char *file, const char *name, const char *label, int number,
                      int audioType, int margin, int endMargin);
void WriteJobName(const char *file, const char *jobName);
void WriteProgramTitle(const char *file, const char *title);
void WriteInputSourceType(const char *file, int input);

// [OUTPUT]
std::string ReadOutputName(const char *file, const char *key);  // "mpeg", "video", "audio", "album"
void WriteOutputName(const char *file, const char *key, const char *path);
int ReadOutputMode(const char *file);

// [OPTION]
std::string ReadDvdVrDrive(const char *file);
bool ReadVantrelFlag(const char *file);

// [INPUT]
struct InputPictureSettings {
    int32_t brightness, contrast, hue, saturation, sharpness, filter;
    int32_t fYcNr;
    uint16_t w003c, w003d;
    int32_t fGR;
    int32_t volume;
};
InputPictureSettings DefaultInputPictureSettings();
// Built-in defaults, then the recorder's values for the input, then the file's [INPUT] keys
// (none when file is null or empty).
void ReadInputPictureKeys(int input, InputPictureSettings *settings, const char *file);
// The input's defaults: the built-in values and the recorder's values for the input.
inline void ReadInputDefaults(int input, InputPictureSettings *settings)
{
    ReadInputPictureKeys(input, settings, nullptr);
}
// Contrast by the older key's rule: "Contranst" below 128 wins, else "Contrast" (default def).
int ReadContrastKey(const char *file, int def);
// Writes the settings; disabled picture keys are deleted. ParamType and Volume always written.
void WriteInputPictureKeys(const char *file, const InputPictureSettings &s, bool enabled,
                           bool forPictureControlCard);

// [RESULT]
void WriteParamResultCode(const char *file, int code);
int ReadParamResultCode(const char *file);  // -1 when absent
void WriteDvdVrResultCode(const char *file, int code);

}  // namespace brakel
