/*
 * Runs one numbered data stream of an encoding session, where the number picks its role and the
 * kind bits say whether the host or the card supplies the data. Control drives the state machine
 * through Start and StopHandler; an input stream's stop may stay pending until the output side has
 * delivered its last buffer. Encoded pieces enter through AcceptChunk, wait in pendingOutput_, are
 * cut into buffers and go either to a waiting client or to the multiplexer. Captured PCM takes the
 * shorter way through AcceptPcm, which hands out records pointing at the capture memory. The
 * buffer lists and the waiters are shared between threads under lock_.
 */
#include "VorlDataStream.h"
#include "CodecOverlay.h"
#include "PcmScale.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "SoftAudioEncoder.h"
#include "ZunMux.h"
#include <cstring>

namespace zorbin {

// The sizes set here are defaults that SetFormat can replace. A stream with another number keeps a
// count of 0, which GetInfo uses to decide what it reports as valid.
CVorlDataStream::CVorlDataStream(CVorlSession *session, uint32_t number, uint32_t kind)
    : CVorlStream(session, number), kind_(kind)
{
    if (number == 6 || number == 16) {
        bufferCount_ = 16;
        bufferSize_ = 0x8000;
    } else if (number == 12) {
        bufferCount_ = 16;
        bufferSize_ = 4096;
    }
}

CVorlDataStream::~CVorlDataStream()
{
    // This returns at once for kinds with bit 1 set, because PrepareBuffers gave those streams
    // nothing. encoded_ is freed separately since it outlives a single run.
    ReleaseBuffers();
    delete[] encoded_;
}

CVorlCodec *CVorlDataStream::Codec() const
{
    return session_->Codec();
}

// The first word is a validity mask with the same bits SetFormat reads: 1 format, 2 count, 4 size.
// It is 7 with a buffer count and 5 without one, though all four words are written either way.
void CVorlDataStream::GetInfo(uint32_t out[4])
{
    out[0] = bufferCount_ ? 7 : 5;
    out[1] = format_;
    out[2] = bufferCount_;
    out[3] = bufferSize_;
}

// Fields whose bit is clear keep their value: a block of {5, 12, 0, 4096} sets format 12 and size
// 4096 and leaves the count alone.
void CVorlDataStream::SetFormat(const uint32_t block[4])
{
    if (block[0] & 1) format_ = block[1];
    if (block[0] & 2) bufferCount_ = block[2];
    if (block[0] & 4) bufferSize_ = block[3];
}

// Carries out one transition and raises an event only if it succeeded and changed the state. A
// stop that goes pending may already have moved state_ to kStopping, but its event comes with the
// later call that really reaches kStopped.
int32_t CVorlDataStream::Control(uint32_t op, uint32_t option)
{
    int32_t from = state_, result;
    if (op == uint32_t(state_)) return kSameState;
    // The same-state test comes first, so op 3 gives kSameState while stopping, kNotSupported
    // while running and kBadTransition while stopped or paused.
    if (op != 1 && op != 2 && op != 4)
        return (state_ == kRunning || state_ == kStopping) ? kNotSupported : kBadTransition;
    switch (state_) {
    case kStopped:
        if (op == 2)
            result = Start();
        else if (op == 4) {
            // Pausing a stopped stream touches no hardware and does not need a started codec;
            // savedState_ lets Start turn the later resume into a plain run.
            savedState_ = state_;
            state_ = kPaused;
            result = kOk;
        } else
            result = kBadTransition;
        break;
    case kRunning: result = op == 2 ? kSameState : StopHandler(op, option); break;
    // A repeated stop drops the option bits. As state_ is no longer kRunning, FrameStop passes its
    // waiting step and goes on to the actual stop.
    case kStopping: result = op == 2 ? kNotSupported : StopHandler(op, 0); break;
    default:  // paused
        if (op == 1 && session_->Mode() == 1) {
            state_ = kStopped;
            result = kOk;
        } else if (op == 1) {
            result = StopHandler(op, option);
        } else {
            result = Start();
        }
    }
    if (result == kOk && state_ != from) {
        uint32_t text = uint32_t(state_);
        session_->RaiseEventWord(number_ == 16 || number_ == 17 ? 3
                                 : number_ <= 9                 ? 1
                                                                : 2,
                                 1, number_, &text);
    }
    return result;
}

// Starts whatever the stream number stands for, or resumes it from pause. state_ changes only
// after that worked, so a failed start leaves the stream in its former state.
int32_t CVorlDataStream::Start()
{
    CVorlCodec *codec = Codec();
    if (!codec || codec->RunState() < 2) return kCodecNotStarted;
    int32_t r = kOk;
    switch (number_) {
    case 6:
    case 12:
        if (kind_ & 1) return kNotSupported;
        codec->ResetCounters();
        if (number_ == 12) {
            // The end state of the previous run must go: with endDelivered_ still true, AcceptPcm
            // would never send the end marker of this run.
            endFrames_ = -1;
            endDelivered_ = endAlone_ = false;
        }
        if (number_ == 12 && format_ == 12) {
            // Length of one picture in 90 kHz ticks, for example 3600 at 25 pictures per second.
            clock_ = 90000.0 / codec->FrontEnd().FrameRate();
            codec->SoftAudio()->Configure(codec->Audio().SampleRate(), codec->Params().Audio());
            // Room for the frames of one encoder call: PCM bytes / 4 gives stereo samples, / 384
            // gives frames, and one more covers a remainder. 4608 bytes would be 1152 samples, so
            // 3 + 1 frames. The array is kept for later runs.
            if (!encoded_)
                encoded_ = new uint8_t[(SoftAudioEncoder::kBufferBytes / 4 / 384 + 1) *
                                       SoftAudioEncoder::kFrameRoom];
        }
        endMark_ = 0;
        break;
    case 7:
        if (!(kind_ & 1)) return kNotSupported;
        if (kind_ & 2)
            r = codec->StartEncoding(1);
        else
            session_->WakeCodec();  // frames already filled go to the frame ring
        break;
    case 8: r = codec->Audio().VideoCaptureOn(); break;
    case 9: r = codec->OverlayLink().Overlay().CreateOverlayWindow(); break;
    case 13:
        if ((kind_ & 3) == 3)
            r = codec->Audio().StartAudioCapture(true);
        else if (kind_ & 1)
            session_->WakeCodec();  // the client's PCM slots: the pump takes the filled ones
        else if (state_ == kStopped)
            r = codec->Audio().CountedAudioStart();
        break;
    case 14: r = codec->Audio().StartAudioCapture(false); break;
    case 15: r = codec->Audio().CountedAudioStart(); break;
    default: return kNotSupported;  // streams 16 and 17
    }
    if (r != kOk) return r;
    // A resume returns to the state before the pause, so a stream paused while stopping goes on
    // stopping. One paused while stopped has nothing to return to and runs.
    int32_t resumed =
        state_ == kPaused ? (savedState_ == kStopped ? kRunning : savedState_) : kRunning;
    state_ = resumed;
    codec->AddRunState(1);
    return kOk;
}

// Stops an input stream in two passes. The first returns kPending so that data already taken in
// can still be encoded; once the output side has called MarkStopRequestReady, a pass with state_
// at kStopping reaches the flush and the real stop. Option bit 7 skips the waiting.
int32_t CVorlDataStream::FrameStop(uint32_t option)
{
    if (state_ == kRunning && !(option & 0x80)) {
        // Host frames: the stop waits until the ring has played its last frame, the stream
        // still running (stopping would end the encoded output before that frame); with
        // nothing to drain it is at once.
        bool host = number_ == 7 && !(kind_ & 2);
        if (host && Codec()->HostFrames().Drain()) return kPending;
        if (!host) {
            state_ = kStopping;
            if (number_ == 13 && !(kind_ & 2))
                session_
                    ->WakeCodec();  // the pump finishes the slots handed in, then ends the audio
            return kPending;
        }
    }
    // After the drain, host frames stop once stream 6 has ended its output (it then makes
    // this stop ready), so that the pictures still being encoded are not cut off.
    if (number_ == 7 && !(kind_ & 2) && state_ == kStopping && !(option & 0x80) && partner_ &&
        partner_->State() == kRunning)
        return kPending;
    // With bit 7 set, StopHandler has flushed already.
    if (!(option & 0x80)) Flush();
    if (number_ == 7) return Codec()->StopEncoding((kind_ & 2) ? 1 : 0);
    // The client's PCM never started the card's capture.
    return (kind_ & 2) ? Codec()->Audio().StopAudioCapture(true) : kOk;
}

// Performs the stop or pause belonging to the stream number. Any result but kOk, kPending
// included, returns before state_ is touched, so the closing steps run once, on the pass that
// completes the stop.
int32_t CVorlDataStream::StopHandler(uint32_t op, uint32_t option)
{
    if (option & 0x80) Flush();
    int32_t r = kOk;
    switch (number_) {
    case 6:
    case 12:
        if (kind_ & 1) return kNotSupported;
        if (!(option & 0x80)) Flush();
        break;
    case 7:
        // Input fed by the host or the card through kind bit 0 can be stopped but not paused;
        // stream 13 has the same rule below.
        if (!(kind_ & 1) || op == 4) return kNotSupported;
        r = FrameStop(option);
        break;
    case 13:
        if (kind_ & 1) {
            if (op == 4) return kNotSupported;
            r = FrameStop(option);
        } else if (op == 1) {
            Codec()->Audio().CountedAudioStop();
        }
        break;
    case 8: Codec()->Audio().VideoCaptureOff(); break;
    case 9: Codec()->OverlayLink().Overlay().DestroyOverlayWindow(); break;
    case 14: r = Codec()->Audio().StopAudioCapture(false); break;
    case 15: Codec()->Audio().CountedAudioStop(); break;
    default: return kNotSupported;
    }
    if (r != kOk) return r;
    // Must come before the next line overwrites the state that a resume needs.
    if (op == 4) savedState_ = state_;
    // The op codes 1 and 4 equal kStopped and kPaused, which makes the cast valid.
    state_ = int32_t(op);
    if (op == 1) {
        clock_ = 0;
        // Lets FlushOncePerRun work again in the next run.
        flushed_ = false;
        endMark_ = 0;
        Codec()->AddRunState(-1);
    }
    return kOk;
}

// ---- Buffers -------------------------------------------------------------------------------

int32_t CVorlDataStream::DataRequest(BufferDescriptor *d)
{
    {
        // The lock's scope ends before WakeCodec, so the woken thread does not run straight into a
        // lock held here.
        Lock hold(lock_);
        // What the client hands in means opposite things: on streams 6, 12 and 16 it is space to
        // fill, on the others it is data to consume.
        if (ClientBuffers())
            empty_.push_back(d);
        else
            filled_.push_back(d);
    }
    if ((kind_ & 1) || ClientBuffers()) session_->WakeCodec();
    return kOk;
}

int32_t CVorlDataStream::DataControl(BufferDescriptor *d)
{
    Lock hold(lock_);
    auto *f = reinterpret_cast<FrameBufferRecord *>(d);
    // The record kind is tested before the format because the pointer may be a plain descriptor.
    // Pass-through records are created per delivery by DeliverRecord, so their return ends in
    // delete and not in empty_.
    if (number_ == 12 && f->header.kind == kKindFrameBuffer &&
        (f->format == 9 || f->format == 10)) {
        // Until this entry is gone, AcceptPcm refuses a new page at the same address, since the
        // client may still be reading it.
        for (auto it = pendingOutput_.begin(); it != pendingOutput_.end(); ++it) {
            if (it->first == f->data) {
                pendingOutput_.erase(it);
                break;
            }
        }
        delete f;
        if (partner_ && (partner_->Kind() & 3) == 1)
            session_->WakeCodec();  // the client's PCM slot may go back to it
        return kOk;
    }
    empty_.push_back(d);
    return kOk;
}

int32_t CVorlDataStream::Take(std::list<void *> &list, uint32_t kind, void **slot,
                              CompletionObject *c, bool async)
{
    // Looking at the list and joining the waiters happen under one lock; otherwise a buffer
    // delivered in between would sit in the list while the caller waits.
    Lock hold(lock_);
    if (!list.empty()) {
        *slot = list.front();
        list.pop_front();
        // A synchronous caller learns the result from the return value, so its completion object
        // is left alone.
        if (async) SignalCompletion(c, kOk, nullptr);
        return kOk;
    }
    c->result = kPending;
    c->waitKind = kind;
    c->serial = 0;
    c->slot = slot;
    // The event is reset before the object is queued, so a signal from a delivery cannot be wiped
    // out.
    ResetEvent(c->event);
    waiters_.push_back(c);
    return kPending;
}

int32_t CVorlDataStream::GetData(void **slot, CompletionObject *c, bool async)
{
    return Take(empty_, kWaitEmptyBuffer, slot, c, async);
}

int32_t CVorlDataStream::ReleaseData(void **slot, CompletionObject *c, bool async)
{
    return Take(filled_, kWaitFilledBuffer, slot, c, async);
}

// The longest waiting request for an empty buffer gets it directly; only without one does it go
// into empty_. waiters_ also holds requests for filled buffers, which the kind test passes over.
void CVorlDataStream::GiveBackEmpty(void *buffer)
{
    Lock hold(lock_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if ((*it)->waitKind == kWaitEmptyBuffer) {
            CompletionObject *c = *it;
            waiters_.erase(it);
            SignalCompletion(c, kOk, buffer);
            return;
        }
    }
    empty_.push_back(buffer);
}

// Counterpart of GiveBackEmpty for filled buffers, and the last step towards the client for video
// buffers and PCM records alike. Delivery keeps the order of arrival.
void CVorlDataStream::DeliverFilled(void *buffer)
{
    Lock hold(lock_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if ((*it)->waitKind == kWaitFilledBuffer) {
            CompletionObject *c = *it;
            waiters_.erase(it);
            SignalCompletion(c, kOk, buffer);
            return;
        }
    }
    filled_.push_back(buffer);
}

int32_t CVorlDataStream::PrepareBuffers()
{
    if (kind_ & 2) return kOk;
    if (number_ == 13 && (kind_ & 1)) return PreparePcmSlots();
    if (number_ == 7 && (kind_ & 1)) PrepareHostRecords();
    // Output streams get a pool of 256 buffers of 2048 bytes, 512 KB in all, for the direct
    // multiplexer path. Flag 0x8 marks them as the library's own, which Flush checks before
    // returning one to the pool.
    if ((number_ == 6 || number_ == 12) && !(kind_ & 1)) {
        Lock hold(lock_);
        for (int i = 0; i < 256; ++i) {
            auto *d = new BufferDescriptor();
            d->header = {kKindBufferDescriptor, 1, 120};
            d->stream = number_;
            d->data = new uint8_t[2048];
            d->capacity = 2048;
            d->flags = 0x8;
            d->pts = d->dts = kNoTimeStamp;
            pool_.push_back(d);
        }
    }
    return kOk;
}

int32_t CVorlDataStream::ReleaseBuffers()
{
    if (kind_ & 2) return kOk;
    Lock hold(lock_);
    if (!ClientBuffers()) {
        for (void *p : empty_) delete static_cast<FrameBufferRecord *>(p);
        for (void *p : filled_) delete static_cast<FrameBufferRecord *>(p);
    }
    empty_.clear();
    filled_.clear();
    for (FrameBufferRecord *f : inFlight_) delete f;
    inFlight_.clear();
    for (BufferDescriptor *d : pool_) {
        // delete[] needs the address that new returned. data may have moved since, and savedStart
        // then keeps the original.
        delete[](d->savedStart ? d->savedStart : d->data);
        delete d;
    }
    pool_.clear();
    // Both may point at pool buffers just deleted.
    partial_ = held_ = nullptr;
    return kOk;
}

// Discards all queued data. Streams with client buffers forget the client's descriptors; the
// others recycle their filled slots as empty ones.
void CVorlDataStream::Flush()
{
    Lock hold(lock_);
    if (ClientBuffers()) empty_.clear();
    pendingOutput_.clear();
    if (number_ == 12) {
        for (void *p : filled_) {
            auto *f = static_cast<FrameBufferRecord *>(p);
            // Pass-through records were allocated here and are deleted; other entries belong to
            // the client and are merely dropped from the list.
            if (f->header.kind == kKindFrameBuffer && (f->format == 9 || f->format == 10)) delete f;
        }
        filled_.clear();
    } else if (number_ == 6 || number_ == 16)
        filled_.clear();
    else
        for (void *p : filled_) {
            auto *f = static_cast<FrameBufferRecord *>(p);
            f->flags = 0;
            f->secondSize = 0;
            empty_.push_back(p);
        }
    filled_.clear();
    // Library buffers not yet handed to the multiplexer go back to the pool.
    if (partial_ && (partial_->flags & 0x8)) ReturnToPool(partial_);
    // WriteVideo can leave the same buffer in partial_ and held_; without the comparison it would
    // enter the pool twice.
    if (held_ && held_ != partial_ && (held_->flags & 0x8)) ReturnToPool(held_);
    for (BufferDescriptor *b : muxQueue_) ReturnToPool(b);
    muxQueue_.clear();
    muxChosen_ = false;
    partial_ = held_ = nullptr;
    for (FrameBufferRecord *f : inFlight_) {
        f->flags = 0;
        f->secondSize = 0;
        empty_.push_back(f);
    }
    inFlight_.clear();
}

// Further calls in the same run do nothing, so they cannot throw away data queued after the first
// flush. A completed stop clears the flag.
void CVorlDataStream::FlushOncePerRun()
{
    if (flushed_) return;
    flushed_ = true;
    Flush();
}

int32_t CVorlDataStream::PumpStep()
{
    if (number_ == 13) return PcmPump(false);
    return number_ == 7 ? PumpHostFrames() : kPumpDone;
}

// ---- Video output --------------------------------------------------------------------------

bool CVorlDataStream::MuxDirect() const
{
    return session_->Mux() && (session_->MultiplexerFlags() & 0x1) &&
           (number_ == 6 || number_ == 12);
}

// Tells whether a whole chunk of n bytes fits, so that AcceptChunk starts WriteVideo only when it
// should not run out of buffers halfway.
bool CVorlDataStream::VideoSpace(uint32_t n)
{
    Lock hold(lock_);
    // With n = 20000 this is 9 + 4 = 13, so at least 14 pool buffers must be free.
    if (MuxDirect()) return pool_.size() > n / 2012 + 4;
    // A half-filled buffer counts with what is left in it: 1000 bytes there plus one empty buffer
    // of 4096 accept a chunk of up to 5096.
    uint32_t room = partial_ ? partial_->capacity - partial_->length : 0;
    for (void *p : empty_) {
        if (room >= n) break;
        room += static_cast<BufferDescriptor *>(p)->capacity;
    }
    return room >= n;
}

BufferDescriptor *CVorlDataStream::TakeOutputBuffer()
{
    Lock hold(lock_);
    // The half-filled buffer has to come first, or the stream's bytes would get out of order.
    if (partial_) {
        BufferDescriptor *b = partial_;
        partial_ = nullptr;
        return b;
    }
    if (MuxDirect()) {
        if (pool_.empty()) return nullptr;
        BufferDescriptor *b = pool_.front();
        pool_.pop_front();
        // The allocation's start is noted once, at first use, and data is set back to it each time
        // because an earlier use may have moved it.
        if (!b->savedStart) b->savedStart = b->data;
        b->data = b->savedStart;
        // One buffer fills one packet of the multiplexer.
        uint32_t room = session_->Mux()->PacketCapacity(number_ == 6 ? 0xE0 : 0xC0);
        // The packet may offer more room than the 2048 bytes allocated, so the smaller value
        // counts.
        b->capacity = room < 2048 ? room : 2048;
        b->length = 0;
        b->flags = 0x8;
        b->sizeCount = 0;
        b->pts = b->dts = kNoTimeStamp;
        return b;
    }
    if (empty_.empty()) return nullptr;
    auto *b = static_cast<BufferDescriptor *>(empty_.front());
    empty_.pop_front();
    b->length = 0;
    b->flags = 0;
    b->sizeCount = 0;
    b->pts = b->dts = kNoTimeStamp;
    return b;
}

// Sends a finished buffer to the client or, on the direct path, to the multiplexer. Audio buffers
// may be parked in muxQueue_ while video is still coming; a buffer with the end flag 0x2 is not
// parked.
void CVorlDataStream::DeliverOutput(BufferDescriptor *b)
{
    if (!MuxDirect()) {
        DeliverFilled(b);
        return;
    }
    CVorlDataStream *video = session_->VideoOutput();
    CVorlDataStream *pcm = session_->AudioOutput() ? session_->AudioOutput()->Partner() : nullptr;
    if (number_ == 6 && !(session_->Option() & 0x8) && pcm && (pcm->Kind() & 3) == 1) {
        // The client's PCM follows the video: all of it after the last video buffer.
        if (b->flags & 0x2)
            pcm->PcmPump(true);
        else
            pcm->VideoDrivenPump();
    }
    if (number_ == 12 && !(b->flags & 0x2) && video && video->EndMark() != -1 && MuxReadsVideo()) {
        Lock hold(lock_);
        muxQueue_.push_back(b);  // fed when video arrives
        if (endMark_ == 0) endMark_ = 1;
        return;
    }
    FeedMultiplexer(b);
}

// Each pass fills one buffer. A buffer left with room becomes partial_ and is continued by the
// next chunk; full ones are delivered, with those lacking a time stamp held back by one pass.
int32_t CVorlDataStream::WriteVideo(const uint8_t *data, uint32_t size)
{
    CMpegVideoEncoder *enc = Codec()->Encoder();
    while (size) {
        BufferDescriptor *b = TakeOutputBuffer();
        if (!b) {
            session_->RaiseEventWord(1, 2, number_);
            return kPumpIdle;
        }
        bool stopping = partner_ && partner_->State() == kStopping;
        enc->ParseOutput(data, size, b, stopping);
        // The held buffer is older than b and goes out first. If both are the same, it is still
        // being filled and must stay.
        if (held_ && held_ != b) {
            DeliverOutput(held_);
            held_ = nullptr;
        }
        if (b->pts == kNoTimeStamp) held_ = b;
        if (b->flags & 0x2) {
            // The sequence end code goes only into a multiplexed stream.
            if (session_->Multiplexer() && AppendEndCode(b) != kOk) return kPumpIdle;
            // Leaving kRunning ends the loop in AcceptChunk and makes it ignore later chunks.
            state_ = kStopping;
            // b may itself be the held buffer; keeping the pointer would deliver it twice.
            held_ = nullptr;
            DeliverOutput(b);
            // The last buffer is out, so the input stream's pending stop can now complete; this is
            // what FrameStop was waiting for.
            if (partner_) {
                partner_->MarkStopRequestReady();
                Codec()->SignalDeferred();
            }
            if (CVorlDataStream *audio = session_->AudioOutput())
                audio->VideoEnded(Codec()->Encoder()->Produced());
            return kOk;
        }
        // Bit 0x200 must be set and 0x100 clear. Such a buffer goes out even when it is not full.
        if (session_->DvdGopsPerVobu() && (b->flags & 0x300) == 0x200) {
            held_ = nullptr;  // the buffer ends a video object unit
            DeliverOutput(b);
            continue;
        }
        if (b->length < b->capacity) {
            partial_ = b;
            return kOk;
        }
        if (held_ != b) DeliverOutput(b);
    }
    return kOk;
}

// Queues a piece of encoded video, or of PCM for the software encoder, and works off the queue
// while there is space. A null data adds nothing and just retries what is left. Outside a run the
// piece is ignored with kOk.
int32_t CVorlDataStream::AcceptChunk(const uint8_t *data, uint32_t size)
{
    if (state_ != kRunning || !partner_ ||
        (partner_->State() != kRunning && partner_->State() != kStopping))
        return kOk;
    const bool video = number_ != 12;
    if (data) {
        // An address still queued means its earlier content has not been consumed. The piece is
        // not queued again; an event reports the shortage.
        for (const auto &p : pendingOutput_)
            if (p.first == data) {
                session_->RaiseEventWord(video ? 1 : 2, 2, number_);
                return kPumpIdle;
            }
        pendingOutput_.push_back({data, size});
    }
    int32_t r = kOk;
    while (r == kOk && state_ == kRunning && !pendingOutput_.empty()) {
        auto chunk = pendingOutput_.front();
        // The piece stays at the head of the queue for the next call, so no data is lost and the
        // order holds.
        if (!(video ? VideoSpace(chunk.second) : AudioSpace(chunk.second))) return kOk;
        AudioEnd end = kAudioGoesOn;
        // While the source is stopping, decide whether this piece ends the audio. For the card,
        // CardAudioEnd may change the size, in the local copy; for host PCM, the end is the last
        // queued piece with the source drained.
        if (!video && partner_->State() == kStopping) {
            if (partner_->Kind() & 2) {
                end = CardAudioEnd(&chunk.second);
                if (end == kAudioHeld) return kOk;
            } else if (pendingOutput_.size() == 1 && SourceDrained()) {
                end = kAudioEndsWhole;
            }
        }
        pendingOutput_.pop_front();
        r = video ? WriteVideo(chunk.first, chunk.second)
                  : WriteAudio(chunk.first, chunk.second, end);
        if (r == kOk && video && MuxDirect() && !(session_->Option() & 0x8) && !muxQueue_.empty())
            FeedMultiplexer(nullptr);
    }
    return r;
}

}  // namespace zorbin

