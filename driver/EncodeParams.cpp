/*
 * Stores masked video, frame and audio settings and turns the video ones into a list of encoder
 * commands. SetDefaults fills the blocks and the list; later calls overwrite only the fields whose
 * mask bits are set and rebuild the commands that depend on them. New commands go through Merge,
 * which replaces a matching entry in place, so the list keeps the order of first insertion. The
 * lock covers the list, not the stored blocks.
 */
#include "EncodeParams.h"

namespace zorbin {

void CEncodeParams::Merge(EncoderCommand e)
{
    // Bit 0x0800 is forced into this word whatever the caller passes: 0x0048 is stored as 0x0848.
    if (e.command == 0x8002 && e.index == 0) e.value |= 0x0800;
    for (EncoderCommand &c : commands_) {
        // For 0x8002 each index is a separate entry; any other command has one entry, so a new one
        // replaces the old even if its index differs.
        if (c.command == e.command && (e.command != 0x8002 || c.index == e.index)) {
            c.index = e.index;
            c.value = e.value;
            c.value2 = e.value2;
            return;
        }
    }
    commands_.push_back(e);
}

bool CEncodeParams::AddCommand(uint32_t command, uint32_t index, uint32_t value, uint32_t value2)
{
    Lock hold(lock_);
    // Arguments are cut to 16 bits here, so higher bits are dropped without an error.
    Merge({0, uint16_t(command), uint16_t(index), uint16_t(value), uint16_t(value2)});
    return true;
}

int32_t CEncodeParams::MergeCommands(uint32_t count, const EncoderCommand *entries, uint32_t *taken)
{
    // One lock spans the whole batch, so Commands can't copy a half-merged one. Among duplicates
    // the last entry wins.
    Lock hold(lock_);
    for (uint32_t i = 0; i < count; ++i) Merge(entries[i]);
    if (taken) *taken = count;
    return 0;
}

std::list<EncoderCommand> CEncodeParams::Commands()
{
    Lock hold(lock_);
    return commands_;
}

uint16_t CEncodeParams::IndexZeroWord() const
{
    // MPEG type 1 uses a fixed word and ignores the coding word, low delay and maximum rate.
    // Otherwise 0x48 with low delay and a maximum rate gives 0x2948.
    if (video_.mpegType == 1) return 0x0C00;
    uint16_t w = uint16_t(video_.codingWord) | 0x0800;
    if (video_.lowDelay) w |= 0x0100;
    if (video_.maxBitRate) w |= 0x2000;
    return w;
}

bool CEncodeParams::SetGop(uint32_t m, uint32_t n)
{
    // Zero is refused before it can divide or make n - 1 wrap; no command is added then.
    if (m == 0 || n == 0) return false;
    // For m = 3 and n = 15, q is 14 / 3 = 4, so index 64 gets 2, index 65 gets 4 and index 68 gets
    // 15 - 12 - 1 = 2. The last value is (n - 1) modulo m, so it can't go negative.
    uint32_t q = (n - 1) / m;
    return AddCommand(0x8002, 64, m - 1, 0) && AddCommand(0x8002, 65, q, 0) &&
           AddCommand(0x8002, 66, 0, 0) && AddCommand(0x8002, 67, 0, 0) &&
           AddCommand(0x8002, 68, n - q * m - 1, 0);
}

namespace {
// Index 98 aspect code and index 99 display width for the stored aspect.
void AspectCommands(const VideoEncodeBlock &v, bool ntsc, uint32_t &code, uint32_t &width)
{
    uint32_t w = v.width;
    if (v.mpegType != 1) {
        if (v.aspect == 512) {
            code = 2;
            width = w == 720 ? 540 : 270;
        } else {
            // Aspect 32 gives code 2 and the full width; 48 gives code 3 and three quarters, 540
            // for a width of 720.
            code = v.aspect >> 4;
            width = v.aspect == 48 ? w * 3 / 4 : w;
        }
    } else if (v.aspect == 32) {
        code = ntsc ? 12 : 8;
        width = w;
    } else {
        code = ntsc ? 6 : 3;
        width = v.aspect == 48 ? w * 3 / 4 : v.aspect == 512 ? (w == 720 ? 540 : 270) : w;
    }
}
}  // namespace

int32_t CEncodeParams::SetVideoEncode(const VideoEncodeBlock &b, uint32_t standard)
{
    bool ok = true;
    uint32_t m = b.mask;
    // Handled first because the words for indexes 0, 50 and 51 and command 0x800A are built from
    // these stored values.
    if (m & 0x200) {
        video_.maxBitRate = b.maxBitRate;
        video_.index51High = b.index51High;
    }
    if (m & (0x1 | 0x2 | 0x1000 | 0x200)) {
        if (m & 0x1) {
            video_.mpegType = b.mpegType;
            // Type 1 forces the picture switch to 1, which is why index 32 is sent again below.
            // Mask bit 0x4 in the same block can still override it.
            if (b.mpegType == 1) video_.pictureSwitch = 1;
        }
        if (m & 0x2) video_.codingWord = b.codingWord;
        if (m & 0x1000) video_.lowDelay = b.lowDelay;
        ok &= AddCommand(0x8002, 0, IndexZeroWord(), 0);
        if (m & 0x1) ok &= AddCommand(0x8002, 32, video_.pictureSwitch, 0);
    }
    if (m & 0x4) {
        video_.pictureSwitch = b.pictureSwitch;
        ok &= AddCommand(0x8002, 32, video_.pictureSwitch, 0);
        ok &= video_.pictureSwitch ? AddCommand(0x8002, 34, 0x16CB, 0x038B)
                                   : AddCommand(0x8002, 34, 0x3F4C, 0x1BDC);
    }
    if (m & (0x8 | 0x10)) {
        if (m & 0x8) {
            video_.hOffset = b.hOffset;
            video_.vOffset = b.vOffset;
        }
        if (m & 0x10) {
            video_.width = b.width;
            video_.height = b.height;
        }
        // Depends on the type and picture switch stored above, so those steps must come first. A
        // vertical offset of 32 yields 2 with divisor 16 and 1 with 32.
        uint32_t d = (video_.mpegType == 1 || video_.pictureSwitch) ? 16 : 32;
        // ((width / 16) << 8) + height / 16: the default 720 x 480 gives 0x2D1E.
        ok &= AddCommand(0x8002, 48, ((video_.width / 16u) << 8) + video_.height / 16u,
                         ((video_.hOffset / 4u) << 8) + video_.vOffset / d);
    }
    if (m & 0x20) {
        video_.index49 = b.index49;
        ok &= AddCommand(0x8002, 49, b.index49, 0);
    }
    if (m & (0x40 | 0x200)) {
        if (m & 0x40) video_.bitRate = b.bitRate;
        ok &= AddCommand(0x8002, 50, video_.bitRate, video_.maxBitRate);
    }
    if (m & (0x80 | 0x200)) {
        if (m & 0x80) video_.vbvSize = b.vbvSize;
        // Packs two bytes: a high part of 1 and a size of 112 give 0x0170.
        ok &= AddCommand(0x8002, 51, (video_.index51High & 0xFF) << 8 | (video_.vbvSize & 0xFF), 0);
    }
    if (m & 0x100) {
        video_.m = b.m;
        video_.n = b.n;
        ok &= SetGop(b.m, b.n);
    }
    if (m & 0x400) video_.frameLimit = b.frameLimit;
    if (m & 0x800) {
        video_.aspect = b.aspect;
        uint32_t code, width;
        // Reads the type and size already updated by this call, so a block that changes size and
        // aspect together gets the new width.
        AspectCommands(video_, standard == 1, code, width);
        ok &= AddCommand(0x8002, 98, code, 0);
        ok &= AddCommand(0x8002, 99, width, video_.height);
    }
    ok &= AddCommand(0x800A, video_.maxBitRate ? 0x200 : 0, 0, 0);
    // A failure doesn't undo anything: the other fields and commands of the block stay applied.
    return ok ? 0 : 20;
}

bool CEncodeParams::SetFrameParams(const FrameParamBlock &b, uint32_t standard)
{
    bool notice = false;
    if (b.mask & 0x1) {
        frame_.pictureWord1 = b.pictureWord1;
        frame_.pictureWord2 = b.pictureWord2;
    }
    if (b.mask & 0x4) {
        frame_.pictureSwitch = b.pictureSwitch;
        bool sif = (video_.width == 352 && video_.height == 240 && standard == 1) ||
                   (video_.width == 352 && video_.height == 288 && standard == 3);
        // For the two 352-wide formats the list is left alone. Otherwise only bit 0x8000 of the
        // index 0 word changes, 0x0848 becoming 0x8848; the result is true in both cases.
        if (!sif) {
            Lock hold(lock_);
            for (EncoderCommand &c : commands_)
                if (c.command == 0x8002 && c.index == 0)
                    c.value = b.pictureSwitch ? (c.value | 0x8000) : (c.value & 0x7FFF);
        }
        notice = true;
    }
    if (b.mask & 0x8) frame_.driftLimit = b.driftLimit;
    if (b.mask & 0x10) frame_.underflowNotify = b.underflowNotify;
    return notice;
}

void CEncodeParams::SetAudioEncode(const AudioEncodeBlock &b)
{
    // Mask bit i copies the i-th 32-bit value counted from layer, so the order of these seven
    // adjacent members must match the mask bits.
    uint32_t *dst = &audio_.layer;
    const uint32_t *src = &b.layer;
    for (int i = 0; i < 7; ++i)
        if (b.mask & (1u << i)) dst[i] = src[i];
    if (b.mask & ~0x7Fu) audio_.emphasis = b.emphasis;
}

void CEncodeParams::SetDefaults(uint32_t standard)
{
    video_ =
        VideoEncodeBlock{0x1FF7, 2, 0x48, 0, 0, 0, 720, 480, 0, 10000, 112, 3, 15, 0, 0, 0, 32, 0};
    frame_ = FrameParamBlock{0x1F, 2, 2, 200, 0, standard == 1 ? 9 : 8, 0, 0};
    audio_ = AudioEncodeBlock{0xFF, 2, 0, 192000, 0, 0, 0, 0, 0};
    {
        // The inner scope releases the lock before AddCommand takes it for each entry.
        Lock hold(lock_);
        commands_.clear();
    }
    // After the clear, this sequence fixes the list order, since later changes edit entries in
    // place. The values match the blocks above: coding word 0x48 gives 0x0848, for instance.
    AddCommand(0x8000, standard == 1 ? 2 : 3, 0, 0);
    AddCommand(0x8002, 0, 0x0848, 0);
    AddCommand(0x8002, 32, 0, 0);
    AddCommand(0x8002, 34, 0x3F4C, 0x1BDC);
    AddCommand(0x8002, 48, 0x2D1E, 0);
    AddCommand(0x8002, 49, 0, 0);
    AddCommand(0x8002, 50, 10000, 0);
    AddCommand(0x8002, 51, 112, 0);
    SetGop(3, 15);
    AddCommand(0x8002, 98, 2, 0);
    AddCommand(0x8002, 99, 720, 480);
    AddCommand(0x800A, 0, 0, 0);
}

}  // namespace zorbin
