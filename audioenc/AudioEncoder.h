// Base class of the layer encoders: info copy, frame geometry and padding, PCM input,
// header and CRC, bit writer.
#ifndef WENDAL_AUDIOENCODER_H
#define WENDAL_AUDIOENCODER_H

#include "BitWriter.h"
#include "MpegAudioEncode.h"

#include <stdint.h>

// The handle behind the opaque public type.
struct MpegAudioEncodeHandle {
    int32_t layer;                     // layer of the encoder below, while it exists
    void *stateBlock;                  // raw zero-filled allocation holding the encoder
    class CMpegAudioEncoder *encoder;  // at the first 8-byte boundary of stateBlock
    int32_t fatalError;                // MPEGAUDIO_ERR_*
};

// Records an error in the handle's fatal error word; the first error is kept until a reset.
void RecordError(MpegAudioEncodeHandle *handle, int32_t code);

class CMpegAudioEncoder {
public:
    explicit CMpegAudioEncoder(MpegAudioEncodeHandle *handle) : handle_(handle) {}
    virtual ~CMpegAudioEncoder() {}

    // Derives channels, sub-band limit and joint-stereo bound from the info copy; 0 on failure.
    virtual int32_t SetupChannels();
    // Bits every frame of the configured stream needs whatever the signal: header, CRC and
    // the bit allocation (layers I and II, at the smallest joint-stereo bound) or the side
    // information (layer III).
    virtual int32_t FixedBits() const = 0;
    // Starts a clean stream for the info block; 0 when the block cannot be encoded.
    virtual int32_t Reset(const MpegAudioEncodeInfo &info);
    // Encodes one frame from one frame of input: out and in advance by written and used.
    // The caller has checked the input and the room (RoomNeeded). 1, or 0 on failure.
    virtual int32_t EncodeFrame(uint8_t *&out, int32_t &written, const uint8_t *&in, int32_t &used);
    // Releases every held byte into [out, outEnd). 1, or 0 when failed or out of room.
    virtual int32_t Flush(uint8_t *&out, uint8_t *outEnd, int32_t &written);

    // Input bytes of one frame (samples per frame x 4).
    int32_t InputBytesPerFrame() const { return samplesPerFrame_ * 4; }
    // Output room the next frame needs: its length, or the bytes the holding buffer releases
    // during the frame if that is more.
    virtual int32_t RoomNeeded() const;
    bool Failed() const { return handle_->fatalError != 0; }

    // Length in bytes of the next frame by the padding rule (accumulator unchanged).
    int32_t NextFrameBytes() const;

    // For tests: the slots-per-frame geometry.
    int32_t SlotsInteger() const { return slotsN_; }
    float SlotsFraction() const { return frac_; }

protected:
    void Error(int32_t code) { RecordError(handle_, code); }
    // Applies the padding rule for a new frame; returns the frame's budget in bits.
    int32_t StartFrame();
    // Splits one frame of interleaved input into the channel buffers; returns bytes taken.
    virtual int32_t TakeInput(const uint8_t *in);
    // Writes the frame body (header included) within budget bits; 0 on failure.
    virtual int32_t EncodeBody(int32_t budgetBits) = 0;
    // Header from the info copy (32 bits).
    void WriteHeader();
    // The 16 header bits from the bit-rate index to the emphasis (the CRC covers them).
    uint32_t HeaderLow16() const;
    // Ends a frame call: checks that whole slots were written, releases full buffer bytes.
    int32_t FinishFrame(uint8_t *&out, int32_t &written, const MpegBitWriter::Mark &mark,
                        int32_t slotBits);

    MpegAudioEncodeHandle *handle_;
    MpegAudioEncodeInfo info_{};
    int32_t configuredMode_ = 0;
    int32_t channels_ = 2;
    int32_t sblimit_ = 32;
    int32_t bound_ = 32;
    int32_t slotBits_ = 8;
    int32_t samplesPerFrame_ = 1152;
    int32_t slotsN_ = 0;
    float slotsF_ = 0;
    float frac_ = 0;
    float padAcc_ = 0;
    int32_t padding_ = 0;
    int16_t pcm_[2][1152] = {};
    MpegBitWriter bw_;
    int32_t lastFrameBits_ = 0;
};

// Joint-stereo bound of layers I and II for a mode extension (4, 8, 12, 16); -1 if invalid.
int32_t JointStereoBound(int32_t layer, int32_t modeExtension);

#endif
