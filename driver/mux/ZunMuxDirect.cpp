// Direct path of the multiplexer: packets of the session's data streams, ordered by a clock
// model of the two decoder buffers driven by the packets' time stamps.
#include "MpegConstants.h"
#include "MuxErrors.h"
#include "ZunMux.h"
#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kVideoId = mpeg::kVideoStream, kAudioId = mpeg::kAudioStream;
constexpr double kLookAhead = 90000;  // a packet waits while its decode time is more than 1 s ahead
}  // namespace

// Takes the front unit off once its decode time has come. An incomplete front unit blocks the ones
// behind it, so units leave in order and only with all their bytes. `size` is written only when
// true is returned.
bool CZunMux::TsQueue::PopDue(double clock, uint32_t *size)
{
    if (entries.empty() || !entries.front().Complete() || entries.front().time > clock)
        return false;
    *size = entries.front().size;
    entries.pop_front();
    return true;
}

bool CZunMux::TsQueue::FrontTime(double *time) const
{
    if (entries.empty() || !entries.front().Complete()) return false;
    *time = entries.front().time;
    return true;
}

// Searches from the newest entry backwards, since the back one may still be waiting for bytes. The
// pointer refers into the deque and is good only while that entry stays queued.
bool CZunMux::TsQueue::LastComplete(const Entry **e) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->Complete()) {
            *e = &*it;
            return true;
        }
    return false;
}

// A unit may span several packets. With size 5000 and 4000 received, a packet of 2000 bytes gives
// 1000 here, and the caller has 1000 left for the units that follow.
uint32_t CZunMux::TsQueue::CompleteBack(uint32_t bytes)
{
    if (entries.empty() || entries.back().Complete()) return 0;
    Entry &b = entries.back();
    const uint32_t take = std::min(bytes, b.size - b.received);
    b.received += take;
    return take;
}

uint32_t CZunMux::PacketCapacity(uint32_t id, uint32_t flags) const
{
    const bool video = id == kVideoId;
    // Must agree with the condition under which SubmitPacket writes the system header, or a buffer
    // of this capacity would not fit its pack.
    const bool sys = (!dvdForm_ && !sysHeaderSent_) ||
                     (dvdForm_ && video && (flags & zorbin::kBufferUnitStart) && !dvd_.rdiTemplate);
    // Pack header, system header, PES header with room for the time stamps (and the P-STD
    // extension of MPEG-2 first packets and of the DVD form).
    uint32_t header = packHeaderLen_ + (sys ? uint32_t(sysHeader_.size()) : 0);
    if (mpeg1_)
        header += 6 + (video ? 9 : 4) + 3;
    else
        header += 9 + (video ? 10 : 5) + ((video ? vFirst_ : aFirst_) || dvdForm_ ? 3 : 0);
    // Signed, so headers larger than the pack give 0 and not a huge unsigned value. With a
    // 2048-byte pack, a 14-byte pack header and no system header, DVD-form video has room for 2048
    // - 14 - 22 = 2012 bytes, less if the nominal payload is smaller.
    const int32_t room = int32_t(P_) - int32_t(header),
                  nominal = int32_t(video ? videoPayload_ : audioPayload_);
    return uint32_t(std::max(0, std::min(room, nominal)));
}

