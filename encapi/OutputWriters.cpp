/*
 * Takes filled buffers from the capture driver and passes their data on to a file, a callback or a
 * writer DLL. StreamWriter::Run creates one completion object and enters a loop for plain files,
 * the buffer queue or WAV; each loop gets its buffers through TakeFilledBuffer and gives them back
 * to the driver once the data is used. CBssBufferQueue separates producers from a slow callback by
 * copying data into its own buffers and delivering them on its own thread. The two WriteMuxChunk
 * functions are callbacks that feed that queue or the DLL. Failures are stored on the session or
 * in its table, as these functions return nothing.
 */
#include "OutputWriters.h"
#include "ClientTable.h"
#include "ZunSession.h"
#include <algorithm>
#include <cstring>

namespace {
const uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
// Full stages of this size are the only writes RunWav makes through its unbuffered handle, which
// accepts only whole sectors.
const uint32_t kWavStage = 32768;
// 12 bytes of RIFF/WAVE, 8 + 18 of format chunk and 8 of data chunk header make 46.
const uint32_t kWavHeader = 46;
}  // namespace

// Maps a Windows error to one of three codes; ERROR_HANDLE_DISK_FULL counts as a full disk only
// when the failed call was a write.
int FileError(DWORD e, bool writing)
{
    if (e == ERROR_ACCESS_DENIED) return kErrAccess;
    if (e == ERROR_DISK_FULL || (writing && e == ERROR_HANDLE_DISK_FULL)) return kErrDiskFull;
    return kErrNotPossible;
}

namespace {

const DWORD kEndPollMs = 100;

// Asks the driver for a filled buffer and waits until c completes, the writers are stopped or
// idleEnd fires. The result is the driver's own code, kCancelled when the request was withdrawn,
// or kErrTimeout. With endedByDriver set, timeoutMs is not used and the wait goes on in short
// polls.
int TakeFilled(CZunSession &s, int stream, CompletionObject *c, void **out, HANDLE idleEnd,
               DWORD timeoutMs, bool endedByDriver = false)
{
    DriverLink &d = Driver();
    *out = nullptr;
    int r = d.ReleaseData(s.Drv(), stream, out, c);
    // A result of 0 also goes on to the wait, since the outcome is read from c->result once the
    // event fires.
    if (r != 0 && r != zorbin::kPending) return r;
    // The order matters: if several handles are signalled, the lowest index is reported, so a
    // filled buffer wins over a stop. idleEnd comes last so that it can be left out by passing a
    // count of 2.
    HANDLE waits[3] = {c->event, s.writersStop, idleEnd};
    DWORD w;
    for (;;) {
        w = WaitForMultipleObjects(idleEnd ? 3 : 2, waits, FALSE,
                                   endedByDriver ? kEndPollMs : timeoutMs);
        if (w != WAIT_TIMEOUT || !endedByDriver) break;
        // The driver signals nothing when it ends a stream it hands to the multiplexer itself:
        // its stream state tells.
        uint32_t state = 0;
        if (d.GetStreamStatus(s.Drv(), stream, &state) == 0 && state == zorbin::kStreamEnding) {
            // A buffer given just before the stream ended is still taken.
            w = WaitForSingleObject(c->event, 0) == WAIT_OBJECT_0 ? WAIT_OBJECT_0
                                                                  : WAIT_OBJECT_0 + 2;
            break;
        }
    }
    if (w == WAIT_OBJECT_0) return c->result;
    if (w == WAIT_OBJECT_0 + 1 || w == WAIT_OBJECT_0 + 2) {
        // If the cancel succeeds, no buffer is coming. Otherwise the request may already be
        // completing, so its event is awaited and a buffer that arrives is returned as usual.
        if (d.CancelCompletion(s.Drv(), c) == 0) return zorbin::kCancelled;
        if (WaitForSingleObject(c->event, kDriverWaitMs) != WAIT_OBJECT_0) return kErrTimeout;
        return c->result;
    }
    return kErrTimeout;
}

}  // namespace

int TakeFilledBuffer(CZunSession &s, int stream, CompletionObject *c, void **out)
{
    return TakeFilled(s, stream, c, out, nullptr, kDriverWaitMs);
}

