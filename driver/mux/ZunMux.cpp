#include "ZunMux.h"
#include "MpegConstants.h"
#include "MuxErrors.h"
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kVideoId = mpeg::kVideoStream, kAudioId = mpeg::kAudioStream,
                   kPaddingId = mpeg::kPaddingStream;
using mpeg::WriteTimeStamp;

void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// An MPEG-1 layer I or II bit rate (bit/s) other than the free format.
bool ValidAudioRate(uint32_t layer, uint32_t rate)
{
    for (int i = 1; i < 15; ++i)
        if (uint32_t(mpeg::kAudioBitRateKbps[1][layer - 1][i]) * 1000 == rate) return true;
    return false;
}

// PES header bytes of a data packet without stuffing: MPEG-1 start code and length, room for
// PTS and DTS (video) or PTS (audio), STD field and its closing byte; MPEG-2 the same with the
// flags and header length bytes and, with `ext`, the P-STD extension.
uint32_t PesHeaderBytes(bool mpeg1, bool video, bool ext)
{
    if (mpeg1) return 6 + (video ? 9 : 4) + 3;
    return 9 + (video ? 10 : 5) + (ext ? 3 : 0);
}

// The smallest pack that holds the first pack's headers (pack header, system header, the
// first video PES header with its P-STD extension) and one byte of data.
uint32_t SmallestPack(const MuxOptions &o)
{
    const bool mpeg1 = o.system == 1;
    const uint32_t sys = o.videoCd ? 15 : o.dvd && o.dvd->kind != 2 ? 24 : 18;
    return (mpeg1 ? 12 : 14) + sys + PesHeaderBytes(mpeg1, true, !mpeg1) + 1;
}

}  // namespace

uint32_t MuxAudioOutputBound(uint32_t pcmBytes, uint32_t layer, uint32_t bitRate,
                             uint32_t sampleRate)
{
    // 16-bit stereo PCM: 4 bytes per sample period. The encoder may also complete a frame whose
    // first samples came with an earlier piece, so one frame more than the whole ones.
    const uint64_t samples = pcmBytes / 4;
    const uint32_t frameSamples = layer == 1 ? 384 : 1152;
    const uint64_t frames = samples / frameSamples + 1;
    const uint64_t frameBytes = layer == 1
                                    ? (12ull * bitRate / sampleRate + 1) * 4
                                    : 144ull * bitRate / sampleRate + 1;  // padding slot included
    return uint32_t(frames * frameBytes);
}

uint32_t MuxAudioOutputBoundAnyRate(uint32_t pcmBytes)
{
    const uint32_t l1 = MuxAudioOutputBound(pcmBytes, 1, 448000, 32000);
    const uint32_t l2 = MuxAudioOutputBound(pcmBytes, 2, 384000, 32000);
    return l1 > l2 ? l1 : l2;
}

CZunMux::CZunMux() = default;
CZunMux::~CZunMux() = default;

uint32_t CZunMux::FormFlags() const
{
    uint32_t f = opt_.videoCd ? 0x4 : 0x1;
    if (opt_.dvd) f |= 0x2;
    return f;
}

uint32_t CZunMux::Create(const MuxCodecSettings &codec, const char *fileName,
                         const MuxOptions &options, CZunMux **mux, uint32_t *rejected,
                         IMuxFileSystem *fs)
{
    *mux = nullptr;
    *rejected = 0;
    CZunMux *m = new (std::nothrow) CZunMux;
    if (!m) return MuxError::NoMemory;
    m->opt_ = options;
    uint32_t bits = m->Validate(codec);
    if (bits || (options.nameFormat && !MuxValidNameFormat(options.nameFormat))) {
        *rejected = bits;
        delete m;
        return MuxError::BadArgument;
    }
    if (options.callback) m->callback_ = *options.callback;
    if (options.dvd) {
        // The block and its template are copied; the sub-picture payloads stay the caller's.
        m->dvd_ = *options.dvd;
        m->dvdForm_ = true;
        if (m->dvd_.rdiTemplate) {
            m->rdiTemplate_.assign(m->dvd_.rdiTemplate, m->dvd_.rdiTemplate + 2003);
            m->dvd_.rdiTemplate = m->rdiTemplate_.data();
        }
        m->opt_.dvd = &m->dvd_;
    }
    m->BuildSystemHeader();
    // Bytes per write: the callback's unit, 32 KiB in the DVD form of kind 3, else 64 KiB.
    uint32_t unit = options.callback
                        ? (options.callback->unitSize ? options.callback->unitSize : 0x10000)
                    : options.dvd && options.dvd->kind == 3 ? 0x8000
                                                            : 0x10000;
    uint32_t err;
    if (!options.callback && !fileName)
        err = MuxError::Failed;
    else
        err = m->out_.Open(fs ? fs : &DefaultMuxFileSystem(), fileName, options.nameFormat,
                           options.splitSize, options.callback ? &m->callback_ : nullptr, unit);
    if (err) {
        delete m;
        return err;
    }
    m->closed_ = false;
    *mux = m;
    return MuxError::Ok;
}

