/*
 * Keeps each stream's requests and the completion objects waiting for them, all under the stream's
 * lock_. A request enters pending_, is taken out by TakeRequest to be worked on, and comes back
 * through RequeueRequest or ends in Finish. Finish hands it to a matching waiter or, failing that,
 * stores it in completed_ for TakeCompleted. Control streams use the same lists for events: a
 * raised event completes a pending event request.
 */
#include "VorlStream.h"
#include <cstring>

namespace zorbin {

// The event is set last: the woken thread reads result and slot, and may free the object straight
// away.
void SignalCompletion(CompletionObject *c, int32_t result, void *delivered)
{
    c->result = result;
    if (c->slot && delivered) *static_cast<void **>(c->slot) = delivered;
    SetEvent(c->event);
}

// Deletes what is still listed; a request taken out by TakeRequest is on no list and is not
// reached here.
CVorlStream::~CVorlStream()
{
    Lock hold(lock_);
    for (CompletionObject *c : waiters_) {
        CloseHandle(c->event);
        delete c;
    }
    for (RequestBlock *r : pending_) delete r;
    for (RequestBlock *r : completed_) delete r;
}

void CVorlStream::AddPending(RequestBlock *r, CompletionObject *waiter)
{
    Lock hold(lock_);
    pending_.push_back(r);
    if (waiter) waiters_.push_back(waiter);
}

// A finished request wakes the first waiter armed with its serial; only when there is none
// does it go to the last waiter armed without a serial (DrvGetCompletedRequest).
CompletionObject *CVorlStream::TakeWaiterFor(const RequestBlock *r)
{
    // The caller holds lock_, since the waiter is unlinked here and signalled only afterwards.
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if ((*it)->waitKind == kWaitRequest && (*it)->serial == r->serial) {
            CompletionObject *c = *it;
            waiters_.erase(it);
            return c;
        }
    }
    for (auto it = waiters_.rbegin(); it != waiters_.rend(); ++it) {
        if ((*it)->waitKind == kWaitRequest && (*it)->serial == 0) {
            CompletionObject *c = *it;
            // A reverse iterator's base() is one element further on, so it is advanced first: with
            // waiters A, B, C and a hit on B, it.base() is C and std::next(it).base() is B.
            waiters_.erase(std::next(it).base());
            return c;
        }
    }
    return nullptr;
}

bool CVorlStream::TakeRequest(bool ready, RequestBlock *&r)
{
    Lock hold(lock_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        RequestBlock *q = *it;
        // Result 1 parks a request until MarkStopRequestReady turns it into 3. With pending
        // results 1, 0 and 3, a call with ready false takes the second and one with ready true the
        // third; r is unchanged when nothing matches.
        bool match =
            ready ? q->result == 3 : (q->type != kReqEvent && q->result != 1 && q->result != 3);
        if (!match) continue;
        pending_.erase(it);
        r = q;
        return true;
    }
    return false;
}

void CVorlStream::RequeueRequest(RequestBlock *r)
{
    // No waiter is passed because the original one stayed in waiters_ while the request was out.
    AddPending(r, nullptr);
}

// The kOk given to the waiter says that the request ran; how it went is in its own result word.
void CVorlStream::Finish(RequestBlock *r)
{
    Lock hold(lock_);
    if (CompletionObject *waiter = TakeWaiterFor(r))
        SignalCompletion(waiter, kOk, r);
    else
        completed_.push_back(r);
}

RequestBlock *CVorlStream::TakeCompleted(CompletionObject *waiter)
{
    Lock hold(lock_);
    // Looking and queueing happen under one lock, so a request cannot finish unnoticed between the
    // two.
    if (completed_.empty()) {
        if (waiter) waiters_.push_back(waiter);
        return nullptr;
    }
    RequestBlock *r = completed_.front();
    completed_.pop_front();
    return r;
}

// Only unlinks the request; its block and any waiter are left alone. One that is being worked on
// is on neither list and gives false.
bool CVorlStream::CancelRequest(uint32_t serial)
{
    Lock hold(lock_);
    for (auto *list : {&pending_, &completed_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->serial == serial) {
                list->erase(it);
                return true;
            }
        }
    }
    return false;
}

bool CVorlStream::RemoveWaiter(CompletionObject *c)
{
    Lock hold(lock_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (*it == c) {
            waiters_.erase(it);
            return true;
        }
    }
    return false;
}

void CVorlStream::RemoveRequest(RequestBlock *r)
{
    Lock hold(lock_);
    pending_.remove(r);
    completed_.remove(r);
}

void CVorlStream::CancelAllWaiters(int32_t result)
{
    Lock hold(lock_);
    for (CompletionObject *c : waiters_) SignalCompletion(c, result, nullptr);
    waiters_.clear();
}

void CVorlStream::FailPending(int32_t result)
{
    Lock hold(lock_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        RequestBlock *r = *it;
        // Event requests stay armed, so they outlast the loss of a board.
        if (r->type == kReqEvent) {
            ++it;
            continue;
        }
        it = pending_.erase(it);
        r->result = result;
        CompletionObject *w = TakeWaiterFor(r);
        if (w)
            SignalCompletion(w, result, r);
        else
            completed_.push_back(r);
    }
}

bool CVorlStream::HasRequestWithState(int32_t state)
{
    Lock hold(lock_);
    for (RequestBlock *r : pending_)
        if (r->type != kReqEvent && r->result == state) return true;
    return false;
}

// Releases one parked stop per call, the oldest, for TakeRequest to find as ready.
void CVorlStream::MarkStopRequestReady()
{
    Lock hold(lock_);
    for (RequestBlock *r : pending_) {
        if (r->type == kReqStreamControl && r->result == 1) {
            r->result = 3;
            return;
        }
    }
}

void CVorlControlStream::SetMask(int32_t event, bool on)
{
    Lock hold(lock_);
    // Event -1 covers all 32 bits and event 3 gives 0x4; a number outside 1 to 32 gives no bits
    // and leaves the mask as it was.
    uint32_t bits = event == -1 ? 0xFFFFFFFFu : (event >= 1 && event <= 32 ? 1u << (event - 1) : 0);
    mask_ = on ? mask_ | bits : mask_ & ~bits;
}

// An event is delivered only if the mask lets it through and a request for it, or for any event
// (-1), is pending. Otherwise it returns false and keeps nothing for later. Event -1 passes
// whatever the mask.
bool CVorlControlStream::RaiseEvent(int32_t event, const void *data, const void *text)
{
    Lock hold(lock_);
    if (event != -1 && !(event >= 1 && event <= 32 && (mask_ >> (event - 1) & 1))) return false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        RequestBlock *r = *it;
        if (r->type != kReqEvent || !(int32_t(r->args[0]) == -1 || int32_t(r->args[0]) == event))
            continue;
        pending_.erase(it);
        CompletionObject *w = TakeWaiterFor(r);
        int32_t e = event;
        uint32_t tick = GetTickCount();
        // The block holds the event number at 0, the tick count at 4, data at 8 and text at 264,
        // 520 bytes in all. It is filled before the waiter is signalled.
        memcpy(r->data, &e, 4);
        memcpy(r->data + 4, &tick, 4);
        if (data) memcpy(r->data + 8, data, 256);
        if (text) memcpy(r->data + 264, text, 256);
        r->result = kOk;
        if (w)
            SignalCompletion(w, kOk, r);
        else
            completed_.push_back(r);
        return true;
    }
    return false;
}

}  // namespace zorbin
