#include "VorlCodec.h"
#include "DriverLibraryApp.h"
#include "VorlSession.h"
#include "GeskException.h"
#include "SoftAudioEncoder.h"
#include "CodecOverlay.h"
#include <cstdio>
#include <cstring>

namespace zorbin {

namespace {
const DWORD kDisableWaitMs = 1000;  // bound for an outstanding board-event wait to finish

// Initial serial-bus decoder register image: {register, value} for device 0x42.
const uint8_t kDecoderImage[][2] = {{0x00, 0x00}, {0x01, 0x08}, {0x02, 0xC0}, {0x03, 0x14},
    {0x04, 0x69}, {0x05, 0x80}, {0x06, 0xEB}, {0x07, 0xE0}, {0x08, 0x78}, {0x09, 0x40},
    {0x0A, 0x80}, {0x0B, 0x44}, {0x0C, 0x40}, {0x0D, 0x00}, {0x0E, 0xC9}, {0x0F, 0x2A},
    {0x10, 0x0E}, {0x11, 0x00}, {0x12, 0xC8}, {0x13, 0x00}, {0x14, 0x00}, {0x15, 0x00},
    {0x16, 0x00}, {0x17, 0xC0}, {0x18, 0x40}, {0x19, 0x80}, {0x80, 0x10}, {0x83, 0x00},
    {0x84, 0xA0}, {0x85, 0x10}, {0x86, 0x45}, {0x87, 0x01}, {0x90, 0x00}, {0x91, 0x08},
    {0x92, 0x00}, {0x93, 0x00}, {0x94, 0x02}, {0x95, 0x00}, {0x96, 0xD0}, {0x97, 0x02},
    {0x98, 0x00}, {0x99, 0x00}, {0x9A, 0x06}, {0x9B, 0x01}, {0x9C, 0xD0}, {0x9D, 0x02},
    {0x9E, 0x06}, {0x9F, 0x01}, {0xA0, 0x01}, {0xA1, 0x00}, {0xA2, 0x00}, {0xA4, 0x80},
    {0xA5, 0x40}, {0xA6, 0x40}, {0xA8, 0x00}, {0xA9, 0x04}, {0xAA, 0x00}, {0xAC, 0x00},
    {0xAD, 0x02}, {0xAE, 0x00}, {0xB0, 0x00}, {0xB1, 0x04}, {0xB2, 0x00}, {0xB3, 0x04},
    {0xB4, 0x00}, {0xB8, 0x00}, {0xB9, 0x00}, {0xBA, 0x00}, {0xBB, 0x00}, {0xBC, 0x00},
    {0xBD, 0x00}, {0xBE, 0x00}, {0xBF, 0x00}};
} // namespace

CVorlCodec::CVorlCodec(CVorlSession *session) : session_(session)
{
    gate_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    requestEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    deferredEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    boardEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    frameEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!gate_ || !requestEvent_ || !deferredEvent_ || !boardEvent_ || !frameEvent_)
        throw GeskMemoryException();
    softAudio_.reset(new SoftAudioEncoder(this));
    if (session_->Mode() == 1) {
        char path[MAX_PATH];
        if (SearchPathA(nullptr, microcode_.c_str(), nullptr, MAX_PATH, path, nullptr))
            microcode_ = path;
        encoder_.reset(new CMpegVideoEncoder(this));
    }
    video_ = DrvVideoSettings{0x3FFF, 1, 5, 128, 68, 0, 64, 1, 124, 62, 72, 1, 0, 0, 0};
    for (const auto &e : kDecoderImage) {
        decoderImage_[e[0]][0] = 0x42;
        decoderImage_[e[0]][1] = e[0];
        decoderImage_[e[0]][2] = e[1];
    }
    uint32_t flagByte = session_->Option() & 0xFF;
    uint32_t select = ((session_->Mode() == 7 || (flagByte & 0x4)) && (flagByte & 0x2)) ? 1 : 0;
    audio_ = AudioInputSettings{0x7F, 44100, select, 0, 255, 255, 1, 1, 100};
    LoadDecoderRegisters(video_.standard);
    if (encoder_)
        params_.SetDefaults(video_.standard);
    CreateOverlay();
}

