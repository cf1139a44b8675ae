// Tuner control of the codec: channel selection from the built-in channel tables through the
// tuner's synthesizer on the serial bus, the audio processor's mode and the status reads.
#include "VorlCodec.h"
#include "CodecOverlay.h"
#include "DriverLibraryApp.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

namespace {
const uint8_t kTunerInput = 8;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

// Offsets added to the picture values when "TREL" is set and the standard is NTSC; the tuner
// chip at 0xC0 also takes a decoder register of its own (written while the codec runs).
CVorlCodec::PictureOffsets CVorlCodec::TrelOffsets(bool &ok)
{
    PictureOffsets o{0, 0, 0, 0, 0};
    if (ReadConfInt("TREL", 0) == 0 || Pal())
        return o;
    const bool tuner = video_.input == kTunerInput;
    if (boardFlags_ & 0x2000) {
        o.hue = tuner ? 7 : 2;
    } else if (pll_[0] == 0xC2) {
        o = tuner ? PictureOffsets{-9, -8, 3, -8, 0} : PictureOffsets{0, 0, 3, -3, 0};
    } else if (pll_[0] == 0xC0) {
        if (runState_ >= 2)
            ok = WriteDecoder(0x05, tuner ? 0x24 : 0x80) && ok;
        o = tuner ? PictureOffsets{0, 0, 3, -10, 1} : PictureOffsets{0, 0, 1, -3, 0};
    }
    return o;
}

// The stored picture values of `mask` (with the "TREL" offsets) into the decoder, then the
// 0x3C shadow (written while the codec runs), the tuner's wake message off the tuner input,
// and the bridge's overlay colour word.
bool CVorlCodec::ApplyPicture(uint32_t mask)
{
    const bool live = runState_ >= 2;
    bool ok = true;
    const PictureOffsets off = TrelOffsets(ok);
    if (boardFlags_ & 0x2000) {
        auto reg = [&](uint8_t r) -> DecoderRegister * {
            for (DecoderRegister &d : mnSet_)
                if (d.reg == r)
                    return &d;
            return nullptr;
        };
        DecoderRegister *r0B = reg(0x0B), *r0C = reg(0x0C);
        if ((mask & 0x10) && r0C) {
            const int32_t h = Clamp(video_.hue + off.hue, -32, 31);
            r0C->value = uint16_t((r0C->value & ~0x3F) | (h & 0x3F));
            if (h == 0)
                r0C->value |= 1;  // a zero hue is sent as 1
        }
        if ((mask & 0x20) && r0B)
            r0B->value = uint16_t((r0B->value & ~0x1F00) | (uint32_t(video_.saturation) & 0xFF) << 8);
        if (live && (mask & 0x33))
            for (uint8_t r : {uint8_t(0x00), uint8_t(0x0B), uint8_t(0x0C)})
                if (DecoderRegister *d = reg(r))
                    ok = bridge_->ClaimedWrite((r | 0x80u) * 2, d->value, 2) && ok;
    } else if (live) {
        if (mask & 0x1000) {
            const int32_t a = Clamp(video_.aperture, -8, 7);
            const uint8_t low = uint8_t(a > 0 ? 8 - a : a < 0 ? 7 - a : 0);
            ok = WriteDecoder(0x09, uint8_t((decoderImage_[0x09][2] & 0xF0) | low)) && ok;
        }
        if (mask & 0x2000) {
            const int32_t v = Clamp(video_.step + off.step, 0, 3);
            ok = WriteDecoder(0xA2, uint8_t((decoderImage_[0xA2][2] & 0x0F) | (v * 5) << 4)) && ok;
        }
        if (mask & 0x4)
            ok = WriteDecoder(0x0A, uint8_t(Clamp(video_.brightness + off.brightness, 0, 255))) && ok;
        if (mask & 0x8)
            ok = WriteDecoder(0x0B, uint8_t(Clamp(video_.contrast + off.contrast, -128, 127))) && ok;
        if (mask & 0x10)
            ok = WriteDecoder(0x0D, uint8_t(Clamp(video_.hue + off.hue, -128, 127))) && ok;
        if (mask & 0x20)
            ok = WriteDecoder(0x0C, uint8_t(Clamp(video_.saturation + off.saturation, -128, 127))) && ok;
    }
    if (live)
        ok = bridge_->ClaimedWrite(0x3C, shadow3C_, 2) && ok;
    if (video_.input != kTunerInput && pll_[0] == 0xC2) {
        const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
        ok = bridge_->SerialWrite(3, wake) && ok;
    }
    if (live && (mask & 0x380)) {
        bridge_->Write(0x70, video_.overlayBrightness << 24 | video_.overlayContrast << 16 | video_.overlaySaturation);
        bridge_->Write(0x100, 0x00400040);
    }
    return ok;
}

void CVorlCodec::ShowInputCaption()
{
    if (video_.input == kTunerInput)
        overlay_->SetOverlayCaption(channelCaption_.c_str(), channelText_.c_str());
    else
        overlay_->SetOverlayCaption(video_.input == 6 ? "S-VIDEO" : "COM", nullptr);
}

// The audio processor mode word as a three-byte message: 0x84 sends 00 00, anything else its
// high byte and 0x16.
bool CVorlCodec::SendAudioMode()
{
    uint8_t msg[3] = {0x84, 0, 0};
    if (audioProcessorMode_ != 0x84) {
        msg[1] = uint8_t(audioProcessorMode_ >> 8);
        msg[2] = 0x16;
    }
    return bridge_->SerialWrite(3, msg);
}

int32_t CVorlCodec::SetAudioMode(uint32_t flags)
{
    if (!bridge_)
        return kSystemFailure;
    uint16_t word = (flags & 0x10000) ? 0x184 : 0x84;
    if (flags & 0x20000)
        word += 0x200;
    if (flags & 0x40000)
        word += 0x400;
    audioProcessorMode_ = word;
    SendAudioMode();
    TunerUnitAudioMode(flags);
    return kOk;
}

// Request 0x101. Boards without the MN673794 serve only the tuner-unit switch (mask 0x20): with
// flag 0x4000 alone, else only on boards with flag 0x10000; anything else there answers 5.
int32_t CVorlCodec::SetLocalDecoderSettings(const LocalDecoderSettings &s)
{
    const bool live = runState_ >= 2;
    // Modes 0 to 2 only: another would leave register 0x08 without its mode bits.
    if ((s.mask & 0x2) && s.decoderMode > 2)
        return kNotSupported;
    if (!(boardFlags_ & 0x2000)) {
        if (boardFlags_ & 0x4000) {
            if (s.mask & 0x20) {
                mnSettings_.tunerUnit = s.tunerUnit;
                TunerUnitSwitch();
            }
            return kOk;
        }
        if (!(boardFlags_ & 0x10000) || !(s.mask & 0x20))
            return kNotSupported;
        if (video_.input == kTunerInput && !WriteDecoder(0x02, s.tunerUnit ? 0xC4 : 0xC5))
            return kNoAnswer;
    }
    auto reg = [&](uint8_t r) -> DecoderRegister & {
        for (DecoderRegister &d : mnSet_)
            if (d.reg == r)
                return d;
        return mnSet_[0];  // every set holds the registers named below
    };
    auto write = [&](uint8_t r) { return bridge_->ClaimedWrite((r | 0x80u) * 2, reg(r).value, 2); };
    if (s.mask & 0x1) {
        const uint16_t v = uint16_t(s.inUse ? shadow4C_ | 0x2 : shadow4C_ & ~0x2);
        if (!live)
            shadow4C_ = v;
        else if (!WriteShadow(0x4C, shadow4C_, v))
            return kNoAnswer;
    }
    if (s.mask & 0x4) {
        // Bits 13 and 14 belong to the decoder mode.
        DecoderRegister &r3C = reg(0x3C);
        r3C.value = uint16_t((r3C.value & 0x6000) | (s.reg3C & 0x9FFF));
        mnSettings_.reg3C = uint16_t((mnSettings_.reg3C & 0x6000) | (s.reg3C & 0x9FFF));
    }
    if (s.mask & 0x8)
        mnSettings_.reg3D = reg(0x3D).value = s.reg3D;
    if (s.mask & 0x2) {
        mnSettings_.decoderMode = s.decoderMode;
        DecoderRegister &r08 = reg(0x08), &r3C = reg(0x3C);
        r08.value = uint16_t((r08.value & ~0x3F) | (s.decoderMode == 1 ? 0x24 : 0x20));
        r3C.value = uint16_t(s.decoderMode == 2 ? r3C.value | 0x6000 : r3C.value & ~0x6000);
        if (live && !(write(0x08) && write(0x3C) && write(0x3D)))
            return kNoAnswer;
    }
    if (s.mask & 0x10) {
        reg(0x16).value = s.reg16Switch ? 0x80F1 : 0x40F1;
        if (!write(0x16))
            return kNoAnswer;
    }
    if (s.mask & 0x20) {
        mnSettings_.tunerUnit = s.tunerUnit;
        const uint8_t m1[3] = {0x24, 0x01, 0x4B}, m2[3] = {0x24, 0x05, 0x00};
        const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00}, cut[3] = {0x24, 0x00, 0x40};
        bridge_->SerialWrite(3, m1);
        bridge_->SerialWrite(3, m2);
        const bool ok = s.tunerUnit ? bridge_->SerialWrite(3, on) && bridge_->SerialWrite(3, off)
                                    : bridge_->SerialWrite(3, cut);
        TunerUnitSwitch();
        if (!ok)
            return kNoAnswer;
    }
    return kOk;
}

