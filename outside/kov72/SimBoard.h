// One simulated capture board: the bridge's register window with its serial and local buses,
// the encoder chip with its mailbox and output transfer, the DMA buffer and the board-event
// queue behind control code 0x80A. Every bit the library polls is resolved inside the
// register access itself; a ticker thread only produces time-driven events (pictures, slots,
// the 100 ms safety completion of a pending event wait).
//
// Faults ("fault=" in the settings): nodevice, count, flags, window0, buffer0, enable,
// eventnow, eventstatus, nack, mode, mailbox, halt, claim, field (the field bit never toggles),
// quiet (no board events at all, a pending 0x80A completes only when cancelled),
// nosignal (no input has a signal),
// chiperror, chipevent5, underflow (chip events after a few pictures), header (a malformed
// record header after a few pictures), run (the run command always fails), framestart (the run
// command fails while the host frame engine is enabled), framestop (the frame engine never acknowledges a stop), lostdone
// (the 12th frame-done event is lost: the pending event wait completes in error instead).
//
// The host frame engine (SimFrameEngine.cpp) runs the command list at 0x108 once 0xFC bits
// 0x10 and 0x2000 are set, plays one frame (two field blocks) per frame period, checks the
// BT.656 codes of every line it plays, and hands each played frame to the encoder, which then
// codes the fed pictures (macroblock averages) instead of its test picture.
//
// Audio capture writes 32-bit stereo words (left sample in the high half) into the ring given
// by 0x94/0x98 while 0xFC bit 0 is set, at the rate of audio shift word 6 (on a clock that
// "audioclock" can make run faster or slower than the pictures'), and raises 0x2000
// at every 8 KB bus boundary. The level register 0x144 holds the last samples; while capture is
// off it gives the words of "levels" in turn, when given. While the video port runs (0xFC bit 10) it raises 0x400 every
// field and 0x100 every frame. Its tones name the input: left SimToneHz(input), right half that;
// on the tuner input the tone names the tuned carrier instead (SimTunerToneHz).
//
// The tuner chip answers at the address of "tuner=" (0xC2 by default, 0 for none); the
// MN673794 decoder (flag 0x2000) reports lock (register 0x46 bit 15 clear) and an input signal
// (register 0x48 bit 4 clear) for the inputs of "inputs=".
//
// On the tuner input the live picture of the video port also shows the tuned channel's number
// (SimChannelMark); the encoder's pictures do not.
#pragma once
#include "SimConfig.h"
#include "SimMpegEncoder.h"
#include "SimShared.h"
#include <windows.h>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kov72 {

class SimBoard {
public:
    static const uint32_t kDmaSize = 0x520600;

    SimBoard(unsigned index, const SimConfig &config);
    ~SimBoard();

    BOOL Control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize,
                 DWORD *returned, OVERLAPPED *ov);
    uint32_t Read32(uint32_t offset);
    void Write32(uint32_t offset, uint32_t value);

    // Test hooks.
    // Traffic of this process (also appended to the "log=" file, one line each, and to the
    // traffic every process sees, SimTraffic): "W <0x8C word>", "S 42 02 C0",
    // "M 8002 0030 2D1E 0000", "I 80C", "A <shift word>", "P <picture word of chip memory 34>".
    std::vector<std::string> Log();
    uint32_t Pictures();  // pictures encoded since the board was created
    uint32_t Chunks();    // output slots raised with 0x8000000
    const SimConfig &Config() const { return config_; }
    SimVideoFormat Format();
    uint16_t DecoderRegister(unsigned reg);  // MN673794 register as last written
    // Picture carrier (kHz) of the tuner's last synthesizer message: divider x 62.5 - 45750
    // for television, divider x 31.25 - 41250 for FM (control byte 0x88, or 0xC0 on a tuner at
    // 0xC0); a tuner at 0xC4 counts its divider in 125 kHz steps (television only); 0 before any.
    uint32_t TunedKHz();
    // Host frame engine: frames played, and lines whose EAV or SAV code was wrong.
    uint32_t HostFramesPlayed();
    uint32_t BadTimingCodes();
    bool FrameEngineRunning();
    uint16_t LocalRegister4C();  // the local-bus register 0x4C as last written

