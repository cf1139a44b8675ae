/*
 * Drives an encoder chip through local-bus registers: a register window reaches the chip's memory,
 * and a mailbox in that memory carries commands. Prepare sends the parameters and writes the DMA
 * program, so it has to precede Run, which starts the transfers; OnEvent then answers the chip's
 * status. DeliverChunk hands the ring's slots to the session's video stream one after another.
 * ParseOutput turns records of a 36-byte header and a payload into elementary video, and
 * TakeHeader and StampPictures carry the time stamps across. Record and scanner state survives
 * between calls, so Run clears it through ResetOutput.
 */
#include "MpegVideoEncoder.h"
#include "EncodeParams.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "ZunMux.h"
#include "MpegConstants.h"
#include <cstdio>
#include <cstring>
#include <vector>

namespace zorbin {

namespace {
// Bounds each wait by a number of polls, not by time, so a silent chip ends in a failure instead
// of an endless loop.
const int kPolls = 0x10000;
// The ring's 0xC0000 bytes hold 32 slots of 24576, the number BuildProgram lays out. Sixteen units
// of 1536 fill a slot; eight fill half of it.
const uint32_t kSlotBytes = 24576, kUnitBytes = 1536;
} // namespace

// Bus address and mapped pointer name the same memory. The transfer program lies at its start and
// has to stay below the ring at 0x10000.
void CMpegVideoEncoder::SetWindows(uint32_t dmaBus, uint8_t *dmaMapped)
{
    dmaBus_ = dmaBus;
    dmaMapped_ = dmaMapped;
    ringStart_ = dmaBus + 0x10000;
    ringEnd_ = dmaBus + 0xD0000;
    position_ = ringStart_;
}

bool CMpegVideoEncoder::Reg(uint32_t reg, uint32_t value)
{
    return codec_->Bridge().LocalWrite(reg, value, 2);
}

// Modes 3 and 4 can be entered only from 2, so callers pass through idle first. A mode_ of 0 means
// the chip has not been touched yet, and reset is written before anything else.
bool CMpegVideoEncoder::SetMode(uint32_t m)
{
    CRegisterWindow &b = codec_->Bridge();
    if (mode_ == 0) {
        if (!Reg(0, 1))
            return false;
        mode_ = 1;
    }
    if (m == mode_)
        return true;
    uint32_t word;
    switch (m) {
    case 1: word = 1; break;
    case 2: word = (mode_ == 1 || mode_ == 3) ? 0 : 0x20; break;
    case 3: if (mode_ != 2) return false; word = 2; break;
    case 4: if (mode_ != 2) return false; word = 0x10; break;
    default: return false;
    }
    if (!Reg(0, word | 0x0C))
        return false;
    if (m == 1) {
        mode_ = 1;
        return true;
    }
    // The low two status bits confirm the switch: 0 for idle, 2 for download, 1 for parameter
    // access. On a timeout mode_ keeps its former value.
    uint32_t want = m == 2 ? 0 : m == 3 ? 2 : 1, status = 0;
    for (int i = 0; i < kPolls; ++i) {
        if (!b.LocalRead(6, &status, 2))
            return false;
        if ((status & 3) == want) {
            mode_ = m;
            return true;
        }
    }
    return false;
}

// Addresses count 16-bit words and have 17 bits: 0x1309A puts 1 in register 14 and 0x309A in
// register 12. The address is set once for both data words, so the code relies on the chip to step
// it.
bool CMpegVideoEncoder::WriteMemory(uint32_t address, uint16_t low, uint16_t high)
{
    return Reg(14, address >> 16 & 1) && Reg(12, address & 0xFFFF) && Reg(16, low) && Reg(16, high);
}

bool CMpegVideoEncoder::ReadMemory(uint32_t address, uint16_t *low, uint16_t *high)
{
    CRegisterWindow &b = codec_->Bridge();
    uint32_t l = 0, h = 0;
    if (!Reg(14, address >> 16 & 1) || !Reg(12, address & 0xFFFF) || !b.LocalRead(16, &l, 2) || !b.LocalRead(16, &h, 2))
        return false;
    *low = uint16_t(l);
    *high = uint16_t(h);
    return true;
}

// Mailbox words 0 and 1 are status, 2 the index, 3 the command, 4 and 5 the values. Bit 0x8000 of
// the second status word must be set before a command goes in and drops once the chip has dealt
// with it; 0x4000 then means refusal.
bool CMpegVideoEncoder::Command(uint16_t cmd, uint16_t index, uint16_t value, uint16_t value2, uint16_t *answer)
{
    uint16_t s0 = 0, s1 = 0;
    if (!WriteMemory(2, 0, 0))
        return false;
    int i = 0;
    for (; i < kPolls; ++i)
        if (ReadMemory(0, &s0, &s1) && (s1 & 0x8000))
            break;
    // The values go in before the command word, so the chip does not see a new command with old
    // values.
    if (i == kPolls || !WriteMemory(4, value, value2) || !WriteMemory(2, index, cmd))
        return false;
    for (i = 0; i < kPolls; ++i)
        if (ReadMemory(0, &s0, &s1) && !(s1 & 0x8000))
            break;
    if (i == kPolls || !ReadMemory(0, &s0, &s1) || (s1 & 0x4000))
        return false;
    if (answer) {
        uint16_t hi;
        if (!ReadMemory(4, answer, &hi))
            return false;
    }
    return true;
}

// Needs idle mode, since SetMode refuses download from elsewhere. After a 12-byte header come
// records of type, address and count, each checked against the remaining bytes before its body is
// used.
int32_t CMpegVideoEncoder::LoadMicrocode(const char *path)
{
    if (!SetMode(3))
        return kNoAnswer;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return kCannotOpenFile;
    DWORD size = GetFileSize(f, nullptr), got = 0;
    std::vector<uint8_t> data(size == INVALID_FILE_SIZE ? 0 : size);
    BOOL read = data.empty() || ReadFile(f, data.data(), size, &got, nullptr);
    CloseHandle(f);
    // Five bytes are compared, so the zero after the four characters has to be in the file too.
    if (!read || got != data.size() || data.size() < 12 || memcmp(data.data(), ".ve3", 5) != 0)
        return kInvalidArgument;
    uint32_t flags;
    memcpy(&flags, data.data() + 8, 4);
    if (!(flags & 0x8000))
        return kInvalidArgument;
    auto u16 = [&](size_t at) { return uint16_t(data[at] | data[at + 1] << 8); };
    size_t pos = 12;
    while (pos < data.size()) {
        if (data.size() - pos < 6)
            return kInvalidArgument;
        uint16_t type = u16(pos), address = u16(pos + 2), count = u16(pos + 4);
        pos += 6;
        // A count of 3 means 12 body bytes for type 1 and 6 for types 2 and 4. Only types 1 and 2
        // are written to the chip; other bodies are stepped over.
        size_t body = type == 1 ? count * 4u : (type == 2 || type == 4) ? count * 2u : 0;
        if (data.size() - pos < body)
            return kInvalidArgument;
        if (type == 1 || type == 2) {
            // Each entry takes two chip words, hence the doubled address: 0x10 becomes 0x4020 for
            // type 1 and 0x0420 for type 2, whose second word is written as zero.
            uint32_t start = ((type == 1 ? 0x4000u : 0x0400u) + 2u * address) & 0xFFFF;
            if (!Reg(14, 0) || !Reg(12, start))
                return kNoAnswer;
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t lo = type == 1 ? u16(pos + 4 * i) : u16(pos + 2 * i);
                uint16_t hi = type == 1 ? u16(pos + 4 * i + 2) : 0;
                if (!Reg(16, lo) || !Reg(16, hi))
                    return kNoAnswer;
            }
        }
        pos += body;
    }
    if (!SetMode(1) || !SetMode(2) || !Reg(2, 0x8000))
        return kNoAnswer;
    return kOk;
}

