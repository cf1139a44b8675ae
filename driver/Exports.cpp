// The ordinal interface: every export runs one operation inside the export guard and returns
// its error number. Exports that call the codec directly hold the session's lock for the call;
// requests run on the codec thread and are waited for without it.
#include "DriverLibraryApp.h"
#include "ExportGuard.h"
#include "Overlay.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <cstring>

using namespace zorbin;

namespace {

// A pointer becomes one 32-bit argument word. The conversion keeps the low 32 bits, so the address
// survives whole only in a process with 32-bit pointers.
uint32_t U(const void *p)
{
    return uint32_t(uintptr_t(p));
}

// Packs up to five argument words for the session's RunRequest; words the caller leaves out go as
// zero. The array lives in this frame and the lambda takes it by reference, which works because
// the guard runs the lambda before it returns. Results can come back through an address among the
// arguments or through out, whose size in bytes is outSize.
int32_t Post(CVorlSession *s, uint32_t stream, uint32_t type, uint32_t a1 = 0, uint32_t a2 = 0,
             uint32_t a3 = 0, uint32_t a4 = 0, uint32_t a5 = 0, void *out = nullptr,
             uint32_t outSize = 0, bool zero = false)
{
    const uint32_t args[5] = {a1, a2, a3, a4, a5};
    return ExportGuard([&] { return s->RunRequest(stream, type, args, out, outSize, zero); });
}

}  // namespace

#define EXPORT extern "C" int32_t WINAPI

