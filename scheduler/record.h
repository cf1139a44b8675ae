// The schedule record: the scheduler's in-memory form of a schedule parameter file (.pra), with
// its card and software encoder parameter sets, and the encoder presets.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include "IniDocument.h"

namespace halvik {

struct CardEncoderSet {
    int32_t paramType = 0;
    int32_t standard = 0;     // 0 NTSC, 1 PAL
    int32_t mpegVersion = 2;  // 1 or 2
    int32_t profile = 72;     // 72, 74 or 88
    int32_t sizeCode = 0;     // 0 full, 1 half both ways, 2 half width
    int16_t offsetX = 0;
    int16_t offset2 = 0;
    int16_t width = 720;
    uint16_t height = 480;
    uint32_t width704 = 0;
    int32_t videoBitrate = 6000000;
    int32_t vbr = 0;
    int32_t gopPattern = 1;
    uint16_t pictureInterval = 3;
    uint16_t pictureCount = 15;
    uint32_t bitrateMax = 8000000;
    uint32_t gopClosed = 0;
    uint32_t gopComplete = 0;
    uint16_t aspect = 2;  // 2 = 4:3, 3 = 16:9
    int32_t stream = 16;  // 1, 2, 3 or 16
    uint32_t vantrel = 0;
    int32_t videoCd = 0;
    uint32_t samplingRate = 48000;
    int32_t layer = 2;
    uint32_t protection = 0;
    uint32_t audioBitrate = 224000;
    int32_t channelMode = 0;
    int32_t further = 0;
    uint32_t copyright = 0;
    uint32_t original = 0;
    int32_t emphasis = 0;
    int32_t audioFormat = 0;  // 0 or 2
    uint32_t volume = 0;
};

// Software encoder fields in their stored order; the key names are in record.cpp.
enum SoftwareField {
    kParamTypeIV,
    kVideoAspectRatio,
    kVideoBitRate,
    kVideoBitRateMode,
    kVideoFormat,
    kVideoFrameRate,
    kVideoGOPSize,
    kVideoMotionVectorH,
    kVideoMotionVectorV,
    kVideoMPEG2,
    kVideoPeakBitRate,
    kVideoSeqHdr,
    kVideoSubGOPSize,
    kVideoTopLine,
    kVideoVbvBufferSize,
    kMPEGAudioBitRate,
    kMPEGAudioQuality,
    kMPEGAudioRealtimeEncode,
    kMPEGAudioSamplingFreq,
    kMPEGAudioSystemLayer,
    kMPEGAudioSystemMode,
    kMuxAddPadPacket,
    kMuxFixedPack,
    kMuxMpeg2Mode,
    kMuxPacketsPerPack,
    kMuxPackSize,
    kMuxRealtimeEncode,
    kVideoWidth,
    kVideoHeight,
    kVideoStream,
    kAudioStream,
    kSoftwareFieldCount
};
struct SoftwareEncoderSet {
    int32_t v[kSoftwareFieldCount] = {};
};

struct ScheduleRecord {
    int32_t formatType = 2;  // 1 AVI, 2 card MPEG, 3 software MPEG
    char path[MAX_PATH] = {};
    uint32_t taskType = 0;  // 0 manager, 3 Vantrel, 4 record with the viewer, 5 view
    int32_t powerState = -1;
    char jobName[MAX_PATH] = {};
    int16_t beginDate[3] = {};
    int16_t endDate[3] = {};
    int16_t interval = 0;
    int16_t daysOfWeek = 0;
    uint16_t nextRunDate[3] = {};
    uint32_t leadMinutes = 0;
    uint32_t duration = 0;
    uint16_t startHour = 0, startMinute = 0;
    uint32_t margin = 0, endMargin = 0;
    uint32_t inputSourceType = 2;
    int32_t channelNumber = 1;
    uint32_t audioType = 0;
    int32_t overlay = 0;
    int32_t mute = 0;
    char programTitle[512] = {};
    char channelName[128] = {};
    char categoryName[256] = {};
    uint32_t mode = 0;
    uint32_t startNumber = 0;
    char mpeg[MAX_PATH] = {};
    SoftwareEncoderSet software;
    CardEncoderSet card;
    char aviPreset[MAX_PATH] = {};
    uint32_t dvdVideoRecording = 0;
    char dvdvrDrive[128] = {};
    uint32_t dvdSize = 0;
};

void ResetCardPreset(CardEncoderSet *set, int preset, int flag);
void ResetSoftwarePreset(SoftwareEncoderSet *set, int preset);

void ReadParameterFile(ScheduleRecord *record, const char *path);
// False when the file could not be saved (the old one stays).
bool WriteParameterFile(const ScheduleRecord &record, bool reload);
// One encoder half from a document's keys, whatever the document's format type.
void ReadCardEncoderKeys(const CIniDocument &doc, CardEncoderSet *set);
void ReadSoftwareEncoderKeys(const CIniDocument &doc, SoftwareEncoderSet *set);
void WriteGeneralKeys(const ScheduleRecord &record, CIniDocument *doc);
void WriteCardEncoderKeys(const ScheduleRecord &record, CIniDocument *doc);
void WriteSoftwareEncoderKeys(const ScheduleRecord &record, CIniDocument *doc);

// An AVI preset name is a plain file name in the "Format\" folder: no folder parts, no "..".
bool IsPlainPresetName(const char *name);

// Application folder (HKLM Software\Quorvex\HALYARD "Path", with a trailing backslash, or empty).
std::string ApplicationFolder();

}  // namespace halvik