// Needs units_ set. The longest form is 65 + 32 * 289 + 2 = 9315 words, or 37260 bytes, which
// stays below offset 0xC000, the address Run gives to register 0x108.
void CMpegVideoEncoder::BuildProgram()
{
    auto *w = reinterpret_cast<uint32_t *>(dmaMapped_);
    uint32_t base = dmaBus_, n = 0;
    for (uint32_t v : {0x80000000u, base + 20, 0x90000140u, 0x08000000u, 0x50000000u})
        w[n++] = v;
    if ((codec_->FrontEnd().Local3C() & 1) && (codec_->BoardFlags() & 0x2000)) {
        for (uint32_t v : {0x90000140u, 0x20000000u, 0x84400000u, base + 28})
            w[n++] = v;
        // The six steps name addresses from offset 0xBFFE down to 0xBFF4, just under 0xC000, so
        // they touch neither the program words nor the ring.
        for (uint32_t k = 0; k < 6; ++k)
            for (uint32_t v : {0x9000011Fu, 0x03C80000u, 0x90000120u, 0x00050182u + 2 * k, 2u, 0x40000002u,
                               0x20000002u, 0xA0000121u, base + 0xBFFE - 2 * k})
                w[n++] = v;
        w[n++] = 0x90000140;
        w[n++] = 0x20002000;
    }
    for (uint32_t s = 0; s < 32; ++s) {
        uint32_t slot = ringStart_ + s * kSlotBytes;
        for (uint32_t i = 0; i < units_; ++i) {
            // Bus address of the block's own sixth word, 0x84400000, which takes it as operand.
            // With n = 5 that is base + 40. It depends on n, so it must be computed before n
            // advances.
            uint32_t self = base + 4 * (n + 5);
            uint32_t block[18] = {0x80200000, base + 8, 0x28240000, 0x90000140, 0x20000000, 0x84400000, self,
                0x9000011F, 0x03C80000, 0x90000122, slot + i * kUnitBytes, 0x90000120, 0x0C01001C, 2,
                0x40000002, 0x20000002, 0x90000140, 0x20002000};
            memcpy(w + n, block, sizeof block);
            n += 18;
        }
        w[n++] = 0x60000000;
    }
    // The closing pair names base + 20, the word after the five-word lead, so the program goes
    // round the slots again without repeating the lead.
    w[n++] = 0x80000000;
    w[n++] = base + 20;
}

