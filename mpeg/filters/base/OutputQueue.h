// Queue with its own thread in front of a downstream input pin: samples, new segments and
// end of stream are delivered in order, in batches; flushing drops what is queued.
#pragma once
#include <strmif.h>

#include <deque>

#include "ComBase.h"

class COutputQueue {
public:
    // batch: samples gathered before the thread delivers, unless SendAnyway asks earlier.
    COutputQueue(IPin *pin, HRESULT *hr, int batch, int priority);
    ~COutputQueue();
    COutputQueue(const COutputQueue &) = delete;
    COutputQueue &operator=(const COutputQueue &) = delete;

    // Takes over the caller's reference to sample.
    void Receive(IMediaSample *sample);
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void EOS();
    // Downstream BeginFlush at once; queued items are dropped.
    void BeginFlush();
    void EndFlush();
    // Delivers a partial batch.
    void SendAnyway();
    // The first failed downstream result since the last flush, else S_OK.
    HRESULT LastResult() const { return result_; }

private:
    enum Kind { kSample, kSegment, kEos, kQuit };
    struct Item {
        Kind kind;
        IMediaSample *sample;
        REFERENCE_TIME start, stop;
        double rate;
    };
    static DWORD WINAPI ThreadProc(void *self);
    void Loop();
    void Push(const Item &item, bool wake);
    void DropQueued();

    IPin *pin_;
    IMemInputPin *input_ = nullptr;
    int batch_;
    HANDLE thread_ = nullptr;
    HANDLE work_;  // auto-reset: items to deliver
    HANDLE idle_;  // manual-reset: set while the thread holds no item
    volatile HRESULT result_ = S_OK;
    // Guards the queue and the flags below it.
    CCritSec lock_;
    std::deque<Item> queue_;
    bool flushing_ = false;
    bool sendAnyway_ = false;
};
