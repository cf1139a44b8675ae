/*
 * Implements the multiplexer's files on POSIX descriptors and its wake and cancel events on a
 * mutex and condition variable. Create hands out a file that owns its descriptor, and errno values
 * are reduced to the few MuxIo results. A waiting CMuxWake registers itself with the cancel event,
 * so that either Set can wake the same condition variable.
 */
#ifndef _WIN32
#include "MuxFile.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

MuxIo FromErrno(int e)
{
    switch (e) {
    case ENOSPC:
    case EDQUOT: return MuxIo::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return MuxIo::AccessDenied;
    default: return MuxIo::Failed;
    }
}

class PosixMuxFile : public IMuxFile {
public:
    explicit PosixMuxFile(int fd) : fd_(fd) {}
    ~PosixMuxFile() override
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MuxIo Write(const void *data, uint32_t n, uint32_t *written) override
    {
        *written = 0;
        const char *p = static_cast<const char *>(data);
        while (*written < n) {
            ssize_t r = ::write(fd_, p + *written, n - *written);
            if (r < 0) {
                if (errno == EINTR) continue;
                return FromErrno(errno);
            }
            // Ends with Ok and a count below n, which the output stage reports as a short write.
            if (r == 0) break;
            *written += uint32_t(r);
        }
        return MuxIo::Ok;
    }
    MuxIo EndUnbuffered() override { return MuxIo::Ok; }
    MuxIo CutTo(uint64_t size) override
    {
        if (::ftruncate(fd_, off_t(size)) != 0) return FromErrno(errno);
        // ftruncate leaves the file offset alone; without the seek, a later write would leave a
        // gap after the cut.
        return ::lseek(fd_, off_t(size), SEEK_SET) < 0 ? FromErrno(errno) : MuxIo::Ok;
    }
    MuxIo Close() override
    {
        if (fd_ < 0) return MuxIo::Ok;
        int r = ::close(fd_);
        // Cleared even when close failed, so that the destructor does not close the number again.
        fd_ = -1;
        return r == 0 ? MuxIo::Ok : FromErrno(errno);
    }

private:
    int fd_;
};

class PosixMuxFileSystem : public IMuxFileSystem {
public:
    MuxIo Create(const std::string &name, bool mustBeNew, std::unique_ptr<IMuxFile> *file) override
    {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | (mustBeNew ? O_EXCL : O_TRUNC), 0644);
        if (fd < 0) return errno == EEXIST ? MuxIo::Failed : FromErrno(errno);
        file->reset(new PosixMuxFile(fd));
        return MuxIo::Ok;
    }
    bool Remove(const std::string &name) override { return std::remove(name.c_str()) == 0; }
};

}  // namespace

IMuxFileSystem &DefaultMuxFileSystem()
{
    static PosixMuxFileSystem fs;
    return fs;
}

CMuxWake::CMuxWake() = default;
CMuxWake::~CMuxWake() = default;

void CMuxWake::Set()
{
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    changed_.notify_all();
}

bool CMuxWake::Wait(std::unique_lock<std::mutex> &lock, void *cancel)
{
    MuxHostEvent *c = static_cast<MuxHostEvent *>(cancel);
    lock.unlock();
    if (c) {
        std::lock_guard<std::mutex> guard(c->lock_);
        // Registered before the predicate is first tested: a cancel set earlier is seen by IsSet,
        // a later one finds waiter_ and notifies.
        c->waiter_ = this;
    }
    bool woken;
    {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return set_ || (c && c->IsSet()); });
        // The wake wins when both are set, and is used up here; the cancel stays set for later
        // waits.
        woken = set_;
        set_ = false;
    }
    if (c) {
        // Taking this lock waits out a MuxHostEvent::Set that is still using the pointer.
        std::lock_guard<std::mutex> guard(c->lock_);
        c->waiter_ = nullptr;
    }
    lock.lock();
    return woken;
}

void MuxHostEvent::Set()
{
    set_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    if (waiter_) {
        std::lock_guard<std::mutex> wake(waiter_->lock_);
        waiter_->changed_.notify_all();
    }
}

bool MuxHostEvent::IsSet() const
{
    return set_;
}
#endif