uint32_t CZunMux::Validate(const MuxCodecSettings &codec)
{
    const MuxOptions &o = opt_;
    const bool vcd = o.videoCd != 0, dvd = o.dvd != nullptr;
    uint32_t bits = 0;
    if ((o.system != 1 && o.system != 2) || (vcd && o.system != 1) || (dvd && o.system != 2))
        bits |= zorbin::MuxRejSystem;
    const uint32_t layer = codec.audioLayer;
    if ((layer != 1 && layer != 2) || ((vcd || dvd) && layer != 2)) bits |= zorbin::MuxRejLayer;
    if (!(bits & zorbin::MuxRejLayer) &&
        (!ValidAudioRate(layer, codec.audioBitRate) || (vcd && codec.audioBitRate != 224000)))
        bits |= zorbin::MuxRejAudioRate;
    const uint32_t sr = codec.sampleRate;
    if ((sr != 32000 && sr != 44100 && sr != 48000) || (vcd && sr != 44100) || (dvd && sr != 48000))
        bits |= zorbin::MuxRejSampleRate;
    if (dvd && o.fixedRate) bits |= zorbin::MuxRejFixed;
    if ((vcd && !o.constrained) || (dvd && o.constrained)) bits |= zorbin::MuxRejConstrained;
    if ((vcd || dvd) && !o.audioLock) bits |= zorbin::MuxRejAudioLock;
    if ((vcd || dvd) && !o.videoLock) bits |= zorbin::MuxRejVideoLock;
    if ((vcd || dvd) && o.audioBufferSize != 4096) bits |= zorbin::MuxRejAudioBuffer;
    if ((vcd && o.videoBufferSize != 0xB800) ||
        (dvd && o.videoBufferSize != (codec.videoMpegType == 1 ? 0xB800u : 0x3A000u)))
        bits |= zorbin::MuxRejVideoBuffer;
    if (o.packSize < 50 || o.packSize > 5120 || o.packSize < SmallestPack(o) ||
        (vcd && o.packSize != 2324) || (dvd && o.packSize != 2048))
        bits |= zorbin::MuxRejPackSize;
    if (o.muxRate % 400 || (vcd && o.muxRate != 1394400)) bits |= zorbin::MuxRejMuxRate;
    if (o.callback && (o.callback->kind != 1 || !o.callback->callback ||
                       (o.callback->unitSize && o.packSize && o.callback->unitSize % o.packSize)))
        bits |= zorbin::MuxRejCallback;
    if (dvd) {
        const MuxDvdBlock &b = *o.dvd;
        const bool kindOk =
            b.kind == 1 || (b.kind == 2 && b.gopsPerVobu == 1) || (b.kind == 3 && (b.flags & 6));
        if (!b.gopsPerVobu || b.subPicturePacks > 10 || (b.subPicturePacks && !b.subPictures) ||
            !kindOk)
            bits |= zorbin::MuxRejDvd;
    }
    if (bits & (zorbin::MuxRejLayer | zorbin::MuxRejAudioRate | zorbin::MuxRejSampleRate |
                zorbin::MuxRejPackSize))
        return bits;
    SetupRates(codec);
    if (!muxRate_) bits |= zorbin::MuxRejMuxRate;
    return bits;
}

