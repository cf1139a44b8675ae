// The growing-file splitter: Pirel's MPEG parsing over a program stream that is still being
// written (a growing file or a Tessel ring). Its times count from the stream's first pack (the
// system clock reference), so positions stay put while the ring drops its oldest data; the
// duration is the clock of the last pack there now, and seeks find their pack by the clock.
#pragma once
#include <memory>
#include "CoreSplitter.h"

class CGrowingSplitterFilter;
class CGrowingStreamList;

// Its position counts from the stream's first pack.
class CGrowingPosition : public CSplitterPosition {
public:
    CGrowingPosition(CGrowingSplitterFilter *filter, CGrowingStreamList *list);

    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override;

    void Advance(LONGLONG bytes) override;
    // Before a seek the pull starts at the oldest pack.
    void ApplyResume() override;

private:
    HRESULT SeekPull();
    CGrowingSplitterFilter *filter_;
    CGrowingStreamList *list_;
    LONGLONG resume_ = -1;  // pack the next start reads from; -1 the oldest one
};

class CGrowingStreamList : public CCoreStreamList {
public:
    explicit CGrowingStreamList(CGrowingSplitterFilter *filter);
    ~CGrowingStreamList() override;
    HRESULT Open(IAsyncReader *reader) override;
    IMediaPosition *GetPosition() override;

    // The readable range now: first byte, first pack, end (bytes there).
    bool Range(LONGLONG *first, LONGLONG *oldestPack, LONGLONG *end);
    // 100 ns from the stream's first pack to the last pack there now; -1 when none is found.
    LONGLONG LastTime();
    // The pack a playback of time t starts from: the last pack before the group of pictures
    // that holds t (or the first readable pack); its time in *at.
    bool FindStart(LONGLONG t, LONGLONG *pack, LONGLONG *at);
    // Time (100 ns) of the first pack at or after offset, within 64 KiB; -1 when none.
    LONGLONG TimeAt(LONGLONG offset, LONGLONG *pack);
    LONGLONG StopByte();

private:
    LONGLONG ToTime(uint64_t scr) const;
    LONG ReadSome(LONGLONG at, BYTE *buffer, LONG bytes);

    CGrowingSplitterFilter *filter_;
    IAsyncReader *reader_ = nullptr;
    IUnknown *range_ = nullptr;  // the source's ITesselRange, when it has one
    CGrowingPosition *position_ = nullptr;
    LONGLONG base_ = 0;  // 90 kHz clock of the stream's first pack
};

class CGrowingSplitterFilter : public CBaseSplitterFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CGrowingSplitterFilter(IUnknown *outer, HRESULT *hr);
    HRESULT CheckInputType(const CMediaType *mt) override;
    CStreamList *CreateStreamList() override;
    CCritSec *Lock() { return &filterLock_; }

protected:
    void BeforeStart() override;
    void OnPauseFromRunning(LONGLONG bytes) override;

private:
    CGrowingStreamList *Streams() { return static_cast<CGrowingStreamList *>(List()); }
};

// The 90 kHz system clock of an MPEG-1 or MPEG-2 pack header that starts at p (00 00 01 BA);
// false when the bytes are not one (n must cover the clock: 10 bytes).
bool PackClock(const uint8_t *p, size_t n, uint64_t *scr);
