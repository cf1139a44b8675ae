// "Quorvex Still Picture Filter": a renderer at the end of a video branch that keeps the
// latest frame and hands it out as a 24-bit DIB through IStillCaptureImage.
#pragma once
#include <initguid.h>

#include "RendererBase.h"

// {517D7447-3FB5-4F5F-AC9D-5030578BFA00}
DEFINE_GUID(CLSID_QuorvexStillCapture, 0x517d7447, 0x3fb5, 0x4f5f, 0xac, 0x9d, 0x50, 0x30, 0x57, 0x8b, 0xfa, 0x00);
// {FECB17CF-BAFD-4C4C-AFB9-7DAC7B737D5B}
DEFINE_GUID(IID_IStillCaptureImage, 0xfecb17cf, 0xbafd, 0x4c4c, 0xaf, 0xb9, 0x7d, 0xac, 0x7b, 0x73, 0x7d, 0x5b);

struct IStillCaptureImage : public IUnknown {
  // dib null: *size gets the bytes needed; else the picture (header and rows) into dib,
  // which holds *size bytes.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentImage(long* size, BYTE* dib) = 0;
};

class CStillCaptureFilter : public CRendererBaseFilter, public IStillCaptureImage {
 public:
  static CUnknown* Create(IUnknown* outer, HRESULT* hr);
  CStillCaptureFilter(IUnknown* outer, HRESULT* hr);
  ~CStillCaptureFilter() override;
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  // The stream's end completes the graph: at once while running, else at the next Run.
  HRESULT EndOfStream() override;
  HRESULT STDMETHODCALLTYPE GetCurrentImage(long* size, BYTE* dib) override;

 private:
  // Guards the kept sample and the conversion.
  CCritSec imageLock_;
  IMediaSample* kept_ = nullptr;
  bool endPending_ = false;  // the end arrived while paused
};