bool CVorlCodec::ReadDecoderStatus(uint16_t reg, uint16_t *value)
{
    uint32_t v = 0;
    const bool ok = bridge_->ClaimedRead((reg | 0x80u) * 2, &v, 2);
    *value = uint16_t(v);
    return ok;
}

// MN673794: register 0x46 bit 15 clear is a lock; a set bit is read once more after 100 ms.
bool CVorlCodec::DecoderLocked()
{
    uint16_t v = 0;
    if (!ReadDecoderStatus(0x46, &v))
        return false;
    if (!(v & 0x8000))
        return true;
    Sleep(100);
    return ReadDecoderStatus(0x46, &v) && !(v & 0x8000);
}

bool CVorlCodec::SignalLocked()
{
    if (boardFlags_ & 0x2000)
        return DecoderLocked();
    uint8_t point[2] = {0x42, 0x1F}, status = 0;
    if (!bridge_->SerialWrite(2, point) || !bridge_->SerialRead(0x43, &status))
        return false;
    return (status & 0xE3) == (Pal() ? 0x81 : 0xA1);
}

// The synthesizer message and the sequence around it (wake-up messages of the 0xC2 tuner,
// the bus device 0x24 on boards with flag 0x10000).
bool CVorlCodec::TuneSequence(const uint8_t pll[5], uint32_t flags)
{
    if (flags & 0x60)
        return bridge_->SerialWrite(5, pll);
    bool ok = true;
    const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
    if (pll_[0] == 0xC2) {
        ok = bridge_->SerialWrite(3, wake) && bridge_->SerialWrite(5, pll);
        Sleep(100);
        ok = bridge_->SerialWrite(3, wake) && ok;
    }
    ok = bridge_->SerialWrite(5, pll) && ok;
    if (boardFlags_ & 0x10000) {
        const uint8_t m1[3] = {0x24, 0x01, 0x4B}, m2[3] = {0x24, 0x05, 0x00}, m3[3] = {0x24, 0x02, 0x45};
        ok = bridge_->SerialWrite(3, m1) && bridge_->SerialWrite(3, m2) && ok;
        if (pll_[0] == 0xC0)
            ok = bridge_->SerialWrite(3, m3) && ok;
        if (mnSettings_.tunerUnit) {
            const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00};
            ok = bridge_->SerialWrite(3, on) && bridge_->SerialWrite(3, off) && ok;
        }
    }
    return ok;
}

