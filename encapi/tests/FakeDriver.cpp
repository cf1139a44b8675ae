/*
 * Simulates an encoder board's driver in memory. Each session holds one video and one audio
 * stream, and starting one launches a thread that paces its bytes by the clock, looping over the
 * tuned channel's source data or computing a tone. Readers hand in buffers with ReadStream and ask
 * for results with ReleaseData; the thread fills data for the oldest waiting completion and
 * signals it. Streams and codec events share one recursive lock, while the call log has its own. A
 * stream has to be stopped before its session goes away, because the thread holds pointers into
 * it.
 */
#include "FakeDriver.h"
#include <new>
#include <stdexcept>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

// Marks, in a descriptor's serial field, memory that ReadStream lent itself, so that
// QueuedOnFreedMemory can skip it.
const uint32_t kLentData = 0xFA4E;

// State of one stream. Once its thread runs, the fields are read and changed under the driver's
// lock_, apart from the stop event, which the thread waits on without it.
struct FakeDriver::Stream {
    int id = 0;
    bool running = false, ending = false, aborted = false, done = false;
    bool closed = false;  // stopped: takes no descriptors until one is initialised again
    bool pcm = false;
    // Buffers handed in by ReadStream, filled in the order they arrived. They may be queued before
    // the stream starts.
    std::deque<BufferDescriptor *> queued;
    struct Waiter {
        void **slot;
        CompletionObject *c;
    };
    // Completions from ReleaseData, served oldest first. Nothing is delivered while this is empty,
    // even if buffers are queued.
    std::deque<Waiter> waiters;
    HANDLE thread = nullptr;
    // Manual-reset event that ends the pump thread; created before the thread and closed only
    // after it has exited.
    HANDLE stop = nullptr;
    // Bytes delivered since the start. Pump compares this with the bytes due by the clock to see
    // how many it still owes.
    uint64_t produced = 0;
    // Total byte count at which an ending stream stops; it replaces the clock once ending is set.
    uint64_t endTarget = 0;
    DWORD startTick = 0;
    // Points into the driver's sources, so that entry must stay in place while the stream runs.
    const std::string *source = nullptr;
    double tone = 440;
    int channels = 1, sampling = 48000;
    // Bytes per second, for MPEG and PCM alike.
    double rate = 0;
    uint64_t position = 0;
};

struct FakeDriver::Session {
    int mode = 1, mask = 15, board = 0, context = 0;
    uint32_t serial = 0;
    bool started = false;
    // With 12 the audio stream delivers source bytes; other values make it PCM, with two channels
    // for 10 and one for the rest.
    int format = 12;
    int sampling = 48000;
    Stream video, audio;
    CREATESTRUCTA overlay{};
    HWND window = nullptr;
    RECT source{};
    FakeDriver *owner = nullptr;
};

namespace {
// Carries three pointers through the single argument of a thread procedure. PumpProc takes
// ownership and deletes it.
struct PumpArg {
    FakeDriver *driver;
    FakeDriver::Session *session;
    FakeDriver::Stream *stream;
};
}  // namespace

FakeDriver::FakeDriver() {}

FakeDriver::~FakeDriver()
{
    for (Session *s : sessions_) delete s;
}

// Records the call first and throws afterwards, so a call that fails on purpose is still counted.
// The trigger is cleared before the throw, which makes it fire once and lets the cleanup calls
// that follow succeed. StreamControl passes its numbers in the name, so throwIn must match the
// whole text, such as "StreamControl 6 1 128".
void FakeDriver::Log(const char *name)
{
    std::lock_guard<std::mutex> g(callsLock);
    calls.push_back(name);
    if (!throwIn.empty() && throwIn == name) {
        throwIn.clear();
        if (throwBadAlloc) throw std::bad_alloc();
        throw std::runtime_error(name);
    }
}

