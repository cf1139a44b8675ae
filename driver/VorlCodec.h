// The hardware object of one attached board: its kernel device, register window and DMA
// buffer, the time-critical codec thread with its request dispatcher, board events and the
// encoder. The rest of the board's functions are parts the codec owns, each with its own
// state and lock (codec/): the front end, the tuner, audio capture, the host frame engine,
// the overlay link and the external tuner unit's link.
#pragma once
#include "AudioCapture.h"
#include "CodecRecords.h"
#include "EncodeParams.h"
#include "HostFrameEngine.h"
#include "KernelDevice.h"
#include "MpegVideoEncoder.h"
#include "OverlayLink.h"
#include "RegisterWindow.h"
#include "TunerUnitLink.h"
#include "VorlFrontEnd.h"
#include "VorlTuner.h"
#include "ZorbinInterface.h"
#include <memory>
#include <string>

namespace zorbin {

class CVorlSession;
class SoftAudioEncoder;

class CVorlCodec {
public:
    explicit CVorlCodec(CVorlSession *session);
    ~CVorlCodec();

    int32_t Attach(uint32_t board);  // board from 1
    int32_t Detach();
    int32_t Start();
    int32_t Stop();

    // Codec thread (its loop and the dispatcher live in CodecThread.cpp).
    void WakeRequests() { SetEvent(requestEvent_); }
    void SignalDeferred() { SetEvent(deferredEvent_); }
    int32_t Dispatch(RequestBlock *r);
    int32_t RunState() const { return runState_; }
    bool Live() const { return runState_ >= 2; }
    void AddRunState(int32_t delta) { InterlockedExchangeAdd(&runState_, delta); }

    // Board events.
    int32_t EnableSource(uint32_t stream, uint32_t bits);
    void DisableSource(uint32_t bits);
    int32_t TakeEventRecord();  // intake of a completed 0x80A, then its bits
    int32_t ArmEventWait(bool force);

    // Encoding (session forwards).
    int32_t StartEncoding(int e);
    int32_t StopEncoding(int e);
    void ResetCounters();
    // The software audio path's encoded frames as a time in pictures (truncated); 0 without a rate.
    uint32_t SoftAudioPictures() const;

    // One control code of the board's kernel device; false without a device or on a short answer.
    bool DeviceCall(DWORD function, const void *in, DWORD inSize, void *out, DWORD outSize);
    bool HasDevice() const { return device_ != nullptr; }

    // The parts.
    CVorlFrontEnd &FrontEnd() { return *frontEnd_; }
    const CVorlFrontEnd &FrontEnd() const { return *frontEnd_; }
    CVorlTuner &Tuner() { return *tuner_; }
    CAudioCapture &Audio() { return *audio_; }
    const CAudioCapture &Audio() const { return *audio_; }
    CHostFrameEngine &HostFrames() { return *hostFrames_; }
    COverlayLink &OverlayLink() { return *overlayLink_; }
    CTunerUnitLink &TunerUnit() { return *tunerUnit_; }

    CRegisterWindow &Bridge() { return *bridge_; }
    bool HasBridge() const { return bridge_ != nullptr; }
    CEncodeParams &Params() { return params_; }
    CMpegVideoEncoder *Encoder() { return encoder_.get(); }
    SoftAudioEncoder *SoftAudio() { return softAudio_.get(); }
    CVorlSession *Session() const { return session_; }
    uint32_t BoardFlags() const { return boardFlags_; }
    // The board's common buffer: mapped address and bus address.
    uint8_t *CommonBuffer() const { return reinterpret_cast<uint8_t *>(dmaMapped_); }
    uint32_t CommonBufferBus() const { return dmaBus_; }

private:
    static DWORD WINAPI ThreadMain(void *self);
    void ThreadLoop();
    void RunRequests(bool ready);
    int32_t CompleteWait(bool handle);
    int32_t HandleEventBits(uint32_t bits);
    int32_t Counters(RequestBlock *r);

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

    std::string microcode_ = "v3ub32.ve3";
    std::unique_ptr<CMpegVideoEncoder> encoder_;
    CEncodeParams params_;

    std::unique_ptr<CTunerUnitLink> tunerUnit_;
    std::unique_ptr<CVorlFrontEnd> frontEnd_;
    std::unique_ptr<CVorlTuner> tuner_;
    std::unique_ptr<CAudioCapture> audio_;
    std::unique_ptr<SoftAudioEncoder> softAudio_;
    std::unique_ptr<CHostFrameEngine> hostFrames_;
    std::unique_ptr<COverlayLink> overlayLink_;
};

} // namespace zorbin