int32_t CVorlCodec::SelectChannel(int32_t channel, uint32_t flags, DrvTunerInfo *info, const char *text)
{
    if (!bridge_)
        return kSystemFailure;
    Lock hold(tunerLock_);
    const TunerChannelEntry *entry = nullptr;
    int32_t fineTune = 0;
    bool tune = false;
    if (channels_.Select(country_, channel, flags, &entry, &fineTune, &tune) != 0 || !entry)
        return kSystemFailure;
    const bool tunerInput = video_.input == kTunerInput;
    const bool blank = tunerInput && !(flags & 0x40);
    bool muted = false, tuned = true;
    if (tune) {
        channelCaption_.assign(entry->label, strnlen(entry->label, sizeof entry->label));
        channelText_ = text ? text : "";
        if (tunerInput) {
            if (blank)
                overlay_->PaintOverlayBackground(0);
            const uint8_t mute[2] = {0x84, 0x08};
            bridge_->SerialWrite(2, mute);
            muted = true;
            ShowInputCaption();
        }
        if (TunerUnitTune(channel, flags)) {
            if (tunerInput)
                ShowInputCaption();
        } else {
            if (pll_[0] == 0) {
                // No probe yet: 0xC2 unless 0xC0 or 0xC4 answers (a later answer wins).
                pll_[0] = 0xC2;
                uint8_t b = 0;
                for (uint8_t a : {uint8_t(0xC0), uint8_t(0xC4)})
                    if (bridge_->SerialRead(uint8_t(a | 1), &b) && b)
                        pll_[0] = a;
            }
            uint8_t pll[5] = {pll_[0], entry->dividerHigh, entry->dividerLow, entry->control, entry->bandByte};
            const uint32_t f = entry->frequency;
            if (pll_[0] == 0xC0) {
                pll[3] = f < 91250 ? 0xC0 : 0xC6;
                pll[4] = f < 91250 ? 0x05 : f < 133250 ? 0x01 : f < 367250 ? 0x02 : 0x08;
            } else if (pll_[0] == 0xC4 || pll_[0] == 0xC6) {
                const uint16_t half = uint16_t(TunerDivider(*entry) / 2);
                pll[1] = uint8_t(half >> 8);
                pll[2] = uint8_t(half);
                pll[3] = 0xC2;
                pll[4] = f < 171250 ? 0x01 : f < 367250 ? 0x02 : 0x04;
            }
            memcpy(pll_, pll, 5);
            tuned = TuneSequence(pll, flags);
        }
        if (tunerInput) {
            if (tuned && (flags & 0x40000000))
                Sleep(200);
            if (tuned && (flags & 0x80000000))
                Sleep(500);
            // The picture comes back even when the tuner did not answer.
            if (blank)
                overlay_->PaintOverlayBackground(1);
            if (flags & 0x08)
                SetAudioMode(flags);
            else if (muted)
                SendAudioMode();
        }
        if (!tuned)
            return kNoAnswer;
    }
    if (info) {
        const int32_t unitStatus = TunerUnitAudioStatus();
        uint8_t status = 0;
        if (unitStatus >= 0)
            status = uint8_t(unitStatus);
        else
            bridge_->SerialRead(0x85, &status);
        info->audioStatus = status;
        info->locked = SignalLocked() ? 1 : 0;
        memcpy(info->labels, entry->label, 16);
        info->frequencyKHz = entry->frequency;
        info->fineTune = fineTune;
    }
    return kOk;
}