int FakeDriver::CountCalls(const std::string &name)
{
    std::lock_guard<std::mutex> g(callsLock);
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Fills the slot and the result before it sets the event, so a thread that wakes finds both ready.
// A non-null slot must still be valid here, also on cancellation, which writes null to it.
void FakeDriver::Complete(CompletionObject *c, int result, void *delivered)
{
    if (c->slot) *static_cast<void **>(c->slot) = delivered;
    c->result = result;
    SetEvent(c->event);
}

int FakeDriver::Attach()
{
    Log("Attach");
    return attachResult;
}
int FakeDriver::Detach()
{
    Log("Detach");
    return 0;
}

int FakeDriver::GetBoardCount(DrvBoardCount *b)
{
    b->count = static_cast<uint32_t>(boardFlags.size());
    return 0;
}

// Boards are numbered from 1, so board 1 reads index 0. Numbers outside the list return 18 and
// leave the record alone.
int FakeDriver::GetBoardInfo(DrvSession, int board, DrvBoardInfo *b)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (board < 1 || board > static_cast<int>(boardFlags.size())) return 18;
    // The use counts follow the size of boardFlags on demand, since a test can fill that list
    // after construction.
    useCount_.resize(boardFlags.size());
    b->flags = boardFlags[board - 1];
    b->board = board;
    b->one = 1;
    b->useCount = useCount_[board - 1];
    return 0;
}

int FakeDriver::OpenSession(int mode, int mask, DrvSession *out)
{
    Log("OpenSession");
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A failed attach also fails the opening, before a session exists, so *out stays untouched.
    if (attachResult) return attachResult;
    Session *s = new Session;
    s->mode = mode;
    s->mask = mask;
    s->owner = this;
    // These ids are the stream numbers callers pass, and Pump and EndBoundary use them to tell
    // video from audio.
    s->video.id = 6;
    s->audio.id = 12;
    sessions_.push_back(s);
    *out = s;
    return 0;
}

int FakeDriver::CloseSession(DrvSession p)
{
    Log("CloseSession");
    Session *s = static_cast<Session *>(p);
    // Gives the board's use count back while the session still knows its board number.
    DetachBoard(s);
    std::lock_guard<std::recursive_mutex> g(lock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), s), sessions_.end());
    if (s->window) DestroyWindow(s->window);
    delete s;
    return 0;
}

// Returns 1 for pending although the completion is already signalled with result 0, so the caller
// must wait on it and read the outcome there.
int FakeDriver::AttachBoard(DrvSession p, int board, int, CompletionObject *c)
{
    Log("AttachBoard");
    std::lock_guard<std::recursive_mutex> g(lock_);
    useCount_.resize(boardFlags.size());
    if (board < 1 || board > static_cast<int>(boardFlags.size())) return 18;
    ++useCount_[board - 1];
    static_cast<Session *>(p)->board = board;
    // Answer through the completion, as a board that was busy for a moment.
    c->result = 1;
    Complete(c, 0, nullptr);
    return 1;
}

int FakeDriver::DetachBoard(DrvSession p)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Board 0 means none is attached, which makes a second detach harmless. The zero check keeps
    // the count from wrapping.
    if (s->board && useCount_[s->board - 1]) --useCount_[s->board - 1];
    s->board = 0;
    return 0;
}

int FakeDriver::Start(DrvSession p)
{
    Log("Start");
    static_cast<Session *>(p)->started = true;
    return 0;
}
int FakeDriver::Stop(DrvSession p)
{
    Log("Stop");
    static_cast<Session *>(p)->started = false;
    return 0;
}
int FakeDriver::SetMicrocodeFile(DrvSession, const char *)
{
    Log("SetMicrocodeFile");
    return 0;
}

int FakeDriver::GetSessionContext(DrvSession p, int *mode, int *value)
{
    *mode = static_cast<Session *>(p)->mode;
    *value = static_cast<Session *>(p)->context;
    return 0;
}

int FakeDriver::SetSessionContext(DrvSession p, int, int value)
{
    static_cast<Session *>(p)->context = value;
    return 0;
}

int FakeDriver::CreateCompletion(DrvSession, int flags, CompletionObject **out)
{
    CompletionObject *c = new CompletionObject{};
    c->header = {1, 1, 32};
    c->flags = static_cast<uint32_t>(flags);
    // A non-zero low byte in flags gives a manual-reset event: 1 does, while 0x100 gives one that
    // resets itself after a single wait.
    c->event = CreateEventA(nullptr, (flags & 0xFF) != 0, FALSE, nullptr);
    *out = c;
    return 0;
}

