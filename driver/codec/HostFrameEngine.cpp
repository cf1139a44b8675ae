// The codec's side of the host frame engine: frame and PCM slot records, the ring's hardware
// steps (kick, start and stop of frame output), frame done, and the frame geometry.
#include "HostFrameEngine.h"
#include "DriverLibraryApp.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

namespace {
const int kKickTries = 0x10000;  // bound for the engine to take a kick
}

void CHostFrameEngine::CreateRing()
{
    auto *list = reinterpret_cast<uint32_t *>(codec_.CommonBuffer() + kCommandListOffset);
    CVorlSession *session = codec_.Session();
    CHostFrameRing::Hooks hooks;
    hooks.kick = [this] { Kick(); };
    hooks.startEncoding = [this] { return codec_.StartEncoding(0); };
    hooks.stopStream = [session] {
        if (CVorlDataStream *d = session->FindDataStream(7)) d->StopAfterDrain();
    };
    hooks.giveBack = [session] {
        if (CVorlDataStream *d = session->FindDataStream(7)) d->GiveBackPlayed();
    };
    ring_.reset(new CHostFrameRing(list, codec_.CommonBufferBus(), Geometry(), std::move(hooks)));
}

void CHostFrameEngine::DropRing()
{
    ring_.reset();
}

HostFrameGeometry CHostFrameEngine::Geometry() const
{
    Lock hold(lock_);
    return geometry_;
}

void CHostFrameEngine::DescribeFrameRecord(uint32_t k, FrameBufferRecord *r)
{
    const HostFrameGeometry g = Geometry();
    uint32_t offset = kHostFrameOffset + k * kHostFrameStride;
    memset(r, 0, sizeof *r);
    r->header = {kKindFrameBuffer, 1, 64};
    r->stream = 7;
    r->format = 16;
    r->data = codec_.CommonBuffer() + offset;
    r->size = g.Size();
    r->pitch = g.pitch;
    r->active = r->data + g.ActiveOffset();
    r->busAddress = codec_.CommonBufferBus() + offset;
    DescribeHostFrame(r->data, g);
}

uint32_t CHostFrameEngine::FrameIndex(const FrameBufferRecord *r) const
{
    return (r->busAddress - codec_.CommonBufferBus() - kHostFrameOffset) / kHostFrameStride;
}

int32_t CHostFrameEngine::QueueFrame(FrameBufferRecord *r)
{
    if (!ring_) return kSystemFailure;
    r->flags |= 0x2;
    uint32_t m = codec_.Params().Video().m ? codec_.Params().Video().m : 1;
    ring_->SetTail(2 * m + 1);
    return ring_->Queue(r->busAddress, (r->flags & 0x1) != 0);
}

bool CHostFrameEngine::Drain()
{
    return ring_ && ring_->DrainNow();
}

bool CHostFrameEngine::Playing() const
{
    int ring = RingState();
    return ring == CHostFrameRing::kRunning || ring == CHostFrameRing::kDraining ||
           ring == CHostFrameRing::kFinished;
}

void CHostFrameEngine::FrameDone()
{
    if (ring_) ring_->FrameDone();
}

// The engine waits after each ring block until bit 14 of 0x100 is cleared.
void CHostFrameEngine::Kick()
{
    CRegisterWindow &b = codec_.Bridge();
    for (int i = 0; i < kKickTries; ++i) {
        b.Write(0x100, 0x40000000);
        if (!(b.Read(0x100) & 0x4000)) return;
    }
}

int32_t CHostFrameEngine::StartOutput()
{
    return StartFrameOutput(codec_.Bridge(), codec_.CommonBufferBus(), Geometry(),
                            codec_.BoardFlags());
}

int32_t CHostFrameEngine::StopOutput()
{
    CRegisterWindow &b = codec_.Bridge();
    int32_t r = StopFrameOutput(b, codec_.BoardFlags(), codec_.FrontEnd().Local4C(), [this, &b] {
        codec_.DisableSource(0x10000000);
        b.DisableInterrupt(0x10000000);
    });
    // A frame done still pending from this run would reach the next run's ring and give a
    // frame back before it played.
    b.Write(0x10C, 0x10000000);
    // Also a stop before the engine ever ran leaves the ring idle for the next run.
    if (r == kOk && ring_) ring_->Reset();
    return r;
}

void CHostFrameEngine::SetStandard(bool pal)
{
    HostFrameGeometry g;
    {
        Lock hold(lock_);
        geometry_.pal = pal;
        geometry_.pairs = pal ? 313 : 263;
        geometry_.pitch = HostLinePitch(ReadConfInt(pal ? "VideoLinePAL" : "VideoLineNTSC", 0),
                                        pal ? 1728 : 1716, geometry_.pairs);
        g = geometry_;
    }
    Redescribe(g);
}

void CHostFrameEngine::SetFieldOrder(bool secondFieldFirst)
{
    HostFrameGeometry g;
    {
        Lock hold(lock_);
        if (geometry_.secondFieldFirst == secondFieldFirst) return;
        geometry_.secondFieldFirst = secondFieldFirst;
        g = geometry_;
    }
    Redescribe(g);
}

// Outside the lock: stream 7 describes its frames under its own lock and asks for the geometry.
void CHostFrameEngine::Redescribe(const HostFrameGeometry &g)
{
    if (ring_) ring_->SetGeometry(g);
    CVorlDataStream *d = codec_.Session()->FindDataStream(7);
    if (d && (d->Kind() & 3) == 1 && codec_.CommonBuffer()) d->RedescribeFrames();
}

}  // namespace zorbin
