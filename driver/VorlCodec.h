// The hardware object of one attached board: its kernel device, register window and DMA
// buffer, the time-critical codec thread with its request dispatcher, board events, capture
// reference counts and the stored settings.
#pragma once
#include "EncodeParams.h"
#include "HostFrames.h"
#include "KernelDevice.h"
#include "MpegVideoEncoder.h"
#include "RegisterWindow.h"
#include "TunerChannelTable.h"
#include "ZorbinInterface.h"
#include <memory>
#include <string>

class CCodecOverlay;
class IOverlayCodec;

namespace zorbin {

class CVorlSession;
class SoftAudioEncoder;

// Arguments of the video port set-up that the overlay runs (bus address, bytes, pixels).
struct VideoPortParams {
    uint32_t surfaceBus;    // A
    uint32_t pitch;         // P, bytes
    uint32_t bytesPerPixel; // not used
    uint32_t format;        // F, pixel format word
    uint32_t left;          // L, horizontal start
    uint32_t firstLine;     // h0
    uint32_t unused[2];
    uint32_t width, height; // W, H: destination
};

class CVorlCodec {
public:
    explicit CVorlCodec(CVorlSession *session);
    ~CVorlCodec();

    int32_t Attach(uint32_t board);  // board from 1
    int32_t Detach();
    int32_t Start();
    int32_t Stop();
    int32_t FieldSyncEnable();

    // Codec thread (its loop and the dispatcher live in CodecThread.cpp).
    void WakeRequests() { SetEvent(requestEvent_); }
    void SignalDeferred() { SetEvent(deferredEvent_); }
    int32_t Dispatch(RequestBlock *r);
    int32_t RunState() const { return runState_; }
    void AddRunState(int32_t delta) { InterlockedExchangeAdd(&runState_, delta); }

    // Board events.
    int32_t EnableSource(uint32_t stream, uint32_t bits);
    void DisableSource(uint32_t bits);
    int32_t TakeEventRecord();  // intake of a completed 0x80A, then its bits
    int32_t ArmEventWait(bool force);

    // Encoding and capture (session forwards).
    int32_t StartEncoding(int e);
    int32_t StopEncoding(int e);
    void ResetCounters();
    int32_t VideoCaptureOn();
    void VideoCaptureOff();
    int32_t StartAudioCapture(bool flag);
    int32_t StopAudioCapture(bool flag);
    int32_t CountedAudioStart();
    void CountedAudioStop();
    // Gain words of the PCM pass-through: left factor, right factor, percentage.
    void AudioGains(int32_t &left, int32_t &right, uint32_t &percentage) const
    {
        left = audio_.leftFactor;
        right = audio_.rightFactor;
        percentage = audio_.percentage;
    }
    uint32_t SampleRate() const { return audio_.sampleRate; }

    // Front end (video input control).
    int32_t VideoEnable();
    void VideoDisable();
    int32_t SetVideoSettings(const DrvVideoSettings &s);
    int32_t DetectVideoInput(uint32_t out[15]);
    // Request 0x101: the MN673794 switches and the tuner-unit switch.
    int32_t SetLocalDecoderSettings(const LocalDecoderSettings &s);
    int32_t DetectDecoderInput(uint32_t out[15]);
    // The MN673794 register set of a standard with the settings block and the ini overrides.
    void LoadDecoderRegisters(uint32_t standard);
    const DecoderRegister *DecoderRegisters() const { return mnSet_; }

    // Tuner: channel selection from the built-in tables, audio processor mode, country word.
    int32_t SelectChannel(int32_t channel, uint32_t flags, DrvTunerInfo *info, const char *text);
    int32_t GetChannelCount(uint32_t band, uint32_t *count);
    int32_t SetChannelFineTune(const uint32_t block[4]);
    int32_t SetAudioMode(uint32_t flags);
    void SetCountry(uint32_t index) { country_ = index; }
    uint32_t Country() const { return country_; }
    uint8_t TunerAddress() const { return pll_[0]; }

