/*
 * Ties one codec's parts to the board driver and routes board events to them. Attach opens the
 * device, obtains the mappings and creates the register bridge; Start needs that bridge and loads
 * the encoder, and StartEncoding comes after it. runState_ follows this: 0 detached, 1 attached, 2
 * started. Events travel through one overlapped request: ArmEventWait issues it, its completion
 * signals boardEvent_, CompleteWait collects the record and HandleEventBits hands the bits out.
 * outstanding_ counts requests not yet collected, and both DisableSource and Detach drain it.
 */
#include "VorlCodec.h"
#include "CodecOverlay.h"
#include "DriverLibraryApp.h"
#include "GeskException.h"
#include "SoftAudioEncoder.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

namespace {
const DWORD kDisableWaitMs = 1000;  // bound for an outstanding board-event wait to finish
}  // namespace

CVorlCodec::CVorlCodec(CVorlSession *session) : session_(session)
{
    // The gate is manual-reset and starts open, so it lets waits through until DisableSource
    // closes it; the other three events are auto-reset and start unsignalled.
    gate_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    requestEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    deferredEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    boardEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!gate_ || !requestEvent_ || !deferredEvent_ || !boardEvent_) throw GeskMemoryException();
    tunerUnit_.reset(new CTunerUnitLink(*this));
    frontEnd_.reset(new CVorlFrontEnd(*this));
    tuner_.reset(new CVorlTuner(*this));
    audio_.reset(new CAudioCapture(*this, session_->Mode(), session_->Option()));
    // The software encoder keeps a pointer to the audio capture for its gains, so audio_ has to be
    // created first.
    softAudio_.reset(new SoftAudioEncoder(audio_.get()));
    hostFrames_.reset(new CHostFrameEngine(*this));
    // Only mode 1 has a hardware encoder; in other modes encoder_ stays null, which is why it is
    // tested before use elsewhere.
    if (session_->Mode() == 1) {
        char path[MAX_PATH];
        // If the search finds nothing, the bare file name is kept.
        if (SearchPathA(nullptr, microcode_.c_str(), nullptr, MAX_PATH, path, nullptr))
            microcode_ = path;
        encoder_.reset(new CMpegVideoEncoder(this));
        params_.SetDefaults(frontEnd_->Standard());
    }
    overlayLink_.reset(new COverlayLink(*this));
}

CVorlCodec::~CVorlCodec()
{
    // The window goes while the card can still be told to stop painting into its surface.
    if (overlayLink_->Overlay().WindowHandle()) overlayLink_->Overlay().DestroyOverlayWindow();
    if (runState_ > 1) Stop();
    Detach();
    for (HANDLE h : {gate_, requestEvent_, deferredEvent_, boardEvent_})
        if (h) CloseHandle(h);
}

bool CVorlCodec::DeviceCall(DWORD function, const void *in, DWORD inSize, void *out, DWORD outSize)
{
    DWORD got = 0;
    if (!device_ ||
        !device_->Control(ControlCode(function), in, inSize, out, outSize, &got, nullptr))
        return false;
    // A reply of the wrong length fails the call, so callers never use a partly filled value.
    // Calls without output skip the test.
    return outSize == 0 || got == outSize;
}

int32_t CVorlCodec::Attach(uint32_t board)
{
    runState_ = 1;
    // Boards count from 1 here and from 0 in the application object.
    App().BoardFlags(board - 1, boardFlags_);
    frontEnd_->Attached(boardFlags_);
    // From here on a failure returns with the thread, device or mappings still held; Detach
    // releases whatever exists.
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (!thread_ || !SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL))
        return kSystemFailure;
    device_ = App().OpenDevice(board - 1);
    if (!device_) return kSystemFailure;
    uint32_t window = 0, dma = 0;
    if (!DeviceCall(0x801, nullptr, 0, &value801_, 4) ||
        !DeviceCall(0x803, nullptr, 0, &window, 4) || !DeviceCall(0x802, nullptr, 0, &dmaBus_, 4) ||
        !DeviceCall(0x807, nullptr, 0, &value807_, 4) || !DeviceCall(0x804, nullptr, 0, &dma, 4))
        return kSystemFailure;
    window_ = window;
    dmaMapped_ = dma;
    // The driver answered, but with a null address: reported apart from a failed call.
    if (!window_ || !dmaMapped_) return kNoMapping;
    uint32_t four = 4;
    if (!DeviceCall(0x80E, &four, 4, nullptr, 0)) return kSystemFailure;
    bridge_.reset(new CRegisterWindow(device_.get(), window_));
    audio_->Attached(dmaBus_);
    if (encoder_) encoder_->SetWindows(dmaBus_, reinterpret_cast<uint8_t *>(dmaMapped_));
    hostFrames_->CreateRing();
    int latency = ReadConfInt("LatencyTimer", 0);
    // A missing or out-of-range setting leaves the latency alone, and a refusal by the driver does
    // not fail the attach.
    if (latency >= 1 && latency <= 255) {
        uint32_t v = uint32_t(latency);
        DeviceCall(0x80F, &v, 4, nullptr, 0);
    }
    return kOk;
}

