// The analogue front end: decoder registers, video and local decoder settings, picture values,
// input detection and the field sync.
#include "VorlFrontEnd.h"
#include "DriverLibraryApp.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <cstdio>
#include <cstring>

namespace zorbin {

namespace {
// Inputs are numbered 5 for composite, 6 for S-video and 8 for the tuner.
const uint8_t kTunerInput = 8;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Initial serial-bus decoder register image: {register, value} for device 0x42.
const uint8_t kDecoderImage[][2] = {
    {0x00, 0x00}, {0x01, 0x08}, {0x02, 0xC0}, {0x03, 0x14}, {0x04, 0x69}, {0x05, 0x80},
    {0x06, 0xEB}, {0x07, 0xE0}, {0x08, 0x78}, {0x09, 0x40}, {0x0A, 0x80}, {0x0B, 0x44},
    {0x0C, 0x40}, {0x0D, 0x00}, {0x0E, 0xC9}, {0x0F, 0x2A}, {0x10, 0x0E}, {0x11, 0x00},
    {0x12, 0xC8}, {0x13, 0x00}, {0x14, 0x00}, {0x15, 0x00}, {0x16, 0x00}, {0x17, 0xC0},
    {0x18, 0x40}, {0x19, 0x80}, {0x80, 0x10}, {0x83, 0x00}, {0x84, 0xA0}, {0x85, 0x10},
    {0x86, 0x45}, {0x87, 0x01}, {0x90, 0x00}, {0x91, 0x08}, {0x92, 0x00}, {0x93, 0x00},
    {0x94, 0x02}, {0x95, 0x00}, {0x96, 0xD0}, {0x97, 0x02}, {0x98, 0x00}, {0x99, 0x00},
    {0x9A, 0x06}, {0x9B, 0x01}, {0x9C, 0xD0}, {0x9D, 0x02}, {0x9E, 0x06}, {0x9F, 0x01},
    {0xA0, 0x01}, {0xA1, 0x00}, {0xA2, 0x00}, {0xA4, 0x80}, {0xA5, 0x40}, {0xA6, 0x40},
    {0xA8, 0x00}, {0xA9, 0x04}, {0xAA, 0x00}, {0xAC, 0x00}, {0xAD, 0x02}, {0xAE, 0x00},
    {0xB0, 0x00}, {0xB1, 0x04}, {0xB2, 0x00}, {0xB3, 0x04}, {0xB4, 0x00}, {0xB8, 0x00},
    {0xB9, 0x00}, {0xBA, 0x00}, {0xBB, 0x00}, {0xBC, 0x00}, {0xBD, 0x00}, {0xBE, 0x00},
    {0xBF, 0x00}};
}  // namespace

// Fills the settings and both register stores in memory only; nothing is sent to the card. Byte 0
// of an image slot, the device address 0x42, also marks the slot as used, which VideoEnable tests
// before it sends one.
CVorlFrontEnd::CVorlFrontEnd(CVorlCodec &codec) : codec_(codec)
{
    video_ = DrvVideoSettings{0x3FFF, 1, 5, 128, 68, 0, 64, 1, 124, 62, 72, 1, 0, 0, 0};
    for (const auto &e : kDecoderImage) {
        decoderImage_[e[0]][0] = 0x42;
        decoderImage_[e[0]][1] = e[0];
        decoderImage_[e[0]][2] = e[1];
    }
    LoadDecoderRegisters(video_.standard);
}

// Flag 0x2000 marks a board with the MN673794. The mask bits cleared here are brightness,
// contrast, aperture and step, which ApplyPicture serves only on the other boards.
void CVorlFrontEnd::Attached(uint32_t boardFlags)
{
    Lock hold(lock_);
    if (boardFlags & 0x2000) {
        mnSettings_.inUse = 1;
        video_.hue = 0;
        video_.saturation = 16;
        video_.mask &= ~0x300Cu;
    }
}

// Has to succeed before the shadows are relied on, because WriteShadow skips a value equal to its
// shadow. Both registers are read before either shadow is changed, so a failed read leaves the
// pair as it was.
bool CVorlFrontEnd::LoadShadows()
{
    Lock hold(lock_);
    uint32_t v3c = 0, v4c = 0;
    if (!codec_.Bridge().ClaimedRead(0x3C, &v3c, 2) || !codec_.Bridge().ClaimedRead(0x4C, &v4c, 2))
        return false;
    shadow3C_ = uint16_t(v3c);
    shadow4C_ = uint16_t(v4c);
    return true;
}

// The caller's buffer must hold the whole settings structure; the lock keeps a concurrent change
// from being copied half done.
void CVorlFrontEnd::CopyVideoSettings(void *out)
{
    Lock hold(lock_);
    memcpy(out, &video_, sizeof video_);
}

void CVorlFrontEnd::CopyLocalSettings(void *out)
{
    Lock hold(lock_);
    memcpy(out, &mnSettings_, sizeof mnSettings_);
}

// The image takes the value before the message goes out and keeps it even if the send fails, so
// the next full load in VideoEnable sends it again. Code that tries a value for a moment must save
// the old image byte first, as DetectVideoInput does.
bool CVorlFrontEnd::WriteDecoder(uint8_t reg, uint8_t value)
{
    decoderImage_[reg][0] = 0x42;
    decoderImage_[reg][1] = reg;
    decoderImage_[reg][2] = value;
    uint8_t msg[3] = {0x42, reg, value};
    return codec_.Bridge().SerialWrite(3, msg);
}

// Answers true without a bus access when the value is unchanged. Code that alters a shadow
// directly can't use this to send it, since the comparison would find no difference; ApplyPicture
// and FieldSyncEnable therefore write 0x3C unconditionally.
bool CVorlFrontEnd::WriteShadow(uint32_t reg, uint16_t &shadow, uint16_t value)
{
    if (shadow == value) return true;
    shadow = value;
    return codec_.Bridge().ClaimedWrite(reg, value, 2);
}

// Rebuilds mnSet_ from the table of the standard, then lays the stored mode, 0x3C and 0x3D values
// and the configuration over it. Other changes made to the set since the last load are replaced by
// table values. ApplyVideoSettings calls this with lock_ already held, so the lock must allow
// re-entry by its owner.
void CVorlFrontEnd::LoadDecoderRegisters(uint32_t standard)
{
    Lock hold(lock_);
    static const DecoderRegister ntsc[17] = {
        {0x00, 0, 0x8000}, {0x0B, 0, 0x50AA}, {0x0C, 0, 0x1DC1}, {0x08, 0, 0x8024},
        {0x3C, 0, 0x0108}, {0x3D, 0, 0x09C8}, {0x16, 0, 0x40F1}, {0x02, 0, 0x0C00},
        {0x03, 0, 0x3C5D}, {0x04, 0, 0x3C50}, {0x06, 0, 0x057C}, {0x09, 0, 0x0300},
        {0x0F, 0, 0x0000}, {0x14, 0, 0x0005}, {0x22, 0, 0x0E82}, {0x23, 0, 0x0071},
        {0x29, 0, 0x0007}};
    static const DecoderRegister pal[17] = {{0x00, 0, 0x8077}, {0x0B, 0, 0x50AA}, {0x0C, 0, 0x1DC1},
                                            {0x08, 0, 0x8024}, {0x3C, 0, 0x0108}, {0x3D, 0, 0x09C8},
                                            {0x16, 0, 0x40F1}, {0x02, 0, 0x0800}, {0x03, 0, 0x3C5F},
                                            {0x04, 0, 0x3C50}, {0x06, 0, 0x057C}, {0x09, 0, 0x0000},
                                            {0x0F, 0, 0x0000}, {0x14, 0, 0x0005}, {0x22, 0, 0x0E82},
                                            {0x23, 0, 0x0071}, {0x29, 0, 0x000E}};
    // Standard 1 is NTSC and any other value loads PAL. The fixed indexes below depend on the row
    // order, so both tables must keep it: 0 is register 0x00, 2 is 0x0C, 3 is 0x08, 4 is 0x3C and
    // 5 is 0x3D.
    memcpy(mnSet_, standard == 1 ? ntsc : pal, sizeof mnSet_);
    mnSet_[3].value =
        uint16_t((mnSet_[3].value & ~0x3F) | (mnSettings_.decoderMode == 1 ? 0x24 : 0x20));
    // Bits 13 and 14 of register 0x3C come from the decoder mode alone, whatever the stored reg3C
    // holds there.
    uint16_t modeBits = mnSettings_.decoderMode == 2 ? 0x6000 : 0;
    mnSet_[4].value = uint16_t((mnSettings_.reg3C & ~0x6000) | modeBits);
    mnSet_[5].value = mnSettings_.reg3D;
    // "RAPC" forces bit 6 of register 0x0C: 0 turns the table's 0x1DC1 into 0x1D81, 1 sets the
    // bit, and other values leave it alone.
    int rapc = ReadConfInt("RAPC", -1);
    if (rapc == 0)
        mnSet_[2].value &= ~0x40;
    else if (rapc == 1)
        mnSet_[2].value |= 0x40;
    // Each register can be patched by a key such as "MN0B": the high half of the value names bits
    // to clear, the low half bits to set. 0x00FF0012 turns 0x50AA into 0x5012. This comes last, so
    // it overrides everything above; -1 means no patch.
    for (DecoderRegister &r : mnSet_) {
        char key[8];
        snprintf(key, sizeof key, "MN%02X", r.reg);
        int v = ReadConfInt(key, -1);
        if (v != -1) {
            uint32_t u = uint32_t(v);
            r.value = uint16_t((r.value & ~(u >> 16)) | (u & 0xFFFF));
        }
    }
}

// Counted: only the call that raises the count from zero programs the hardware, and later ones
// return kOk at once. Each step runs only if those before it succeeded, so a failure stops the
// sequence and gives kNoAnswer.
int32_t CVorlFrontEnd::VideoEnable()
{
    Lock hold(lock_);
    if (videoEnables_++) return kOk;
    bool ok = WriteShadow(0x4C, shadow4C_, uint16_t(Pal() ? shadow4C_ | 0x40 : shadow4C_ & ~0x40));
    // The external tuner unit's tuner reaches the card as a composite signal.
    const uint32_t input = video_.input == 8 && codec_.TunerUnit().Present() ? 5 : video_.input;
    if (codec_.BoardFlags() & 0x2000) {
        uint16_t s3c = shadow3C_;
        if (input == 6)
            s3c &= ~0x40;
        else if (input == 8)
            s3c = uint16_t((s3c & ~0x80) | 0x40);
        else
            s3c |= 0xC0;
        ok = ok && WriteShadow(0x3C, shadow3C_, s3c);
        // Bit 15 of register 0x00 is clear for S-video and set for every other input. It goes into
        // the set first because the loop below sends the whole set.
        mnSet_[0].value =
            uint16_t(input == 6 ? mnSet_[0].value & ~0x8000 : mnSet_[0].value | 0x8000);
        // Decoder registers are 16-bit words on the bridge, at (reg | 0x80) * 2: register 0x0B is
        // at 0x8B * 2 = 0x116.
        for (const DecoderRegister &r : mnSet_)
            ok = ok && codec_.Bridge().ClaimedWrite((r.reg | 0x80u) * 2, r.value, 2);
        // The enable bits follow the register load, so they are set only once every register has
        // been written.
        ok = ok && WriteShadow(0x4C, shadow4C_, shadow4C_ | 0x2) &&
             WriteShadow(0x3C, shadow3C_, shadow3C_ | 0x4);
    } else {
        // Register 0x88 gets 0xD0 before the image and 0xF0 after it. These messages bypass
        // WriteDecoder so that 0x88 stays out of the image and the loop doesn't send it in
        // between.
        uint8_t on[3] = {0x42, 0x88, 0xD0}, off[3] = {0x42, 0x88, 0xF0};
        ok = ok && codec_.Bridge().SerialWrite(3, on);
        // Sends the used slots in ascending order. Register 0 is left out, and a slot without the
        // 0x42 mark was never given a value.
        for (int reg = 1; ok && reg < 192; ++reg)
            if (decoderImage_[reg][0] == 0x42)
                ok = codec_.Bridge().SerialWrite(3, decoderImage_[reg]);
        ok = ok && codec_.Bridge().SerialWrite(3, off) &&
             WriteShadow(0x4C, shadow4C_, shadow4C_ & ~0x2) &&
             WriteShadow(0x3C, shadow3C_, shadow3C_ | 0x4) &&
             WriteShadow(0x4C, shadow4C_, shadow4C_ | 0x1);
    }
    // The low byte goes first, in the place where the other messages carry the device address.
    const uint16_t tunerMode = codec_.Tuner().AudioProcessorMode();
    uint8_t mode[2] = {uint8_t(tunerMode), uint8_t(tunerMode >> 8)};
    ok = ok && codec_.Bridge().SerialWrite(2, mode);
    return ok ? kOk : kNoAnswer;
}

// Lowers the count and writes no register. The test keeps an extra call from wrapping the count
// below zero; once it is back at zero, the next VideoEnable programs everything again.
void CVorlFrontEnd::VideoDisable()
{
    Lock hold(lock_);
    if (videoEnables_) --videoEnables_;
}

// The host frame engine takes a new standard after the lock is given back: its frames are
// described again under stream 7's lock, which a client holds while it starts the encoder.
int32_t CVorlFrontEnd::SetVideoSettings(const DrvVideoSettings &s)
{
    // -1 means the host engine has nothing to take over; 0 is NTSC and 1 is PAL.
    int hostStandard = -1;
    int32_t r;
    {
        Lock hold(lock_);
        r = ApplyVideoSettings(s, hostStandard);
    }
    // Done even when r is an error, because ApplyVideoSettings can still refuse the request after
    // the encoder was given the new standard.
    if (hostStandard >= 0) codec_.HostFrames().SetStandard(hostStandard != 0);
    return r;
}

// Runs under the caller's lock and takes the groups in a fixed order: standard, input, then
// picture values, which depend on both. While the codec isn't live, most changes stay in the
// shadows, the image and mnSet_. An early return leaves the groups already handled in force.
int32_t CVorlFrontEnd::ApplyVideoSettings(const DrvVideoSettings &s, int &hostStandard)
{
    bool live = codec_.Live(), ok = true;
    if (s.mask & 0x1) {
        video_.standard = s.standard;
        bool pal = s.standard != 1;
        uint16_t v = uint16_t(pal ? shadow4C_ | 0x40 : shadow4C_ & ~0x40);
        if (live)
            ok &= WriteShadow(0x4C, shadow4C_, v);
        else
            shadow4C_ = v;
        if (codec_.BoardFlags() & 0x2000) {
            LoadDecoderRegisters(s.standard);
        } else {
            // The image rows that depend on the standard; all other rows are shared. Only the
            // value byte is replaced, as the constructor has filled in the address and register
            // bytes of these slots.
            const uint8_t ntsc[5][2] = {
                {0x08, 0x78}, {0x0E, 0xC9}, {0x10, 0x0E}, {0x9A, 0x06}, {0x9E, 0x06}};
            const uint8_t palv[5][2] = {
                {0x08, 0x38}, {0x0E, 0x89}, {0x10, 0x06}, {0x9A, 0x38}, {0x9E, 0x38}};
            for (const auto &m : pal ? palv : ntsc) {
                decoderImage_[m[0]][2] = m[1];
                if (live) ok &= WriteDecoder(m[0], m[1]);
            }
        }
        // The drift limit and the command go to an existing encoder only. If the command can't be
        // queued, the input and picture parts of the request are not applied.
        if (codec_.Encoder()) {
            codec_.Params().SetDriftLimit(pal ? 8 : 9);
            if (!codec_.Params().AddCommand(0x8000, pal ? 3 : 2, 0, 0)) return kNoMapping;
            hostStandard = pal ? 1 : 0;
        }
        // In session mode 2 the answer is a refusal although the new standard has been stored; the
        // rest of the mask is skipped.
        if (codec_.Session()->Mode() == 2) return kNotSupported;
    }
    if (s.mask & 0x2) {
        bool unit = false;
        // The mute message, the tuner sequence and the unit's routing belong to a real change of
        // input. Asking again for the current input only checks whether the unit is there.
        if (s.input != video_.input) {
            video_.input = s.input;
            uint8_t mute[2] = {0x84, 0x08};
            codec_.Bridge().SerialWrite(2, mute);
            if (video_.input == 8) codec_.Tuner().TunerInputSequence();
            unit = codec_.TunerUnit().Input(s.input);
        } else {
            unit = video_.input == 8 && codec_.TunerUnit().Present();
        }
        // With the external tuner unit, its tuner reaches the card as a composite signal.
        const uint32_t input = unit && video_.input == 8 ? 5 : video_.input;
        // Only the stored values change here. ApplyPicture at the end sends 0x3C and register 0x00
        // if the codec is live.
        if (codec_.BoardFlags() & 0x2000) {
            // 0x3C bits 7 and 6: both for composite, 6 alone for the tuner, none for S-video.
            shadow3C_ = uint16_t((shadow3C_ & ~0xC0) | (input == 5 ? 0xC0 : input == 8 ? 0x40 : 0));
            mnSet_[0].value =
                uint16_t(input == 6 ? mnSet_[0].value & ~0x8000 : mnSet_[0].value | 0x8000);
        } else {
            // For the tuner input, 0xC4 is used if the board has flag 0x10000 and the unit switch
            // is on, else 0xC5. SetLocalDecoderSettings uses the same pair when the switch changes
            // under a selected tuner.
            const bool unitSwitch = (codec_.BoardFlags() & 0x10000) && mnSettings_.tunerUnit;
            uint8_t r02 = input == 6 ? 0xC7 : input == 8 ? (unitSwitch ? 0xC4 : 0xC5) : 0xC0;
            uint8_t r04 = input == 6 ? 0x5D : 0x69, r09 = input == 6 ? 0xC0 : 0x40;
            ok &= WriteDecoder(0x02, r02) && WriteDecoder(0x04, r04) && WriteDecoder(0x09, r09);
        }
        // Bit 4 is clear for the card's own tuner only: with the unit present, input has become 5
        // and the bit is set.
        shadow3C_ = uint16_t(input == 8 ? shadow3C_ & ~0x10 : shadow3C_ | 0x10);
        codec_.Tuner().ShowInputCaption();
    }
    int32_t *pic[4] = {&video_.brightness, &video_.contrast, &video_.hue, &video_.saturation};
    const int32_t *src[4] = {&s.brightness, &s.contrast, &s.hue, &s.saturation};
    for (int i = 0; i < 4; ++i)
        if (s.mask & (0x4u << i)) *pic[i] = *src[i];
    // Copies the remaining fields by position: bit 0x40 is word 7, 0x100 is word 9 and 0x2000 is
    // word 14. The structure must therefore stay a plain row of 32-bit words in the order of the
    // mask bits.
    for (uint32_t bit : {0x40u, 0x80u, 0x100u, 0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u}) {
        if (!(s.mask & bit)) continue;
        unsigned word = 7;
        for (uint32_t b = 0x40; b != bit; b <<= 1) ++word;
        reinterpret_cast<uint32_t *>(&video_)[word] = reinterpret_cast<const uint32_t *>(&s)[word];
    }
    // Called before ok is looked at, so the picture is applied even after an earlier write failed.
    ok = ApplyPicture(s.mask) && ok;
    return ok ? kOk : kNoAnswer;
}

// Answers in the layout of the video settings: word 0 is the mask (2, input valid) and word 2 the
// input. With no signal all 15 words stay zero. If the current input has no signal, the other one
// is tried for a moment and the old selection is put back.
int32_t CVorlFrontEnd::DetectVideoInput(uint32_t out[15])
{
    Lock hold(lock_);
    memset(out, 0, 60);
    // Boards with this flag report the tuner without any measurement.
    if (codec_.BoardFlags() & 0x1000) {
        out[0] = 2;
        out[2] = 8;
        return kOk;
    }
    // The decoder must be programmed before its status means anything. Every path after a
    // successful enable gives the count back through VideoDisable.
    int32_t r = VideoEnable();
    if (r) return r;
    if (codec_.BoardFlags() & 0x2000) {
        r = DetectDecoderInput(out);
        VideoDisable();
        return r;
    }
    // A read takes two transfers: the register number is written to 0x42, then the byte is read
    // from 0x43. Bit 0 set with bit 6 clear counts as a signal.
    uint8_t point[2] = {0x42, 0x1F};
    uint8_t s = 0;
    bool ok = codec_.Bridge().SerialWrite(2, point) && codec_.Bridge().SerialRead(0x43, &s);
    if (ok && (s & 0x41) == 1) {
        out[0] = 2;
        out[2] = video_.input;
    } else if (ok) {
        // Judged by what the decoder is really set to, not by video_.input, because the external
        // unit's tuner is input 8 but runs as composite. Any setting other than composite leads to
        // a try of composite.
        bool composite = decoderImage_[0x02][2] == 0xC0;
        // Has to be saved before the trial, since WriteDecoder overwrites the image as well as the
        // chip.
        uint8_t saved[3] = {decoderImage_[0x02][2], decoderImage_[0x04][2], decoderImage_[0x09][2]};
        ok = composite
                 ? WriteDecoder(0x02, 0xC7) && WriteDecoder(0x04, 0x5D) && WriteDecoder(0x09, 0xC0)
                 : WriteDecoder(0x02, 0xC0) && WriteDecoder(0x04, 0x69) && WriteDecoder(0x09, 0x40);
        // Gives the decoder time to find a signal on the newly chosen input before the status is
        // read again.
        CRegisterWindow::WaitMs(100);
        ok = ok && codec_.Bridge().SerialWrite(2, point) && codec_.Bridge().SerialRead(0x43, &s);
        // Kept apart from ok, which the restore below reuses.
        bool other = ok && (s & 0x41) == 1;
        // The restore stands in front of the old ok so that it is attempted even when the trial
        // failed, while the earlier failure still counts.
        ok = WriteDecoder(0x02, saved[0]) && WriteDecoder(0x04, saved[1]) &&
             WriteDecoder(0x09, saved[2]) && ok;
        if (other) {
            out[0] = 2;
            out[2] = composite ? 6 : 5;
        } else if (ok) {
            r = kNoSignal;
        }
    }
    VideoDisable();
    if (!ok) return kNoAnswer;
    return r;
}

// MN673794: register 0x48 bit 4 clear means a signal. Without one the other of composite and
// S-video is tried for 100 ms; composite takes both 0x3C bits 6 and 7 (bit 6 alone would
// select the tuner).
int32_t CVorlFrontEnd::DetectDecoderInput(uint32_t out[15])
{
    uint16_t status = 0;
    if (!ReadDecoderStatus(0x48, &status)) return kNoAnswer;
    if (!(status & 0x10)) {
        out[0] = 2;
        out[2] = video_.input;
        return kOk;
    }
    // The tuner counts as not composite here, so from input 8 the trial goes to composite.
    const bool composite = video_.input == 5;
    const uint16_t saved3C = shadow3C_, saved00 = mnSet_[0].value;
    const uint16_t try3C = uint16_t(composite ? shadow3C_ & ~0xC0 : shadow3C_ | 0xC0);
    // The trial value goes straight to the chip and mnSet_[0] stays unchanged, so the set remains
    // valid for a later full load. 0x80 * 2 is the address of register 0x00.
    const uint16_t try00 = uint16_t(composite ? saved00 & ~0x8000 : saved00 | 0x8000);
    bool ok =
        WriteShadow(0x3C, shadow3C_, try3C) && codec_.Bridge().ClaimedWrite(0x80 * 2, try00, 2);
    Sleep(100);
    ok = ok && ReadDecoderStatus(0x48, &status);
    // Put back whatever the trial gave, with ok evaluated last so that an earlier failure isn't
    // lost. The status was read before this and still describes the tried input.
    ok = WriteShadow(0x3C, shadow3C_, saved3C) &&
         codec_.Bridge().ClaimedWrite(0x80 * 2, saved00, 2) && ok;
    if (!ok) return kNoAnswer;
    if (status & 0x10) return kNoSignal;
    out[0] = 2;
    out[2] = composite ? 6 : 5;
    return kOk;
}

// Waits (bounded) for a rising edge of the field bit on boards that need it, then lets the
// field sync go.
int32_t CVorlFrontEnd::FieldSyncEnable()
{
    Lock hold(lock_);
    // Bit 0 is cleared in the shadow directly, so the register is written unconditionally at the
    // end.
    shadow3C_ &= ~1u;
    // True when flags 0x8000000 and 0x2000 are both set and 0x8000 is clear.
    if ((codec_.BoardFlags() & 0x800A000) == 0x8002000) {
        // One start time covers both loops, so the low phase and the following rise together get
        // 100 ms. The unsigned difference stays right when the tick count wraps.
        DWORD start = GetTickCount();
        while ((codec_.Bridge().Read(0x110) & 0x20) && GetTickCount() - start < 100) {}
        while (!(codec_.Bridge().Read(0x110) & 0x20) && GetTickCount() - start < 100) {}
        // On a timeout the register isn't written, although the shadow already has the bit
        // cleared.
        if (GetTickCount() - start >= 100) return kNoAnswer;
    }
    return codec_.Bridge().ClaimedWrite(0x3C, shadow3C_, 2) ? kOk : kNoAnswer;
}

// Offsets added to the picture values when "TREL" is set and the standard is NTSC; the tuner
// chip at 0xC0 also takes a decoder register of its own (written while the codec runs).
CVorlFrontEnd::PictureOffsets CVorlFrontEnd::TrelOffsets(bool &ok)
{
    PictureOffsets o{0, 0, 0, 0, 0};
    // For PAL or without "TREL" all offsets are zero and no register is touched.
    if (ReadConfInt("TREL", 0) == 0 || Pal()) return o;
    const bool tuner = video_.input == kTunerInput;
    if (codec_.BoardFlags() & 0x2000) {
        o.hue = tuner ? 7 : 2;
    } else if (codec_.Tuner().Address() == 0xC2) {
        o = tuner ? PictureOffsets{-9, -8, 3, -8, 0} : PictureOffsets{0, 0, 3, -3, 0};
    } else if (codec_.Tuner().Address() == 0xC0) {
        // The register depends on the input, 0x24 on the tuner and the image's initial 0x80
        // elsewhere. ok can only be lowered here, so the caller's earlier result survives.
        if (codec_.Live()) ok = WriteDecoder(0x05, tuner ? 0x24 : 0x80) && ok;
        o = tuner ? PictureOffsets{0, 0, 3, -10, 1} : PictureOffsets{0, 0, 1, -3, 0};
    }
    return o;
}

// The stored picture values of `mask` (with the "TREL" offsets) into the decoder, then the
// 0x3C shadow (written while the codec runs), the tuner's wake message off the tuner input,
// and the bridge's overlay colour word.
bool CVorlFrontEnd::ApplyPicture(uint32_t mask)
{
    // On MN673794 boards the values go into mnSet_ even when the codec is idle, for a later
    // VideoEnable. On the other boards an idle codec gets no decoder writes here, and the values
    // remain in video_ only.
    const bool live = codec_.Live();
    bool ok = true;
    const PictureOffsets off = TrelOffsets(ok);
    if (codec_.BoardFlags() & 0x2000) {
        auto reg = [&](uint8_t r) -> DecoderRegister * {
            for (DecoderRegister &d : mnSet_)
                if (d.reg == r) return &d;
            return nullptr;
        };
        DecoderRegister *r0B = reg(0x0B), *r0C = reg(0x0C);
        if ((mask & 0x10) && r0C) {
            // The field is six bits in two's complement, hence the range -32 to 31: a hue of -5 is
            // stored as 0x3B.
            const int32_t h = Clamp(video_.hue + off.hue, -32, 31);
            r0C->value = uint16_t((r0C->value & ~0x3F) | (h & 0x3F));
            if (h == 0) r0C->value |= 1;  // a zero hue is sent as 1
        }
        if ((mask & 0x20) && r0B)
            r0B->value =
                uint16_t((r0B->value & ~0x1F00) | (uint32_t(video_.saturation) & 0xFF) << 8);
        // Mask 0x33 is standard, input, hue and saturation, the settings that alter one of these
        // three registers.
        if (live && (mask & 0x33))
            for (uint8_t r : {uint8_t(0x00), uint8_t(0x0B), uint8_t(0x0C)})
                if (DecoderRegister *d = reg(r))
                    ok = codec_.Bridge().ClaimedWrite((r | 0x80u) * 2, d->value, 2) && ok;
    } else if (live) {
        if (mask & 0x1000) {
            // Only the low four bits are replaced. 3 gives 5, 7 gives 1, -1 gives 8 and -8 gives
            // 15; zero stays 0.
            const int32_t a = Clamp(video_.aperture, -8, 7);
            const uint8_t low = uint8_t(a > 0 ? 8 - a : a < 0 ? 7 - a : 0);
            ok = WriteDecoder(0x09, uint8_t((decoderImage_[0x09][2] & 0xF0) | low)) && ok;
        }
        if (mask & 0x2000) {
            // Times 5 repeats the two-bit value in both halves of the upper nibble: 2 becomes 1010
            // in binary, so the register's upper half is 0xA0.
            const int32_t v = Clamp(video_.step + off.step, 0, 3);
            ok = WriteDecoder(0xA2, uint8_t((decoderImage_[0xA2][2] & 0x0F) | (v * 5) << 4)) && ok;
        }
        // Brightness is unsigned, 0 to 255. Contrast, hue and saturation are signed bytes, so -1
        // is sent as 0xFF.
        if (mask & 0x4)
            ok = WriteDecoder(0x0A, uint8_t(Clamp(video_.brightness + off.brightness, 0, 255))) &&
                 ok;
        if (mask & 0x8)
            ok =
                WriteDecoder(0x0B, uint8_t(Clamp(video_.contrast + off.contrast, -128, 127))) && ok;
        if (mask & 0x10)
            ok = WriteDecoder(0x0D, uint8_t(Clamp(video_.hue + off.hue, -128, 127))) && ok;
        if (mask & 0x20)
            ok =
                WriteDecoder(0x0C, uint8_t(Clamp(video_.saturation + off.saturation, -128, 127))) &&
                ok;
    }
    // Not tied to a mask bit: callers change this shadow directly and rely on this write to bring
    // it to the card.
    if (live) ok = codec_.Bridge().ClaimedWrite(0x3C, shadow3C_, 2) && ok;
    if (video_.input != kTunerInput && codec_.Tuner().Address() == 0xC2) {
        const uint8_t wake[3] = {0xC2, 0xCE, 0x01};
        ok = codec_.Bridge().SerialWrite(3, wake) && ok;
    }
    // Mask 0x380 covers the three overlay values. They share one register, so a change to one
    // rewrites all three from the store; each is shifted unmasked and has to fit its field.
    if (live && (mask & 0x380)) {
        codec_.Bridge().Write(0x70, video_.overlayBrightness << 24 | video_.overlayContrast << 16 |
                                        video_.overlaySaturation);
        codec_.Bridge().Write(0x100, 0x00400040);
    }
    return ok;
}

// Request 0x101. Boards without the MN673794 serve only the tuner-unit switch (mask 0x20): with
// flag 0x4000 alone, else only on boards with flag 0x10000; anything else there answers 5.
int32_t CVorlFrontEnd::SetLocalDecoderSettings(const LocalDecoderSettings &s)
{
    Lock hold(lock_);
    const bool live = codec_.Live();
    // Modes 0 to 2 only: another would leave register 0x08 without its mode bits.
    if ((s.mask & 0x2) && s.decoderMode > 2) return kNotSupported;
    if (!(codec_.BoardFlags() & 0x2000)) {
        if (codec_.BoardFlags() & 0x4000) {
            if (s.mask & 0x20) {
                mnSettings_.tunerUnit = s.tunerUnit;
                codec_.TunerUnit().Switch();
            }
            return kOk;
        }
        if (!(codec_.BoardFlags() & 0x10000) || !(s.mask & 0x20)) return kNotSupported;
        // Register 0x02 changes at once only if the tuner is selected; otherwise
        // ApplyVideoSettings picks the value at the next switch to it. The switch itself is stored
        // further down, which this path also reaches.
        if (video_.input == kTunerInput && !WriteDecoder(0x02, s.tunerUnit ? 0xC4 : 0xC5))
            return kNoAnswer;
    }
    auto reg = [&](uint8_t r) -> DecoderRegister & {
        for (DecoderRegister &d : mnSet_)
            if (d.reg == r) return d;
        return mnSet_[0];  // every set holds the registers named below
    };
    auto write = [&](uint8_t r) {
        return codec_.Bridge().ClaimedWrite((r | 0x80u) * 2, reg(r).value, 2);
    };
    if (s.mask & 0x1) {
        // An idle codec gets the bit in the shadow only, without a bus access.
        const uint16_t v = uint16_t(s.inUse ? shadow4C_ | 0x2 : shadow4C_ & ~0x2);
        if (!live)
            shadow4C_ = v;
        else if (!WriteShadow(0x4C, shadow4C_, v))
            return kNoAnswer;
    }
    // Registers 0x3C and 0x3D are handled before the mode, because the live write in the mode step
    // sends both. A request without mask 0x2 only stores them, and VideoEnable sends them with the
    // whole set.
    if (s.mask & 0x4) {
        // Bits 13 and 14 belong to the decoder mode.
        DecoderRegister &r3C = reg(0x3C);
        r3C.value = uint16_t((r3C.value & 0x6000) | (s.reg3C & 0x9FFF));
        mnSettings_.reg3C = uint16_t((mnSettings_.reg3C & 0x6000) | (s.reg3C & 0x9FFF));
    }
    if (s.mask & 0x8) mnSettings_.reg3D = reg(0x3D).value = s.reg3D;
    if (s.mask & 0x2) {
        mnSettings_.decoderMode = s.decoderMode;
        DecoderRegister &r08 = reg(0x08), &r3C = reg(0x3C);
        // The same rule as in LoadDecoderRegisters: the low six bits are 0x24 for mode 1 and 0x20
        // for modes 0 and 2. The two places must agree, or a change of standard would alter the
        // mode.
        r08.value = uint16_t((r08.value & ~0x3F) | (s.decoderMode == 1 ? 0x24 : 0x20));
        r3C.value = uint16_t(s.decoderMode == 2 ? r3C.value | 0x6000 : r3C.value & ~0x6000);
        if (live && !(write(0x08) && write(0x3C) && write(0x3D))) return kNoAnswer;
    }
    // Sent even while the codec is idle. The choice isn't kept in mnSettings_, so the next
    // LoadDecoderRegisters returns the register to the table's 0x40F1.
    if (s.mask & 0x10) {
        reg(0x16).value = s.reg16Switch ? 0x80F1 : 0x40F1;
        if (!write(0x16)) return kNoAnswer;
    }
    if (s.mask & 0x20) {
        // Stored before Switch() is called, since that passes on the front end's switch value
        // rather than an argument.
        mnSettings_.tunerUnit = s.tunerUnit;
        const uint8_t m1[3] = {0x24, 0x01, 0x4B}, m2[3] = {0x24, 0x05, 0x00};
        const uint8_t on[3] = {0x24, 0x00, 0x10}, off[3] = {0x24, 0x00, 0x00},
                      cut[3] = {0x24, 0x00, 0x40};
        codec_.Bridge().SerialWrite(3, m1);
        codec_.Bridge().SerialWrite(3, m2);
        // Switching on sends 0x10 and then 0x00 to the same register, switching off a single 0x40.
        // Only these messages decide the result; the two set-up messages before them are not
        // checked.
        const bool ok =
            s.tunerUnit ? codec_.Bridge().SerialWrite(3, on) && codec_.Bridge().SerialWrite(3, off)
                        : codec_.Bridge().SerialWrite(3, cut);
        // The unit takes the switch before ok is examined, so it follows the stored value even if
        // the serial messages failed.
        codec_.TunerUnit().Switch();
        if (!ok) return kNoAnswer;
    }
    return kOk;
}

// The value is written on failure too. Callers must test the result first, because a zero would
// pass for a signal in register 0x48 and for a lock in 0x46.
bool CVorlFrontEnd::ReadDecoderStatus(uint16_t reg, uint16_t *value)
{
    uint32_t v = 0;
    const bool ok = codec_.Bridge().ClaimedRead((reg | 0x80u) * 2, &v, 2);
    *value = uint16_t(v);
    return ok;
}

// MN673794: register 0x46 bit 15 clear is a lock; a set bit is read once more after 100 ms.
bool CVorlFrontEnd::DecoderLocked()
{
    uint16_t v = 0;
    if (!ReadDecoderStatus(0x46, &v)) return false;
    if (!(v & 0x8000)) return true;
    // An unlocked decoder thus costs the caller an extra 100 ms, while a locked one answers at
    // once.
    Sleep(100);
    return ReadDecoderStatus(0x46, &v) && !(v & 0x8000);
}

// Reads the decoder only, without the lock: the tuner asks while it holds its own.
bool CVorlFrontEnd::SignalLocked()
{
    if (codec_.BoardFlags() & 0x2000) return DecoderLocked();
    uint8_t point[2] = {0x42, 0x1F}, status = 0;
    if (!codec_.Bridge().SerialWrite(2, point) || !codec_.Bridge().SerialRead(0x43, &status))
        return false;
    // Stricter than the test in DetectVideoInput: bit 5 must also fit the standard that is set. A
    // status of 0xA1 is a lock under NTSC but not under PAL, which needs 0x81.
    return (status & 0xE3) == (Pal() ? 0x81 : 0xA1);
}

}  // namespace zorbin
