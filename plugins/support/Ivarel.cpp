/*
 * Hands encoder, multiplexer and still-capture settings to filters as numeric code and value pairs
 * over IIvarelConfig. The three setter functions each build a table from SoftwareEncoderConfig and
 * pass it to one helper, which holds the interface just for that call. IvSCapConfig instead keeps
 * its interface, and the image block, from Attach until Detach; its reads and writes do nothing
 * useful before Attach succeeds.
 */
#include "Ivarel.h"
#include <algorithm>

const IID IID_IvarelVideoEncoderConfig = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const IID IID_IvarelAudioEncoderConfig = {
    0x0CD2E142, 0x8D60, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const IID IID_IvarelMultiplexerConfig = {
    0x317DDB64, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const IID IID_IvSCapConfig = {
    0xB4ABF4A0, 0x01BA, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};
const IID IID_IvarelTimeShift = {
    0xBD7EA3E2, 0x2666, 0x11D4, {0xB2, 0x69, 0x00, 0xA0, 0xD2, 0x18, 0x25, 0xFB}};

namespace {

struct CodeValue {
    LONG code, value;
};

// True means the interface was found; the results of the single SetValue calls are not part of the
// answer. Pairs go out in table order.
bool Apply(IUnknown *filter, const IID &iid, const CodeValue *values, size_t count)
{
    IIvarelConfig *config = nullptr;
    if (!filter || FAILED(filter->QueryInterface(iid, reinterpret_cast<void **>(&config))) ||
        !config)
        return false;
    for (size_t i = 0; i < count; ++i) config->SetValue(values[i].code, values[i].value);
    config->Release();
    return true;
}

}  // namespace

bool SetVideoEncoderProperties(IUnknown *filter, const SoftwareEncoderConfig &c)
{
    // The bit rate goes out twice, under codes 9 and 17, and code 16 gets a constant 0.
    const CodeValue v[] = {{3, c.VideoWidth},
                           {4, c.VideoHeight},
                           {5, c.VideoFrameRate},
                           {6, c.VideoAspectRate},
                           {7, c.VideoFormat},
                           {8, c.VideoMPEG2},
                           {9, c.VideoBitRate},
                           {10, c.VideoSeqHdr},
                           {11, c.VideoGOPSize},
                           {12, c.VideoSubGOPSize},
                           {13, c.VideoMotionVectorH},
                           {14, c.VideoMotionVectorV},
                           {16, 0},
                           {17, c.VideoBitRate}};
    return Apply(filter, IID_IvarelVideoEncoderConfig, v, sizeof v / sizeof v[0]);
}

bool SetAudioEncoderProperties(IUnknown *filter, const SoftwareEncoderConfig &c)
{
    // Quality is capped at 87, so 100 is sent as 87 and 50 stays 50. std::min needs the explicit
    // LONG because int32_t and LONG are different types.
    const CodeValue v[] = {{257, c.MPEGAudioSystemLayer},
                           {261, c.MPEGAudioSamplingFreq},
                           {258, c.MPEGAudioBitRate},
                           {259, c.MPEGAudioSystemMode},
                           {260, std::min<LONG>(c.MPEGAudioQuality, 87)}};
    return Apply(filter, IID_IvarelAudioEncoderConfig, v, sizeof v / sizeof v[0]);
}

bool SetMultiplexerProperties(IUnknown *filter, const SoftwareEncoderConfig &c)
{
    const CodeValue v[] = {{513, c.MuxPackSize},
                           {514, c.MuxPacketsPerPack},
                           {516, c.MuxAddPadPacket},
                           {517, c.MuxFixedPack},
                           {515, c.MuxMpeg2Mode}};
    return Apply(filter, IID_IvarelMultiplexerConfig, v, sizeof v / sizeof v[0]);
}

bool IvSCapConfig::Attach(IUnknown *filter)
{
    // Dropping the old interface and image first lets an attached object be attached again without
    // leaking either.
    Detach();
    return filter &&
           SUCCEEDED(
               filter->QueryInterface(IID_IvSCapConfig, reinterpret_cast<void **>(&config_))) &&
           config_;
}

void IvSCapConfig::Detach()
{
    if (config_) config_->Release();
    config_ = nullptr;
    if (image_) {
        // The lock must go before GlobalFree, which fails on a locked block.
        if (locked_) GlobalUnlock(image_);
        GlobalFree(image_);
    }
    image_ = nullptr;
    locked_ = nullptr;
}

// The sign of value picks the direction, so a negative setting cannot be written. Unattached, a
// write returns 0 and a read returns -1.
LONG IvSCapConfig::Set(LONG code, LONG value)
{
    if (!config_) return value >= 0 ? 0 : -1;
    if (value >= 0) return SUCCEEDED(config_->SetValue(code, value)) ? 1 : 0;
    LONG read = -1;
    config_->GetValue(code, &read);
    return read;
}

void *IvSCapConfig::GetImage()
{
    LONG size = Get(kImageSize);
    if (!config_ || size <= 0) return nullptr;
    // The pointer from the previous call ends here, since resizing may move the block. Callers may
    // use an image until the next GetImage or Detach.
    if (image_ && locked_) {
        GlobalUnlock(image_);
        locked_ = nullptr;
    }
    if (!image_)
        image_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
    else if (GlobalSize(image_) < static_cast<SIZE_T>(size)) {
        // The result is held apart from image_, so after a failed resize image_ still owns the old
        // block.
        HGLOBAL grown =
            GlobalReAlloc(image_, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!grown) return nullptr;
        image_ = grown;
    }
    if (!image_) return nullptr;
    locked_ = GlobalLock(image_);
    if (!locked_) return nullptr;
    config_->GetValue(kImageData, static_cast<LONG *>(locked_));  // the filter fills the buffer
    return locked_;
}

// A negative field turns its Set into a read and leaves that setting unchanged.
void IvSCapConfig::Apply(const StillCaptureConfig &c)
{
    if (!config_) return;
    Set(kInplace, c.inplace);
    Set(kBlanking, c.blanking);
    Set(kScaling, c.scaling);
    Set(kDeinterlace, c.deinterlace);
    Set(kNoiseReduction, c.noiseReduction);
    Set(kTempRef, c.tempRef);
}