CVorlCodec::~CVorlCodec()
{
    // The window goes while the card can still be told to stop painting into its surface.
    if (overlay_->WindowHandle())
        overlay_->DestroyOverlayWindow();
    if (runState_ > 1)
        Stop();
    Detach();
    for (HANDLE h : {gate_, requestEvent_, deferredEvent_, boardEvent_, frameEvent_})
        if (h)
            CloseHandle(h);
}

bool CVorlCodec::DeviceCall(DWORD function, const void *in, DWORD inSize, void *out, DWORD outSize)
{
    DWORD got = 0;
    if (!device_->Control(ControlCode(function), in, inSize, out, outSize, &got, nullptr))
        return false;
    return outSize == 0 || got == outSize;
}

int32_t CVorlCodec::Attach(uint32_t board)
{
    runState_ = 1;
    App().BoardFlags(board - 1, boardFlags_);
    if (boardFlags_ & 0x2000) {
        mnSettings_.inUse = 1;
        video_.hue = 0;
        video_.saturation = 16;
        video_.mask &= ~0x300Cu;
    }
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (!thread_ || !SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL))
        return kSystemFailure;
    device_ = App().OpenDevice(board - 1);
    if (!device_)
        return kSystemFailure;
    uint32_t window = 0, dma = 0;
    if (!DeviceCall(0x801, nullptr, 0, &value801_, 4) || !DeviceCall(0x803, nullptr, 0, &window, 4) ||
        !DeviceCall(0x802, nullptr, 0, &dmaBus_, 4) || !DeviceCall(0x807, nullptr, 0, &value807_, 4) ||
        !DeviceCall(0x804, nullptr, 0, &dma, 4))
        return kSystemFailure;
    window_ = window;
    dmaMapped_ = dma;
    if (!window_ || !dmaMapped_)
        return kNoMapping;
    uint32_t four = 4;
    if (!DeviceCall(0x80E, &four, 4, nullptr, 0))
        return kSystemFailure;
    bridge_.reset(new CRegisterWindow(device_.get(), window_));
    ringStart_ = dmaBus_ + 0xD0000;
    ringEnd_ = ringStart_ + 0x30000;
    ringAligned_ = ringStart_ % 8192 == 0;
    if (encoder_)
        encoder_->SetWindows(dmaBus_, reinterpret_cast<uint8_t *>(dmaMapped_));
    CreateHostRing();
    int latency = ReadConfInt("LatencyTimer", 0);
    if (latency >= 1 && latency <= 255) {
        uint32_t v = uint32_t(latency);
        DeviceCall(0x80F, &v, 4, nullptr, 0);
    }
    return kOk;
}

int32_t CVorlCodec::Detach()
{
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
            if (DeviceCall(0x805, &w, 4, nullptr, 0))
                window_ = 0;
        }
        if (dmaMapped_) {
            uint32_t d = uint32_t(dmaMapped_);
            if (DeviceCall(0x806, &d, 4, nullptr, 0))
                dmaMapped_ = 0;
        }
        hostRing_.reset();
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
    if (bridge_->SerialRead(0xC6, &probe))
        boardFlags_ |= 0x20000;
    uint32_t v3c = 0, v4c = 0;
    if (!bridge_->ClaimedRead(0x3C, &v3c, 2) || !bridge_->ClaimedRead(0x4C, &v4c, 2))
        return kNoAnswer;
    shadow3C_ = uint16_t(v3c);
    shadow4C_ = uint16_t(v4c);
    int32_t r = VideoEnable();
    if (r)
        return r;
    if (encoder_) {
        // Both failures give the video enable back before returning.
        if (!encoder_->SetMode(2)) {
            VideoDisable();
            return kNoAnswer;
        }
        r = encoder_->LoadMicrocode(microcode_.c_str());
        if (r) {
            VideoDisable();
            return r;
        }
    }
    VideoDisable();
    return kOk;
}

int32_t CVorlCodec::Stop()
{
    runState_ = 1;
    if (encoder_ && !encoder_->SetMode(1))
        return kNoAnswer;
    bridge_->WriteShutdownSet();
    enabledSources_ = 0;
    return kOk;
}

