// Zorbin.dll bound by ordinal at run time. The library is loaded on the first call (never under
// the loader lock) and stays loaded for the life of the process.
#include "DriverLink.h"
#include "EncodeParams.h"
#include "ZorbinInterface.h"
#include <atomic>
#include <cstddef>

// The multiplexer's records share their names with this library's: kept in a namespace here.
namespace zmux {
#include "mux/MuxTypes.h"
}

// The blocks this library hands to the driver must have the driver's own layout.
#define SAME_FIELD(ours, theirs, a, b) \
    static_assert(offsetof(ours, a) == offsetof(theirs, b) && sizeof(ours::a) == sizeof(theirs::b), #ours "." #a)
static_assert(sizeof(CompletionObject) == sizeof(zorbin::CompletionObject), "CompletionObject");
SAME_FIELD(CompletionObject, zorbin::CompletionObject, event, event);
SAME_FIELD(CompletionObject, zorbin::CompletionObject, result, result);
static_assert(sizeof(RequestBlock) == sizeof(zorbin::RequestBlock), "RequestBlock");
SAME_FIELD(RequestBlock, zorbin::RequestBlock, type, type);
SAME_FIELD(RequestBlock, zorbin::RequestBlock, args, args);
SAME_FIELD(RequestBlock, zorbin::RequestBlock, status, result);
SAME_FIELD(RequestBlock, zorbin::RequestBlock, data, data);
static_assert(sizeof(BufferDescriptor) == sizeof(zorbin::BufferDescriptor), "BufferDescriptor");
SAME_FIELD(BufferDescriptor, zorbin::BufferDescriptor, data, data);
SAME_FIELD(BufferDescriptor, zorbin::BufferDescriptor, bytes, length);
SAME_FIELD(BufferDescriptor, zorbin::BufferDescriptor, flags, flags);
SAME_FIELD(BufferDescriptor, zorbin::BufferDescriptor, pts, pts);
SAME_FIELD(BufferDescriptor, zorbin::BufferDescriptor, sizes, sizes);
SAME_FIELD(DrvBoardInfo, zorbin::DrvBoardInfo, flags, flags);
SAME_FIELD(DrvBoardInfo, zorbin::DrvBoardInfo, useCount, useCount);
SAME_FIELD(DrvBoardCount, zorbin::DrvBoardCount, count, count);
SAME_FIELD(DrvCounterRecord, zorbin::DrvCounterRecord, selector, selector);
SAME_FIELD(DrvCounterRecord, zorbin::DrvCounterRecord, value, value);
static_assert(sizeof(DrvTunerInfo) == sizeof(zorbin::DrvTunerInfo), "DrvTunerInfo");
SAME_FIELD(DrvTunerInfo, zorbin::DrvTunerInfo, audioStatus, audioStatus);
static_assert(sizeof(DrvPcmRecord) == sizeof(zorbin::FrameBufferRecord), "DrvPcmRecord");
SAME_FIELD(DrvPcmRecord, zorbin::FrameBufferRecord, data, active);
SAME_FIELD(DrvPcmRecord, zorbin::FrameBufferRecord, bytes, secondSize);
static_assert(sizeof(DrvVideoEncodeParams) == sizeof(zorbin::VideoEncodeBlock), "DrvVideoEncodeParams");
SAME_FIELD(DrvVideoEncodeParams, zorbin::VideoEncodeBlock, width, width);
SAME_FIELD(DrvVideoEncodeParams, zorbin::VideoEncodeBlock, bitRate, bitRate);
SAME_FIELD(DrvVideoEncodeParams, zorbin::VideoEncodeBlock, pictureInterval, m);
SAME_FIELD(DrvVideoEncodeParams, zorbin::VideoEncodeBlock, vbrMaximum, maxBitRate);
SAME_FIELD(DrvVideoEncodeParams, zorbin::VideoEncodeBlock, aspect, aspect);
static_assert(sizeof(DrvFrameParams) == sizeof(zorbin::FrameParamBlock), "DrvFrameParams");
SAME_FIELD(DrvFrameParams, zorbin::FrameParamBlock, offsetB, pictureWord2);
SAME_FIELD(DrvFrameParams, zorbin::FrameParamBlock, underflow, underflowNotify);
static_assert(sizeof(DrvAudioEncodeParams) == sizeof(zorbin::AudioEncodeBlock), "DrvAudioEncodeParams");
SAME_FIELD(DrvAudioEncodeParams, zorbin::AudioEncodeBlock, bitRate, bitRate);
SAME_FIELD(DrvAudioEncodeParams, zorbin::AudioEncodeBlock, emphasis, emphasis);
static_assert(sizeof(DrvEncoderRegister) == sizeof(zorbin::EncoderCommand), "DrvEncoderRegister");
SAME_FIELD(DrvEncoderRegister, zorbin::EncoderCommand, kind, command);
SAME_FIELD(DrvEncoderRegister, zorbin::EncoderCommand, reg, index);
static_assert(sizeof(MuxOptions) == sizeof(zmux::MuxOptions), "MuxOptions");
SAME_FIELD(MuxOptions, zmux::MuxOptions, packSize, packSize);
SAME_FIELD(MuxOptions, zmux::MuxOptions, output, callback);
SAME_FIELD(MuxOptions, zmux::MuxOptions, dvd, dvd);
SAME_FIELD(MuxOptions, zmux::MuxOptions, splitFormat, nameFormat);
SAME_FIELD(MuxOutputCallback, zmux::MuxCallbackBlock, function, callback);
SAME_FIELD(MuxOutputCallback, zmux::MuxCallbackBlock, largestChunk, unitSize);
SAME_FIELD(MuxOutputCallback, zmux::MuxCallbackBlock, context, user);
static_assert(sizeof(MuxDvdBlock) == sizeof(zmux::MuxDvdBlock), "MuxDvdBlock");
SAME_FIELD(MuxDvdBlock, zmux::MuxDvdBlock, query, startCallback);
SAME_FIELD(MuxDvdBlock, zmux::MuxDvdBlock, notify, vobuCallback);
SAME_FIELD(MuxDvdBlock, zmux::MuxDvdBlock, tableCount, subPicturePacks);
SAME_FIELD(MuxDvdBlock, zmux::MuxDvdBlock, block, rdiTemplate);
SAME_FIELD(MuxRequest, zmux::MuxRequest, streamId, streamId);
#undef SAME_FIELD

namespace {

const int kNoCard = 42;

class ZorbinLink : public DriverLink {
public:
    template <typename R = int, typename... A>
    int Call(int ordinal, A... args)
    {
        typedef int(__stdcall * Fn)(A...);
        FARPROC p = Resolve(ordinal);
        if (!p)
            return kNoCard;
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(p))(args...);
    }

    int Attach() override { return Call(84); }
    int Detach() override { return module_ ? Call(85) : 0; }
    int GetBoardCount(DrvBoardCount *b) override { return Call(87, 0, b); }
    int GetBoardInfo(DrvSession s, int board, DrvBoardInfo *b) override { return Call(86, s, board, b); }
    int OpenSession(int mode, int mask, DrvSession *out) override { return Call(26, mode, mask, out); }
    int CloseSession(DrvSession s) override { return Call(27, s, 0); }
    int AttachBoard(DrvSession s, int board, int flags, CompletionObject *c) override
    {
        return Call(57, s, board, flags, c);
    }
    int DetachBoard(DrvSession s) override { return Call(55, s); }
    int Start(DrvSession s) override { return Call(49, s, 0, 0, 0); }
    int Stop(DrvSession s) override { return Call(68, s, 0); }
    int SetMicrocodeFile(DrvSession s, const char *path) override { return Call(24, s, path); }
    int GetSessionContext(DrvSession s, int *mode, int *value) override { return Call(82, s, mode, value); }
    int SetSessionContext(DrvSession s, int mode, int value) override { return Call(83, s, mode, value); }
    int CreateCompletion(DrvSession s, int flags, CompletionObject **out) override
    {
        return Call(39, s, flags, out);
    }
    int FreeCompletion(DrvSession s, CompletionObject *c) override { return Call(53, s, c); }
    int CancelCompletion(DrvSession s, CompletionObject *c) override { return Call(3, s, c); }
    int CreateRequest(DrvSession s, int stream, RequestBlock **out, CompletionObject *c) override
    {
        return Call(41, s, stream, out, c);
    }
    int FreeRequest(DrvSession s, RequestBlock *r) override { return Call(56, s, r); }
    int GetLastRequestSerial(DrvSession s, uint32_t *serial) override { return Call(43, s, serial); }
    int SubmitRequest(DrvSession s, RequestBlock *r, CompletionObject *c) override { return Call(28, s, r, c); }
    int PostRequest(DrvSession s, RequestBlock *r, RequestBlock **link, CompletionObject *c) override
    {
        return Call(67, s, r, link, c);
    }
    int CancelRequest(DrvSession s, int stream, uint32_t serial) override { return Call(2, s, stream, serial); }
    int SetStreamEvent(DrvSession s, int stream, int bit) override { return Call(10, s, stream, bit); }
    int ClearStreamEvent(DrvSession s, int stream, int bit) override { return Call(9, s, stream, bit); }
    int StreamControl(DrvSession s, int stream, int op, int value) override
    {
        return Call(22, s, stream, op, value);
    }
    int InitBufferDescriptor(DrvSession s, int stream, BufferDescriptor *d) override
    {
        return Call(45, s, stream, d);
    }
    int ReadStream(DrvSession s, int stream, BufferDescriptor *d) override { return Call(58, s, stream, d); }
    int ReleaseData(DrvSession s, int stream, void **slot, CompletionObject *c) override
    {
        return Call(50, s, stream, slot, c);
    }
    int DataControl(DrvSession s, void *d) override { return Call(54, s, d); }
    int GetStreamStatus(DrvSession s, int stream, uint32_t *out) override { return Call(15, s, stream, out); }
    int GetCounters(DrvSession s, DrvCounterRecord *records, int count) override
    {
        DWORD done = 0, extra = 0;
        return Call(14, s, records, count, &done, &extra);
    }
    int SetVideoSettings(DrvSession s, const DrvVideoSettings *b) override { return Call(25, s, b); }
    int GetDefaultPictureParams(DrvVideoSettings *b) override { return Call(113, 0, b); }
    int SetAudioSettings(DrvSession s, const DrvAudioSettings *b) override { return Call(19, s, b); }
    int SetStreamFormat(DrvSession s, int stream, const DrvStreamFormat *b) override
    {
        return Call(80, s, stream, b);
    }
    int SetAudioEncodeParams(DrvSession s, const DrvAudioEncodeParams *b) override { return Call(18, s, b); }
    int SetVideoEncodeParams(DrvSession s, const DrvVideoEncodeParams *b) override { return Call(23, s, b); }
    int GetEncodeFrameParams(DrvSession s, DrvFrameParams *b) override { return Call(69, s, b); }
    int SetEncodeFrameParams(DrvSession s, const DrvFrameParams *b) override { return Call(70, s, b); }
    int SetEncoderRegisters(DrvSession s, int count, const DrvEncoderRegister *entries) override
    {
        DWORD done = 0;
        return Call(20, s, count, entries, &done);
    }
    int GetEncoderChipParams(DrvSession s, DrvChipParams *b) override { return Call(201, s, b); }
    int SetEncoderChipParams(DrvSession s, const DrvChipParams *b) override { return Call(202, s, b); }
    int DetectVideoInput(DrvSession s, DrvVideoSettings *b) override { return Call(71, s, b); }
    int ProbeOverlay(int a, int b, int c) override { return Call(1, a, b, c); }
    int SetOverlayWindow(DrvSession s, const CREATESTRUCTA *cs) override { return Call(21, s, cs); }
    int GetOverlayWindow(DrvSession s, HWND *out) override { return Call(13, s, out); }
    int GetOverlaySource(DrvSession s, RECT *out) override { return Call(89, s, out); }
    int SetOverlaySource(DrvSession s, const RECT *r) override { return Call(90, s, r); }
    int MuxCreate(DrvSession s, const char *path, MuxOptions *o, DrvMux *out, uint32_t *rejected) override
    {
        return Call(63, s, path, o, out, rejected);
    }
    int MuxPutData(DrvMux m, BufferDescriptor *d) override { return Call(66, m, d); }
    int MuxWaitRequestEx(DrvMux m, MuxRequest *req, BufferDescriptor *d, HANDLE stop) override
    {
        return Call(65, m, req, d, stop);
    }
    int MuxEndStream(DrvMux m, int id) override { return Call(62, m, id); }
    int MuxDestroy(DrvMux m) override { return Call(61, m); }
    int TunerSelectChannel(DrvSession s, int ch, int code, DrvTunerInfo *info, const char *text) override
    {
        return Call(101, s, ch, code, info, text);
    }
    int TunerGetChannelCount(DrvSession s, int band, int *out) override { return Call(100, s, band, out); }
    int TunerSetChannelParam(DrvSession s, const DrvTunerChannelParam *b) override { return Call(108, s, b); }
    int TunerSetAudioMode(DrvSession s, int mode) override { return Call(114, s, mode); }
    int TunerGetOverlayFrame(DrvSession s, int a) override { return Call(102, s, a); }
    int TunerSetOverlayPause(DrvSession s, int pause) override { return Call(103, s, pause); }
    int TunerAttachOverlay(DrvSession s, int a, int b) override { return Call(109, s, a, b); }
    int TunerDetachOverlay(DrvSession s, int a, int b) override { return Call(110, s, a, b); }
    int TunerSetOverlayFrameSize(DrvSession s, int size, int *prev) override { return Call(111, s, size, prev); }
    int TunerSetOverlayFrameDisp(DrvSession s, int mode, int *prev) override { return Call(112, s, mode, prev); }
    int TunerSetOverlayUpdateTime(DrvSession s, int t, int *prev) override { return Call(115, s, t, prev); }
    int TunerSetVideoConfirmInfo(DrvSession s, int a, int b) override { return Call(116, s, a, b); }
    int TunerEnumCountry(DrvSession s, int i, char *name, int size) override { return Call(105, s, i, name, size); }
    int TunerSetCurrentCountry(DrvSession s, int i) override { return Call(106, s, i); }
    int TunerGetCurrentCountry(DrvSession s, int *out) override { return Call(107, s, out); }

private:
    FARPROC Resolve(int ordinal)
    {
        if (!loaded_.load(std::memory_order_acquire)) {
            // Loading twice from two threads only adds a reference; the second handle is the same.
            HMODULE m = LoadLibraryA("Zorbin.dll");
            module_ = m;
            loaded_.store(true, std::memory_order_release);
        }
        if (!module_)
            return nullptr;
        return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
    }

    std::atomic<bool> loaded_{false};
    HMODULE module_ = nullptr;
};

std::atomic<DriverLink *> g_installed{nullptr};

}  // namespace

DriverLink *CreateZorbinLink() { return new ZorbinLink; }

DriverLink &Driver()
{
    DriverLink *d = g_installed.load(std::memory_order_acquire);
    if (d)
        return *d;
    static DriverLink *zorbin = CreateZorbinLink();
    return *zorbin;
}

void SetDriverLink(DriverLink *link) { g_installed.store(link, std::memory_order_release); }
