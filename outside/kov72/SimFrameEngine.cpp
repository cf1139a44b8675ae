// The simulated board's host frame engine: it walks the command list that the library builds
// in the DMA buffer, plays one frame per frame period, checks the BT.656 timing codes of every
// line it plays and hands each played frame to the encoder chip.
//
// Command words as this engine reads them:
//   0x80000000 a        jump to a
//   0x82000000 a        jump to a when a stop is requested (0x100 bit 15)
//   0x9000CCII w...     write CC words to the registers from offset II x 4 (0x100 masked)
//   0x20000100          transfer one field: 0x30 (first field) or 0x34 (second field) holds
//                       its start, the other holds frame end + 1; 0x38 is the frame end
//   0x60000000          raise the frame-done event 0x10000000
//   0x25000000          wait until 0x100 bit 14 is clear (the library's kick)
//   0x50000000          end
// Any other word is a transfer detail that takes no action here.
#include "SimBoard.h"
#include <cstring>

namespace kov72 {

namespace {

const uint32_t kStatusFailed = 0xC0000001;

// XY byte of a timing code: 1 F V H P3 P2 P1 P0 with the BT.656 protection bits.
uint8_t TimingCode(unsigned f, unsigned v, unsigned h)
{
    return uint8_t(0x80 | f << 6 | v << 5 | h << 4 | (v ^ h) << 3 | (f ^ h) << 2 | (f ^ v) << 1 |
                   (f ^ v ^ h));
}

// F and V of the first and second line of line pair `pair` (EAV; SAV the same except where
// noted): the library's frame layout of 263 (NTSC) or 313 (PAL) line pairs.
void ExpectedCodes(bool pal, uint32_t pair, bool second, uint8_t &eav, uint8_t &sav)
{
    struct Row {
        uint32_t last;
        unsigned f1, v1, f2, v2;
    };
    static const Row ntsc[] = {
        {1, 1, 1, 0, 1}, {2, 1, 1, 1, 1}, {17, 0, 1, 1, 1}, {261, 0, 0, 1, 0}, {262, 0, 0, 1, 1}};
    static const Row palRows[] = {
        {0, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {23, 0, 1, 1, 1}, {311, 0, 0, 1, 0}, {312, 0, 1, 1, 1}};
    const Row *rows = pal ? palRows : ntsc;
    const Row *r = &rows[4];
    for (int i = 0; i < 5; ++i)
        if (pair <= rows[i].last) {
            r = &rows[i];
            break;
        }
    unsigned f = second ? r->f2 : r->f1, v = second ? r->v2 : r->v1;
    eav = TimingCode(f, v, 1);
    // PAL's last line starts the next frame's active video.
    sav = (pal && pair == 312 && second) ? TimingCode(1, 0, 0) : TimingCode(f, v, 0);
}

}  // namespace

uint32_t SimBoard::HostFramesPlayed()
{
    return LockedCopy(hostTotal_);
}

uint32_t SimBoard::BadTimingCodes()
{
    return LockedCopy(badCodes_);
}

bool SimBoard::FrameEngineRunning()
{
    return LockedCopy(engineRunning_);
}

uint16_t SimBoard::LocalRegister4C()
{
    return LockedCopy(board4C_);
}

void SimBoard::FailWait()
{
    if (!wait_.ov) {
        failNextWait_ = true;
        return;
    }
    failNextWait_ = false;
    OVERLAPPED *ov = wait_.ov;
    wait_ = EventWait();
    ov->InternalHigh = 0;
    ov->Internal = kStatusFailed;
    SetEvent(ov->hEvent);
}

void SimBoard::PlayField(bool second)
{
    uint32_t pitch = (regs_[0x44 / 4] & 0xFFFF) + 1, pairs = (regs_[0x44 / 4] >> 16) + 1;
    uint32_t size = pitch * pairs * 2, end = regs_[0x38 / 4],
             start = regs_[(second ? 0x34 : 0x30) / 4];
    uint32_t base = end - size;
    if (pitch < 1448 || base < busBase_ || end - busBase_ > kDmaSize || start < base ||
        start + pitch > end) {
        ++badCodes_;
        return;
    }
    bool pal = pairs == 313;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t *line = dma_ + (start - busBase_) + size_t(i) * 2 * pitch;
        uint8_t eav, sav;
        ExpectedCodes(pal, i, second, eav, sav);
        const uint8_t *e = line + 1440, *s = line + pitch - 4;
        if (e[0] != 0xFF || e[1] || e[2] || e[3] != eav || s[0] != 0xFF || s[1] || s[2] ||
            s[3] != sav)
            ++badCodes_;
    }
    if (!second) return;
    ++hostTotal_;
    uint32_t display = hostPlayed_++;
    // Kept whether or not the chip runs yet: its run command may come after the first frame.
    if (hostPictures_.size() >= 64) return;
    // Macroblock averages of the active picture (4:2:2, Cb Y Cr Y) at the coded size.
    const uint8_t *frame = dma_ + (base - busBase_) + size_t(pitch) * (pal ? 48 : 40);
    unsigned lines = pal ? 576 : 480, cols = format_.width / 16, rows = format_.height / 16;
    if (!cols || !rows) return;
    std::vector<uint8_t> mb(size_t(cols) * rows * 3);
    for (unsigned my = 0; my < rows; ++my)
        for (unsigned mx = 0; mx < cols; ++mx) {
            unsigned x0 = mx * 720 / cols, x1 = (mx + 1) * 720 / cols, y0 = my * lines / rows,
                     y1 = (my + 1) * lines / rows;
            uint32_t y = 0, cb = 0, cr = 0, n = 0;
            for (unsigned py = y0; py < y1; ++py)
                for (unsigned px = x0 & ~1u; px + 1 < x1 + 1; px += 2) {
                    const uint8_t *q = frame + size_t(py) * pitch + px * 2;
                    cb += q[0], y += q[1] + q[3], cr += q[2], ++n;
                }
            uint8_t *v = &mb[(size_t(my) * cols + mx) * 3];
            v[0] = uint8_t(n ? y / (2 * n) : 16);
            v[1] = uint8_t(n ? cb / n : 128);
            v[2] = uint8_t(n ? cr / n : 128);
        }
    hostPictures_[display].swap(mb);
}

// One command; false when the engine waits or has ended (or, with stopBeforeField, would
// start the next field).
bool SimBoard::EngineStep(bool &framePlayed, bool stopBeforeField)
{
    if (enginePc_ < busBase_ || enginePc_ - busBase_ + 64 > kDmaSize) {
        engineRunning_ = false;
        ++badCodes_;
        return false;
    }
    const uint32_t *w = reinterpret_cast<const uint32_t *>(dma_ + (enginePc_ - busBase_));
    uint32_t op = w[0];
    if (op == 0x80000000) {
        enginePc_ = w[1];
    } else if (op == 0x82000000) {
        bool stop = (regs_[0x100 / 4] & 0x8000) && !config_.Has("framestop");
        enginePc_ = stop ? w[1] : enginePc_ + 8;
    } else if ((op >> 28) == 9) {
        uint32_t count = (op >> 8) & 0xF, first = (op & 0xFF) * 4;
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t reg = (first + 4 * j) & 0x1FC;
            uint32_t &r = regs_[reg / 4];
            r = reg == 0x100 ? ((r & ~(w[1 + j] >> 16)) | (w[1 + j] & (w[1 + j] >> 16) & 0xFFFF))
                             : w[1 + j];
        }
        enginePc_ += 4 * (1 + count);
    } else if (op == 0x20000100) {
        if (stopBeforeField) return false;
        uint32_t end = regs_[0x38 / 4];
        bool second = regs_[0x30 / 4] == end + 1;
        PlayField(second);
        if (second) framePlayed = true;
        enginePc_ += 4;
    } else if (op == 0x60000000) {
        if (config_.Has("lostdone") && ++frameDones_ == 12)
            FailWait();
        else
            RaiseEvent(0x10000000);
        enginePc_ += 4;
    } else if (op == 0x25000000) {
        if (regs_[0x100 / 4] & 0x4000) return false;
        enginePc_ += 4;
    } else if (op == 0x50000000) {
        engineRunning_ = false;
        return false;
    } else {
        enginePc_ += 4;
    }
    return true;
}

