// Header parsers and tables shared by detection, description, demultiplexing and seeking.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "Doveck.h"
#include "MpegConstants.h"

namespace dvk {

// Result codes of the engine's steps; the entry points turn anything but kOk into 0.
enum Result {
    kOk = 0,
    kBadStream = 2,  // no usable stream, malformed header
    kNoReader = 3,   // no read callback, or an empty elementary-stream chunk
    kMoreData = 4,
    kEndOfData = 5,  // short read, or nothing found in the searched range
    kNoMemory = 6,
    kUnknownType = 7,  // type not recognised, or an unsupported frame rate / time unit
};

// The splitter filter compiles this engine with DVK_SPLITTER_BUILD: stricter MPEG audio
// detection, a shorter video header collector, PTS only, pin and sub-stream selection in
// the demultiplexer, seeks in 100 ns on the GOP clock, and HRESULTs for result codes.
#ifdef DVK_SPLITTER_BUILD
constexpr bool kSplitterBuild = true;
#else
constexpr bool kSplitterBuild = false;
#endif

// The splitter's HRESULT for a result code; detection's "no type" has its own.
int32_t SplitterResult(int code, bool detection);

constexpr int64_t kNoTime = DVK_NO_TIME;
constexpr int64_t kNoPos = DVK_NO_TIME;
constexpr int32_t kUnknownFrameTicks = INT32_MIN;

// Diagnostics hook: receives the format text and the offending value, and discards them.
void DvkTrace(const char *format, unsigned value = 0);

inline uint32_t Be16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
inline uint32_t Be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// MPEG-1 audio frame header (ISO/IEC 11172-3 2.4.1.3). Frame size in bytes, padding included.
struct MpegAudioFrame {
    int layer;
    int bitRate;     // bit/s
    int sampleRate;  // Hz
    int padding;     // bytes: 4 for Layer I, 1 otherwise, 0 without the padding bit
    int frameBytes;  // 0 for free format
};
// Valid when the sync, ID bit 1 (MPEG-1; the lower sampling frequencies of MPEG-2 are
// refused, their tables differ), layer, bit-rate index and sampling code are sane.
bool ParseMpegAudioHeader(uint32_t header, DVK_AUDIO_INFO *info, MpegAudioFrame *frame = nullptr);

// AC-3 sync frame (ATSC A/52 5.3): frame size in bytes for the fscod/frmsizecod byte, 0 invalid.
int Ac3FrameBytes(uint8_t codeByte);
int Ac3BitRate(uint8_t codeByte);     // bit/s, 0 invalid
int Ac3SampleRate(uint8_t codeByte);  // Hz, 0 invalid
// A complete frame with both CRCs right within avail bytes; fills info when given.
bool ParseAc3Frame(const uint8_t *p, size_t avail, DVK_AUDIO_INFO *info);

// DVD LPCM header of 7 bytes starting at the sub-stream id.
bool ParseLpcmHeader(const uint8_t *p, DVK_AUDIO_INFO *info);

// Frame durations of the frame rate codes (mpeg::kFrameRates), rounded down.
int64_t FrameDurationForCode(int code);  // 100 ns, 0 for unknown codes
int32_t FrameTicksForCode(int code);     // 90 kHz, kUnknownFrameTicks for unknown codes

// Sequence header bytes as collected: [0, seqLen) the header from 00 00 01 B3, [seqLen,
// partLen) the extension part (MPEG-2), then the 4 bytes of the closing start code and the
// 4 bytes after it.
bool ParseSequenceHeader(const uint8_t *buf, size_t seqLen, size_t partLen, size_t filled,
                         int version, DVK_VIDEO_INFO *info);

// GOP time code (ISO/IEC 13818-2 6.2.2.6) from the 4 bytes after 00 00 01 B8, in 90 kHz:
// a time-code second counts 90090 ticks for non-drop 29.97 Hz, else 90000.
int64_t GopTime(const uint8_t *p, int32_t frameTicks);
inline bool GopDropFrame(const uint8_t *p)
{
    return (p[0] & 0x80) != 0;
}
// Frame bytes of an MPEG audio header as the splitter's detection counts them; 0 invalid.
int MpegAudioFrameBytes(uint32_t header);

}  // namespace dvk
