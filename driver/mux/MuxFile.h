// Files the multiplexer writes, behind the smallest interface it needs, so that the host build
// and tests can put their own file system (or a failing one) beneath it.
#pragma once
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

enum class MuxIo { Ok, DiskFull, AccessDenied, Failed };

class IMuxFile {
public:
    virtual ~IMuxFile() = default;
    // Writes n bytes; *written gets what was written (fewer on a short write).
    virtual MuxIo Write(const void *data, uint32_t n, uint32_t *written) = 0;
    // Called once before the tail that need not fill a whole unit: a file opened without
    // buffering reopens itself normally, positioned at its end.
    virtual MuxIo EndUnbuffered() = 0;
    // Closes the file; the result reports a failure to store the data.
    virtual MuxIo Close() = 0;
    // Shortens the file to `size` bytes (after a failed write: back to its last whole pack).
    virtual MuxIo CutTo(uint64_t size) = 0;
};

class IMuxFileSystem {
public:
    virtual ~IMuxFileSystem() = default;
    // Creates a file for writing, sequential and unbuffered (units of 2048 bytes from an aligned
    // buffer until EndUnbuffered). mustBeNew: fail when a file of that name exists already.
    virtual MuxIo Create(const std::string &name, bool mustBeNew,
                         std::unique_ptr<IMuxFile> *file) = 0;
    virtual bool Remove(const std::string &name) = 0;
};

// Win32 files in the Windows build, standard C files on the host.
IMuxFileSystem &DefaultMuxFileSystem();

class CMuxWake;

// A caller's cancel event on the host (on Windows the caller passes an event handle).
class MuxHostEvent {
public:
    void Set();
    bool IsSet() const;

private:
    friend class CMuxWake;
    std::atomic<bool> set_{false};
    std::mutex lock_;  // waiter_
    CMuxWake *waiter_ = nullptr;
};

// The output stage's wake event: set when room appears or the streams end.
class CMuxWake {
public:
    CMuxWake();
    ~CMuxWake();
    void Set();
    // Releases `lock` while waiting for Set or for the caller's cancel event (a Win32 event
    // handle on Windows, a MuxHostEvent on the host; null = none). True when woken, false when
    // cancelled.
    bool Wait(std::unique_lock<std::mutex> &lock, void *cancel);

private:
    friend class MuxHostEvent;
#ifdef _WIN32
    void *event_;
#else
    std::mutex lock_;  // set_
    std::condition_variable changed_;
    bool set_ = false;
#endif
};
