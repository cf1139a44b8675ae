// The simulated card's program-stream multiplexer: fixed-size packs (ISO/IEC 13818-1 pack header,
// one PES packet each; ISO/IEC 11172-1 layout for MPEG-1 systems), written to split files or
// handed to the output callback.
#include "FakeDriver.h"
#include <cstdio>
#include <cstring>

// State of one multiplexer between MuxCreate and MuxDestroy. MuxPutData appends elementary-stream
// bytes to video or audio, Drain decides which stream is served first, Pack wraps the front bytes
// of a queue in one pack, and Emit hands that pack to the callback or the file. Bytes that don't
// fill a pack stay queued until a drain finds their stream ended, or until MuxDestroy flushes
// them.
struct FakeDriver::Mux {
    MuxOptions options{};
    MuxCallbackBlock output{};
    bool toCallback = false;
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t fileBytes = 0;
    int counter = 0;
    std::string video, audio;  // bytes waiting for a pack
    bool videoEnded = false, audioEnded = false;
    uint64_t videoSent = 0, audioSent = 0;
    uint64_t scr = 0;
    uint32_t requests = 0;
    std::recursive_mutex lock;  // guards everything above

    void Emit(const uint8_t *pack, uint32_t n)
    {
        if (toCallback) {
            output.callback(pack, n, output.user);
            return;
        }
        // The size is tested before the write, so files are cut only between packs and may exceed
        // splitSize: with splitSize 5000 and 2048-byte packs, a file takes three packs (6144
        // bytes) and the fourth opens the next file. If that file can't be opened, the pack goes
        // to the current one.
        if (options.splitSize && fileBytes >= options.splitSize && options.nameFormat) {
            char name[MAX_PATH];
            snprintf(name, sizeof name, options.nameFormat, path.c_str(), counter++);
            HANDLE f = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                                   nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                file = f;
                fileBytes = 0;
            }
        }
        DWORD w;
        WriteFile(file, pack, n, &w, nullptr);
        fileBytes += n;
    }

    // Moves at most one pack's worth of bytes from the front of data. With 2048-byte packs the
    // room is 2048 - 14 - 9 = 2025 bytes for MPEG-2 and 2048 - 12 - 7 = 2029 for MPEG-1. A smaller
    // remainder is left queued unless flush is set, and an empty queue emits nothing even then.
    void Pack(int id, std::string &data, bool flush)
    {
        const uint32_t size = options.packSize;
        const bool mpeg1 = options.system == 1;
        const uint32_t packHeader = mpeg1 ? 12 : 14, pesHeader = mpeg1 ? 7 : 9;
        const uint32_t room = size - packHeader - pesHeader;
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(data.size(), room));
        if (!n || (n < room && !flush)) return;
        // The 0xFF fill doubles as the body of the padding packet, which therefore gets only its
        // header written below.
        std::vector<uint8_t> p(size, 0xFF);
        uint8_t *q = p.data();
        scr += 900;  // 10 ms per pack
        uint64_t s = scr;
        q[0] = 0;
        q[1] = 0;
        q[2] = 1;
        q[3] = 0xBA;
        if (mpeg1) {
            q[4] = static_cast<uint8_t>(0x21 | ((s >> 29) & 0x0E));
            q[5] = static_cast<uint8_t>(s >> 22);
            q[6] = static_cast<uint8_t>(((s >> 14) & 0xFE) | 1);
            q[7] = static_cast<uint8_t>(s >> 7);
            q[8] = static_cast<uint8_t>(((s << 1) & 0xFE) | 1);
            uint32_t rate = 25200;
            q[9] = static_cast<uint8_t>(0x80 | (rate >> 15));
            q[10] = static_cast<uint8_t>(rate >> 7);
            q[11] = static_cast<uint8_t>((rate << 1) | 1);
        } else {
            // The 33-bit clock is split into 3, 15 and 15 bits with marker bits in between. The
            // first pack has s = 900, which gives the bytes 44 00 04 1C 24; the byte after them is
            // a zero clock extension plus its marker.
            q[4] = static_cast<uint8_t>(0x44 | ((s >> 27) & 0x38) | ((s >> 28) & 3));
            q[5] = static_cast<uint8_t>(s >> 20);
            q[6] = static_cast<uint8_t>(((s >> 12) & 0xF8) | 4 | ((s >> 13) & 3));
            q[7] = static_cast<uint8_t>(s >> 5);
            q[8] = static_cast<uint8_t>(((s << 3) & 0xF8) | 4);
            q[9] = 1;
            uint32_t rate = 25200;
            q[10] = static_cast<uint8_t>(rate >> 14);
            q[11] = static_cast<uint8_t>(rate >> 6);
            q[12] = static_cast<uint8_t>((rate << 2) | 3);
            q[13] = 0xF8;
        }
        q += packHeader;
        // The length field counts only what follows it, so the first six header bytes are left
        // out: a full MPEG-2 pack gives 3 + 2025 = 2028.
        uint32_t pesLength = (pesHeader - 6) + n;
        q[0] = 0;
        q[1] = 0;
        q[2] = 1;
        q[3] = static_cast<uint8_t>(id);
        q[4] = static_cast<uint8_t>(pesLength >> 8);
        q[5] = static_cast<uint8_t>(pesLength);
        if (mpeg1) {
            q[6] = 0x0F;  // no time stamps
        } else {
            q[6] = 0x80;
            q[7] = 0;
            q[8] = 0;
        }
        memcpy(q + pesHeader, data.data(), n);
        data.erase(0, n);
        uint32_t used = packHeader + pesHeader + n;
        // Only a flushed remainder gets here. 1000 bytes of MPEG-2 data use 1023 of 2048, and a
        // padding packet with length field 1019 fills the other 1025. 2022 bytes leave 3, less
        // than a padding header, so the pack goes out with 2045 bytes.
        if (used < size) {
            uint32_t pad = size - used;
            uint8_t *t = p.data() + used;
            if (pad >= 6) {
                t[0] = 0;
                t[1] = 0;
                t[2] = 1;
                t[3] = 0xBE;
                t[4] = static_cast<uint8_t>((pad - 6) >> 8);
                t[5] = static_cast<uint8_t>(pad - 6);
            } else {
                used = size;  // too short for a padding packet: keep the pack short
                p.resize(used - pad);
            }
        }
        Emit(p.data(), static_cast<uint32_t>(p.size()));
        (id == 0xE0 ? videoSent : audioSent) += n;
    }

    void Drain(bool flush)
    {
        // Interleave by bytes sent relative to the streams' rates: the stream further behind goes first.
        for (;;) {
            size_t before = video.size() + audio.size();
            // Both streams are offered one pack in each pass; this only sets their order. With
            // 2025-byte payloads, audio goes first once 21 video packs (42525 bytes) stand against
            // one audio pack (2025 * 20 = 40500).
            bool videoFirst = videoSent <= audioSent * 20;
            if (videoFirst) {
                Pack(0xE0, video, flush || videoEnded);
                Pack(0xC0, audio, flush || audioEnded);
            } else {
                Pack(0xC0, audio, flush || audioEnded);
                Pack(0xE0, video, flush || videoEnded);
            }
            // Pack shrinks a queue whenever it emits, so an unchanged total means that neither
            // stream can fill or flush another pack.
            if (video.size() + audio.size() == before) return;
        }
    }
};

