// What the MPEG splitter and the growing-file splitter share: the stream list over the parser
// engine's splitter core, and the frame of their IMediaPosition.
#pragma once
#include <control.h>

#include "BaseSplitter.h"
#include "ComBase.h"
#include "DispatchBase.h"
#include "MpegSplitCore.h"

// One output pin per elementary stream the core found (audio first, then video); the pulled
// blocks are parsed in place and their payloads delivered as samples.
class CCoreStreamList : public CStreamList, private ISplitSink {
public:
    HRESULT GetReadSize(LONG *size, LONG *count) override;
    HRESULT Start() override;
    HRESULT Demux(BYTE *data, LONG length, LONG *consumed) override;

    // The next Start drops this many bytes instead of the head margin (a seek remainder).
    void SetRestartSkip(LONG skip) { core_.SetRestartSkip(skip); }

protected:
    explicit CCoreStreamList(CBaseSplitterFilter *filter) : owner_(filter) {}
    // After the core's Open: the output pins of the streams it found; `none` when it found none.
    HRESULT CreatePins(HRESULT none);

    CMpegSplitCore core_;

private:
    int32_t Deliver(int output, uint8_t *data, size_t length, const int64_t *t) override;

    CBaseSplitterFilter *owner_;
    CSplitterOutputPin *pins_[CMpegSplitCore::kMaxOutputs] = {};
};

// A splitter's "MediaPosition" in seconds: an object of the filter's whose references count on
// the filter; the current position as the splitter last set it, no preroll, rate 1, seeks both
// ways, no stop time, rate or preroll to set. The duration and the seeks are the splitter's own.
class CSplitterPosition : public CUnknown, public IMediaPosition {
public:
    explicit CSplitterPosition(CBaseSplitterFilter *filter);
    DECLARE_IUNKNOWN
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *t) override { return get_Duration(t); }
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Rate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Rate(double *r) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *b) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *b) override { return CanSeekForward(b); }

    // The graph paused from running after the pull consumed bytes more: the position and where
    // a later start resumes move on by them.
    virtual void Advance(LONGLONG bytes) = 0;
    // Before a start from stopped: the pull from where the position says to resume.
    virtual void ApplyResume() = 0;

protected:
    LONGLONG current_ = 0;  // 100 ns; set under the filter's lock

private:
    CBaseSplitterFilter *owner_;
    CDispatchTypeInfo dispatch_{IID_IMediaPosition};
};
