/*
 * Cuts an elementary stream into units with offsets, sizes and 90 kHz time stamps, then hands it
 * out in chunks. Video finds its units by scanning for start codes, Audio by stepping from frame
 * header to frame header. Read then walks the bytes with pos_ and the units with next_; both only
 * move forward, so an object serves one pass.
 */
#include "EsSource.h"
#include <algorithm>
#include <cstdint>
#include <cstring>

EsSource EsSource::Video(const std::string &es, double fps)
{
    EsSource s;
    s.data_ = es;
    s.unitDur_ = 90000 / fps;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(es.data());
    size_t gopBase = 0, decoded = 0;
    for (size_t i = 0; i + 5 < es.size(); ++i) {
        if (p[i] || p[i + 1] || p[i + 2] != 1) continue;
        if (p[i + 3] == 0xB8) {
            gopBase = decoded;
        } else if (p[i + 3] == 0x00) {
            // The temporal reference has 10 bits, 8 in the first byte and 2 in the next: 0x00 0x80
            // gives 2.
            const uint32_t tref = (p[i + 4] << 2) | (p[i + 5] >> 6);
            Unit u;
            // Starting the first unit at 0 keeps the headers in front of the first picture in the
            // stream.
            u.offset = s.units_.empty() ? 0 : i;
            u.size = 0;
            // Decoding runs one frame ahead of display (reordered B pictures).
            u.dts = int64_t((double(decoded) - 1) * s.unitDur_);
            // At 25 Hz a first picture with reference 0 gets DTS -3600 and PTS 0; a second with
            // reference 3 gets 0 and 10800.
            u.pts = int64_t((gopBase + tref) * s.unitDur_);
            s.units_.push_back(u);
            ++decoded;
        }
    }
    for (size_t k = 0; k < s.units_.size(); ++k)
        s.units_[k].size =
            (k + 1 < s.units_.size() ? s.units_[k + 1].offset : es.size()) - s.units_[k].offset;
    return s;
}

EsSource EsSource::Audio(const std::string &es)
{
    static const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int kL2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kL1[15] = {0,   32,  64,  96,  128, 160, 192, 224,
                                256, 288, 320, 352, 384, 416, 448};
    EsSource s;
    s.data_ = es;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(es.data());
    size_t i = 0;
    double t = 0;
    while (i + 4 <= es.size() && p[i] == 0xFF && (p[i + 1] & 0xE0) == 0xE0) {
        const int id = (p[i + 1] >> 3) & 1, layer = 4 - ((p[i + 1] >> 1) & 3);
        const int rate = (layer == 1 ? kL1 : kL2)[p[i + 2] >> 4] * 1000;
        const int sr = kRates[id][(p[i + 2] >> 2) & 3], pad = (p[i + 2] >> 1) & 1;
        // Layer II at 192000 bit/s and 48000 Hz gives 144 * 192000 / 48000 = 576 bytes.
        const size_t len =
            layer == 1 ? size_t((12 * rate / sr + pad) * 4) : size_t(144 * rate / sr + pad);
        s.sampleRate = sr;
        s.unitDur_ = (layer == 1 ? 384.0 : 1152.0) * 90000 / sr;
        s.units_.push_back(Unit{i, len, int64_t(t), kMuxNoTimeStamp});
        t += s.unitDur_;
        i += len;
    }
    s.data_.resize(i);
    return s;
}

std::vector<size_t> EsSource::SequenceHeaders() const
{
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 < data_.size(); ++i)
        if (!data_[i] && !data_[i + 1] && data_[i + 2] == 1 && uint8_t(data_[i + 3]) == 0xB3)
            out.push_back(i);
    return out;
}

void EsSource::Read(uint8_t *dst, uint32_t capacity, BufferDescriptor *d, size_t stopAt)
{
    // stopAt must not lie before pos_, or the unsigned difference wraps and no longer limits the
    // read.
    const size_t n =
        std::min<size_t>(std::min<size_t>(capacity, data_.size() - pos_), stopAt - pos_);
    std::memcpy(dst, data_.data() + pos_, n);
    d->length = uint32_t(n);
    d->sizeCount = 0;
    d->pts = d->dts = kMuxNoTimeStamp;
    // A unit is reported in the chunk where it starts, with its full size even if it runs on into
    // later chunks.
    while (next_ < units_.size() && units_[next_].offset < pos_ + n) {
        if (d->sizeCount == 0) {
            d->pts = units_[next_].pts;
            d->dts = units_[next_].dts;
        }
        if (d->sizeCount < 16) d->sizes[d->sizeCount++] = uint32_t(units_[next_].size);
        ++next_;
    }
    pos_ += n;
}