int32_t CVorlCodec::Detach()
{
    // Cleared before the events are set, so the woken thread finds the new state. Both events are
    // set because it may be waiting on either, and it is joined before the device goes away.
    runState_ = 0;
    if (thread_) {
        SetEvent(gate_);
        SetEvent(requestEvent_);
        WaitForSingleObject(thread_, INFINITE);  // the loop ends at its next wake-up
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (device_) {
        // An armed board-event wait would otherwise complete later into this object's record
        // and event, after they are gone: cancel it and collect it, each step bounded.
        while (outstanding_ > 0) {
            device_->Control(ControlCode(0x80B), nullptr, 0, nullptr, 0, nullptr, nullptr);
            WaitForSingleObject(boardEvent_, kDisableWaitMs);
            CompleteWait(false);
        }
        if (window_) {
            uint32_t w = uint32_t(window_);
            // The address is forgotten only once the driver has released the mapping.
            if (DeviceCall(0x805, &w, 4, nullptr, 0)) window_ = 0;
        }
        if (dmaMapped_) {
            uint32_t d = uint32_t(dmaMapped_);
            if (DeviceCall(0x806, &d, 4, nullptr, 0)) dmaMapped_ = 0;
        }
        hostFrames_->DropRing();
        // The bridge holds a plain pointer to the device, so it goes first.
        bridge_.reset();
        device_.reset();
    }
    return kOk;
}

int32_t CVorlCodec::Start()
{
    runState_ = 2;
    bridge_->WriteStartupSet();
    if (!delayLoops_)
        delayLoops_ = bridge_->CalibrateDelay();  // once per attach: it takes 100-200 ms
    uint8_t probe;
    // An answer at serial address 0xC6 sets a board flag; silence is not an error.
    if (bridge_->SerialRead(0xC6, &probe)) boardFlags_ |= 0x20000;
    if (!frontEnd_->LoadShadows()) return kNoAnswer;
    // Video is enabled only while the encoder is loaded; each later way out disables it again.
    int32_t r = frontEnd_->VideoEnable();
    if (r) return r;
    if (encoder_) {
        // Both failures give the video enable back before returning.
        if (!encoder_->SetMode(2)) {
            frontEnd_->VideoDisable();
            return kNoAnswer;
        }
        r = encoder_->LoadMicrocode(microcode_.c_str());
        if (r) {
            frontEnd_->VideoDisable();
            return r;
        }
    }
    frontEnd_->VideoDisable();
    return kOk;
}

int32_t CVorlCodec::Stop()
{
    runState_ = 1;
    if (encoder_ && !encoder_->SetMode(1)) return kNoAnswer;
    bridge_->WriteShutdownSet();
    // The shutdown set has just written 0 to the interrupt enables, so no source counts as enabled
    // any more.
    enabledSources_ = 0;
    return kOk;
}

// ---- Board events --------------------------------------------------------------------------

int32_t CVorlCodec::ArmEventWait(bool force)
{
    // With no interrupt enabled in 0xDC there is nothing to wait for. EnableSource passes force to
    // arm regardless of that register.
    if (!force && bridge_->Read(0xDC) == 0) return kOk;
    memset(&overlapped_, 0, sizeof overlapped_);
    overlapped_.hEvent = boardEvent_;
    DWORD got = 0;
    if (device_->Control(ControlCode(0x80A), nullptr, 0, eventRecord_, 16, &got, &overlapped_))
        return kSystemFailure;  // only a pending wait counts
    if (GetLastError() != ERROR_IO_PENDING) return kSystemFailure;
    InterlockedIncrement(&outstanding_);
    return kOk;
}

int32_t CVorlCodec::EnableSource(uint32_t stream, uint32_t bits)
{
    bool others = enabledSources_ & ~bits;
    bool all = (enabledSources_ & bits) == bits;
    enabledSources_ |= bits;
    sourceStream_ = stream;
    // Sources share one wait. With 0x2000 enabled, adding 0x400 arms nothing, since the wait
    // already running will report it too; from an empty mask a wait is armed.
    if (all || others) return kOk;
    if (ArmEventWait(true) != kOk) {
        session_->RaiseEventWord(stream, 7, 2);
        return kSystemFailure;
    }
    return kOk;
}

void CVorlCodec::DisableSource(uint32_t bits)
{
    // True when these bits were the last ones enabled. Taking 0x400 from 0x2400 leaves 0x2000, so
    // the shared wait must go on and the function returns early.
    bool inside = enabledSources_ && (enabledSources_ & ~bits) == 0;
    enabledSources_ &= ~bits;
    if (!inside) return;
    if (bits & 0x400) ResetEvent(gate_);
    // The outstanding wait normally completes within the simulator's or driver's idle
    // interval; a wait that does not is cancelled after the bound.
    while (outstanding_ > 0) {
        if (WaitForSingleObject(boardEvent_, kDisableWaitMs) != WAIT_OBJECT_0) {
            device_->Control(ControlCode(0x80B), nullptr, 0, nullptr, 0, nullptr, nullptr);
            WaitForSingleObject(boardEvent_, kDisableWaitMs);
        }
        // The record is collected but not acted on: events that arrive during the shutdown are
        // dropped. The call also lowers the count that ends this loop.
        CompleteWait(false);
    }
    device_->Control(ControlCode(0x80B), nullptr, 0, nullptr, 0, nullptr, nullptr);
    SetEvent(gate_);
}

int32_t CVorlCodec::CompleteWait(bool handle)
{
    // Keeps the count from going below zero when there was no wait to collect.
    if (InterlockedDecrement(&outstanding_) < 0) InterlockedIncrement(&outstanding_);
    DWORD bytes = 0;
    // FALSE means no blocking: a request still pending comes back as not ok.
    BOOL ok = device_->OverlappedResult(&overlapped_, &bytes, FALSE);
    if (!handle) return kOk;
    if (!ok || bytes != 16) {
        // A lost completion while host frames play: the engine may wait for its kick. It waits
        // in every state in which it still plays (running, draining, finished).
        if (encoder_ && hostFrames_->Playing() && (bridge_->Read(0x100) & 0x4000)) {
            hostFrames_->Kick();
            return kOk;
        }
        return session_->Mode() == 2 ? kNotSupported : kSystemFailure;
    }
    // Word 0 of the record is a status, where nonzero fails, and word 1 holds the event bits.
    if (eventRecord_[0] != 0) return kSystemFailure;
    return HandleEventBits(eventRecord_[1]);
}

int32_t CVorlCodec::TakeEventRecord()
{
    return CompleteWait(true);
}

// Serves the bits in a fixed order, and the first failure leaves the later ones of this record
// unserved. Bit 0x400 is also part of the 0x500 mask, so such an event runs FrameEvent and then
// OverlayTick, while 0x100 alone only ticks.
int32_t CVorlCodec::HandleEventBits(uint32_t bits)
{
    int32_t r = kOk;
    if ((bits & 0x40) && encoder_ && (r = encoder_->OnEvent()) != kOk) return r;
    if ((bits & 0x8000000) && encoder_ && (r = encoder_->DeliverChunk()) != kOk) return r;
    if ((bits & 0x2000) && (r = audio_->DeliverAudioPages()) != kOk) return r;
    if (bits & 0x10000000) hostFrames_->FrameDone();
    if (bits & 0x400) overlayLink_->FrameEvent();
    if (bits & 0x500) overlayLink_->OverlayTick();
    return kOk;
}

// ---- Encoding ------------------------------------------------------------------------------

int32_t CVorlCodec::StartEncoding(int e)
{
    int32_t r = frontEnd_->VideoEnable();
    if (r) return r;
    // Video was enabled above and stays on only if both Prepare and Run succeed; StopEncoding
    // gives it back later.
    if ((r = encoder_->Prepare(e)) != kOk) {
        frontEnd_->VideoDisable();
        return r;
    }
    if (e == 0) hostFrames_->StartOutput();
    if ((r = encoder_->Run(e)) != kOk) frontEnd_->VideoDisable();
    return r;
}

int32_t CVorlCodec::StopEncoding(int e)
{
    int32_t r = encoder_->Halt();
    if (e == 0) {
        int32_t output = hostFrames_->StopOutput();
        // The encoder's error takes precedence over the output's, but every step runs whatever
        // failed before it.
        if (r == kOk) r = output;
    }
    frontEnd_->VideoDisable();
    return r;
}

void CVorlCodec::ResetCounters()
{
    if (!encoder_) return;
    encoder_->ResetProduced();
    softAudio_->ResetFramesEncoded();
    if (CVorlDataStream *audio = session_->AudioOutput()) audio->ResetOutputTime();
}

uint32_t CVorlCodec::SoftAudioPictures() const
{
    const uint32_t rate = audio_->SampleRate();
    if (!rate || softAudio_->FramesEncoded() <= 0) return 0;
    // Converts encoded audio to elapsed pictures, rounded down: 101 frames of 1152 samples at
    // 48000 Hz last 2.424 s, which at 25 pictures per second is 60.6, so 60. The test above keeps
    // a zero rate out of the division.
    return uint32_t(double(softAudio_->FrameSamples()) / rate * softAudio_->FramesEncoded() *
                    frontEnd_->FrameRate());
}

}  // namespace zorbin