int FakeDriver::FreeCompletion(DrvSession, CompletionObject *c)
{
    // Every reference to the completion is dropped under the lock before it is deleted; otherwise
    // Pump or RaiseCodecEvent could signal freed memory.
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto it = eventCompletion_.begin(); it != eventCompletion_.end();)
        it = it->second == c ? eventCompletion_.erase(it) : std::next(it);
    for (Session *s : sessions_)
        for (Stream *st : {&s->video, &s->audio})
            for (auto it = st->waiters.begin(); it != st->waiters.end();)
                it = it->c == c ? st->waiters.erase(it) : std::next(it);
    CloseHandle(c->event);
    delete c;
    return 0;
}

// Withdraws the completion from the codec events and from all streams, then signals it once with
// result 14 and a null delivery, so a blocked reader wakes. Returns 3, without signalling, if
// nothing was waiting on it.
int FakeDriver::CancelCompletion(DrvSession, CompletionObject *c)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    bool waiting = false;
    for (auto it = eventCompletion_.begin(); it != eventCompletion_.end();)
        if (it->second == c) {
            waiting = true;
            // The request leaves the queue together with its completion, so a later event goes to
            // the next request instead.
            eventRequests_.erase(
                std::remove(eventRequests_.begin(), eventRequests_.end(), it->first),
                eventRequests_.end());
            it = eventCompletion_.erase(it);
        } else {
            ++it;
        }
    for (Session *s : sessions_)
        for (Stream *st : {&s->video, &s->audio})
            for (auto it = st->waiters.begin(); it != st->waiters.end();)
                if (it->c == c) {
                    waiting = true;
                    it = st->waiters.erase(it);
                } else {
                    ++it;
                }
    if (!waiting) return 3;
    Complete(c, 14, nullptr);
    return 0;
}

int FakeDriver::CreateRequest(DrvSession p, int stream, RequestBlock **out, CompletionObject *)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    RequestBlock *r = new RequestBlock{};
    r->header = {5, 1, 564};
    r->stream = static_cast<uint32_t>(stream);
    // Serials count up per session from 1, and GetLastRequestSerial returns the newest one.
    // CancelRequest finds a posted request by this number.
    r->serial = ++s->serial;
    *out = r;
    return 0;
}

int FakeDriver::FreeRequest(DrvSession, RequestBlock *r)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Takes the request out of both event lists before the delete, so no later event writes into
    // it.
    eventRequests_.erase(std::remove(eventRequests_.begin(), eventRequests_.end(), r),
                         eventRequests_.end());
    eventCompletion_.erase(r);
    delete r;
    return 0;
}

int FakeDriver::GetLastRequestSerial(DrvSession p, uint32_t *serial)
{
    *serial = static_cast<Session *>(p)->serial;
    return 0;
}

// A codec ends its streams on whole units: video before the next sequence header, MPEG audio
// after a whole frame, PCM after a whole sample frame.
static uint64_t EndBoundary(const FakeDriver::Stream &st, uint64_t target)
{
    const std::string &src = *st.source;
    if (src.empty()) return target;
    if (st.pcm) return target - target % 4;
    if (st.id == 12) {
        // Layer II at 48 kHz without padding: every frame has the size of the first.
        static const int kRates[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 160, 192, 224, 256, 320, 384, 0};
        // Takes the bit rate from the third header byte. At 224 kbit/s a frame has 3 x 224 = 672
        // bytes, so a target of 1000 rounds up to 1344. A table entry of 0 leaves the target as it
        // is.
        uint32_t frame = 3u * kRates[(static_cast<uint8_t>(src[2]) >> 4) & 15];  // 144 x bit/s / Hz
        return frame ? (target + frame - 1) / frame * frame : target;
    }
    // Searches up to two source lengths ahead. With a 1000-byte source whose only sequence header
    // is at offset 0, a target of 2500 becomes 3000, and the header itself is not delivered.
    // Without a header the target is kept.
    for (uint64_t i = target; i < target + 2 * src.size(); ++i) {
        size_t at = i % src.size();
        if (at + 3 < src.size() && src[at] == 0 && src[at + 1] == 0 && src[at + 2] == 1 &&
            static_cast<uint8_t>(src[at + 3]) == 0xB3)
            return i;
    }
    return target;
}

