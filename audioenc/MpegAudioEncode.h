/* Public interface of the MPEG audio encoder core (Wendal.dll).
 *
 * Encodes 16-bit PCM into MPEG-1 audio layers I, II and III (ISO/IEC 11172-3) and MPEG-2
 * low-sampling-frequency audio layers I and II (ISO/IEC 13818-3).
 *
 * Calling convention: every export is __stdcall (callee pops, undecorated names), exported
 * by name and by the ordinal given beside it. Callers that bind by ordinal use the same
 * numbers (MPEGAUDIO_ORD_*).
 *
 * Life cycle: MpegAudioEncodeInit; MpegAudioEncodeSetInfo on a zeroed info block, then the
 * caller's own fields, then MpegAudioEncodeReset; any number of MpegAudioEncode calls, each
 * optionally followed by MpegAudioEncodeFlush; MpegAudioEncodeReset again to change the
 * format; MpegAudioEncodeTerm. A handle is used by one thread at a time.
 *
 * Input: interleaved 16-bit little-endian signed PCM, two channels per sample frame (left
 * first, 4 bytes per sample frame) whatever the mode; in single-channel mode the right
 * sample is ignored. Input is taken in whole frames: 1536 bytes (layer I) or 4608 bytes
 * (layers II and III). Layer I output lags the input by 64 sample frames.
 */
#ifndef MPEG_AUDIO_ENCODE_H
#define MPEG_AUDIO_ENCODE_H

#include <stdint.h>

#if defined(_WIN32)
#define MPEGAUDIOAPI __stdcall
#else
#define MPEGAUDIOAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque per-stream handle. */
typedef struct MpegAudioEncodeHandle MpegAudioEncodeHandle;

/* Stream description, fields in MPEG audio frame header order. The caller owns it;
 * MpegAudioEncodeSetInfo fills version, layer, bitrate_index and sampling_index. */
typedef struct MpegAudioEncodeInfo {
    int32_t version;        /* 1 = MPEG-1, 0 = MPEG-2 low sampling frequencies */
    int32_t layer;          /* 1, 2 or 3 (layer III: MPEG-1 only, not joint stereo) */
    int32_t protection;     /* non-zero: every frame carries a CRC-16 after the header */
    int32_t bitrate_index;  /* 1 to 14, row of the standard's bit-rate table */
    int32_t sampling_index; /* 0, 1, 2 = 44.1, 48, 32 kHz (MPEG-1) or 22.05, 24, 16 kHz */
    int32_t padding;        /* chosen per frame by the encoder */
    int32_t private_bit;    /* non-zero: header bit set */
    int32_t mode;           /* 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel */
    int32_t mode_extension; /* 0 to 3; layers I and II choose it per frame in joint stereo */
    int32_t copyright;      /* non-zero: header bit set */
    int32_t original;       /* non-zero: header bit set */
    int32_t emphasis;       /* 0 to 3 */
} MpegAudioEncodeInfo;

/* Fatal error word values (MpegAudioEncodeGetFatalError). While the word is non-zero every
 * encode and flush call fails; a successful MpegAudioEncodeReset clears it. */
enum {
    MPEGAUDIO_ERR_NONE = 0,
    MPEGAUDIO_ERR_L3_JOINT_STEREO = 1, /* layer III in joint stereo is not encoded */
    MPEGAUDIO_ERR_L3_VERSION = 2,      /* layer III of MPEG-2 is not encoded */
    MPEGAUDIO_ERR_FRAME_SIZE = 4,      /* a frame was not a whole number of slots */
    MPEGAUDIO_ERR_FFT_LENGTH = 5,
    MPEGAUDIO_ERR_MODEL_RATE = 7,
    MPEGAUDIO_ERR_MODEL_LAYER = 8,
    MPEGAUDIO_ERR_NO_MEMORY = 9, /* an allocation failed */
    MPEGAUDIO_ERR_BOUND = 10,    /* mode extension out of range */
    MPEGAUDIO_ERR_BLOCK_TYPE = 11,
    MPEGAUDIO_ERR_BAD_INFO = 12 /* info block: a field out of range, or a frame of its
                                           layer, rate and mode too short for the header
                                           and the bit allocation */
};

