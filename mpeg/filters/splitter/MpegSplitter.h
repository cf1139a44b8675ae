// "Quorvex MPEG Splitter Filter": detects and describes an MPEG stream with the parser
// engine's splitter build, makes one output pin per elementary stream, cuts the pulled bytes
// into time-stamped payload samples in place, and seeks through its position object.
#pragma once
#include <memory>

#include "CoreSplitter.h"

class CMpegSplitterFilter;
class CMpegPosition;

// "MPEG Stream List": the MPEG state of one input connection.
class CMpegStreamList : public CCoreStreamList {
public:
    explicit CMpegStreamList(CMpegSplitterFilter *filter);
    ~CMpegStreamList() override;
    HRESULT Open(IAsyncReader *reader) override;
    IMediaPosition *GetPosition() override;

    // Seeks the engine to t (100 ns): the found time and the restart byte.
    HRESULT Seek(LONGLONG t, LONGLONG *found, LONGLONG *restart);
    // The next start stamps the seek's target 0 (past: 100 ns beyond the restart's group).
    void SetRestartTarget(LONGLONG past) { core_.SetRestartTarget(past); }
    LONGLONG Duration() const { return core_.Duration(); }
    // 100 ns per picture; 0 without video.
    LONGLONG FrameDuration() const { return core_.HasVideo() ? core_.Video().frame_duration : 0; }
    double BitRate() const { return core_.BitRate(); }
    LONGLONG HeadMargin() const { return core_.HeadMargin(); }
    bool IsVideoCd() const { return core_.Type() == DVK_MPEG_VIDEOCD; }
    // The position object when one was made (no reference added).
    CMpegPosition *PositionObject() const { return position_; }

private:
    CMpegSplitterFilter *filter_;
    CMpegPosition *position_ = nullptr;
};

class CMpegSplitterFilter : public CBaseSplitterFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CMpegSplitterFilter(IUnknown *outer, HRESULT *hr);
    HRESULT CheckInputType(const CMediaType *mt) override;
    CStreamList *CreateStreamList() override;

protected:
    void BeforeStart() override;
    void OnPauseFromRunning(LONGLONG bytes) override;

public:
    CCritSec *Lock() { return &filterLock_; }
    // The stop byte of the pull range (the stream's length).
    LONGLONG StopByte();
};