int FakeDriver::SubmitRequest(DrvSession p, RequestBlock *r, CompletionObject *c)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (r->type == 8) {
        Log("EndStream");
        // Addressed to the control stream (7 video, 13 audio), like the request's own stream.
        Stream *st = r->args[0] == 7 ? &s->video : &s->audio;
        // Only the first request fixes the end; a repeated one must not move it.
        if (!st->ending) {
            st->ending = true;
            DWORD elapsed = GetTickCount() - st->startTick;
            // The end lies where the clock stands now: 500 ms at 1,000,000 bytes per second gives
            // 500,000 bytes, then adjusted to a whole unit.
            st->endTarget = EndBoundary(*st, static_cast<uint64_t>(elapsed * st->rate / 1000.0));
        }
    }
    r->result = 0;
    if (c) c->result = 0;
    return 0;
}

// Parks the request until RaiseCodecEvent or a cancellation. Unlike in SubmitRequest, the
// completion is required, and its result stays 1 while it waits.
int FakeDriver::PostRequest(DrvSession, RequestBlock *r, RequestBlock **link, CompletionObject *c)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (link) *link = r;
    c->result = 1;
    eventRequests_.push_back(r);
    eventCompletion_[r] = c;
    return 1;
}

int FakeDriver::CancelRequest(DrvSession, int, uint32_t serial)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (RequestBlock *r : eventRequests_)
        if (r->serial == serial) {
            r->result = 14;
            eventRequests_.erase(std::remove(eventRequests_.begin(), eventRequests_.end(), r),
                                 eventRequests_.end());
            // Returning at once matters, because the erase has invalidated the loop's iterators.
            return 0;
        }
    return 3;
}

// Hands the code to the oldest posted request, in the first four bytes of its data. Returns false
// when none waits, and the event is then not kept for later.
bool FakeDriver::RaiseCodecEvent(int code)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The codec reports an event once, on the first control stream that waits for one.
    if (eventRequests_.empty()) return false;
    std::vector<RequestBlock *> waiting{eventRequests_.front()};
    eventRequests_.erase(eventRequests_.begin());
    for (RequestBlock *r : waiting) {
        memcpy(r->data, &code, 4);
        r->result = 0;
        // The lookup yields null if the completion was freed while its request was still posted,
        // hence the check before signalling.
        CompletionObject *c = eventCompletion_[r];
        eventCompletion_.erase(r);
        if (c) Complete(c, 0, nullptr);
    }
    return true;
}

int FakeDriver::TunedChannel()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return channel_;
}

int FakeDriver::SetStreamEvent(DrvSession, int, int)
{
    return 0;
}
int FakeDriver::ClearStreamEvent(DrvSession, int, int)
{
    return 0;
}

DWORD WINAPI FakeDriver::PumpProc(void *p)
{
    PumpArg *a = static_cast<PumpArg *>(p);
    a->driver->Pump(a->session, a->stream);
    delete a;
    return 0;
}

