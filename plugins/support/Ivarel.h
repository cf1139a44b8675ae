// Property setters of the outside Ivarel encoder, multiplexer and still-capture filters, through
// their configuration interfaces.
#pragma once
#include <windows.h>
#include <strmif.h>
#include "BlfPlugin.h"
#include <cstdint>

// The software encoder block (116 bytes), in the viewer's field order.
struct SoftwareEncoderConfig {
    int32_t VideoWidth, VideoHeight, VideoBitRate, VideoSeqHdr, VideoGOPSize, VideoSubGOPSize;
    int32_t VideoMotionVectorH, VideoMotionVectorV, VideoFormat, VideoMPEG2, VideoFrameRate,
        VideoAspectRate;
    int32_t MPEGAudioSystemLayer, MPEGAudioSamplingFreq, MPEGAudioBitRate, MPEGAudioSystemMode,
        MPEGAudioQuality;
    int32_t MuxPackSize, MuxPacketsPerPack, MuxAddPadPacket, MuxFixedPack, MuxMpeg2Mode;
    int32_t reserved[4];
    int32_t tail[3];
};
static_assert(sizeof(SoftwareEncoderConfig) == 116, "SoftwareEncoderConfig");

// The configuration interface the three Ivarel filters offer (each under its own IID).
struct IIvarelConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LONG code, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG code, LONG *value) = 0;
};

extern const IID IID_IvarelVideoEncoderConfig;  // {317DDB63-870E-11D3-9C32-00104B3801F6}
extern const IID IID_IvarelAudioEncoderConfig;  // {0CD2E142-8D60-11D3-9C32-00104B3801F6}
extern const IID IID_IvarelMultiplexerConfig;   // {317DDB64-870E-11D3-9C32-00104B3801F7}
extern const IID IID_IvSCapConfig;              // {B4ABF4A0-01BA-11D4-898C-00A0CC5211EF}

// Each returns false when the filter lacks the interface (nothing is set then).
bool SetVideoEncoderProperties(IUnknown *filter, const SoftwareEncoderConfig &c);
bool SetAudioEncoderProperties(IUnknown *filter, const SoftwareEncoderConfig &c);
bool SetMultiplexerProperties(IUnknown *filter, const SoftwareEncoderConfig &c);

// The still-capture filter's configuration, with the image block it hands out.
class IvSCapConfig {
public:
    enum Code : LONG {
        kInplace = 0x601,
        kDeinterlace = 0x602,
        kNoiseReduction = 0x603,
        kBlanking = 0x604,
        kScaling = 0x605,
        kImageSize = 0x607,
        kImageData = 0x608,
        kTempRef = 0x609,
    };
    ~IvSCapConfig() { Detach(); }
    bool Attach(IUnknown *filter);
    void Detach();
    bool IsAttached() const { return config_ != nullptr; }
    // value >= 0 sets and returns 1 on success (0 on failure); a negative value reads instead and
    // returns what was read.
    LONG Set(LONG code, LONG value);
    LONG Get(LONG code) { return Set(code, -1); }
    // The still-capture configuration in the players' order: inplace, blanking, scaling,
    // deinterlace, noise reduction, temporal reference (transform is kept, never set).
    void Apply(const StillCaptureConfig &c);
    // The current image in a block this object keeps (zero-filled, grown as needed); NULL on failure.
    void *GetImage();

private:
    IIvarelConfig *config_ = nullptr;
    HGLOBAL image_ = nullptr;
    void *locked_ = nullptr;
};

// The Ivarel Time Shift filter's control interface {BD7EA3E2-2666-11D4-B269-00A0D21825FB}:
// a ring buffer file that the multiplexed stream is written into and read back from. Positions
// are stream bytes: write (bytes written so far), read (the next byte played), oldest (the first
// byte the ring still holds).
struct IIvarelTimeShift : public IUnknown {
    // Creates the ring file folder\name of sizeKiB KiB; the other arguments are kept only.
    virtual HRESULT STDMETHODCALLTYPE OpenBuffer(BSTR folder, BSTR name, LONG sizeKiB,
                                                 LONG percent, LONG blockBytes, LONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferParameter(LONGLONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadPosition(LONGLONG *bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWritePosition(LONGLONG *bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOldestPosition(LONGLONG *bytes) = 0;
    // Moves playback to the pack at or after bytes (kept within oldest..write).
    virtual HRESULT STDMETHODCALLTYPE SetReadPosition(LONGLONG bytes, LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartReading() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
};
extern const IID IID_IvarelTimeShift;  // {BD7EA3E2-2666-11D4-B269-00A0D21825FB}
