/*
 * Releases finished bytes from the front of the holding buffer, either in 4092-byte blocks between
 * frames or all at once for a flush.
 */
#include "BitWriter.h"

#include <string.h>

void MpegBitWriter::Reset()
{
    held_ = 0;
    acc_ = 0;
    accBits_ = 0;
    bits_ = 0;
    overflow_ = false;
}

int MpegBitWriter::PendingRelease() const
{
    int n = 0;
    // With 8191 bytes held, one step leaves 4099, still at the limit, so a second follows.
    for (int h = held_; h >= kHoldLimit; h -= kRelease) n += kRelease;
    return n;
}

int MpegBitWriter::ReleaseFull(uint8_t *out)
{
    int n = PendingRelease();
    if (n == 0) return 0;
    memcpy(out, buf_, n);
    memmove(buf_, buf_ + n, held_ - n);
    held_ -= n;
    return n;
}

int MpegBitWriter::ReleaseAll(uint8_t *out)
{
    if (accBits_ > 0) {
        // Completes the byte under construction with zero bits (not counted as written bits).
        int32_t bits = bits_;
        Put(0, 8 - accBits_);
        bits_ = bits;
    }
    int n = held_;
    memcpy(out, buf_, n);
    held_ = 0;
    return n;
}
