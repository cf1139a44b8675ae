// The ring that carries mouse messages of a plug-in's video window (any thread) to the viewer's
// event loop. A full ring drops its oldest entry and counts it; nothing is lost silently.
#pragma once
#include <windows.h>

class MouseRing {
public:
    static const unsigned kSize = 256;

    MouseRing() { InitializeCriticalSection(&lock); }
    ~MouseRing() { DeleteCriticalSection(&lock); }
    MouseRing(const MouseRing &) = delete;
    MouseRing &operator=(const MouseRing &) = delete;

    // Queues one entry; when the ring holds kSize - 1 entries the oldest is dropped first.
    void Push(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Takes the oldest entry; false when the ring is empty.
    bool Pop(MSG *entry);
    // Entries dropped because the ring was full, since the start.
    unsigned long Dropped() const;

private:
    mutable CRITICAL_SECTION lock;
    // guarded by lock
    MSG entries[kSize] = {};
    unsigned readIndex = 0;
    unsigned writeIndex = 0;
    unsigned long dropped = 0;
};

inline void MouseRing::Push(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    EnterCriticalSection(&lock);
    unsigned next = (writeIndex + 1) % kSize;
    if (next == readIndex) {
        readIndex = (readIndex + 1) % kSize;
        ++dropped;
    }
    MSG &entry = entries[writeIndex];
    entry.hwnd = window;
    entry.message = message;
    entry.wParam = wParam;
    entry.lParam = lParam;
    writeIndex = next;
    LeaveCriticalSection(&lock);
}

inline bool MouseRing::Pop(MSG *entry)
{
    EnterCriticalSection(&lock);
    bool any = readIndex != writeIndex;
    if (any) {
        *entry = entries[readIndex];
        readIndex = (readIndex + 1) % kSize;
    }
    LeaveCriticalSection(&lock);
    return any;
}

inline unsigned long MouseRing::Dropped() const
{
    EnterCriticalSection(&lock);
    unsigned long n = dropped;
    LeaveCriticalSection(&lock);
    return n;
}
