// Demultiplexer behind DvkCreateDemux: program stream, VideoCD sector walk in front of it,
// or elementary-stream pass-through; payload runs point into the caller's chunk.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "Doveck.h"
#include "MpegHeaders.h"
#include "PsStateMachine.h"

namespace dvk {

constexpr int kSectorSize = 2352;      // CD-ROM XA Mode 2 sector
constexpr int kSectorDataStart = 24;   // sync 12, header 4, subheader 8
constexpr int kSectorDataSize = 2324;  // Form 2 data area, then 4 bytes of EDC

// Cuts chunks of a sector-aligned VideoCD stream into data-area runs; sectorPos (0-2351)
// carries the position inside the current sector between calls.
template <class F> void WalkSectors(int &sectorPos, uint8_t *data, size_t length, F &&onData)
{
    size_t i = 0;
    while (i < length) {
        int boundary = sectorPos < kSectorDataStart ? kSectorDataStart
                       : sectorPos < kSectorDataStart + kSectorDataSize
                           ? kSectorDataStart + kSectorDataSize
                           : kSectorSize;
        size_t step = size_t(boundary - sectorPos);
        if (step > length - i) step = length - i;
        if (sectorPos >= kSectorDataStart && sectorPos < kSectorDataStart + kSectorDataSize)
            onData(data + i, step);
        sectorPos = int((size_t(sectorPos) + step) % kSectorSize);
        i += step;
    }
}

class CMpegParser : private IPsRunSink {
public:
    CMpegParser(int type, DvkOutputCallback output, void *handle);
    void Reset();
    // Result code: kOk, or kNoReader for an empty elementary-stream chunk.
    int Demux(uint8_t *data, size_t length, uint32_t user);
    // Splitter build: which classes have an output pin, and the one private stream 1
    // sub-stream delivered (-1 any).
    void SetOutputs(bool audio, bool video, int chosenSubstream)
    {
        wantAudio_ = audio;
        wantVideo_ = video;
        chosenSub_ = chosenSubstream;
    }

private:
    bool Strict() const override { return false; }
    bool WantClass(uint8_t cls) const override
    {
        return !kSplitterBuild || (cls == 0xE0 ? wantVideo_ : wantAudio_);
    }
    int OnRun(uint8_t cls, uint8_t sub, bool first, uint8_t *p, size_t n, int64_t pts,
              int64_t dts) override;
    int OnLpcmHeader(const uint8_t *header) override;
    void Emit(uint8_t cls, uint8_t sub, uint8_t *p, size_t n, int64_t pts, int64_t dts);
    static bool CutVideo(uint8_t *&p, size_t &n);

    int type_;
    DvkOutputCallback output_;
    void *handle_;
    CPsStateMachine machine_;
    int sectorPos_ = 0;
    uint32_t user_ = 0;
    int audioPending_ = 1;
    int videoPending_ = 1;
    bool wantAudio_ = true, wantVideo_ = true;
    int chosenSub_ = -1;
};

}  // namespace dvk
