// The bridge chip's register window and the buses behind it: serial bus (decoder, audio
// processor, tuner), local bus (encoder chip, board registers, MN673794), the audio shift port,
// interrupt enables and busy waits. Every poll has a bound.
#pragma once
#include <mutex>
#include "Kov72Device.h"
#include <cstdint>

namespace zorbin {

class CRegisterWindow {
public:
    CRegisterWindow(kov72::IDevice *device, uintptr_t window) : device_(device), window_(window) {}

    uint32_t Read(uint32_t offset) { return device_->Read32(window_, offset); }
    void Write(uint32_t offset, uint32_t value) { device_->Write32(window_, offset, value); }

    static void WaitMs(uint32_t ms);  // spins on the multimedia timer, as the hardware needs
    uint32_t CalibrateDelay();        // loop count per microsecond
    void EnableInterrupt(uint32_t bits);
    void DisableInterrupt(uint32_t bits);
    void WriteStartupSet();
    void WriteShutdownSet();

    bool SerialWrite(uint32_t count, const uint8_t *bytes);
    bool SerialRead(uint8_t address, uint8_t *out);

    bool LocalWrite(uint32_t reg, uint32_t value, uint32_t width);
    bool LocalRead(uint32_t reg, uint32_t *out, uint32_t width);
    bool Claim();  // local-bus claim; false when the grant never comes
    void Release();
    bool ClaimedWrite(uint32_t reg, uint32_t value, uint32_t width);
    bool ClaimedRead(uint32_t reg, uint32_t *out, uint32_t width);

    bool ShiftAudioWord(uint16_t word);
    // Audio DMA register set for a ring (bus addresses, bytes); select: the input select word.
    void AudioDmaRegisters(uint32_t start, uint32_t length, uint32_t page, uint32_t select);

private:
    bool SerialWaitIdle();
    void SerialReset();
    void LocalConfigure(uint32_t width);
    bool LocalWait();

    kov72::IDevice *device_;
    uintptr_t window_;
    std::mutex serialLock_;  // one serial-bus message at a time (codec thread and tuner calls)
};

}  // namespace zorbin