// The order of modes matters: the two fixed memory words are written in download mode, the
// commands go out in parameter access, and both are reached through idle. The chip is left in mode
// 4.
int32_t CMpegVideoEncoder::Prepare(int e)
{
    CRegisterWindow &b = codec_->Bridge();
    if (codec_->EnableSource(1, 0x40) != kOk)
        return kSystemFailure;
    b.EnableInterrupt(0x40);
    if (!SetMode(1) || !SetMode(2) || !SetMode(3))
        return kNoAnswer;
    const FrameParamBlock &fp = codec_->Params().Frame();
    if (!WriteMemory(34, uint16_t(((fp.pictureWord2 & 3) << 2) | (fp.pictureWord1 & 3)), 0) ||
        !WriteMemory(0x1309A, 0, 0xC0))
        return kNoAnswer;
    if (e == 0) {
        uint16_t lo, hi;
        uint32_t ctl = 0;
        if (!ReadMemory(64, &lo, &hi) || !WriteMemory(64, lo & ~0x200, hi) || !b.LocalRead(8, &ctl, 2) ||
            !Reg(8, ctl | 0x30))
            return kNoAnswer;
    }
    if (!SetMode(2) || !SetMode(4))
        return kNoAnswer;
    uint32_t rate = 0;
    {
        // The lock keeps the command list from changing while it is sent; it is released before
        // the closing commands.
        Lock hold(codec_->Params().ParameterLock());
        for (const EncoderCommand &c : codec_->Params().Commands()) {
            if (!Command(c.command, c.index, c.value, c.value2))
                return kNoAnswer;
            // A non-zero value2 takes precedence over value, and the last matching command in the
            // list decides.
            if (c.command == 0x8002 && c.index == 50)
                rate = c.value2 ? c.value2 : c.value;
        }
    }
    // A rate of 4999 gives 8 units, or 12288 bytes a chunk, and 5000 gives 16. Smaller chunks keep
    // a slow stream from waiting long for delivery. A list without the rate command leaves 0 and
    // so 8 units.
    units_ = rate < 5000 ? 8 : 16;
    uint16_t limit = codec_->Params().Video().frameLimit;
    // The two words differ only in bit 0x40, which is clear when a frame limit is set.
    uint16_t w = limit ? 0xEF9E : 0xEFDE;
    if (!Command(0x8008, w, w, w) || !Command(0x8003, 0, 0xA000, 0))
        return kNoAnswer;
    if (limit ? !(Command(0x8002, 96, limit, 0) && Command(0x8003, 0, 0x1C3A, 0)) : !Command(0x8003, 0, 0, 0))
        return kNoAnswer;
    BuildProgram();
    return kOk;
}

