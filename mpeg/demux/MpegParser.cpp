#include "MpegParser.h"

#include <string.h>

#include "MpegHeaders.h"

namespace dvk {

CMpegParser::CMpegParser(int type, DvkOutputCallback output, void *handle)
    : type_(type), output_(output), handle_(handle), machine_(this)
{}

void CMpegParser::Reset()
{
    machine_.Reset();
    sectorPos_ = 0;
    audioPending_ = videoPending_ = 1;
}

void CMpegParser::Emit(uint8_t cls, uint8_t sub, uint8_t *p, size_t n, int64_t pts, int64_t dts)
{
    if (n == 0) return;
    DVK_OUTPUT out;
    memset(&out, 0, sizeof out);
    out.pts = pts;
    out.dts = dts;
    out.stream_id = cls;
    out.substream_id = sub;
    out.data = p;
    out.length = uint32_t(n);
    out.user = user_;
    output_(handle_, &out);
}

// First video access unit: from the last sequence header before the first GOP header, or
// that GOP; an open GOP gets broken_link set in place since its leading B pictures refer
// to a picture the decoder never saw (ISO/IEC 13818-2 6.3.8).
bool CMpegParser::CutVideo(uint8_t *&p, size_t &n)
{
    size_t lastSeq = SIZE_MAX, gop = SIZE_MAX;
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (p[i] || p[i + 1] || p[i + 2] != 1) continue;
        if (p[i + 3] == mpeg::kSequenceHeaderCode) lastSeq = i;
        if (p[i + 3] == mpeg::kGroupStartCode) {
            gop = i;
            break;
        }
    }
    size_t start;
    if (gop != SIZE_MAX) {
        if (gop + 8 <= n && !(p[gop + 7] & 0x40)) p[gop + 7] |= 0x20;
        start = lastSeq != SIZE_MAX ? lastSeq : gop;
    } else if (lastSeq != SIZE_MAX) {
        start = lastSeq;
    } else {
        // Nothing to start from: the run goes on unchanged rather than losing bytes.
        DvkTrace("CMpegParser::Scan1stVideoAccessUnit: no pictures were found");
        return false;
    }
    p += start;
    n -= start;
    return true;
}

int CMpegParser::OnRun(uint8_t cls, uint8_t sub, bool, uint8_t *p, size_t n, int64_t pts,
                       int64_t dts)
{
    if (kSplitterBuild && cls == mpeg::kPrivateStream1 && chosenSub_ >= 0 && sub != chosenSub_)
        return kRunGo;
    if (cls == mpeg::kVideoStream && videoPending_) {
        videoPending_ = 0;
        if (!CutVideo(p, n) && kSplitterBuild) {
            videoPending_ = 1;  // the splitter waits for a packet it can start from
            n = 0;
        }
    } else if (cls == mpeg::kAudioStream && audioPending_) {
        audioPending_ = 0;
        size_t i = 0;
        while (i + 1 < n && !(p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0)) ++i;
        if (i + 1 < n) {
            if (i + 4 <= n && !ParseMpegAudioHeader(Be32(p + i), nullptr))
                DvkTrace("CMpegParser::Scan1stAudioAccessUnit: the frame header validation failed");
        } else if (n) {
            i = n - 1;
        }
        p += i;
        n -= i;
    } else if (cls == mpeg::kPrivateStream1 && audioPending_ && sub >= 0x80 && sub <= 0x8F) {
        audioPending_ = 0;
        size_t i = 0;
        while (i + 1 < n && !(p[i] == 0x0B && p[i + 1] == 0x77)) ++i;
        if (i + 1 < n) {
            if (!ParseAc3Frame(p + i, n - i, nullptr))
                DvkTrace("CMpegParser::Scan1stAc3AccessUnit: the frame header validation failed");
        } else if (n) {
            i = n - 1;
        }
        p += i;
        n -= i;
    }
    Emit(cls, sub, p, n, pts, dts);
    return kRunGo;
}

// The LPCM header is never part of the payload; while the audio start is pending, the
// frames before the first access unit (pointer P counted from header byte 3) go too.
int CMpegParser::OnLpcmHeader(const uint8_t *h)
{
    if (!audioPending_ || (kSplitterBuild && chosenSub_ >= 0 && h[0] != chosenSub_)) return 0;
    unsigned pointer = Be16(h + 2);
    if (ParseLpcmHeader(h, nullptr) && h[1] != 0 && pointer != 0) {
        audioPending_ = 0;
        return pointer + 3 > 7 ? int(pointer + 3 - 7) : 0;
    }
    DvkTrace("CMpegParser::Scan1stLPcmAccessUnit: no frames were found");
    return 0;
}

int CMpegParser::Demux(uint8_t *data, size_t length, uint32_t user)
{
    user_ = user;
    if (type_ == DVK_MPEG_PROGRAM) {
        machine_.Process(data, length);
        return kOk;
    }
    if (type_ == DVK_MPEG_VIDEOCD) {
        // Sector framing never reaches the state machine; chunks of framing bytes only are
        // valid input (a stream fed in small chunks), so they succeed too.
        WalkSectors(sectorPos_, data, length,
                    [this](uint8_t *p, size_t n) { machine_.Process(p, n); });
        return kOk;
    }
    if (length == 0) return kNoReader;
    uint8_t *p = data;
    size_t n = length;
    if (type_ == DVK_MPEG_VIDEO_ES && videoPending_) {
        videoPending_ = 0;
        CutVideo(p, n);
    }
    uint8_t id = type_ == DVK_MPEG_VIDEO_ES   ? mpeg::kVideoStream
                 : type_ == DVK_MPEG_AUDIO_ES ? mpeg::kAudioStream
                 : type_ == DVK_MPEG_AC3_ES   ? mpeg::kPrivateStream1
                                              : 0;
    Emit(id, 0, p, n, kNoTime, kNoTime);
    return kOk;
}

}  // namespace dvk
