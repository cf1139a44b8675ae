// Readers of MPEG headers (ISO/IEC 11172-1/2/3, ISO/IEC 13818-1/2/3): a big-endian bit reader
// and the three stateless header parsers of the library interface. Time-stamp fields and rate
// tables: MpegConstants.h.
#pragma once
#include <cstdint>

// Most significant bit first; never reads outside [start, end).
class MpegBitReader {
public:
    MpegBitReader(const uint8_t *data, uint32_t size);
    // Reads n bits (1 to 32) and returns n, or 0 without consuming when the data ends first.
    uint32_t Read(uint32_t n, uint32_t *value);
    // Searches a byte-aligned start code of `width` bits equal to `value`; returns width when
    // found (the code consumed), 0 when the data ends.
    uint32_t FindStartCode(uint32_t value, uint32_t width);
    // Bits not yet consumed.
    uint64_t BitsLeft() const { return uint64_t(end_ - cur_) * 8 + valid_; }

private:
    const uint8_t *start_, *end_, *cur_;
    uint64_t acc_;  // valid bits are the low `valid_` bits
    uint32_t valid_;
};

#pragma pack(push, 4)
// Result of ParseAudioHeader, u32 words.
struct AudioHeaderInfo {
    uint32_t always255;
    uint32_t layer;    // 1, 2 or 3
    uint32_t crc;      // 1 when a CRC follows the header
    uint32_t bitRate;  // bit/s
    uint32_t mode;
    uint32_t modeExtension;
    uint32_t copyright;
    uint32_t original;
    uint32_t emphasis;
};

// Result of ParseVideoHeader; unnamed gaps are never written.
struct VideoHeaderInfo {
    uint32_t flags;         // 0x8D1, +2 sequence extension read, +4 size class set
    uint32_t mpegVersion;   // 1 or 2
    uint32_t profileLevel;  // 7 bits, MPEG-2 only
    uint32_t sizeClass;     // 0 full D1, 1 SIF, 2 half D1
    uint8_t reserved1[4];
    uint16_t width;
    uint16_t height;
    uint8_t reserved2[4];
    uint32_t bitRateValue;  // 18 bits, units of 400 bit/s
    uint32_t vbvSizeValue;  // 10 bits, units of 16 KiB
    uint8_t reserved3[14];
    uint16_t aspect;  // 32 for 4:3, 48 for 16:9, else the coded value
};
#pragma pack(pop)
static_assert(sizeof(AudioHeaderInfo) == 36, "AudioHeaderInfo layout");
static_assert(sizeof(VideoHeaderInfo) == 52, "VideoHeaderInfo layout");

// Each returns 0 or 35 (invalid header); outputs stay as far as they were written.
// pair = {1, sampling rate in Hz}.
uint32_t ParseAudioHeader(const void *data, uint32_t size, uint32_t pair[2], AudioHeaderInfo *info);
uint32_t ParseSystemHeader(const void *data, uint32_t size, uint32_t *rateBound, uint32_t *flags,
                           uint16_t *audioBound, uint16_t *videoBound, uint16_t *streamCount);
// pair = {1, video standard}: 3 for 25 Hz, 1 for 23.976/24/29.97/30 Hz, 0 otherwise.
uint32_t ParseVideoHeader(const void *data, uint32_t size, uint32_t pair[2], VideoHeaderInfo *info);

// Bit rate in kbit/s of an MPEG audio header (id 1 MPEG-1, 0 lower sampling rates; layer 1-3;
// index 1-14); 0 for the free format index 0 or an invalid combination.
uint32_t MpegAudioBitRateKbps(uint32_t id, uint32_t layer, uint32_t index);
