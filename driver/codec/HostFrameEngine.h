// The codec's side of the host frame engine: the frame geometry of stream 7, the frame and
// ring records in the common buffer, the ring's hardware steps (kick, start and stop of frame
// output) and frame done.
#pragma once
#include "HostFrames.h"
#include "VorlStream.h"
#include "ZorbinInterface.h"
#include <memory>

namespace zorbin {

class CVorlCodec;

class CHostFrameEngine {
public:
    explicit CHostFrameEngine(CVorlCodec &codec) : codec_(codec) {}

    // The ring over the board's common buffer, made at attach and dropped at detach.
    void CreateRing();
    void DropRing();

    HostFrameGeometry Geometry() const;
    void DescribeFrameRecord(uint32_t k, FrameBufferRecord *r);
    uint32_t FrameIndex(const FrameBufferRecord *r) const;
    int32_t QueueFrame(FrameBufferRecord *r);
    // A client stop of stream 7: true when the ring drains by itself (the stop then waits).
    bool Drain();
    int RingState() const { return ring_ ? ring_->State() : CHostFrameRing::kIdle; }
    bool Playing() const;  // running, draining or finished: the engine may wait for its kick
    void FrameDone();
    void Kick();
    int32_t StartOutput();
    int32_t StopOutput();
    // Standard (line pitch from the ini) and field order; both describe stream 7's frames again.
    void SetStandard(bool pal);
    void SetFieldOrder(bool secondFieldFirst);

private:
    void Redescribe(const HostFrameGeometry &g);

    CVorlCodec &codec_;
    mutable CriticalSection lock_;  // the geometry; the ring itself runs under stream 7's lock
    HostFrameGeometry geometry_;
    std::unique_ptr<CHostFrameRing> ring_;
};

}  // namespace zorbin
