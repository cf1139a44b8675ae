// IMediaSeeking and IMediaPosition of a renderer or sink, passed to the filter upstream of
// its input pin (the peer's interfaces answer).
#pragma once
#include <control.h>
#include <strmif.h>

#include "ComBase.h"
#include "DispatchBase.h"

// Made to be aggregated: the owner holds the nondelegating reference and gives out these
// interfaces as its own. It keeps no position, rate or time format, so two calls in a row may give
// different answers if the peer changed in between.
class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    // outer is the unknown of the owning object; input must outlive this object, as no reference
    // is taken.
    CPosPassThru(const char *name, IUnknown *outer, HRESULT *hr, IPin *input);
    DECLARE_IUNKNOWN
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *caps) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD *caps) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID *format) override;
    // Changes the format in the peer, and with it the unit of the LONGLONG positions below. In
    // TIME_FORMAT_MEDIA_TIME, 10000000 is one second; nothing is converted here.
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG *d) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG *s) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG *c) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG *target, const GUID *tf, LONGLONG source,
                                                const GUID *sf) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG *cur, DWORD cf, LONGLONG *stop,
                                           DWORD sf) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG *cur, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG *early, LONGLONG *late) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double *rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG *preroll) override;

    // IMediaPosition
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *t) override;
    // REFTIME is a double in seconds, so 1.5 here corresponds to 15000000 in 100 ns units on the
    // seeking side.
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME t) override;
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME t) override;
    HRESULT STDMETHODCALLTYPE put_Rate(double r) override;
    HRESULT STDMETHODCALLTYPE get_Rate(double *r) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *b) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *b) override;

private:
    // The upstream peer's interface with one reference, or an error.
    template <class I> HRESULT Peer(const IID &iid, I **out);

    // Tested for null in the constructor and nowhere else; Peer dereferences it directly, so an
    // object whose constructor reported an error must be deleted, not used.
    IPin *input_;  // owned by the filter, which owns this object
    // Built for IMediaPosition because that is the interface handed out for IDispatch.
    CDispatchTypeInfo dispatch_{IID_IMediaPosition};
};
