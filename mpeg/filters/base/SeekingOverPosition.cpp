/*
 * Every call that concerns the stream asks source_ for its IMediaPosition afresh, so no position
 * is cached and a source may become seekable or stop being so between calls. Reads run through
 * Seconds, which turns seconds into 100 ns units; SetPositions is the one path that moves the
 * stream and converts back. Media time is the only format, so the format calls keep no state. A
 * null Position() gives empty capabilities and E_NOTIMPL from the calls that need it.
 */
#include "SeekingOverPosition.h"

#include <math.h>
#include <uuids.h>
#include <vfwmsgs.h>

namespace {
constexpr DWORD kCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                        AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                        AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
LONGLONG ToMediaTime(REFTIME s)
{
    // Rounded, not truncated: a product that lands just below a whole number would otherwise lose
    // one unit. 1.5 s gives 15000000.
    return LONGLONG(llround(s * 10000000.0));
}
}  // namespace

// The getter comes in as a member pointer, so duration, stop and current position share one set of
// checks. out is written only when the getter succeeds.
HRESULT CSeekingOverPosition::Seconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*get)(REFTIME *),
                                      LONGLONG *out)
{
    if (!out) return E_POINTER;
    IMediaPosition *p = source_->Position();
    if (!p) return E_NOTIMPL;
    REFTIME t = 0;
    HRESULT hr = (p->*get)(&t);
    if (SUCCEEDED(hr)) *out = ToMediaTime(t);
    return hr;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetCapabilities(DWORD *caps)
{
    if (!caps) return E_POINTER;
    *caps = source_->Position() ? kCaps : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::CheckCapabilities(DWORD *caps)
{
    if (!caps) return E_POINTER;
    DWORD have = source_->Position() ? kCaps : 0;
    DWORD asked = *caps;
    *caps &= have;
    // S_OK when everything asked for is there, S_FALSE when some is, E_FAIL when nothing is left.
    // Asking for absolute seeking and backward play leaves the first and gives S_FALSE; asking for
    // 0 gives S_OK even without a position object.
    return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::IsFormatSupported(const GUID *f)
{
    if (!f) return E_POINTER;
    return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::QueryPreferredFormat(GUID *f)
{
    if (!f) return E_POINTER;
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetTimeFormat(GUID *f)
{
    return QueryPreferredFormat(f);
}
HRESULT STDMETHODCALLTYPE CSeekingOverPosition::IsUsingTimeFormat(const GUID *f)
{
    return IsFormatSupported(f);
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::SetTimeFormat(const GUID *f)
{
    if (!f) return E_POINTER;
    // TIME_FORMAT_NONE is accepted and changes nothing.
    return *f == TIME_FORMAT_MEDIA_TIME || *f == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetDuration(LONGLONG *d)
{
    return Seconds(&IMediaPosition::get_Duration, d);
}
HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetStopPosition(LONGLONG *s)
{
    return Seconds(&IMediaPosition::get_StopTime, s);
}
HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetCurrentPosition(LONGLONG *c)
{
    return Seconds(&IMediaPosition::get_CurrentPosition, c);
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::ConvertTimeFormat(LONGLONG *target, const GUID *tf,
                                                                  LONGLONG source, const GUID *sf)
{
    if (!target) return E_POINTER;
    // A null GUID stands for the current format, which here is media time.
    bool tOk = !tf || *tf == TIME_FORMAT_MEDIA_TIME, sOk = !sf || *sf == TIME_FORMAT_MEDIA_TIME;
    if (!tOk || !sOk) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::SetPositions(LONGLONG *cur, DWORD cf,
                                                             LONGLONG *stop, DWORD sf)
{
    IMediaPosition *p = source_->Position();
    if (!p) return E_NOTIMPL;
    DWORD how = cf & AM_SEEKING_PositioningBitsMask;
    if (how != AM_SEEKING_NoPositioning) {
        if (!cur) return E_POINTER;
        // For a relative move *cur is an offset: at 50000000 an offset of 20000000 makes t
        // 70000000, put as 7.0 s.
        LONGLONG t = *cur;
        if (how == AM_SEEKING_RelativePositioning) {
            LONGLONG now = 0;
            HRESULT hr = GetCurrentPosition(&now);
            if (FAILED(hr)) return hr;
            t += now;
        } else if (how != AM_SEEKING_AbsolutePositioning) {
            return E_INVALIDARG;
        }
        // A source that does not seek still reports success, so a graph may send the same seek to
        // several pins.
        if (source_->Seeks()) {
            HRESULT hr = p->put_CurrentPosition(double(t) / 10000000.0);
            if (FAILED(hr)) return hr;
        }
        // Replaces the request, or the relative offset, with the absolute position read back.
        if (cf & AM_SEEKING_ReturnTime) GetCurrentPosition(cur);
    }
    // The stop time is the stream's end and cannot be moved; asking for it is no error.
    if ((sf & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning && stop &&
        (sf & AM_SEEKING_ReturnTime))
        GetStopPosition(stop);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetPositions(LONGLONG *cur, LONGLONG *stop)
{
    HRESULT hr = S_OK;
    if (cur) hr = GetCurrentPosition(cur);
    // Either pointer may be null; the stop position is not read once the current one has failed.
    if (SUCCEEDED(hr) && stop) hr = GetStopPosition(stop);
    return hr;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetAvailable(LONGLONG *early, LONGLONG *late)
{
    if (early) *early = 0;
    return late ? GetDuration(late) : S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::SetRate(double rate)
{
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetRate(double *rate)
{
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSeekingOverPosition::GetPreroll(LONGLONG *preroll)
{
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}