    // Video port for the overlay; pause returns the previous state, 1 while detached, -1 on a
    // missing frame event.
    int32_t SetupVideoPort(const VideoPortParams &v);
    int32_t StopVideoPort();
    int32_t PauseOverlay(uint32_t pause);
    // Written by the overlay before it sets the video port up.
    void SetOverlayMode(uint32_t controlWord, uint32_t bufferDistance, uint32_t interlace, uint32_t frameSizeMode)
    {
        videoPortControl_ = controlWord;
        overlayBufferDistance_ = bufferDistance;
        overlayInterlace_ = interlace;
        overlayFrameSizeMode_ = frameSizeMode;
    }

    // The overlay window and its DirectDraw overlay (CodecOverlayLink.cpp).
    CCodecOverlay &Overlay() { return *overlay_; }
    int32_t OverlayTick();
    // Takes the detached flag over from the overlay before a video port call.
    void SyncOverlayDetached();

    // The external tuner unit, each call holding it only for its length (TunerUnitLink.cpp);
    // false (audio status -1) when the unit is not present and powered.
    bool TunerUnitInput(uint32_t input);
    bool TunerUnitTune(long channel, uint32_t bandFlags);
    bool TunerUnitAudioMode(uint32_t flags);
    bool TunerUnitPresent();
    bool TunerUnitSwitch();  // property 0x6000000 := the tuner-unit switch
    int32_t TunerUnitAudioStatus();

    // Host frame engine (CodecHostFrames.cpp): frames of stream 7 played to the encoder.
    const HostFrameGeometry &HostGeometry() const { return hostGeometry_; }
    void DescribeFrameRecord(uint32_t k, FrameBufferRecord *r);
    uint32_t HostFrameIndex(const FrameBufferRecord *r) const
    {
        return (r->busAddress - dmaBus_ - kHostFrameOffset) / kHostFrameStride;
    }
    int32_t QueueHostFrame(FrameBufferRecord *r);
    // A client stop of stream 7: true when the ring drains by itself (the stop then waits).
    bool DrainHostFrames();
    int HostRingState() const { return hostRing_ ? hostRing_->State() : CHostFrameRing::kIdle; }
    // Standard (line pitch from the ini) and field order; both describe stream 7's frames again.
    void SetHostStandard(bool pal);
    void SetHostFieldOrder(bool secondFieldFirst);

    CRegisterWindow &Bridge() { return *bridge_; }
    CEncodeParams &Params() { return params_; }
    CMpegVideoEncoder *Encoder() { return encoder_.get(); }
    SoftAudioEncoder *SoftAudio() { return softAudio_.get(); }
    CVorlSession *Session() const { return session_; }
    uint32_t BoardFlags() const { return boardFlags_; }
    bool Pal() const { return video_.standard != 1; }
    double FrameRate() const { return Pal() ? 25.0 : 29.97; }
    uint16_t Local3C() const { return shadow3C_; }
    // The board's common buffer: mapped address and bus address.
    uint8_t *CommonBuffer() const { return reinterpret_cast<uint8_t *>(dmaMapped_); }
    uint32_t CommonBufferBus() const { return dmaBus_; }

private:
    class OverlayLink;
    void CreateOverlay();
    static DWORD WINAPI ThreadMain(void *self);
    void ThreadLoop();
    void RunRequests(bool ready);
    bool DeviceCall(DWORD function, const void *in, DWORD inSize, void *out, DWORD outSize);
    int32_t CompleteWait(bool handle);
    int32_t HandleEventBits(uint32_t bits);
    int32_t Counters(RequestBlock *r);
    int32_t DeliverAudioPages();
    void AudioLevels(uint8_t *out);
    bool AudioInputEnable(bool on);
    int32_t SetAudioSettings(const AudioInputSettings &s);
    bool WriteDecoder(uint8_t reg, uint8_t value);
    bool WriteShadow(uint32_t reg, uint16_t &shadow, uint16_t value);