private:
    struct EventWait {
        OVERLAPPED *ov = nullptr;
        uint8_t *out = nullptr;
        DWORD since = 0;
    };

    static DWORD WINAPI TickerMain(void *self);
    void Tick();
    double NowMs() const;  // simulated milliseconds since creation
    void Note(const std::string &line);

    void RaiseEvent(uint32_t bit);
    void TryCompleteWait(bool force);
    void CancelWait();

    void SerialWord(uint32_t word);
    bool SerialMessage(const std::vector<uint8_t> &msg, uint8_t *readByte);
    bool TunerMessage(const std::vector<uint8_t> &msg, uint8_t *readByte);
    uint32_t CarrierKHz() const;  // TunedKHz without the lock
    unsigned TunedChannel() const;  // television channel of the carrier; 0 for none or FM
    double LeftToneHz(unsigned input) const;
    unsigned CurrentInput();
    bool HasSignal(unsigned input);

    void LocalCycle(uint32_t command);
    uint16_t LocalRead(uint32_t reg);
    void LocalWrite(uint32_t reg, uint16_t value);
    void ChipMemoryWritten(uint32_t address);
    bool ChipCommand(uint16_t cmd, uint16_t index, uint16_t value, uint16_t value2);
    void ChipEvent(uint16_t bits);
    void StoreParameter(uint16_t index, uint16_t value, uint16_t value2);

    void ProduceAudio();
    void ProduceVideoPortEvents();
    void PaintVideoPort();
    unsigned SampleRate() const;
    void LoadProgram(uint32_t bus);
    void ProducePictures();
    bool EncodeOne();
    // Host frame engine.
    void RunFrameEngine();
    bool EngineStep(bool &framePlayed, bool stopBeforeField);
    void PlayField(bool second);
    void FailWait();
    bool WriteSlot(bool raise);
    // True while half the output slots are announced but not yet taken by the library.
    bool OutputBacklogged() const;

    const unsigned index_;
    const SimConfig config_;
    // The front end's registers and the traffic, seen by every process that opens the board.
    HANDLE sharedMapping_ = nullptr;
    SimSharedState *const shared_;
    LARGE_INTEGER start_, frequency_;

    // A copy of one of the fields below, taken under their lock.
    template <class T> T LockedCopy(const T &field)
    {
        EnterCriticalSection(&lock_);
        T copy = field;
        LeaveCriticalSection(&lock_);
        return copy;
    }

    CRITICAL_SECTION lock_;  // guards everything below
    uint32_t regs_[0x200 / 4] = {};
    uint8_t *dma_ = nullptr;
    uint32_t busBase_ = 0;
    std::deque<uint32_t> events_;
    EventWait wait_;
    std::vector<std::string> log_;
    HANDLE logFile_ = INVALID_HANDLE_VALUE;  // "log": the traffic as it happens

    std::vector<uint8_t> serialMessage_;
    bool serialNack_ = false;
    uint8_t (&decoder_)[256];
    uint8_t decoderPointer_ = 0;

    uint16_t &board3C_, &board3D_, &board4C_;
    uint16_t shiftWord_ = 0;
    uint16_t (&decoderMn_)[128];

    // Encoder chip.
    std::vector<uint16_t> chipMemory_;
    uint32_t chipAddress_ = 0;
    uint16_t chipModeStatus_ = 0, chipControl_ = 0, chipEvents_ = 0;
    bool chipRunning_ = false, microcodeStarted_ = false;
    std::map<uint32_t, std::pair<uint16_t, uint16_t>> parameters_;  // (cmd<<16|index) -> values
    std::map<uint16_t, uint16_t> parameterMemory_;                  // chip address -> word
    SimVideoFormat format_;
    uint32_t frameLimit_ = 0;

    // Output transfer and picture production.
    std::vector<std::vector<uint32_t>> slots_;  // unit bus destinations per slot
    unsigned slot_ = 0;
    bool outputHalted_ = false, ended_ = false;
    bool endDue_ = false;  // the frame limit was reached: the tail follows the last full slot
    // Slots announced with 0x8000000 that the library has not yet taken: queued or delivered
    // in a record whose read has not been re-armed (the library re-arms after handling it).
    uint32_t slotsAnnounced_ = 0, slotsDelivered_ = 0;
    double nextPictureMs_ = 0;
    uint32_t coded_ = 0;  // pictures produced since the run began
    uint32_t pictures_ = 0, chunks_ = 0;
    std::vector<uint8_t> fifo_;
    size_t fifoRead_ = 0;

    // Audio capture.
    uint16_t audioWords_[16] = {};  // latched shift words by register id
    bool audioRunning_ = false;
    uint8_t (&tunerPll_)[4];  // divider high, low, control, band
    double audioStartMs_ = 0;
    uint64_t audioSamples_ = 0;
    uint32_t audioPosition_ = 0;  // bus address
    int16_t audioLevel_[2] = {};
    size_t levelReads_ = 0;  // reads of the level register served from "levels"

    // Video port field events.
    double nextFieldMs_ = 0;
    uint32_t fields_ = 0;
    std::vector<uint32_t> surfaces_;  // surface pointers named by 0x808 (bus address = pointer)

    // Host frame engine.
    bool engineArmed_ = false, engineRunning_ = false, engineWaiting_ = false;
    uint32_t enginePc_ = 0, engineFields_ = 0;
    double nextEngineMs_ = 0;
    uint32_t hostPlayed_ = 0, hostTotal_ = 0, badCodes_ = 0, frameDones_ = 0;
    bool failNextWait_ = false;
    std::map<uint32_t, std::vector<uint8_t>> hostPictures_;  // played frames by display index

    HANDLE stop_ = nullptr, ticker_ = nullptr;
};

// Left-channel test tone of the composite (5) and S-video (6) inputs, in Hz.
inline unsigned SimToneHz(unsigned input)
{
    return 500 + 250 * input;
}
// The tuner input's tone: 3000 Hz and 2 Hz per MHz of the tuned carrier (neighbouring
// channels 6 MHz apart differ by 12 Hz).
inline double SimTunerToneHz(uint32_t carrierKHz)
{
    return 3000.0 + carrierKHz / 500.0;
}

// The process's simulated board by index (created by the first open); nullptr when absent.
SimBoard *FindSimBoard(unsigned index);
// Forgets every simulated board so that the next open reads the settings again (tests).
void ResetSimBoards();

}  // namespace kov72
