#include "AudioEncoder.h"

#include "Tables.h"

#include <string.h>

void RecordError(MpegAudioEncodeHandle *handle, int32_t code)
{
    if (code == 0)
        handle->fatalError = 0;
    else if (handle->fatalError == 0)
        handle->fatalError = code;
}

int32_t JointStereoBound(int32_t layer, int32_t modeExtension)
{
    if (layer < 1 || layer > 3 || modeExtension < 0 || modeExtension > 3) return -1;
    if (layer == 3) {
        static const int32_t kL3[4] = {0, 4, 8, 16};
        return kL3[modeExtension];
    }
    return 4 * (modeExtension + 1);
}

int32_t CMpegAudioEncoder::SetupChannels()
{
    channels_ = info_.mode == 3 ? 1 : 2;
    sblimit_ = 32;
    bound_ = 32;
    if (info_.mode == 1) {
        bound_ = JointStereoBound(info_.layer, info_.mode_extension);
        if (bound_ < 0) {
            Error(MPEGAUDIO_ERR_BOUND);
            return 0;
        }
    }
    return bound_ > 0;
}

int32_t CMpegAudioEncoder::Reset(const MpegAudioEncodeInfo &info)
{
    RecordError(handle_, 0);
    padding_ = 0;
    lastFrameBits_ = 0;
    info_ = info;
    // One-bit header fields: any non-zero value sets the bit (a wider value would spill into
    // the neighbouring fields).
    info_.private_bit = info.private_bit != 0;
    info_.copyright = info.copyright != 0;
    info_.original = info.original != 0;
    configuredMode_ = info.mode;
    // Layer III of MPEG-2 and layer III in joint stereo are not encoded (checked first: the
    // joint-stereo bound of layer III would otherwise end the reset without an error).
    if (info_.layer == 3 && info_.version != 1) {
        Error(MPEGAUDIO_ERR_L3_VERSION);
        return 0;
    }
    if (info_.layer == 3 && info_.mode == 1) {
        Error(MPEGAUDIO_ERR_L3_JOINT_STEREO);
        return 0;
    }
    if (!SetupChannels()) {
        Error(MPEGAUDIO_ERR_BOUND);  // kept only if SetupChannels recorded nothing
        return 0;
    }
    slotBits_ = info_.layer == 1 ? 32 : 8;
    samplesPerFrame_ = info_.layer == 1 ? 384 : 1152;
    // Slots per frame: (samples / f[kHz]) x (R[kbit/s] / slot bits), formed in extended
    // precision and kept in single precision.
    float f = kSampleRateKHz[info_.version][info_.sampling_index];
    long double r = mpeg::kAudioBitRateKbps[info_.version][info_.layer - 1][info_.bitrate_index];
    slotsF_ = (float)((long double)samplesPerFrame_ / (long double)f * (r / slotBits_));
    slotsN_ = (int32_t)slotsF_;
    frac_ = slotsF_ - (float)slotsN_;
    padAcc_ = -frac_;
    if (frac_ == 0.0f) info_.padding = 0;
    info_.padding = info_.padding != 0;
    // A frame must hold at least its header, CRC and bit allocation (layer I at 32 kbit/s
    // in two channels cannot).
    if (FixedBits() > slotsN_ * slotBits_) {
        Error(MPEGAUDIO_ERR_BAD_INFO);
        return 0;
    }
    memset(pcm_, 0, sizeof pcm_);
    bw_.Reset();
    return 1;
}

int32_t CMpegAudioEncoder::NextFrameBytes() const
{
    int32_t p = (frac_ != 0.0f && frac_ - 1.0f >= padAcc_) ? 1 : 0;
    return (slotsN_ + p) * (slotBits_ / 8);
}

int32_t CMpegAudioEncoder::RoomNeeded() const
{
    int32_t frame = NextFrameBytes();
    int32_t release = bw_.Held() + frame >= MpegBitWriter::kHoldLimit ? MpegBitWriter::kRelease : 0;
    return frame > release ? frame : release;
}

