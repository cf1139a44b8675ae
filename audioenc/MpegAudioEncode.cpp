// Exported interface: handle life cycle, info block, and the loop feeding whole frames.
#include "MpegAudioEncode.h"

#include "AudioEncoder.h"
#include "Layer12Encoder.h"
#include "Layer3Encoder.h"
#include "Sorrel.h"
#include "Tables.h"
#include "TestHooks.h"

#include <atomic>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Live handles minus one; the FFT tables are released when it drops below 0.
std::atomic<int32_t> g_instances(-1);

// Supplies both the handle and the encoder block. Both are released with free, so a replacement
// must return memory that free accepts.
void *(*g_alloc)(size_t) = malloc;

size_t EncoderSize(int32_t layer)
{
    switch (layer) {
    case 1: return sizeof(CMpegAudioLayer1Encoder);
    case 2: return sizeof(CMpegAudioLayer2Encoder);
    default: return sizeof(CMpegAudioLayer3Encoder);
    }
}

// The encoder was built by placement new, so its destructor is called by hand and the memory is
// released through stateBlock, the address the allocator returned. With both pointers null this
// does nothing.
void DestroyEncoder(MpegAudioEncodeHandle *h)
{
    if (h->encoder) {
        h->encoder->~CMpegAudioEncoder();
        h->encoder = nullptr;
    }
    free(h->stateBlock);
    h->stateBlock = nullptr;
}

// Limits the fields that have a numeric range; the flag fields and padding are not checked. Layer
// III with version 0 or joint stereo passes here.
bool ValidInfo(const MpegAudioEncodeInfo &info)
{
    return (info.version == 0 || info.version == 1) && info.layer >= 1 && info.layer <= 3 &&
           info.bitrate_index >= 1 && info.bitrate_index <= 14 && info.sampling_index >= 0 &&
           info.sampling_index <= 2 && info.mode >= 0 && info.mode <= 3 &&
           info.mode_extension >= 0 && info.mode_extension <= 3 && info.emphasis >= 0 &&
           info.emphasis <= 3;
}

}  // namespace

void WendalSetAllocatorForTest(void *(*alloc)(size_t))
{
    g_alloc = alloc ? alloc : malloc;
}

extern "C" {

MpegAudioEncodeHandle *MPEGAUDIOAPI MpegAudioEncodeInit(void)
{
    MpegAudioEncodeHandle *h = (MpegAudioEncodeHandle *)g_alloc(sizeof(MpegAudioEncodeHandle));
    if (!h) return nullptr;
    // Null encoder and stateBlock pointers are what Reset, Encode and DestroyEncoder test for a
    // handle that has no encoder yet.
    memset(h, 0, sizeof *h);
    ++g_instances;
    return h;
}

int32_t MPEGAUDIOAPI MpegAudioEncodeTerm(MpegAudioEncodeHandle *handle)
{
    if (!handle) return 1;
    DestroyEncoder(handle);
    // The count starts at -1, so one live handle makes it 0 and ending that handle brings it back
    // to -1. The encoder is destroyed before the tables are released.
    if (--g_instances < 0) nspcFreeTwdTbls();
    free(handle);
    return 1;
}

int32_t MPEGAUDIOAPI MpegAudioEncodeGetFatalError(MpegAudioEncodeHandle *handle)
{
    return handle ? handle->fatalError : 0;
}

int32_t MPEGAUDIOAPI MpegAudioEncodeSetInfo(MpegAudioEncodeInfo *info, int32_t layer,
                                            int32_t rate_hz, int32_t kbps)
{
    if (!info || layer < 1 || layer > 3) return 0;
    int version = -1, index = -1;
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 3; ++i)
            if (mpeg::kAudioSampleRateHz[v][i] == rate_hz) {
                version = v;
                index = i;
            }
    if (version < 0) return 0;
    for (int b = 1; b <= 14; ++b) {  // index 0 (free format) is not supported
        // The block is written only once both rate and bit rate have matched, so a failed lookup
        // leaves it unchanged.
        if (mpeg::kAudioBitRateKbps[version][layer - 1][b] == kbps) {
            info->version = version;
            info->layer = layer;
            info->bitrate_index = b;
            info->sampling_index = index;
            return 1;
        }
    }
    return 0;
}

