// Stream 7 of kind 1: the library's frame records in the common buffer, and the stream's side
// of the host frame ring (pump, give-back, stop after the drain).
#include "VorlCodec.h"
#include "VorlDataStream.h"
#include "VorlSession.h"

namespace zorbin {

void CVorlDataStream::PrepareHostRecords()
{
    CVorlCodec *codec = Codec();
    Lock hold(lock_);
    format_ = 16;
    bufferCount_ = 4;
    bufferSize_ = codec->HostFrames().Geometry().Size();
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        auto *r = new FrameBufferRecord();
        codec->HostFrames().DescribeFrameRecord(i, r);
        empty_.push_back(r);
    }
}

// Each record stays on its own frame of the common buffer (its bus address names it), so that
// records in use elsewhere never come to share a frame with one described again.
void CVorlDataStream::RedescribeFrames()
{
    CVorlCodec *codec = Codec();
    Lock hold(lock_);
    format_ = 16;
    bufferSize_ = codec->HostFrames().Geometry().Size();
    for (void *p : empty_) {
        auto *r = static_cast<FrameBufferRecord *>(p);
        codec->HostFrames().DescribeFrameRecord(codec->HostFrames().FrameIndex(r), r);
    }
}

int32_t CVorlDataStream::PumpHostFrames()
{
    Lock hold(lock_);
    for (void *p : filled_) {
        auto *r = static_cast<FrameBufferRecord *>(p);
        if (r->flags & 0x2) continue;
        int32_t e = Codec()->HostFrames().QueueFrame(r);
        if (e != kOk) {
            session_->RaiseEventWord(1, 7, uint32_t(e));
            return e;
        }
    }
    return kPumpDone;
}

// The frame the engine finished goes back to the client as an empty record.
void CVorlDataStream::GiveBackPlayed()
{
    void *p = nullptr;
    {
        Lock hold(lock_);
        if (filled_.empty() || !(static_cast<FrameBufferRecord *>(filled_.front())->flags & 0x2))
            return;
        p = filled_.front();
        filled_.pop_front();
    }
    auto *r = static_cast<FrameBufferRecord *>(p);
    r->flags &= ~0x3u;
    r->secondSize = 0;
    GiveBackEmpty(p);
}

// The ring has played the last frame: a running stream moves to stopping, and stream 6 ends
// its output at the next anchor picture. A client's stop that waits is made ready here when
// stream 6 takes no output, else by stream 6's end.
void CVorlDataStream::StopAfterDrain()
{
    if (state_ == kRunning) state_ = kStopping;
    if (HasRequestWithState(1) && !(partner_ && partner_->State() == kRunning)) {
        MarkStopRequestReady();
        Codec()->SignalDeferred();
    }
}

}  // namespace zorbin
