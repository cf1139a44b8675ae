/*
 * Forwards seeking and position calls to the pin connected upstream of input_. Peer looks that pin
 * up and asks it for the interface on each call, so no result is cached and a reconnect needs no
 * notice here. The two macros wrap the lookup, the call and the release into a whole method body,
 * and the methods after them differ in just the name and arguments they pass. While the input pin
 * is unconnected they return VFW_E_NOT_CONNECTED; a peer without the interface gives E_NOTIMPL.
 */
#include "PosPassThru.h"

#include <vfwmsgs.h>

CPosPassThru::CPosPassThru(const char *name, IUnknown *outer, HRESULT *hr, IPin *input)
    : CUnknown(name, outer), input_(input)
{
    // *hr is written on failure alone, so the caller must set it to S_OK beforehand, as
    // CRendererBaseFilter does.
    if (!input) *hr = E_POINTER;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // The class has two COM bases with separate vtables, so the cast picks the pointer that
    // matches iid.
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking *>(this), out);
    // IMediaPosition derives from IDispatch and IMediaSeeking does not, so a request for IDispatch
    // gets the position interface.
    if (iid == IID_IMediaPosition || iid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// On success the caller owns one reference to *out and must release it; on failure *out is not to
// be used.
template <class I> HRESULT CPosPassThru::Peer(const IID &iid, I **out)
{
    *out = nullptr;
    IPin *peer = nullptr;
    if (FAILED(input_->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    HRESULT hr = peer->QueryInterface(iid, reinterpret_cast<void **>(out));
    // ConnectedTo added a reference to the pin. The interface just obtained holds its own, so the
    // pin's is dropped here whether or not the query succeeded.
    peer->Release();
    // Whatever error the query gave becomes E_NOTIMPL, so callers see a method that is not
    // supported rather than a missing interface.
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Expands to declarations and a final return, so it must be the whole body of a method. It
// declares s and hr, hence a parameter may have neither name: GetStopPosition calls its own s_.
// The argument is pasted after s->, and commas inside its parentheses do not split it.
#define PASS_SEEKING(call)                                                                         \
    IMediaSeeking *s = nullptr;                                                                    \
    HRESULT hr = Peer(IID_IMediaSeeking, &s);                                                      \
    if (FAILED(hr)) return hr;                                                                     \
    hr = s->call;                                                                                  \
    s->Release();                                                                                  \
    return hr;

// The same body for IMediaPosition, with p as the reserved local name instead of s.
#define PASS_POSITION(call)                                                                        \
    IMediaPosition *p = nullptr;                                                                   \
    HRESULT hr = Peer(IID_IMediaPosition, &p);                                                     \
    if (FAILED(hr)) return hr;                                                                     \
    hr = p->call;                                                                                  \
    p->Release();                                                                                  \
    return hr;

// Arguments go to the peer unchanged and unchecked, null pointers included, and the peer's result
// comes back as it is, success codes such as S_FALSE too.
HRESULT STDMETHODCALLTYPE CPosPassThru::GetCapabilities(DWORD *c){PASS_SEEKING(
    GetCapabilities(c))} HRESULT STDMETHODCALLTYPE CPosPassThru::CheckCapabilities(DWORD *c){
    PASS_SEEKING(CheckCapabilities(c))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::IsFormatSupported(const GUID *f){PASS_SEEKING(IsFormatSupported(f))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::QueryPreferredFormat(GUID *f){
        PASS_SEEKING(QueryPreferredFormat(f))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::GetTimeFormat(GUID *f){PASS_SEEKING(GetTimeFormat(f))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::IsUsingTimeFormat(const GUID *f){PASS_SEEKING(IsUsingTimeFormat(f))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::SetTimeFormat(const GUID *f){
        PASS_SEEKING(SetTimeFormat(f))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::GetDuration(LONGLONG *d){PASS_SEEKING(GetDuration(d))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::GetStopPosition(LONGLONG *s_){PASS_SEEKING(GetStopPosition(s_))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::GetCurrentPosition(LONGLONG *c){
        PASS_SEEKING(GetCurrentPosition(c))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::ConvertTimeFormat(LONGLONG *t, const GUID *tf, LONGLONG src, const GUID *sf){
        PASS_SEEKING(ConvertTimeFormat(t, tf, src, sf))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::SetPositions(LONGLONG *c, DWORD cf, LONGLONG *st, DWORD sf){
        // The caller's own pointers reach the peer, so positions it writes back land directly in
        // the caller's variables.
        PASS_SEEKING(SetPositions(c, cf, st, sf))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::GetPositions(LONGLONG *c, LONGLONG *st){PASS_SEEKING(GetPositions(c, st))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::GetAvailable(LONGLONG *e, LONGLONG *l){
        PASS_SEEKING(GetAvailable(e, l))} HRESULT STDMETHODCALLTYPE CPosPassThru::SetRate(double r){
        PASS_SEEKING(SetRate(r))} HRESULT STDMETHODCALLTYPE CPosPassThru::GetRate(double *r){
        PASS_SEEKING(GetRate(r))} HRESULT STDMETHODCALLTYPE CPosPassThru::GetPreroll(LONGLONG *p_){
        PASS_SEEKING(GetPreroll(p_))}

// These go to the peer's IMediaPosition and are not translated into IMediaSeeking calls, so a peer
// with IMediaSeeking alone answers them with E_NOTIMPL.
HRESULT STDMETHODCALLTYPE CPosPassThru::get_Duration(REFTIME *t){PASS_POSITION(
    get_Duration(t))} HRESULT STDMETHODCALLTYPE CPosPassThru::put_CurrentPosition(REFTIME t){
    PASS_POSITION(put_CurrentPosition(t))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::get_CurrentPosition(REFTIME *t){PASS_POSITION(get_CurrentPosition(t))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::get_StopTime(REFTIME *t){PASS_POSITION(get_StopTime(t))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::put_StopTime(REFTIME t){PASS_POSITION(put_StopTime(t))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::get_PrerollTime(REFTIME *t){
        PASS_POSITION(get_PrerollTime(t))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::put_PrerollTime(REFTIME t){PASS_POSITION(put_PrerollTime(t))} HRESULT
    STDMETHODCALLTYPE CPosPassThru::put_Rate(double r){
        PASS_POSITION(put_Rate(r))} HRESULT STDMETHODCALLTYPE CPosPassThru::get_Rate(double *r){
        PASS_POSITION(get_Rate(r))} HRESULT STDMETHODCALLTYPE CPosPassThru::CanSeekForward(LONG *b){
        PASS_POSITION(CanSeekForward(b))} HRESULT STDMETHODCALLTYPE
    CPosPassThru::CanSeekBackward(LONG *b)
{
    // If Peer fails, the method returns before the call and *b keeps its old value; the same holds
    // for the other output parameters above.
    PASS_POSITION(CanSeekBackward(b))
}
