// Tuner control: channel selection from the built-in channel tables through the tuner's
// synthesizer on the serial bus, the audio processor's mode and the status reads.
#include "VorlTuner.h"
#include "CodecOverlay.h"
#include "VorlCodec.h"
#include <cstring>

namespace zorbin {

namespace {
// DrvVideoSettings.input value of the tuner. Blanking, muting, captions and the audio mode in
// SelectChannel apply only while this input is current.
const uint8_t kTunerInput = 8;
}  // namespace

// Stores the index as given and retunes nothing; later channel lookups under the lock use it.
void CVorlTuner::SetCountry(uint32_t index)
{
    Lock hold(lock_);
    country_ = index;
}

uint32_t CVorlTuner::Country()
{
    Lock hold(lock_);
    return country_;
}

void CVorlTuner::ShowInputCaption()
{
    // SelectChannel calls this with the lock already held, so the lock must be one that its owning
    // thread can take again.
    Lock hold(lock_);
    if (codec_.FrontEnd().Input() == kTunerInput)
        codec_.OverlayLink().Overlay().SetOverlayCaption(channelCaption_.c_str(),
                                                         channelText_.c_str());
    else
        codec_.OverlayLink().Overlay().SetOverlayCaption(
            codec_.FrontEnd().Input() == 6 ? "S-VIDEO" : "COM", nullptr);
}

// The audio processor mode word as a three-byte message: 0x84 sends 00 00, anything else its
// high byte and 0x16.
bool CVorlTuner::SendAudioMode()
{
    Lock hold(lock_);
    uint8_t msg[3] = {0x84, 0, 0};
    if (audioProcessorMode_ != 0x84) {
        msg[1] = uint8_t(audioProcessorMode_ >> 8);
        msg[2] = 0x16;
    }
    return codec_.Bridge().SerialWrite(3, msg);
}

int32_t CVorlTuner::SetAudioMode(uint32_t flags)
{
    if (!codec_.HasBridge()) return kSystemFailure;
    Lock hold(lock_);
    // Bits 16, 17 and 18 of the flags become bits 8, 9 and 10 of the word, over a fixed low byte
    // of 0x84. Flags 0x50000 give 0x584, which goes out as 84 05 16.
    uint16_t word = (flags & 0x10000) ? 0x184 : 0x84;
    if (flags & 0x20000) word += 0x200;
    if (flags & 0x40000) word += 0x400;
    // Stored before sending, so the mode survives a failed write and goes out again with the next
    // SendAudioMode. The result of the write does not reach the caller.
    audioProcessorMode_ = word;
    SendAudioMode();
    codec_.TunerUnit().AudioMode(flags);
    return kOk;
}

// The synthesizer message and the sequence around it (wake-up messages of the 0xC2 tuner,
// the bus device 0x24 on boards with flag 0x10000).
bool CVorlTuner::TuneSequence(const uint8_t pll[5], uint32_t flags)
{
    // Either of these flags reduces the sequence to the bare message, without wake-up, wait or bus
    // device 0x24.
    if (flags & 0x60) return codec_.Bridge().SerialWrite(5, pll);
    bool ok = true;
    const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
    // The address is tested in the member, not in the parameter, so the caller must store the new
    // message in pll_ first.
    if (pll_[0] == 0xC2) {
        ok = codec_.Bridge().SerialWrite(3, wake) && codec_.Bridge().SerialWrite(5, pll);
        Sleep(100);
        // With the write on the left of &&, it is carried out even after an earlier failure, which
        // still shows in the result.
        ok = codec_.Bridge().SerialWrite(3, wake) && ok;
    }
    ok = codec_.Bridge().SerialWrite(5, pll) && ok;
    if (codec_.BoardFlags() & 0x10000) {
        const uint8_t m1[3] = {0x24, 0x01, 0x4B}, m2[3] = {0x24, 0x05, 0x00},
                      m3[3] = {0x24, 0x02, 0x45};
        ok = codec_.Bridge().SerialWrite(3, m1) && codec_.Bridge().SerialWrite(3, m2) && ok;
        if (pll_[0] == 0xC0) ok = codec_.Bridge().SerialWrite(3, m3) && ok;
        if (codec_.FrontEnd().TunerUnitSwitch()) {
            const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00};
            ok = codec_.Bridge().SerialWrite(3, on) && codec_.Bridge().SerialWrite(3, off) && ok;
        }
    }
    return ok;
}