void CZunMux::SetupRates(const MuxCodecSettings &codec)
{
    const MuxOptions &o = opt_;
    mpeg1_ = o.system == 1;
    P_ = o.packSize;
    packHeaderLen_ = mpeg1_ ? 12 : 14;
    const double F = codec.audioLayer == 1 ? 384 : 1152;
    const double R = codec.ntsc ? 29.97 : 25;
    const double A = codec.audioBitRate, V = 400.0 * codec.videoBitRate, P = P_;
    audioFrameBytes_ = F * A / (codec.sampleRate * 8.0);
    audioFrameDur_ = audioFrameBytes_ * 720000 / A;
    videoFrameBytes_ = V / (R * 8);
    videoFrameDur_ = 90000 / R;
    const int32_t hdr = mpeg1_ ? 12 : 14;
    if (o.dvd) {
        const int32_t a = int32_t(audioFrameBytes_);
        audioPayloadBase_ = a * ((int32_t(P_) - 31) / a) + 14;
    } else {
        audioPayloadBase_ = int32_t(P_) - (mpeg1_ ? 13 : 14);
    }
    if (o.videoCd) audioPayloadBase_ -= 20;
    videoPayloadBase_ = int32_t(P_) - (mpeg1_ ? 18 : o.dvd ? 22 : 19);
    gopN_ = codec.gopN ? codec.gopN : 15;
    const uint32_t sysLen = o.dvd && o.dvd->kind != 2 ? 24 : 18;
    const double audioPayload = audioPayloadBase_ - hdr;
    audioPayload_ = audioPayloadBase_ - hdr;
    videoPayload_ = videoPayloadBase_ - hdr;
    const double vobuFrames = double(gopN_) * (o.dvd ? o.dvd->gopsPerVobu : 1);
    if (o.dvd && o.dvd->kind != 3) {
        // Even the video packets over a VOBU, so that its last packet is not a sliver.
        const double L = videoFrameBytes_ * vobuFrames;
        double m = std::ceil(L / videoPayload_);
        if (o.dvd->rdiTemplate && m * videoPayload_ - L < sysLen) m += 1;
        videoPayload_ -= (m * videoPayload_ - L) / m;
    }
    const double videoPayload = videoPayload_;
    double videoPart = codec.maxBitRate  ? 400.0 * codec.maxBitRate
                       : codec.gopM == 1 ? V * 1.05
                                         : V * 1.01;
    if (o.videoCd) videoPart = V;
    double audioTerm = P / audioPayload * A, videoTerm = videoPart * P / videoPayload;
    if (o.dvd && o.dvd->kind == 3) {
        // Kind 3 carries the streams its flags name.
        if (!(o.dvd->flags & 2)) videoTerm = 0;
        if (!(o.dvd->flags & 4)) audioTerm = 0;
    }
    double needed = audioTerm + videoTerm;
    if (o.dvd) {
        const uint32_t navPacks = o.dvd->subPicturePacks + (o.dvd->rdiTemplate ? 1 : 0);
        needed += R * navPacks * 2048 * 8 / vobuFrames;
        if (o.dvd->kind == 1 && (o.dvd->flags & 1)) needed += P / audioPayload * A;
        if (o.dvd->kind != 2 && needed > 10080000) {
            muxRate_ = 0;
            return;
        }
    }
    if (o.muxRate) {
        muxRate_ = o.muxRate < needed ? 0 : o.muxRate;
    } else {
        muxRate_ = uint32_t(std::ceil(needed * 0.0025)) * 400;
    }
    if (!muxRate_) return;
    rateBound_ = o.videoCd ? 3528 : o.dvd && o.dvd->kind != 2 ? 25200 : muxRate_ / 400;
    packDur_ = P * 720000 / muxRate_;
    scr_ = 9 * packDur_ / P;
    const double S = o.videoCd ? 2 * P : o.dvd ? sysLen : 18;
    const double startup = (S + o.audioBufferSize + o.videoBufferSize - 70 - P) * 720000 / muxRate_;
    startupDelay_ = startup > 0 ? uint32_t(startup) : 0;
    if (o.dvd && o.dvd->kind == 3 && !(o.dvd->flags & 2)) {
        scr_ = 90000;
        startupDelay_ = 90000;
    }
    // The stream clock's queues start with the first decode times.
    vQueue_.Push(startupDelay_, 0, 0);
    aQueue_.Push(startupDelay_ + videoFrameDur_, 0, 0);
    aLimit_ = o.audioBufferSize;
    vLimit_ = o.videoBufferSize;
    if (o.videoCd) {
        // The video CD player's buffers start with one audio frame and the VBV delay in them.
        aLevel_ = -audioFrameBytes_;
        aLimit_ = o.audioBufferSize - audioFrameBytes_ - 30;
        vLevel_ = -2048.0 * codec.vbvSize;
        vLimit_ = vLevel_ + o.videoBufferSize - 30;
    }
    aBytesPerTick_ = A / 720000;
    vBytesPerTick_ = V / 720000;
    aDrain_ = P * A / muxRate_;
    vDrain_ = P * V / muxRate_;
    videoStdSize_ = (o.videoBufferSize + 1023) / 1024;
    audioStdSize_ = (o.audioBufferSize + 127) / 128;
}

