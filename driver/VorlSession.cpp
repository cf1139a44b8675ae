/*
 * Carries one client's session from opening to closing: it builds the streams that the mode and
 * option bits ask for, ties a board to them through the codec, and moves requests between the
 * client and the streams. Calls that may have to wait share one pattern: an asynchronous
 * completion object is armed and kPending returned, while a null or synchronous one makes the call
 * block on a temporary object. Attaches to busy boards queue in pendingAttach_ under lock_ until
 * the retry thread can finish them. Closing therefore stops that thread first, then detaches,
 * cancels the waiters and deletes the session.
 */
#include "VorlSession.h"
#include "DriverLibraryApp.h"
#include "GeskException.h"
#include "VorlCodec.h"
#include <cstring>
#include <new>

namespace zorbin {

namespace {
const DWORD kRetryIntervalMs = 1000;  // waiting attaches also retry (and reclaim) this often
}

// *out is written only on success. Every failure deletes the half-built session, and the
// destructor copes with whatever part of it exists by then.
int32_t CVorlSession::Open(uint32_t mode, uint32_t option, CVorlSession **out)
{
    CVorlSession *s = nullptr;
    try {
        s = new CVorlSession(mode, option);
        s->BuildStreams();
        if (App().BoardEvent()) {
            s->retryStop_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            s->retryThread_ =
                s->retryStop_ ? CreateThread(nullptr, 0, RetryMain, s, 0, nullptr) : nullptr;
            // The catch below takes this too, so a missing event or thread ends like a failed
            // allocation.
            if (!s->retryThread_) throw GeskException(kSystemFailure);
        }
    } catch (...) {
        delete s;
        return kSystemFailure;
    }
    if (!App().AddSession(s)) {
        delete s;
        return kTooManySessions;
    }
    *out = s;
    return kOk;
}

// Option bit 0 brings the video pair 6/7, bit 1 the audio pair 12/13, and bit 2 adds 8/9 and 14/15
// to them. Mode 7 has the added pairs without bit 2 and lacks 6/7 and 12/13. With option 3, mode 1
// gives streams 1, 2, 4, 5, 6, 7, 12 and 13, while mode 7 gives 1, 2, 4, 5, 8, 9, 14 and 15.
void CVorlSession::BuildStreams()
{
    uint32_t m = mode_, o = option_;
    auto control = [&](uint32_t n) { streams_.push_back(new CVorlControlStream(this, n)); };
    // The kind bits decide which pumps serve a stream. Stream 13 in mode 1 gets kind 1 without
    // option bit 3, which the PCM pumps require, and kind 3 with it, which they turn away.
    auto kindOf = [&](uint32_t n) -> uint32_t {
        if (m == 1) {
            if (n == 9 || n == 15) return 2;
            if (n == 7 || n == 8 || n == 13 || n == 14) return (o & 8) ? 3 : 1;
        } else if (m == 2) {
            if (n == 6 || n == 12 || n == 16) return 1;
            if (n == 7 || n == 9 || n == 13 || n == 15 || n == 17) return 2;
        } else if (m == 7) {
            if (n == 9 || n == 15) return 2;
            if (n == 8 || n == 14) return 3;
        }
        return 0;
    };
    auto data = [&](uint32_t n) {
        auto *d = new CVorlDataStream(this, n, kindOf(n));
        streams_.push_back(d);
        return d;
    };
    // Stream b is made in any case; without a it has no partner, as happens to 9 and 15 in mode 2.
    auto pair = [&](uint32_t a, uint32_t b, bool makeA) {
        CVorlDataStream *x = makeA ? data(a) : nullptr, *y = data(b);
        if (x) {
            x->SetPartner(y);
            y->SetPartner(x);
        }
        return std::make_pair(x, y);
    };
    if (o & 1) control(1);
    if (o & 2) control(2);
    if (m == 2) control(3);
    control(4);
    control(5);
    if (m != 7 && (o & 1)) {
        auto p = pair(6, 7, true);
        videoOut_ = p.first;
        videoIn_ = p.second;
    }
    if ((m == 7 || (o & 4)) && (o & 1)) pair(8, 9, m != 2);
    if (m != 7 && (o & 2)) {
        auto p = pair(12, 13, true);
        audioOut_ = p.first;
        audioIn_ = p.second;
    }
    if ((m == 7 || (o & 4)) && (o & 2)) pair(14, 15, m != 2);
    if (m == 2 && (o & 3)) combined_ = pair(16, 17, true).first;
}

// After Close the thread and the attach list are already gone, and what remains is the stop event
// and the streams. The thread part matters when Open gives up on a session: the thread uses the
// session's members, so it must have ended before they go.
CVorlSession::~CVorlSession()
{
    if (retryThread_) {
        SetEvent(retryStop_);
        WaitForSingleObject(retryThread_, INFINITE);
        CloseHandle(retryThread_);
    }
    if (retryStop_) CloseHandle(retryStop_);
    for (CVorlStream *s : streams_) delete s;
    for (CompletionObject *c : pendingAttach_) {
        delete static_cast<PendingAttach *>(c->slot);
        c->slot = nullptr;
    }
}

int32_t CVorlSession::Close()
{
    // A running retry pass could attach a board after the detach below, so the thread ends first.
    // Clearing retryThread_ keeps the destructor from waiting on a closed handle.
    if (retryThread_) {
        SetEvent(retryStop_);
        WaitForSingleObject(retryThread_, INFINITE);
        CloseHandle(retryThread_);
        retryThread_ = nullptr;
    }
    if (codec_) DetachBoard();
    // Every waiter of the session learns that its wait is over before its objects go.
    {
        Lock hold(lock_);
        for (CompletionObject *c : pendingAttach_) {
            delete static_cast<PendingAttach *>(c->slot);
            // FreeCompletion deletes an attach record it still finds in the slot, so the pointer
            // is cleared before the owner wakes.
            c->slot = nullptr;
            SignalCompletion(c, kCancelled, nullptr);
        }
        pendingAttach_.clear();
    }
    for (CVorlStream *s : streams_) {
        // Pending requests fail first, so that their own waiters receive them. The second call
        // then reaches the waiters left over, such as those for events or for any completed
        // request.
        s->FailPending(kCancelled);
        s->CancelAllWaiters(kCancelled);
    }
    App().RemoveSession(this);
    delete this;
    return kOk;
}

// ---- Boards --------------------------------------------------------------------------------

int32_t CVorlSession::AttachCodec(uint32_t board, uint32_t exclusive)
{
    (void)exclusive;
    // The caller has already acquired the board, and each failure here releases it again. Boards
    // count from 1 for the client and from 0 in App(). RetryPass calls this with lock_ held, so
    // the same thread enters the lock twice.
    Lock hold(lock_);
    if (codec_) {
        App().ReleaseBoard(board - 1);
        return kTooManySessions;
    }
    board_ = board;
    CVorlCodec *codec = nullptr;
    int32_t r;
    try {
        codec = new CVorlCodec(this);
        codec_ = codec;
        r = codec->Attach(board);
    } catch (...) {
        r = kSystemFailure;
    }
    // codec_ was set before Attach ran, so it has to be cleared along with the delete. If the
    // constructor threw, codec is still null and the delete does nothing.
    if (r != kOk) {
        codec_ = nullptr;
        delete codec;
        App().ReleaseBoard(board - 1);
        board_ = 0;
    }
    return r;
}

// A free board is attached at once, and an asynchronous caller then gets the result both as return
// value and through its event. A busy board queues the attach, and a synchronous caller sleeps
// until RetryPass or Close signals it.
int32_t CVorlSession::AttachBoard(uint32_t board, uint32_t flags, CompletionObject *c)
{
    if (!App().ValidBoardNumber(board)) return kInvalidArgument;
    uint32_t exclusive = flags & 0x20;
    if (App().AcquireBoard(board - 1, exclusive)) {
        int32_t r = AttachCodec(board, exclusive);
        if (Async(c)) SignalCompletion(c, r, nullptr);
        return r;
    }
    CompletionObject *temp = nullptr;
    CompletionObject *w = c;
    if (!Async(c)) {
        if (CreateCompletion(0, &temp) != kOk) return kSystemFailure;
        w = temp;
    }
    w->result = kPending;
    w->waitKind = kWaitAttach;
    w->slot = new PendingAttach{board, exclusive};
    // The object must be fully armed and its event reset before it enters the list. The retry
    // thread may signal it right after that, and a later reset would wipe the signal out.
    ResetEvent(w->event);
    {
        Lock hold(lock_);
        pendingAttach_.push_back(w);
    }
    if (!temp) return kPending;
    return WaitSync(temp);
}

int32_t CVorlSession::WaitSync(CompletionObject *temp)
{
    WaitForSingleObject(temp->event, INFINITE);
    // The result is copied out first because FreeCompletion deletes the object.
    int32_t r = temp->result;
    FreeCompletion(temp);
    return r;
}

// Goes through the waiting attaches from the oldest on and leaves those whose board is still busy.
// A session holds one board: if attaches for boards 1 and 2 wait and both are free, the first gets
// board 1, and the second ends with kTooManySessions while AttachCodec releases board 2.
void CVorlSession::RetryPass()
{
    Lock hold(lock_);
    for (auto it = pendingAttach_.begin(); it != pendingAttach_.end();) {
        CompletionObject *c = *it;
        auto *p = static_cast<PendingAttach *>(c->slot);
        if (!App().AcquireBoard(p->board - 1, p->exclusive)) {
            ++it;
            continue;
        }
        it = pendingAttach_.erase(it);
        int32_t r = AttachCodec(p->board, p->exclusive);
        delete p;
        c->slot = nullptr;
        // This comes last because the woken owner may free the object at once.
        SignalCompletion(c, r, nullptr);
    }
}

DWORD WINAPI CVorlSession::RetryMain(void *self)
{
    auto *s = static_cast<CVorlSession *>(self);
    HANDLE set[2] = {s->retryStop_, App().BoardEvent()};
    for (;;) {
        // When both events are set the wait reports the lower index, so a stop wins over a board
        // change.
        DWORD r = WaitForMultipleObjects(2, set, FALSE, kRetryIntervalMs);
        if (r == WAIT_OBJECT_0) return 0;
        bool waiting;
        {
            // The lock covers only this look at the list; reclaiming boards runs without it, and
            // RetryPass takes it again for itself.
            Lock hold(s->lock_);
            waiting = !s->pendingAttach_.empty();
        }
        if (!waiting) continue;
        if (r == WAIT_TIMEOUT) App().ReclaimDeadOwners();
        s->RetryPass();
    }
}

// Having no board counts as success. If the codec refuses to detach, the session keeps both codec
// and board, and its requests stay queued.
int32_t CVorlSession::DetachBoard()
{
    Lock hold(lock_);
    if (!codec_) return kOk;
    int32_t r = codec_->Detach();
    if (r != kOk) return r;
    App().ReleaseBoard(board_ - 1);
    board_ = 0;
    delete codec_;
    codec_ = nullptr;
    // Requests that can no longer run are failed rather than left waiting.
    for (CVorlStream *s : streams_) s->FailPending(kSystemFailure);
    return kOk;
}

int32_t CVorlSession::Start(uint32_t)
{
    if (!codec_) return kSystemFailure;
    // The first failure is kept, and the streams after it are not prepared.
    auto startAll = [&]() {
        int32_t r = codec_->Start();
        for (CVorlStream *s : streams_)
            if (r == kOk && s->IsData()) r = static_cast<CVorlDataStream *>(s)->PrepareBuffers();
        return r;
    };
    int32_t r = startAll();
    // In mode 1 without option bit 3, codec and buffers go through a start, a stop and a second
    // start before field sync is enabled. The second start decides the result.
    if (r == kOk && mode_ == 1 && !(option_ & 8)) {
        Stop(0);
        r = startAll();
        if (r == kOk) r = codec_->FrontEnd().FieldSyncEnable();
    }
    return r;
}

int32_t CVorlSession::Stop(uint32_t)
{
    if (!codec_) return kSystemFailure;
    // The codec stops before the streams release their buffers; if it fails to stop, the buffers
    // stay.
    int32_t r = codec_->Stop();
    for (CVorlStream *s : streams_)
        if (r == kOk && s->IsData()) r = static_cast<CVorlDataStream *>(s)->ReleaseBuffers();
    return r;
}

int32_t CVorlSession::GetContext(uint32_t *mode, uint32_t *option)
{
    if (mode) *mode = mode_;
    if (option) *option = option_;
    return kOk;
}

// ---- Completion objects and requests --------------------------------------------------------

int32_t CVorlSession::CreateCompletion(uint32_t flags, CompletionObject **out)
{
    // The low byte of flags selects a manual-reset event. The second byte, when not zero, makes
    // Async() false, so calls given this object block as if they had none: 0x001 is manual-reset
    // and asynchronous, 0x100 auto-reset and synchronous.
    HANDLE e = CreateEventA(nullptr, (flags & 0xFF) ? TRUE : FALSE, FALSE, nullptr);
    if (!e) return kSystemFailure;
    auto *c = new CompletionObject();
    c->header = {kKindCompletion, 1, 32};
    c->event = e;
    c->flags = flags;
    *out = c;
    return kOk;
}

// The object leaves every list that could still signal it before its handle is closed. It waits on
// one stream at most, so the search ends at the first hit.
int32_t CVorlSession::FreeCompletion(CompletionObject *c)
{
    for (CVorlStream *s : streams_)
        if (s->RemoveWaiter(c)) break;
    {
        Lock hold(lock_);
        pendingAttach_.remove(c);
    }
    // The slot is a PendingAttach only for attach waits; for request waits it can be the client's
    // own pointer and must not be deleted.
    if (c->waitKind == kWaitAttach && c->slot) delete static_cast<PendingAttach *>(c->slot);
    CloseHandle(c->event);
    delete c;
    return kOk;
}

int32_t CVorlSession::CancelCompletion(CompletionObject *c)
{
    if (c->waitKind == kWaitAttach) {
        Lock hold(lock_);
        for (auto it = pendingAttach_.begin(); it != pendingAttach_.end(); ++it) {
            if (*it == c) {
                pendingAttach_.erase(it);
                delete static_cast<PendingAttach *>(c->slot);
                c->slot = nullptr;
                return kOk;
            }
        }
        return kNothingToCancel;
    }
    for (CVorlStream *s : streams_) {
        if (!s->RemoveWaiter(c)) continue;
        // Serial 0 marks a wait for any completed request, so there is no particular request to
        // withdraw. A withdrawn request is only unlinked, and the block stays with its owner.
        if (c->waitKind == kWaitRequest && c->serial) s->CancelRequest(c->serial);
        c->result = kCancelled;
        return kOk;
    }
    return kNothingToCancel;
}

int32_t CVorlSession::CancelAll()
{
    for (CVorlStream *s : streams_) s->CancelAllWaiters(kCancelled);
    return kOk;
}

int32_t CVorlSession::CreateRequest(uint32_t stream, RequestBlock **out, CompletionObject *c)
{
    auto *r = new RequestBlock();
    r->header = {kKindRequest, 1, 564};
    r->stream = stream;
    {
        Lock hold(lock_);
        // Counting before use makes the first serial 1, which leaves 0 free to mean "any request"
        // in a waiter.
        r->serial = ++requestCounter_;
    }
    *out = r;
    if (Async(c)) SignalCompletion(c, kOk, nullptr);
    return kOk;
}

int32_t CVorlSession::FreeRequest(RequestBlock *r)
{
    // Unlinking comes first, or the stream's lists would keep a pointer to the deleted block.
    if (CVorlStream *s = FindStream(r->stream)) s->RemoveRequest(r);
    delete r;
    return kOk;
}

int32_t CVorlSession::GetLastRequestSerial(uint32_t *out)
{
    Lock hold(lock_);
    *out = requestCounter_;
    return kOk;
}

// Needs both the stream and an attached codec. The completion is armed before AddPending because
// the request can finish as soon as it is listed, and the codec is woken only once there is
// something to find.
int32_t CVorlSession::SubmitRequest(RequestBlock *r, CompletionObject *c)
{
    CVorlStream *s = FindStream(r->stream);
    if (!s || !codec_) return s ? kSystemFailure : kNotSupported;
    CompletionObject *w = c, *temp = nullptr;
    if (!Async(c)) {
        if (CreateCompletion(0, &temp) != kOk) return kSystemFailure;
        w = temp;
    }
    w->result = kPending;
    w->waitKind = kWaitRequest;
    w->serial = r->serial;
    ResetEvent(w->event);
    s->AddPending(r, w);
    WakeCodec();
    if (!temp) return kPending;
    WaitForSingleObject(temp->event, INFINITE);
    int32_t waitResult = temp->result;
    FreeCompletion(temp);
    // A request that did not run reports why instead of its result word.
    return waitResult != kOk ? waitResult : r->result;
}

int32_t CVorlSession::PostRequest(RequestBlock *r, RequestBlock **slot, CompletionObject *c)
{
    if (slot) *slot = r;
    int32_t result = SubmitRequest(r, c);
    if (Async(c)) return result;
    // A request that ran and failed still counts as posted, since the client can read the reason
    // in the block: a result word of 5 comes back from SubmitRequest as 5, matches r->result and
    // gives kOk. An error the block does not carry is passed on.
    return result == kOk || r->result == result ? kOk : result;
}

// No waiter is attached, so the finished request goes to a waiter for any request or to the
// completed list. No codec is needed yet, as the request simply stays queued.
int32_t CVorlSession::QueueRequest(RequestBlock *r)
{
    CVorlStream *s = FindStream(r->stream);
    if (!s) return kNotSupported;
    s->AddPending(r, nullptr);
    WakeCodec();
    return kOk;
}

int32_t CVorlSession::CancelRequest(uint32_t stream, uint32_t serial)
{
    CVorlStream *s = FindStream(stream);
    return s && s->CancelRequest(serial) ? kOk : kNothingToCancel;
}

int32_t CVorlSession::GetCompletedRequest(uint32_t stream, RequestBlock **slot, CompletionObject *c)
{
    CVorlStream *s = FindStream(stream);
    if (!s) return kNotSupported;
    CompletionObject *w = c, *temp = nullptr;
    if (!Async(c)) {
        if (CreateCompletion(0, &temp) != kOk) return kSystemFailure;
        w = temp;
    }
    w->result = kPending;
    w->waitKind = kWaitRequest;
    w->serial = 0;
    // Serial and slot must be set before TakeCompleted, which queues w when nothing is ready; from
    // then on a finishing request is written through the slot.
    w->slot = slot;
    ResetEvent(w->event);
    if (RequestBlock *r = s->TakeCompleted(w)) {
        *slot = r;
        if (temp)
            FreeCompletion(temp);
        else
            SignalCompletion(c, kOk, nullptr);
        return kOk;
    }
    if (!temp) return kPending;
    return WaitSync(temp);
}

// Blocks until the request ends, then frees it. outSize must fit the request's data area, and
// without zeroOnFail a failure leaves out untouched.
int32_t CVorlSession::RunRequest(uint32_t stream, uint32_t type, const uint32_t args[5], void *out,
                                 uint32_t outSize, bool zeroOnFail)
{
    RequestBlock *r;
    CreateRequest(stream, &r, nullptr);
    r->type = type;
    memcpy(r->args, args, sizeof r->args);
    int32_t result = SubmitRequest(r, nullptr);
    if (result == kOk && out)
        memcpy(out, r->data, outSize);
    else if (result != kOk && out && zeroOnFail)
        memset(out, 0, outSize);
    FreeRequest(r);
    return result;
}

// ---- Streams and events --------------------------------------------------------------------

CVorlStream *CVorlSession::FindStream(uint32_t number)
{
    // BuildStreams alone fills this list, so the pointers found stay valid until the session is
    // deleted.
    for (CVorlStream *s : streams_)
        if (s->Number() == number) return s;
    return nullptr;
}

CVorlDataStream *CVorlSession::FindDataStream(uint32_t number)
{
    CVorlStream *s = FindStream(number);
    return s && s->IsData() ? static_cast<CVorlDataStream *>(s) : nullptr;
}

int32_t CVorlSession::StreamControlDirect(uint32_t stream, uint32_t op, uint32_t option)
{
    CVorlDataStream *d = FindDataStream(stream);
    return d ? d->Control(op, option) : kNotSupported;
}

bool CVorlSession::RaiseEvent(uint32_t controlStream, int32_t event, const void *data,
                              const void *text)
{
    CVorlStream *s = FindStream(controlStream);
    if (!s || s->IsData() || controlStream > 5) return false;
    return static_cast<CVorlControlStream *>(s)->RaiseEvent(event, data, text);
}

bool CVorlSession::RaiseEventWord(uint32_t controlStream, int32_t event, uint32_t dataWord,
                                  const uint32_t *textWord)
{
    // The control stream copies 256 bytes from each pointer it is given, so a single word still
    // needs a full, zeroed buffer.
    uint8_t data[256] = {}, text[256] = {};
    memcpy(data, &dataWord, 4);
    if (textWord) memcpy(text, textWord, 4);
    return RaiseEvent(controlStream, event, data, text);
}

void CVorlSession::WakeCodec()
{
    if (codec_) codec_->WakeRequests();
}

}  // namespace zorbin
