// The capture file sink: a renderer filter that writes what a multiplexer gives it into one file,
// either as samples whose times are byte positions (IMemInputPin) or through IStream on its pin
// (the way Wine's AVI multiplexer writes), with IFileSinkFilter for the file name.
#pragma once
#include "BaseFilter.h"
#include "InputPin.h"
#include "StreamRestamp.h"
#include <string>
#include <vector>

class CCaptureFileWriter;

class CCaptureFileWriterPin : public CBaseInputPin, public IStream {
public:
    CCaptureFileWriterPin(CCaptureFileWriter *filter, CCritSec *lock);
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;

    HRESULT STDMETHODCALLTYPE Read(void *, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void *data, ULONG size, ULONG *written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER *position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *,
                                     ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }

private:
    CCaptureFileWriter *writer_;
};

class CCaptureFileWriter : public CBaseFilter, public IFileSinkFilter {
public:
    CCaptureFileWriter();
    ~CCaptureFileWriter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mt) override;

    // A multiplexed MPEG stream whose graph is stopped and run again goes on in the same file:
    // a later run is written after the earlier ones, its clocks continuing theirs (the stopped
    // time included), instead of starting the file anew.
    void ContinueAcrossRuns() { continue_ = true; }

    // The open file, created when the graph leaves the stopped state.
    HANDLE File();
    bool Open();
    void Close();
    // Writes a sample's bytes at its byte position within the current run.
    HRESULT WriteSample(BYTE *data, LONG length, const LONGLONG *position);

private:
    CCritSec lock_;
    CCaptureFileWriterPin *pin_;
    std::wstring name_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool continue_ = false, ran_ = false;
    LONGLONG runBase_ = 0;    // bytes of the earlier runs
    DWORD stoppedAt_ = 0;     // GetTickCount at the last stop, ms
    StreamRestamp restamp_;
    std::vector<BYTE> copy_;  // a continued run's sample with its clocks moved
};