void CZunMux::BuildSystemHeader()
{
    // ISO/IEC 13818-1 2.5.3.5 system_header. The DVD form names all video (0xB9) and all audio
    // (0xB8) streams and, in kinds 1 and 3, private streams 1 and 2 too.
    const bool dvd = opt_.dvd != nullptr, full = dvd && opt_.dvd->kind != 2;
    sysHeader_.assign(full ? 24 : 18, 0);
    uint8_t *h = sysHeader_.data();
    h[2] = 1;
    h[3] = mpeg::kSystemHeaderStartCode;
    Put16(h + 4, uint32_t(sysHeader_.size() - 6));
    const uint32_t field = rateBound_ * 2 + 0x800001;  // marker, rate_bound (22), marker
    h[6] = uint8_t(field >> 16);
    h[7] = uint8_t(field >> 8);
    h[8] = uint8_t(field);
    const uint32_t audioBound = dvd && opt_.dvd->kind == 1 && (opt_.dvd->flags & 1) ? 2 : 1;
    h[9] = uint8_t(audioBound << 2 | (opt_.fixedRate ? 2 : 0) | (opt_.constrained ? 1 : 0));
    h[10] = uint8_t((opt_.audioLock ? 0x80 : 0) | (opt_.videoLock ? 0x40 : 0) | 0x20 | 1);
    h[11] = mpeg1_ ? 0xFF : 0x7F;
    const uint32_t videoSize = full ? 232 : videoStdSize_;
    h[12] = dvd ? mpeg::kAllVideoStreams : kVideoId;
    h[13] = uint8_t(0xC0 | 0x20 | (videoSize >> 8));  // '11', buffer bound scale 1 (1024 bytes)
    h[14] = uint8_t(videoSize);
    h[15] = dvd ? mpeg::kAllAudioStreams : kAudioId;
    h[16] = uint8_t(0xC0 | (audioStdSize_ >> 8));  // scale 0 (128 bytes)
    h[17] = uint8_t(audioStdSize_);
    if (full) {
        const uint8_t privates[6] = {mpeg::kPrivateStream1, 0xE0, 58,
                                     mpeg::kPrivateStream2, 0xE0, 2};
        std::memcpy(h + 18, privates, 6);
    }
}

uint32_t CZunMux::WritePackHeader(uint8_t *p, double scr) const
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = mpeg::kPackStartCode;
    const uint64_t base = uint64_t(scr) & mpeg::kTimeStampMask;
    const uint32_t rate = muxRate_ / 400;
    if (mpeg1_) {
        // ISO/IEC 11172-1 2.4.3.2: '0010' SCR, marker, mux_rate (22), marker.
        WriteTimeStamp(p + 4, mpeg::kPtsPrefix, base);
        const uint32_t field = (opt_.videoCd ? rateBound_ : rate) * 2 + 0x800001;
        p[9] = uint8_t(field >> 16);
        p[10] = uint8_t(field >> 8);
        p[11] = uint8_t(field);
        return 12;
    }
    // ISO/IEC 13818-1 2.5.3.3: '01', SCR base (33) and extension (9) with markers, rate (22), '11'.
    const uint32_t ext =
        uint32_t(uint64_t(scr * mpeg::kScrExtensionSteps) % mpeg::kScrExtensionSteps);
    mpeg::WriteMpeg2Scr(p + 4, base, ext);
    p[10] = uint8_t(rate >> 14);
    p[11] = uint8_t(rate >> 6);
    p[12] = uint8_t(((rate & 0x3F) << 2) | 3);
    p[13] = 0xF8;  // reserved, no pack stuffing
    return 14;
}

void CZunMux::WriteStd(uint8_t *p, uint32_t id) const
{
    // '01', buffer scale, buffer size (13): the STD (MPEG-1) or P-STD (MPEG-2) field.
    if (id == kVideoId) {
        p[0] = uint8_t(0x60 | (videoStdSize_ >> 8));
        p[1] = uint8_t(videoStdSize_);
    } else {
        p[0] = uint8_t(0x40 | (audioStdSize_ >> 8));
        p[1] = uint8_t(audioStdSize_);
    }
}

void CZunMux::WritePadding(uint8_t *p, uint32_t n) const
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = kPaddingId;
    Put16(p + 4, n - 6);
    std::memset(p + 6, 0xFF, n - 6);
    if (mpeg1_) p[n % 2 == 0 ? 7 : 6] = 0x0F;
}

uint32_t CZunMux::ChooseStream(bool sysHeader, uint32_t *stuffing)
{
    scr_ += packDur_;
    elapsed_ += packDur_;
    // Stuffing grows with the buffers' fill above the level both had when they first ran.
    uint32_t s = 0;
    if (aStarted_ && vStarted_) {
        const double sum = aLevel_ + vLevel_;
        if (!haveStuffRef_) {
            haveStuffRef_ = true;
            stuffRef_ = sum;
        } else if (sum > stuffRef_) {
            const double d = sum - stuffRef_;
            const uint32_t cap = mpeg1_ ? 7 : 22;
            s = d >= cap ? cap : uint32_t(d);
        }
    }
    // Drain what the decoders took during one pack.
    auto drain = [&](double &level, bool &started, bool ended, double perPack) {
        if (ended) return;
        if (started) {
            level -= perPack;
        } else if (elapsed_ > startupDelay_) {
            started = true;
            level -= perPack * (elapsed_ - startupDelay_) / packDur_;
        }
    };
    drain(aLevel_, aStarted_, aEnded_, aDrain_);
    drain(vLevel_, vStarted_, vEnded_, vDrain_);
    const double sys = sysHeader ? 18 : 0;
    const double ac = aLevel_ + audioPayloadBase_ - (opt_.videoCd ? 0 : s) - packHeaderLen_ - sys;
    const double vc = vLevel_ + videoPayloadBase_ - s - packHeaderLen_ - sys;
    const bool vFits = !vEnded_ && vc <= vLimit_, aFits = !aEnded_ && ac <= aLimit_;
    uint32_t id = kPaddingId;
    if (opt_.videoCd && sysHeader)
        ;  // the video CD form's system-header packs carry no data
    else if (vFits)
        id = aFits && startupDelay_ - packDur_ <= elapsed_ && vLevel_ >= aLevel_ ? kAudioId
                                                                                 : kVideoId;
    else if (aFits)
        id = kAudioId;
    if (id == kAudioId)
        aLevel_ = ac;
    else if (id == kVideoId)
        vLevel_ = vc;
    else
        s = 0;
    bool &first = id == kAudioId ? aFirst_ : vFirst_;
    if (id != kPaddingId && first && !mpeg1_ && s >= 4)
        s -= 3;  // the PES extension of the first packet takes three stuffing bytes
    if (opt_.videoCd)
        s = id == kVideoId ? s & ~1u : 0;  // audio packs carry no stuffing, video an even count
    *stuffing = s;
    return id;
}