// Waits without a time limit, for streams that may stay silent for long; the end must come from a
// buffer, the stop event, idleEnd or the polled stream state.
int TakeFilledBufferOrIdle(CZunSession &s, int stream, CompletionObject *c, void **out,
                           HANDLE idleEnd, bool endedByDriver)
{
    return TakeFilled(s, stream, c, out, idleEnd, INFINITE, endedByDriver);
}

// ---------------- buffer queue ----------------

CBssBufferQueue::~CBssBufferQueue()
{
    Destroy();
}

// Carves one block into count slots of size + 4 bytes, the first 4 holding the length. With count
// 4 and size 2048 the slots start at 0, 2052, 4104 and 6156. The lists keep raw pointers into
// memory_, so it must not be resized while the queue runs.
bool CBssBufferQueue::Create(BssDataCallback callback, uint32_t user, uint32_t count, uint32_t size)
{
    callback_ = callback;
    user_ = user;
    size_ = size;
    try {
        memory_.resize(static_cast<size_t>(count) * (size + 4));
    } catch (...) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        free_.push_back(&memory_[static_cast<size_t>(i) * (size + 4)]);
    InitializeCriticalSection(&listLock_);
    // An auto-reset event: several Puts may merge into one wake-up, which is why Deliver empties
    // the list each time.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Starts suspended so that the priority is in place before the first delivery.
    thread_ = CreateThread(nullptr, 0, DeliveryProc, this, CREATE_SUSPENDED, nullptr);
    if (!thread_) return false;
    SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(thread_);
    return true;
}

// Copies a piece into free buffers without waiting for any to become free; false means it was
// refused. With size_ 2048, 5000 bytes need (5000 + 2047) / 2048 = 3 buffers, holding 2048, 2048
// and 904. An empty piece still takes one buffer and is delivered with length 0.
bool CBssBufferQueue::Put(const void *data, uint32_t bytes)
{
    if (!data || !event_ || !size_) return false;
    // A piece larger than the caller's buffers goes over in as many buffers as it takes, all or
    // nothing, so that a refused piece leaves no fragment behind.
    size_t need = bytes ? (static_cast<size_t>(bytes) + size_ - 1) / size_ : 1;
    std::vector<uint8_t *> taken;
    EnterCriticalSection(&listLock_);
    if (free_.size() >= need) {
        taken.assign(free_.end() - need, free_.end());
        free_.resize(free_.size() - need);
    }
    LeaveCriticalSection(&listLock_);
    // need is at least 1, so an empty list can only mean too few buffers were free.
    if (taken.empty()) return false;
    const uint8_t *from = static_cast<const uint8_t *>(data);
    // The copy runs outside the lock, as buffers in neither list belong to this call alone.
    for (uint8_t *b : taken) {
        uint32_t n = std::min(bytes, size_);
        memcpy(b, &n, 4);
        memcpy(b + 4, from, n);
        from += n;
        bytes -= n;
    }
    EnterCriticalSection(&listLock_);
    // A single insertion keeps the parts of a piece adjacent even when another Put runs at the
    // same time.
    filled_.insert(filled_.end(), taken.begin(), taken.end());
    LeaveCriticalSection(&listLock_);
    SetEvent(event_);
    return true;
}