int32_t CVorlTuner::SelectChannel(int32_t channel, uint32_t flags, DrvTunerInfo *info,
                                  const char *text)
{
    if (!codec_.HasBridge()) return kSystemFailure;
    Lock hold(lock_);
    const TunerChannelEntry *entry = nullptr;
    int32_t fineTune = 0;
    bool tune = false;
    // On failure nothing has been sent or stored yet. When the channel is found but tune stays
    // false, only the info record is filled.
    if (channels_.Select(country_, channel, flags, &entry, &fineTune, &tune) != 0 || !entry)
        return kSystemFailure;
    const bool tunerInput = codec_.FrontEnd().Input() == kTunerInput;
    const bool blank = tunerInput && !(flags & 0x40);
    bool muted = false, tuned = true;
    if (tune) {
        // The label may fill its array without a terminating null, hence the bounded length.
        channelCaption_.assign(entry->label, strnlen(entry->label, sizeof entry->label));
        channelText_ = text ? text : "";
        if (tunerInput) {
            if (blank) codec_.OverlayLink().Overlay().PaintOverlayBackground(0);
            const uint8_t mute[2] = {0x84, 0x08};
            codec_.Bridge().SerialWrite(2, mute);
            muted = true;
            ShowInputCaption();
        }
        // The tuner unit is asked first. If it takes the channel, the synthesizer is left alone
        // and pll_ keeps its former message.
        if (codec_.TunerUnit().Tune(channel, flags)) {
            if (tunerInput) ShowInputCaption();
        } else {
            if (pll_[0] == 0) {
                // No probe yet: 0xC2 unless 0xC0 or 0xC4 answers (a later answer wins).
                pll_[0] = 0xC2;
                // A read that succeeds but returns zero counts as no answer.
                uint8_t b = 0;
                for (uint8_t a : {uint8_t(0xC0), uint8_t(0xC4)})
                    if (codec_.Bridge().SerialRead(uint8_t(a | 1), &b) && b) pll_[0] = a;
            }
            // Only the 0xC2 tuner gets the table's bytes unchanged; the branches below replace
            // some of them for the other addresses.
            uint8_t pll[5] = {pll_[0], entry->dividerHigh, entry->dividerLow, entry->control,
                              entry->bandByte};
            const uint32_t f = entry->frequency;
            // This chip keeps the table's divider but has its own control and band bytes. At
            // 200000 kHz they are 0xC6 and 0x02; a frequency equal to a limit falls in the higher
            // band.
            if (pll_[0] == 0xC0) {
                pll[3] = f < 91250 ? 0xC0 : 0xC6;
                pll[4] = f < 91250 ? 0x05 : f < 133250 ? 0x01 : f < 367250 ? 0x02 : 0x08;
            } else if (pll_[0] == 0xC4 || pll_[0] == 0xC6) {
                // These chips take half the divider, rounded down: 0x1235 becomes 0x091A, sent as
                // 09 1A.
                const uint16_t half = uint16_t(TunerDivider(*entry) / 2);
                pll[1] = uint8_t(half >> 8);
                pll[2] = uint8_t(half);
                pll[3] = 0xC2;
                pll[4] = f < 171250 ? 0x01 : f < 367250 ? 0x02 : 0x04;
            }
            // Must precede TuneSequence, which reads the address from pll_. TunerInputSequence
            // later resends this copy, even if the sequence now fails.
            memcpy(pll_, pll, 5);
            tuned = TuneSequence(pll, flags);
        }
        if (tunerInput) {
            // Both flags together wait 700 ms, with the lock held and before the picture returns.
            if (tuned && (flags & 0x40000000)) Sleep(200);
            if (tuned && (flags & 0x80000000)) Sleep(500);
            // The picture comes back even when the tuner did not answer.
            if (blank) codec_.OverlayLink().Overlay().PaintOverlayBackground(1);
            // Either branch replaces the mute message sent above, also when tuning failed.
            if (flags & 0x08)
                SetAudioMode(flags);
            else if (muted)
                SendAudioMode();
        }
        // Returned only after picture and sound are restored; info is left untouched.
        if (!tuned) return kNoAnswer;
    }
    if (info) {
        // A negative status from the tuner unit leads to a read from the audio processor itself;
        // 0x85 is its write address 0x84 with the read bit set.
        const int32_t unitStatus = codec_.TunerUnit().AudioStatus();
        uint8_t status = 0;
        if (unitStatus >= 0)
            status = uint8_t(unitStatus);
        else
            codec_.Bridge().SerialRead(0x85, &status);
        info->audioStatus = status;
        info->locked = codec_.FrontEnd().SignalLocked() ? 1 : 0;
        memcpy(info->labels, entry->label, 16);
        info->frequencyKHz = entry->frequency;
        info->fineTune = fineTune;
    }
    return kOk;
}

// Switching to the tuner input: probe the tuner (a later answer wins), then send the stored
// synthesizer message again and restore the audio processor's mode.
void CVorlTuner::TunerInputSequence()
{
    Lock hold(lock_);
    if (pll_[0] == 0) {
        uint8_t b = 0;
        for (uint8_t a : {uint8_t(0xC2), uint8_t(0xC0), uint8_t(0xC4)})
            if (codec_.Bridge().SerialRead(uint8_t(a | 1), &b) && b) pll_[0] = a;
    }
    // Unlike SelectChannel, no address is assumed here. It stays 0, so the next call probes again,
    // and the audio mode is not sent.
    if (pll_[0] == 0) return;
    const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
    if (pll_[0] == 0xC2) {
        codec_.Bridge().SerialWrite(3, wake);
        codec_.Bridge().SerialWrite(5, pll_);
        Sleep(100);
        codec_.Bridge().SerialWrite(3, wake);
    }
    codec_.Bridge().SerialWrite(5, pll_);
    Sleep(200);
    SendAudioMode();
    if ((codec_.BoardFlags() & 0x10000) && codec_.FrontEnd().TunerUnitSwitch()) {
        const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00};
        codec_.Bridge().SerialWrite(3, on);
        codec_.Bridge().SerialWrite(3, off);
    }
}

int32_t CVorlTuner::GetChannelCount(uint32_t band, uint32_t *count)
{
    // Only the low three bits of the band count, so 9 is looked up as 1.
    Lock hold(lock_);
    *count = uint32_t(channels_.ChannelCount(country_, band & 7));
    return kOk;
}

int32_t CVorlTuner::SetChannelFineTune(const uint32_t block[4])
{
    Lock hold(lock_);
    // The block is laid out as TunerChannelParam, whose first word is not read. The casts bring
    // back the sign: 0xFFFFFFFF is a fine tuning of -1. Nothing is sent to the tuner here.
    channels_.SetChannelParam(country_, block[1], int32_t(block[2]), int32_t(block[3]));
    return kOk;
}

}  // namespace zorbin