// Switching to the tuner input: probe the tuner (a later answer wins), then send the stored
// synthesizer message again and restore the audio processor's mode.
void CVorlCodec::TunerInputSequence()
{
    Lock hold(tunerLock_);
    if (pll_[0] == 0) {
        uint8_t b = 0;
        for (uint8_t a : {uint8_t(0xC2), uint8_t(0xC0), uint8_t(0xC4)})
            if (bridge_->SerialRead(uint8_t(a | 1), &b) && b)
                pll_[0] = a;
    }
    if (pll_[0] == 0)
        return;
    const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
    if (pll_[0] == 0xC2) {
        bridge_->SerialWrite(3, wake);
        bridge_->SerialWrite(5, pll_);
        Sleep(100);
        bridge_->SerialWrite(3, wake);
    }
    bridge_->SerialWrite(5, pll_);
    Sleep(200);
    SendAudioMode();
    if ((boardFlags_ & 0x10000) && mnSettings_.tunerUnit) {
        const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00};
        bridge_->SerialWrite(3, on);
        bridge_->SerialWrite(3, off);
    }
}

int32_t CVorlCodec::GetChannelCount(uint32_t band, uint32_t *count)
{
    Lock hold(tunerLock_);
    *count = uint32_t(channels_.ChannelCount(country_, band & 7));
    return kOk;
}

int32_t CVorlCodec::SetChannelFineTune(const uint32_t block[4])
{
    Lock hold(tunerLock_);
    channels_.SetChannelParam(country_, block[1], int32_t(block[2]), int32_t(block[3]));
    return kOk;
}

} // namespace zorbin