int FakeDriver::StreamControl(DrvSession p, int stream, int op, int value)
{
    Session *s = static_cast<Session *>(p);
    char name[48];
    snprintf(name, sizeof name, "StreamControl %d %d %d", stream, op, value);
    Log(name);
    if (stream == 8 && op == 2) {
        const CREATESTRUCTA &cs = s->overlay;
        s->window = CreateWindowExA(
            0, "STATIC", "overlay", (cs.hwndParent ? WS_CHILD : WS_POPUP) | WS_VISIBLE,
            cs.x == CW_USEDEFAULT ? 0 : cs.x, cs.y == CW_USEDEFAULT ? 0 : cs.y, cs.cx, cs.cy,
            cs.hwndParent, nullptr, nullptr, nullptr);
        return 0;
    }
    if (stream == 8 && op == 1) {
        // Windows lets only the thread that created a window destroy it, so this call must come
        // from the thread that started the overlay.
        if (s->window) DestroyWindow(s->window);
        s->window = nullptr;
        return 0;
    }
    if (stream != 6 && stream != 12) return 0;
    Stream *st = stream == 6 ? &s->video : &s->audio;
    std::unique_lock<std::recursive_mutex> g(lock_);
    if (op == 2 && !st->running) {
        // The channel is read at the start only; tuning while the stream runs takes effect at the
        // next start. The same holds for the format and sampling rate copied below.
        const Source &src = sources[channel_];
        st->source = stream == 6 ? &src.video : &src.audio;
        st->rate = stream == 6 ? src.videoBytesPerSecond : src.audioBytesPerSecond;
        st->pcm = stream == 12 && s->format != 12;
        st->tone = src.tone;
        // A sample frame has 4 bytes in stereo and 2 in mono, so 48000 Hz stereo runs at 192,000
        // bytes per second.
        if (st->pcm) st->rate = s->sampling * (s->format == 10 ? 4 : 2);
        st->channels = s->format == 10 ? 2 : 1;
        st->sampling = s->sampling;
        st->running = true;
        st->ending = st->aborted = st->done = false;
        st->produced = 0;
        st->position = 0;
        st->startTick = GetTickCount();
        // The event and the start time must be set before the thread exists, since Pump uses both
        // straight away.
        st->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        st->thread = CreateThread(nullptr, 0, PumpProc, new PumpArg{this, s, st}, 0, nullptr);
    } else if (op == 1 && st->running) {
        // Pump may be past its wait and blocked on lock_. This flag makes that last pass deliver
        // nothing, whereas other stop values let it finish.
        if (value == 128) st->aborted = true;
        // Cleared before the lock is released, so a second stop cannot wait on and close the same
        // handles.
        st->running = false;
        SetEvent(st->stop);
        HANDLE t = st->thread;
        st->thread = nullptr;
        // Pump needs lock_ to finish its pass, so waiting for the thread with the lock held would
        // deadlock.
        g.unlock();
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        g.lock();
        CloseHandle(st->stop);
        st->stop = nullptr;
        // Only buffers are given up here. Waiting completions stay until they are cancelled, freed
        // or served after a restart.
        st->queued.clear();
        st->closed = true;
    } else if (op == 1 && value == 128) {
        st->queued.clear();  // a stream that never ran gives its queued buffers up too
    }
    return 0;
}

// Counts queued buffers whose memory pages are no longer committed, meaning the owner released
// them while the driver could still write there.
int FakeDriver::QueuedOnFreedMemory()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    int n = 0;
    for (Session *s : sessions_)
        for (Stream *st : {&s->video, &s->audio})
            for (BufferDescriptor *d : st->queued) {
                MEMORY_BASIC_INFORMATION mi{};
                if (d->serial != kLentData &&
                    (!VirtualQuery(d->data, &mi, sizeof mi) || mi.State != MEM_COMMIT))
                    ++n;
            }
    return n;
}