// ---- Board events --------------------------------------------------------------------------

int32_t CVorlCodec::ArmEventWait(bool force)
{
    if (!force && bridge_->Read(0xDC) == 0)
        return kOk;
    memset(&overlapped_, 0, sizeof overlapped_);
    overlapped_.hEvent = boardEvent_;
    DWORD got = 0;
    if (device_->Control(ControlCode(0x80A), nullptr, 0, eventRecord_, 16, &got, &overlapped_))
        return kSystemFailure;  // only a pending wait counts
    if (GetLastError() != ERROR_IO_PENDING)
        return kSystemFailure;
    InterlockedIncrement(&outstanding_);
    return kOk;
}

int32_t CVorlCodec::EnableSource(uint32_t stream, uint32_t bits)
{
    bool others = enabledSources_ & ~bits;
    bool all = (enabledSources_ & bits) == bits;
    enabledSources_ |= bits;
    sourceStream_ = stream;
    if (all || others)
        return kOk;
    if (ArmEventWait(true) != kOk) {
        session_->RaiseEventWord(stream, 7, 2);
        return kSystemFailure;
    }
    return kOk;
}

void CVorlCodec::DisableSource(uint32_t bits)
{
    bool inside = enabledSources_ && (enabledSources_ & ~bits) == 0;
    enabledSources_ &= ~bits;
    if (!inside)
        return;
    if (bits & 0x400)
        ResetEvent(gate_);
    // The outstanding wait normally completes within the simulator's or driver's idle
    // interval; a wait that does not is cancelled after the bound.
    while (outstanding_ > 0) {
        if (WaitForSingleObject(boardEvent_, kDisableWaitMs) != WAIT_OBJECT_0) {
            device_->Control(ControlCode(0x80B), nullptr, 0, nullptr, 0, nullptr, nullptr);
            WaitForSingleObject(boardEvent_, kDisableWaitMs);
        }
        CompleteWait(false);
    }
    device_->Control(ControlCode(0x80B), nullptr, 0, nullptr, 0, nullptr, nullptr);
    SetEvent(gate_);
}

int32_t CVorlCodec::CompleteWait(bool handle)
{
    if (InterlockedDecrement(&outstanding_) < 0)
        InterlockedIncrement(&outstanding_);
    DWORD bytes = 0;
    BOOL ok = device_->OverlappedResult(&overlapped_, &bytes, FALSE);
    if (!handle)
        return kOk;
    if (!ok || bytes != 16) {
        // A lost completion while host frames play: the engine may wait for its kick. It waits
        // in every state in which it still plays (running, draining, finished).
        int ring = HostRingState();
        if (encoder_ && (ring == CHostFrameRing::kRunning || ring == CHostFrameRing::kDraining ||
                         ring == CHostFrameRing::kFinished) && (bridge_->Read(0x100) & 0x4000)) {
            KickHostFrames();
            return kOk;
        }
        return session_->Mode() == 2 ? kNotSupported : kSystemFailure;
    }
    if (eventRecord_[0] != 0)
        return kSystemFailure;
    return HandleEventBits(eventRecord_[1]);
}

int32_t CVorlCodec::TakeEventRecord() { return CompleteWait(true); }

int32_t CVorlCodec::HandleEventBits(uint32_t bits)
{
    int32_t r = kOk;
    if ((bits & 0x40) && encoder_ && (r = encoder_->OnEvent()) != kOk)
        return r;
    if ((bits & 0x8000000) && encoder_ && (r = encoder_->DeliverChunk()) != kOk)
        return r;
    if ((bits & 0x2000) && (r = DeliverAudioPages()) != kOk)
        return r;
    if (bits & 0x10000000)
        HostFrameDone();
    if (bits & 0x400)
        SetEvent(frameEvent_);
    if (bits & 0x500)
        OverlayTick();
    return kOk;
}

// ---- Encoding and capture ------------------------------------------------------------------

