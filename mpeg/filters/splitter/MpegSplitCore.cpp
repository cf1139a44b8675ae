#include "MpegSplitCore.h"

#include <string.h>

using namespace dvk;

namespace {
bool IsElementary(int type)
{
    return type != DVK_MPEG_PROGRAM && type != DVK_MPEG_VIDEOCD;
}
}  // namespace

int CMpegSplitCore::Open(std::unique_ptr<IStreamReader> reader)
{
    outputCount_ = 0;
    try {
        scan_.reset(new CMpegPsScan(std::move(reader)));
    } catch (...) {
        return kNoMemory;
    }
    int r = scan_->ParseStream(0);
    // A stream whose time codes give no duration (a single group of pictures, no group in the
    // last part read, a frame rate the time codes are not read at, the head of a recording)
    // still plays: only its duration and seeking are missing.
    if (r != kOk && (r == kNoMemory || !scan_->described)) return r;
    if (r != kOk) scan_->duration = 0;
    try {
        parser_.reset(new CMpegParser(scan_->type, &CMpegSplitCore::OnOutput, this));
    } catch (...) {
        return kNoMemory;
    }
    const DVK_AUDIO_INFO &a = scan_->audio;
    const DVK_VIDEO_INFO &v = scan_->video;
    // Elementary streams start at the decoder buffer delay of their first unit.
    esStart_ = 0;
    if (scan_->type == DVK_MPEG_VIDEO_ES) {
        const std::vector<uint8_t> &s = scan_->sequenceHeader;
        // vbv_buffer_size_value (10 bits) x 16 kbit of buffering at the stream's bit rate; a
        // variable bit rate (no rate) starts at 0.
        if (s.size() >= 12 && v.bit_rate > 0 && v.bit_rate != 0x3FFFF * 400) {
            int64_t vbv = (s[10] & 0x1F) << 5 | s[11] >> 3;
            esStart_ = vbv * 16384 * 90000 / v.bit_rate;
        }
    } else if (IsElementary(scan_->type) && a.bit_rate >= 8) {
        esStart_ = 4096LL * 90000 / (a.bit_rate / 8);
    }
    return kOk;
}

bool CMpegSplitCore::HasAudio() const
{
    return scan_ && scan_->audio.format >= 0 && scan_->type != DVK_MPEG_VIDEO_ES;
}

bool CMpegSplitCore::HasVideo() const
{
    return scan_ && scan_->video.version != 0 &&
           (!IsElementary(scan_->type) || scan_->type == DVK_MPEG_VIDEO_ES);
}

void CMpegSplitCore::AddOutput(uint8_t cls, int output)
{
    if (outputCount_ >= kMaxOutputs || !parser_) return;
    outputs_[outputCount_++] = Output{cls, output};
    bool audio = false, video = false;
    for (int i = 0; i < outputCount_; ++i) (outputs_[i].cls == 0xE0 ? video : audio) = true;
    int chosen = scan_->audio.format > 0 ? scan_->audio.substream_id : -1;
    parser_->SetOutputs(audio, video, chosen);
    routesVideo_ = video;
}

void CMpegSplitCore::Start()
{
    if (parser_) parser_->Reset();
    skip_ = restartSkip_ >= 0 ? restartSkip_ : long(scan_ ? scan_->headMargin : 0);
    restartSkip_ = -1;
    targetPast_ = restartTarget_ >= 0 ? (restartTarget_ * 9 + 500) / 1000 : -1;
    restartTarget_ = -1;
    groupSeen_ = groupStamped_ = false;
    firstVideoRun_ = true;
    window_ = 0xFFFFFFFFu;
    trNeed_ = 0;
    result_ = 0;
    if (scan_ && IsElementary(scan_->type)) {
        ptsBase_ = targetPast_ >= 0 ? DVK_NO_TIME : 0;
        pts_ = esStart_;
    } else {
        ptsBase_ = pts_ = DVK_NO_TIME;
    }
}