// Body of the stream's thread. About every 10 ms it works out how many bytes are due and serves
// waiting completions until too little data or no waiter is left. The lock is held for the whole
// pass, so cancelling and freeing never overlap a delivery.
void FakeDriver::Pump(Session *, Stream *st)
{
    const uint32_t kChunk = st->id == 6 ? 16384 : 2016;
    for (;;) {
        if (WaitForSingleObject(st->stop, 10) == WAIT_OBJECT_0) return;
        std::lock_guard<std::recursive_mutex> g(lock_);
        // A finished stream keeps its thread idling here until StreamControl signals stop and
        // joins it.
        if (st->done || st->aborted) continue;
        uint64_t target =
            st->ending
                ? st->endTarget
                : static_cast<uint64_t>((GetTickCount() - st->startTick) * st->rate / 1000.0);
        while (!st->waiters.empty() && !st->done) {
            bool fromQueue = !st->queued.empty();
            uint32_t capacity =
                fromQueue ? st->queued.front()->capacity : (st->pcm ? 4096 : kChunk);
            uint64_t available = target > st->produced ? target - st->produced : 0;
            // Buffers go out full, except the last. With 20,000 bytes left and a capacity of
            // 16384, one full buffer comes first and the remaining 3616 bytes are the last.
            bool last = st->ending && available <= capacity;
            if (!last && available < capacity) break;
            if (!fromQueue && !st->pcm && !st->queued.empty()) break;
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, capacity));
            std::vector<uint8_t> bytes(n);
            const std::string &src = *st->source;
            if (st->pcm) {
                // 16-bit samples of the channel's tone.
                uint32_t frame = 2 * st->channels;
                for (uint32_t i = 0; i + 1 < n; i += 2) {
                    // Both channels of a frame get the same value: in stereo, byte offsets 0 and 2
                    // give sample 0 and offset 4 gives sample 1. Counting from position keeps the
                    // wave continuous across buffers.
                    uint64_t sample = (st->position + i) / frame;
                    int16_t v = static_cast<int16_t>(
                        8000 * sin(6.283185307 * st->tone * sample / st->sampling));
                    memcpy(&bytes[i], &v, 2);
                }
            } else {
                for (uint32_t i = 0; i < n && !src.empty(); ++i)
                    bytes[i] = static_cast<uint8_t>(src[(st->position + i) % src.size()]);
            }
            st->position += n;
            st->produced += n;
            Stream::Waiter w = st->waiters.front();
            st->waiters.pop_front();
            void *out;
            if (st->pcm) {
                FrameBufferRecord *r = new FrameBufferRecord{};
                r->header = {2, 1, 64};
                r->stream = 12;
                r->format = 10;
                // At least one byte is allocated, so an empty end record made here has a data
                // pointer but a secondSize of 0. DataControl frees both parts.
                r->data = new uint8_t[n ? n : 1];
                memcpy(r->data, bytes.data(), n);
                r->active = r->data;
                r->secondSize = n;
                out = r;
                if (last && n) {
                    // The PCM stream ends with an empty record.
                    Complete(w.c, 0, out);
                    // With no second waiter for the empty record, the end is pinned to what was
                    // delivered. The next ReleaseData then finds 0 bytes due and receives the
                    // empty record.
                    if (st->waiters.empty()) {
                        st->endTarget = st->produced;
                        continue;
                    }
                    w = st->waiters.front();
                    st->waiters.pop_front();
                    FrameBufferRecord *e = new FrameBufferRecord{};
                    e->header = {2, 1, 64};
                    e->data = nullptr;
                    out = e;
                }
            } else {
                BufferDescriptor *d;
                if (fromQueue) {
                    d = st->queued.front();
                    st->queued.pop_front();
                } else {
                    d = new BufferDescriptor{};
                    d->header = {129, 1, 120};
                    d->stream = st->id;
                    d->data = new uint8_t[capacity];
                    d->capacity = capacity;
                    // Without a queued buffer the driver allocates one and flags it as its own, so
                    // the receiver can tell it from a buffer it supplied.
                    d->flags = zorbin::kBufferLibraryOwned;
                }
                memcpy(d->data, bytes.data(), n);
                d->length = n;
                // Keeps the ownership bit and clears the rest, so an end mark from an earlier use
                // of the descriptor does not survive.
                d->flags = (d->flags & zorbin::kBufferLibraryOwned) |
                           (last ? static_cast<uint32_t>(zorbin::kBufferEndOfStream) : 0u);
                out = d;
            }
            if (last) st->done = true;
            Complete(w.c, 0, out);
        }
    }
}

// Resets the descriptor and reopens the stream after a stop; stream 0 reopens both. Starting alone
// does not, so ReadStream keeps returning 22 until this is called.
int FakeDriver::InitBufferDescriptor(DrvSession p, int stream, BufferDescriptor *d)
{
    {
        Session *s = static_cast<Session *>(p);
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (stream == 0 || stream == 6) s->video.closed = false;
        if (stream == 0 || stream == 12) s->audio.closed = false;
    }
    *d = BufferDescriptor{};
    d->header = {129, 1, 120};
    d->stream = static_cast<uint32_t>(stream);
    return 0;
}

