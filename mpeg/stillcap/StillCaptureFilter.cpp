/*
 * Holds one reference to the newest video sample and converts it to a DIB only when a caller asks,
 * so a delivered frame costs a pointer swap. A connection needs one of five packed subtypes and a
 * complete frame header, and GetCurrentImage reads both again from the connected pin. Receive,
 * Stop and GetCurrentImage share kept_ under imageLock_; Pause, Run and EndOfStream share
 * endPending_ under filterLock_. A caller asks first with a null dib for the size, then with a
 * buffer once a frame has arrived.
 */
#include "StillCaptureFilter.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <stddef.h>
#include <string.h>
#include <evcode.h>
#include <uuids.h>

#include <new>

#include "DibConvert.h"

namespace {

bool SourceKind(const GUID& subtype, StillSource* kind) {
  if (subtype == MEDIASUBTYPE_YUY2) *kind = StillSource::kYuy2;
  else if (subtype == MEDIASUBTYPE_UYVY) *kind = StillSource::kUyvy;
  else if (subtype == MEDIASUBTYPE_RGB24) *kind = StillSource::kRgb24;
  else if (subtype == MEDIASUBTYPE_RGB565) *kind = StillSource::kRgb565;
  else if (subtype == MEDIASUBTYPE_RGB555) *kind = StillSource::kRgb555;
  else return false;
  return true;
}

// The frame header inside a VIDEOINFOHEADER or VIDEOINFOHEADER2 format block.
bool FrameHeader(const AM_MEDIA_TYPE& mt, BITMAPINFOHEADER* bmi) {
  // The header sits at a different, nonzero offset in each block, so 0 can stand for a format type
  // that is not handled.
  size_t at = mt.formattype == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader)
              : mt.formattype == FORMAT_VideoInfo ? offsetof(VIDEOINFOHEADER, bmiHeader)
                                                  : 0;
  if (!at || !mt.pbFormat || mt.cbFormat < at + sizeof *bmi) return false;
  memcpy(bmi, mt.pbFormat + at, sizeof *bmi);
  return true;
}

}  // namespace

CUnknown* CStillCaptureFilter::Create(IUnknown* outer, HRESULT* hr) {
  return new (std::nothrow) CStillCaptureFilter(outer, hr);
}

CStillCaptureFilter::CStillCaptureFilter(IUnknown* outer, HRESULT* hr)
    : CRendererBaseFilter("Still Capture Filter", outer, CLSID_QuorvexStillCapture, hr) {}

CStillCaptureFilter::~CStillCaptureFilter() {
  if (kept_) kept_->Release();
}

HRESULT STDMETHODCALLTYPE CStillCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IStillCaptureImage) return GetInterface(static_cast<IStillCaptureImage*>(this), out);
  return CRendererBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CStillCaptureFilter::CheckMediaType(const CMediaType* mt) {
  StillSource kind;
  if (mt->majortype != MEDIATYPE_Video || !SourceKind(mt->subtype, &kind)) return E_INVALIDARG;
  BITMAPINFOHEADER bmi;
  if (!FrameHeader(*mt, &bmi)) return E_INVALIDARG;
  return S_OK;
}

// Every sample replaces the kept one, in any state.
HRESULT CStillCaptureFilter::Receive(IMediaSample* sample) {
  CAutoLock hold(&imageLock_);
  // AddRef comes before the old sample is released, so a sample delivered twice in a row keeps a
  // reference throughout. Holding it also keeps its buffer from being reused while it is the
  // current picture.
  sample->AddRef();
  if (kept_) kept_->Release();
  kept_ = sample;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStillCaptureFilter::Stop() {
  endPending_ = false;
  {
    CAutoLock hold(&imageLock_);
    if (kept_) kept_->Release();
    kept_ = nullptr;
  }
  return CRendererBaseFilter::Stop();
}

HRESULT CStillCaptureFilter::EndOfStream() {
  CAutoLock hold(&filterLock_);
  if (state_ == State_Running)
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
  else
    endPending_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStillCaptureFilter::Pause() {
  CAutoLock hold(&filterLock_);
  if (state_ == State_Stopped) endPending_ = false;
  return CRendererBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CStillCaptureFilter::Run(REFERENCE_TIME start) {
  CAutoLock hold(&filterLock_);
  HRESULT hr = CRendererBaseFilter::Run(start);
  // An end that came while paused is reported after the base has handled Run, and once, because
  // the flag is cleared first.
  if (endPending_) {
    endPending_ = false;
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CStillCaptureFilter::GetCurrentImage(long* size, BYTE* dib) {
  CRendererBaseInputPin* pin = InputPin();
  if (!pin || !pin->IsConnected()) return E_FAIL;
  CAutoLock hold(&imageLock_);
  if (!size) return E_POINTER;
  AM_MEDIA_TYPE mt;
  if (FAILED(pin->ConnectionMediaType(&mt))) return E_FAIL;
  BITMAPINFOHEADER bmi;
  StillSource kind = StillSource::kRgb24;
  bool ok = FrameHeader(mt, &bmi) && SourceKind(mt.subtype, &kind);
  // bmi and kind are copies by now, so the format block can go before they are used.
  FreeMediaType(mt);
  DWORD need = ok ? StillImageSize(bmi) : 0;
  if (!need) return E_FAIL;
  if (!dib) {
    *size = long(need);
    return S_OK;
  }
  if (!kept_) return E_FAIL;
  if (DWORD(*size) < need) return E_OUTOFMEMORY;
  BYTE* data = nullptr;
  HRESULT hr = kept_->GetPointer(&data);
  if (FAILED(hr)) return hr;
  LONG length = kept_->GetActualDataLength();
  // A negative length counts as 0 instead of wrapping to a huge DWORD; no row is then complete and
  // the picture is black.
  ConvertStill(bmi, kind, data, length > 0 ? DWORD(length) : 0, dib);
  return S_OK;
}
