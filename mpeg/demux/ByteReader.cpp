/*
 * Turns a stream into bytes, big-endian fields, blocks and start codes by moving cur_ towards end_
 * and calling Refill when they meet. CMpegByteReader supplies the data one aligned block at a
 * time, with base_ as the stream offset of the buffer's start. Bind comes first and reads nothing;
 * the first read or an unaligned SeekTo fetches a block.
 */
#include "ByteReader.h"

#include <string.h>

#include "MpegHeaders.h"

namespace dvk {

bool CMpegReader::ReadField(int n, uint32_t &v)
{
    v = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b;
        if (!ReadByte(b)) return false;
        v = v << 8 | b;
    }
    return true;
}

bool CMpegReader::Skip(int64_t n)
{
    if (n <= end_ - cur_) {
        cur_ += n;
        return true;
    }
    // The target is taken before cur_ moves, because GetPosition depends on it. If Jump refuses,
    // the reader is left at its end.
    int64_t target = GetPosition() + n;
    cur_ = end_;
    if (Jump(target)) return true;
    return false;
}

bool CMpegReader::FindStartCode()
{
    // The window outlives refills, so a start code split across two blocks is still found.
    uint32_t window = 0xFFFFFF;
    for (;;) {
        if (cur_ == end_ && !Refill()) return false;
        // Fast path: no 00 00 01 can end where the byte two ahead is above 1.
        while (end_ - cur_ > 2 && cur_[2] > 1 && (window & 0xFF) != 0) {
            window = uint32_t(cur_[0]) << 16 | uint32_t(cur_[1]) << 8 | cur_[2];
            cur_ += 3;
        }
        if (cur_ == end_) continue;
        window = (window << 8 | *cur_++) & 0xFFFFFF;
        if (window == 1) return true;
    }
}

size_t CMpegReader::ReadBlock(uint8_t *dst, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (cur_ == end_ && !Refill()) break;
        size_t k = size_t(end_ - cur_);
        if (k > n - done) k = n - done;
        memcpy(dst + done, cur_, k);
        cur_ += k;
        done += k;
    }
    return done;
}

void CMpegByteReader::Bind(IStreamReader *reader, int64_t end)
{
    reader_ = reader;
    endPos_ = end;
    next_ = 0;
    base_ = 0;
    if (block_.size() != size_t(kBlock)) block_.resize(size_t(kBlock));
    Reset();
}

void CMpegByteReader::SeekTo(int64_t pos)
{
    if (pos < 0) pos = 0;
    next_ = pos & ~(kBlock - 1);
    base_ = next_;
    buf_ = cur_ = end_ = block_.data();
    // Position 0x12345 loads the block at 0x10000 and steps 0x2345 bytes into it; an aligned
    // position waits for the next read.
    int64_t skip = pos - next_;
    if (skip && Refill()) {
        if (skip > end_ - cur_) skip = end_ - cur_;
        cur_ += skip;
    }
}

bool CMpegByteReader::Refill()
{
    if (!reader_ || next_ >= endPos_) return false;
    int64_t n = endPos_ - next_;
    if (n > kBlock) n = kBlock;
    if (reader_->Read(next_, block_.data(), uint32_t(n)) != kOk) {
        endPos_ = next_;  // a failed read ends the data here
        return false;
    }
    base_ = next_;
    buf_ = cur_ = block_.data();
    end_ = buf_ + n;
    next_ += n;
    return true;
}

}  // namespace dvk