int32_t CMpegAudioEncoder::StartFrame()
{
    if (frac_ != 0.0f) {
        padding_ = frac_ - 1.0f >= padAcc_ ? 1 : 0;
        padAcc_ = padding_ ? padAcc_ + (1.0f - frac_) : padAcc_ - frac_;
        info_.padding = padding_;
    } else {
        padding_ = 0;
    }
    return (slotsN_ + padding_) * slotBits_;
}

int32_t CMpegAudioEncoder::TakeInput(const uint8_t *in)
{
    int first = info_.layer == 1 ? 64 : 0;
    if (info_.layer == 1) {
        // Layer I keeps the last 64 sample frames of the previous block (filter-bank delay).
        for (int ch = 0; ch < 2; ++ch) memmove(&pcm_[ch][0], &pcm_[ch][384], 64 * sizeof(int16_t));
    }
    for (int i = 0; i < samplesPerFrame_; ++i) {
        const uint8_t *p = in + 4 * i;
        pcm_[0][first + i] = (int16_t)(p[0] | (p[1] << 8));
        pcm_[1][first + i] = channels_ == 1 ? 0 : (int16_t)(p[2] | (p[3] << 8));
    }
    return samplesPerFrame_ * 4;
}

uint32_t CMpegAudioEncoder::HeaderLow16() const
{
    return (uint32_t)info_.bitrate_index << 12 | info_.sampling_index << 10 | info_.padding << 9 |
           info_.private_bit << 8 | info_.mode << 6 | info_.mode_extension << 4 |
           info_.copyright << 3 | info_.original << 2 | info_.emphasis;
}

void CMpegAudioEncoder::WriteHeader()
{
    bw_.Put(0xFFF, 12);                    // syncword
    bw_.Put(info_.version, 1);             // ID
    bw_.Put(4 - info_.layer, 2);           // layer
    bw_.Put(info_.protection ? 0 : 1, 1);  // protection_bit (0: CRC follows)
    // bitrate_index 4, sampling_frequency 2, padding_bit, private_bit, mode 2,
    // mode_extension 2, copyright, original/copy, emphasis 2
    bw_.Put(HeaderLow16(), 16);
}

int32_t CMpegAudioEncoder::EncodeFrame(uint8_t *&out, int32_t &written, const uint8_t *&in,
                                       int32_t &used)
{
    written = 0;
    used = 0;
    if (Failed()) return 0;
    MpegBitWriter::Mark mark = bw_.GetMark();
    int32_t budget = StartFrame();
    int32_t taken = TakeInput(in);
    if (!EncodeBody(budget)) {
        bw_.Rewind(mark);
        Error(MPEGAUDIO_ERR_FRAME_SIZE);
        return 0;
    }
    if (!FinishFrame(out, written, mark, slotBits_)) return 0;
    used = taken;
    in += taken;
    return 1;
}

int32_t CMpegAudioEncoder::FinishFrame(uint8_t *&out, int32_t &written,
                                       const MpegBitWriter::Mark &mark, int32_t slotBits)
{
    int32_t frameBits = bw_.BitCount() - lastFrameBits_;
    if (frameBits % slotBits != 0 || bw_.Overflowed()) {
        // Take the frame back whole so the stream holds no half frame.
        bw_.Rewind(mark);
        Error(MPEGAUDIO_ERR_FRAME_SIZE);
        return 0;
    }
    lastFrameBits_ = bw_.BitCount();
    written = bw_.ReleaseFull(out);
    out += written;
    return 1;
}

int32_t CMpegAudioEncoder::Flush(uint8_t *&out, uint8_t *outEnd, int32_t &written)
{
    written = 0;
    if (Failed()) return 0;
    if (outEnd - out < bw_.AllPending()) return 0;
    written = bw_.ReleaseAll(out);
    out += written;
    return 1;
}
