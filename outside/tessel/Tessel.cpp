/*
 * Keeps the last `capacity` bytes of an endless stream in a file, with a header in front of the
 * data. The byte at stream offset s lies at s % capacity in the data area, so writes and reads
 * that cross the end are split in two. The writer scans what it writes for pack headers and
 * publishes the oldest pack, clocks and byte count in the header, which readers load again before
 * relying on it. Handles are pointers to Ring objects, and each ring's mutex covers its header and
 * file pointer. A separate table maps ring names to the windows to be notified.
 */
#include "Tessel.h"
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace {

// Pack headers (00 00 01 BA) found in the written stream, with their system clock reference,
// across write boundaries.
class PackClock {
public:
    struct Pack {
        uint64_t offset;
        double seconds;
    };
    // Feeds bytes that start at stream offset `at`; calls found(pack) for each complete pack header.
    template <typename F> void Feed(const uint8_t *p, size_t n, uint64_t at, F found)
    {
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = p[i];
            // Once a start code is seen, the next ten bytes are collected here before scanning
            // goes on. This state and window_ outlast the call, so a header split between two
            // writes is still found.
            if (need_ > 0) {
                header_[got_++] = b;
                if (got_ == need_) {
                    double s;
                    if (Scr(&s)) found(Pack{start_, s});
                    need_ = 0;
                }
                continue;
            }
            window_ = (window_ << 8) | b;
            if (window_ == 0x000001BA) {
                // The offset may lie before this write: if the last byte of the code is the first
                // byte of a write at 100, the pack starts at 97.
                start_ = at + i - 3;
                need_ = 10;  // enough for the MPEG-1 and MPEG-2 clock fields
                got_ = 0;
            }
        }
    }

    bool HasFirst() const { return haveFirst_; }
    uint64_t First() const { return first_; }

private:
    bool Scr(double *seconds)
    {
        const uint8_t *h = header_;
        uint64_t scr;
        if ((h[0] & 0xC0) == 0x40) {  // MPEG-2 pack header
            scr = (uint64_t(h[0] & 0x38) << 27) | (uint64_t(h[0] & 0x03) << 28) |
                  (uint64_t(h[1]) << 20) | (uint64_t(h[2] & 0xF8) << 12) |
                  (uint64_t(h[2] & 0x03) << 13) | (uint64_t(h[3]) << 5) | (h[4] >> 3);
        } else if ((h[0] & 0xF0) == 0x20) {  // MPEG-1 pack header
            scr = (uint64_t(h[0] & 0x0E) << 29) | (uint64_t(h[1]) << 22) |
                  (uint64_t(h[2] & 0xFE) << 14) | (uint64_t(h[3]) << 7) | (h[4] >> 1);
        } else {
            return false;
        }
        // The first clock is kept for good, so times do not shift when the ring drops its first
        // pack.
        if (!haveFirst_) {
            first_ = scr;
            haveFirst_ = true;
        }
        last_ = scr;
        // The 33-bit clock wraps after about 26.5 hours.
        uint64_t delta = (scr - first_) & ((uint64_t(1) << 33) - 1);
        *seconds = double(delta) / 90000.0;
        return true;
    }

    // All ones, because with zeros the two bytes 01 BA at the very start would already match the
    // start code.
    uint32_t window_ = 0xFFFFFFFF;
    uint8_t header_[16] = {};
    int need_ = 0, got_ = 0;
    uint64_t start_ = 0;
    uint64_t first_ = 0, last_ = 0;
    bool haveFirst_ = false;
};

struct Ring {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool writer = false;
    std::string name;
    // Also keeps each seek together with its read or write, as they share one file pointer.
    std::mutex lock;
    TesselHeader header{};
    PackClock clock;
    std::deque<PackClock::Pack> packs;  // packs whose header may still be in the ring
};

std::mutex registryLock;
std::map<std::string, HWND> &Windows()
{
    static std::map<std::string, HWND> windows;
    return windows;
}

bool WriteAt(HANDLE f, uint64_t offset, const void *data, DWORD bytes)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD done = 0;
    return SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
           WriteFile(f, data, bytes, &done, nullptr) && done == bytes;
}