int32_t CVorlCodec::StartEncoding(int e)
{
    int32_t r = VideoEnable();
    if (r)
        return r;
    if ((r = encoder_->Prepare(e)) != kOk) {
        VideoDisable();
        return r;
    }
    if (e == 0)
        StartFrameOutput(*bridge_, dmaBus_, hostGeometry_, boardFlags_);
    if ((r = encoder_->Run(e)) != kOk)
        VideoDisable();
    return r;
}

int32_t CVorlCodec::StopEncoding(int e)
{
    int32_t r = encoder_->Halt();
    if (e == 0) {
        int32_t output = StopHostFrameOutput();
        if (r == kOk)
            r = output;
    }
    VideoDisable();
    return r;
}

void CVorlCodec::ResetCounters()
{
    if (!encoder_)
        return;
    encoder_->ResetProduced();
    if (CVorlDataStream *audio = session_->AudioOutput())
        audio->ResetOutputTime();
}

int32_t CVorlCodec::VideoCaptureOn()
{
    if (videoCaptures_++ == 0) {
        uint8_t msg[3] = {0x84, 0, 0};
        if (audioProcessorMode_ != 0x84) {
            msg[1] = uint8_t(audioProcessorMode_ >> 8);
            msg[2] = 0x16;
        }
        bridge_->SerialWrite(3, msg);
        bridge_->Write(0xFC, 0x02000200);
    }
    return kOk;
}

void CVorlCodec::VideoCaptureOff()
{
    if (videoCaptures_ && --videoCaptures_ == 0)
        bridge_->Write(0xFC, 0x02000000);
}

bool CVorlCodec::AudioInputEnable(bool on)
{
    if (!on) {
        if (audioInputEnables_)
            --audioInputEnables_;
        return true;
    }
    if (audioInputEnables_++)
        return true;
    for (uint16_t w : audioWords_)
        if (!bridge_->ShiftAudioWord(w))
            return false;
    return true;
}

int32_t CVorlCodec::StartAudioCapture(bool flag)
{
    if (!AudioInputEnable(true))
        return kNoAnswer;
    if (audioDmaEnables_++ == 0)
        bridge_->AudioDmaRegisters(ringStart_, 0x30000, 8192, audio_.inputSelect);
    if (!flag) {
        ++videoCaptures_;
        return kOk;
    }
    if ((session_->Option() & 0x40) && encoder_ && encoder_->RunNow() != kOk)
        return kNoAnswer;
    return CountedAudioStart();
}

// The audio capture count: the first start enables the ring's events and the DMA.
int32_t CVorlCodec::CountedAudioStart()
{
    if (audioCaptures_++)
        return kOk;
    int32_t r = EnableSource(2, 0x2000);
    if (r != kOk) {
        --audioCaptures_;
        return r;
    }
    ringPosition_ = ringStart_;
    ringStarted_ = false;
    levels_[0] = levels_[1] = 0;
    bridge_->EnableInterrupt(0x2000);
    bridge_->Write(0xFC, videoCaptures_ ? 0x00010001 : 0x02010201);
    ++videoCaptures_;
    return kOk;
}

void CVorlCodec::CountedAudioStop()
{
    if (!audioCaptures_ || --audioCaptures_)
        return;
    DisableSource(0x2000);
    bridge_->DisableInterrupt(0x2000);
    if (videoCaptures_)
        --videoCaptures_;
    bridge_->Write(0xFC, videoCaptures_ ? 0x00010000 : 0x02010000);
}

int32_t CVorlCodec::StopAudioCapture(bool flag)
{
    if (!flag) {
        if (videoCaptures_)
            --videoCaptures_;
    } else {
        CountedAudioStop();
    }
    if (audioDmaEnables_)
        --audioDmaEnables_;
    AudioInputEnable(false);
    return kOk;
}

