// Ordinal exports of the multiplexer and the MPEG header parsers.
#include "ExportGuard.h"
#include "MpegHeaders.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "ZunMux.h"
#include <map>
#include <mutex>

using namespace zorbin;

namespace {

// The session each multiplexer belongs to, so that its end clears the session's pointer.
std::mutex g_muxLock;
// Built on first use. Callers hold g_muxLock for as long as they use the map or an iterator into
// it.
std::map<CZunMux *, CVorlSession *> &MuxSessions()
{
    static std::map<CZunMux *, CVorlSession *> sessions;
    return sessions;
}

// Copies the settings as they stand at creation; later parameter changes do not reach this copy.
// The sample rate comes from the audio object, not from the parameter block.
MuxCodecSettings CodecSettings(CVorlCodec *codec)
{
    MuxCodecSettings c{};
    const VideoEncodeBlock &v = codec->Params().Video();
    const AudioEncodeBlock &a = codec->Params().Audio();
    c.videoMpegType = v.mpegType;
    c.videoBitRate = v.bitRate;
    c.maxBitRate = v.maxBitRate;
    c.vbvSize = v.vbvSize;
    c.gopM = v.m;
    c.gopN = v.n;
    c.ntsc = codec->FrontEnd().Pal() ? 0 : 1;
    c.audioLayer = a.layer;
    c.audioBitRate = a.bitRate;
    c.sampleRate = codec->Audio().SampleRate();
    return c;
}

}  // namespace

// C linkage keeps the names free of C++ decoration, and WINAPI fixes the calling convention.
#define EXPORT extern "C" int32_t WINAPI

EXPORT DrvParseAudioHeader(const void *data, uint32_t size, uint32_t *pair, AudioHeaderInfo *info)
{
    return ExportGuard([&] { return int32_t(::ParseAudioHeader(data, size, pair, info)); });
}

EXPORT DrvParseSystemHeader(const void *data, uint32_t size, uint32_t *rateBound, uint32_t *flags,
                            uint16_t *audioBound, uint16_t *videoBound, uint16_t *streamCount)
{
    return ExportGuard([&] {
        return int32_t(
            ::ParseSystemHeader(data, size, rateBound, flags, audioBound, videoBound, streamCount));
    });
}

EXPORT DrvParseVideoHeader(const void *data, uint32_t size, uint32_t *pair, VideoHeaderInfo *info)
{
    return ExportGuard([&] { return int32_t(::ParseVideoHeader(data, size, pair, info)); });
}

// The rejected bits are cleared before the argument check, so they are defined on every return.
// When creation fails, out stays null and rejected holds what Create reported.
EXPORT MuxCreate(CVorlSession *s, const char *fileName, const MuxOptions *options, CZunMux **out,
                 uint32_t *rejected)
{
    if (rejected) *rejected = 0;
    if (!s || !options || !out) return kInvalidArgument;
    *out = nullptr;
    return ExportGuard(s, kSystemFailure, [&](CVorlCodec &codec) {
        uint32_t bits = 0;
        CZunMux *mux = nullptr;
        uint32_t r = CZunMux::Create(CodecSettings(&codec), fileName, *options, &mux, &bits);
        if (rejected) *rejected = bits;
        if (r != 0) return int32_t(r);
        {
            std::lock_guard<std::mutex> hold(g_muxLock);
            MuxSessions()[mux] = s;
        }
        // Without DVD options the count is 0, which turns off the video object unit handling in
        // ParseOutput.
        s->SetMultiplexer(mux, mux->FormFlags(), options->dvd ? options->dvd->gopsPerVobu : 0);
        *out = mux;
        return int32_t(kOk);
    });
}

// The session lets go of the multiplexer before it is destroyed, so it is not left with a dangling
// pointer. The lock is released before Destroy runs, and a null mux goes straight to it.
EXPORT MuxDestroy(CZunMux *mux)
{
    return ExportGuard([&] {
        if (mux) {
            std::lock_guard<std::mutex> hold(g_muxLock);
            auto it = MuxSessions().find(mux);
            if (it != MuxSessions().end()) {
                // The session may have been given another multiplexer since, and that one must
                // stay attached.
                if (it->second->Mux() == mux) it->second->SetMultiplexer(nullptr, 0);
                MuxSessions().erase(it);
            }
        }
        // A failed write, final write or close reaches the caller.
        return int32_t(CZunMux::Destroy(mux));
    });
}

EXPORT MuxEndStream(CZunMux *mux, uint32_t id)
{
    return ExportGuard(
        [&] { return mux ? int32_t(mux->EndStream(id)) : int32_t(kInvalidArgument); });
}

// A null mux is refused here; the request, descriptor and cancel handle are passed on unchecked.
EXPORT MuxWaitRequestEx(CZunMux *mux, MuxRequest *request, ::BufferDescriptor *d, HANDLE cancel)
{
    return ExportGuard([&] {
        return mux ? int32_t(mux->WaitRequest(request, d, cancel)) : int32_t(kInvalidArgument);
    });
}

EXPORT MuxWaitRequest(CZunMux *mux, MuxRequest *request, ::BufferDescriptor *d)
{
    // Same wait, with no cancel handle to end it early.
    return MuxWaitRequestEx(mux, request, d, nullptr);
}

EXPORT MuxPutData(CZunMux *mux, ::BufferDescriptor *d)
{
    return ExportGuard([&] { return mux ? int32_t(mux->PutData(d)) : int32_t(kInvalidArgument); });
}