// Stops the thread, then frees what it uses. It waits without limit for a running callback, so
// calling it from that callback would deadlock. A null event_ marks a queue that was not created
// or is already destroyed.
void CBssBufferQueue::Destroy()
{
    if (!event_) return;
    if (thread_) {
        // The flag must be set before the event, or the thread could wake, miss it and sleep
        // again.
        InterlockedExchange(&stop_, 1);
        SetEvent(event_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    CloseHandle(event_);
    event_ = nullptr;
    DeleteCriticalSection(&listLock_);
    memory_.clear();
}

DWORD WINAPI CBssBufferQueue::DeliveryProc(void *self)
{
    static_cast<CBssBufferQueue *>(self)->Deliver();
    return 0;
}

void CBssBufferQueue::Deliver()
{
    for (;;) {
        WaitForSingleObject(event_, INFINITE);
        for (;;) {
            EnterCriticalSection(&listLock_);
            uint8_t *b = nullptr;
            if (!filled_.empty()) {
                b = filled_.front();
                filled_.erase(filled_.begin());
            }
            LeaveCriticalSection(&listLock_);
            if (!b) break;
            uint32_t n;
            memcpy(&n, b, 4);
            // Called without the lock so that Put can go on during a slow callback. The data is
            // valid only until the callback returns, because the buffer is then free for reuse.
            if (callback_) callback_(b + 4, n, user_);
            EnterCriticalSection(&listLock_);
            free_.push_back(b);
            LeaveCriticalSection(&listLock_);
        }
        // Checked only once the list is empty, so pieces queued before the stop are still
        // delivered.
        if (stop_) return;
    }
}

void __stdcall WriteMuxChunkToBss(const void *data, uint32_t bytes, uint32_t user)
{
    // user carries the sink's address in 32 bits, so the address must fit in them.
    MuxChunkSink *sink = reinterpret_cast<MuxChunkSink *>(uintptr_t(user));
    if (!sink->queue->Put(data, bytes)) sink->session->SetPendingError(kErrHandOff, false);
}

// ---------------- VOB writer ----------------

bool VobWriterBinding::Load()
{
    module = LoadLibraryA("VOBWriter.DLL");
    if (!module) return false;
    lock = reinterpret_cast<LockFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "VW_EncoderLockBuffer")));
    free = reinterpret_cast<FreeFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "VW_EncoderFreeBuffer")));
    // Both entry points are required; with one absent the DLL is unloaded, leaving no half-bound
    // state.
    if (!lock || !free) {
        Unload();
        return false;
    }
    return true;
}

void VobWriterBinding::Unload()
{
    if (module) FreeLibrary(module);
    module = nullptr;
    lock = nullptr;
    free = nullptr;
}

// Hands a chunk over in as many grants as it takes. For 3000 bytes and grants of 2048, the first
// carries 2048 and the second 952 followed by 1096 zeros. On false, earlier parts of the chunk may
// already have gone over.
bool VobWriterBinding::Write(const uint8_t *data, uint32_t bytes)
{
    while (bytes) {
        void *buffer = nullptr;
        uint32_t granted = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            granted = 0;
            // A null buffer or a grant below 2048 counts as a failed attempt; each part gets
            // three, with no pause between them.
            buffer = lock(0, &granted, 2048, bytes);
            if (buffer && granted >= 2048) break;
            buffer = nullptr;
        }
        if (!buffer) return false;
        // The whole grant goes back to the writer; a grant beyond the chunk's end is zero-filled.
        uint32_t n = std::min(granted, bytes);
        memcpy(buffer, data, n);
        if (n < granted) memset(static_cast<uint8_t *>(buffer) + n, 0, granted - n);
        free(0, granted);
        data += n;
        bytes -= n;
    }
    return true;
}

void __stdcall WriteMuxChunkToVobWriter(const void *data, uint32_t bytes, uint32_t user)
{
    MuxChunkSink *sink = reinterpret_cast<MuxChunkSink *>(uintptr_t(user));
    if (!sink->vob->Write(static_cast<const uint8_t *>(data), bytes))
        Table().StoreStatus(sink->session->Handle(), kExtDelivery);
}

// ---------------- stream writers ----------------

void StreamWriter::Run()
{
    // The writer's completion lives for the recording; a failure to free it is kept without stop.
    DriverLink &d = Driver();
    CompletionObject *c = nullptr;
    if (int e = d.CreateCompletion(session->Drv(), 0, &c)) {
        session->SetPendingError(e, true);
        return;
    }
    // pcm is tested first, so a PCM stream becomes a WAV file even if a queue is set.
    if (pcm)
        RunWav(c);
    else if (queue)
        RunQueue(c);
    else
        RunFile(c);
    if (int e = d.FreeCompletion(session->Drv(), c)) session->SetPendingError(e, false);
}

namespace {

// Appends bytes through a buffered handle after the unbuffered one was closed.
int AppendTail(const std::string &path, const void *a, uint32_t na, const void *b, uint32_t nb)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return FileError(GetLastError(), false);
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD w;
    int err = 0;
    if ((na && !WriteFile(f, a, na, &w, nullptr)) || (nb && !WriteFile(f, b, nb, &w, nullptr)))
        err = FileError(GetLastError(), true);
    CloseHandle(f);
    return err;
}

