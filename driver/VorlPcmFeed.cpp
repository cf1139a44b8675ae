// PCM from the client (stream 13 with kind bit 0 alone): the codec's PCM slots, the pumps that
// hand the filled ones to stream 12, and how a stopping source ends stream 12's audio.
#include "SoftAudioEncoder.h"
#include "VorlCodec.h"
#include "VorlDataStream.h"
#include "VorlSession.h"
#include "ZunMux.h"
#include <cmath>

namespace zorbin {

namespace {
constexpr uint32_t kPcmSlots = 24, kPcmSlotBytes = 4608, kPcmSlotOffset = 0xD0000,
                   kPcmSlotStride = 8192;
// Card capture pages stream 12 may hold while the video finishes its anchor group (of the
// ring's 24, so that the card does not write over them).
constexpr size_t kHeldPages = 7;
}  // namespace

int32_t CVorlDataStream::PreparePcmSlots()
{
    CVorlCodec *codec = Codec();
    if (!codec || !codec->CommonBuffer()) return kOk;
    Lock hold(lock_);
    format_ = 10;
    bufferCount_ = kPcmSlots;
    bufferSize_ = kPcmSlotBytes;
    for (uint32_t i = 0; i < kPcmSlots; ++i) {
        auto *f = new FrameBufferRecord();
        f->header = {kKindFrameBuffer, 1, 64};
        f->stream = number_;
        f->format = 10;
        f->data = f->active = codec->CommonBuffer() + kPcmSlotOffset + i * kPcmSlotStride;
        f->size = kPcmSlotBytes;
        f->busAddress = codec->CommonBufferBus() + kPcmSlotOffset + i * kPcmSlotStride;
        empty_.push_back(f);
    }
    return kOk;
}

bool CVorlDataStream::TakeFilled(FrameBufferRecord **r)
{
    Lock hold(lock_);
    if (filled_.empty()) return false;
    *r = static_cast<FrameBufferRecord *>(filled_.front());
    filled_.pop_front();
    return true;
}

bool CVorlDataStream::HoldsPiece(const uint8_t *data)
{
    Lock hold(lock_);
    for (const auto &p : pendingOutput_)
        if (p.first == data) return true;
    return false;
}

bool CVorlDataStream::HasClientBuffers()
{
    Lock hold(lock_);
    return partial_ || !empty_.empty();
}

bool CVorlDataStream::SourceDrained()
{
    if (!partner_ || partner_->State() != kStopping) return false;
    Lock hold(partner_->lock_);
    return partner_->filled_.empty();
}

// A slot goes back to the client only when stream 12 no longer points at its samples.
void CVorlDataStream::GiveBackConsumedSlots()
{
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (partner_->HoldsPiece((*it)->data)) {
            ++it;
            continue;
        }
        FrameBufferRecord *f = *it;
        it = inFlight_.erase(it);
        GiveBackEmpty(f);
    }
}

void CVorlDataStream::EndPcmInput()
{
    if (state_ != kRunning) return;
    if (format_ == 12) {
        if (pendingOutput_.empty()) WriteAudio(nullptr, 0, kAudioEndsWhole);
    } else if (!endDelivered_ && pendingOutput_.empty()) {
        endDelivered_ = true;
        DeliverRecord(nullptr, 0, 1);
        partner_->MarkStopRequestReady();
        Codec()->SignalDeferred();
    }
}

// One filled slot to stream 12; the slot stays lent while stream 12 still holds its samples.
int32_t CVorlDataStream::HandOverPcmSlot(FrameBufferRecord *r, bool *last)
{
    *last = (r->flags & 1) != 0;
    if (*last) Control(1, 0);  // the client's last slot stops the stream
    int32_t e = partner_->AcceptPcm(r->data, r->size);
    r->flags &= ~1u;
    r->secondSize = 0;
    if (partner_->HoldsPiece(r->data))
        inFlight_.push_back(r);
    else
        GiveBackEmpty(r);
    return e;
}