bool ReadHeader(Ring &r)
{
    LARGE_INTEGER at{};
    DWORD done = 0;
    return SetFilePointerEx(r.file, at, nullptr, FILE_BEGIN) &&
           ReadFile(r.file, &r.header, sizeof r.header, &done, nullptr) &&
           done == sizeof r.header && memcmp(r.header.magic, "TSRING01", 8) == 0;
}

bool ReadAt(HANDLE f, uint64_t offset, void *data, DWORD bytes)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD done = 0;
    return SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
           ReadFile(f, data, bytes, &done, nullptr) && done == bytes;
}

Ring *RingOf(HANDLE h)
{
    // The handle is a Ring pointer, not a system handle, so it must go to tsCloseHandle and not to
    // CloseHandle.
    return h && h != INVALID_HANDLE_VALUE ? reinterpret_cast<Ring *>(h) : nullptr;
}

}  // namespace

extern "C" HANDLE WINAPI tsCreateFile(LPCSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                      HANDLE templateFile, ULONGLONG capacity)
{
    if (!name) return INVALID_HANDLE_VALUE;
    Ring *r = new Ring;
    r->name = name;
    r->writer = (access & GENERIC_WRITE) != 0;
    if (r->writer) {
        // Positions are taken modulo the capacity, so zero cannot be allowed.
        if (capacity == 0) {
            delete r;
            return INVALID_HANDLE_VALUE;
        }
        // Read sharing is added whatever the caller asked for, since readers open the file while
        // it is being written.
        r->file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share | FILE_SHARE_READ, security,
                              creation, flags, templateFile);
        memcpy(r->header.magic, "TSRING01", 8);
        r->header.capacity = capacity;
        // Written at once, so a reader that opens before the first data finds a valid header with
        // nothing written.
        if (r->file != INVALID_HANDLE_VALUE && !WriteAt(r->file, 0, &r->header, sizeof r->header)) {
            CloseHandle(r->file);
            r->file = INVALID_HANDLE_VALUE;
        }
    } else {
        // A reader opens the ring as it is, whatever creation was asked for.
        r->file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, security,
                              OPEN_EXISTING, flags, templateFile);
        if (r->file != INVALID_HANDLE_VALUE && !ReadHeader(*r)) {
            CloseHandle(r->file);
            r->file = INVALID_HANDLE_VALUE;
        }
    }
    if (r->file == INVALID_HANDLE_VALUE) {
        delete r;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(r);
}

extern "C" BOOL WINAPI tsWriteFile(HANDLE ring, LPCVOID data, DWORD bytes, LPDWORD written,
                                   LPOVERLAPPED)
{
    Ring *r = RingOf(ring);
    if (written) *written = 0;
    if (!r || !r->writer || (!data && bytes)) return FALSE;
    std::lock_guard<std::mutex> hold(r->lock);
    TesselHeader &h = r->header;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Only the last `capacity` bytes of one large write survive.
    uint64_t skip = bytes > h.capacity ? bytes - h.capacity : 0;
    // Skipped bytes still count as done, so offsets stay right. Writing 2500 bytes to an empty
    // ring of 1000 starts at 1500: 500 bytes go to position 500, then 500 to position 0.
    uint64_t done = skip;
    while (done < bytes) {
        uint64_t pos = (h.written + done) % h.capacity;
        uint64_t chunk = bytes - done;
        if (chunk > h.capacity - pos) chunk = h.capacity - pos;
        if (!WriteAt(r->file, kTesselHeaderBytes + pos, p + done, DWORD(chunk))) break;
        done += chunk;
    }
    // The scan includes skipped bytes, so the first clock is not missed in a large write. It must
    // run before written is raised, because that is the stream offset of p.
    r->clock.Feed(p, size_t(done), h.written, [&](const PackClock::Pack &pack) {
        r->packs.push_back(pack);
        h.newestSeconds = pack.seconds;
    });
    h.written += done;
    if (r->clock.HasFirst()) {
        h.firstClock = r->clock.First();
        h.hasFirst = 1;
    }
    // Drop packs overwritten by the wrap; the first left is the oldest accessible one.
    uint64_t start = h.written > h.capacity ? h.written - h.capacity : 0;
    while (!r->packs.empty() && r->packs.front().offset < start) r->packs.pop_front();
    // With no pack left, the old values stay in the header; CRingStream::Range lifts an offset
    // that is too old to the first readable byte.
    if (!r->packs.empty()) {
        h.oldestSeconds = r->packs.front().seconds;
        h.oldestOffset = r->packs.front().offset;
    }
    // The header goes after the data, so the count readers see does not run ahead of the bytes in
    // the file.
    WriteAt(r->file, 0, &h, sizeof h);
    if (written) *written = DWORD(done);
    return done == bytes;
}