// The -1 values tell TakeHeader that there is no earlier stamp to compare with. Clearing
// lastBuffer_ keeps a stamp from reaching a buffer of the previous run.
void CMpegVideoEncoder::ResetOutput()
{
    headerHeld_ = payloadLeft_ = awaitingStamp_ = 0;
    headerBad_ = pictureTest_ = false;
    scanState_ = 0;
    timeBase_ = kNoTimeStamp;
    for (auto &p : pending_)
        p[0] = p[1] = kNoTimeStamp;
    previousPts_ = previousDts_ = -1;
    ptsOffset_ = dtsOffset_ = 0;
    produced_ = secondCount_ = 0;
    vobuHeaders_ = 0;
    driftCorrection_ = 0;
    lastBuffer_ = nullptr;
}

// With e equal to 1 and session option 0x40, the transfers are armed but the start command is left
// to RunNow, and runState_ stays 1.
int32_t CMpegVideoEncoder::Run(int e)
{
    CRegisterWindow &b = codec_->Bridge();
    uint32_t bits = e ? 0x8000000 : 0x18000000;
    if (codec_->EnableSource(1, bits) != kOk)
        return kSystemFailure;
    ResetOutput();
    // The output position restarts with the transfer program's first slot.
    position_ = ringStart_;
    // The program addresses are in place before the write to 0xFC, which sets the transfers going.
    b.Write(0x104, dmaBus_);
    b.Write(0xC4, 0);
    if (e == 0) {
        b.Write(0x108, dmaBus_ + 0xC000);
        b.Write(0xC8, 0);
    }
    b.EnableInterrupt(bits);
    b.Write(0xFC, e ? 0x10001000 : 0x30003000);
    runState_ = 1;
    if (e == 1 && (codec_->Session()->Option() & 0x40))
        return kOk;
    if (!Command(0x8001, 0, 0, 0))
        return kNoAnswer;
    runState_ = 2;
    return kOk;
}

// Does nothing unless Run left the start pending. State 2 is set only after status bit 0x400
// appears, so after a timeout another call sends the command again.
int32_t CMpegVideoEncoder::RunNow()
{
    if (runState_ != 1)
        return kOk;
    if (!Command(0x8001, 0, 0, 0))
        return kNoAnswer;
    uint16_t s0, s1;
    for (int i = 0; i < kPolls; ++i) {
        if (!ReadMemory(0, &s0, &s1))
            return kNoAnswer;
        if (s1 & 0x400) {
            runState_ = 2;
            return kOk;
        }
    }
    return kNoAnswer;
}

// A failed step is noted in the result but does not end the sequence, so the transfer is switched
// off and runState_ cleared whatever the chip answers.
int32_t CMpegVideoEncoder::Halt()
{
    CRegisterWindow &b = codec_->Bridge();
    if (!(b.Read(0xDC) & 0x8000040))
        return kOk;
    // The frame-done source stays on: the stop of frame output that follows tests it.
    codec_->DisableSource(0x8000040);
    b.DisableInterrupt(0x8000040);
    int32_t result = kOk;
    // Without a frame limit the code waits 200 ms and then for bit 0x800 to drop before it
    // switches the transfer off.
    if (!codec_->Params().Video().frameLimit) {
        b.Write(0x100, 0x08000800);
        CRegisterWindow::WaitMs(200);
        int i = 0;
        for (; i < kPolls && (b.Read(0x100) & 0x800); ++i) {
        }
        if (i == kPolls)
            result = kNoAnswer;
    }
    b.Write(0xFC, 0x10000000);
    if (!Command(0x8004, 0, 0, 0) || !Command(0x8003, 0, 0x9C38, 0))
        result = kNoAnswer;
    runState_ = 0;
    return result;
}