// One board event 0x2000: the pages of the capture ring from the current position up to the
// DMA's last 8 KB boundary go to the session's audio stream.
int32_t CVorlCodec::DeliverAudioPages()
{
    if (ringAligned_) {
        if (!ringStarted_) {
            ringStarted_ = true;  // the event of the DMA start carries no data
            return kOk;
        }
        if (ringPosition_ >= ringEnd_)
            ringPosition_ = ringStart_;
    }
    int32_t r = kOk;
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t *at = reinterpret_cast<uint8_t *>(dmaMapped_) + (ringPosition_ - dmaBus_);
        memcpy(&levels_[1], at, 2);
        memcpy(&levels_[0], at + 2, 2);
        uint32_t pageEnd = (ringPosition_ + 8192) & ~8191u;
        bool wrap = false;
        if (pageEnd >= ringEnd_) {
            pageEnd = ringEnd_;
            wrap = !ringAligned_;
        }
        if (encoder_ && session_->AudioOutput()) {
            r = session_->AudioOutput()->AcceptPcm(at, pageEnd - ringPosition_);
            if (r == kPumpIdle)
                r = kOk;
        }
        ringPosition_ = pageEnd;
        if (!wrap)
            break;
        ringPosition_ = ringStart_;
    }
    return r;
}

int32_t CVorlCodec::SetAudioSettings(const AudioInputSettings &s)
{
    bool live = runState_ >= 2;
    if (s.mask & 0x1) {
        audio_.sampleRate = s.sampleRate;
        uint32_t code = 0;
        switch (s.sampleRate) {
        case 16000: code = 10; break;
        case 22050: code = 2; break;
        case 24000: code = 6; break;
        case 32000: code = 8; break;
        case 48000: code = 4; break;
        }
        audioWords_[3] = uint16_t((audioWords_[3] & ~0xF0u) | code << 4);
    }
    if (s.mask & 0x2)
        audio_.inputSelect = s.inputSelect;
    struct { uint32_t bit; int word; } shifted[] = {{0x4, 2}, {0x8, 0}, {0x10, 1}};
    for (auto &sh : shifted) {
        if (!(s.mask & sh.bit))
            continue;
        if (sh.bit == 0x4) {
            audio_.monitor = s.monitor;
            audioWords_[2] = uint16_t((audioWords_[2] & ~1u) | (s.monitor ? 1 : 0));
        } else {
            uint32_t gain = sh.bit == 0x8 ? (audio_.leftGain = s.leftGain) : (audio_.rightGain = s.rightGain);
            audioWords_[sh.word] = uint16_t((audioWords_[sh.word] & 0xFF00) | (gain & 0xFF));
        }
        if (live && !bridge_->ShiftAudioWord(audioWords_[sh.word]))
            return kNoAnswer;
    }
    if (s.mask & 0x20)
        audio_.leftFactor = s.leftFactor;
    if (s.mask & 0x40)
        audio_.rightFactor = s.rightFactor;
    if (s.mask & ~0x7Fu)
        audio_.percentage = s.percentage;
    return kOk;
}

// ---- Front end -----------------------------------------------------------------------------

bool CVorlCodec::WriteDecoder(uint8_t reg, uint8_t value)
{
    decoderImage_[reg][0] = 0x42;
    decoderImage_[reg][1] = reg;
    decoderImage_[reg][2] = value;
    uint8_t msg[3] = {0x42, reg, value};
    return bridge_->SerialWrite(3, msg);
}

bool CVorlCodec::WriteShadow(uint32_t reg, uint16_t &shadow, uint16_t value)
{
    if (shadow == value)
        return true;
    shadow = value;
    return bridge_->ClaimedWrite(reg, value, 2);
}

