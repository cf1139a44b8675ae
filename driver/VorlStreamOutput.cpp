// Encoded audio output of stream 12 and the multiplexer feed of the direct path (streams 6
// and 12 fill library pool buffers of one packet each and hand them to the multiplexer).
#include "SoftAudioEncoder.h"
#include "VorlCodec.h"
#include "VorlDataStream.h"
#include "VorlSession.h"
#include "ZunMux.h"
#include <cstring>

namespace zorbin {

void CVorlDataStream::ReturnToPool(BufferDescriptor *b)
{
    Lock hold(lock_);
    if (b->savedStart) b->data = b->savedStart;
    b->length = 0;
    if (b->flags & 0x2) endMark_ = -1;
    b->flags = 0x8;
    pool_.push_back(b);
}

bool CVorlDataStream::AudioSpace(uint32_t n)
{
    Lock hold(lock_);
    if (MuxDirect()) return pool_.size() > 4;
    // Room for every byte the encoder may emit for n PCM bytes, at any accepted rate.
    const AudioEncodeBlock &a = Codec()->Params().Audio();
    uint32_t need = MuxAudioOutputBound(n, a.layer, a.bitRate, Codec()->Audio().SampleRate());
    if (need < 4096) need = 4096;
    uint32_t room = partial_ ? partial_->capacity - partial_->length : 0;
    for (void *p : empty_) {
        if (room >= need) break;
        room += static_cast<BufferDescriptor *>(p)->capacity;
    }
    return room >= need;
}

// 00 00 01 B7 after the last picture; split over two buffers when fewer than 4 bytes are free
// (the end flag moves to the second).
int32_t CVorlDataStream::AppendEndCode(BufferDescriptor *&b)
{
    static const uint8_t end[4] = {0, 0, 1, 0xB7};
    uint32_t room = b->capacity - b->length;
    if (room >= 4) {
        memcpy(b->data + b->length, end, 4);
        b->length += 4;
        return kOk;
    }
    memcpy(b->data + b->length, end, room);
    b->length += room;
    b->flags &= ~0x2u;
    if (held_ == b) held_ = nullptr;
    DeliverOutput(b);
    b = TakeOutputBuffer();
    if (!b) {
        session_->RaiseEventWord(1, 2, number_);
        return kPumpIdle;
    }
    b->flags |= 0x2;
    memcpy(b->data, end + room, 4 - room);
    b->length = 4 - room;
    return kOk;
}

int32_t CVorlDataStream::WriteAudio(const uint8_t *data, uint32_t size, AudioEnd end)
{
    CVorlCodec *codec = Codec();
    SoftAudioEncoder *enc = codec->SoftAudio();
    const bool cardCapture = (partner_->Kind() & 2) != 0;
    uint32_t total = 0, frames = 0;
    if (size) enc->Encode(data, size, encoded_, &total, &frames, frameOffsets_, cardCapture);
    const bool ending = end == kAudioEndsWhole || end == kAudioEndsCut;
    const double frameTicks =
        double(enc->FrameSamples()) / double(codec->Audio().SampleRate()) * 90000.0;
    uint32_t pos = 0, frame = 0;
    while (pos < total || ending) {
        BufferDescriptor *b = TakeOutputBuffer();
        if (!b) {
            session_->RaiseEventWord(2, 2, number_);
            return kPumpIdle;
        }
        uint32_t t = total - pos, free = b->capacity - b->length;
        if (t > free) t = free;
        uint32_t i = 0;
        while (frame + i < frames && frameOffsets_[frame + i] < pos + t) ++i;
        // The card's capture ends on whole frames: a frame cut by the buffer is left out.
        if (end == kAudioEndsCut && i > 0 && frameOffsets_[frame + i] > pos + t) {
            t = frameOffsets_[frame + i - 1] - pos;
            --i;
            enc->DropLastFrame();
        }
        memcpy(b->data + b->length, encoded_ + pos, t);
        b->length += t;
        if (i > 0) {
            if (b->pts == kNoTimeStamp) b->pts = int64_t(clock_);
            clock_ += i * frameTicks;
            for (uint32_t f = frame; f < frame + i && b->sizeCount < 16; ++f)
                b->sizes[b->sizeCount++] = frameOffsets_[f + 1] - frameOffsets_[f];
        }
        pos += t;
        frame += i;
        if (ending && (end == kAudioEndsCut || pos == total)) {
            state_ = kStopping;
            b->flags |= 0x2;
            DeliverOutput(b);
            partner_->MarkStopRequestReady();
            codec->SignalDeferred();
            return kOk;
        }
        if (b->length < b->capacity) {
            Lock hold(lock_);
            partial_ = b;
            return kOk;
        }
        DeliverOutput(b);
    }
    return kOk;
}

bool CVorlDataStream::MuxReadsVideo() const
{
    CZunMux *mux = session_->Mux();
    return !mux || mux->DvdKind() != 3 || (mux->DvdFlags() & 2);
}

int32_t CVorlDataStream::FeedMultiplexer(BufferDescriptor *b)
{
    CZunMux *mux = session_->Mux();
    CVorlDataStream *video = session_->VideoOutput(), *audio = session_->AudioOutput();
    // A DVD block of kind 3 names the streams it reads: 2 video, 4 audio, 6 both.
    const bool kind3 = mux && mux->DvdKind() == 3;
    const uint32_t select = kind3 ? mux->DvdFlags() & 6 : 6;
    if (!mux || ((select & 2) && !video) || ((select & 4) && !audio)) return kOk;
    const bool final = b && (b->flags & 0x2);
    if (b) {
        Lock hold(lock_);
        muxQueue_.push_back(b);
        if (endMark_ == 0) endMark_ = 1;
    }
    // A stream that is absent, or that the caller ended before it gave anything (the absent
    // stream of a single-stream recording), counts as ended.
    auto ended = [mux](CVorlDataStream *d, uint32_t id) {
        return !d || d->endMark_ == -1 || (d->endMark_ == 0 && mux->StreamEnded(id));
    };
    if (!kind3 && ((video->endMark_ == 0 && !ended(video, 0xE0)) ||
                   (audio->endMark_ == 0 && !ended(audio, 0xC0))))
        return kOk;
    for (int busy = 0;;) {
        BufferDescriptor *vb = nullptr, *ab = nullptr;
        if (select & 2) {
            Lock hv(video->lock_);
            if (video->endMark_ != -1 && !video->muxQueue_.empty()) vb = video->muxQueue_.front();
        }
        if (select & 4) {
            Lock ha(audio->lock_);
            if (audio->endMark_ != -1 && !audio->muxQueue_.empty()) ab = audio->muxQueue_.front();
        }
        uint32_t id;
        if (vb && video->muxChosen_) {
            id = 0xE0;  // chosen before, when the multiplexer had no room: offered again
        } else if (ab && audio->muxChosen_) {
            id = 0xC0;
        } else {
            if (!vb && !ab) break;
            const bool oneEnded = ended(video, 0xE0) || ended(audio, 0xC0);
            if (select == 6 && (!vb || !ab) && !oneEnded && !final) break;
            ::BufferDescriptor mv{}, ma{};
            if (vb) memcpy(&mv, vb, sizeof mv);
            if (ab) memcpy(&ma, ab, sizeof ma);
            id = mux->ChooseNext(vb ? &mv : nullptr, ab ? &ma : nullptr);
        }
        CVorlDataStream *owner = id == 0xE0 ? video : audio;
        BufferDescriptor *x = id == 0xE0 ? vb : ab;
        if (!x) break;
        ::BufferDescriptor m{};
        memcpy(&m, x, sizeof m);
        m.data = x->savedStart ? x->savedStart : x->data;
        m.flags &= ~0x8u;
        uint32_t e = mux->CanAccept(id, m);
        if (e == 25) {
            // The multiplexer's ring is full: the buffer stays first in its queue, chosen.
            owner->muxChosen_ = true;
            Sleep(10);
            if (++busy < 100) continue;
            break;
        }
        owner->muxChosen_ = false;
        busy = 0;
        if (e == 0) e = mux->SubmitPacket(id, m);
        if (e != 0) session_->RaiseEventWord(id == 0xE0 ? 1 : 2, 2, owner->number_);
        {
            Lock ho(owner->lock_);
            owner->muxQueue_.pop_front();
        }
        owner->ReturnToPool(x);
        if (ended(video, 0xE0) && ended(audio, 0xC0)) return 1;
    }
    return kOk;
}

}  // namespace zorbin
