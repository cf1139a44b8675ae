// "Ivarel Time Shift": the multiplexed stream written into a Tessel ring file (its input pin)
// and offered back from the ring in stream offsets (its IAsyncReader output, with the ring's
// readable range for the growing-file splitter behind it). Reading is held at the read position
// until StartReading and while paused; SetReadPosition moves the splitter downstream to the pack
// at that byte.
#pragma once
#include "AsyncReader.h"
#include "InputPin.h"
#include <control.h>
#include "Ivarel.h"
#include "IvarelClasses.h"
#include "MediaType.h"
#include "RingSource.h"
#include <atomic>
#include <string>

// The ring as the reader sees it, gated: reads stop at the gate while reading is held.
class CTimeShiftStream : public CRingStream {
public:
    HRESULT SetPointer(LONGLONG pos) override;
    HRESULT Read(BYTE *buffer, DWORD count, BOOL aligned, LPDWORD read) override;
    LONGLONG Size(LONGLONG *available) override;
    // The byte after the last one handed out (or the position last set).
    LONGLONG Position() const { return position_; }
    void SetPosition(LONGLONG pos) { position_ = pos; }
    // Held: while the filter runs, the splitter's pull reads nothing past the current position
    // (its probes of the stream, for its scan and its seeks, read all the ring holds; so does
    // everything while the filter is stopped).
    void Hold(bool held);
    void SetStreaming(bool streaming) { streaming_ = streaming; }

private:
    LONGLONG Limit() const;
    std::atomic<LONGLONG> position_{0}, gate_{0}, pointer_{0};
    std::atomic<bool> held_{true}, streaming_{false};
};

class CIvarelTimeShift;

class CTimeShiftInput : public CBaseInputPin {
public:
    CTimeShiftInput(CIvarelTimeShift *filter, CCritSec *lock);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;

private:
    CIvarelTimeShift *filter_;
};

class CIvarelTimeShift : public CAsyncReader, public ITesselRange {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CIvarelTimeShift(IUnknown *outer, HRESULT *hr);
    ~CIvarelTimeShift() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override;
    const CMediaType &StreamType() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetRange(LONGLONG *first, LONGLONG *oldestPack,
                                       LONGLONG *baseClock) override;

    HRESULT Write(const BYTE *data, long size);

private:
    class Control : public IIvarelTimeShift {
    public:
        explicit Control(CIvarelTimeShift *f) : f_(f) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
        {
            return f_->GetOwner()->QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return f_->GetOwner()->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return f_->GetOwner()->Release(); }
        HRESULT STDMETHODCALLTYPE OpenBuffer(BSTR folder, BSTR name, LONG sizeKiB, LONG percent,
                                             LONG blockBytes, LONG mode) override;
        HRESULT STDMETHODCALLTYPE SetBufferParameter(LONGLONG value) override;
        HRESULT STDMETHODCALLTYPE GetReadPosition(LONGLONG *bytes) override;
        HRESULT STDMETHODCALLTYPE GetWritePosition(LONGLONG *bytes) override;
        HRESULT STDMETHODCALLTYPE GetOldestPosition(LONGLONG *bytes) override;
        HRESULT STDMETHODCALLTYPE SetReadPosition(LONGLONG bytes, LONG flags) override;
        HRESULT STDMETHODCALLTYPE StartReading() override;
        HRESULT STDMETHODCALLTYPE Pause() override;
        HRESULT STDMETHODCALLTYPE Resume() override;

    private:
        CIvarelTimeShift *f_;
    };
    // (Re)creates the ring file path_ of capacity_ bytes, empty.
    HRESULT CreateRing();
    HRESULT CreateRingLocked();
    bool State(TesselHeader *header);
    // Seconds from the stream's first pack to the first pack at or after offset; < 0 when none.
    double TimeAt(LONGLONG offset);
    // The downstream splitter's position control, when one is connected.
    IMediaPosition *DownstreamPosition();
    HRESULT SeekDownstream(LONGLONG bytes);

    CCritSec filterLock_, ringLock_;
    CTimeShiftStream stream_;
    CTimeShiftInput *input_ = nullptr;
    Control control_{this};
    HANDLE writer_ = INVALID_HANDLE_VALUE, reader_ = INVALID_HANDLE_VALUE;
    std::string path_;
    ULONGLONG capacity_ = 0;
    CMediaType type_;
    LONGLONG parameter_ = 0;
    std::atomic<bool> reading_{false}, paused_{false}, seekDue_{false};
};