void CVorlCodec::LoadDecoderRegisters(uint32_t standard)
{
    static const DecoderRegister ntsc[17] = {{0x00, 0, 0x8000}, {0x0B, 0, 0x50AA}, {0x0C, 0, 0x1DC1},
        {0x08, 0, 0x8024}, {0x3C, 0, 0x0108}, {0x3D, 0, 0x09C8}, {0x16, 0, 0x40F1}, {0x02, 0, 0x0C00},
        {0x03, 0, 0x3C5D}, {0x04, 0, 0x3C50}, {0x06, 0, 0x057C}, {0x09, 0, 0x0300}, {0x0F, 0, 0x0000},
        {0x14, 0, 0x0005}, {0x22, 0, 0x0E82}, {0x23, 0, 0x0071}, {0x29, 0, 0x0007}};
    static const DecoderRegister pal[17] = {{0x00, 0, 0x8077}, {0x0B, 0, 0x50AA}, {0x0C, 0, 0x1DC1},
        {0x08, 0, 0x8024}, {0x3C, 0, 0x0108}, {0x3D, 0, 0x09C8}, {0x16, 0, 0x40F1}, {0x02, 0, 0x0800},
        {0x03, 0, 0x3C5F}, {0x04, 0, 0x3C50}, {0x06, 0, 0x057C}, {0x09, 0, 0x0000}, {0x0F, 0, 0x0000},
        {0x14, 0, 0x0005}, {0x22, 0, 0x0E82}, {0x23, 0, 0x0071}, {0x29, 0, 0x000E}};
    memcpy(mnSet_, standard == 1 ? ntsc : pal, sizeof mnSet_);
    mnSet_[3].value = uint16_t((mnSet_[3].value & ~0x3F) | (mnSettings_.decoderMode == 1 ? 0x24 : 0x20));
    uint16_t modeBits = mnSettings_.decoderMode == 2 ? 0x6000 : 0;
    mnSet_[4].value = uint16_t((mnSettings_.reg3C & ~0x6000) | modeBits);
    mnSet_[5].value = mnSettings_.reg3D;
    int rapc = ReadConfInt("RAPC", -1);
    if (rapc == 0)
        mnSet_[2].value &= ~0x40;
    else if (rapc == 1)
        mnSet_[2].value |= 0x40;
    for (DecoderRegister &r : mnSet_) {
        char key[8];
        snprintf(key, sizeof key, "MN%02X", r.reg);
        int v = ReadConfInt(key, -1);
        if (v != -1) {
            uint32_t u = uint32_t(v);
            r.value = uint16_t((r.value & ~(u >> 16)) | (u & 0xFFFF));
        }
    }
}

int32_t CVorlCodec::VideoEnable()
{
    if (videoEnables_++)
        return kOk;
    bool ok = WriteShadow(0x4C, shadow4C_, uint16_t(Pal() ? shadow4C_ | 0x40 : shadow4C_ & ~0x40));
    // The external tuner unit's tuner reaches the card as a composite signal.
    const uint32_t input = video_.input == 8 && TunerUnitPresent() ? 5 : video_.input;
    if (boardFlags_ & 0x2000) {
        uint16_t s3c = shadow3C_;
        if (input == 6)
            s3c &= ~0x40;
        else if (input == 8)
            s3c = uint16_t((s3c & ~0x80) | 0x40);
        else
            s3c |= 0xC0;
        ok = ok && WriteShadow(0x3C, shadow3C_, s3c);
        mnSet_[0].value = uint16_t(input == 6 ? mnSet_[0].value & ~0x8000 : mnSet_[0].value | 0x8000);
        for (const DecoderRegister &r : mnSet_)
            ok = ok && bridge_->ClaimedWrite((r.reg | 0x80u) * 2, r.value, 2);
        ok = ok && WriteShadow(0x4C, shadow4C_, shadow4C_ | 0x2) && WriteShadow(0x3C, shadow3C_, shadow3C_ | 0x4);
    } else {
        uint8_t on[3] = {0x42, 0x88, 0xD0}, off[3] = {0x42, 0x88, 0xF0};
        ok = ok && bridge_->SerialWrite(3, on);
        for (int reg = 1; ok && reg < 192; ++reg)
            if (decoderImage_[reg][0] == 0x42)
                ok = bridge_->SerialWrite(3, decoderImage_[reg]);
        ok = ok && bridge_->SerialWrite(3, off) && WriteShadow(0x4C, shadow4C_, shadow4C_ & ~0x2) &&
             WriteShadow(0x3C, shadow3C_, shadow3C_ | 0x4) && WriteShadow(0x4C, shadow4C_, shadow4C_ | 0x1);
    }
    uint8_t mode[2] = {uint8_t(audioProcessorMode_), uint8_t(audioProcessorMode_ >> 8)};
    ok = ok && bridge_->SerialWrite(2, mode);
    return ok ? kOk : kNoAnswer;
}

void CVorlCodec::VideoDisable()
{
    if (videoEnables_)
        --videoEnables_;
}

