/*
 * Scales incoming stereo samples, collects them into whole audio frames and encodes those. Two
 * holding buffers take turns: samples that complete frames go to the current one, the rest to the
 * other, which becomes current for the next call, so leftovers are never moved. Configure must
 * have accepted a parameter set before Encode yields anything. A failed allocation or encoder
 * start does not throw; it shows through Ready.
 */
#include "SoftAudioEncoder.h"
#include "PcmScale.h"
#include "AudioCapture.h"
#include <cstring>
#include <new>

namespace zorbin {

SoftAudioEncoder::SoftAudioEncoder(const CAudioCapture *gains) : owner_(gains)
{
    handle_ = MpegAudioEncodeInit();
    bufferA_ = new (std::nothrow) uint8_t[kBufferBytes];
    bufferB_ = new (std::nothrow) uint8_t[kBufferBytes];
    current_ = bufferA_;
}

SoftAudioEncoder::~SoftAudioEncoder()
{
    if (handle_) MpegAudioEncodeTerm(handle_);
    handle_ = nullptr;
    delete[] bufferA_;
    delete[] bufferB_;
    bufferA_ = bufferB_ = nullptr;
}

void SoftAudioEncoder::Configure(uint32_t samplingFrequency, const AudioEncodeBlock &params)
{
    info_ = MpegAudioEncodeInfo{};
    // The bit rate is passed in thousands: 224000 becomes 224.
    MpegAudioEncodeSetInfo(&info_, int32_t(params.layer), int32_t(samplingFrequency),
                           int32_t(params.bitRate / 1000u));
    info_.protection = int32_t(params.protection);
    info_.mode = int32_t(params.mode);
    info_.mode_extension = int32_t(params.modeExtension);
    info_.copyright = int32_t(params.copyright);
    info_.original = int32_t(params.original);
    info_.emphasis = int32_t(params.emphasis);
    // A rejected combination leaves the layer at 0: nothing is encoded until the next start.
    if (handle_ && info_.layer != 0) MpegAudioEncodeReset(handle_, &info_);
    // Samples still pending from an earlier run are discarded here.
    pending_ = 0;
    current_ = bufferA_;
    framesEncoded_ = 0;
}

uint32_t SoftAudioEncoder::Encode(const uint8_t *input, uint32_t inputBytes, uint8_t *output,
                                  uint32_t *totalBytes, uint32_t *frameCount,
                                  uint32_t *frameOffsets, bool swapChannels)
{
    *totalBytes = 0;
    *frameCount = 0;
    // Set before the Ready test, so the offset table has its one entry even when nothing is
    // encoded.
    frameOffsets[0] = 0;
    if (!Ready()) return 0;
    const uint32_t n = inputBytes / 4, F = FrameSamples(), P = uint32_t(pending_);
    const uint32_t capacity = kBufferBytes / 4;
    uint32_t words = n;
    if (P + words > capacity) words = capacity - P;  // beyond the holding buffer: dropped
    // With 1152 samples per frame, 1000 pending and 2000 new ones, k is 2: 1304 samples complete
    // the current buffer and the other 696 start the second one.
    const uint32_t k = (P + words) / F;

    int32_t left = 1, right = 1;
    uint32_t percentage = 100;
    if (owner_) owner_->Gains(left, right, percentage);
    uint8_t *other = current_ == bufferA_ ? bufferB_ : bufferA_;
    const uint32_t toCurrent = k ? k * F - P : words;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w;
        memcpy(&w, input + 4 * i, 4);
        int16_t l = int16_t(swapChannels ? w >> 16 : w & 0xFFFF);
        int16_t r = int16_t(swapChannels ? w & 0xFFFF : w >> 16);
        // The factor comes before the percentage and each step clamps, so clipping by the factor
        // is not undone: 20000 times 2 is held at 32767, and 50 percent of that is 16383.
        if (left != 1) l = ScaleByFactor(l, left);
        if (right != 1) r = ScaleByFactor(r, right);
        if (percentage != 100) {
            l = ScaleByPercent(l, percentage);
            r = ScaleByPercent(r, percentage);
        }
        const uint32_t out = uint32_t(uint16_t(r)) << 16 | uint16_t(l);
        uint8_t *at = i < toCurrent ? current_ + 4 * (P + i) : other + 4 * (i - toCurrent);
        memcpy(at, &out, 4);
    }
    // No frame is complete: all samples went to the current buffer, which stays current.
    if (k == 0) {
        pending_ = int32_t(P + words);
        return 0;
    }
    uint32_t total = 0, count = 0;
    uint8_t *outPos = output;
    const uint8_t *inPos = current_;
    int32_t bytesLeft = int32_t(k * F * 4);
    while (bytesLeft > 0 && count < k) {
        frameOffsets[count] = total;
        int32_t written = 0, used = 0;
        // Only one frame of input is offered per call. Both positions are passed by address
        // because the loop relies on the encoder to move them on.
        MpegAudioEncode(handle_, &outPos, outPos + kFrameRoom, &written, &inPos, inPos + F * 4,
                        &used);
        total += uint32_t(written);
        int32_t flushed = 0;
        MpegAudioEncodeFlush(handle_, &outPos, outPos + kFrameRoom, &flushed);
        total += uint32_t(flushed);
        if (used <= 0) break;  // the encoder failed: the rest of these samples is dropped
        bytesLeft -= used;
        ++count;
    }
    // The closing entry lets frame i be read as the bytes from offset i up to offset i + 1.
    frameOffsets[count] = total;
    *totalBytes = total;
    *frameCount = count;
    pending_ = int32_t(words - toCurrent);
    current_ = other;
    framesEncoded_ += int32_t(count);
    return count * F;
}

}  // namespace zorbin