void SimBoard::RunFrameEngine()
{
    uint32_t fc = regs_[0xFC / 4];
    double period = format_.pal ? 40.0 : 1001.0 / 30.0, now = NowMs();
    if (!engineRunning_) {
        if (!engineArmed_ || !(fc & 0x10) || !(fc & 0x2000) || config_.Has("framestart")) return;
        engineArmed_ = false;
        engineRunning_ = true;
        enginePc_ = regs_[0x108 / 4];
        hostPlayed_ = 0;
        hostPictures_.clear();
        nextEngineMs_ = now + period;
    }
    if (!(fc & 0x10)) {
        engineRunning_ = false;
        return;
    }
    for (int frames = 0; frames < 4 && engineRunning_ && nextEngineMs_ <= now; ++frames) {
        bool played = false;
        int guard = 0;
        while (!played && ++guard < 1000 && EngineStep(played, false)) {}
        if (!played) {
            if (guard >= 1000) engineRunning_ = false;  // a list that never plays a frame
            break;
        }
        // Up to the wait after the frame (frame done is raised on the way).
        bool ignored = false;
        while (++guard < 1000 && EngineStep(ignored, true)) {}
        nextEngineMs_ += period;
    }
    if (nextEngineMs_ < now - period) nextEngineMs_ = now;
}

}  // namespace kov72