// Finds the base that stamps a seek's target 0 from the video after the restart: a time stamp
// belongs to the first picture that starts in its run, and that picture's temporal reference
// gives its place after the first picture of its group. A picture before the restart's group
// header (the end of the previous group) tells nothing. Without video the first time stamp is
// taken as the group's.
bool CMpegSplitCore::FindTargetBase(const DVK_OUTPUT &out, int64_t pts, bool timed)
{
    if (out.stream_id != 0xE0) {
        if (routesVideo_ || !timed) return false;
        ptsBase_ = pts + targetPast_;
        return true;
    }
    int32_t ticks = FrameTicks();
    // The restart's first run is cut to its group by the parser, and keeps the time stamp of
    // its packet: that may belong to a picture cut off.
    bool usable = timed && !firstVideoRun_;
    firstVideoRun_ = false;
    bool first = true, pictureBefore = false;
    long group = -1;  // the group header's start code in this run
    bool firstOfGroup = false;
    splitAt_ = -1;
    for (uint32_t i = 0; i < out.length; ++i) {
        uint8_t b = out.data[i];
        if (trNeed_ > 0) {
            trBits_ = trBits_ << 8 | b;
            if (--trNeed_ == 0) {
                int64_t tr = trBits_ >> 6;
                if (trTimed_ && groupSeen_) {
                    ptsBase_ = trPts_ - tr * ticks + targetPast_;
                    return true;
                }
                if (firstOfGroup && group >= 0 && !groupStamped_) {
                    splitAt_ = pictureBefore ? group : 0;
                    splitTr_ = tr;
                }
                firstOfGroup = false;
            }
        }
        window_ = window_ << 8 | b;
        if ((window_ & 0xFFFFFF00u) != 0x00000100u) continue;
        if (b == 0xB8) {
            groupSeen_ = true;
            group = i >= 3 ? long(i - 3) : -1;
            firstOfGroup = true;
        }
        if (b == 0x00) {
            if (!groupSeen_) pictureBefore = true;
            trNeed_ = 2;
            trBits_ = 0;
            trTimed_ = usable && first;
            trPts_ = pts;
            first = false;
        }
    }
    return false;
}

int32_t CMpegSplitCore::FrameTicks() const
{
    int32_t ticks = scan_ ? scan_->video.frame_ticks : 0;
    return ticks > 0 ? ticks : 3600;
}

void CMpegSplitCore::OnOutput(void *self, DVK_OUTPUT *out)
{
    static_cast<CMpegSplitCore *>(self)->Route(*out);
}

void CMpegSplitCore::Route(const DVK_OUTPUT &out)
{
    if (result_ < 0) return;
    int index = -1;
    for (int i = 0; i < outputCount_; ++i)
        if (outputs_[i].cls == out.stream_id) index = outputs_[i].index;
    if (index < 0) return;
    int64_t pts = out.pts != DVK_NO_TIME ? out.pts : pts_;
    int64_t t = 0;
    bool timed = pts != DVK_NO_TIME;
    if (ptsBase_ == DVK_NO_TIME && targetPast_ >= 0 && !FindTargetBase(out, pts, timed)) {
        // Until the base is known: video runs untimed (the decoder cannot show them before a
        // picture of the group anyway), sound before the group's picture is dropped.
        pts_ = DVK_NO_TIME;
        if (out.stream_id != 0xE0) return;
        if (splitAt_ >= 0) {
            // The group's first coded picture is stamped from its temporal reference (the
            // run's own time stamp may belong to a picture before the group).
            groupStamped_ = true;
            int64_t at = (splitTr_ * FrameTicks() - targetPast_) * 10000000 / 90000;
            int32_t r = splitAt_ > 0 ? sink_->Deliver(index, out.data, size_t(splitAt_), nullptr)
                                     : 0;
            if (r >= 0)
                r = sink_->Deliver(index, out.data + splitAt_, out.length - size_t(splitAt_), &at);
            if (r < 0) result_ = r;
            return;
        }
        timed = false;
    }
    if (timed) {
        if (ptsBase_ == DVK_NO_TIME && targetPast_ < 0) ptsBase_ = pts - 30000;
        // Modulo 2^33 as a signed 33-bit number: a wrapped PTS stays continuous.
        int64_t d = (pts - ptsBase_) & ((int64_t(1) << 33) - 1);
        if (d >= (int64_t(1) << 32)) d -= int64_t(1) << 33;
        t = d * 10000000 / 90000;
    }
    pts_ = DVK_NO_TIME;
    int32_t r = sink_->Deliver(index, out.data, out.length, timed ? &t : nullptr);
    // An output without a taker (1) only drops its own stream.
    if (r < 0) result_ = r;
}

int32_t CMpegSplitCore::Demux(uint8_t *data, size_t length, ISplitSink *sink)
{
    sink_ = sink;
    size_t drop = size_t(skip_) < length ? size_t(skip_) : length;
    skip_ -= long(drop);
    if (length > drop && parser_ && result_ >= 0) parser_->Demux(data + drop, length - drop, 0);
    sink_ = nullptr;
    return result_ < 0 ? result_ : 0;
}

int CMpegSplitCore::Seek(int64_t t, int64_t *found, int64_t *restart)
{
    if (!scan_) return kBadStream;
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    s.time = t;
    int r = scan_->Seek(&s, DVK_SEEK_REFTIME, 0);
    if (r != kOk) return r;
    *found = s.found_time;
    int type = scan_->type;
    *restart = type == DVK_MPEG_VIDEOCD    ? s.system_pos
               : type == DVK_MPEG_VIDEO_ES ? s.gop_pos
                                           : s.packet_pos;
    return kOk;
}