int32_t CVorlDataStream::PcmPump(bool all)
{
    CVorlDataStream *audio = partner_;
    if (number_ != 13 || (kind_ & 3) != 1 || !audio || (state_ != kRunning && state_ != kStopping))
        return kPumpDone;
    // Pieces that waited for output room go first; their slots then go back.
    if (audio->format_ == 12) audio->AcceptChunk(nullptr, 0);
    GiveBackConsumedSlots();
    const bool direct = audio->MuxDirect();
    CVorlDataStream *video = session_->VideoOutput();
    const bool videoLeads = direct && video && video->State() == kRunning && audio->MuxReadsVideo();
    uint32_t limit = 0xFFFFFFFF;
    if (!all && videoLeads) {
        if (audio->MuxQueued() > 2)
            return kPumpIdle;  // the audio waits for the video in the multiplexer queue
        limit = 3;
    }
    int32_t result = kOk;
    for (uint32_t n = 0; n < limit;) {
        // Encoded audio needs the client's output buffers; passed-through PCM goes out in
        // records of the library's own.
        if (!direct && audio->format_ == 12 && !audio->HasClientBuffers()) break;
        FrameBufferRecord *r;
        if (!TakeFilled(&r)) break;
        bool last;
        result = HandOverPcmSlot(r, &last);
        ++n;
        if (result != kOk || last) break;
    }
    // A stop ends the audio once every slot handed in has been taken.
    if (state_ == kStopping && result == kOk && inFlight_.empty()) {
        Lock hold(lock_);
        if (filled_.empty()) audio->EndPcmInput();
    }
    return result != kOk ? result : kPumpDone;
}

int32_t CVorlDataStream::VideoDrivenPump()
{
    CVorlDataStream *audio = partner_;
    if (number_ != 13 || (kind_ & 3) != 1 || !audio || (state_ != kRunning && state_ != kStopping))
        return kOk;
    if (audio->MuxQueued() || audio->State() != kRunning) return kOk;
    GiveBackConsumedSlots();
    for (;;) {
        FrameBufferRecord *r;
        if (!TakeFilled(&r)) {
            session_->RaiseEventWord(2, 3, 13);  // the client's PCM runs short of the video
            return kPumpDone;
        }
        bool last;
        int32_t e = HandOverPcmSlot(r, &last);
        if (e != kOk) return e;
        if (last || audio->MuxQueued() || audio->State() != kRunning) return kOk;
    }
}

void CVorlDataStream::VideoEnded(uint32_t pictures)
{
    if (number_ != 12 || format_ != 12 || state_ != kRunning || !partner_ ||
        !(partner_->Kind() & 2))
        return;
    CVorlCodec *codec = Codec();
    const double samples = double(codec->SoftAudio()->FrameSamples());
    endFrames_ = std::llround(pictures / codec->FrontEnd().FrameRate() *
                              codec->Audio().SampleRate() / samples);
    if (partner_->State() == kStopping) AcceptChunk(nullptr, 0);  // the pages held for this moment
}

CVorlDataStream::AudioEnd CVorlDataStream::CardAudioEnd(uint32_t *bytes)
{
    SoftAudioEncoder *enc = Codec()->SoftAudio();
    if (endFrames_ >= 0) {
        // The video has ended: samples up to the whole frames nearest its length.
        const int64_t have = int64_t(enc->FramesEncoded()) * enc->FrameSamples() + enc->Pending();
        int64_t need = endFrames_ * int64_t(enc->FrameSamples()) - have;
        if (need < 0) need = 0;
        if (uint64_t(need) * 4 > *bytes) return kAudioGoesOn;
        *bytes = uint32_t(need * 4);
        return kAudioEndsWhole;
    }
    // While the video runs its stop may be on its way: the pages wait for it, as many as the
    // card's ring can spare. Once they are that many, a stopping video finishes its group with
    // the oldest page going on; a video that is not stopping lets the audio end alone.
    CVorlDataStream *video = session_->VideoOutput();
    if (!endAlone_ && video && video->State() == kRunning) {
        if (pendingOutput_.size() <= kHeldPages) return kAudioHeld;
        if (video->Partner() && video->Partner()->State() == kStopping) return kAudioGoesOn;
        endAlone_ = true;
    }
    return pendingOutput_.size() == 1 ? kAudioEndsCut : kAudioGoesOn;
}

}  // namespace zorbin