namespace zorbin {

// Wraps the data without copying it: the record is freed by DataControl or Flush, the memory
// behind it is not. Its time is that of its first sample, as AcceptPcm advances outputTime_
// afterwards.
void CVorlDataStream::DeliverRecord(uint8_t *data, uint32_t size, uint32_t flags)
{
    auto *f = new FrameBufferRecord();
    f->header = {kKindFrameBuffer, 1, 64};
    f->stream = number_;
    f->format = format_;
    f->flags = flags;
    f->data = data;
    f->size = size;
    // The client reads a PCM record's data at these two words.
    f->active = data;
    f->secondSize = size;
    f->seconds = outputTime_;
    DeliverFilled(f);
}

int32_t CVorlDataStream::AcceptPcm(uint8_t *data, uint32_t size)
{
    if (format_ == 12) return AcceptChunk(data, size);  // encoded by the software audio encoder
    // DeliverRecord below reaches DeliverFilled, which takes lock_ again, so the lock has to allow
    // re-entry by its own thread.
    Lock hold(lock_);
    if (state_ != kRunning || !partner_ ||
        (partner_->State() != kRunning && partner_->State() != kStopping))
        return kOk;
    if (format_ != 9 && format_ != 10)
        return kNotSupported;  // software-encoded audio needs the audio encoder
    for (const auto &p : pendingOutput_) {
        if (p.first == data) {
            session_->RaiseEventWord(2, 2, number_);
            return kPumpIdle;
        }
    }
    pendingOutput_.push_back({data, size});
    bool swapped = (partner_->Kind() & 2) != 0;  // the card's words carry left in the high half
    uint32_t bytes = size;
    // Gains apply to the card's stereo samples; host PCM passes unscaled. With swapped words the
    // high half takes the left factor. Scaling is done in place, and a tail shorter than 4 bytes
    // is left as it is.
    if (format_ == 10 && swapped && size > 3) {
        int32_t left, right;
        uint32_t percentage;
        Codec()->Audio().Gains(left, right, percentage);
        for (uint32_t i = 0; i + 4 <= size; i += 4) {
            int16_t lo, hi;
            memcpy(&lo, data + i, 2);
            memcpy(&hi, data + i + 2, 2);
            hi = ScaleByPercent(ScaleByFactor(hi, left), percentage);
            lo = ScaleByPercent(ScaleByFactor(lo, right), percentage);
            memcpy(data + i, &lo, 2);
            memcpy(data + i + 2, &hi, 2);
        }
    } else if (format_ == 9) {
        // Keeps the left sample of each pair and packs them in place: the pair at byte 8 lands at
        // byte 4. The write position never passes the read position, so nothing unread is
        // overwritten.
        for (uint32_t i = 0; i + 4 <= size; i += 4) {
            int16_t mono;
            memcpy(&mono, data + i + (swapped ? 2 : 0), 2);
            memcpy(data + i / 2, &mono, 2);
        }
        // size stays unchanged because the clock counts sample pairs: 8192 bytes become 4096 bytes
        // of mono but still last 2048 samples.
        bytes = size / 2;
    }
    DeliverRecord(data, bytes, 0);
    // The time advances by the samples passed (a card page holds 2048, a client slot 1152).
    outputTime_ += double(size / 4) / double(Codec()->Audio().SampleRate());
    // Once the stopping source has nothing left, an empty record with flag 1 tells the client that
    // the audio has ended. endDelivered_ limits it to one per run, and only after it is the
    // source's pending stop made ready.
    if (partner_->State() == kStopping && SourceDrained() && !endDelivered_) {
        endDelivered_ = true;
        DeliverRecord(data, 0, 1);
        partner_->MarkStopRequestReady();
        Codec()->SignalDeferred();
    }
    return kOk;
}

}  // namespace zorbin
