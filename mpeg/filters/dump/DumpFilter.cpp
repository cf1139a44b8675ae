/*
 * Takes samples on one input pin and either appends their bytes to a named file or, once a sink is
 * registered, passes the samples to that sink instead. Pause from stopped opens the file,
 * NewSegment may stage a WAV header, Receive gathers 64 KiB blocks, and Finish writes the
 * remainder when the stream ends or the filter stops. While the filter is paused, Receive waits on
 * two events before it takes any lock. Writing and the sink are guarded by receiveLock_, and Stop
 * takes filterLock_ before it, so new code must keep that order.
 */
#include "DumpFilter.h"

#include <evcode.h>
#include <string.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

#include "MemAllocator.h"
#include "MpegGuids.h"
#include "PirelGuids.h"

namespace {
constexpr DWORD kCookie = 1;
// 12 bytes of RIFF and WAVE, 8 of format chunk head, 18 of format and 8 of data chunk head make
// 46.
constexpr int kWavHeader = 46;

bool IsWildcard(const FORMATETC *f)
{
    return f && f->cfFormat == 0 && !f->ptd && f->dwAspect == DWORD(-1) && f->lindex == -1 &&
           f->tymed == DWORD(-1);
}
}  // namespace

CDumpInputPin::CDumpInputPin(CDumpFilter *filter, CCritSec *lock)
    : CBaseInputPin("Dump Input Pin", filter, lock, L"Dump Input"), dump_(filter)
{}

HRESULT STDMETHODCALLTYPE CDumpInputPin::Receive(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    if (!dump_->WaitRun()) return S_FALSE;
    CAutoLock hold(&dump_->receiveLock_);
    // Stop also sets run_, so WaitRun can return true for a filter that is stopping. Stop holds
    // receiveLock_ until the state has changed, and this check then turns the sample away.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    if (dump_->sink_) return dump_->HandToSink(sample);
    BYTE *p = nullptr;
    sample->GetPointer(&p);
    return dump_->Write(p, sample->GetActualDataLength());
}

HRESULT STDMETHODCALLTYPE CDumpInputPin::BeginFlush()
{
    // Frees a Receive that waits in WaitRun while the filter is paused; it returns S_FALSE and its
    // sample is dropped. Bytes already staged are kept.
    SetEvent(dump_->flush_);
    return CBaseInputPin::BeginFlush();
}

HRESULT STDMETHODCALLTYPE CDumpInputPin::EndFlush()
{
    ResetEvent(dump_->flush_);
    return CBaseInputPin::EndFlush();
}

HRESULT STDMETHODCALLTYPE CDumpInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                    double rate)
{
    {
        // Stop finishes and closes the file under this lock.
        CAutoLock hold(&dump_->receiveLock_);
        // Only while nothing is staged or written: a later segment, for instance after a seek,
        // would otherwise put a second header in the middle of the data.
        if (dump_->file_ != INVALID_HANDLE_VALUE && dump_->stage_ && dump_->wav_ &&
            !dump_->wroteAny_ && dump_->staged_ == 0) {
            BYTE *header = dump_->stage_;
            static const BYTE lead[17] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,  'W',
                                          'A', 'V', 'E', 'f', 'm', 't', ' ', 18};
            // The sizes at offsets 4 and 42 stay zero until Finish knows them. The 18 that ends
            // lead is the low byte of the format block's length, and a 16-byte format leaves the
            // block's last two bytes zero.
            memset(header, 0, kWavHeader);
            memcpy(header, lead, sizeof lead);
            memcpy(header + 20, mt_.pbFormat, mt_.cbFormat >= 18 ? 18 : mt_.cbFormat);
            memcpy(header + 38, "data", 4);
            dump_->staged_ = kWavHeader;
        }
    }
    return CBaseInputPin::NewSegment(start, stop, rate);
}

HRESULT STDMETHODCALLTYPE CDumpInputPin::EndOfStream()
{
    {
        // Unlike Receive this does not wait for Run, so a stream that ends while the filter is
        // paused has its file finished at once.
        CAutoLock hold(&dump_->receiveLock_);
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        if (dump_->sink_) {
            dump_->HandToSink(nullptr);
        } else {
            dump_->Finish();
        }
    }
    if (dump_->State() == State_Running)
        dump_->NotifyEvent(EC_COMPLETE, S_OK, 0);
    else
        dump_->eosSent_ = true;  // sent at Run
    return S_OK;
}