uint32_t CZunMux::WaitRequest(MuxRequest *request, BufferDescriptor *desc, void *cancel)
{
    std::unique_lock<std::mutex> guard(lock_);
    if (closed_) return MuxError::Closed;
    for (;;) {
        if (aEnded_ && vEnded_) return MuxError::Closed;
        const uint64_t pos = out_.AllocPos();
        uint8_t *p = out_.Allocate(P_);
        if (!p && out_.Error()) return out_.Error();
        if (!p && !opt_.videoCd) return MuxError::Failed;
        if (!p) {
            // Wait for puts to complete packs, without the lock.
            if (out_.Ended() || !wake_.Wait(guard, cancel) || closed_ || out_.Ended())
                return MuxError::Cancelled;
            continue;
        }
        const bool sys = opt_.videoCd ? vcdSysPacks_ < 2 : !sysHeaderSent_;
        const double scr = scr_;
        uint32_t s = 0;
        const uint32_t id = ChooseStream(sys, &s);
        uint32_t n = WritePackHeader(p, scr);
        uint32_t len = P_;
        if (opt_.videoCd && (id == kAudioId || (sys && vcdSysPacks_ == 1))) {
            // Video CD audio sectors (and the second system-header pack) end 20 bytes early.
            len = P_ - 20;
            out_.GiveBack(20);
        }
        if (sys && opt_.videoCd) {
            n += WriteVideoCdSystemHeader(p + n, vcdSysPacks_++ == 0);
        } else if (sys) {
            std::memcpy(p + n, sysHeader_.data(), sysHeader_.size());
            n += uint32_t(sysHeader_.size());
            sysHeaderSent_ = true;
        }
        if (id == kPaddingId) {
            WritePadding(p + n, len - n);
            pending_.push_back(Pending{id, pos, n, 0, 0, serial_++, false, true, len});
            uint32_t err = CommitReady();
            if (err) return err;
            continue;
        }
        const Pending &e = BuildDataPack(id, s, pos, p, n, len);
        desc->data = p + e.payloadOff;
        desc->capacity = e.len - e.payloadOff;
        desc->length = 0;
        desc->flags = 0;
        desc->pts = kMuxNoTimeStamp;
        desc->dts = kMuxNoTimeStamp;
        desc->sizeCount = 0;
        desc->serial = e.serial;
        request->streamId = id;
        return MuxError::Ok;
    }
}

CZunMux::Pending &CZunMux::BuildDataPack(uint32_t id, uint32_t s, uint64_t pos, uint8_t *p,
                                         uint32_t n, uint32_t len)
{
    bool &first = id == kAudioId ? aFirst_ : vFirst_;
    // Stuffing never takes the packet's last byte of room (small packs).
    const uint32_t fixed =
        n + PesHeaderBytes(mpeg1_, id == kVideoId, !mpeg1_ && (first || dvdForm_));
    if (fixed + s >= len) s = len > fixed + 1 ? len - fixed - 1 : 0;
    Pending e{id, pos, n, 0, s, serial_++, false, false, len};
    uint8_t *q = p + n;
    q[0] = 0;
    q[1] = 0;
    q[2] = 1;
    q[3] = uint8_t(id);
    Put16(q + 4, len - n - 6);
    uint32_t h = 6;
    if (mpeg1_) {
        // stuffing, reserved room for the time stamps, STD field, then 0x0F (no time stamps)
        const uint32_t reserved = id == kVideoId ? 9 : 4;
        std::memset(q + h, 0xFF, s + reserved);
        h += s + reserved;
        WriteStd(q + h, id);
        q[h + 2] = 0x0F;
        h += 3;
    } else {
        // The DVD form reserves the P-STD extension in every packet and keeps it where a unit
        // starts.
        e.ext = first || dvdForm_;
        const uint32_t ts = id == kVideoId ? 10 : 5;
        q[6] = uint8_t(dvdForm_ && dvd_.copyFlag ? 0x81 : 0x80);
        q[7] = e.ext ? 0x01 : 0;
        q[8] = uint8_t(ts + (e.ext ? 3 : 0) + s);
        std::memset(q + 9, 0, ts + (e.ext ? 3 : 0));
        std::memset(q + 9 + ts + (e.ext ? 3 : 0), 0xFF, s);
        h = 9 + q[8];
    }
    first = false;
    e.payloadOff = n + h;
    pending_.push_back(e);
    return pending_.back();
}

