// IPin: connection (type agreement, check, complete, break), the connection type, media
// type enumeration, and the stream-segment values. Pins count their references on the filter.
#pragma once
#include <strmif.h>

#include "BaseFilter.h"
#include "ComBase.h"
#include "MediaType.h"

class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(const char *objectName, CBaseFilter *filter, CCritSec *lock, const wchar_t *name,
             PIN_DIRECTION dir);
    ~CBasePin() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // S_OK when the pin accepts the type.
    virtual HRESULT CheckMediaType(const CMediaType *mt) = 0;
    // The n-th proposed type; VFW_S_NO_MORE_ITEMS past the last, E_UNEXPECTED when none.
    virtual HRESULT GetMediaType(int n, CMediaType *mt);
    // Keeps the connection type.
    virtual HRESULT SetMediaType(const CMediaType *mt);
    // Checks the peer before the types are tried (direction, transport interfaces).
    virtual HRESULT CheckConnect(IPin *peer);
    // Finishes a connection after the type was agreed; a failure undoes it.
    virtual HRESULT CompleteConnect(IPin *peer);
    // Undoes what CheckConnect and CompleteConnect did.
    virtual HRESULT BreakConnect();
    // Filter state changes of a connected pin: stopped to paused, and back to stopped.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    HRESULT STDMETHODCALLTYPE Connect(IPin *receive, const AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *dir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **pins, ULONG *n) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    bool IsConnected() const { return connected_ != nullptr; }
    IPin *Peer() const { return connected_; }
    const CMediaType &CurrentMediaType() const { return mt_; }
    const wchar_t *Name() const { return name_; }
    CBaseFilter *Filter() const { return filter_; }

protected:
    HRESULT AttemptConnection(IPin *receive, const AM_MEDIA_TYPE *mt);
    HRESULT TryTypes(IPin *receive, const AM_MEDIA_TYPE *partial, IEnumMediaTypes *types);

    CBaseFilter *filter_;
    CCritSec *lock_;
    IPin *connected_ = nullptr;
    CMediaType mt_;
    PIN_DIRECTION dir_;
    wchar_t name_[MAX_PIN_NAME] = {};
    REFERENCE_TIME segStart_ = 0, segStop_ = 0x7FFFFFFFFFFFFFFFLL;
    double segRate_ = 1.0;
};
