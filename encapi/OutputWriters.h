// The recording outputs: elementary-stream files, WAV files for PCM audio, buffer streaming to a
// caller's callback, and the outside VOB writer library for DVD recordings.
#pragma once
#include "DriverLink.h"
#include "EncApi.h"
#include <string>
#include <vector>

class CZunSession;

// Takes the next filled buffer of a data stream: 0 with *out set, 14 when the writers' stop event
// came first, 26 when the driver did not answer within 10 s, or the driver's error.
int TakeFilledBuffer(CZunSession &s, int stream, CompletionObject *c, void **out);
// The same without a time limit, and also 14 when `idleEnd` is signalled first or, with
// `endedByDriver`, once the driver reports the stream ending (state 3).
int TakeFilledBufferOrIdle(CZunSession &s, int stream, CompletionObject *c, void **out,
                           HANDLE idleEnd, bool endedByDriver = false);
// Windows file error to the library's numbers: 43 access denied, 37 disk full, else 2.
int FileError(DWORD winError, bool writing);

// Copies each put buffer once and delivers it to the caller's callback on its own thread.
class CBssBufferQueue {
public:
    CBssBufferQueue() = default;
    ~CBssBufferQueue();
    bool Create(BssDataCallback callback, uint32_t user, uint32_t count, uint32_t size);
    // False when data is null or no buffer is free (the chunk is dropped).
    bool Put(const void *data, uint32_t bytes);
    // Delivers what was put, then stops the delivery thread and frees the buffers.
    void Destroy();

private:
    static DWORD WINAPI DeliveryProc(void *self);
    void Deliver();
    BssDataCallback callback_ = nullptr;
    uint32_t user_ = 0, size_ = 0;
    std::vector<uint8_t> memory_;  // count buffers of (4 + size) bytes: byte count, data
    CRITICAL_SECTION listLock_;    // guards free_ and filled_
    std::vector<uint8_t *> free_, filled_;
    HANDLE event_ = nullptr;  // auto reset
    volatile LONG stop_ = 0;
    HANDLE thread_ = nullptr;
};

struct MuxChunkSink {
    CZunSession *session;
    CBssBufferQueue *queue;
    struct VobWriterBinding *vob;
};
// Output callbacks of the multiplexer.
// Output callbacks of the multiplexer; `user` is the MuxChunkSink.
void __stdcall WriteMuxChunkToBss(const void *data, uint32_t bytes, uint32_t user);
void __stdcall WriteMuxChunkToVobWriter(const void *data, uint32_t bytes, uint32_t user);

struct VobWriterBinding {
    typedef void *(__stdcall *LockFn)(int zero, uint32_t *granted, uint32_t wanted,
                                      uint32_t remaining);
    typedef int(__stdcall *FreeFn)(int zero, uint32_t granted);
    HMODULE module = nullptr;
    LockFn lock = nullptr;
    FreeFn free = nullptr;
    bool Load();
    void Unload();
    // False when the chunk could not be handed over in full.
    bool Write(const uint8_t *data, uint32_t bytes);
};

// One writer of one recording, run on a thread of its own.
struct StreamWriter {
    CZunSession *session = nullptr;
    int stream = 6;  // 6 video, 12 audio
    bool video = true;
    bool pcm = false;                  // the WAV writer
    std::string path;                  // file output
    CBssBufferQueue *queue = nullptr;  // buffer streaming instead of a file
    int channels = 1, samplingFrequency = 48000;
    void Run();

private:
    void RunFile(CompletionObject *c);
    void RunQueue(CompletionObject *c);
    void RunWav(CompletionObject *c);
};