int FakeDriver::MuxCreate(DrvSession, const char *path, MuxOptions *o, DrvMux *out,
                          uint32_t *rejected)
{
    Log("MuxCreate");
    lastMuxOptions = *o;
    lastMuxCallback = o->callback ? *o->callback : MuxCallbackBlock{};
    lastNameFormat = o->nameFormat ? o->nameFormat : "";
    *rejected = 0;
    Mux *m = new Mux;
    m->options = *o;
    if (o->callback) {
        m->toCallback = true;
        m->output = *o->callback;
    } else {
        m->path = path ? path : "";
        m->file = CreateFileA(m->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
        if (m->file == INVALID_HANDLE_VALUE) {
            // Read before the delete, which could change the thread's last error. On this path
            // *out is not written.
            DWORD e = GetLastError();
            delete m;
            return e == ERROR_ACCESS_DENIED ? 43 : (e == ERROR_DISK_FULL ? 37 : 2);
        }
    }
    *out = m;
    return 0;
}

int FakeDriver::MuxPutData(DrvMux p, BufferDescriptor *d)
{
    Mux *m = static_cast<Mux *>(p);
    {
        std::lock_guard<std::recursive_mutex> g(m->lock);
        (d->stream == 6 ? m->video : m->audio)
            .append(reinterpret_cast<const char *>(d->data), d->length);
        // The end flag has to be set before Drain, or the stream's last partial pack would stay
        // queued after this call.
        if (d->flags & zorbin::kBufferEndOfStream)
            (d->stream == 6 ? m->videoEnded : m->audioEnded) = true;
        m->Drain(false);
    }
    // The bytes were copied into the queue above, so the buffer can go now. A library-owned
    // descriptor is freed with its data; with serial 0xFA4E only the data is freed and the
    // descriptor is reset for its owner; otherwise both remain the caller's.
    if (d->flags & zorbin::kBufferLibraryOwned) {
        delete[] d->data;
        delete d;
    } else if (d->serial == 0xFA4E) {
        delete[] d->data;
        d->data = nullptr;
        d->capacity = 0;
        d->serial = 0;
    }
    return 0;
}

int FakeDriver::MuxWaitRequestEx(DrvMux p, MuxRequest *req, BufferDescriptor *, HANDLE stopEvent)
{
    // Asks for data every 40 ms until stopped: three video buffers, then one audio buffer.
    if (WaitForSingleObject(stopEvent, 40) == WAIT_OBJECT_0) return 14;
    Mux *m = static_cast<Mux *>(p);
    std::lock_guard<std::recursive_mutex> g(m->lock);
    req->streamId = (++m->requests % 4) ? 0xE0 : 0xC0;
    return 0;
}

// Only sets the flag: a queued remainder is written by the next MuxPutData or by MuxDestroy.
int FakeDriver::MuxEndStream(DrvMux p, int id)
{
    Mux *m = static_cast<Mux *>(p);
    std::lock_guard<std::recursive_mutex> g(m->lock);
    (id == 0xE0 ? m->videoEnded : m->audioEnded) = true;
    return 0;
}

int FakeDriver::MuxDestroy(DrvMux p)
{
    Log("MuxDestroy");
    Mux *m = static_cast<Mux *>(p);
    {
        // The inner scope releases the mutex before delete destroys it. No other thread may still
        // be using the multiplexer.
        std::lock_guard<std::recursive_mutex> g(m->lock);
        m->Drain(true);
        if (m->file != INVALID_HANDLE_VALUE) CloseHandle(m->file);
    }
    delete m;
    return 0;
}
