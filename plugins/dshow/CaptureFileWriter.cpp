/*
 * Writes a multiplexer's output into one file, by samples placed at byte positions or by stream
 * calls on the input pin. Both ways end at the filter's single file handle, and so share its file
 * pointer. SetFileName tries the path while stopped, Pause opens the file, and Stop leaves it open
 * so that the index can still be written. The file closes at the next fresh start, a new name or
 * destruction. With ContinueAcrossRuns set, a later run is appended behind the earlier ones with
 * its clocks moved on.
 */
#include "CaptureFileWriter.h"
#include <uuids.h>
#include <vfwmsgs.h>
#include <evcode.h>

CCaptureFileWriterPin::CCaptureFileWriterPin(CCaptureFileWriter *filter, CCritSec *lock)
    : CBaseInputPin("capture file writer pin", filter, lock, L"in"), writer_(filter)
{}

HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IStream || iid == IID_ISequentialStream)
        return GetInterface(static_cast<IStream *>(this), out);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CCaptureFileWriterPin::CheckMediaType(const CMediaType *)
{
    // Any type is accepted, since the bytes are written without regard to format.
    return S_OK;
}

// A sample's start time is its byte position in the file.
HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::Receive(IMediaSample *sample)
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    // A sample without a time is written wherever the file pointer stands.
    return writer_->WriteSample(data, sample->GetActualDataLength(), timed ? &start : nullptr);
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::EndOfStream()
{
    // Receive writes each sample before it returns, so nothing is still queued here and completion
    // can be reported at once.
    writer_->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::Write(const void *data, ULONG size, ULONG *written)
{
    HANDLE file = writer_->File();
    DWORD done = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, data, size, &done, nullptr))
        return STG_E_WRITEFAULT;
    if (written) *written = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::Seek(LARGE_INTEGER move, DWORD origin,
                                                      ULARGE_INTEGER *position)
{
    HANDLE file = writer_->File();
    LARGE_INTEGER now;
    // The stream origins (set, current, end) have the same values 0, 1 and 2 as the Win32 ones, so
    // origin passes straight through. Positions count from the start of the file, not of the
    // current run.
    if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, move, &now, origin))
        return STG_E_SEEKERROR;
    if (position) position->QuadPart = now.QuadPart;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriterPin::SetSize(ULARGE_INTEGER size)
{
    HANDLE file = writer_->File();
    LARGE_INTEGER keep = {}, zero = {}, end;
    // A move by zero only reads the pointer. SetEndOfFile cuts or extends at the pointer, so it is
    // moved there and then put back, as a change of size must not shift the next write.
    if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, zero, &keep, FILE_CURRENT))
        return STG_E_WRITEFAULT;
    end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    SetFilePointerEx(file, keep, nullptr, FILE_BEGIN);
    return ok ? S_OK : STG_E_WRITEFAULT;
}

CCaptureFileWriter::CCaptureFileWriter()
    : CBaseFilter("capture file writer", nullptr, &lock_, GUID_NULL)
{
    pin_ = new CCaptureFileWriterPin(this, &lock_);
}

CCaptureFileWriter::~CCaptureFileWriter()
{
    Close();
    delete pin_;
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter *>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

bool CCaptureFileWriter::Open()
{
    // Does nothing when already open. CREATE_ALWAYS empties an existing file, and FILE_SHARE_READ
    // lets others read it during the capture.
    if (file_ == INVALID_HANDLE_VALUE && !name_.empty())
        file_ = CreateFileW(name_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            0, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

void CCaptureFileWriter::Close()
{
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
}

HANDLE CCaptureFileWriter::File()
{
    return file_;
}

HRESULT CCaptureFileWriter::WriteSample(BYTE *data, LONG length, const LONGLONG *position)
{
    if (file_ == INVALID_HANDLE_VALUE || length < 0) return E_FAIL;
    if (continue_) {
        // The clocks are changed in place, so this works on a copy and leaves the upstream
        // filter's buffer as it was.
        copy_.assign(data, data + length);
        restamp_.Process(copy_.data(), copy_.size());
        data = copy_.data();
    }
    if (position) {
        LARGE_INTEGER at;
        // With 1000000 bytes from earlier runs, a sample at position 188 goes to 1000188.
        at.QuadPart = runBase_ + *position;
        SetFilePointerEx(file_, at, nullptr, FILE_BEGIN);
    }
    DWORD written = 0;
    // A short write, as on a full disk, counts as a failure too.
    return WriteFile(file_, data, length, &written, nullptr) && written == static_cast<DWORD>(length)
               ? S_OK
               : E_FAIL;
}

// The file opens before the multiplexer's own start (the graph pauses renderers first) and
// closes after the multiplexer finished it at stop.
HRESULT STDMETHODCALLTYPE CCaptureFileWriter::Pause()
{
    {
        CAutoLock hold(&lock_);
        // Only a start from the stopped state gets here or into the branch below; pausing a
        // running graph leaves the file alone.
        if (IsStopped() && continue_ && ran_ && file_ != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size{};
            GetFileSizeEx(file_, &size);
            runBase_ = size.QuadPart;
            // The unsigned difference stays right when the tick count wraps. Times 90 turns
            // milliseconds into 90 kHz clock units: 2000 ms stopped gives 180000.
            restamp_.NewRun(static_cast<uint64_t>(GetTickCount() - stoppedAt_) * 90);
        } else if (IsStopped()) {
            Close();
            if (!Open()) return E_FAIL;
            runBase_ = 0;
        }
        ran_ = true;
    }
    return CBaseFilter::Pause();
}

// The file stays open: the multiplexer, stopped after this filter, writes its index then.
HRESULT STDMETHODCALLTYPE CCaptureFileWriter::Stop()
{
    {
        CAutoLock hold(&lock_);
        // A repeated stop must not move the time, or the gap handed to the next run would come out
        // too short.
        if (!IsStopped()) stoppedAt_ = GetTickCount();
    }
    return CBaseFilter::Stop();
}

// The file is tried at once, so that a capture into a folder that does not exist fails while the
// graph is built rather than when it starts; it is made (or emptied) only as the graph starts, so
// a start refused before then leaves neither an empty file nor an emptied one.
HRESULT STDMETHODCALLTYPE CCaptureFileWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&lock_);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    Close();
    name_ = name;
    // Makes the next start open the new file from its beginning, even when runs are continued.
    ran_ = false;
    HANDLE probe = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // OPEN_ALWAYS succeeds either way and tells the cases apart only through the last error, which
    // must be read before another call can change it.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);
    // Removes only a file the trial itself made; one that was there keeps its contents.
    if (!existed) DeleteFileW(name);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCaptureFileWriter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mt)
{
    if (!name) return E_POINTER;
    *name = CoTaskStrDup(name_.c_str());
    if (mt) ZeroMemory(mt, sizeof *mt);
    return *name ? S_OK : E_OUTOFMEMORY;
}