CUnknown *CDumpFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CDumpFilter(outer, hr);
}

CDumpFilter::CDumpFilter(IUnknown *outer, HRESULT *hr)
    : CBaseFilter("Dump Filter", outer, &filterLock_, CLSID_QuorvexDump)
{
    // Manual reset and set at first, so WaitRun blocks only between Pause and the next Run or
    // Stop.
    run_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    flush_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pin_ = new (std::nothrow) CDumpInputPin(this, &filterLock_);
    if (pin_)
        position_ =
            new (std::nothrow) CPosPassThru("Dump Filter Pass Through", GetOwner(), hr, pin_);
    if (!pin_ || !position_) *hr = E_OUTOFMEMORY;
    // The helper is aggregated, with the filter's owner as its outer object, so the filter holds
    // it by its own non-delegating count. The destructor gives that count back before it deletes
    // the pin the helper was built on.
    if (position_) position_->NonDelegatingAddRef();
}

CDumpFilter::~CDumpFilter()
{
    // Must come before the staging buffer is freed, since the unwritten tail is still in it.
    Finish();
    if (stage_) VirtualFree(stage_, 0, MEM_RELEASE);
    if (sink_) sink_->Release();
    if (position_) position_->NonDelegatingRelease();
    delete pin_;
    CloseHandle(run_);
    CloseHandle(flush_);
}