// Steps the clock until a packet may go. The choice also books that packet in the level and queue
// of its stream and may advance the SCR, so each choice should be followed by submitting that
// packet; asking twice counts it twice. Returns 0 when neither is offered.
uint32_t CZunMux::ChooseNext(const BufferDescriptor *video, const BufferDescriptor *audio)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Decode times of the offered packets (90 kHz) and their sizes.
    double vt = 0, at = 0;
    bool vStamp = false, aStamp = false;
    uint32_t a = 0, u = 0;
    if (video) {
        vStamp = video->pts != kMuxNoTimeStamp;
        if (vStamp) {
            const TsQueue::Entry *last;
            // Without a DTS the picture decodes one frame after the last complete one.
            if (video->dts != kMuxNoTimeStamp)
                vt = double(video->dts) + startupDelay_;
            else
                vt = (vQueue_.LastComplete(&last) ? last->time : startupDelay_) + videoFrameDur_;
        }
        a = video->length;
    } else {
        // Without an offered buffer the stream's model stops draining until one of its packets is
        // chosen again; its level and queue are kept.
        cvStarted_ = false;
    }
    if (audio) {
        aStamp = audio->pts != kMuxNoTimeStamp;
        if (aStamp) at = double(audio->pts) + startupDelay_;
        u = audio->length;
    } else {
        caStarted_ = false;
    }
    // The queue needs the time of the first unit, while vt and at move on to the last one: three
    // video units from 90000 at 3003 ticks each give vt = 96006.
    const double vFirst = vt, aFirst = at;
    if (video && video->sizeCount > 1) vt += (video->sizeCount - 1) * videoFrameDur_;
    if (audio && audio->sizeCount > 1) at += (audio->sizeCount - 1) * audioFrameDur_;

    // The time up to which a queue's data is scheduled: its newest complete unit's end.
    auto horizon = [](const TsQueue &q, double frame, double fallback) {
        const TsQueue::Entry *last;
        if (!q.LastComplete(&last)) return fallback;
        return last->time + (last->size ? frame : 0);
    };
    auto push = [](TsQueue &q, const BufferDescriptor &d, double first, double frame) {
        // Bytes first finish the unit left open by the previous packet; only the rest belongs to
        // units starting here.
        uint32_t left = d.length - q.CompleteBack(d.length);
        // Without a time stamp no new unit can be scheduled, so the packet only continues an open
        // one.
        if (d.pts == kMuxNoTimeStamp) return;
        for (uint32_t i = 0; i < d.sizeCount && i < 16; ++i) {
            // With 2000 bytes left and sizes 1500 and 3000, the first unit is complete and the
            // second is queued with 500, to be completed by later packets.
            const uint32_t got = std::min(d.sizes[i], left);
            q.Push(first + i * frame, d.sizes[i], got);
            left -= got;
        }
    };
    // Moves the clock to `t`, or by one pack when that would not advance it.
    auto jump = [this](double t, bool have) { scr_ = have && t > scr_ ? t : scr_ + packDur_; };

    // Each pass drains the units due at the current clock, then either returns a choice or
    // advances the clock and tries again. The count bounds the search.
    for (int guard = 0; guard < 1000000; ++guard) {
        uint32_t size;
        while (cvStarted_ && vQueue_.PopDue(scr_, &size)) cvLevel_ -= size;
        while (caStarted_ && aQueue_.PopDue(scr_, &size)) caLevel_ -= size;
        // A packet without a time stamp gets distance 0, so the look-ahead limit never holds it
        // back.
        const double h = vStamp ? vt - scr_ : 0, g = aStamp ? at - scr_ : 0;
        const bool vFits = cvLevel_ + a <= vLimit_, aFits = caLevel_ + u <= aLimit_;
        bool chooseAudio;
        if (video && audio) {
            if (!vFits) {
                if (!aFits) {
                    double tv = 0, ta = 0;
                    // Both buffers are full, so the clock goes to the earlier front decode time,
                    // the first moment at which either can drain.
                    const bool hv = vQueue_.FrontTime(&tv), ha = aQueue_.FrontTime(&ta);
                    jump(hv && ha ? std::min(tv, ta) : hv ? tv : ta, hv || ha);
                    continue;
                }
                chooseAudio = true;
            } else if (!aFits) {
                chooseAudio = false;
            } else {
                // Both fit: the stream scheduled less far ahead goes next, and a tie goes to
                // audio. Video up to 93003 against audio up to 92160 selects audio.
                chooseAudio =
                    horizon(vQueue_, videoFrameDur_, vt) >= horizon(aQueue_, audioFrameDur_, at);
            }
        } else if (video) {
            if (!vFits) {
                double tv = 0;
                const bool hv = vQueue_.FrontTime(&tv);
                jump(tv, hv);
                continue;
            }
            chooseAudio = false;
        } else if (audio) {
            if (!aFits) {
                double ta = 0;
                const bool ha = aQueue_.FrontTime(&ta);
                jump(ta, ha);
                continue;
            }
            chooseAudio = true;
        } else {
            return 0;
        }
        if (chooseAudio) {
            // Too early: one pack time passes and the whole choice is made afresh, as draining may
            // have changed which stream fits.
            if (g > kLookAhead) {
                scr_ += packDur_;
                continue;
            }
            caStarted_ = true;
            caLevel_ += u;
            push(aQueue_, *audio, aFirst, audioFrameDur_);
            return kAudioId;
        }
        if (h > kLookAhead) {
            scr_ += packDur_;
            continue;
        }
        cvStarted_ = true;
        cvLevel_ += a;
        push(vQueue_, *video, vFirst, videoFrameDur_);
        return kVideoId;
    }
    // Reached only when the passes run out; this packet is not booked in the model.
    return video ? kVideoId : kAudioId;
}

