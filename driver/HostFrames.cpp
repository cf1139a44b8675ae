/*
 * Plays client frames from the common buffer through a looping command list. DescribeHostFrame
 * puts timing codes and blanking round the picture bytes, and BuildCommandList writes the list,
 * whose four ring slots CHostFrameRing repoints while it plays. Queue fills slots and starts
 * output at the fourth frame or the last one; FrameDone expects one call per frame played and
 * moves the ring on, into starvation or through the drain. The ring takes no lock, so its callers
 * must keep these calls apart.
 */
#include "HostFrames.h"
#include "RegisterWindow.h"
#include "ZorbinInterface.h"
#include <cstring>

namespace zorbin {

namespace {

// XY bytes for F V H = 000 to 111 (with the BT.656 protection bits).
const uint8_t kXy[8] = {0x80, 0x9D, 0xAB, 0xB6, 0xC7, 0xDA, 0xEC, 0xF1};

struct PairCodes {
    uint32_t lastPair;  // rows up to this pair
    uint8_t firstEav, firstSav, secondEav, secondSav;
};

// Rows must stay in rising order of lastPair, because the first row that reaches the pair wins.
const PairCodes kNtsc[] = {{1, 0xF1, 0xEC, 0xB6, 0xAB},
                           {2, 0xF1, 0xEC, 0xF1, 0xEC},
                           {17, 0xB6, 0xAB, 0xF1, 0xEC},
                           {261, 0x9D, 0x80, 0xDA, 0xC7},
                           {262, 0x9D, 0x80, 0xF1, 0xEC}};
const PairCodes kPal[] = {{0, 0xF1, 0xEC, 0xB6, 0xAB},
                          {1, 0xF1, 0xEC, 0xF1, 0xEC},
                          {23, 0xB6, 0xAB, 0xF1, 0xEC},
                          {311, 0x9D, 0x80, 0xDA, 0xC7},
                          {312, 0xB6, 0xAB, 0xF1, 0xC7}};

}  // namespace

void HostFrameCodes(const HostFrameGeometry &g, uint32_t line, uint8_t *eav, uint8_t *sav)
{
    uint32_t pair = line / 2;
    bool firstOfPair = (line % 2 == 0) != g.secondFieldFirst;
    const PairCodes *row = g.pal ? kPal : kNtsc;
    size_t rows = g.pal ? sizeof kPal / sizeof *kPal : sizeof kNtsc / sizeof *kNtsc;
    const PairCodes *p = &row[rows - 1];
    for (size_t i = 0; i < rows; ++i)
        if (pair <= row[i].lastPair) {
            p = &row[i];
            break;
        }
    *eav = firstOfPair ? p->firstEav : p->secondEav;
    *sav = firstOfPair ? p->firstSav : p->secondSav;
}

void DescribeHostFrame(uint8_t *frame, const HostFrameGeometry &g)
{
    for (uint32_t line = 0; line < 2 * g.pairs; ++line) {
        uint8_t *l = frame + size_t(line) * g.pitch, eav, sav;
        HostFrameCodes(g, line, &eav, &sav);
        uint8_t *p = l + 1440;
        p[0] = 0xFF, p[1] = 0, p[2] = 0, p[3] = eav;
        // Fills the gap between the two codes. At pitch 1716 this is 134 byte pairs, offsets 1444
        // to 1711, with SAV at 1712. Adding 724 instead of subtracting it keeps a small pitch from
        // wrapping the unsigned bound.
        for (uint32_t w = 0; w + 724 < g.pitch / 2; ++w) p[4 + 2 * w] = 0x80, p[5 + 2 * w] = 0x10;
        p = l + g.pitch - 4;
        p[0] = 0xFF, p[1] = 0, p[2] = 0, p[3] = sav;
    }
}

// The fields interleave, so their start addresses lie one pitch apart. The first field's address
// goes in word 1 of its block, the second's in word 2; SlotAddress depends on this layout.
void HostFieldBlocks(uint32_t *first, uint32_t *second, uint32_t a, const HostFrameGeometry &g)
{
    uint32_t W = g.pitch, E = g.Size();
    bool f = g.secondFieldFirst;
    const uint32_t tail[7] = {0x40000010, 0x90000138, 0x20400040, 0x90000138,
                              0x20500040, 0x20000100, 0x00000100};
    first[0] = second[0] = 0x9000030C;
    first[1] = f ? a + W : a;
    first[2] = a + E + 1;
    first[3] = a + E;
    second[1] = a + E + 1;
    second[2] = f ? a : a + W;
    second[3] = a + E;
    memcpy(first + 4, tail, sizeof tail);
    memcpy(second + 4, tail, sizeof tail);
}

void BuildCommandList(uint32_t *list, uint32_t B, uint32_t A, const uint32_t ring[4],
                      const HostFrameGeometry &g)
{
    const uint32_t header[5] = {0x80000000, B + kCommandListOffset + 0x14, 0x90000140, 0x80000000,
                                0x50000000};
    memcpy(list, header, sizeof header);
    // The lead-in is 5 + 3 x 22 = 71 words, or 0x11C bytes, which must equal kRingOffset. Four
    // ring slots of 28 words and the closing two make 185, the room list needs.
    uint32_t *w = list + 5;
    for (int i = 0; i < 3; ++i, w += 22) HostFieldBlocks(w, w + 11, A, g);
    for (int k = 0; k < 4; ++k) {
        HostFieldBlocks(w, w + 11, ring[k], g);
        const uint32_t end[6] = {
            0x82000000, B + kCommandListOffset + 8, 0x90000140, 0x40004000, 0x60000000, 0x25000000};
        memcpy(w + 22, end, sizeof end);
        w += 28;
    }
    w[0] = 0x80000000;
    w[1] = B + kCommandListOffset + kRingOffset;
}

// Recovers a frame address from the list by undoing HostFieldBlocks, so the geometry must not have
// changed since the slot was written. Indexes are even: 4 means slot 2.
uint32_t CHostFrameRing::SlotAddress(uint32_t index) const
{
    return list_[kRingOffset / 4 + (index / 2) * 28 + (geometry_.secondFieldFirst ? 2 : 1)] -
           (geometry_.secondFieldFirst ? geometry_.Size() + 1 : 0);
}

void CHostFrameRing::WriteSlot(uint32_t index, uint32_t a)
{
    uint32_t *block = list_ + kRingOffset / 4 + (index / 2) * 28;
    HostFieldBlocks(block, block + 11, a, geometry_);
}

int32_t CHostFrameRing::Queue(uint32_t a, bool last)
{
    if (state_ == kIdle) {
        uint32_t ring[4];
        for (int k = 0; k < 4; ++k) ring[k] = busBase_ + kHostFrameOffset + k * kHostFrameStride;
        BuildCommandList(list_, busBase_, a, ring, geometry_);
        state_ = kListBuilt;
    }
    WriteSlot(write_, a);
    write_ += 2;
    ++count_;
    // The engine is kicked only after the slot holds the new frame, or it would go on with the old
    // one.
    if (state_ == kStarved) {
        state_ = kRunning;
        hooks_.kick();
    }
    if (write_ == 8) {
        write_ = 0;
        if (state_ == kListBuilt) {
            // A failed start is reported (the frame stays queued, the state stays 0).
            int32_t r = hooks_.startEncoding();
            if (r != kOk) return r;
            state_ = kRunning;
        }
    }
    if (last) {
        // Points the free slots at the last frame. If the second frame is the last and none has
        // played, slots 4 and 6 are rewritten. A full ring has write_ equal to read_ and needs
        // nothing.
        for (uint32_t i = write_; i != read_; i = (i + 2) % 8) WriteSlot(i, a);
        if (state_ == kListBuilt) {
            int32_t r = hooks_.startEncoding();
            if (r != kOk) return r;
        }
        if (state_ == kListBuilt || state_ == kRunning) state_ = kDraining;
    }
    return kOk;
}

void CHostFrameRing::FrameDone()
{
    if (state_ == kListBuilt) return;
    if (state_ == kFinished || state_ == kIdle) {
        hooks_.kick();
        return;
    }
    // index is the newest queued slot. Both are taken before read_ advances.
    uint32_t index = write_ == 0 ? 6 : write_ - 2, finished = read_;
    read_ = (read_ + 2) % 8;
    if (state_ == kDraining) {
        if (replaying_ || finished == index) {
            // The last frame has played; it plays on until the tail is over.
            if (replaying_) ++replayed_;
            replaying_ = true;
            // With a tail of 3, the stop comes on the third completion after the last frame's own.
            if (replayed_ >= tail_) {
                hooks_.stopStream();
                state_ = kFinished;
            }
        } else if (read_ == index) {
            uint32_t a = SlotAddress(index);
            for (uint32_t i = 0; i < 8; i += 2)
                if (i != index) WriteSlot(i, a);
        }
    } else if (write_ == read_) {
        // No kick follows in this state: the engine waits until Queue brings a frame or DrainNow
        // takes over.
        state_ = kStarved;
    }
    if (state_ != kStarved) hooks_.kick();
    hooks_.giveBack();
}

bool CHostFrameRing::DrainNow()
{
    if (state_ == kDraining) return true;
    if ((state_ != kRunning && state_ != kStarved) || count_ == 0) return false;
    uint32_t index = write_ == 0 ? 6 : write_ - 2, a = SlotAddress(index);
    if (state_ == kStarved) {
        // The newest frame has played and the engine waits after it: every other slot
        // replays it, and the tail starts now.
        for (uint32_t i = 0; i < 8; i += 2)
            if (i != index) WriteSlot(i, a);
        state_ = kDraining;
        replaying_ = true;
        hooks_.kick();
        return true;
    }
    for (uint32_t i = write_; i != read_; i = (i + 2) % 8) WriteSlot(i, a);
    state_ = kDraining;
    return true;
}

uint32_t HostLinePitch(int value, uint32_t fallback, uint32_t pairs)
{
    // 1448 is 1440 picture bytes plus two 4-byte codes. With 313 pairs, 1728 just fits the stride
    // and 1730 does not. The 64-bit product can't overflow.
    if (value <= 0 || value % 2 || value < 1448 || uint64_t(value) * pairs * 2 > kHostFrameStride)
        return fallback;
    return uint32_t(value);
}

int32_t StartFrameOutput(CRegisterWindow &b, uint32_t B, const HostFrameGeometry &g,
                         uint32_t boardFlags)
{
    uint32_t W = g.pitch, E = g.Size();
    b.Write(0xFC, 0x04100400);
    if (boardFlags & 0x20000) b.ClaimedWrite(76, 0, 2);
    b.Write(0x30, B + kHostFrameOffset + (g.secondFieldFirst ? W : 0));
    b.Write(0x34, B + kHostFrameOffset + 1 + E);
    b.Write(0x38, B + kHostFrameOffset + E);
    b.Write(0x3C, 2 * W);
    b.Write(0x40, 4);
    b.Write(0x44, (g.pairs - 1) << 16 | (W - 1));
    b.Write(0x50, 0x45000000);
    b.Write(0x54, 0xA0000000);
    b.Write(0x58, 0xC0000604);
    b.Write(0x100, 0x07100710);
    b.Write(0xFC, 0x00100010);
    CRegisterWindow::WaitMs(1);
    return kOk;
}

int32_t StopFrameOutput(CRegisterWindow &b, uint32_t boardFlags, uint16_t savedChip76,
                        const std::function<void()> &eventSourceOff)
{
    if (!(b.Read(0xDC) & 0x10000000)) return kOk;
    eventSourceOff();
    b.Write(0x100, 0xC0008000);
    CRegisterWindow::WaitMs(200);
    int n = 0;
    // Gives up after 0x10000 reads, before register 0xFC or chip register 76 is touched.
    while ((b.Read(0x100) & 0x8000) && ++n < 0x10000) {}
    if (n >= 0x10000) return kNoAnswer;
    b.Write(0xFC, 0x20000000);
    uint32_t v = b.Read(0xFC);
    // Clears bit 0x400 unless bit 0x40 or 0x20 is set: 0x04100410 ends as 0x04100000, but
    // 0x04100450 as 0x04100440.
    uint32_t high = (v & 0x60) ? v >> 8 : ((v >> 16) << 8) | ((v >> 8) & 0xFB);
    b.Write(0xFC, high << 8 | (v & 0xEF) | 0x04100000);
    if (boardFlags & 0x20000) b.ClaimedWrite(76, savedChip76, 2);
    CRegisterWindow::WaitMs(1);
    return kOk;
}

}  // namespace zorbin
