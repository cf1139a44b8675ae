// Pull-model splitter frame: one input pin pulling from an upstream IAsyncReader into the
// sequential allocator, a per-connection stream list that parses the pulled bytes in place,
// and output pins that queue samples pointing into them.
#pragma once
#include <control.h>

#include <vector>

#include "BaseFilter.h"
#include "OutputPin.h"
#include "OutputQueue.h"
#include "PullPin.h"
#include "SeekingOverPosition.h"
#include "SequentialAllocator.h"
#include "SubAllocator.h"

class CBaseSplitterFilter;

// The subclass's per-connection parser state.
class CStreamList {
public:
    virtual ~CStreamList() = default;
    // At input connection: detects the stream and creates the output pins.
    virtual HRESULT Open(IAsyncReader *reader) = 0;
    // Read buffer size and count for the sequential allocator.
    virtual HRESULT GetReadSize(LONG *size, LONG *count) = 0;
    // Before the first pulled block after a start or a flush.
    virtual HRESULT Start() = 0;
    // Parses the pending bytes; *consumed gets how many may be let go.
    virtual HRESULT Demux(BYTE *data, LONG length, LONG *consumed) = 0;
    // The position object (no reference added), or null.
    virtual IMediaPosition *GetPosition() = 0;
};

class CSplitterOutputPin : public CBaseOutputPin, public CSeekingOverPosition::Source {
public:
    CSplitterOutputPin(CBaseSplitterFilter *filter, CCritSec *lock, const wchar_t *name,
                       HRESULT *hr);
    ~CSplitterOutputPin() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    void AddMediaType(const CMediaType &mt) { types_.push_back(mt); }
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT DecideAllocator(IMemInputPin *input, IMemAllocator **alloc) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // A sample over [p, p + n) stamped t to t + 1 when t is given; S_FALSE when not connected.
    HRESULT Deliver(BYTE *p, LONG n, const REFERENCE_TIME *t);
    void DeliverEndOfStream();
    void DeliverBeginFlush();
    void DeliverEndFlush();
    void SendAnyway();

    IMediaPosition *Position() override;
    bool Seeks() override;

private:
    CBaseSplitterFilter *splitter_;
    std::vector<CMediaType> types_;  // "Splitter Output Pin Media Types"
    bool discontinuity_ = true;
    COutputQueue *queue_ = nullptr;
    CSeekingOverPosition seeking_;
};

class CSplitterInputPin : public CBasePin, public CPullPin {
public:
    CSplitterInputPin(CBaseSplitterFilter *filter, CCritSec *lock, HRESULT *hr);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT CheckConnect(IPin *peer) override;
    HRESULT CompleteConnect(IPin *peer) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override { return CPullPin::Active(); }
    HRESULT Inactive() override { return CPullPin::Inactive(); }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    CSequentialAllocator *Ring() const { return ring_; }

protected:
    HRESULT OnReceive(IMediaSample *sample) override;
    HRESULT OnEndOfStream() override;
    void OnError(HRESULT hr) override;
    HRESULT OnBeginFlush() override;
    HRESULT OnEndFlush() override;

private:
    CBaseSplitterFilter *splitter_;
    CSequentialAllocator *ring_ = nullptr;
};

class CBaseSplitterFilter : public CBaseFilter {
public:
    CBaseSplitterFilter(const char *name, IUnknown *outer, const CLSID &clsid, HRESULT *hr);
    ~CBaseSplitterFilter() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    // S_OK for an input type the subclass parses.
    virtual HRESULT CheckInputType(const CMediaType *mt) = 0;
    // A new stream list for an input connection.
    virtual CStreamList *CreateStreamList() = 0;

    HRESULT CompleteConnect(IPin *peer);
    HRESULT BreakConnect();
    HRESULT Receive(IMediaSample *sample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    // Made by the stream list's Open.
    HRESULT CreateOutputPin(const wchar_t *name, const CMediaType &mt, CSplitterOutputPin **pin);
    void RemoveOutputPins();
    IMediaPosition *GetPositionInterface() { return list_ ? list_->GetPosition() : nullptr; }
    CSplitterInputPin *Input() const { return input_; }
    CStreamList *List() const { return list_; }
    // The output pin that carries seeks: the first connected one.
    CSplitterOutputPin *SeekingPin();
    // Sets the pull range (bytes) and restarts the pull when active.
    HRESULT SetPullRange(LONGLONG start, LONGLONG stop);
    LONGLONG Consumed() const { return consumed_; }
    const std::vector<CSplitterOutputPin *> &Outputs() const { return outputs_; }

protected:
    // Before the pull starts on a pause from stopped (the pull range may be set here).
    virtual void BeforeStart() {}
    // On a pause from running, with the bytes consumed since the last such call or start.
    virtual void OnPauseFromRunning(LONGLONG bytes) { (void)bytes; }
    void ResetStreaming();

    CCritSec filterLock_;
    // Serialises Receive with Stop and Pause.
    CCritSec receiveLock_;
    // With the filter lock, guards the output pin list.
    CCritSec pinsLock_;
    CSplitterInputPin *input_ = nullptr;
    std::vector<CSplitterOutputPin *> outputs_;  // "Base Splitter Filter Output Pins"
    std::vector<CSplitterOutputPin *> retired_;  // removed, deleted with the filter
    int pinVersion_ = 0;
    CStreamList *list_ = nullptr;
    LONGLONG consumed_ = 0;
    LONGLONG accounted_ = 0;  // of consumed_, already reported to OnPauseFromRunning
};
