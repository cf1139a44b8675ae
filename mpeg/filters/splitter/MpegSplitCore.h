// The MPEG splitter's parsing without COM: detection and description through the engine's
// splitter build, the choice of output streams, in-place cutting of pulled chunks into
// time-stamped runs, and the restart point of a seek. The filter wraps it; the native fuzz
// target drives it directly.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "MpegParser.h"
#include "MpegPsScan.h"

// Receives the runs: returns 0 (delivered), 1 (the stream has no taker: dropped) or a
// negative HRESULT that stops delivery until the next start.
class ISplitSink {
public:
    virtual ~ISplitSink() = default;
    // t: sample time in 100 ns, or null for a run without one.
    virtual int32_t Deliver(int output, uint8_t *data, size_t length, const int64_t *t) = 0;
};

class CMpegSplitCore {
public:
    static constexpr int kMaxOutputs = 2;
    // Detection, description and duration; the engine's result code.
    int Open(std::unique_ptr<dvk::IStreamReader> reader);
    int Type() const { return scan_ ? int(scan_->type) : -1; }
    const DVK_AUDIO_INFO &Audio() const { return scan_->audio; }
    const DVK_VIDEO_INFO &Video() const { return scan_->video; }
    int AudioFrameBytes() const { return scan_->audioFrameBytes; }
    const std::vector<uint8_t> &SequenceHeader() const { return scan_->sequenceHeader; }
    int64_t Duration() const { return scan_ ? scan_->duration : 0; }
    double BitRate() const { return scan_ ? scan_->BitRate() : 0; }
    // Offset of the last block the description read.
    int64_t LastScannedBlock() const { return scan_ ? scan_->lastBlock : 0; }
    uint32_t HeadMargin() const { return scan_ ? scan_->headMargin : 0; }
    // Whether the description offers an audio or a video output for this stream type.
    bool HasAudio() const;
    bool HasVideo() const;
    // Routes a stream class (0xC0, 0xE0, 0xBD) to output n; call after Open, audio first.
    void AddOutput(uint8_t cls, int output);

    // Before the first chunk after a start or flush: drops the head margin (or the pending
    // seek remainder), re-arms the first-access-unit cut and the time base.
    void Start();
    // Parses a whole chunk; the first failing delivery result (or 0).
    int32_t Demux(uint8_t *data, size_t length, ISplitSink *sink);
    // Seeks the engine to t (100 ns): found time and the byte a restart reads from.
    int Seek(int64_t t, int64_t *found, int64_t *restart);
    // The next Start drops this many bytes instead of the head margin.
    void SetRestartSkip(long skip) { restartSkip_ = skip; }
    // The next Start serves a seek that wanted a time this far (100 ns) past the time of the
    // group of pictures it restarts at: that time is stamped 0, what comes before it negative,
    // for the decoders to decode but not deliver. Negative: no exact target (the usual base).
    void SetRestartTarget(int64_t past) { restartTarget_ = past; }

private:
    static void OnOutput(void *self, DVK_OUTPUT *out);
    void Route(const DVK_OUTPUT &out);
    bool FindTargetBase(const DVK_OUTPUT &out, int64_t pts, bool timed);
    int32_t FrameTicks() const;

    std::unique_ptr<dvk::CMpegPsScan> scan_;
    std::unique_ptr<dvk::CMpegParser> parser_;
    struct Output {
        uint8_t cls;
        int index;
    };
    Output outputs_[kMaxOutputs] = {};
    int outputCount_ = 0;
    int64_t esStart_ = 0;        // 90 kHz: the first sample time of an elementary stream
    int64_t pts_ = DVK_NO_TIME;  // 90 kHz
    int64_t ptsBase_ = DVK_NO_TIME;
    long skip_ = 0;
    long restartSkip_ = -1;
    int64_t restartTarget_ = -1;
    int64_t targetPast_ = -1;  // 90 kHz, of the running start; -1: the usual base
    // The search for that base: start codes across runs, the restart's group header, and the
    // temporal reference of a picture whose start was seen.
    bool routesVideo_ = false;
    bool groupSeen_ = false;
    bool groupStamped_ = false;
    bool firstVideoRun_ = false;
    long splitAt_ = -1;  // in the run searched: where the group starts, before its first picture
    int64_t splitTr_ = 0;
    uint32_t window_ = 0xFFFFFFFFu;
    int trNeed_ = 0;
    uint32_t trBits_ = 0;
    bool trTimed_ = false;
    int64_t trPts_ = 0;
    int32_t result_ = 0;
    ISplitSink *sink_ = nullptr;
};