uint32_t CZunMux::PacksDue(uint32_t id, const BufferDescriptor &packet) const
{
    // A video buffer opening a VOBU with two sub-picture packs needs 1 + 1 + 2 = 4 packs.
    uint32_t n = 1;
    if (dvdForm_ && id == kVideoId && (packet.flags & zorbin::kBufferUnitStart) && dvd_.rdiTemplate)
        n += 1 + dvd_.subPicturePacks;
    if (dvdForm_ && id == kAudioId && dvd_.kind == 1 && (dvd_.flags & 1)) n += 1;
    return n;
}

uint32_t CZunMux::CanAccept(uint32_t id, const BufferDescriptor &packet)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return MuxError::Closed;
    // The comparison is strict: for two packs of 2048 bytes, exactly 4096 free bytes still gives
    // Busy.
    return out_.Free() > uint64_t(PacksDue(id, packet)) * P_ ? MuxError::Ok : MuxError::Busy;
}

uint32_t CZunMux::AllocatePack(uint64_t *pos, uint8_t **pack)
{
    *pos = out_.AllocPos();
    *pack = out_.Allocate(P_);
    return *pack ? MuxError::Ok : MuxError::Busy;
}

uint32_t CZunMux::SubmitPacket(uint32_t id, const BufferDescriptor &packet)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return MuxError::Closed;
    if (id != kVideoId && id != kAudioId) return MuxError::BadArgument;
    if (id == kVideoId ? vEnded_ : aEnded_) return MuxError::StreamEnded;
    // Room for the whole group is checked before anything is written, so Busy leaves the clock and
    // the output as they were and the same packet can be offered again.
    if (out_.Free() <= uint64_t(PacksDue(id, packet)) * P_) return MuxError::Busy;
    const bool unitStart = dvdForm_ && id == kVideoId && (packet.flags & zorbin::kBufferUnitStart);
    uint32_t err = MuxError::Ok;
    if (unitStart && dvd_.rdiTemplate) {
        err = WriteNavigationPack(packet.dts != kMuxNoTimeStamp ? packet.dts : packet.pts);
        if (!err) err = WriteSubPicturePacks(packet.pts);
        if (err) return err;
    }
    uint64_t pos;
    uint8_t *p;
    if ((err = AllocatePack(&pos, &p)) != MuxError::Ok) return err;
    // Kind 3 starts its audio no earlier than one second.
    if (dvdForm_ && dvd_.kind == 3 && id == kAudioId && scr_ < 90000) scr_ = 90000;
    // The pack takes the clock's SCR; a system header goes into the first pack of the general
    // form and into a VOBU's first pack when no information pack carries it.
    uint32_t n = WritePackHeader(p, scr_);
    // Advances after the header is written, so this pack carries the old value and the next one
    // starts a pack duration later.
    scr_ += packDur_;
    if ((!dvdForm_ && !sysHeaderSent_) || (unitStart && !dvd_.rdiTemplate)) {
        std::memcpy(p + n, sysHeader_.data(), sysHeader_.size());
        n += uint32_t(sysHeader_.size());
        sysHeaderSent_ = true;
    }
    Pending &e = BuildDataPack(id, 0, pos, p, n, P_);
    const uint32_t room = e.len - e.payloadOff;
    // The pack is already allocated and queued by now, so it is turned into padding and marked
    // filled, which lets it be committed at full size.
    if (packet.length > room) {
        WritePadding(p + e.pesOff, P_ - e.pesOff);
        e.id = mpeg::kPaddingStream;
        e.filled = true;
        CommitReady();
        return MuxError::BadArgument;
    }
    std::memcpy(p + e.payloadOff, packet.data, packet.length);
    // The descriptor is made to look like one lent by WaitRequest: data inside the pack and the
    // serial of the queued entry.
    BufferDescriptor d = packet;
    d.data = p + e.payloadOff;
    d.capacity = room;
    d.serial = e.serial;
    // Copied beforehand because PutLocked gets the entry by reference and may change it, while the
    // second audio pack still needs it as built.
    const Pending copy = e;
    err = PutLocked(e, d, true);
    if (!err && id == kAudioId && dvdForm_ && dvd_.kind == 1 && (dvd_.flags & 1))
        err = WriteSecondAudio(copy);
    // The end is handled even if storing the packet failed; the earlier error is the one returned.
    if (packet.flags & zorbin::kBufferEndOfStream) {
        const uint32_t endErr = EndLocked(id);
        if (!err) err = endErr;
    }
    return err;
}