// Stops at the first entry it does not know and still returns kOk, so a caller has to compare done
// with count: an unknown third entry gives 2. From idle it enters parameter access and goes back
// afterwards.
int32_t CMpegVideoEncoder::ReadParameters(uint32_t count, EncoderCommand *entries, uint32_t *done)
{
    bool fromIdle = mode_ == 2;
    if (fromIdle && !SetMode(4))
        return kNoAnswer;
    uint32_t n = 0;
    bool ok = true;
    for (; n < count && ok; ++n) {
        EncoderCommand &e = entries[n];
        // Reads one chip word at base + offset; the address travels in the value word of
        // the read command and the answer comes back in it.
        auto read = [&](uint16_t offset, uint16_t &out) {
            // After one failed read the later ones are skipped, and their outputs keep the zero
            // they began with.
            ok = ok && Command(0xC002, 0, uint16_t(e.base + offset), 0, &out);
            return out;
        };
        uint16_t w = 0, w2 = 0;
        bool base256 = e.base == 256;
        if (e.command == 0x8003) {
            e.value = read(91, w);
        } else if (e.command != 0x8002) {
            break;
        } else if (e.index == 0) {
            e.value = read(5, w);
        } else if (e.index == 32) {
            e.value = (read(0, w) >> 12) & 3;
        } else if (e.index == 33) {
            e.value = read(1, w);
        } else if (e.index == 34) {
            e.value = read(2, w);
            e.value2 = read(3, w2);
        } else if (e.index == 48) {
            uint16_t first = 0, second = 0;
            e.value = read(13, w);
            read(4, first);
            read(16, second);
            // Packs three fields: bits 0-7 from first, bits 8-9 from bits 12-13 of second, and the
            // upper byte of first from bit 10 on. With first 0x0512 and second 0x3000 the result
            // is 0x1712.
            e.value2 = uint16_t((first & 0xFF) | ((second >> 4) & 0x300) | ((first >> 8) << 10));
        } else if (e.index == 49) {
            e.value = (read(11, w) >> 3) & 1;
        } else if (e.index == 50) {
            e.value = read(12, w);
            e.value2 = read(17, w2);
        } else if (e.index == 51) {
            e.value = read(14, w);
        } else if (e.index >= 64 && e.index <= 68) {
            e.value = read(uint16_t(6 + e.index - 64), w);
        } else if (e.index >= 80 && e.index <= 83) {
            // Each index owns two adjacent words: 82 reads offsets 22 and 23.
            e.value = read(uint16_t(18 + 2 * (e.index - 80)), w);
            e.value2 = read(uint16_t(19 + 2 * (e.index - 80)), w2);
        } else if (e.index == 84) {
            e.value = read(26, w);
            e.value2 = read(27, w2);
        } else if (e.index == 96) {
            e.value = read(base256 ? 87 : 88, w);
        } else if (e.index == 97) {
            e.value = read(base256 ? 85 : 89, w);
            e.value2 = read(base256 ? 86 : 90, w2);
        } else {
            break;
        }
    }
    // A failed read has already been counted by the loop's increment, while a break has not, hence
    // the subtraction only on failure.
    if (done)
        *done = ok ? n : n - 1;
    if (fromIdle && (!SetMode(1) || !SetMode(2)))
        ok = false;
    return ok ? kOk : kNoAnswer;
}

// The bridge is claimed only for reading the status. Bit 0x1 ends the handling with a failure
// before the 0x40 branch, so no chunk is delivered then.
int32_t CMpegVideoEncoder::OnEvent()
{
    CRegisterWindow &b = codec_->Bridge();
    uint32_t status = 0;
    uint16_t s0 = 0, s1 = 0;
    if (!b.Claim())
        return kNoAnswer;
    bool ok = b.LocalRead(4, &status, 2) && ReadMemory(0, &s0, &s1);
    b.Release();
    if (!ok)
        return kNoAnswer;
    if (s1 & 0x1000)
        Command(0x8005, 0, 0, 0);
    CVorlSession *s = codec_->Session();
    if ((s1 & 0x1000) && codec_->Params().Frame().underflowNotify)
        s->RaiseEvent(1, 9, nullptr, nullptr);
    if (s1 & 0x20)
        s->RaiseEvent(1, 10, nullptr, nullptr);
    if (s1 & 0x1) {
        s->RaiseEventWord(1, 7, kNoAnswer);
        return kSystemFailure;
    }
    // The chip has finished: after the halt, the slot at the current position is still handed on.
    if (s1 & 0x40) {
        Halt();
        return DeliverChunk();
    }
    return kOk;
}

// The position moves on by a whole slot even with 8 units, with no stream attached or after an
// error, because it has to keep step with the transfer program.
int32_t CMpegVideoEncoder::DeliverChunk()
{
    uint8_t *at = dmaMapped_ + (position_ - dmaBus_);
    int32_t r = kOk;
    if (CVorlDataStream *v = codec_->Session()->VideoOutput()) {
        r = v->AcceptChunk(at, units_ * kUnitBytes);
        if (r == kPumpIdle)
            r = kOk;
    }
    position_ += kSlotBytes;
    if (position_ >= ringEnd_)
        position_ = ringStart_;
    return r;
}