uint32_t CZunMux::PatchHeader(Pending &e, const BufferDescriptor &d)
{
    uint8_t *q = out_.At(e.pos) + e.pesOff;
    uint8_t *payload = out_.At(e.pos) + e.payloadOff;
    const bool hasPts = d.pts != kMuxNoTimeStamp;
    const bool hasDts = e.id == kVideoId && hasPts && d.dts != kMuxNoTimeStamp && d.dts != d.pts;
    const uint64_t pts = uint64_t(d.pts) + startupDelay_, dts = uint64_t(d.dts) + startupDelay_;
    if (mpeg1_) {
        // The STD field moves forward over the reserved bytes so that it and the time stamps
        // end right before the data.
        const uint32_t fields = 2 + (hasDts ? 10 : hasPts ? 5 : 1);
        uint8_t *f = payload - fields;
        std::memset(q + 6, 0xFF, f - (q + 6));
        WriteStd(f, e.id);
        if (hasDts) {
            WriteTimeStamp(f + 2, mpeg::kPtsBeforeDtsPrefix, pts);
            WriteTimeStamp(f + 7, mpeg::kDtsPrefix, dts);
        } else if (hasPts) {
            WriteTimeStamp(f + 2, mpeg::kPtsPrefix, pts);
        } else {
            f[2] = 0x0F;
        }
        return uint32_t(f - (q + 6));
    }
    uint8_t *f = q + 9;
    if (hasDts) {
        WriteTimeStamp(f, mpeg::kPtsBeforeDtsPrefix, pts);
        WriteTimeStamp(f + 5, mpeg::kDtsPrefix, dts);
        f += 10;
    } else if (hasPts) {
        WriteTimeStamp(f, mpeg::kPtsPrefix, pts);
        f += 5;
    }
    if (e.ext) {
        f[0] = 0x1E;  // P-STD buffer flag, reserved bits
        WriteStd(f + 1, e.id);
        f += 3;
    }
    std::memset(f, 0xFF, payload - f);
    q[7] = uint8_t((hasPts ? 0x80 : 0) | (hasDts ? 0x40 : 0) | (e.ext ? 0x01 : 0));
    return uint32_t(payload - f);
}

void CZunMux::Trim(Pending &e, uint32_t c, uint32_t s)
{
    uint8_t *pack = out_.At(e.pos);
    uint8_t *q = pack + e.pesOff;
    uint8_t *payload = pack + e.payloadOff;
    const uint32_t room = e.len - e.payloadOff, g = room - c;
    if (g == 0) return;
    if (g >= 7) {
        Put16(q + 4, uint32_t(payload + c - (q + 6)));
        WritePadding(payload + c, g);
    } else if (g <= 16 - s) {
        // Move the data to the pack end; the gap becomes header stuffing.
        if (mpeg1_) {
            std::memmove(q + 6 + g, q + 6, (payload - (q + 6)) + c);
            std::memset(q + 6, 0xFF, g);
        } else {
            std::memmove(payload + g, payload, c);
            std::memset(payload, 0xFF, g);
            q[8] = uint8_t(q[8] + g);
        }
    } else {
        // Drop the header stuffing and pad behind the data.
        if (mpeg1_) {
            std::memmove(q + 6, q + 6 + s, (payload - (q + 6)) - s + c);
        } else {
            std::memmove(payload - s, payload, c);
            q[8] = uint8_t(q[8] - s);
        }
        uint8_t *end = payload - s + c;
        Put16(q + 4, uint32_t(end - (q + 6)));
        WritePadding(end, g + s);
    }
}

uint32_t CZunMux::PutData(BufferDescriptor *desc)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return MuxError::Closed;
    Pending *e = nullptr;
    for (Pending &p : pending_)
        if (out_.At(p.pos) + p.payloadOff == desc->data && p.id != kPaddingId) {
            e = &p;
            break;
        }
    if (!e || e->filled || desc->length > e->len - e->payloadOff) return MuxError::BadArgument;
    if (e->id == kVideoId ? vEnded_ : aEnded_) {
        WritePadding(out_.At(e->pos) + e->pesOff, e->len - e->pesOff);
        e->id = kPaddingId;
        e->filled = true;
        CommitReady();
        return MuxError::StreamEnded;
    }
    return PutLocked(*e, *desc, false);
}