// Replaces an existing file. Writes through this handle must be whole sectors from suitably
// aligned memory.
HANDLE CreateUnbuffered(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

void StreamWriter::RunFile(CompletionObject *c)
{
    DriverLink &d = Driver();
    HANDLE f = CreateUnbuffered(path);
    if (f == INVALID_HANDLE_VALUE) {
        session->SetPendingError(FileError(GetLastError(), false), false);
    } else {
        int result = 0;
        BufferDescriptor *last = nullptr;
        for (;;) {
            void *p;
            result = TakeFilledBuffer(*session, stream, c, &p);
            if (result) break;
            BufferDescriptor *b = static_cast<BufferDescriptor *>(p);
            // The last buffer may have any length, which the unbuffered handle would refuse, so it
            // is kept for AppendTail.
            if (b->flags & zorbin::kBufferEndOfStream) {
                last = b;
                break;
            }
            DWORD w;
            if (b->length && !WriteFile(f, b->data, b->length, &w, nullptr)) {
                result = FileError(GetLastError(), true);
                session->SetPendingError(result, true);
                break;
            }
            if ((result = d.ReadStream(session->Drv(), stream, b)) != 0) {
                session->SetPendingError(result, true);
                break;
            }
        }
        // Must come before AppendTail: this handle shares reading only, so a second open for
        // writing would fail.
        CloseHandle(f);
        // A cancelled stream is finished like an ended one; last is then null and only a video
        // stream gets anything appended.
        if (result == 0 || result == zorbin::kCancelled) {
            int e = AppendTail(path, last ? last->data : nullptr, last ? last->length : 0,
                               kSequenceEnd, video ? 4 : 0);
            // The FileError codes are left out here because a failed write has already recorded
            // its own.
            if (e) session->SetPendingError(e, false);
        } else if (result != kErrAccess && result != kErrDiskFull && result != kErrNotPossible) {
            session->SetPendingError(result, true);
        }
    }
}

void StreamWriter::RunQueue(CompletionObject *c)
{
    DriverLink &d = Driver();
    int result = 0;
    for (;;) {
        void *p;
        result = TakeFilledBuffer(*session, stream, c, &p);
        if (result) break;
        BufferDescriptor *b = static_cast<BufferDescriptor *>(p);
        // A refused piece is recorded but does not end the loop, so the buffer still goes back to
        // the driver.
        if (b->length && !queue->Put(b->data, b->length))
            session->SetPendingError(kErrHandOff, false);
        // Tested after the Put, so the data of the last buffer is delivered too.
        if (b->flags & zorbin::kBufferEndOfStream) break;
        if ((result = d.ReadStream(session->Drv(), stream, b)) != 0) {
            session->SetPendingError(result, true);
            break;
        }
    }
    if (result && result != zorbin::kCancelled) session->SetPendingError(result, true);
    if (video && (result == 0 || result == zorbin::kCancelled) && !queue->Put(kSequenceEnd, 4))
        session->SetPendingError(kErrHandOff, false);
}

// Collects the header and samples in a stage that is written whenever it fills. The sizes are
// unknown until the end, so both size fields start as zero and are patched after the file is
// reopened.
void StreamWriter::RunWav(CompletionObject *c)
{
    DriverLink &d = Driver();
    // VirtualAlloc returns page-aligned memory, as the unbuffered writes need.
    uint8_t *stage =
        static_cast<uint8_t *>(VirtualAlloc(nullptr, kWavStage, MEM_COMMIT, PAGE_READWRITE));
    HANDLE f = stage ? CreateUnbuffered(path) : INVALID_HANDLE_VALUE;
    if (!stage) {
        session->SetPendingError(kErrNoMemory, true);
    } else if (f == INVALID_HANDLE_VALUE) {
        session->SetPendingError(FileError(GetLastError(), false), false);
    } else {
        // Samples are 16 bits, so two channels at 48000 Hz give align 4 and bps 192000.
        uint16_t ch = static_cast<uint16_t>(channels), align = static_cast<uint16_t>(channels * 2),
                 bits = 16;
        uint32_t rate = static_cast<uint32_t>(samplingFrequency), bps = rate * align, fmtSize = 18,
                 zero = 0;
        uint16_t pcmTag = 1, cb = 0;
        uint8_t *h = stage;
        auto put = [&h](const void *v, size_t n) {
            memcpy(h, v, n);
            h += n;
        };
        put("RIFF", 4);
        put(&zero, 4);
        put("WAVE", 4);
        put("fmt ", 4);
        put(&fmtSize, 4);
        put(&pcmTag, 2);
        put(&ch, 2);
        put(&rate, 4);
        put(&bps, 4);
        put(&align, 2);
        put(&bits, 2);
        put(&cb, 2);
        put("data", 4);
        put(&zero, 4);
        uint32_t staged = kWavHeader, written = 0;
        std::vector<uint8_t> swapped;
        int result = 0;
        for (;;) {
            void *p;
            result = TakeFilledBuffer(*session, stream, c, &p);
            if (result) break;
            FrameBufferRecord *r = static_cast<FrameBufferRecord *>(p);
            // An empty record marks the end of the stream; it is still handed back.
            if (r->secondSize == 0) {
                d.DataControl(session->Drv(), r);
                break;
            }
            const uint8_t *src = r->active;
            uint32_t left = r->secondSize;
            if (channels == 2) {
                // The driver's stereo words carry left in the high half; a WAV file has it first.
                swapped.resize(left);
                // Bytes R0 R1 L0 L1 become L0 L1 R0 R1.
                for (uint32_t i = 0; i + 4 <= left; i += 4) {
                    memcpy(&swapped[i], src + i + 2, 2);
                    memcpy(&swapped[i + 2], src + i, 2);
                }
                // Bytes beyond the last whole word are copied unswapped: of 10 bytes, 8 are
                // swapped and 2 copied.
                memcpy(swapped.data() + (left & ~3u), src + (left & ~3u), left & 3u);
                src = swapped.data();
            }
            while (left && !result) {
                // The first stage has room for 32768 - 46 = 32722 sample bytes; a record that does
                // not fit continues in the next stage.
                uint32_t n = std::min(left, kWavStage - staged);
                memcpy(stage + staged, src, n);
                staged += n;
                src += n;
                left -= n;
                if (staged == kWavStage) {
                    DWORD w;
                    if (!WriteFile(f, stage, kWavStage, &w, nullptr))
                        result = FileError(GetLastError(), true);
                    written += kWavStage;
                    staged = 0;
                }
            }
            // Done after a failed write as well, so the record is returned before the loop ends.
            d.DataControl(session->Drv(), r);
            if (result) {
                session->SetPendingError(result, true);
                break;
            }
        }
        CloseHandle(f);
        if (result == 0 || result == zorbin::kCancelled) {
            // The header is counted in written + staged, so it comes off: 0 written and 1046
            // staged give 1000 data bytes.
            uint32_t data = written + staged - kWavHeader;
            HANDLE g = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            int e = 0;
            if (g == INVALID_HANDLE_VALUE) {
                e = FileError(GetLastError(), false);
            } else {
                DWORD w;
                // The RIFF size covers all but the first 8 bytes of the file, hence 46 - 8 = 38
                // more than the data; 1000 gives 1038.
                uint32_t riff = data + 38;
                SetFilePointer(g, 0, nullptr, FILE_END);
                if (written == 0) {
                    // Nothing was written yet: the header is still in the stage.
                    memcpy(stage + 4, &riff, 4);
                    memcpy(stage + 42, &data, 4);
                }
                if (staged && !WriteFile(g, stage, staged, &w, nullptr))
                    e = FileError(GetLastError(), true);
                // If a full stage went out earlier, the header is already on disk with zero sizes,
                // and these two writes fill them in.
                SetFilePointer(g, 4, nullptr, FILE_BEGIN);
                WriteFile(g, &riff, 4, &w, nullptr);
                SetFilePointer(g, 42, nullptr, FILE_BEGIN);
                WriteFile(g, &data, 4, &w, nullptr);
                CloseHandle(g);
            }
            if (e) session->SetPendingError(e, false);
        } else {
            session->SetPendingError(result, true);
        }
    }
    if (stage) VirtualFree(stage, 0, MEM_RELEASE);
}
