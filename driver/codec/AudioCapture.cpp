// Video and audio capture counts, the audio input and the audio capture ring.
#include "AudioCapture.h"
#include "PcmScale.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <algorithm>
#include <cstring>

namespace zorbin {

CAudioCapture::CAudioCapture(CVorlCodec &codec, uint32_t mode, uint32_t option) : codec_(codec)
{
    uint32_t flagByte = option & 0xFF;
    // Bit 1 is required in either case: mode 7 with option 0x2 selects 1, while option 0x4 alone
    // selects 0.
    uint32_t select = ((mode == 7 || (flagByte & 0x4)) && (flagByte & 0x2)) ? 1 : 0;
    audio_ = AudioInputSettings{0x7F, 44100, select, 0, 255, 255, 1, 1, 100};
}

void CAudioCapture::Attached(uint32_t commonBufferBus)
{
    Lock hold(lock_);
    ringStart_ = commonBufferBus + 0xD0000;
    // The ring is 0x30000 bytes, which is 24 pages of 8 KB. If its start is off an 8 KB boundary,
    // one page straddles the ring's end, and DeliverAudioPages then needs its second pass.
    ringEnd_ = ringStart_ + 0x30000;
    ringAligned_ = ringStart_ % 8192 == 0;
}

int32_t CAudioCapture::VideoCaptureOn()
{
    Lock hold(lock_);
    // A running audio capture holds a count here too, so the register is written only when neither
    // kind of capture is active.
    if (videoCaptures_++ == 0) {
        codec_.Tuner().SendAudioMode();
        codec_.Bridge().Write(0xFC, 0x02000200);
    }
    return kOk;
}

void CAudioCapture::VideoCaptureOff()
{
    Lock hold(lock_);
    if (videoCaptures_ && --videoCaptures_ == 0) codec_.Bridge().Write(0xFC, 0x02000000);
}

// Called with lock_ held. The first enable shifts all four words to the audio chip, later ones
// only count, and a disable changes nothing but the count.
bool CAudioCapture::AudioInputEnable(bool on)
{
    if (!on) {
        if (audioInputEnables_) --audioInputEnables_;
        return true;
    }
    if (audioInputEnables_++) return true;
    for (uint16_t w : audioWords_)
        if (!codec_.Bridge().ShiftAudioWord(w)) return false;
    return true;
}

// With flag false the call only adds a video capture count after the input and DMA set-up; with
// flag true it goes on to the counted audio start. StopAudioCapture has to get the same flag, or
// the wrong count drops.
int32_t CAudioCapture::StartAudioCapture(bool flag)
{
    {
        Lock hold(lock_);
        if (!AudioInputEnable(true)) return kNoAnswer;
        if (audioDmaEnables_++ == 0) {
            codec_.Bridge().AudioDmaRegisters(ringStart_, 0x30000, 8192, audio_.inputSelect);
            // Programming the DMA stops the audio. A capture counted before it (the audio
            // monitor starts its control stream before its data stream) runs again from the
            // ring's start.
            if (audioCaptures_) {
                ringPosition_ = ringStart_;
                ringStarted_ = false;
                codec_.Bridge().Write(0xFC, 0x00010001);
            }
        }
        if (!flag) {
            ++videoCaptures_;
            return kOk;
        }
    }
    // The lock is released by now, because the encoder may run for a while and CountedAudioStart
    // takes the lock itself.
    CMpegVideoEncoder *encoder = codec_.Encoder();
    if ((codec_.Session()->Option() & 0x40) && encoder && encoder->RunNow() != kOk)
        return kNoAnswer;
    return CountedAudioStart();
}

int32_t CAudioCapture::CountedAudioStart()
{
    Lock hold(lock_);
    if (audioCaptures_++) return kOk;
    int32_t r = codec_.EnableSource(2, 0x2000);
    if (r != kOk) {
        // Taking the count back lets the next start try the source again instead of merely
        // counting.
        --audioCaptures_;
        return r;
    }
    ringPosition_ = ringStart_;
    ringStarted_ = false;
    levels_[0] = levels_[1] = 0;
    codec_.Bridge().EnableInterrupt(0x2000);
    // Without a video capture, the value also includes the bits that VideoCaptureOn writes:
    // 0x02000200 combined with 0x00010001 gives 0x02010201.
    codec_.Bridge().Write(0xFC, videoCaptures_ ? 0x00010001 : 0x02010201);
    ++videoCaptures_;
    return kOk;
}

// The source is disabled without the lock: the disable waits for the board event that the
// codec thread may be handing to DeliverAudioPages.
void CAudioCapture::CountedAudioStop()
{
    {
        Lock hold(lock_);
        if (!audioCaptures_ || --audioCaptures_) return;
    }
    codec_.DisableSource(0x2000);
    Lock hold(lock_);
    codec_.Bridge().DisableInterrupt(0x2000);
    if (videoCaptures_) --videoCaptures_;
    codec_.Bridge().Write(0xFC, videoCaptures_ ? 0x00010000 : 0x02010000);
}

int32_t CAudioCapture::StopAudioCapture(bool flag)
{
    if (!flag) {
        Lock hold(lock_);
        if (videoCaptures_) --videoCaptures_;
    } else {
        // Called without lock_, as the source disable inside may wait for the codec thread.
        CountedAudioStop();
    }
    Lock hold(lock_);
    if (audioDmaEnables_) --audioDmaEnables_;
    AudioInputEnable(false);
    return kOk;
}

// The pages of the capture ring from the current position up to the DMA's last 8 KB boundary;
// the stream takes them without this lock held.
int32_t CAudioCapture::DeliverAudioPages()
{
    CVorlSession *session = codec_.Session();
    // Without a taker the ring position and levels still advance, so a stream that appears later
    // starts at the current page.
    const bool deliver = codec_.Encoder() && session->AudioOutput();
    uint8_t *common = codec_.CommonBuffer();
    const uint32_t commonBus = codec_.CommonBufferBus();
    int32_t r = kOk;
    // The second pass runs only after a wrap in an unaligned ring. With a ring from 0xD1000 to
    // 0x101000 and the position at 0x100000, the first pass hands over 0x1000 bytes up to the end,
    // and the second 0x1000 bytes from the start up to 0xD2000.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t *at;
        uint32_t size;
        bool wrap = false;
        {
            Lock hold(lock_);
            if (pass == 0 && ringAligned_) {
                if (!ringStarted_) {
                    ringStarted_ = true;  // the event of the DMA start carries no data
                    return kOk;
                }
                if (ringPosition_ >= ringEnd_) ringPosition_ = ringStart_;
            }
            at = common + (ringPosition_ - commonBus);
            // The page's first sample goes to slot 1 and its second to slot 0, matching Levels,
            // which applies the left factor to slot 0.
            memcpy(&levels_[1], at, 2);
            memcpy(&levels_[0], at + 2, 2);
            uint32_t pageEnd = (ringPosition_ + 8192) & ~8191u;
            if (pageEnd >= ringEnd_) {
                pageEnd = ringEnd_;
                wrap = !ringAligned_;
            }
            size = pageEnd - ringPosition_;
            ringPosition_ = wrap ? ringStart_ : pageEnd;
        }
        if (deliver) {
            r = session->AudioOutput()->AcceptPcm(at, size);
            // An idle pump is no failure for the caller.
            if (r == kPumpIdle) r = kOk;
        }
        if (!wrap) break;
    }
    return r;
}