int FakeDriver::ReadStream(DrvSession p, int stream, BufferDescriptor *d)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    Stream &st = stream == 6 ? s->video : s->audio;
    // The counter does not advance on a refusal, so once it reaches failReadStreamAt, later calls
    // fail too until a test changes one of the values.
    if (st.closed || readStreamCalls == failReadStreamAt) return 22;
    ++readStreamCalls;
    d->stream = static_cast<uint32_t>(stream);
    if (!d->data) {
        // A descriptor without data (multiplexer requests): the library lends the memory.
        d->data = new uint8_t[16384];
        d->capacity = 16384;
        d->serial = kLentData;
    }
    st.queued.push_back(d);
    return 0;
}

// Asks for the next piece of data and returns 1 for pending; Pump later writes its address to
// *slot.
int FakeDriver::ReleaseData(DrvSession p, int stream, void **slot, CompletionObject *c)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A completion can be used again, so its old signal is cleared before it joins the queue.
    // Under the lock, Pump cannot signal it in between.
    ResetEvent(c->event);
    c->result = 1;
    c->slot = slot;
    (stream == 6 ? s->video : s->audio).waiters.push_back(Stream::Waiter{slot, c});
    return 1;
}

// Frees a PCM record that Pump delivered, along with its samples. The end record may have null
// data, which delete[] accepts.
int FakeDriver::DataControl(DrvSession, void *d)
{
    FrameBufferRecord *r = static_cast<FrameBufferRecord *>(d);
    delete[] r->data;
    delete r;
    return 0;
}

int FakeDriver::GetCounters(DrvSession p, DrvCounterRecord *records, int)
{
    Session *s = static_cast<Session *>(p);
    std::lock_guard<std::recursive_mutex> g(lock_);
    DWORD elapsed = s->video.running ? GetTickCount() - s->video.startTick : 0;
    records->status = 2;
    // Frames at 30000/1001 per second: 10010 ms gives 300. The 64-bit constant is needed because a
    // 32-bit product would overflow after about 143 seconds.
    records->value = static_cast<uint32_t>(elapsed * 30000ull / 1001 / 1000);
    return 0;
}

int FakeDriver::SetVideoSettings(DrvSession, const DrvVideoSettings *b)
{
    Log("SetVideoSettings");
    lastVideoSettings = *b;
    return 0;
}

// Fills just the fields whose mask bits are set, and needs both low bits or it returns 18. Mask 15
// with standard 3 sets brightness 128 and contrast 67, and leaves hue and saturation alone.
int FakeDriver::GetDefaultPictureParams(DrvVideoSettings *b)
{
    if ((b->mask & 3) != 3) return 18;
    if (b->mask & 4) b->brightness = 128;
    if (b->mask & 8) b->contrast = b->standard == 3 ? 67 : 68;
    if (b->mask & 16) b->hue = 0;
    if (b->mask & 32) b->saturation = b->input == 8 ? 63 : 64;
    return 0;
}

int FakeDriver::SetAudioSettings(DrvSession p, const AudioInputSettings *b)
{
    Log("SetAudioSettings");
    // Without mask bit 0 the session keeps its sampling rate.
    if (b->mask & 1) static_cast<Session *>(p)->sampling = b->sampleRate;
    return 0;
}

int FakeDriver::SetStreamFormat(DrvSession p, int, const StreamFormatBlock *b)
{
    static_cast<Session *>(p)->format = static_cast<int>(b->format);
    return 0;
}

int FakeDriver::SetAudioEncodeParams(DrvSession, const AudioEncodeBlock *b)
{
    lastAudioEncode = *b;
    return 0;
}
int FakeDriver::SetVideoEncodeParams(DrvSession, const VideoEncodeBlock *b)
{
    Log("SetVideoEncodeParams");
    lastVideoEncode = *b;
    return 0;
}
int FakeDriver::GetEncodeFrameParams(DrvSession, FrameParamBlock *b)
{
    *b = FrameParamBlock{};
    return 0;
}
int FakeDriver::SetEncodeFrameParams(DrvSession, const FrameParamBlock *)
{
    return 0;
}

int FakeDriver::SetEncoderRegisters(DrvSession, int count, const EncoderCommand *entries)
{
    lastRegisterCount = count;
    // The entries are copied, so a test can inspect them after the caller's array is gone.
    lastRegisters.assign(entries, entries + count);
    return 0;
}

