// The Dvk entry points over the engine. Plain C types only; no Windows type below the
// file reader.
#include <string.h>

#include <memory>
#include <new>

#include "Doveck.h"
#include "MpegParser.h"
#include "MpegPsScan.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace dvk;

namespace {

// The second invalid handle value beside NULL; creation returns it for refused arguments and NULL
// when memory runs out.
void *const kInvalid = reinterpret_cast<void *>(intptr_t(-1));

bool Valid(void *h)
{
    return h != nullptr && h != kInvalid;
}

// Adapts the caller's callback to IStreamReader. A null read_ marks a source without data: its
// length is 0 and each read fails with kNoReader.
class CCallbackStreamReader : public IStreamReader {
public:
    CCallbackStreamReader(DvkReadCallback read, int64_t length) : read_(read), length_(length) {}
    void SetHandle(void *handle) { handle_ = handle; }
    int64_t Length() const override { return read_ ? length_ : 0; }
    int Read(int64_t offset, uint8_t *buffer, uint32_t length) override
    {
        if (!read_) return kNoReader;
        // The offset is checked first so that length_ - offset cannot be negative. With a length
        // of 100, offset 90 allows at most 10 bytes.
        if (offset < 0 || offset > length_ || length > length_ - offset) return kEndOfData;
        int got = read_(handle_, offset, buffer, length, user_);
        // A short count is a failure, not a partial success, because readers above rely on getting
        // exactly the bytes they asked for. A negative count is ruled out before the unsigned
        // comparison.
        return got >= 0 && uint32_t(got) == length ? kOk : kEndOfData;
    }
    void SetUser(unsigned long user) override { user_ = user; }

private:
    DvkReadCallback read_;
    int64_t length_;
    void *handle_ = nullptr;
    unsigned long user_ = 0;
};

// The caller's open file: a Windows file handle, or a descriptor in the native build.
class CFileStreamReader : public IStreamReader {
public:
    // The handle is borrowed: this class has no destructor that closes it, so the caller must keep
    // the file open while the parser is in use and close it afterwards.
    explicit CFileStreamReader(void *file) : file_(file) {}
    int64_t Length() const override
    {
#ifdef _WIN32
        LARGE_INTEGER size;
        return GetFileSizeEx(file_, &size) ? size.QuadPart : 0;
#else
        struct stat st;
        return fstat(int(intptr_t(file_)), &st) == 0 ? int64_t(st.st_size) : 0;
#endif
    }
    int Read(int64_t offset, uint8_t *buffer, uint32_t length) override
    {
        if (offset < 0) return kEndOfData;
#ifdef _WIN32
        LARGE_INTEGER to;
        to.QuadPart = offset;
        DWORD got = 0;
        // This moves the file pointer that the caller's handle shares, whereas pread in the native
        // build leaves the descriptor's offset alone.
        if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return kEndOfData;
        if (!ReadFile(file_, buffer, length, &got, nullptr) || got != length) return kEndOfData;
        return kOk;
#else
        ssize_t got = pread(int(intptr_t(file_)), buffer, length, off_t(offset));
        return got == ssize_t(length) ? kOk : kEndOfData;
#endif
    }

private:
    void *file_;
};

CMpegPsScan *Scan(void *h)
{
    return static_cast<CMpegPsScan *>(h);
}

}  // namespace