uint32_t CZunMux::PutLocked(Pending &e, const BufferDescriptor &d, bool direct)
{
    const bool video = e.id == kVideoId;
    e.filled = true;
    const uint32_t room = e.len - e.payloadOff;
    if (dvdForm_) {
        VobuAccount(e, d);
        Compact(e, d.length, PatchHeader(e, d));
    } else if (d.length == 0) {
        // No data: a padding packet instead of an empty one, which readers would count as a
        // stream. It ends the stream as any buffer that is not full.
        if (!direct) (video ? vEnded_ : aEnded_) = true;
        PadEmpty(e);
    } else if (d.length < room) {
        const uint32_t stuffing = PatchHeader(e, d);
        // A buffer that is not full ends its stream (the direct path ends it by flag).
        if (!direct) (video ? vEnded_ : aEnded_) = true;
        if (opt_.videoCd)
            TrimVideoCd(e, d.length, stuffing);
        else
            Trim(e, d.length, stuffing);
    } else {
        PatchHeader(e, d);
    }
    if (opt_.videoCd) CorrectLevel(video, video ? d.dts : d.pts);
    if (aEnded_ && vEnded_) out_.SetEnd();
    uint32_t err = CommitReady();
    if (!dvdForm_ && (video ? aEnded_ : vEnded_)) {
        uint32_t padErr = PadPending(video ? kAudioId : kVideoId);
        if (!err) err = padErr;
    }
    return err;
}

void CZunMux::PadEmpty(Pending &e)
{
    uint8_t *pack = out_.At(e.pos);
    if (opt_.videoCd) {
        // The sector still ends with the end code, as a trimmed last packet does.
        WritePadding(pack + e.pesOff, e.len - e.pesOff - 4);
        const uint8_t endCode[4] = {0, 0, 1, mpeg::kProgramEndCode};
        std::memcpy(pack + e.len - 4, endCode, 4);
    } else {
        WritePadding(pack + e.pesOff, e.len - e.pesOff);
    }
    e.id = kPaddingId;
}

uint32_t CZunMux::PadPending(uint32_t id)
{
    for (Pending &p : pending_)
        if (p.id == id && !p.filled) {
            WritePadding(out_.At(p.pos) + p.pesOff, p.len - p.pesOff);
            p.id = kPaddingId;
            p.filled = true;
        }
    return CommitReady();
}

uint32_t CZunMux::CommitReady()
{
    while (!pending_.empty() && pending_.front().filled) pending_.pop_front();
    const uint32_t err = out_.Commit(pending_.empty() ? out_.AllocPos() : pending_.front().pos);
    if (opt_.videoCd) wake_.Set();
    return err;
}

uint32_t CZunMux::EndLocked(uint32_t id)
{
    if ((id != kAudioId && id != kVideoId) || (id == kAudioId ? aEnded_ : vEnded_))
        return MuxError::BadArgument;
    (id == kAudioId ? aEnded_ : vEnded_) = true;
    if (aEnded_ && vEnded_) {
        out_.SetEnd();
        wake_.Set();
    }
    return PadPending(id);
}

uint32_t CZunMux::EndStream(uint32_t id)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return MuxError::Closed;
    return EndLocked(id);
}

bool CZunMux::StreamEnded(uint32_t id)
{
    std::lock_guard<std::mutex> guard(lock_);
    return id == kAudioId ? aEnded_ : vEnded_;
}

uint32_t CZunMux::Finish(uint32_t len)
{
    // Last pack: pack header, a padding packet and the end code 00 00 01 B9.
    const uint64_t pos = out_.AllocPos();
    uint8_t *p = out_.Allocate(len);
    if (!p) return out_.Error() ? out_.Error() : MuxError::Failed;
    const uint32_t n = WritePackHeader(p, scr_);
    scr_ += packDur_;
    WritePadding(p + n, len - n - 4);
    const uint8_t endCode[4] = {0, 0, 1, mpeg::kProgramEndCode};
    std::memcpy(p + len - 4, endCode, 4);
    pending_.push_back(Pending{kPaddingId, pos, n, 0, 0, serial_++, false, true, len});
    return CommitReady();
}

uint32_t CZunMux::Destroy(CZunMux *mux)
{
    if (!mux) return MuxError::Ok;
    uint32_t err = MuxError::Ok;
    {
        std::lock_guard<std::mutex> guard(mux->lock_);
        if (!mux->closed_) {
            if (!mux->aEnded_) mux->EndLocked(kAudioId);
            if (!mux->vEnded_) mux->EndLocked(kVideoId);
            // Lent packs never put become padding, so that nothing committed after them is lost.
            mux->PadPending(kAudioId);
            mux->PadPending(kVideoId);
            // The DVD form ends with its last VOBU; the other forms with a pack carrying the
            // end code.
            if (mux->dvdForm_) {
                // Kind 3 with audio gives its last VOBU the fields its audio frames last.
                if (mux->dvd_.kind == 3 && (mux->dvd_.flags & 4))
                    mux->vobuFields_ = uint32_t(mux->vobuAudioFrames_ * mux->audioFrameDur_ /
                                                (mux->videoFrameDur_ / 2));
                mux->CloseVobu();
            } else if (mux->opt_.videoCd) {
                if (mux->Finish(mux->P_) == MuxError::Ok || mux->out_.Error() == MuxError::DiskFull)
                    mux->Finish(mux->P_ - 20);
            } else {
                mux->Finish(mux->P_);
            }
            err = mux->out_.Close();
            mux->closed_ = true;
        }
    }
    delete mux;
    return err;
}