int FakeDriver::GetEncoderChipParams(DrvSession, LocalDecoderSettings *b)
{
    // The fields get different values, so a test can notice when two of them are mixed up.
    b->inUse = 11;
    b->decoderMode = 22;
    b->reg3C = 3;
    b->reg3D = 4;
    b->reg16Switch = 55;
    b->tunerUnit = 66;
    return 0;
}
int FakeDriver::SetEncoderChipParams(DrvSession, const LocalDecoderSettings *)
{
    Log("SetEncoderChipParams");
    return 0;
}
int FakeDriver::DetectVideoInput(DrvSession, DrvVideoSettings *b)
{
    b->input = 6;
    return 0;
}
int FakeDriver::ProbeOverlay(int, int, int)
{
    return 0;
}

int FakeDriver::SetOverlayWindow(DrvSession p, const CREATESTRUCTA *cs)
{
    static_cast<Session *>(p)->overlay = *cs;
    return 0;
}

int FakeDriver::GetOverlayWindow(DrvSession p, HWND *out)
{
    *out = static_cast<Session *>(p)->window;
    return 0;
}
int FakeDriver::GetOverlaySource(DrvSession p, RECT *out)
{
    *out = static_cast<Session *>(p)->source;
    return 0;
}
int FakeDriver::SetOverlaySource(DrvSession p, const RECT *r)
{
    static_cast<Session *>(p)->source = *r;
    return 0;
}

int FakeDriver::TunerSelectChannel(DrvSession, int channel, int code, DrvTunerInfo *info,
                                   const char *)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (channel < 1 || channel > 62 || (code & 7) == 0) return 18;
    // Bit 0x10 in code fills in the info without tuning: code 0x11 leaves channel_ alone, while
    // 0x01 changes it.
    if (!(code & 0x10)) channel_ = channel;
    info->header = {8, 1, 40};
    info->audioStatus = 0x40 | 0x3;  // stereo
    info->locked = 1;
    // Channels lie 6000 kHz apart, so channel 10 reports 151250.
    info->frequencyKHz = static_cast<uint32_t>(91250 + 6000 * channel);
    return 0;
}

int FakeDriver::TunerGetChannelCount(DrvSession, int band, int *out)
{
    *out = band == 2 ? 63 : 62;
    return 0;
}
int FakeDriver::TunerSetChannelParam(DrvSession, const TunerChannelParam *)
{
    return 0;
}
int FakeDriver::TunerSetAudioMode(DrvSession, int)
{
    return 0;
}
int FakeDriver::TunerGetOverlayFrame(DrvSession, int)
{
    return 0;
}
int FakeDriver::TunerSetOverlayPause(DrvSession, int)
{
    return 0;
}
int FakeDriver::TunerAttachOverlay(DrvSession, int, int)
{
    return 0;
}
int FakeDriver::TunerDetachOverlay(DrvSession, int, int)
{
    return 0;
}
int FakeDriver::TunerSetOverlayFrameSize(DrvSession, int, int *prev)
{
    Log("TunerSetOverlayFrameSize");
    if (prev) *prev = 0;
    return 0;
}
int FakeDriver::TunerSetOverlayFrameDisp(DrvSession, int, int *prev)
{
    if (prev) *prev = 0;
    return 0;
}
int FakeDriver::TunerSetOverlayUpdateTime(DrvSession, int, int *prev)
{
    if (prev) *prev = 0;
    return 0;
}
int FakeDriver::TunerSetVideoConfirmInfo(DrvSession, int, int)
{
    return 0;
}

int FakeDriver::TunerEnumCountry(DrvSession, int index, char *name, int size)
{
    // The list has a single country, so index 1 returns 6, which ends an enumeration.
    if (index != 0) return 6;
    // Truncates to size, terminator included: a size of 4 yields "Jap".
    lstrcpynA(name, "Japan", size);
    return 0;
}

int FakeDriver::TunerSetCurrentCountry(DrvSession, int index)
{
    if (index) return 6;
    country_ = index;
    return 0;
}
int FakeDriver::TunerGetCurrentCountry(DrvSession, int *out)
{
    *out = country_;
    return 0;
}