/* Ordinals of the exports. */
enum {
    MPEGAUDIO_ORD_INIT = 1,
    MPEGAUDIO_ORD_TERM = 2,
    MPEGAUDIO_ORD_GET_FATAL_ERROR = 3,
    MPEGAUDIO_ORD_SET_INFO = 4,
    MPEGAUDIO_ORD_RESET = 5,
    MPEGAUDIO_ORD_SET_CATEGORY_CODE = 6,
    MPEGAUDIO_ORD_ENCODE = 7,
    MPEGAUDIO_ORD_FLUSH = 8
};

/* 1: new handle with no layer encoder, or null when out of memory. */
MpegAudioEncodeHandle *MPEGAUDIOAPI MpegAudioEncodeInit(void);

/* 2: releases the handle (null is allowed). Returns 1. */
int32_t MPEGAUDIOAPI MpegAudioEncodeTerm(MpegAudioEncodeHandle *handle);

/* 3: the handle's fatal error word (MPEGAUDIO_ERR_*). */
int32_t MPEGAUDIOAPI MpegAudioEncodeGetFatalError(MpegAudioEncodeHandle *handle);

/* 4: fills version, layer, bitrate_index and sampling_index of info for a layer (1 to 3),
 * a sampling rate in Hz (44100, 48000, 32000, 22050, 24000, 16000) and a bit rate in
 * kbit/s from the standard's table. Returns 1, or 0 with the block untouched. */
int32_t MPEGAUDIOAPI MpegAudioEncodeSetInfo(MpegAudioEncodeInfo *info, int32_t layer,
                                            int32_t rate_hz, int32_t kbps);

/* 5: configures the handle for the stream the info block describes (a copy is taken).
 * Returns 1, or 0 (fatal error word set: 9 out of memory, 12 invalid block or a frame that
 * cannot hold its header, CRC and bit allocation, such as layer I at 32 kbit/s in two
 * channels at 44.1 or 48 kHz; 1 or 2 layer III combination not encoded). */
int32_t MPEGAUDIOAPI MpegAudioEncodeReset(MpegAudioEncodeHandle *handle,
                                          const MpegAudioEncodeInfo *info);

/* 6: accepted and ignored. Returns 1. */
int32_t MPEGAUDIOAPI MpegAudioEncodeSetCategoryCode(MpegAudioEncodeHandle *handle, int32_t a,
                                                    int32_t b);

/* 7: encodes whole frames from [*in, in_end) while a frame's input is available and the
 * output room [*out, out_end) can take every byte the frame may release. Bytes are held
 * inside the encoder (up to 4095) and released when 4096 are held (4092 at once) or at
 * MpegAudioEncodeFlush. *out and *in advance; *written and *used receive the byte counts.
 * Returns 1 after at least one frame, 0 when no frame could be done (not an error), -1 when
 * the encoder failed (fatal error word set; the failed frame leaves no bytes behind). */
int32_t MPEGAUDIOAPI MpegAudioEncode(MpegAudioEncodeHandle *handle, uint8_t **out, uint8_t *out_end,
                                     int32_t *written, const uint8_t **in, const uint8_t *in_end,
                                     int32_t *used);

/* 8: completes the stream so far and releases every held byte to [*out, out_end). Returns 1,
 * or 0 with nothing written while the fatal error word is set, when no layer encoder exists
 * or when the held bytes do not fit the room (the caller may retry with more room). */
int32_t MPEGAUDIOAPI MpegAudioEncodeFlush(MpegAudioEncodeHandle *handle, uint8_t **out,
                                          uint8_t *out_end, int32_t *written);

#ifdef __cplusplus
}
#endif

#endif