uint32_t CZunMux::WriteVideoCdSystemHeader(uint8_t *h, bool video)
{
    // One stream entry per header: the first names the video stream, the second the audio.
    h[0] = 0;
    h[1] = 0;
    h[2] = 1;
    h[3] = mpeg::kSystemHeaderStartCode;
    Put16(h + 4, 9);
    std::memcpy(h + 6, sysHeader_.data() + 6, 3);  // rate bound
    h[9] = uint8_t((video ? 0 : 1) << 2 | (opt_.fixedRate ? 2 : 0) | (opt_.constrained ? 1 : 0));
    h[10] =
        uint8_t((opt_.audioLock ? 0x80 : 0) | (opt_.videoLock ? 0x40 : 0) | 0x20 | (video ? 1 : 0));
    h[11] = 0xFF;
    const uint32_t size = video ? opt_.videoBufferSize / 1024 : opt_.audioBufferSize / 128;
    h[12] = uint8_t(video ? kVideoId : kAudioId);
    h[13] = uint8_t((video ? 0xE0 : 0xC0) | (size >> 8));
    h[14] = uint8_t(size);
    return 15;
}

void CZunMux::CorrectLevel(bool video, int64_t ts)
{
    // Pull the model's level toward what the time stamps say the decoder holds.
    if (ts == kMuxNoTimeStamp) return;
    const double D = video ? videoFrameDur_ : audioFrameDur_;
    double &L = video ? vLastTs_ : aLastTs_, &E = video ? vExpected_ : aExpected_;
    double &level = video ? vLevel_ : aLevel_;
    const double t = double(ts), n = std::ceil((t - L) / D - 0.5);
    level += ((t - L) - n * D) * (video ? vBytesPerTick_ : aBytesPerTick_);
    E += n * D;
    L = t;
}

void CZunMux::TrimVideoCd(Pending &e, uint32_t c, uint32_t s)
{
    uint8_t *pack = out_.At(e.pos);
    uint8_t *q = pack + e.pesOff;
    uint8_t *payload = pack + e.payloadOff;
    uint8_t *end = pack + e.len;
    const bool video = e.id == kVideoId;
    if (video == bool(c & 1)) {
        // Video packets end on an even count, audio packets on an odd one: one more stuffing
        // byte in front of the header fields (the data itself stays as it came).
        std::memmove(q + 7, q + 6, (payload - (q + 6)) + c);
        q[6] = 0xFF;
        ++payload;
        ++s;
    }
    const int32_t g = int32_t(end - payload) - int32_t(c), g4 = g - 4;
    auto setLength = [&](uint8_t *packetEnd) { Put16(q + 4, uint32_t(packetEnd - (q + 6))); };
    if (g4 >= 7) {
        setLength(payload + c);
        WritePadding(payload + c, uint32_t(g4));
    } else if (g4 > 16 - int32_t(s)) {
        std::memmove(q + 6, q + 6 + s, (payload - (q + 6)) - s + c);
        setLength(payload - s + c);
        WritePadding(payload - s + c, uint32_t(g4) + s);
    } else if (g >= 4) {
        std::memmove(q + 6 + g4, q + 6, (payload - (q + 6)) + c);
        std::memset(q + 6, 0xFF, g4);
        setLength(end - 4);
    } else if (int32_t(s) >= 4 - g) {
        const uint32_t need = uint32_t(4 - g);
        std::memmove(q + 6, q + 6 + need, (payload - (q + 6)) - need + c);
        setLength(end - 4);
    } else {
        // No room left for the time stamps: STD field and 0x0F right before the data.
        uint8_t *data = end - 4 - c;
        std::memmove(data, payload, c);
        uint8_t stdField[2];
        const uint32_t fields = (payload[-5] & 0xF0) == 0x10 ? 12 : 7;  // STD + PTS (+ DTS)
        std::memcpy(stdField, payload - fields, 2);
        std::memset(q + 6, 0xFF, data - (q + 6));
        data[-1] = 0x0F;
        std::memcpy(data - 3, stdField, 2);
        setLength(end - 4);
    }
    const uint8_t endCode[4] = {0, 0, 1, mpeg::kProgramEndCode};
    std::memcpy(end - 4, endCode, 4);
}
