// Resumable pack/PES state machine over chunks of any size and alignment. It never keeps a
// pointer into an earlier chunk: only counters, a 4-byte carry and a pending skip.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace dvk {

// Cursor over the chunk in hand with what survives between chunks.
class CChunkCursor {
public:
    void Clear()
    {
        carry_ = 0;
        carryCount_ = 0;
        pendingSkip_ = 0;
        window_ = 0;
        windowCount_ = 0;
    }
    void SetChunk(uint8_t *p, size_t n)
    {
        cur_ = p;
        end_ = p + n;
    }
    // Applies the pending skip; false when the chunk is used up.
    bool Settle()
    {
        if (pendingSkip_) {
            size_t left = size_t(end_ - cur_);
            if (pendingSkip_ >= left) {
                pendingSkip_ -= left;
                cur_ = end_;
                return false;
            }
            cur_ += pendingSkip_;
            pendingSkip_ = 0;
        }
        return cur_ < end_;
    }
    bool ReadByte(uint8_t &b)
    {
        if (!Settle()) return false;
        b = *cur_++;
        return true;
    }
    // Big-endian field of n <= 4 bytes; a field cut by the chunk end waits in the carry.
    bool ReadField(int n, uint32_t &v)
    {
        while (carryCount_ < n) {
            uint8_t b;
            if (!ReadByte(b)) return false;
            carry_ = carry_ << 8 | b;
            ++carryCount_;
        }
        v = carry_;
        carry_ = 0;
        carryCount_ = 0;
        return true;
    }
    void Skip(uint64_t n) { pendingSkip_ += n; }
    // Moves just past the next 00 00 01; bytes of a prefix cut by the chunk end are kept.
    bool FindStartCode()
    {
        if (!Settle()) return false;
        while (cur_ < end_) {
            window_ = window_ << 8 | *cur_++;
            if (++windowCount_ >= 3 && (window_ & 0xFFFFFF) == 1) {
                windowCount_ = 0;
                return true;
            }
        }
        return false;
    }
    uint8_t *Current() const { return cur_; }
    size_t Remaining() const { return size_t(end_ - cur_); }
    void Advance(size_t n) { cur_ += n; }
    void Unread() { --cur_; }  // only right after a ReadByte within the same chunk

private:
    uint8_t *cur_ = nullptr;
    uint8_t *end_ = nullptr;
    uint32_t carry_ = 0;
    int carryCount_ = 0;
    uint64_t pendingSkip_ = 0;
    uint32_t window_ = 0;
    int windowCount_ = 0;
};

enum RunResult { kRunGo = 0, kRunStop = 1, kRunBad = 2 };

// Receiver of the payload runs. Strict receivers (the description scan) treat packs of the
// other kind and bad MPEG-1 packet headers as a malformed chunk; others skip the packet.
class IPsRunSink {
public:
    virtual ~IPsRunSink() = default;
    virtual bool Strict() const = 0;
    // Whether packets of this class (0xC0, 0xE0, 0xBD) are parsed or skipped by their length.
    virtual bool WantClass(uint8_t cls) const = 0;
    // A payload run; first marks the packet's first run. Returns a RunResult.
    virtual int OnRun(uint8_t cls, uint8_t sub, bool first, uint8_t *p, size_t n, int64_t pts,
                      int64_t dts) = 0;
    // The 7-byte LPCM header of a packet's first run: bytes to drop after it, or < 0 malformed.
    virtual int OnLpcmHeader(const uint8_t *header) = 0;
};

class CPsStateMachine {
public:
    explicit CPsStateMachine(IPsRunSink *sink) : sink_(sink) { Reset(); }
    void Reset();
    // Parses the chunk; kOk, or kBadStream when a strict sink found it malformed (the rest of
    // the chunk is dropped, the next chunk starts with a start code search).
    int Process(uint8_t *data, size_t length);
    bool Stopped() const { return stopped_; }

private:
    enum State {
        SEARCH = 0,
        CODE = 1,
        PACK = 2,
        STUFFING = 5,
        SYSTEM = 6,
        SKIP_PACKET = 19,
        LENGTH = 20,
        FIRST = 21,
        FLAGS = 22,
        HDRLEN = 23,
        PTS2 = 24,
        DTS2 = 25,
        PAYLOAD = 26,
        M1_STUFF = 27,
        M1_STD = 28,
        PTS1 = 29,
        DTS1 = 30,
        SUBID = 40,
        SUBSKIP = 41,
        LPCMHDR = 42,
    };
    bool Take(uint8_t &b);      // one byte of the packet, false when none left or chunk ended
    int ReadStamp(bool mpeg2);  // 1 complete, 0 more data, -1 malformed
    void SkipPacket();
    int Deliver();
    int M1Marker(uint8_t b);

    IPsRunSink *sink_;
    CChunkCursor c_;
    int state_ = SEARCH;
    bool abort_ = false;
    bool stopped_ = false;
    int packKind_ = 0;  // strict sinks: 1 MPEG-1, 2 MPEG-2 packs seen so far
    uint8_t cls_ = 0, sub_ = 0;
    bool first_ = true;        // next run is the packet's first
    bool subPending_ = false;  // private stream 1 sub-stream header still to read
    int64_t left_ = 0;         // PES packet bytes still to consume
    int64_t hdrLeft_ = 0;      // MPEG-2 PES header data bytes still to consume
    uint8_t flags_ = 0;        // MPEG-2 PTS_DTS flags byte, or the MPEG-1 marker byte
    uint8_t stamp_[5] = {};
    int stampFill_ = 0;
    uint8_t lpcm_[7] = {};
    int lpcmFill_ = 0;
    int64_t pts_, dts_;
};

}  // namespace dvk