int32_t CVorlCodec::SetVideoSettings(const DrvVideoSettings &s)
{
    bool live = runState_ >= 2, ok = true;
    if (s.mask & 0x1) {
        video_.standard = s.standard;
        bool pal = s.standard != 1;
        uint16_t v = uint16_t(pal ? shadow4C_ | 0x40 : shadow4C_ & ~0x40);
        if (live)
            ok &= WriteShadow(0x4C, shadow4C_, v);
        else
            shadow4C_ = v;
        if (boardFlags_ & 0x2000) {
            LoadDecoderRegisters(s.standard);
        } else {
            const uint8_t ntsc[5][2] = {{0x08, 0x78}, {0x0E, 0xC9}, {0x10, 0x0E}, {0x9A, 0x06}, {0x9E, 0x06}};
            const uint8_t palv[5][2] = {{0x08, 0x38}, {0x0E, 0x89}, {0x10, 0x06}, {0x9A, 0x38}, {0x9E, 0x38}};
            for (const auto &m : pal ? palv : ntsc) {
                decoderImage_[m[0]][2] = m[1];
                if (live)
                    ok &= WriteDecoder(m[0], m[1]);
            }
        }
        if (encoder_) {
            params_.SetDriftLimit(pal ? 8 : 9);
            if (!params_.AddCommand(0x8000, pal ? 3 : 2, 0, 0))
                return kNoMapping;
            SetHostStandard(pal);
        }
        if (session_->Mode() == 2)
            return kNotSupported;
    }
    if (s.mask & 0x2) {
        bool unit = false;
        if (s.input != video_.input) {
            video_.input = s.input;
            uint8_t mute[2] = {0x84, 0x08};
            bridge_->SerialWrite(2, mute);
            if (video_.input == 8)
                TunerInputSequence();
            unit = TunerUnitInput(s.input);
        } else {
            unit = video_.input == 8 && TunerUnitPresent();
        }
        // With the external tuner unit, its tuner reaches the card as a composite signal.
        const uint32_t input = unit && video_.input == 8 ? 5 : video_.input;
        if (boardFlags_ & 0x2000) {
            // 0x3C bits 7 and 6: both for composite, 6 alone for the tuner, none for S-video.
            shadow3C_ = uint16_t((shadow3C_ & ~0xC0) | (input == 5 ? 0xC0 : input == 8 ? 0x40 : 0));
            mnSet_[0].value = uint16_t(input == 6 ? mnSet_[0].value & ~0x8000 : mnSet_[0].value | 0x8000);
        } else {
            const bool unitSwitch = (boardFlags_ & 0x10000) && mnSettings_.tunerUnit;
            uint8_t r02 = input == 6 ? 0xC7 : input == 8 ? (unitSwitch ? 0xC4 : 0xC5) : 0xC0;
            uint8_t r04 = input == 6 ? 0x5D : 0x69, r09 = input == 6 ? 0xC0 : 0x40;
            ok &= WriteDecoder(0x02, r02) && WriteDecoder(0x04, r04) && WriteDecoder(0x09, r09);
        }
        shadow3C_ = uint16_t(input == 8 ? shadow3C_ & ~0x10 : shadow3C_ | 0x10);
        ShowInputCaption();
    }
    int32_t *pic[4] = {&video_.brightness, &video_.contrast, &video_.hue, &video_.saturation};
    const int32_t *src[4] = {&s.brightness, &s.contrast, &s.hue, &s.saturation};
    for (int i = 0; i < 4; ++i)
        if (s.mask & (0x4u << i))
            *pic[i] = *src[i];
    for (uint32_t bit : {0x40u, 0x80u, 0x100u, 0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u}) {
        if (!(s.mask & bit))
            continue;
        unsigned word = 7;
        for (uint32_t b = 0x40; b != bit; b <<= 1)
            ++word;
        reinterpret_cast<uint32_t *>(&video_)[word] = reinterpret_cast<const uint32_t *>(&s)[word];
    }
    ok = ApplyPicture(s.mask) && ok;
    return ok ? kOk : kNoAnswer;
}