extern "C" {

void *DvkCreateParser(void *file)
{
    // Only -1 is refused. NULL passes, since in the native build it is what descriptor 0 looks
    // like as a pointer.
    if (file == kInvalid) return kInvalid;
    std::unique_ptr<IStreamReader> reader(new (std::nothrow) CFileStreamReader(file));
    if (!reader) return nullptr;
    return new (std::nothrow) CMpegPsScan(std::move(reader));
}

void *DvkCreateParserFromCallback(DvkReadCallback read, int64_t length)
{
    if (!read) return kInvalid;
    // A length of 0 or "none" leaves the handle without a callback: every read fails.
    bool usable = length != 0 && length != DVK_NO_TIME;
    // The raw pointer is kept because reader gives up ownership below, while the handle can be set
    // only once the parser exists. The callback then receives that handle as its first argument.
    auto *source = new (std::nothrow) CCallbackStreamReader(usable ? read : nullptr, length);
    if (!source) return nullptr;
    std::unique_ptr<IStreamReader> reader(source);
    CMpegPsScan *scan = new (std::nothrow) CMpegPsScan(std::move(reader));
    if (scan) source->SetHandle(scan);
    return scan;
}

void DvkCloseParser(void *parser)
{
    if (Valid(parser)) delete Scan(parser);
}

int DvkParseStream(void *parser, unsigned long user)
{
    if (!Valid(parser)) return 0;
    // Exceptions are turned into 0 here, as a C caller has no way to handle them.
    try {
        return Scan(parser)->ParseStream(user) == kOk ? 1 : 0;
    } catch (...) {
        return 0;  // out of memory
    }
}

int DvkGetStreamInfo(void *parser, DVK_MPEG_STREAM_TYPE *type, int64_t *duration)
{
    if (!Valid(parser)) return 0;
    CMpegPsScan *s = Scan(parser);
    // Both outputs are optional, and they are written even when the type is unknown and the result
    // is 0.
    if (type) *type = s->type;
    if (duration) *duration = s->duration;
    return s->type != DVK_MPEG_UNKNOWN ? 1 : 0;
}

int DvkGetAudioInfo(void *parser, DVK_AUDIO_INFO *info)
{
    if (!Valid(parser) || !info) return 0;
    CMpegPsScan *s = Scan(parser);
    // Format -1 means that no audio was described; info is then left untouched.
    if (s->type == DVK_MPEG_UNKNOWN || s->audio.format == -1) return 0;
    *info = s->audio;
    return 1;
}

int DvkGetVideoInfo(void *parser, DVK_VIDEO_INFO *info)
{
    if (!Valid(parser) || !info) return 0;
    CMpegPsScan *s = Scan(parser);
    if (s->type == DVK_MPEG_UNKNOWN || s->video.version == 0) return 0;
    *info = s->video;
    return 1;
}

// Called with a null buffer it returns the size needed; a second call with that much room copies
// the header. A buffer that is too small gets nothing and yields 0, the same result as for a
// stream without video.
unsigned long DvkGetVideoSequenceHeader(void *parser, unsigned char *buffer, unsigned long size)
{
    if (!Valid(parser)) return 0;
    CMpegPsScan *s = Scan(parser);
    if (s->type == DVK_MPEG_UNKNOWN || s->video.version == 0) return 0;
    unsigned long need = (unsigned long)s->sequenceHeader.size();
    if (!buffer) return need;
    if (size < need) return 0;
    memcpy(buffer, s->sequenceHeader.data(), need);
    return need;
}

int DvkGetMargin(void *parser, unsigned long *head, unsigned long *tail)
{
    if (!Valid(parser)) return 0;
    CMpegPsScan *s = Scan(parser);
    if (s->type == DVK_MPEG_UNKNOWN) return 0;
    if (head) *head = s->headMargin;
    if (tail) *tail = s->tailMargin;
    return 1;
}

int DvkSeek(void *parser, MP_SEEK *seek, DVK_SEEK_TIME unit, unsigned long user)
{
    if (!Valid(parser) || !seek) return 0;
    return Scan(parser)->Seek(seek, unit, user) == kOk ? 1 : 0;
}

void *DvkCreateDemux(DVK_MPEG_STREAM_TYPE type, DvkOutputCallback output)
{
    if (!output) return kInvalid;
    // Storage is obtained before construction because the constructor takes the object's own
    // address as an argument, the same pointer the caller gets as its handle.
    CMpegParser *parser =
        static_cast<CMpegParser *>(operator new(sizeof(CMpegParser), std::nothrow));
    if (!parser) return nullptr;
    return new (parser) CMpegParser(type, output, parser);
}

int DvkDemux(void *demux, unsigned char *data, unsigned long length, unsigned long user)
{
    // A null data pointer is accepted only with a length of 0; Demux decides what an empty chunk
    // means.
    if (!Valid(demux) || (!data && length)) return 0;
    return static_cast<CMpegParser *>(demux)->Demux(data, length, uint32_t(user)) == kOk ? 1 : 0;
}

void DvkResetDemux(void *demux)
{
    if (Valid(demux)) static_cast<CMpegParser *>(demux)->Reset();
}

void DvkCloseDemux(void *demux)
{
    if (Valid(demux)) delete static_cast<CMpegParser *>(demux);
}

}  // extern "C"