    CVorlSession *session_;
    volatile LONG runState_ = 0;
    HANDLE gate_ = nullptr, requestEvent_ = nullptr, deferredEvent_ = nullptr, boardEvent_ = nullptr;
    HANDLE thread_ = nullptr;

    // Board-event wait.
    OVERLAPPED overlapped_{};
    volatile LONG outstanding_ = 0;  // armed 0x80A waits; a disabling caller's thread also completes them
    uint32_t eventRecord_[4] = {};
    uint32_t enabledSources_ = 0;
    uint32_t sourceStream_ = 1;

    uint32_t boardFlags_ = 0;
    DevicePtr device_;
    uint32_t value801_ = 0, dmaBus_ = 0, value807_ = 0;
    uintptr_t window_ = 0, dmaMapped_ = 0;
    std::unique_ptr<CRegisterWindow> bridge_;
    uint32_t delayLoops_ = 0;  // busy-loop iterations per microsecond, 0 until calibrated
    uint16_t shadow3C_ = 0, shadow4C_ = 0;

    DrvVideoSettings video_{};
    uint32_t videoEnables_ = 0;
    uint8_t decoderImage_[192][4] = {};
    DecoderRegister mnSet_[17] = {};
    LocalDecoderSettings mnSettings_{0x3F, 0, 1, 0x6108, 0x09C8, 0, 1, {0, 0}};
    uint16_t audioProcessorMode_ = 0x84;
    AudioInputSettings audio_{};
    uint16_t audioWords_[4] = {0x01FF, 0x03FF, 0x0520, 0x0609};
    uint32_t overlaySource_[4] = {};
    uint32_t videoPortControl_ = 0;      // bit 0 YUY2 order; bit 3 (pause) added by the pause
    uint32_t overlayBufferDistance_ = 0, overlayInterlace_ = 0, overlayFrameSizeMode_ = 0;
    uint32_t overlayDetached_ = 0;
    HANDLE frameEvent_ = nullptr;        // set at each video port frame event (0x400)
    uint8_t overlayBlock_[48] = {};
    uint32_t videoCaptures_ = 0;
    uint32_t audioCaptures_ = 0, audioInputEnables_ = 0, audioDmaEnables_ = 0;
    // Audio capture ring: bus addresses; 8 KB pages.
    uint32_t ringStart_ = 0, ringEnd_ = 0, ringPosition_ = 0;
    bool ringAligned_ = false, ringStarted_ = false;
    int16_t levels_[2] = {};

    std::unique_ptr<IOverlayCodec> overlayLink_;
    std::unique_ptr<CCodecOverlay> overlay_;

    std::string microcode_ = "v3ub32.ve3";
    std::unique_ptr<CMpegVideoEncoder> encoder_;
    CEncodeParams params_;
    std::unique_ptr<SoftAudioEncoder> softAudio_;

    // Host frame engine.
    void CreateHostRing();
    void HostFrameDone();
    void KickHostFrames();
    int32_t StopHostFrameOutput();
    void RedescribeHostFrames();
    HostFrameGeometry hostGeometry_;
    std::unique_ptr<CHostFrameRing> hostRing_;

    // Tuner.
    bool SendAudioMode();
    bool TuneSequence(const uint8_t pll[5], uint32_t flags);
    bool SignalLocked();
    void TunerInputSequence();
    // Picture offsets of the "TREL" setting, by board, tuner chip and input.
    struct PictureOffsets {
        int32_t brightness, contrast, hue, saturation, step;
    };
    PictureOffsets TrelOffsets(bool &ok);
    bool ApplyPicture(uint32_t mask);
    // The overlay caption of the current input: "COM", "S-VIDEO", or the channel's caption and text.
    void ShowInputCaption();
    bool DecoderLocked();
    bool ReadDecoderStatus(uint16_t reg, uint16_t *value);
    CriticalSection tunerLock_;  // channel tables and the tuner's messages
    CTunerChannelTable channels_;
    uint32_t country_ = 0;
    uint8_t pll_[5] = {};        // last synthesizer message; its address byte is 0 until probed
    std::string channelCaption_, channelText_;
};

} // namespace zorbin
