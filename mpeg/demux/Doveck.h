// Doveck: MPEG stream parser and demultiplexer. Plain C entry points, 1 = done, 0 = refused;
// handles are opaque, (void*)-1 and NULL are invalid. Times: 90 kHz ticks or 100 ns units.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DVK_MPEG_STREAM_TYPE {
    DVK_MPEG_UNKNOWN = -1,
    DVK_MPEG_PROGRAM = 0,  // MPEG-1 system or MPEG-2 program stream
    DVK_MPEG_VIDEOCD = 1,  // RIFF "CDXA" of 2352-byte sectors carrying a program stream
    DVK_MPEG_VIDEO_ES = 2,
    DVK_MPEG_AUDIO_ES = 3,  // MPEG-1 audio
    DVK_MPEG_AC3_ES = 4
} DVK_MPEG_STREAM_TYPE;

// Unit of MP_SEEK times: 100 ns, or (any other value) 90 kHz time-stamp ticks.
typedef enum DVK_SEEK_TIME { DVK_SEEK_REFTIME = 0, DVK_SEEK_PTS = 1 } DVK_SEEK_TIME;

#define DVK_NO_TIME ((int64_t)0x7FFFFFFFFFFFFFFFLL)

typedef struct DVK_OUTPUT {
    int64_t pts;  // 90 kHz, first payload run of a PES packet only; DVK_NO_TIME = none
    int64_t dts;
    uint8_t stream_id;     // class: 0xE0 video, 0xC0 MPEG audio, 0xBD private stream 1
    uint8_t substream_id;  // private stream 1: first payload byte of the packet
    uint8_t reserved1[2];
    unsigned char *data;  // points into the caller's chunk
    uint32_t length;
    uint32_t user;
    uint8_t reserved2[16];
} DVK_OUTPUT;

typedef struct DVK_AUDIO_INFO {
    int32_t format;  // -1 none, 0 MPEG-1 audio, 1 AC-3, 2 LPCM
    uint8_t stream_id;
    uint8_t substream_id;
    uint8_t reserved1[2];
    int32_t sample_rate;  // Hz
    int32_t channels;
    int32_t bit_rate;  // bit/s
    int32_t mpeg_id;
    int32_t layer;
    int32_t protection_bit;
    int32_t mode;
    int32_t mode_extension;
    int32_t copyright;
    int32_t original_or_copy;
    int32_t emphasis;
    int32_t private_bit;
    int32_t bits_per_sample;
    uint8_t reserved2[8];
} DVK_AUDIO_INFO;

typedef struct DVK_VIDEO_INFO {
    int32_t version;  // 0 none, 1 MPEG-1, 2 MPEG-2
    uint8_t stream_id;
    uint8_t reserved1[3];
    int32_t width;
    int32_t height;
    int32_t bit_rate;  // bit/s
    int32_t reserved2;
    int64_t frame_duration;  // 100 ns
    int32_t frame_ticks;     // 90 kHz ticks per frame; INT32_MIN for an unknown frame rate code
    uint32_t gop_time_code;
    int32_t pixel_aspect_x;
    int32_t pixel_aspect_y;
    int32_t display_aspect_x;
    int32_t display_aspect_y;
    int32_t profile;
    int32_t level;
    int32_t field_order;  // 1 progressive, 2 top first, 3 bottom first, 0 unknown
    uint8_t reserved3[12];
} DVK_VIDEO_INFO;

typedef struct MP_SEEK {
    int64_t reserved;
    int64_t time;  // in: wanted time, in the unit given to DvkSeek
    int64_t found_time;
    int64_t scr;         // 90 kHz
    int64_t packet_pos;  // byte offsets from the start of the stream
    int64_t payload_pos;
    int64_t sequence_pos;
    int64_t gop_pos;
    int64_t pack_pos;
    int64_t system_pos;
} MP_SEEK;

typedef int (*DvkReadCallback)(void *parser, int64_t offset, unsigned char *buffer,
                               unsigned long length, unsigned long user);
typedef void (*DvkOutputCallback)(void *demux, DVK_OUTPUT *output);

void *DvkCreateParser(void *file);
void *DvkCreateParserFromCallback(DvkReadCallback read, int64_t length);
void DvkCloseParser(void *parser);
int DvkParseStream(void *parser, unsigned long user);
int DvkGetStreamInfo(void *parser, DVK_MPEG_STREAM_TYPE *type, int64_t *duration);
int DvkGetAudioInfo(void *parser, DVK_AUDIO_INFO *info);
int DvkGetVideoInfo(void *parser, DVK_VIDEO_INFO *info);
unsigned long DvkGetVideoSequenceHeader(void *parser, unsigned char *buffer, unsigned long size);
int DvkGetMargin(void *parser, unsigned long *head, unsigned long *tail);
int DvkSeek(void *parser, MP_SEEK *seek, DVK_SEEK_TIME unit, unsigned long user);
void *DvkCreateDemux(DVK_MPEG_STREAM_TYPE type, DvkOutputCallback output);
int DvkDemux(void *demux, unsigned char *data, unsigned long length, unsigned long user);
void DvkResetDemux(void *demux);
void DvkCloseDemux(void *demux);

#ifdef __cplusplus
}
// The callback form under the same name, for C++ callers.
inline void *DvkCreateParser(DvkReadCallback read, int64_t length)
{
    return DvkCreateParserFromCallback(read, length);
}
#endif

#ifdef __cplusplus
#include <stddef.h>
#define DVK_CHECK_OFFSET(T, f, o) static_assert(offsetof(T, f) == (o), #T "." #f)
DVK_CHECK_OFFSET(DVK_AUDIO_INFO, stream_id, 4);
DVK_CHECK_OFFSET(DVK_AUDIO_INFO, sample_rate, 8);
DVK_CHECK_OFFSET(DVK_AUDIO_INFO, bits_per_sample, 56);
static_assert(sizeof(DVK_AUDIO_INFO) == 68, "DVK_AUDIO_INFO size");
DVK_CHECK_OFFSET(DVK_VIDEO_INFO, width, 8);
DVK_CHECK_OFFSET(DVK_VIDEO_INFO, frame_duration, 24);
DVK_CHECK_OFFSET(DVK_VIDEO_INFO, gop_time_code, 36);
DVK_CHECK_OFFSET(DVK_VIDEO_INFO, field_order, 64);
static_assert(sizeof(DVK_VIDEO_INFO) == 80, "DVK_VIDEO_INFO size");
DVK_CHECK_OFFSET(MP_SEEK, time, 8);
DVK_CHECK_OFFSET(MP_SEEK, system_pos, 72);
static_assert(sizeof(MP_SEEK) == 80, "MP_SEEK size");
DVK_CHECK_OFFSET(DVK_OUTPUT, stream_id, 16);
DVK_CHECK_OFFSET(DVK_OUTPUT, substream_id, 17);
#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit layout is the exported one; native 64-bit builds only widen the pointer.
DVK_CHECK_OFFSET(DVK_OUTPUT, data, 20);
DVK_CHECK_OFFSET(DVK_OUTPUT, length, 24);
DVK_CHECK_OFFSET(DVK_OUTPUT, user, 28);
static_assert(sizeof(DVK_OUTPUT) == 48, "DVK_OUTPUT size");
#endif
static_assert(sizeof(DVK_MPEG_STREAM_TYPE) == 4 && sizeof(DVK_SEEK_TIME) == 4, "enum size");
#undef DVK_CHECK_OFFSET
#endif
