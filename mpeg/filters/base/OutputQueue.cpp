/*
 * Delivers samples, segments and end of stream from a thread of its own, so Receive does not wait
 * for the downstream pin. Push queues items in order, and Loop sends them once sendAnyway_ is set
 * by a full batch, an end of stream, SendAnyway or the quit item. Once started, it drains the
 * queue before waiting again. BeginFlush must be followed by EndFlush, and items pushed in between
 * are dropped.
 */
#include "OutputQueue.h"

COutputQueue::COutputQueue(IPin *pin, HRESULT *hr, int batch, int priority)
    : pin_(pin), batch_(batch < 1 ? 1 : batch)
{
    pin_->AddRef();
    *hr = pin_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input_));
    work_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Manual reset and set from the start: it is signalled while the thread holds no item.
    idle_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (SUCCEEDED(*hr)) {
        thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
        if (!thread_)
            *hr = E_OUTOFMEMORY;
        else
            SetThreadPriority(thread_, priority);
    }
}

COutputQueue::~COutputQueue()
{
    if (thread_) {
        // Quit goes behind what is queued, so outside a flush the thread handles the rest before
        // it ends.
        Push(Item{kQuit, nullptr, 0, 0, 0}, true);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    DropQueued();
    CloseHandle(work_);
    CloseHandle(idle_);
    if (input_) input_->Release();
    pin_->Release();
}

void COutputQueue::Push(const Item &item, bool wake)
{
    {
        CAutoLock hold(&lock_);
        // Quit passes even during a flush, or the destructor would wait for ever on the thread.
        if (flushing_ && item.kind != kQuit) {
            if (item.sample) item.sample->Release();
            return;
        }
        queue_.push_back(item);
        // Queued segments count as well: with batch_ 4, one segment and three samples wake the
        // thread at the third sample.
        if (item.kind == kSample && int(queue_.size()) >= batch_) wake = true;
        if (wake) sendAnyway_ = true;
    }
    if (wake) SetEvent(work_);
}

void COutputQueue::Receive(IMediaSample *sample)
{
    // The queue takes over the caller's reference and releases it after delivery or on a drop.
    Push(Item{kSample, sample, 0, 0, 0}, false);
}
void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    Push(Item{kSegment, nullptr, start, stop, rate}, false);
}
void COutputQueue::EOS()
{
    Push(Item{kEos, nullptr, 0, 0, 0}, true);
}

void COutputQueue::SendAnyway()
{
    {
        CAutoLock hold(&lock_);
        if (queue_.empty()) return;
        sendAnyway_ = true;
    }
    SetEvent(work_);
}

void COutputQueue::DropQueued()
{
    CAutoLock hold(&lock_);
    for (Item &i : queue_)
        if (i.sample) i.sample->Release();
    queue_.clear();
}

void COutputQueue::BeginFlush()
{
    {
        CAutoLock hold(&lock_);
        flushing_ = true;
    }
    // flushing_ is already set, so no new sample can enter once the queue is emptied.
    DropQueued();
    pin_->BeginFlush();
}

void COutputQueue::EndFlush()
{
    // The thread finishes the item it holds (downstream refuses it while flushing).
    WaitForSingleObject(idle_, INFINITE);
    DropQueued();
    pin_->EndFlush();
    CAutoLock hold(&lock_);
    flushing_ = false;
    result_ = S_OK;
}

DWORD WINAPI COutputQueue::ThreadProc(void *self)
{
    static_cast<COutputQueue *>(self)->Loop();
    return 0;
}

void COutputQueue::Loop()
{
    for (;;) {
        WaitForSingleObject(work_, INFINITE);
        for (;;) {
            Item item;
            {
                CAutoLock hold(&lock_);
                if (queue_.empty() || !sendAnyway_) {
                    // Cleared under the lock, so a later Push that needs sending sets it again and
                    // signals work_.
                    sendAnyway_ = false;
                    break;
                }
                item = queue_.front();
                queue_.pop_front();
                // Reset in the same locked step as the pop, so EndFlush cannot see the thread as
                // idle while it holds an item.
                ResetEvent(idle_);
            }
            if (item.kind == kQuit) {
                SetEvent(idle_);
                return;
            }
            if (item.kind == kSample) {
                // After a result other than S_OK, later samples are released undelivered until
                // EndFlush resets result_; segments and end of stream still go out.
                if (result_ == S_OK) {
                    HRESULT hr = input_->Receive(item.sample);
                    // A refusal during a flush is expected and is not remembered.
                    if (hr != S_OK && !flushing_) result_ = hr;
                }
                item.sample->Release();
            } else if (item.kind == kSegment) {
                pin_->NewSegment(item.start, item.stop, item.rate);
            } else {
                pin_->EndOfStream();
            }
            SetEvent(idle_);
        }
    }
}
