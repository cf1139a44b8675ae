// Numbered streams of a session: control streams 1-5 (requests and events) and data streams
// 6-9, 12-17 (buffers between the client, the codec thread and the hardware).
#pragma once
#include "ZorbinInterface.h"
#include <windows.h>
#include <list>

namespace zorbin {

class CVorlSession;

class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class Lock {
public:
    explicit Lock(CriticalSection &cs) : cs_(cs) { cs_.Enter(); }
    ~Lock() { cs_.Leave(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    CriticalSection &cs_;
};

// Wakes a waiter: result, delivered pointer through its slot, event.
void SignalCompletion(CompletionObject *c, int32_t result, void *delivered);

class CVorlStream {
public:
    CVorlStream(CVorlSession *session, uint32_t number) : session_(session), number_(number) {}
    virtual ~CVorlStream();
    virtual bool IsData() const { return false; }
    uint32_t Number() const { return number_; }
    CVorlSession *Session() const { return session_; }

    // Queues a request and (optionally) its waiter.
    void AddPending(RequestBlock *r, CompletionObject *waiter);
    // First pending request other than an event request whose state is neither 1 nor 3 (or,
    // with ready, whose state is 3), removed from the list. Its waiter stays armed while it runs.
    bool TakeRequest(bool ready, RequestBlock *&r);
    // Puts a request that is still in progress back at the end of the list.
    void RequeueRequest(RequestBlock *r);
    // Hands a finished request to the waiter armed for it at this moment (one armed while the
    // request ran included), or to the completed list.
    void Finish(RequestBlock *r);
    // Oldest completed request, or nullptr after arming `waiter` (when given) in the same step,
    // so that a request finishing meanwhile cannot slip past it.
    RequestBlock *TakeCompleted(CompletionObject *waiter = nullptr);
    bool CancelRequest(uint32_t serial);
    bool RemoveWaiter(CompletionObject *c);  // true when it was in the list
    void RemoveRequest(RequestBlock *r);
    void CancelAllWaiters(int32_t result);
    // Fails every queued request (except event requests) and wakes its waiter.
    void FailPending(int32_t result);
    bool HasRequestWithState(int32_t state);
    void MarkStopRequestReady();

    CriticalSection lock_;  // guards the three lists (and a control stream's event mask)
protected:
    CompletionObject *TakeWaiterFor(const RequestBlock *r);  // matching rule, lock held
    CVorlSession *session_;
    uint32_t number_;
    std::list<CompletionObject *> waiters_;
    std::list<RequestBlock *> pending_;
    std::list<RequestBlock *> completed_;
    friend class CVorlControlStream;
};

class CVorlControlStream : public CVorlStream {
public:
    using CVorlStream::CVorlStream;
    void SetMask(int32_t event, bool on);
    // Fills the first waiting event request with the event; false when the event is dropped.
    bool RaiseEvent(int32_t event, const void *data, const void *text);

private:
    uint32_t mask_ = 0;
};

}  // namespace zorbin
