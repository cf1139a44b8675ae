// Zorbin.dll bound by ordinal at run time. The library is loaded on the first call (never under
// the loader lock) and stays loaded for the life of the process.
#include "DriverLink.h"
#include <atomic>

namespace {

using namespace zorbin;

// The overrides pass their arguments on to one library export and return its result unchanged, so
// the order, number and types of the arguments here are the calling contract with the library. The
// compiler cannot check them against the export: a change to a method has to match what the
// library takes under that ordinal.
class ZorbinLink : public DriverLink {
public:
    // The function pointer type is built from the types deduced for the arguments, so what a
    // method passes decides what goes on the stack: a plain 0 travels as an int, a pointer as a
    // pointer. Under the 32-bit __stdcall convention the callee removes its own arguments, so one
    // too many or too few would leave the stack pointer wrong after the return.
    template <typename R = int, typename... A> int Call(Ordinal ordinal, A... args)
    {
        typedef int(__stdcall * Fn)(A...);
        FARPROC p = Resolve(ordinal);
        // A library that did not load and an ordinal it does not export both end here, so callers
        // see kNoCard like any other driver error and need no separate check for the library.
        if (!p) return kNoCard;
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(p))(args...);
    }

    int Attach() override { return Call(Ordinal::DrvAttach); }
    // Looks at module_ directly instead of going through Resolve, so a detach before the first
    // call does not load the library only to leave it again. It returns 0 then, as it also does
    // when loading failed.
    int Detach() override { return module_ ? Call(Ordinal::DrvDetach) : 0; }
    // The method has no session parameter; the export gets 0 as its first argument.
    int GetBoardCount(DrvBoardCount *b) override { return Call(Ordinal::DrvGetBoardCount, 0, b); }
    int GetBoardInfo(DrvSession s, int board, DrvBoardInfo *b) override
    {
        return Call(Ordinal::DrvGetBoardInfo, s, board, b);
    }
    int OpenSession(int mode, int mask, DrvSession *out) override
    {
        return Call(Ordinal::DrvOpenSession, mode, mask, out);
    }
    int CloseSession(DrvSession s) override { return Call(Ordinal::DrvCloseSession, s, 0); }
    int AttachBoard(DrvSession s, int board, int flags, CompletionObject *c) override
    {
        return Call(Ordinal::DrvAttachBoard, s, board, flags, c);
    }
    int DetachBoard(DrvSession s) override { return Call(Ordinal::DrvDetachBoard, s); }
    // The three zeros after the session are arguments of the export that the interface does not
    // offer to callers.
    int Start(DrvSession s) override { return Call(Ordinal::DrvStart, s, 0, 0, 0); }
    int Stop(DrvSession s) override { return Call(Ordinal::DrvStop, s, 0); }
    int SetMicrocodeFile(DrvSession s, const char *path) override
    {
        return Call(Ordinal::DrvSetMicrocodeFile, s, path);
    }
    int GetSessionContext(DrvSession s, int *mode, int *value) override
    {
        return Call(Ordinal::DrvGetSessionContext, s, mode, value);
    }
    int SetSessionContext(DrvSession s, int mode, int value) override
    {
        return Call(Ordinal::DrvSetSessionContext, s, mode, value);
    }
    int CreateCompletion(DrvSession s, int flags, CompletionObject **out) override
    {
        return Call(Ordinal::DrvCreateCompletion, s, flags, out);
    }
    int FreeCompletion(DrvSession s, CompletionObject *c) override
    {
        return Call(Ordinal::DrvFreeCompletion, s, c);
    }
    int CancelCompletion(DrvSession s, CompletionObject *c) override
    {
        return Call(Ordinal::DrvCancelCompletion, s, c);
    }
    int CreateRequest(DrvSession s, int stream, RequestBlock **out, CompletionObject *c) override
    {
        return Call(Ordinal::DrvCreateRequest, s, stream, out, c);
    }
    int FreeRequest(DrvSession s, RequestBlock *r) override
    {
        return Call(Ordinal::DrvFreeRequest, s, r);
    }
    int GetLastRequestSerial(DrvSession s, uint32_t *serial) override
    {
        return Call(Ordinal::DrvGetLastRequestSerial, s, serial);
    }
    int SubmitRequest(DrvSession s, RequestBlock *r, CompletionObject *c) override
    {
        return Call(Ordinal::DrvSubmitRequest, s, r, c);
    }
    int PostRequest(DrvSession s, RequestBlock *r, RequestBlock **link,
                    CompletionObject *c) override
    {
        return Call(Ordinal::DrvPostRequest, s, r, link, c);
    }
    int CancelRequest(DrvSession s, int stream, uint32_t serial) override
    {
        return Call(Ordinal::DrvCancelRequest, s, stream, serial);
    }
    int SetStreamEvent(DrvSession s, int stream, int bit) override
    {
        return Call(Ordinal::DrvSetStreamEvent, s, stream, bit);
    }
    int ClearStreamEvent(DrvSession s, int stream, int bit) override
    {
        return Call(Ordinal::DrvClearStreamEvent, s, stream, bit);
    }
    int StreamControl(DrvSession s, int stream, int op, int value) override
    {
        return Call(Ordinal::DrvStreamControl, s, stream, op, value);
    }
    int InitBufferDescriptor(DrvSession s, int stream, BufferDescriptor *d) override
    {
        return Call(Ordinal::DrvInitBufferDescriptor, s, stream, d);
    }
    int ReadStream(DrvSession s, int stream, BufferDescriptor *d) override
    {
        return Call(Ordinal::DrvReadStream, s, stream, d);
    }
    int ReleaseData(DrvSession s, int stream, void **slot, CompletionObject *c) override
    {
        return Call(Ordinal::DrvReleaseData, s, stream, slot, c);
    }
    int DataControl(DrvSession s, void *d) override { return Call(Ordinal::DrvDataControl, s, d); }
    int GetStreamStatus(DrvSession s, int stream, uint32_t *out) override
    {
        return Call(Ordinal::DrvGetStreamStatus, s, stream, out);
    }
    int GetCounters(DrvSession s, DrvCounterRecord *records, int count) override
    {
        // The export takes the addresses of two more result words. Both are dropped here, so the
        // caller gets the return value and the records alone.
        DWORD done = 0, extra = 0;
        return Call(Ordinal::DrvGetCounters, s, records, count, &done, &extra);
    }
    int SetVideoSettings(DrvSession s, const DrvVideoSettings *b) override
    {
        return Call(Ordinal::DrvSetVideoSettings, s, b);
    }
    int GetDefaultPictureParams(DrvVideoSettings *b) override
    {
        return Call(Ordinal::DrvGetDefaultPictureParams, 0, b);
    }
    int SetAudioSettings(DrvSession s, const AudioInputSettings *b) override
    {
        return Call(Ordinal::DrvSetAudioSettings, s, b);
    }
    int SetStreamFormat(DrvSession s, int stream, const StreamFormatBlock *b) override
    {
        return Call(Ordinal::DrvSetStreamFormat, s, stream, b);
    }
    int SetAudioEncodeParams(DrvSession s, const AudioEncodeBlock *b) override
    {
        return Call(Ordinal::DrvSetAudioEncodeParams, s, b);
    }
    int SetVideoEncodeParams(DrvSession s, const VideoEncodeBlock *b) override
    {
        return Call(Ordinal::DrvSetVideoEncodeParams, s, b);
    }
    int GetEncodeFrameParams(DrvSession s, FrameParamBlock *b) override
    {
        return Call(Ordinal::DrvGetEncodeFrameParams, s, b);
    }
    int SetEncodeFrameParams(DrvSession s, const FrameParamBlock *b) override
    {
        return Call(Ordinal::DrvSetEncodeFrameParams, s, b);
    }
    int SetEncoderRegisters(DrvSession s, int count, const EncoderCommand *entries) override
    {
        // done only gives the export a place to write to; its value is dropped.
        DWORD done = 0;
        return Call(Ordinal::DrvSetEncoderRegisters, s, count, entries, &done);
    }
    int GetEncoderChipParams(DrvSession s, LocalDecoderSettings *b) override
    {
        return Call(Ordinal::DrvGetEncoderChipParams, s, b);
    }
    int SetEncoderChipParams(DrvSession s, const LocalDecoderSettings *b) override
    {
        return Call(Ordinal::DrvSetEncoderChipParams, s, b);
    }
    int DetectVideoInput(DrvSession s, DrvVideoSettings *b) override
    {
        return Call(Ordinal::DrvDetectVideoInput, s, b);
    }
    int ProbeOverlay(int a, int b, int c) override
    {
        return Call(Ordinal::DrvProbeOverlay, a, b, c);
    }
    int SetOverlayWindow(DrvSession s, const CREATESTRUCTA *cs) override
    {
        return Call(Ordinal::DrvSetOverlayWindow, s, cs);
    }
    int GetOverlayWindow(DrvSession s, HWND *out) override
    {
        return Call(Ordinal::DrvGetOverlayWindow, s, out);
    }
    int GetOverlaySource(DrvSession s, RECT *out) override
    {
        return Call(Ordinal::DrvGetOverlaySource, s, out);
    }
    int SetOverlaySource(DrvSession s, const RECT *r) override
    {
        return Call(Ordinal::DrvSetOverlaySource, s, r);
    }
    int MuxCreate(DrvSession s, const char *path, MuxOptions *o, DrvMux *out,
                  uint32_t *rejected) override
    {
        return Call(Ordinal::MuxCreate, s, path, o, out, rejected);
    }
    // From here to MuxDestroy the handle is the one MuxCreate stored in *out, not the session.
    int MuxPutData(DrvMux m, BufferDescriptor *d) override
    {
        return Call(Ordinal::MuxPutData, m, d);
    }
    int MuxWaitRequestEx(DrvMux m, MuxRequest *req, BufferDescriptor *d, HANDLE stop) override
    {
        return Call(Ordinal::MuxWaitRequestEx, m, req, d, stop);
    }
    int MuxEndStream(DrvMux m, int id) override { return Call(Ordinal::MuxEndStream, m, id); }
    int MuxDestroy(DrvMux m) override { return Call(Ordinal::MuxDestroy, m); }
    int TunerSelectChannel(DrvSession s, int ch, int code, DrvTunerInfo *info,
                           const char *text) override
    {
        return Call(Ordinal::TunerSelectChannel, s, ch, code, info, text);
    }
    int TunerGetChannelCount(DrvSession s, int band, int *out) override
    {
        return Call(Ordinal::TunerGetChannelCount, s, band, out);
    }
    int TunerSetChannelParam(DrvSession s, const TunerChannelParam *b) override
    {
        return Call(Ordinal::TunerSetChannelParam, s, b);
    }
    int TunerSetAudioMode(DrvSession s, int mode) override
    {
        return Call(Ordinal::TunerSetAudioMode, s, mode);
    }
    int TunerGetOverlayFrame(DrvSession s, int a) override
    {
        return Call(Ordinal::TunerGetOverlayFrame, s, a);
    }
    int TunerSetOverlayPause(DrvSession s, int pause) override
    {
        return Call(Ordinal::TunerSetOverlayPause, s, pause);
    }
    int TunerAttachOverlay(DrvSession s, int a, int b) override
    {
        return Call(Ordinal::TunerAttachOverlay, s, a, b);
    }
    int TunerDetachOverlay(DrvSession s, int a, int b) override
    {
        return Call(Ordinal::TunerDetachOverlay, s, a, b);
    }
    int TunerSetOverlayFrameSize(DrvSession s, int size, int *prev) override
    {
        return Call(Ordinal::TunerSetOverlayFrameSize, s, size, prev);
    }
    int TunerSetOverlayFrameDisp(DrvSession s, int mode, int *prev) override
    {
        return Call(Ordinal::TunerSetOverlayFrameDisp, s, mode, prev);
    }
    int TunerSetOverlayUpdateTime(DrvSession s, int t, int *prev) override
    {
        return Call(Ordinal::TunerSetOverlayUpdateTime, s, t, prev);
    }
    int TunerSetVideoConfirmInfo(DrvSession s, int a, int b) override
    {
        return Call(Ordinal::TunerSetVideoConfirmInfo, s, a, b);
    }
    int TunerEnumCountry(DrvSession s, int i, char *name, int size) override
    {
        return Call(Ordinal::TunerEnumCountry, s, i, name, size);
    }
    int TunerSetCurrentCountry(DrvSession s, int i) override
    {
        return Call(Ordinal::TunerSetCurrentCountry, s, i);
    }
    int TunerGetCurrentCountry(DrvSession s, int *out) override
    {
        return Call(Ordinal::TunerGetCurrentCountry, s, out);
    }

private:
    FARPROC Resolve(Ordinal ordinal)
    {
        // The acquire load pairs with the release store below: a thread that reads true also sees
        // the module_ written before it. With a plain flag another thread could see true, still
        // read a null module_ and report a missing card.
        if (!loaded_.load(std::memory_order_acquire)) {
            // Loading twice from two threads only adds a reference; the second handle is the same.
            HMODULE m = LoadLibraryA("Zorbin.dll");
            module_ = m;
            // The flag means that a load was tried, not that it worked. After a failure module_
            // stays null, the library is not looked for again, and later calls through this object
            // keep returning kNoCard. The store has to follow the one to module_.
            loaded_.store(true, std::memory_order_release);
        }
        if (!module_) return nullptr;
        // MAKEINTRESOURCEA puts the ordinal in the low word of a pointer whose high word is zero,
        // which is how GetProcAddress tells an ordinal from a name. The lookup is repeated for
        // each call and its result is not cached.
        return GetProcAddress(module_, MAKEINTRESOURCEA(static_cast<int>(ordinal)));
    }

    std::atomic<bool> loaded_{false};
    HMODULE module_ = nullptr;
};

// Null means that the built-in Zorbin link is used. The pointer is borrowed: nothing here deletes
// the link it names.
std::atomic<DriverLink *> g_installed{nullptr};

}  // namespace

// Cheap to call: construction loads nothing, and each object made here has its own flag and module
// handle. The caller gets ownership of the object.
DriverLink *CreateZorbinLink()
{
    return new ZorbinLink;
}

// An installed link wins on each call; only without one is the built-in link used. Code that keeps
// the returned reference stays with that link even if another is installed meanwhile.
DriverLink &Driver()
{
    DriverLink *d = g_installed.load(std::memory_order_acquire);
    if (d) return *d;
    // Initialising a local static is thread-safe, so threads calling at the same time share one
    // object. It is made on the first call that finds no installed link and is never deleted,
    // which keeps the reference good for threads still running at process exit.
    static DriverLink *zorbin = CreateZorbinLink();
    return *zorbin;
}

// Null brings the built-in link back. References handed out earlier by Driver() still lead to the
// former link, so that one must outlive whatever is using it, such as a recording in progress.
void SetDriverLink(DriverLink *link)
{
    g_installed.store(link, std::memory_order_release);
}