int32_t MPEGAUDIOAPI MpegAudioEncodeReset(MpegAudioEncodeHandle *handle,
                                          const MpegAudioEncodeInfo *info)
{
    if (!handle) return 0;
    if (!info || !ValidInfo(*info)) {
        RecordError(handle, 0);
        RecordError(handle, MPEGAUDIO_ERR_BAD_INFO);
        return 0;
    }
    // A change of layer needs another encoder class. With the same layer the existing object is
    // kept and just reset.
    if (handle->encoder && handle->layer != info->layer) DestroyEncoder(handle);
    if (!handle->encoder) {
        handle->layer = info->layer;
        // Seven spare bytes leave room to round the start up to a multiple of 8: a block at 0x1004
        // places the encoder at 0x1008.
        size_t size = EncoderSize(info->layer) + 7;
        void *block = g_alloc(size);
        if (!block) {
            RecordError(handle, 0);
            RecordError(handle, MPEGAUDIO_ERR_NO_MEMORY);
            return 0;
        }
        memset(block, 0, size);
        void *at = (void *)(((uintptr_t)block + 7) & ~(uintptr_t)7);
        handle->stateBlock = block;
        switch (info->layer) {
        case 1: handle->encoder = new (at) CMpegAudioLayer1Encoder(handle); break;
        case 2: handle->encoder = new (at) CMpegAudioLayer2Encoder(handle); break;
        default: handle->encoder = new (at) CMpegAudioLayer3Encoder(handle); break;
        }
    }
    // If this fails, the encoder stays attached to the handle, and a later call with the same
    // layer reuses it.
    return handle->encoder->Reset(*info);
}

int32_t MPEGAUDIOAPI MpegAudioEncodeSetCategoryCode(MpegAudioEncodeHandle *handle, int32_t a,
                                                    int32_t b)
{
    (void)handle;
    (void)a;
    (void)b;
    return 1;
}

int32_t MPEGAUDIOAPI MpegAudioEncode(MpegAudioEncodeHandle *handle, uint8_t **out, uint8_t *out_end,
                                     int32_t *written, const uint8_t **in, const uint8_t *in_end,
                                     int32_t *used)
{
    // The counts are cleared before the arguments are checked, so a rejected call still reports 0
    // bytes.
    if (written) *written = 0;
    if (used) *used = 0;
    if (!handle || !out || !*out || !in || !*in || !written || !used || !out_end || !in_end)
        return 0;
    CMpegAudioEncoder *enc = handle->encoder;
    if (!enc) return 0;
    int32_t result = 0;
    // Input short of a frame is left for the caller to present again: with 4608-byte frames, 10000
    // bytes give two frames and leave 784.
    while (in_end - *in >= enc->InputBytesPerFrame()) {
        // Checked before the frame is encoded, so its input is not consumed when the output is too
        // small. The result stays 1 if an earlier frame in this call succeeded, otherwise 0.
        if (out_end - *out < enc->RoomNeeded()) break;
        int32_t w = 0, u = 0;
        result = enc->EncodeFrame(*out, w, *in, u);
        // The counts keep the bytes of frames that succeeded earlier in this call.
        if (!result) return -1;
        *written += w;
        *used += u;
    }
    return result;
}

int32_t MPEGAUDIOAPI MpegAudioEncodeFlush(MpegAudioEncodeHandle *handle, uint8_t **out,
                                          uint8_t *out_end, int32_t *written)
{
    if (written) *written = 0;
    if (!handle || !handle->encoder || !out || !*out || !out_end || !written) return 0;
    return handle->encoder->Flush(*out, out_end, *written);
}

}  // extern "C"
