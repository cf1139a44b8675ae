// Constants of MPEG system and elementary streams and the time-stamp fields of packs and PES
// packets (ISO/IEC 11172-1/2/3, ISO/IEC 13818-1/2/3), shared by the audio encoder, the
// program-stream multiplexer and the demultiplexer. Header only; no state.
#pragma once
#include <stdint.h>

namespace mpeg {

// Start codes: the byte after the 00 00 01 prefix.
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr uint8_t kProgramEndCode = 0xB9;  // MPEG_program_end_code, ISO_11172_end_code
constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderStartCode = 0xBB;

// stream_id values (ISO/IEC 13818-1 Table 2-18).
constexpr uint8_t kAllAudioStreams = 0xB8;  // only in a system header's stream list
constexpr uint8_t kAllVideoStreams = 0xB9;  // only in a system header's stream list
constexpr uint8_t kProgramStreamMap = 0xBC;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint8_t kAudioStream = 0xC0;  // first of 0xC0-0xDF
constexpr uint8_t kVideoStream = 0xE0;  // first of 0xE0-0xEF
constexpr bool IsAudioStream(uint32_t id)
{
    return id >= 0xC0 && id <= 0xDF;
}
constexpr bool IsVideoStream(uint32_t id)
{
    return id >= 0xE0 && id <= 0xEF;
}

// Time stamps count 90 kHz ticks in 33 bits; the MPEG-2 SCR adds a 9-bit extension of
// 27 MHz ticks (0 to 299).
constexpr uint32_t kTimeStampHz = 90000;
constexpr uint64_t kTimeStampMask = (uint64_t(1) << 33) - 1;
constexpr uint32_t kScrExtensionSteps = 300;

// 4-bit prefixes of the 5-byte time-stamp field (ISO/IEC 13818-1 2.4.3.7).
constexpr uint32_t kDtsPrefix = 0x1;  // DTS after a PTS
constexpr uint32_t kPtsPrefix = 0x2;  // PTS alone; also the MPEG-1 SCR
constexpr uint32_t kPtsBeforeDtsPrefix = 0x3;

// 33-bit value of a 5-byte time-stamp field: 3 + 15 + 15 bits between marker bits (markers
// and prefix unchecked).
inline int64_t ReadTimeStamp(const uint8_t *p)
{
    return int64_t((p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}

// Writes the 5-byte field with its prefix, the value taken modulo 2^33.
inline void WriteTimeStamp(uint8_t *p, uint32_t prefix, uint64_t ts)
{
    ts &= kTimeStampMask;
    p[0] = uint8_t((prefix << 4) | ((ts >> 29) & 0x0E) | 1);
    p[1] = uint8_t(ts >> 22);
    p[2] = uint8_t(((ts >> 14) & 0xFE) | 1);
    p[3] = uint8_t(ts >> 7);
    p[4] = uint8_t(((ts << 1) & 0xFE) | 1);
}

// MPEG-2 pack header (ISO/IEC 13818-1 2.5.3.3), p at the byte after 00 00 01 BA:
// '01', SCR base (33) and extension (9) between markers in 6 bytes, program_mux_rate (22)
// in units of 50 bytes/s, two markers, 5 reserved bits and pack_stuffing_length (3).
inline int64_t ReadMpeg2ScrBase(const uint8_t *p)
{
    return int64_t((p[0] >> 3) & 7) << 30 | int64_t(p[0] & 3) << 28 | int64_t(p[1]) << 20 |
           int64_t(p[2] >> 3) << 15 | int64_t(p[2] & 3) << 13 | int64_t(p[3]) << 5 |
           int64_t(p[4] >> 3);
}
inline uint32_t ReadMpeg2ScrExtension(const uint8_t *p)
{
    return uint32_t(p[4] & 3) << 7 | uint32_t(p[5] >> 1);
}
inline void WriteMpeg2Scr(uint8_t *p, uint64_t base, uint32_t ext)
{
    base &= kTimeStampMask;
    p[0] = uint8_t(0x40 | ((base >> 27) & 0x38) | 0x04 | ((base >> 28) & 0x03));
    p[1] = uint8_t(base >> 20);
    p[2] = uint8_t(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
    p[3] = uint8_t(base >> 5);
    p[4] = uint8_t(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
    p[5] = uint8_t(((ext << 1) & 0xFE) | 1);
}

// MPEG audio bit rates in kbit/s by [ID][layer - 1][bitrate_index]: ID 1 is MPEG-1
// (ISO/IEC 11172-3 2.4.2.3), ID 0 the lower sampling frequencies (ISO/IEC 13818-3 2.4.2.3).
// Index 0 is the free format; index 15 is forbidden and not in the table.
constexpr int16_t kAudioBitRateKbps[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};

// MPEG audio sampling frequencies in Hz by [ID][sampling_frequency]; code 3 is reserved.
constexpr int32_t kAudioSampleRateHz[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Video frame rates by frame_rate_code 1-8 (ISO/IEC 13818-2 Table 6-4) as frames per
// `den` seconds; code 0 and 9-15 are forbidden or reserved.
struct FrameRate {
    int32_t num, den;
};
constexpr FrameRate kFrameRates[9] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                      {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

}  // namespace mpeg
