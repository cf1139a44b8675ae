// The object behind a parser handle: stream type detection, the description scan of the
// first audio and video streams, and the media position for duration and seeking.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "ByteReader.h"
#include "Doveck.h"
#include "MpegMediaPosition.h"
#include "PsStateMachine.h"

namespace dvk {

// Collects the first video sequence header and its extension part, resumable over chunks.
class CVideoHeaderCollector {
public:
    static constexpr size_t kCapacity = 184;
    // Returns true once complete.
    bool Feed(const uint8_t *p, size_t n);
    bool Complete() const { return state_ == kDone; }
    int Version() const { return version_; }
    int FieldOrder() const { return fieldOrder_; }
    const uint8_t *Bytes() const { return buf_; }
    size_t SequenceLength() const { return seqLen_; }
    size_t PartLength() const { return partLen_; }
    size_t Filled() const { return fill_; }

private:
    enum { kSearch, kSequence, kClosing, kPicture, kPictureExt, kDone, kUserData };
    bool Append(uint8_t b);
    void SequenceCode();
    int state_ = kSearch;
    uint32_t window_ = 0xFFFFFFFF;
    uint8_t buf_[kCapacity] = {};
    size_t fill_ = 0, seqLen_ = 0, partLen_ = 0;
    size_t userData_ = 0;  // where the last user data start code began, 0 none
    int closingLeft_ = 0, extByte_ = 0;
    int version_ = 0, fieldOrder_ = 0;
};

class CMpegPsScan : private IPsRunSink {
public:
    explicit CMpegPsScan(std::unique_ptr<IStreamReader> reader);
    // Detection, description and duration; a result code.
    int ParseStream(unsigned long user);
    int Seek(MP_SEEK *seek, int unit, unsigned long user);
    // Bit rate (bit/s) the duration was measured with; 0 before ParseStream.
    double BitRate() const { return position_.BitRate(); }

    DVK_MPEG_STREAM_TYPE type = DVK_MPEG_UNKNOWN;
    int64_t duration = 0;  // 100 ns
    uint32_t headMargin = 0, tailMargin = 0;
    DVK_AUDIO_INFO audio;
    DVK_VIDEO_INFO video;
    std::vector<uint8_t> sequenceHeader;
    int audioFrameBytes = 0;  // AC-3: the size of the first sync frame
    // The streams were described; a failure of ParseStream then came from the duration.
    bool described = false;
    int64_t lastBlock = 0;  // offset of the last block the description read

private:
    static constexpr uint32_t kBlock = 0x8000;
    int Detect();
    int MeasureMargins(int64_t length);
    int Describe();
    bool FinishVideo();
    bool Strict() const override { return true; }
    bool WantClass(uint8_t cls) const override;
    int OnRun(uint8_t cls, uint8_t sub, bool first, uint8_t *p, size_t n, int64_t pts,
              int64_t dts) override;
    int OnLpcmHeader(const uint8_t *header) override;
    int FoundAudio();

    std::unique_ptr<IStreamReader> reader_;
    CMpegMediaPosition position_;
    std::vector<uint8_t> block_;
    CVideoHeaderCollector collector_;
    bool audioFound_ = false, videoFound_ = false;
    uint32_t audioWindow_ = 0;
    int windowFill_ = 0;
};

}  // namespace dvk