// Goes to the session on the client's own thread, as do the two cancels below, rather than being
// posted as a request through Post.
EXPORT DrvCancelRequest(CVorlSession *s, uint32_t stream, uint32_t serial)
{
    return ExportGuard([&] { return s->CancelRequest(stream, serial); });
}
EXPORT DrvCancelCompletion(CVorlSession *s, CompletionObject *c)
{
    return ExportGuard([&] { return s->CancelCompletion(c); });
}
EXPORT DrvCancelAll(CVorlSession *s, uint32_t)
{
    return ExportGuard([&] { return s->CancelAll(); });
}
// Both client addresses travel as argument words and out stays null, so slots and done have to
// stay valid until RunRequest has finished waiting.
EXPORT DrvReadRegisters(CVorlSession *s, uint32_t a1, uint32_t device, uint32_t count,
                        uint32_t *slots, uint32_t *done)
{
    return Post(s, 5, kReqSerialRead, a1, device, count, U(slots), U(done));
}
EXPORT DrvWriteRegister(CVorlSession *s, uint32_t count, const uint8_t *bytes, uint32_t *out)
{
    return Post(s, 5, kReqSerialWrite, count, U(bytes), U(out));
}
EXPORT DrvSetCodecBuffer(CVorlSession *s, uint32_t count, uint32_t *pairs, uint32_t *out)
{
    return Post(s, 5, kReqReadRegisters, count, U(pairs), U(out));
}
EXPORT DrvGetCodecBuffer(CVorlSession *s, uint32_t count, uint32_t *pairs, uint32_t *out)
{
    return Post(s, 5, kReqWriteRegisters, count, U(pairs), U(out));
}
EXPORT DrvClearStreamEvent(CVorlSession *s, uint32_t stream, int32_t event)
{
    // The cast keeps the bits of a negative event: -1 travels as 0xFFFFFFFF.
    return Post(s, stream, kReqClearEvent, uint32_t(event));
}
EXPORT DrvSetStreamEvent(CVorlSession *s, uint32_t stream, int32_t event)
{
    return Post(s, stream, kReqSetEvent, uint32_t(event));
}
// The getters of parameter blocks pass the client's block as out with a fixed size, here 36 bytes,
// and set the zero flag. The size is part of the binary interface: the client's block must be at
// least that large, so it can't grow here alone.
EXPORT DrvGetAudioEncodeParams(CVorlSession *s, void *b)
{
    return Post(s, 2, kReqGetAudioEncode, 0, 0, 0, 0, 0, b, 36, true);
}
EXPORT DrvGetAudioSettings(CVorlSession *s, void *b)
{
    return Post(s, 2, kReqGetAudioSettings, 0, 0, 0, 0, 0, b, 36, true);
}
EXPORT DrvGetOverlayWindow(CVorlSession *s, uint32_t *out)
{
    int32_t r = Post(s, 1, kReqGetOverlayWindow, 0, 0, 0, 0, 0, out, 4);
    // out is written on failure too, so it must not be null, and a client that ignores the error
    // sees 0 instead of an old value.
    if (r != kOk) *out = 0;
    return r;
}
EXPORT DrvGetCounters(CVorlSession *s, DrvCounterRecord *records, uint32_t count, uint32_t *done,
                      uint32_t *largest)
{
    // The two results land in this local pair, 8 bytes, and are copied out only on success. That
    // is what makes done and largest optional; after a failure both keep their old values.
    uint32_t words[2] = {};
    int32_t r = Post(s, 4, kReqCounters, count, U(records), 0, 0, 0, words, 8);
    if (r == kOk && done) *done = words[0];
    if (r == kOk && largest) *largest = words[1];
    return r;
}
EXPORT DrvGetStreamStatus(CVorlSession *s, uint32_t stream, uint32_t *out)
{
    // The stream number goes in twice, once as the stream of the request and once as its first
    // argument word. Stream control, stream info and stream format do the same.
    return Post(s, stream, kReqStreamStatus, stream, 0, 0, 0, 0, out, 4);
}
EXPORT DrvGetVideoEncodeParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqGetVideoEncode, 0, 0, 0, 0, 0, b, 56, true);
}
EXPORT DrvGetVideoSettings(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqGetVideoSettings, 0, 0, 0, 0, 0, b, 60, true);
}
EXPORT DrvSetAudioEncodeParams(CVorlSession *s, void *b)
{
    return Post(s, 2, kReqSetAudioEncode, U(b));
}
EXPORT DrvSetAudioSettings(CVorlSession *s, void *b)
{
    return Post(s, 2, kReqSetAudioSettings, U(b));
}
EXPORT DrvSetEncoderRegisters(CVorlSession *s, uint32_t a, uint32_t b, uint32_t c)
{
    return Post(s, 1, kReqMergeEncoderCommands, a, b, c);
}
EXPORT DrvSetOverlayWindow(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqSetOverlayWindow, U(b));
}
EXPORT DrvStreamControl(CVorlSession *s, uint32_t stream, uint32_t op, uint32_t value)
{
    // Stream 9 is not posted: its control runs directly on the calling thread.
    if (stream == 9) return ExportGuard([&] { return s->StreamControlDirect(stream, op, value); });
    return Post(s, stream, kReqStreamControl, stream, op, value);
}
EXPORT DrvSetVideoEncodeParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqSetVideoEncode, U(b));
}
EXPORT DrvSetMicrocodeFile(CVorlSession *s, const char *path)
{
    return Post(s, 1, kReqSetMicrocode, U(path));
}
EXPORT DrvSetVideoSettings(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqSetVideoSettings, U(b));
}
EXPORT DrvOpenSession(uint32_t mode, uint32_t option, CVorlSession **out)
{
    return ExportGuard([&] { return CVorlSession::Open(mode, option, out); });
}
EXPORT DrvCloseSession(CVorlSession *s, uint32_t)
{
    return ExportGuard([&] {
        // Close comes first so that the check below looks at the sessions remaining after it. Its
        // result is returned whether or not the DirectDraw object is released; if Close throws,
        // the release is skipped and the guard reports the error.
        int32_t r = s->Close();
        // The DirectDraw object kept between overlays goes with the last session.
        if (!App().HasSessions()) ReleaseIdleDirectDraw();
        return r;
    });
}
EXPORT DrvSubmitRequest(CVorlSession *s, RequestBlock *r, CompletionObject *c)
{
    return ExportGuard([&] { return s->SubmitRequest(r, c); });
}
// Touches none of its arguments, yet their number matters: under WINAPI on 32-bit x86 the called
// function removes them from the stack, so a different count would unbalance the caller's stack.
EXPORT DrvReserved29(uint32_t, uint32_t, uint32_t)
{
    return ExportGuard([] { return int32_t(kNotSupported); });
}
// CreateCompletion is called as a static function, so the session argument is not used at all.
EXPORT DrvCreateCompletion(CVorlSession *, uint32_t flags, CompletionObject **out)
{
    return ExportGuard([&] { return CVorlSession::CreateCompletion(flags, out); });
}
// A data-stream call: asynchronous when the caller's completion asks for it, otherwise run on a
// temporary completion and waited for here.
static int32_t DataStreamCall(CVorlSession *s, uint32_t stream, void **slot, CompletionObject *c,
                              int32_t (CVorlDataStream::*call)(void **, CompletionObject *, bool))
{
    return ExportGuard([&] {
        CVorlDataStream *d = s->FindDataStream(stream);
        if (!d) return int32_t(kNotSupported);
        // Bits 8 to 15 of the flags decide. Flags 0x0003 leave them zero and the call is
        // asynchronous; 0x0100 makes it synchronous, as does a null completion.
        bool async = c && ((c->flags >> 8) & 0xFF) == 0;
        CompletionObject *w = c, *temp = nullptr;
        // A synchronous call gets its own completion to wait on. If that can't be created, the
        // client's completion takes its place; with none of either, nothing could carry the result
        // and the call fails below.
        if (!async && CVorlSession::CreateCompletion(0, &temp) == kOk) w = temp;
        if (!w) return int32_t(kSystemFailure);
        int32_t r = (d->*call)(slot, w, async);
        if (temp) {
            // Only kPending means the work outlives the call, and then the result is final only
            // once the event is signalled. For another return value no signal need come, so
            // waiting could hang. The completion is freed last because the result is read from it.
            if (r == kPending) {
                WaitForSingleObject(temp->event, INFINITE);
                r = temp->result;
            }
            s->FreeCompletion(temp);
        }
        return r;
    });
}
EXPORT DrvGetData(CVorlSession *s, uint32_t stream, void **slot, CompletionObject *c)
{
    return DataStreamCall(s, stream, slot, c, &CVorlDataStream::GetData);
}
EXPORT DrvCreateRequest(CVorlSession *s, uint32_t stream, RequestBlock **out, CompletionObject *c)
{
    return ExportGuard([&] { return s->CreateRequest(stream, out, c); });
}
EXPORT DrvListSessions(CVorlSession **out, uint32_t *count)
{
    return ExportGuard([&] {
        *count = App().ListSessions(out);
        return int32_t(kOk);
    });
}
EXPORT DrvGetLastRequestSerial(CVorlSession *s, uint32_t *out)
{
    return ExportGuard([&] { return s->GetLastRequestSerial(out); });
}
EXPORT DrvReserved44(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return ExportGuard([] { return int32_t(kNotSupported); });
}
EXPORT DrvInitBufferDescriptor(CVorlSession *s, uint32_t stream, BufferDescriptor *d)
{
    return ExportGuard([&] {
        // Fields not assigned here keep what they held, length among them; DrvReadStream clears
        // that one itself.
        d->header = {kKindBufferDescriptor, 1, 120};
        d->stream = stream;
        d->flags = 0;
        d->pts = d->dts = kNoTimeStamp;
        d->sizeCount = 0;
        d->serial = 0;
        // Stream 0 selects all three streams, 12 selects only itself, and a number such as 7
        // flushes nothing but still gives kOk. A selected stream without a data-stream object is
        // skipped.
        for (uint32_t n : {6u, 12u, 16u})
            if (stream == 0 || stream == n)
                if (CVorlDataStream *ds = s->FindDataStream(n)) ds->FlushOncePerRun();
        return int32_t(kOk);
    });
}
EXPORT DrvStart(CVorlSession *s, uint32_t, uint32_t, uint32_t flags)
{
    // The codec reference is unnamed because Start is called on the session; this form of the
    // guard is still needed, as the plain form would run Start without the session's lock. DrvStop
    // follows the same pattern.
    return ExportGuard(s, kSystemFailure, [&](CVorlCodec &) { return s->Start(flags); });
}
EXPORT DrvReleaseData(CVorlSession *s, uint32_t stream, void **slot, CompletionObject *c)
{
    return DataStreamCall(s, stream, slot, c, &CVorlDataStream::ReleaseData);
}
EXPORT DrvGetCompletedRequest(CVorlSession *s, uint32_t stream, RequestBlock **slot,
                              CompletionObject *c)
{
    return ExportGuard([&] { return s->GetCompletedRequest(stream, slot, c); });
}
EXPORT DrvFreeCompletion(CVorlSession *s, CompletionObject *c)
{
    return ExportGuard([&] { return s->FreeCompletion(c); });
}
EXPORT DrvDataControl(CVorlSession *s, BufferDescriptor *d)
{
    return ExportGuard([&] {
        // The descriptor names its own stream, so d->stream must be set before the call. A number
        // with no data-stream object gives kNotSupported.
        CVorlDataStream *ds = s->FindDataStream(d->stream);
        return ds ? ds->DataControl(d) : int32_t(kNotSupported);
    });
}
EXPORT DrvDetachBoard(CVorlSession *s)
{
    return ExportGuard([&] { return s->DetachBoard(); });
}
EXPORT DrvFreeRequest(CVorlSession *s, RequestBlock *r)
{
    return ExportGuard([&] { return s->FreeRequest(r); });
}
EXPORT DrvAttachBoard(CVorlSession *s, uint32_t board, uint32_t flags, CompletionObject *c)
{
    return ExportGuard([&] { return s->AttachBoard(board, flags, c); });
}
EXPORT DrvDataRequest(CVorlSession *s, BufferDescriptor *d)
{
    return ExportGuard([&] {
        CVorlDataStream *ds = s->FindDataStream(d->stream);
        return ds ? ds->DataRequest(d) : int32_t(kNotSupported);
    });
}
EXPORT DrvReadStream(CVorlSession *s, uint32_t stream, BufferDescriptor *d)
{
    return ExportGuard([&] {
        // The stream number has to be stored before DrvDataRequest, which finds the data stream
        // through the descriptor. Time stamps, length, size count and serial are reset so that
        // nothing from an earlier read survives; header and flags are kept, so the descriptor must
        // have been initialised before.
        d->stream = stream;
        d->pts = d->dts = kNoTimeStamp;
        d->length = 0;
        d->sizeCount = 0;
        d->serial = 0;
        // This enters a second guard inside the first. The inner one has already turned a failure
        // into an error number, which the outer one just passes on.
        return DrvDataRequest(s, d);
    });
}
EXPORT DrvQueueRequest(CVorlSession *s, RequestBlock *r)
{
    return ExportGuard([&] { return s->QueueRequest(r); });
}
EXPORT DrvPostRequest(CVorlSession *s, RequestBlock *r, RequestBlock **slot, CompletionObject *c)
{
    return ExportGuard([&] { return s->PostRequest(r, slot, c); });
}
EXPORT DrvStop(CVorlSession *s, uint32_t flags)
{
    return ExportGuard(s, kSystemFailure, [&](CVorlCodec &) { return s->Stop(flags); });
}
EXPORT DrvGetEncodeFrameParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqGetFrameParams, 0, 0, 0, 0, 0, b, 28, true);
}
EXPORT DrvSetEncodeFrameParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqSetFrameParams, U(b));
}
EXPORT DrvDetectVideoInput(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqDetectInput, 0, 0, 0, 0, 0, b, 60, true);
}
EXPORT DrvReserved74(uint32_t, uint32_t)
{
    return ExportGuard([] { return int32_t(kNotSupported); });
}
EXPORT DrvGetEncoderRegisters(CVorlSession *s, uint32_t a, uint32_t b, uint32_t c)
{
    return Post(s, 1, kReqReadEncoderRegisters, a, b, c);
}
EXPORT DrvGetStreamInfo(CVorlSession *s, uint32_t stream, void *out)
{
    return Post(s, stream, kReqStreamInfo, stream, 0, 0, 0, 0, out, 16);
}
EXPORT DrvSetStreamFormat(CVorlSession *s, uint32_t stream, void *b)
{
    return Post(s, stream, kReqSetStreamFormat, stream, U(b));
}
EXPORT DrvGetSessionContext(CVorlSession *s, uint32_t *mode, uint32_t *value)
{
    return ExportGuard([&] { return s->GetContext(mode, value); });
}
EXPORT DrvSetSessionContext(CVorlSession *s, uint32_t, uint32_t value)
{
    return ExportGuard([&] { return s->SetContext(value); });
}
EXPORT DrvAttach()
{
    return ExportGuard([] { return App().Attach(); });
}
EXPORT DrvDetach()
{
    return ExportGuard([] { return App().Detach(); });
}
EXPORT DrvGetBoardInfo(uint32_t, uint32_t board, DrvBoardInfo *b)
{
    // Board queries go to the library object, so they need no session, and the first parameter is
    // ignored.
    return ExportGuard([&] { return App().GetBoardInfo(board, b); });
}
EXPORT DrvGetBoardCount(uint32_t, DrvBoardCount *b)
{
    return ExportGuard([&] { return App().GetBoardCount(b); });
}
EXPORT DrvGetAudioLevels(CVorlSession *s, int16_t *left, int16_t *right)
{
    int16_t levels[2];
    // The 4 bytes are two 16-bit levels, left first. The array has no initial value, so it is read
    // only after kOk; on failure left and right stay untouched.
    int32_t r = Post(s, 2, kReqAudioLevels, 0, 0, 0, 0, 0, levels, 4);
    if (r == kOk) {
        *left = levels[0];
        *right = levels[1];
    }
    return r;
}
EXPORT DrvGetOverlaySource(CVorlSession *s, int32_t *rect)
{
    int32_t r = Post(s, 1, kReqGetOverlaySource, 0, 0, 0, 0, 0, rect, 16);
    // Unlike the audio levels, a failed request clears the output: all four 32-bit values become
    // 0, overwriting whatever the client had there.
    if (r != kOk) memset(rect, 0, 16);
    return r;
}
EXPORT DrvSetOverlaySource(CVorlSession *s, int32_t *rect)
{
    return Post(s, 1, kReqSetOverlaySource, U(rect));
}
EXPORT DrvReserved91(CVorlSession *s, uint32_t a, uint32_t b, uint32_t c)
{
    // Unlike the other reserved exports, this one posts a real request, so its answer comes from
    // the codec thread.
    return Post(s, 5, kReqReserved25, a, b, c);
}
EXPORT TunerSetOverlayPause(CVorlSession *s, uint32_t pause)
{
    return ExportGuard(s, kSystemFailure,
                       [&](CVorlCodec &c) { return c.OverlayLink().PauseOverlay(pause); });
}
EXPORT DrvReserved104(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return ExportGuard([] { return int32_t(kNotSupported); });
}
// w is both input and output. Bits 0 and 1 of w[0] must be set, since w[1] and w[2] are the
// inputs; each further bit asks for one default, and words not asked for stay unchanged. With w[0]
// = 0x2B, w[1] = 3 and w[2] = 8, w[4] becomes 67 and w[6] becomes 63. Without bit 0 or bit 1
// nothing is written.
EXPORT DrvGetDefaultPictureParams(uint32_t, uint32_t *w)
{
    return ExportGuard([&] {
        if (!(w[0] & 1) || !(w[0] & 2)) return int32_t(kInvalidArgument);
        if (w[0] & 0x4) w[3] = 128;
        if (w[0] & 0x8) w[4] = w[1] == 3 ? 67 : 68;
        if (w[0] & 0x10) w[5] = 0;
        if (w[0] & 0x20) w[6] = w[2] == 8 ? 63 : 64;
        if (w[0] & 0x1000) w[7] = 0;
        if (w[0] & 0x2000) w[8] = 0;
        return int32_t(kOk);
    });
}
// Ignores its arguments but reports kOk, where the unsupported ordinals report kNotSupported, so a
// client that checks the result carries on.
EXPORT TunerSetVideoConfirmInfo(uint32_t, uint32_t, uint32_t)
{
    return ExportGuard([] { return int32_t(kOk); });
}
EXPORT DrvGetEncoderChipParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqGetLocalDecoder, 0, 0, 0, 0, 0, b, 32, true);
}
EXPORT DrvSetEncoderChipParams(CVorlSession *s, void *b)
{
    return Post(s, 1, kReqSetLocalDecoder, U(b));
}

// A second entry with the same behaviour; forwarding keeps the two from drifting apart.
EXPORT DrvReleaseData51(CVorlSession *s, uint32_t stream, void **slot, CompletionObject *c)
{
    return DrvReleaseData(s, stream, slot, c);
}
EXPORT DrvReserved75(uint32_t a, uint32_t b)
{
    return DrvReserved74(a, b);
}
EXPORT DrvReserved117(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    return DrvReserved104(a, b, c, d, e);
}
