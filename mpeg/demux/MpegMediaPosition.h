// Duration, bit rate and restart points of a stream, with video GOP time codes as the
// clock (program stream, VideoCD, video) or the constant bit rate of the first audio frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ByteReader.h"
#include "Doveck.h"
#include "MpegHeaders.h"

namespace dvk {

// Where a byte of video payload came from: its packet and the last pack and system header
// before that packet (all absolute positions; kNoPos when unknown).
struct PacketInfo {
    int64_t packetPos = kNoPos;
    int64_t payloadPos = kNoPos;
    int64_t packPos = kNoPos;
    int64_t scr = kNoTime;
    int64_t systemPos = kNoPos;
};

struct StartCodeHit {
    uint8_t code;
    const uint8_t *fields;  // the 4 bytes after the code (zeros past the end of the stream)
    int64_t pos;            // absolute position of the 00 00 01
    PacketInfo packet;      // packet holding the first byte of the start code
};

// Finds video start codes in payload chunks fed in stream order. The last 7 bytes of each
// chunk are kept, so a start code and the 4 bytes after it (a GOP time code, a frame rate)
// split between two packets are still seen, once.
class CStartCodeScanner {
public:
    template <class F>
    int Feed(const uint8_t *p, size_t n, int64_t pos, const PacketInfo &packet, F &&visit);
    template <class F> int Flush(F &&visit);
    void Clear() { tailLen_ = 0; }

private:
    static constexpr int kKeep = 7;
    std::vector<uint8_t> work_;
    uint8_t tail_[kKeep] = {};
    int64_t tailPos_[kKeep] = {};
    PacketInfo tailPacket_[kKeep];
    int tailLen_ = 0;
};

class CMpegMediaPosition {
public:
    // Computes duration and bit rate; head/tail are the VideoCD margins.
    int Open(int type, IStreamReader *reader, uint32_t head, uint32_t tail);
    int Seek(IStreamReader *reader, MP_SEEK *seek, bool pts);
    int64_t Duration() const { return duration_; }
    double BitRate() const { return bitRate_; }

private:
    int DurationVideo();
    int DurationAudio();
    int DurationAc3();
    // Walks the video payloads from the reader's position; visit returns non-zero to stop.
    template <class F> int WalkVideo(bool strict, F &&visit);
    int SeekVideo(int64_t target, int attempt, MP_SEEK *out);
    int SeekAudio(int64_t time100ns, int attempt, MP_SEEK *out);
    int SeekAc3(int64_t time100ns, MP_SEEK *out);
    int64_t Relative(int64_t gopTime) const;
    int64_t Wrap() const;

    CMpegByteReader reader_;
    IStreamReader *stream_ = nullptr;
    int type_ = -1;
    int64_t length_ = 0;
    uint32_t head_ = 0, tail_ = 0;
    int64_t duration_ = 0;    // 100 ns
    int32_t frameTicks_ = 0;  // 90 kHz per video frame
    double bitRate_ = 0;      // bit/s
    int sampleRate_ = 0;
    double frameBytes_ = 0;
    int64_t firstPack_ = kNoPos, firstSystem_ = kNoPos, firstSequence_ = kNoPos;
    int64_t firstGop_ = kNoTime;  // 90 kHz
    int64_t gopStep_ = 0;         // 90 kHz
    bool lastDrop_ = false;       // drop-frame flag of the last GOP time code read
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> sector_;
    CStartCodeScanner scanner_;
    PacketInfo walk_;  // the last pack and system header seen by the walk
};

}  // namespace dvk
