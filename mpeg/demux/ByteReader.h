// Stream reader (the caller's file or read callback) and the byte readers above it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace dvk {

// Source of stream bytes: Read copies exactly length bytes from offset, or fails with
// kNoReader (no source) or kEndOfData (short read).
class IStreamReader {
public:
    virtual ~IStreamReader() = default;
    virtual int64_t Length() const = 0;
    virtual int Read(int64_t offset, uint8_t *buffer, uint32_t length) = 0;
    // Value handed to the read callback from now on.
    virtual void SetUser(unsigned long) {}
};

// Cursor over a buffer that derived readers refill. Positions are absolute stream offsets.
class CMpegReader {
public:
    virtual ~CMpegReader() = default;
    void Reset() { cur_ = end_ = buf_; }
    void SetBuffer(const uint8_t *p, size_t n, int64_t base)
    {
        buf_ = cur_ = p;
        end_ = p + n;
        base_ = base;
    }
    int64_t GetPosition() const { return base_ + (cur_ - buf_); }
    bool ReadByte(uint8_t &b)
    {
        if (cur_ == end_ && !Refill()) return false;
        b = *cur_++;
        return true;
    }
    bool ReadField(int n, uint32_t &v);
    bool Skip(int64_t n);
    // Moves just past the next 00 00 01.
    bool FindStartCode();
    size_t ReadBlock(uint8_t *dst, size_t n);

protected:
    virtual bool Refill() { return false; }
    virtual bool Jump(int64_t) { return false; }
    const uint8_t *buf_ = nullptr;
    const uint8_t *cur_ = nullptr;
    const uint8_t *end_ = nullptr;
    int64_t base_ = 0;
};

// Over a memory block (a sector's data area); its end is the end of data.
class CMpegMemoryReader : public CMpegReader {};

// Over the stream reader, in 64 KiB reads aligned to 64 KiB.
class CMpegByteReader : public CMpegReader {
public:
    static constexpr int64_t kBlock = 0x10000;
    void Bind(IStreamReader *reader, int64_t end);
    void Unbind()
    {
        reader_ = nullptr;
        Reset();
    }
    void SeekTo(int64_t pos);
    int64_t End() const { return endPos_; }

protected:
    bool Refill() override;
    bool Jump(int64_t pos) override
    {
        SeekTo(pos);
        return pos <= endPos_;
    }

private:
    IStreamReader *reader_ = nullptr;
    std::vector<uint8_t> block_;
    int64_t next_ = 0;
    int64_t endPos_ = 0;
};

}  // namespace dvk
