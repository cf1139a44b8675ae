// The codec's side of the host frame engine: frame and PCM slot records, the ring's hardware
// steps (kick, start and stop of frame output), frame done, and the frame geometry.
#include "DriverLibraryApp.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

namespace {
const int kKickTries = 0x10000;  // bound for the engine to take a kick
}

void CVorlCodec::CreateHostRing()
{
    auto *list = reinterpret_cast<uint32_t *>(dmaMapped_ + kCommandListOffset);
    CHostFrameRing::Hooks hooks;
    hooks.kick = [this] { KickHostFrames(); };
    hooks.startEncoding = [this] { return StartEncoding(0); };
    hooks.stopStream = [this] {
        if (CVorlDataStream *d = session_->FindDataStream(7))
            d->StopAfterDrain();
    };
    hooks.giveBack = [this] {
        if (CVorlDataStream *d = session_->FindDataStream(7))
            d->GiveBackPlayed();
    };
    hostRing_.reset(new CHostFrameRing(list, dmaBus_, hostGeometry_, std::move(hooks)));
}

void CVorlCodec::DescribeFrameRecord(uint32_t k, FrameBufferRecord *r)
{
    const HostFrameGeometry &g = hostGeometry_;
    uint32_t offset = kHostFrameOffset + k * kHostFrameStride;
    memset(r, 0, sizeof *r);
    r->header = {kKindFrameBuffer, 1, 64};
    r->stream = 7;
    r->format = 16;
    r->data = reinterpret_cast<uint8_t *>(dmaMapped_ + offset);
    r->size = g.Size();
    r->pitch = g.pitch;
    r->active = r->data + g.ActiveOffset();
    r->busAddress = dmaBus_ + offset;
    DescribeHostFrame(r->data, g);
}

int32_t CVorlCodec::QueueHostFrame(FrameBufferRecord *r)
{
    if (!hostRing_)
        return kSystemFailure;
    r->flags |= 0x2;
    uint32_t m = params_.Video().m ? params_.Video().m : 1;
    hostRing_->SetTail(2 * m + 1);
    return hostRing_->Queue(r->busAddress, (r->flags & 0x1) != 0);
}

bool CVorlCodec::DrainHostFrames() { return hostRing_ && hostRing_->DrainNow(); }

void CVorlCodec::HostFrameDone()
{
    if (hostRing_)
        hostRing_->FrameDone();
}

// The engine waits after each ring block until bit 14 of 0x100 is cleared.
void CVorlCodec::KickHostFrames()
{
    for (int i = 0; i < kKickTries; ++i) {
        bridge_->Write(0x100, 0x40000000);
        if (!(bridge_->Read(0x100) & 0x4000))
            return;
    }
}

int32_t CVorlCodec::StopHostFrameOutput()
{
    int32_t r = StopFrameOutput(*bridge_, boardFlags_, shadow4C_, [this] {
        DisableSource(0x10000000);
        bridge_->DisableInterrupt(0x10000000);
    });
    // A frame done still pending from this run would reach the next run's ring and give a
    // frame back before it played.
    bridge_->Write(0x10C, 0x10000000);
    // Also a stop before the engine ever ran leaves the ring idle for the next run.
    if (r == kOk && hostRing_)
        hostRing_->Reset();
    return r;
}

void CVorlCodec::SetHostStandard(bool pal)
{
    hostGeometry_.pal = pal;
    hostGeometry_.pairs = pal ? 313 : 263;
    hostGeometry_.pitch = HostLinePitch(ReadConfInt(pal ? "VideoLinePAL" : "VideoLineNTSC", 0), pal ? 1728 : 1716,
                                        hostGeometry_.pairs);
    RedescribeHostFrames();
}

void CVorlCodec::SetHostFieldOrder(bool secondFieldFirst)
{
    if (hostGeometry_.secondFieldFirst == secondFieldFirst)
        return;
    hostGeometry_.secondFieldFirst = secondFieldFirst;
    RedescribeHostFrames();
}

void CVorlCodec::RedescribeHostFrames()
{
    if (hostRing_)
        hostRing_->SetGeometry(hostGeometry_);
    CVorlDataStream *d = session_->FindDataStream(7);
    if (d && (d->Kind() & 3) == 1 && dmaMapped_)
        d->RedescribeFrames();
}

} // namespace zorbin