extern "C" BOOL WINAPI tsCloseHandle(HANDLE ring)
{
    Ring *r = RingOf(ring);
    if (!r) return FALSE;
    // The lock lives in this block only, so the mutex is released before the ring is deleted.
    if (r->writer) {
        // Readers see that the ring grows no more.
        std::lock_guard<std::mutex> hold(r->lock);
        r->header.closed = 1;
        WriteAt(r->file, 0, &r->header, sizeof r->header);
    }
    CloseHandle(r->file);
    delete r;
    return TRUE;
}

extern "C" double WINAPI tsGetMinAccessibleTime(HANDLE ring)
{
    Ring *r = RingOf(ring);
    if (!r) return 0;
    std::lock_guard<std::mutex> hold(r->lock);
    // A writer's header in memory is current, while a reader has to load it from the file.
    if (!r->writer && !ReadHeader(*r)) return 0;
    return r->header.oldestSeconds;
}

extern "C" BOOL WINAPI tsSetErrorMessageWnd(LPCSTR name, HWND window)
{
    if (!name) return FALSE;
    std::lock_guard<std::mutex> hold(registryLock);
    if (window)
        Windows()[name] = window;
    else
        Windows().erase(name);
    return TRUE;
}

namespace tessel {

bool ReadState(HANDLE ring, TesselHeader *header)
{
    Ring *r = RingOf(ring);
    if (!r) return false;
    std::lock_guard<std::mutex> hold(r->lock);
    if (!r->writer && !ReadHeader(*r)) return false;
    *header = r->header;
    return true;
}

bool ReadStream(HANDLE ring, uint64_t offset, void *data, DWORD bytes)
{
    Ring *r = RingOf(ring);
    if (!r) return false;
    std::lock_guard<std::mutex> hold(r->lock);
    // A reference, not a copy: the ReadHeader after the loop updates it, and the last check needs
    // the new count.
    const TesselHeader &h = r->header;
    uint64_t first = h.written > h.capacity ? h.written - h.capacity : 0;
    // The whole range must be in the ring, or nothing is read; callers cut their request first.
    if (h.capacity == 0 || offset < first || offset + bytes > h.written) return false;
    auto *p = static_cast<uint8_t *>(data);
    uint64_t done = 0;
    while (done < bytes) {
        // With capacity 1000, a read of 200 at 1900 takes 100 bytes from position 900 and 100 from
        // position 0.
        uint64_t pos = (offset + done) % h.capacity;
        uint64_t chunk = bytes - done;
        if (chunk > h.capacity - pos) chunk = h.capacity - pos;
        if (!ReadAt(r->file, kTesselHeaderBytes + pos, p + done, DWORD(chunk))) return false;
        done += chunk;
    }
    // The writer may have overwritten the bytes while they were read.
    if (!r->writer && ReadHeader(*r) && h.written > h.capacity && offset < h.written - h.capacity)
        return false;
    return true;
}

void Notify(const char *name, WPARAM wParam)
{
    HWND window = nullptr;
    {
        // The lock is held for the lookup only. Names match without regard to case here, though
        // the table's keys differ by case; the last match wins.
        std::lock_guard<std::mutex> hold(registryLock);
        for (const auto &entry : Windows())
            if (lstrcmpiA(entry.first.c_str(), name) == 0) window = entry.second;
    }
    if (window) PostMessageA(window, 0xC00, wParam, 0);
}

}  // namespace tessel
