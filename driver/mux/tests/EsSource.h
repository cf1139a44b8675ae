// Elementary streams cut into access units with their time stamps, read into the
// multiplexer's lent buffers as the encoder's stream copier would.
#pragma once
#include "MuxTypes.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EsSource {
public:
    // MPEG-1/2 video: units start at picture start codes (the first at 0); PTS from the GOP
    // position and temporal reference, DTS = (decode index - 1) x frame duration.
    static EsSource Video(const std::string &es, double fps);
    // MPEG audio frames (layer I/II).
    static EsSource Audio(const std::string &es);

    // Copies up to `capacity` bytes into `dst`; sets count, PTS/DTS of the first unit that
    // starts in the chunk and the sizes of the units that start in it.
    void Read(uint8_t *dst, uint32_t capacity, BufferDescriptor *d, size_t stopAt = SIZE_MAX);
    size_t Pos() const { return pos_; }
    // Offsets of the sequence headers (video).
    std::vector<size_t> SequenceHeaders() const;
    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Units() const { return units_.size(); }
    size_t Bytes() const { return data_.size(); }
    double UnitDuration() const { return unitDur_; }  // 90 kHz
    int sampleRate = 0;

private:
    struct Unit {
        size_t offset, size;
        int64_t pts, dts;
    };
    std::string data_;
    std::vector<Unit> units_;
    size_t pos_ = 0, next_ = 0;
    double unitDur_ = 0;
};
