/*
 * Implements the multiplexer's files and wake event with Win32 handles. A file starts on an
 * unbuffered handle, which takes whole aligned units, and EndUnbuffered exchanges it for a normal
 * one before the last, shorter write. The file object owns whichever handle is current and keeps
 * the name for that second open. Wait blocks on the wake event and the caller's cancel handle
 * together.
 */
#ifdef _WIN32
#include "MuxFile.h"
#include <windows.h>

namespace {

MuxIo FromError(DWORD e)
{
    switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return MuxIo::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION: return MuxIo::AccessDenied;
    default: return MuxIo::Failed;
    }
}

class Win32MuxFile : public IMuxFile {
public:
    Win32MuxFile(HANDLE h, std::string name) : h_(h), name_(std::move(name)) {}
    ~Win32MuxFile() override
    {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    MuxIo Write(const void *data, uint32_t n, uint32_t *written) override
    {
        DWORD done = 0;
        BOOL ok = WriteFile(h_, data, n, &done, nullptr);
        *written = done;
        return ok ? MuxIo::Ok : FromError(GetLastError());
    }
    MuxIo EndUnbuffered() override
    {
        // The unbuffered handle stays until the normal one is open: when the file cannot be
        // reopened (its folder was moved, say), it can still be cut back to a whole pack.
        HANDLE h = CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return FromError(GetLastError());
        CloseHandle(h_);
        h_ = h;
        LARGE_INTEGER zero{};
        // A new handle starts at offset 0, so it is moved to the end before the tail is written.
        return SetFilePointerEx(h_, zero, nullptr, FILE_END) ? MuxIo::Ok
                                                             : FromError(GetLastError());
    }
    MuxIo CutTo(uint64_t size) override
    {
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(size);
        // SetEndOfFile cuts at the current position, so the seek must come first; it also leaves
        // later writes starting at the new end.
        if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h_))
            return FromError(GetLastError());
        return MuxIo::Ok;
    }
    MuxIo Close() override
    {
        if (h_ == INVALID_HANDLE_VALUE) return MuxIo::Ok;
        BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok ? MuxIo::Ok : FromError(GetLastError());
    }

private:
    HANDLE h_;
    std::string name_;
};

class Win32MuxFileSystem : public IMuxFileSystem {
public:
    MuxIo Create(const std::string &name, bool mustBeNew, std::unique_ptr<IMuxFile> *file) override
    {
        // Write sharing lets the close open the normal handle before it lets this one go.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               mustBeNew ? CREATE_NEW : CREATE_ALWAYS,
                               FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // CREATE_NEW refuses a name already in use, which is answered as Failed; CREATE_ALWAYS
        // empties an existing file instead.
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_EXISTS ? MuxIo::Failed : FromError(GetLastError());
        file->reset(new Win32MuxFile(h, name));
        return MuxIo::Ok;
    }
    bool Remove(const std::string &name) override { return DeleteFileA(name.c_str()) != 0; }
};

}  // namespace

IMuxFileSystem &DefaultMuxFileSystem()
{
    static Win32MuxFileSystem fs;
    return fs;
}

// Auto-reset and initially clear: a Set with nobody waiting is kept for the next Wait, and one
// successful wait uses it up.
CMuxWake::CMuxWake() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CMuxWake::~CMuxWake()
{
    if (event_) CloseHandle(event_);
}

void CMuxWake::Set()
{
    SetEvent(event_);
}

bool CMuxWake::Wait(std::unique_lock<std::mutex> &lock, void *cancel)
{
    HANDLE handles[2] = {event_, cancel};
    lock.unlock();
    // With both handles signalled the lowest index is returned, so event_ stands first to let a
    // wake win over a cancel. The lock is released meanwhile, so that other threads can change the
    // state being waited for.
    const DWORD r = WaitForMultipleObjects(cancel ? 2 : 1, handles, FALSE, INFINITE);
    lock.lock();
    // Index 1, the cancel handle, gives false, and so does a failed wait.
    return r == WAIT_OBJECT_0;
}
#endif