// Takes a header only if it looks like a video PES header with a zero length field and a PTS.
// Without a DTS, the PTS serves as both.
void CMpegVideoEncoder::TakeHeader()
{
    const uint8_t *h = header_;
    bool dts = (h[7] & 0xC0) == 0xC0, pts = (h[7] & 0xC0) == 0x80 || dts;
    headerBad_ = !(h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0xE0 && h[4] == 0 && h[5] == 0 &&
                   pts && h[8] == 27);
    if (headerBad_)
        return;
    const uint8_t *len = dts ? h + 20 : h + 16;
    // A 17-bit count of four-byte words: bytes FE 01 00 give 256 words, or 1024 bytes.
    payloadLeft_ = ((len[0] & 1u) << 16 | len[1] << 8 | len[2]) * 4;
    int64_t p = mpeg::ReadTimeStamp(h + 9), d = dts ? mpeg::ReadTimeStamp(h + 14) : p;
    const int64_t wrap = int64_t(1) << 33, half = int64_t(1) << 32;
    // Reordered pictures make the PTS step back a little, so only a jump of more than half the
    // 33-bit range counts as a wrap. After 2^33 - 3000, a value of 600 becomes 2^33 + 600; a late
    // picture from before the wrap takes the offset off again.
    if (previousPts_ >= 0 && p < previousPts_ - half)
        ptsOffset_ += wrap;
    else if (previousPts_ >= 0 && p > previousPts_ + half)
        ptsOffset_ -= wrap;
    // DTS rises in record order, so any fall is a wrap.
    if (previousDts_ >= 0 && d < previousDts_)
        dtsOffset_ += wrap;
    previousPts_ = p;
    previousDts_ = d;
    p += ptsOffset_;
    d += dtsOffset_;
    // The first DTS becomes time zero for the run.
    if (timeBase_ == kNoTimeStamp)
        timeBase_ = d;
    // The second slot serves a header that arrives while the first picture's start code has not
    // been found yet.
    int slot = pending_[0][0] == kNoTimeStamp ? 0 : 1;
    pending_[slot][0] = p - timeBase_;
    pending_[slot][1] = d - timeBase_;
}

// Alternates between collecting a header and copying its payload; either may be split over calls.
// It returns when the input is used up, the buffer is full or an end is reached. A 6000-byte
// payload in a 4096-byte buffer leaves 1904 in payloadLeft_ for the next buffer.
void CMpegVideoEncoder::ParseOutput(const uint8_t *&data, uint32_t &size, BufferDescriptor *b, bool stopping)
{
    // Without a codec (the load probe) there is no frame limit, session or drift.
    uint16_t limit = codec_ ? codec_->Params().Video().frameLimit : 0;
    uint32_t m = codec_ && codec_->Params().Video().m ? codec_->Params().Video().m : 1;
    CVorlSession *s = codec_ ? codec_->Session() : nullptr;
    while (size) {
        if (payloadLeft_ == 0) {
            if (headerHeld_ == 0 && limit && produced_ == limit) {
                b->flags |= 0x2;
                return;
            }
            uint32_t take = 36 - headerHeld_ < size ? 36 - headerHeld_ : size;
            memcpy(header_ + headerHeld_, data, take);
            headerHeld_ += take;
            data += take;
            size -= take;
            if (headerHeld_ < 36)
                return;
            headerHeld_ = 0;
            TakeHeader();
            // The next record can only be found through this header's length, so the rest of the
            // input is dropped.
            if (headerBad_) {
                if (s)
                    s->RaiseEvent(1, 5, nullptr, nullptr);
                data += size;
                size = 0;
                return;
            }
            // A stop waits for a multiple of m pictures: with m = 3 and 7 produced, two more are
            // taken before the end flag is set.
            if (stopping && produced_ % m == 0) {
                b->flags |= 0x2;
                data += size;
                size = 0;
                return;
            }
            ++produced_;
            ++awaitingStamp_;
            pictureTest_ = true;
            if (s && s->Mux() && (s->Option() & 0x8))
                CorrectDrift();
            continue;
        }
        if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 &&
            (data[3] == 0xB3 || (data[3] == 0 && pictureTest_))) {
            const bool direct = s && s->Mux() && (s->MultiplexerFlags() & 0x1);
            const uint32_t gops = direct ? s->DvdGopsPerVobu() : 0;
            pictureTest_ = false;
            uint32_t mark = 0x1000;
            if (gops && data[3] == 0xB3) {
                // DVD form: every gops-th sequence header opens a video object unit, which
                // starts a buffer of its own.
                if (vobuHeaders_ >= gops) {
                    // The sequence header has not been consumed, so the next call meets it again
                    // with the count at 0 and opens the unit in an empty buffer.
                    vobuHeaders_ = 0;
                    b->flags |= 0x200;
                    if (b->length)
                        return;
                }
                if (vobuHeaders_ == 0) {
                    mark = 0x100 | 0x400;
                    uint32_t room = s->Mux()->PacketCapacity(0xE0, zorbin::kBufferUnitStart);
                    if (b->length == 0 && room < b->capacity)
                        b->capacity = room;
                }
                ++vobuHeaders_;
            }
            b->flags |= mark;
            // The multiplexer's stream clock counts access units by their sizes.
            if (direct && b->sizeCount < 16)
                b->sizes[b->sizeCount++] = payloadLeft_;
        }
        uint32_t room = b->capacity - b->length;
        uint32_t n = payloadLeft_ < size ? payloadLeft_ : size;
        if (n > room)
            n = room;
        if (n == 0)
            return;
        memcpy(b->data + b->length, data, n);
        // Has to run before lastBuffer_ changes, because a start code may have begun in the buffer
        // before this one.
        StampPictures(data, n, lastBuffer_ != b ? lastBuffer_ : nullptr, b);
        lastBuffer_ = b;
        b->length += n;
        data += n;
        size -= n;
        payloadLeft_ -= n;
        if (b->length == b->capacity)
            return;
    }
}

