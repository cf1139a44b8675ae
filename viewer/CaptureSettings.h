// The capture parameter blocks of the DirectShow capture mode: the video and audio blocks the
// viewer hands the DirectShow plug-in by value, the software encoder block, and the routine that
// pushes them into the plug-in and rebuilds its graph when anything changed.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <string>

class CPluginEntryTable;

#pragma pack(push, 4)
// Every item is followed by its own valid flag (1: the item is meant); all other bytes are 0.
struct VideoCaptureSettings {
    char device[256];
    int32_t deviceValid;
    GUID subtype;
    int32_t subtypeValid;
    uint8_t reserved[16];
    int32_t reservedValid;
    char compressor[256];
    int32_t compressorValid;
    int32_t width;
    int32_t widthValid;
    int32_t height;
    int32_t heightValid;
    double frameRate;
    int32_t frameRateValid;
    int32_t useFrameRate;
    int32_t useFrameRateValid;
    int32_t videoMaster;
    int32_t videoMasterValid;
    uint8_t zero[1300];
};
static_assert(sizeof(VideoCaptureSettings) == 1904, "VideoCaptureSettings");
static_assert(offsetof(VideoCaptureSettings, compressor) == 300, "compressor");
static_assert(offsetof(VideoCaptureSettings, frameRate) == 576, "frame rate");
static_assert(offsetof(VideoCaptureSettings, videoMasterValid) == 600, "master stream");

struct AudioCaptureSettings {
    char device[256];
    int32_t deviceValid;
    GUID format;
    int32_t formatValid;
    char compressor[256];
    int32_t compressorValid;
    // From offset 540: value and valid flag pairs.
    int32_t frequency, frequencyValid;
    int32_t bits, bitsValid;  // bits per sample
    int32_t channels, channelsValid;
    int32_t bytesPerSecond, bytesPerSecondValid;
    int32_t codecFrequency, codecFrequencyValid;
    int32_t codecBits, codecBitsValid;
    int32_t codecChannels, codecChannelsValid;
    int32_t codecBytesPerSecond, codecBytesPerSecondValid;
    int32_t captureAudio, captureAudioValid;
    int32_t audioMaster, audioMasterValid;
    uint8_t zero[780];
};
static_assert(sizeof(AudioCaptureSettings) == 1400, "AudioCaptureSettings");
static_assert(offsetof(AudioCaptureSettings, frequency) == 540, "frequency");
static_assert(offsetof(AudioCaptureSettings, bits) == 548, "bits per sample");
static_assert(offsetof(AudioCaptureSettings, bytesPerSecond) == 564, "bytes per second");
static_assert(offsetof(AudioCaptureSettings, codecBytesPerSecond) == 596, "codec bytes per second");
static_assert(offsetof(AudioCaptureSettings, audioMaster) == 612, "master stream");

// The video and the audio block in one record.
struct CaptureSettingsRecord {
    VideoCaptureSettings video;
    AudioCaptureSettings audio;
};
static_assert(sizeof(CaptureSettingsRecord) == 3304, "CaptureSettingsRecord");

// The software encoder's configuration; the viewer compares only words 0, 1 and 10.
struct SoftwareEncoderConfig {
    int32_t words[29];
};
static_assert(sizeof(SoftwareEncoderConfig) == 116, "SoftwareEncoderConfig");
#pragma pack(pop)

// The values of the parameter set's DirectShow group that the blocks carry.
struct DirectShowCaptureGroup {
    std::string videoSource, videoFormatSubtype, videoCodec, videoFps = "29.970";
    int videoWidth = 320, videoHeight = 240, useFrameRate = 1, masterStream = 0;
    std::string audioSource, audioCodec;
    // Bits per sample ("AudioBitrate") and bytes per second ("AudioBps"), the same for the
    // compressor's output.
    int audioFrequency = 44100, audioChannel = 2, audioBits = 16, audioBps = 176400;
    int audioCodecFrequency = 44100, audioCodecBits = 16, audioCodecChannel = 2,
        audioCodecBps = 176400, captureAudio = 1;
};
extern DirectShowCaptureGroup CaptureGroup;

// A GUID and its registry text form.
struct GuidText {
    explicit GuidText(const GUID &guid);
    GUID guid;
    char text[256];
};

// The [VIDEO], [AUDIO] and [OTHER] capture values of a preset file (.mvi), defaults for those missing.
DirectShowCaptureGroup ReadPresetCaptureGroup(const char *file);
void FillVideoCaptureSettings(VideoCaptureSettings *block, const DirectShowCaptureGroup &group);
void FillAudioCaptureSettings(AudioCaptureSettings *block, const DirectShowCaptureGroup &group);
void StoreVideoCaptureSettings(const VideoCaptureSettings &block, DirectShowCaptureGroup *group);
void StoreAudioCaptureSettings(const AudioCaptureSettings &block, DirectShowCaptureGroup *group);
// Both blocks into the group; true when both were taken.
bool ApplyCapturePreset(const VideoCaptureSettings &video, const AudioCaptureSettings &audio);

bool VideoSettingsDiffer(const VideoCaptureSettings &a, const VideoCaptureSettings &b);
bool AudioSettingsDiffer(const AudioCaptureSettings &a, const AudioCaptureSettings &b);
SoftwareEncoderConfig DefaultEncoderConfig();

// The version a capture preset file must carry.
constexpr char kPresetVersion[] = "1.01.001";
// Reads a scheduled item's encoder preset from its parameter file: the capture sections
// ([VIDEO], [AUDIO], [OTHER]) into record, and with an encoder block the software encoder's
// sections over it. False when the file is missing or its preset version differs.
bool ReadEncoderPreset(const char *file, CaptureSettingsRecord *record, SoftwareEncoderConfig *encoder);
// The record's compressors are the Ivarel MPEG video and audio encoders.
bool IsSoftwareEncoderRecord(const CaptureSettingsRecord &record);

// The width at which the overlay cannot show the picture: below 240, a multiple of 240, or 560.
bool IsOverlayUnusableWidth(int width);

// Pushes the blocks (the record's, or ones filled from the group) and the encoder block into
// plugin; rebuilds its graph when anything changed and takes back what the plug-in kept. With an
// owner, a width the overlay cannot show is reported. Returns 1.
int ApplyCaptureSettings(CPluginEntryTable *plugin, HWND owner, CaptureSettingsRecord *record,
                         const SoftwareEncoderConfig *encoder);
