// MSB-first bit writer with the encoder's holding buffer.
#ifndef WENDAL_BITWRITER_H
#define WENDAL_BITWRITER_H

#include <stdint.h>

// Completed bytes are held until 4096 are held (then the oldest 4092 are released) or until a
// flush. Bytes are released only between frames, so a failed frame can be taken back whole.
class MpegBitWriter {
public:
    static const int kHoldLimit = 4096;  // holding buffer size, bytes
    static const int kRelease = 4092;    // bytes released at once when it is full

    void Reset();

    // Appends the low n bits of value (n = 0 to 32), most significant first.
    void Put(uint32_t value, int n)
    {
        bits_ += n;
        if (n == 0) return;
        uint64_t v = n == 32 ? value : (value & ((1u << n) - 1));
        acc_ = (acc_ << n) | v;
        accBits_ += n;
        while (accBits_ >= 8) {
            accBits_ -= 8;
            if (held_ < kCapacity)
                buf_[held_++] = (uint8_t)(acc_ >> accBits_);
            else
                overflow_ = true;
        }
    }
    void Put1(int bit) { Put(bit & 1, 1); }

    // Bits written since the reset.
    int32_t BitCount() const { return bits_; }
    // Completed bytes held (the partial byte not included).
    int Held() const { return held_; }
    // Bits waiting in the byte under construction.
    int PartialBits() const { return accBits_; }
    bool Overflowed() const { return overflow_; }

    // Bytes that ReleaseFull would release now.
    int PendingRelease() const;
    // Releases the oldest 4092 bytes while 4096 or more are held; returns bytes written.
    int ReleaseFull(uint8_t *out);
    // Completes the partial byte with zero bits and releases every held byte.
    int ReleaseAll(uint8_t *out);
    // Bytes ReleaseAll would write.
    int AllPending() const { return held_ + (accBits_ > 0 ? 1 : 0); }

    struct Mark {
        int held;
        uint64_t acc;
        int accBits;
        int32_t bits;
    };
    Mark GetMark() const { return {held_, acc_, accBits_, bits_}; }
    void Rewind(const Mark &m)
    {
        held_ = m.held;
        acc_ = m.acc;
        accBits_ = m.accBits;
        bits_ = m.bits;
    }

private:
    // Room for the 4095 bytes held between frames plus the largest frame call.
    static const int kCapacity = 16384;
    uint8_t buf_[kCapacity];
    int held_ = 0;
    uint64_t acc_ = 0;
    int accBits_ = 0;
    int32_t bits_ = 0;
    bool overflow_ = false;
};

// CRC-16 of ISO/IEC 11172-3 (generator 0x8005, preset 0xFFFF), fed field by field.
class MpegCrc {
public:
    void Add(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            int bit = (int)((value >> i) & 1);
            int top = (crc_ >> 15) & 1;
            crc_ = (uint16_t)(crc_ << 1);
            if (top ^ bit) crc_ ^= 0x8005;
        }
    }
    uint16_t Value() const { return crc_; }

private:
    uint16_t crc_ = 0xFFFF;
};

#endif