int32_t CVorlCodec::DetectVideoInput(uint32_t out[15])
{
    memset(out, 0, 60);
    if (boardFlags_ & 0x1000) {
        out[0] = 2;
        out[2] = 8;
        return kOk;
    }
    int32_t r = VideoEnable();
    if (r)
        return r;
    if (boardFlags_ & 0x2000) {
        r = DetectDecoderInput(out);
        VideoDisable();
        return r;
    }
    uint8_t point[2] = {0x42, 0x1F};
    uint8_t s = 0;
    bool ok = bridge_->SerialWrite(2, point) && bridge_->SerialRead(0x43, &s);
    if (ok && (s & 0x41) == 1) {
        out[0] = 2;
        out[2] = video_.input;
    } else if (ok) {
        bool composite = decoderImage_[0x02][2] == 0xC0;
        uint8_t saved[3] = {decoderImage_[0x02][2], decoderImage_[0x04][2], decoderImage_[0x09][2]};
        ok = composite ? WriteDecoder(0x02, 0xC7) && WriteDecoder(0x04, 0x5D) && WriteDecoder(0x09, 0xC0)
                       : WriteDecoder(0x02, 0xC0) && WriteDecoder(0x04, 0x69) && WriteDecoder(0x09, 0x40);
        CRegisterWindow::WaitMs(100);
        ok = ok && bridge_->SerialWrite(2, point) && bridge_->SerialRead(0x43, &s);
        bool other = ok && (s & 0x41) == 1;
        ok = WriteDecoder(0x02, saved[0]) && WriteDecoder(0x04, saved[1]) && WriteDecoder(0x09, saved[2]) && ok;
        if (other) {
            out[0] = 2;
            out[2] = composite ? 6 : 5;
        } else if (ok) {
            r = kNoSignal;
        }
    }
    VideoDisable();
    if (!ok)
        return kNoAnswer;
    return r;
}

// MN673794: register 0x48 bit 4 clear means a signal. Without one the other of composite and
// S-video is tried for 100 ms; composite takes both 0x3C bits 6 and 7 (bit 6 alone would
// select the tuner).
int32_t CVorlCodec::DetectDecoderInput(uint32_t out[15])
{
    uint16_t status = 0;
    if (!ReadDecoderStatus(0x48, &status))
        return kNoAnswer;
    if (!(status & 0x10)) {
        out[0] = 2;
        out[2] = video_.input;
        return kOk;
    }
    const bool composite = video_.input == 5;
    const uint16_t saved3C = shadow3C_, saved00 = mnSet_[0].value;
    const uint16_t try3C = uint16_t(composite ? shadow3C_ & ~0xC0 : shadow3C_ | 0xC0);
    const uint16_t try00 = uint16_t(composite ? saved00 & ~0x8000 : saved00 | 0x8000);
    bool ok = WriteShadow(0x3C, shadow3C_, try3C) && bridge_->ClaimedWrite(0x80 * 2, try00, 2);
    Sleep(100);
    ok = ok && ReadDecoderStatus(0x48, &status);
    ok = WriteShadow(0x3C, shadow3C_, saved3C) && bridge_->ClaimedWrite(0x80 * 2, saved00, 2) && ok;
    if (!ok)
        return kNoAnswer;
    if (status & 0x10)
        return kNoSignal;
    out[0] = 2;
    out[2] = composite ? 6 : 5;
    return kOk;
}

// Waits (bounded) for a rising edge of the field bit on boards that need it, then lets the
// field sync go.
int32_t CVorlCodec::FieldSyncEnable()
{
    shadow3C_ &= ~1u;
    if ((boardFlags_ & 0x800A000) == 0x8002000) {
        DWORD start = GetTickCount();
        while ((bridge_->Read(0x110) & 0x20) && GetTickCount() - start < 100) {
        }
        while (!(bridge_->Read(0x110) & 0x20) && GetTickCount() - start < 100) {
        }
        if (GetTickCount() - start >= 100)
            return kNoAnswer;
    }
    return bridge_->ClaimedWrite(0x3C, shadow3C_, 2) ? kOk : kNoAnswer;
}

} // namespace zorbin