HRESULT STDMETHODCALLTYPE CDumpFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IFileSinkFilter2 || iid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter2 *>(this), out);
    if (iid == IID_IDataObject) return GetInterface(static_cast<IDataObject *>(this), out);
    if ((iid == IID_IMediaPosition || iid == IID_IMediaSeeking) && position_)
        return position_->NonDelegatingQueryInterface(iid, out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CDumpFilter::GetPin(int n)
{
    return n == 0 ? pin_ : nullptr;
}

bool CDumpFilter::WaitRun()
{
    HANDLE waits[2] = {run_, flush_};
    // With both events set the lower index wins, so run_ hides flush_ while running; IsFlushing
    // covers that case.
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 &&
           !pin_->IsFlushing();
}

HRESULT STDMETHODCALLTYPE CDumpFilter::Pause()
{
    CAutoLock hold(&filterLock_);
    ResetEvent(run_);
    ResetEvent(flush_);
    // From stopped only: a pause from running (the graph pauses before it stops) must not
    // create the file again after the end of the stream closed it.
    if (named_ && file_ == INVALID_HANDLE_VALUE && state_ == State_Stopped) {
        if (!stage_)
            stage_ = static_cast<BYTE *>(
                VirtualAlloc(nullptr, kStage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!stage_) return E_OUTOFMEMORY;
        // Without buffering, Windows wants sector-aligned memory, offsets and lengths, which is
        // why the buffer comes from VirtualAlloc and writes are whole blocks. Without
        // AM_FILE_OVERWRITE the file has to exist already, or Pause fails here.
        file_ = CreateFileA(fileName_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, (mode_ & AM_FILE_OVERWRITE) ? CREATE_ALWAYS : OPEN_EXISTING,
                            FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN |
                                FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        wroteAny_ = false;
        staged_ = 0;
    }
    if (state_ == State_Stopped) eosSent_ = false;
    return CBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CDumpFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(&filterLock_);
    HRESULT hr = CBaseFilter::Run(start);
    // Set after the base class has run, so a waiting Receive goes on only then.
    SetEvent(run_);
    // An end of stream that came while paused is reported now, and the flag is cleared so that it
    // is reported once.
    if (eosSent_) {
        eosSent_ = false;
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::Stop()
{
    CAutoLock hold(&filterLock_);
    // A Receive parked in WaitRun must be let go, or the streaming thread would stay blocked after
    // the stop.
    SetEvent(run_);
    CAutoLock receive(&receiveLock_);
    // Needs stage_ for the tail, so the buffer is released afterwards. A failure here is returned
    // in place of the base result, but the filter stops all the same.
    HRESULT hr = Finish();
    if (stage_) VirtualFree(stage_, 0, MEM_RELEASE);
    stage_ = nullptr;
    HRESULT hr2 = CBaseFilter::Stop();
    return FAILED(hr) ? hr : hr2;
}

HRESULT CDumpFilter::WriteBlock(const BYTE *p)
{
    DWORD done = 0;
    // A short write counts as a failure. It may leave no error code, and HRESULT_FROM_WIN32(0)
    // would be S_OK, hence the fallback.
    if (!WriteFile(file_, p, DWORD(kStage), &done, nullptr) || done != DWORD(kStage))
        return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    wroteAny_ = true;
    return S_OK;
}

// Unbuffered writes are whole blocks from sector-aligned memory. Sample data goes to the file
// straight from its buffer only where that is aligned; otherwise through the staging buffer
// (the upstream buffer may be read-only and shared, so it is never rearranged).
HRESULT CDumpFilter::Write(const BYTE *p, LONG n)
{
    if (file_ == INVALID_HANDLE_VALUE || !stage_ || n <= 0) return S_OK;
    while (n > 0) {
        // The direct path needs an empty staging buffer, or these bytes would overtake the staged
        // ones. An aligned 70000-byte sample writes 65536 bytes directly and stages 4464; a second
        // one fills the buffer with 61072, writes it and leaves 8928 staged.
        if (staged_ == 0 && n >= kStage && (UINT_PTR(p) & 4095) == 0) {
            HRESULT hr = WriteBlock(p);
            if (FAILED(hr)) return hr;
            p += kStage;
            n -= kStage;
            continue;
        }
        LONG take = kStage - staged_ < n ? kStage - staged_ : n;
        memcpy(stage_ + staged_, p, size_t(take));
        staged_ += take;
        p += take;
        n -= take;
        if (staged_ == kStage) {
            HRESULT hr = WriteBlock(stage_);
            if (FAILED(hr)) return hr;
            staged_ = 0;
        }
    }
    return S_OK;
}

// Once per open file.
HRESULT CDumpFilter::Finish()
{
    if (file_ == INVALID_HANDLE_VALUE) return S_OK;
    // The tail can have any length, which the unbuffered handle cannot write. That handle must be
    // closed first: it has write access, and the reopening below shares only reading.
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    LONG staged = staged_;
    staged_ = 0;
    HANDLE f = CreateFileA(fileName_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = S_OK;
    DWORD done = 0;
    // After the first failure the remaining writes are skipped and hr keeps that error.
    auto put = [&](const void *p, DWORD n) {
        if (SUCCEEDED(hr) && (!WriteFile(f, p, n, &done, nullptr) || done != n))
            hr = HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    };
    SetFilePointer(f, 0, nullptr, FILE_END);
    if (staged > 0 && stage_) put(stage_, DWORD(staged));
    // Judged by the type given to SetFileName, not by the type the pin is connected with.
    if (fileType_.majortype == MEDIATYPE_Video &&
        (fileType_.subtype == MEDIASUBTYPE_MPEG1Payload ||
         fileType_.subtype == QV_MEDIASUBTYPE_MPEG2_VIDEO)) {
        static const BYTE end[4] = {0, 0, 1, 0xB7};
        put(end, 4);
    } else if (wav_) {
        LARGE_INTEGER size;
        GetFileSizeEx(f, &size);
        // For 1000 bytes of samples the file has 1046 bytes, so the RIFF size is 1038 and the data
        // size 1000.
        DWORD riff = DWORD(size.QuadPart - 8), data = DWORD(size.QuadPart - kWavHeader);
        SetFilePointer(f, 4, nullptr, FILE_BEGIN);
        put(&riff, 4);
        SetFilePointer(f, 42, nullptr, FILE_BEGIN);
        put(&data, 4);
    }
    CloseHandle(f);
    return hr;
}

HRESULT CDumpFilter::HandToSink(IMediaSample *sample)
{
    IMediaSample *s = sample;
    if (!s) {
        // End of stream: an empty sample, from the pin's allocator or (a read-only upstream
        // allocator gives none) from one of our own.
        IMemAllocator *a = nullptr;
        HRESULT hr = pin_->GetAllocator(&a);
        // Must not wait for a free buffer: this runs under receiveLock_, and Stop needs that lock.
        if (SUCCEEDED(hr)) hr = a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT);
        if (FAILED(hr)) {
            if (a) a->Release();
            a = CMemAllocator::Create();
            // One buffer of one byte is enough, because the length is set to 0 below. If even this
            // fails, the sink gets no end mark and the call still succeeds.
            ALLOCATOR_PROPERTIES want = {1, 1, 1, 0}, got;
            if (!a || FAILED(a->SetProperties(&want, &got)) || FAILED(a->Commit()) ||
                FAILED(a->GetBuffer(&s, nullptr, nullptr, 0))) {
                if (a) a->Release();
                return S_OK;
            }
            a->Decommit();  // freed when the sample returns
        }
        a->Release();
        s->SetActualDataLength(0);
    }
    FORMATETC f = {CF_PRIVATEFIRST, nullptr, DWORD(-1), -1, TYMED_HGLOBAL};
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    // The handle field carries the IMediaSample pointer itself, not global memory. The sink has to
    // know this, and must add a reference if it keeps the sample after the call.
    m.hGlobal = reinterpret_cast<HGLOBAL>(s);
    m.pUnkForRelease = nullptr;
    sink_->OnDataChange(&f, &m);
    // Only the empty sample made here is ours to release; a received one belongs to the caller.
    if (!sample) s->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    int len = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    // len counts the terminating zero, which the string does not include in its size.
    std::string ansi(len > 0 ? len - 1 : 0, '\0');
    if (len > 1) WideCharToMultiByte(CP_ACP, 0, name, -1, &ansi[0], len, nullptr, nullptr);
    fileName_ = ansi;
    named_ = true;
    wav_ = false;
    if (type) {
        fileType_ = *type;
        // The first dot of the file's own name: folders in the path may hold dots too. Looked
        // up in the wide name, where no character's second byte passes for a backslash.
        std::wstring wide(name);
        // For C:\rec.old\a.wav the last separator is at 10 and the dot at 12, so the rest is .wav.
        // A name such as a.b.wav gives .b.wav and gets no header; case does not matter.
        size_t base = wide.find_last_of(L"\\/:");
        size_t dot = wide.find(L'.', base == std::wstring::npos ? 0 : base + 1);
        wav_ = type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
               dot != std::wstring::npos && lstrcmpiW(wide.c_str() + dot, L".wav") == 0;
    } else {
        // With no type given, Finish adds neither end code nor sizes.
        fileType_ = CMediaType(GUID_NULL, GUID_NULL);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    *name = nullptr;
    if (named_) {
        // len includes the terminator, so the copy is complete. The caller frees it with
        // CoTaskMemFree.
        int len = MultiByteToWideChar(CP_ACP, 0, fileName_.c_str(), -1, nullptr, 0);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(len * sizeof(WCHAR)));
        if (!*name) return E_OUTOFMEMORY;
        MultiByteToWideChar(CP_ACP, 0, fileName_.c_str(), -1, *name, len);
    }
    if (type) return CopyMediaType(type, &fileType_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::SetMode(DWORD flags)
{
    // Read when Pause next opens the file; one that is already open is not affected.
    mode_ = flags;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::GetMode(DWORD *flags)
{
    if (!flags) return E_POINTER;
    *flags = mode_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::DAdvise(FORMATETC *f, DWORD, IAdviseSink *sink,
                                               DWORD *cookie)
{
    if (!IsWildcard(f)) return DV_E_FORMATETC;
    if (!sink) return E_INVALIDARG;
    CAutoLock hold(&receiveLock_);
    // There is room for one sink, so a constant cookie is enough. From here on Receive leaves the
    // file alone, until DUnadvise.
    if (sink_) return E_UNEXPECTED;
    sink_ = sink;
    sink_->AddRef();
    if (cookie) *cookie = kCookie;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDumpFilter::DUnadvise(DWORD cookie)
{
    CAutoLock hold(&receiveLock_);
    if (cookie != kCookie || !sink_) return OLE_E_NOCONNECTION;
    sink_->Release();
    sink_ = nullptr;
    return S_OK;
}