// Audio and video drift: when the software audio path has produced more time (in frames)
// than the pictures, beyond the accumulated correction by more than the frame parameters'
// drift limit, the video time base moves back by the difference.
void CMpegVideoEncoder::CorrectDrift()
{
    const uint32_t limit = uint32_t(codec_->Params().Frame().driftLimit);
    if (limit == 0xFFFFFFFFu || timeBase_ == kNoTimeStamp)
        return;
    // The comparisons come before the subtraction, which is unsigned and would wrap if the audio
    // were behind.
    const uint32_t a = codec_->SoftAudioPictures();
    if (a <= produced_ || a - produced_ <= driftCorrection_)
        return;
    const uint32_t g = a - produced_ - driftCorrection_;
    if (g <= limit)
        return;
    // With audio at 130, 100 pictures, 10 already corrected and a limit of 15, g is 20. At 25
    // frames a second the base moves back 72000 ticks, and stamps from the next header on grow by
    // that much.
    driftCorrection_ += g;
    timeBase_ -= int64_t(g) * int64_t(90000 / codec_->FrontEnd().FrameRate());
}

void CMpegVideoEncoder::StampPictures(const uint8_t *bytes, uint32_t n, BufferDescriptor *previous, BufferDescriptor *current)
{
    if (!awaitingStamp_) {
        scanState_ = 0;
        return;
    }
    for (uint32_t i = 0; i < n && awaitingStamp_; ++i) {
        uint8_t c = bytes[i];
        // scanState_ counts the matched bytes of 00 00 01 00.
        if (scanState_ < 2)
            scanState_ = c == 0 ? scanState_ + 1 : 0;
        else if (scanState_ == 2)
            scanState_ = c == 1 ? 3 : (c == 0 ? 2 : 0);
        else {
            bool hit = c == 0;
            scanState_ = c == 0 ? 1 : 0;
            if (!hit)
                continue;
            --awaitingStamp_;
            int slot = pending_[0][0] != kNoTimeStamp ? 0 : 1;
            // The code's fourth byte is at i, so an i below 3 means that it began in the previous
            // buffer, which then gets the stamp.
            BufferDescriptor *target = (i < 3 && previous) ? previous : current;
            // A buffer keeps the stamp of its first picture; later ones are discarded, but their
            // slot is freed all the same.
            if (target->pts == kNoTimeStamp) {
                target->pts = pending_[slot][0];
                target->dts = pending_[slot][1];
            }
            pending_[slot][0] = pending_[slot][1] = kNoTimeStamp;
        }
    }
}

} // namespace zorbin