int32_t CAudioCapture::SetAudioSettings(const AudioInputSettings &s)
{
    Lock hold(lock_);
    bool live = codec_.Live();
    if (s.mask & 0x1) {
        audio_.sampleRate = s.sampleRate;
        // Rates not listed, 44100 among them, use code 0.
        uint32_t code = 0;
        switch (s.sampleRate) {
        case 16000: code = 10; break;
        case 22050: code = 2; break;
        case 24000: code = 6; break;
        case 32000: code = 8; break;
        case 48000: code = 4; break;
        }
        // Only bits 4 to 7 change: 48000 turns 0x0609 into 0x0649. This word is not shifted below;
        // it goes out with the next first AudioInputEnable.
        audioWords_[3] = uint16_t((audioWords_[3] & ~0xF0u) | code << 4);
    }
    if (s.mask & 0x2) audio_.inputSelect = s.inputSelect;
    struct {
        uint32_t bit;
        int word;
    } shifted[] = {{0x4, 2}, {0x8, 0}, {0x10, 1}};
    for (auto &sh : shifted) {
        if (!(s.mask & sh.bit)) continue;
        if (sh.bit == 0x4) {
            audio_.monitor = s.monitor;
            audioWords_[2] = uint16_t((audioWords_[2] & ~1u) | (s.monitor ? 1 : 0));
        } else {
            uint32_t gain =
                sh.bit == 0x8 ? (audio_.leftGain = s.leftGain) : (audio_.rightGain = s.rightGain);
            // The high byte stays and the gain fills the low byte, so a left gain of 0x80 makes
            // word 0 0x0180.
            audioWords_[sh.word] = uint16_t((audioWords_[sh.word] & 0xFF00) | (gain & 0xFF));
        }
        // When the codec is not live, the word just waits in audioWords_ for AudioInputEnable.
        if (live && !codec_.Bridge().ShiftAudioWord(audioWords_[sh.word])) return kNoAnswer;
    }
    if (s.mask & 0x20) audio_.leftFactor = s.leftFactor;
    if (s.mask & 0x40) audio_.rightFactor = s.rightFactor;
    // Any mask bit above 0x40 brings in the percentage.
    if (s.mask & ~0x7Fu) audio_.percentage = s.percentage;
    return kOk;
}

void CAudioCapture::CopySettings(void *out)
{
    Lock hold(lock_);
    memcpy(out, &audio_, sizeof audio_);
}

void CAudioCapture::Gains(int32_t &left, int32_t &right, uint32_t &percentage) const
{
    Lock hold(lock_);
    left = audio_.leftFactor;
    right = audio_.rightFactor;
    percentage = audio_.percentage;
}

// While capturing, the levels of the last ring page; otherwise the median of five reads of
// the level register.
void CAudioCapture::Levels(uint8_t *out)
{
    Lock hold(lock_);
    int16_t levels[2];
    if (audioCaptures_) {
        levels[0] = levels_[0];
        levels[1] = levels_[1];
    } else {
        int16_t high[5], low[5];
        for (int i = 0; i < 5; ++i) {
            if (i) CRegisterWindow::WaitMs(3);
            uint32_t v = codec_.Bridge().Read(0x144);
            high[i] = int16_t(v >> 16);
            low[i] = int16_t(v);
        }
        // The middle of five sorted reads drops a lone spike: 3, 900, 5, 4, 6 gives 5.
        std::sort(high, high + 5);
        std::sort(low, low + 5);
        levels[0] = high[2];
        levels[1] = low[2];
    }
    levels[0] = ScaleByPercent(ScaleByFactor(levels[0], audio_.leftFactor), audio_.percentage);
    levels[1] = ScaleByPercent(ScaleByFactor(levels[1], audio_.rightFactor), audio_.percentage);
    memcpy(out, levels, 4);
}

}  // namespace zorbin
