// "Quorvex Dump Filter": writes every sample's bytes to the file named through
// IFileSinkFilter2 (a RIFF header for PCM named *.wav, a sequence end code after MPEG
// video), or hands each sample to an advise sink registered through IDataObject.
#pragma once
#include <string>

#include "BaseFilter.h"
#include "InputPin.h"
#include "PosPassThru.h"

class CDumpFilter;

class CDumpInputPin : public CBaseInputPin {
public:
    CDumpInputPin(CDumpFilter *filter, CCritSec *lock);
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

private:
    CDumpFilter *dump_;
};

class CDumpFilter : public CBaseFilter, public IFileSinkFilter2, public IDataObject {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CDumpFilter(IUnknown *outer, HRESULT *hr);
    ~CDumpFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE SetMode(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetMode(DWORD *flags) override;

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *f, DWORD advf, IAdviseSink *sink,
                                      DWORD *cookie) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return E_NOTIMPL; }

private:
    friend class CDumpInputPin;
    static constexpr LONG kStage = 0x10000;
    // Stages n bytes and writes whole 64 KiB blocks to the unbuffered file.
    HRESULT Write(const BYTE *p, LONG n);
    HRESULT WriteBlock(const BYTE *p);
    // Writes the staged tail through a buffered handle, then the end code or the WAV sizes.
    HRESULT Finish();
    HRESULT HandToSink(IMediaSample *sample);
    // Waits while paused; false when a flush or stop released the wait.
    bool WaitRun();

    CCritSec filterLock_;
    // Guards writing against Stop.
    CCritSec receiveLock_;
    CDumpInputPin *pin_ = nullptr;
    CPosPassThru *position_ = nullptr;
    HANDLE run_;    // manual reset: set by Run and Stop, reset by Pause
    HANDLE flush_;  // manual reset: set while the input flushes
    std::string fileName_;
    bool named_ = false;
    CMediaType fileType_;
    DWORD mode_ = AM_FILE_OVERWRITE;
    bool wav_ = false;
    HANDLE file_ = INVALID_HANDLE_VALUE;  // unbuffered
    BYTE *stage_ = nullptr;               // kStage bytes, page-aligned
    LONG staged_ = 0;
    bool wroteAny_ = false;
    IAdviseSink *sink_ = nullptr;
    bool eosSent_ = false;
};
