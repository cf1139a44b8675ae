// Host frame engine: interlaced 4:2:2 frames from the client in the common buffer, with their
// BT.656 timing codes, played to the encoder by the board's bus-master engine from a command
// list (at common buffer offset 0xC000) through a ring of four frame blocks.
#pragma once
#include <cstdint>
#include <functional>

namespace zorbin {

class CRegisterWindow;

constexpr uint32_t kHostFrameOffset = 0x100000;  // frame k at + k * kHostFrameStride
constexpr uint32_t kHostFrameStride = 0x108180;  // one 1728 x 313 x 2 frame
constexpr uint32_t kCommandListOffset = 0xC000;
constexpr uint32_t kCommandListWords = 185;
constexpr uint32_t kRingOffset = 0x11C;  // first ring block, bytes from the list

// Frame geometry: W bytes per line, L line pairs; PAL 1728 x 313, NTSC 1716 x 263.
struct HostFrameGeometry {
    uint32_t pitch = 1716;
    uint32_t pairs = 263;
    bool pal = false;
    bool secondFieldFirst =
        false;  // field order flag: the frame's first line is the second field's
    uint32_t Size() const { return pitch * pairs * 2; }
    uint32_t ActiveOffset() const { return pitch * (pal ? 48 : 40); }
};

// The EAV and SAV XY bytes of each line of a frame (lines in memory order).
void HostFrameCodes(const HostFrameGeometry &g, uint32_t line, uint8_t *eav, uint8_t *sav);
// Writes the timing codes and the horizontal blanking of every line; the 1440-byte picture
// area of each line is left as it is.
void DescribeHostFrame(uint8_t *frame, const HostFrameGeometry &g);
// The 11-word field blocks of a frame at bus address a (first, second field).
void HostFieldBlocks(uint32_t *first, uint32_t *second, uint32_t a, const HostFrameGeometry &g);
// The whole command list: lead-in from the first queued frame A, ring frames D[0..3].
void BuildCommandList(uint32_t *list, uint32_t busBase, uint32_t firstFrame, const uint32_t ring[4],
                      const HostFrameGeometry &g);

// The four-block ring and its states; the owner supplies the hardware and stream steps.
class CHostFrameRing {
public:
    enum State {
        kListBuilt = 0,
        kRunning = 1,
        kStarved = 2,
        kDraining = 3,
        kFinished = 4,
        kIdle = 5
    };
    struct Hooks {
        std::function<void()> kick;
        std::function<int32_t()> startEncoding;  // runs the start frame output step
        std::function<void()> stopStream;        // stream 7 stop (op 1)
        std::function<void()> giveBack;          // oldest filled record back as empty
    };

    CHostFrameRing(uint32_t *list, uint32_t busBase, const HostFrameGeometry &geometry, Hooks hooks)
        : list_(list), busBase_(busBase), geometry_(geometry), hooks_(std::move(hooks))
    {}

    // Queues the frame at bus address a; last = the client's last frame.
    int32_t Queue(uint32_t a, bool last);
    void FrameDone();
    // Treats the newest queued frame as the last one (a client stop before the client marked
    // one): the ring then drains by itself. False when nothing is left to drain.
    bool DrainNow();
    // Frames the engine replays the last frame for before stream 7 is stopped, so that the
    // encoder's reordering delay has passed the last frame (2 x M + 1).
    void SetTail(uint32_t frames) { tail_ = frames; }
    void Reset()
    {
        state_ = kIdle, read_ = write_ = 0, count_ = 0, replayed_ = 0, replaying_ = false;
    }
    int State() const { return state_; }
    uint32_t ReadIndex() const { return read_; }
    uint32_t WriteIndex() const { return write_; }
    uint32_t Count() const { return count_; }
    void SetGeometry(const HostFrameGeometry &g) { geometry_ = g; }

private:
    // Rewrites words 1 to 3 of both field blocks of ring slot index/2.
    void WriteSlot(uint32_t index, uint32_t a);
    uint32_t SlotAddress(uint32_t index) const;

    uint32_t *list_;
    uint32_t busBase_;
    HostFrameGeometry geometry_;
    Hooks hooks_;
    int state_ = kIdle;
    uint32_t read_ = 0, write_ = 0, count_ = 0;
    uint32_t tail_ = 0, replayed_ = 0;
    bool replaying_ = false;
};

// The line pitch of an ini value: even, room for the picture area and both timing codes, and
// a frame that fits its slot of the common buffer; anything else gives the default.
uint32_t HostLinePitch(int value, uint32_t fallback, uint32_t pairs);

// Register programming of the engine's start and stop (0 or 19). savedChip76 is written back
// to chip register 76 at the stop on boards with flag 0x20000.
int32_t StartFrameOutput(CRegisterWindow &b, uint32_t busBase, const HostFrameGeometry &g,
                         uint32_t boardFlags);
int32_t StopFrameOutput(CRegisterWindow &b, uint32_t boardFlags, uint16_t savedChip76,
                        const std::function<void()> &eventSourceOff);

}  // namespace zorbin
