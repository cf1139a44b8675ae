/*
 * Simulates a capture board in user mode: its control codes, register window, serial and local
 * buses, encoder chip and DMA memory. OpenSimulatedDevice finds or creates a board, and a
 * SimDevice forwards calls to it. Register writes act at once, for example as a serial message, a
 * chip command or a new transfer program. A ticker thread meanwhile calls Tick, which produces
 * pictures, audio and video fields from the resulting state. Finished work is queued as event bits
 * that complete the driver library's pending 0x80A read. Both sides share the board's state under
 * lock_, and the internal helpers expect their caller to hold it.
 */
#include "SimBoard.h"
#include "Kov72Device.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kov72 {

namespace {

// The status a cancelled wait leaves in OVERLAPPED.Internal. SimDevice::OverlappedResult turns it
// into ERROR_OPERATION_ABORTED.
const uint32_t kStatusCancelled = 0xC0000120;
// Simulated bus addresses start here, 16 MB apart per board. Subtracting busBase_ from such an
// address gives the offset into dma_.
const uint32_t kBusBase = 0x10000000;

std::string Hex(const char *format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    char text[64];
    snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// The upper half of a write selects which lower bits change. With old value 0x0005, writing
// 0x00030002 keeps bit 2 and replaces bits 0 and 1, giving 0x0006.
uint32_t Masked(uint32_t old, uint32_t v)
{
    return (old & ~(v >> 16)) | (v & (v >> 16) & 0xFFFF);
}

// Writes a 33-bit time in five bytes with a marker bit in the first, third and last. Time 90000
// with prefix 3 becomes 31 00 05 BF 21.
void PutTimeStamp(uint8_t *p, unsigned prefix, uint64_t t)
{
    // Longer times wrap at 33 bits, as the field has no room for more.
    t &= 0x1FFFFFFFFULL;
    p[0] = uint8_t(prefix << 4 | ((t >> 29) & 0x0E) | 1);
    p[1] = uint8_t(t >> 22);
    p[2] = uint8_t(((t >> 14) & 0xFE) | 1);
    p[3] = uint8_t(t >> 7);
    p[4] = uint8_t(((t << 1) & 0xFE) | 1);
}

}  // namespace

// The shared block is attached within the initializer list because the register members after it
// are initialized from its fields.
SimBoard::SimBoard(unsigned index, const SimConfig &config)
    : index_(index), config_(config), shared_(AttachSimShared(index, &sharedMapping_)),
      decoder_(shared_->decoder), board3C_(shared_->board3C), board3D_(shared_->board3D),
      board4C_(shared_->board4C), decoderMn_(shared_->decoderMn), tunerPll_(shared_->tunerPll)
{
    InitializeCriticalSection(&lock_);
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
    dma_ = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, kDmaSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // An unaligned ring start: base + 0xD0000 is then 4 KB but not 8 KB aligned.
    busBase_ = kBusBase + index * 0x01000000 + (config.unalignedAudioRing ? 0x1000 : 0);
    chipMemory_.assign(0x20000, 0);
    // Opened for appending, so writes go to the file's end even when another handle has it open,
    // which the sharing flags permit.
    if (!config.logFile.empty())
        logFile_ = CreateFileA(config.logFile.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The thread comes last: its first tick may use the lock, the clock, the DMA memory and the
    // stop event.
    ticker_ = CreateThread(nullptr, 0, TickerMain, this, 0, nullptr);
}

SimBoard::~SimBoard()
{
    // The ticker has to end before the memory, shared block and lock that it uses are released.
    SetEvent(stop_);
    WaitForSingleObject(ticker_, 2000);
    CloseHandle(ticker_);
    CloseHandle(stop_);
    VirtualFree(dma_, 0, MEM_RELEASE);
    if (logFile_ != INVALID_HANDLE_VALUE) CloseHandle(logFile_);
    DetachSimShared(shared_, sharedMapping_);
    DeleteCriticalSection(&lock_);
}

// Simulated time since construction. With a speed of 2, 10 ms of real time count as 20 ms, and
// pictures, audio and fields all follow this clock.
double SimBoard::NowMs() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start_.QuadPart) * 1000.0 / double(frequency_.QuadPart) *
           config_.speed;
}

void SimBoard::Note(const std::string &line)
{
    // The list in memory stops growing at 200000 lines, while the shared traffic and the log file
    // go on.
    if (log_.size() < 200000) log_.push_back(line);
    AddSimTraffic(*shared_, line);
    if (logFile_ != INVALID_HANDLE_VALUE) {
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(logFile_, text.data(), DWORD(text.size()), &written, nullptr);
    }
}

std::vector<std::string> SimBoard::Log()
{
    return LockedCopy(log_);
}

uint32_t SimBoard::Pictures()
{
    return LockedCopy(pictures_);
}

uint32_t SimBoard::Chunks()
{
    return LockedCopy(chunks_);
}

uint32_t SimBoard::TunedKHz()
{
    // Locks for callers outside the board. CarrierKHz itself takes no lock because the ticker's
    // code calls it with the lock held.
    EnterCriticalSection(&lock_);
    const uint32_t khz = CarrierKHz();
    LeaveCriticalSection(&lock_);
    return khz;
}

// Turns the synthesizer's divider into a carrier by multiplying it by the step and subtracting an
// offset. At address 0xC4 a divider of 1096 gives 137000 - 45750 = 91250 kHz; elsewhere the step
// is half as large, so 2192 gives the same. A zero divider or a result below zero counts as not
// tuned.
uint32_t SimBoard::CarrierKHz() const
{
    const uint32_t divider = uint32_t(tunerPll_[0]) << 8 | tunerPll_[1];
    if (!divider) return 0;
    if (config_.tunerAddress == 0xC4) return divider * 125 > 45750 ? divider * 125 - 45750 : 0;
    // FM is recognized by the control byte, whose value depends on the tuner address. It has its
    // own step and offset: a divider of 3880 gives 121250 - 41250 = 80000 kHz.
    const bool fm = tunerPll_[2] == (config_.tunerAddress == 0xC0 ? 0xC0 : 0x88);
    const double khz = fm ? divider * 31.25 - 41250 : divider * 62.5 - 45750;
    return khz > 0 ? uint32_t(khz + 0.5) : 0;
}

unsigned SimBoard::TunedChannel() const
{
    const bool fm = tunerPll_[2] == (config_.tunerAddress == 0xC0 ? 0xC0 : 0x88);
    const uint32_t khz = CarrierKHz();
    if (fm || !khz) return 0;
    // Picture carriers of the plan's channel ranges (terrestrial 1-62, cable 13-63), 6 MHz
    // apart; the channel whose carrier lies within 1.5 MHz (fine tuning moves it a little).
    struct Range {
        unsigned first, last;
        uint32_t carrier;
    };
    static const Range plan[] = {{1, 3, 91250},    {4, 7, 171250},   {8, 12, 193250},
                                 {13, 62, 471250}, {13, 21, 109250}, {22, 22, 165250},
                                 {23, 23, 223250}, {24, 27, 231250}, {28, 63, 253250}};
    // Adding 1500 before the division lets a carrier tuned slightly low still round to its
    // channel. 97500 kHz gives (99000 - 91250) / 6000 = 1, so channel 2 with its carrier at 97250.
    // 109250 kHz would be channel 4 of the first range, past its last, and is found as channel 13
    // further down.
    for (const Range &r : plan) {
        if (khz + 1500 < r.carrier) continue;
        const unsigned step = (khz + 1500 - r.carrier) / 6000, channel = r.first + step;
        const uint32_t carrier = r.carrier + 6000 * step;
        if (channel <= r.last && khz + 1500 >= carrier && khz <= carrier + 1500) return channel;
    }
    return 0;
}

double SimBoard::LeftToneHz(unsigned input) const
{
    // Input 8 is the tuner, whose tone follows the tuned carrier. Other inputs have a tone chosen
    // by their number.
    return input == 8 ? SimTunerToneHz(CarrierKHz()) : SimToneHz(input);
}

uint16_t SimBoard::DecoderRegister(unsigned reg)
{
    EnterCriticalSection(&lock_);
    uint16_t v = reg < 128 ? decoderMn_[reg] : 0;
    LeaveCriticalSection(&lock_);
    return v;
}

SimVideoFormat SimBoard::Format()
{
    return LockedCopy(format_);
}

// ---- Control codes -------------------------------------------------------------------------

BOOL SimBoard::Control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize,
                       DWORD *returned, OVERLAPPED *ov)
{
    // Control codes are four apart, so 0x1D200C becomes (8 / 4) + 0x801 = 0x803.
    DWORD function = (code - 0x1D2004) / 4 + 0x801;
    uint32_t answer = 0;
    bool fail = false, hasAnswer = true;
    EnterCriticalSection(&lock_);
    if (function != 0x80A) Note(Hex("I %03X", function));
    switch (function) {
    case 0x801: answer = 0x4B4F5601; break;
    case 0x802: answer = busBase_; break;
    // This answer and the next carry a pointer in 32 bits, which fits a 32-bit process. The
    // settings can replace either by zero to play a failed mapping.
    case 0x803: answer = config_.Has("window0") ? 0 : uint32_t(uintptr_t(regs_)); break;
    case 0x804: answer = config_.Has("buffer0") ? 0 : uint32_t(uintptr_t(dma_)); break;
    case 0x807: answer = 1; break;
    case 0x80C:
        answer = config_.boards;
        fail = config_.Has("count");
        break;
    case 0x80D:
        answer = config_.flags;
        fail = config_.Has("flags");
        break;
    // Registers an overlay surface and answers with its own pointer as the bus address.
    // PaintVideoPort draws only into surfaces listed here; a repeated one is entered once and zero
    // is refused.
    case 0x808:
        answer = in && inSize == 4 ? *static_cast<const uint32_t *>(in) : 0;
        fail = answer == 0;
        if (!fail && std::find(surfaces_.begin(), surfaces_.end(), answer) == surfaces_.end())
            surfaces_.push_back(answer);
        break;
    case 0x805:
    case 0x806:
    case 0x80E:
    case 0x80F:
        hasAnswer = false;
        fail = inSize != 4 || (function == 0x80E && config_.Has("enable"));
        break;
    // Succeeds whether or not a wait is pending.
    case 0x80B:
        hasAnswer = false;
        CancelWait();
        break;
    case 0x80A:
        // The event read needs room for its 16-byte record and an OVERLAPPED, since it is normally
        // left pending.
        if (outSize < 16 || !ov) {
            fail = true;
            break;
        }
        // Plays a driver that answers at once with an empty record. This path returns early and so
        // has to leave the lock itself.
        if (config_.Has("eventnow")) {
            memset(out, 0, 16);
            if (returned) *returned = 16;
            LeaveCriticalSection(&lock_);
            return TRUE;
        }
        // There is room for one pending wait, so a new read cancels the one before it.
        if (wait_.ov) CancelWait();
        // A new read means the records delivered before it have been handled.
        slotsAnnounced_ -= std::min(slotsAnnounced_, slotsDelivered_);
        slotsDelivered_ = 0;
        // The pending status must be set before the wait is tried, because queued events may
        // complete it right here. The call still reports ERROR_IO_PENDING, and the caller learns
        // of the completion through the OVERLAPPED.
        ov->Internal = STATUS_PENDING;
        ov->InternalHigh = 0;
        wait_.ov = ov;
        wait_.out = static_cast<uint8_t *>(out);
        wait_.since = GetTickCount();
        if (failNextWait_)
            FailWait();
        else
            TryCompleteWait(false);
        LeaveCriticalSection(&lock_);
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    default: fail = true;
    }
    LeaveCriticalSection(&lock_);
    if (fail) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    DWORD bytes = 0;
    if (hasAnswer && out && outSize >= 4) {
        *static_cast<uint32_t *>(out) = answer;
        bytes = 4;
    }
    if (returned) *returned = bytes;
    // Codes that finish at once also complete the OVERLAPPED, so a caller that waits on it is
    // released. This happens on success only.
    if (ov) {
        ov->Internal = 0;
        ov->InternalHigh = bytes;
        if (ov->hEvent) SetEvent(ov->hEvent);
    }
    return TRUE;
}

// ---- Board events --------------------------------------------------------------------------

void SimBoard::RaiseEvent(uint32_t bit)
{
    // Register 0xDC is the enable mask. An event that is not enabled when it occurs is dropped,
    // not kept for later.
    if (!(regs_[0xDC / 4] & bit) || config_.Has("quiet")) return;
    events_.push_back(bit);
    TryCompleteWait(false);
}

// Completes the pending 0x80A with queued occurrences; a record never holds the same bit
// twice, and the encoder-chip event 0x40 travels alone so that it keeps its place in time.
void SimBoard::TryCompleteWait(bool force)
{
    if (!wait_.ov || (events_.empty() && !force)) return;
    uint32_t bits = 0;
    // Takes events from the front until one would repeat. A queue of 0x400, 0x100, 0x400 gives a
    // record of 0x500 and leaves the last 0x400 for the next read.
    for (auto it = events_.begin(); it != events_.end();) {
        uint32_t b = *it;
        if ((bits & b) || (bits && b == 0x40)) break;
        bits |= b;
        it = events_.erase(it);
        // Counts the slot events handed over, which the next 0x80A read takes off the announced
        // ones.
        if (b == 0x8000000) ++slotsDelivered_;
        if (b == 0x40) break;
    }
    uint32_t record[4] = {config_.Has("eventstatus") ? 1u : 0u, bits, 0, 0};
    memcpy(wait_.out, record, 16);
    OVERLAPPED *ov = wait_.ov;
    wait_ = EventWait();
    // OverlappedResult reads these fields without the lock, so the byte count is stored before the
    // status that marks the wait as done, and the event is signalled last.
    ov->InternalHigh = 16;
    ov->Internal = 0;
    SetEvent(ov->hEvent);
}

void SimBoard::CancelWait()
{
    if (!wait_.ov) return;
    OVERLAPPED *ov = wait_.ov;
    // Forgets the wait before signalling, so that no later event writes into a buffer the caller
    // may have released.
    wait_ = EventWait();
    ov->InternalHigh = 0;
    ov->Internal = kStatusCancelled;
    SetEvent(ov->hEvent);
}

// ---- Register window -----------------------------------------------------------------------

uint32_t SimBoard::Read32(uint32_t offset)
{
    // Reduces the offset to one of 128 aligned registers: 0x146 reads 0x144.
    offset &= 0x1FC;
    EnterCriticalSection(&lock_);
    uint32_t v = regs_[offset / 4];
    if (offset == 0x100) {
        v &= ~0x2000u;
        if (!config_.Has("claim")) v |= 0x2000;  // local-bus grant
    } else if (offset == 0x110) {
        double field = 1000.0 / (format_.pal ? 50.0 : 59.94);
        v = (!config_.Has("field") && (uint64_t(NowMs() / field) & 1)) ? 0x20 : 0;
    } else if (offset == 0x144 && !audioRunning_ && !config_.levels.empty()) {
        v = config_.levels[levelReads_++ % config_.levels.size()];
    } else if (offset == 0x144) {
        v = uint32_t(uint16_t(audioLevel_[0])) << 16 | uint16_t(audioLevel_[1]);
    }
    LeaveCriticalSection(&lock_);
    return v;
}

void SimBoard::Write32(uint32_t offset, uint32_t value)
{
    offset &= 0x1FC;
    EnterCriticalSection(&lock_);
    uint32_t &r = regs_[offset / 4];
    switch (offset) {
    case 0xFC: r = Masked(r, value); break;
    case 0x100:
        r = Masked(r, value);
        // The shift lines bit 11 up with its mask bit 27, so the halt counts only when the bit is
        // both selected and set. Clearing bit 11 afterwards is the acknowledgement, which the
        // settings can withhold.
        if (value & 0x08000000 & (value << 16)) {  // encoder output halt request
            outputHalted_ = true;
            if (!config_.Has("halt")) r &= ~0x800u;
        }
        if ((value >> 16) & 0x4000) r &= ~0x4000u;
        if (((value >> 16) & 0x8000) && !engineRunning_)
            r &= ~0x8000u;  // a running frame engine acknowledges a stop itself
        break;
    case 0x10C:
        // Writing event bits here removes their queued occurrences. Records already delivered are
        // not affected.
        for (auto it = events_.begin(); it != events_.end();)
            it = (*it & value) ? events_.erase(it) : it + 1;
        break;
    case 0x8C:
        // The word must be stored before SerialWord runs, which puts its status bits and any byte
        // read into this same register.
        r = value;
        Note(Hex("W %08X", value));
        SerialWord(value);
        break;
    case 0x90: r = value; break;
    case 0x80:
        r = value;
        // The cycle takes its data from register 0x88, so a write has to fill that register first.
        LocalCycle(value);
        break;
    case 0x104:
        r = value;
        LoadProgram(value);
        break;
    case 0x108:
        r = value;
        engineArmed_ = true;  // a new command list: the engine starts from it
        engineRunning_ = false;
        break;
    default: r = value;
    }
    LeaveCriticalSection(&lock_);
}

// ---- Serial bus ----------------------------------------------------------------------------

void SimBoard::SerialWord(uint32_t word)
{
    // A word carries up to three bytes from the top down, with a 2-bit attribute for each in bits
    // 7 to 2: 3 starts a message, 1 ends it, 0 marks an unused place. 0x420838E4 has attributes 3,
    // 2, 1 and sends 42 08 38. A message without an end goes on in the next word.
    uint32_t &status = regs_[0x8C / 4];
    status &= ~3u;
    for (int i = 0; i < 3; ++i) {
        unsigned attr = (word >> (6 - 2 * i)) & 3;
        uint8_t byte = uint8_t(word >> (24 - 8 * i));
        if (attr == 0) continue;
        if (attr == 3) serialMessage_.clear();
        // After a read address the closing byte is only a place for the answer, so it is not added
        // to the message.
        bool readPhase = !serialMessage_.empty() && (serialMessage_[0] & 1) && attr == 1;
        if (!readPhase) serialMessage_.push_back(byte);
        if (attr == 1) {
            uint8_t got = 0;
            bool ack = SerialMessage(serialMessage_, &got);
            // A refused message sets bit 1 here, and for writes in register 0x90 too. A byte read
            // is returned in bits 23 to 16.
            if (!ack) {
                status |= 2;
                if (!(serialMessage_[0] & 1)) regs_[0x90 / 4] |= 2;
            } else if (serialMessage_[0] & 1) {
                status = (status & ~0x00FF0000u) | uint32_t(got) << 16;
            }
            serialMessage_.clear();
        }
    }
}

unsigned SimBoard::CurrentInput()
{
    // Depending on the board's flags, the input is chosen by bits 7 and 6 of board register 0x3C
    // or by decoder register 2. A value of 0x40 in the former selects 1, which is input 8, the
    // tuner.
    if (config_.flags & 0x2000) {
        unsigned sel = (board3C_ >> 6) & 3;
        return sel == 3 ? 5 : sel == 1 ? 8 : 6;
    }
    uint8_t r = decoder_[2];
    return r == 0xC7 ? 6 : (r == 0xC4 || r == 0xC5) ? 8 : 5;
}

bool SimBoard::HasSignal(unsigned input)
{
    return !config_.Has("nosignal") && config_.liveInputs.count(input) != 0;
}

bool SimBoard::SerialMessage(const std::vector<uint8_t> &msg, uint8_t *readByte)
{
    std::string text = "S";
    for (uint8_t b : msg) text += Hex(" %02X", b);
    Note(text);
    if (msg.empty() || config_.Has("nack")) return false;
    uint8_t address = msg[0] & 0xFE;
    bool read = msg[0] & 1;
    switch (address) {
    case 0x42:
        if (read) {
            uint8_t s = 0;
            // Register 0x1F is made up on reading: zero without a signal, otherwise a value that
            // depends on register 8.
            if (HasSignal(CurrentInput())) s = decoder_[8] == 0x38 ? 0x81 : 0xA1;
            *readByte = decoderPointer_ == 0x1F ? s : decoder_[decoderPointer_];
        } else if (msg.size() >= 2) {
            // The second byte sets the register pointer that later reads use. Further bytes fill
            // successive registers, wrapping from 255 to 0, so 42 02 C7 00 sets register 2 to C7
            // and register 3 to 0.
            decoderPointer_ = msg[1];
            for (size_t i = 2; i < msg.size(); ++i) decoder_[uint8_t(msg[1] + i - 2)] = msg[i];
        }
        return true;
    case 0x84:
        if (read) *readByte = uint8_t(config_.audioStatus);
        return true;
    case 0xC0:
    case 0xC2:
    case 0xC4: return TunerMessage(msg, readByte);
    case 0x24: return !read;
    case 0xC6:
        if (read) *readByte = 1;
        return config_.probeC6;
    default: return false;
    }
}

// The tuner chip at the configured address: reads answer nonzero, a five-byte message is the
// synthesizer's divider, control and band.
bool SimBoard::TunerMessage(const std::vector<uint8_t> &msg, uint8_t *readByte)
{
    // A tuner address other than the configured one gets no acknowledgement.
    if ((msg[0] & 0xFE) != config_.tunerAddress) return false;
    if (msg[0] & 1)
        *readByte = 0x40;
    else if (msg.size() == 5)
        std::copy(msg.begin() + 1, msg.end(), tunerPll_);
    return true;
}

// ---- Local bus: board registers, MN673794, encoder chip --------------------------------------

void SimBoard::LocalCycle(uint32_t command)
{
    // The low 16 bits name the register and bit 16 makes the cycle a read. Data passes through
    // register 0x88 both ways.
    uint32_t reg = command & 0xFFFF;
    if (command & 0x10000)
        regs_[0x88 / 4] = LocalRead(reg);
    else
        LocalWrite(reg, uint16_t(regs_[0x88 / 4]));
}

uint16_t SimBoard::LocalRead(uint32_t reg)
{
    switch (reg) {
    case 0x3C: return board3C_;
    case 0x3D: return board3D_;
    case 0x4C: return board4C_;
    case 4: return chipEvents_;
    case 6: return chipModeStatus_;
    case 8: return chipControl_;
    case 12: return uint16_t(chipAddress_);
    case 14: return uint16_t(chipAddress_ >> 16);
    case 16: {
        uint16_t v = chipMemory_[chipAddress_ & 0x1FFFF];
        // Reading moves the address on by one word and wraps at the end of chip memory, so a block
        // needs its address set once.
        chipAddress_ = (chipAddress_ + 1) & 0x1FFFF;
        return v;
    }
    }
    if (reg >= 0x100 && reg < 0x200) {
        // These registers sit at even addresses: 0x18C gives 0xC6, and the lower seven bits select
        // 0x46.
        unsigned r = (reg / 2) & 0x7F;
        if (r == 0x46) return HasSignal(CurrentInput()) ? 0 : 0x8000;  // bit 15: not locked
        if (r == 0x48) return HasSignal(CurrentInput()) ? 0 : 0x10;
        return decoderMn_[r];
    }
    return 0;
}

void SimBoard::LocalWrite(uint32_t reg, uint16_t value)
{
    switch (reg) {
    case 0x3C: board3C_ = value; return;
    case 0x3D: board3D_ = value; return;
    case 0x4C: board4C_ = value; return;
    case 0x3E:
        // Bits arrive one per write in bit 1, highest first. The value 0x10 stores the word under
        // the number in its bits 11 to 8: 0x0640 goes to entry 6, where SampleRate reads 4 and
        // answers 48000.
        if (value == 0x10) {
            Note(Hex("A %04X", shiftWord_));
            audioWords_[(shiftWord_ >> 8) & 15] = shiftWord_;
        } else
            shiftWord_ = uint16_t(shiftWord_ << 1 | (value >> 1 & 1));
        return;
    case 0: {
        // Bits 2 and 3 are ignored in the mode word. Word 1 stops the chip and leaves the mode
        // status as it was.
        unsigned word = value & ~0x0Cu;
        if (word == 1) {
            chipRunning_ = false;
        } else if (!config_.Has("mode")) {
            chipModeStatus_ = word == 2 ? 2 : word == 0x10 ? 1 : 0;
        } else {
            chipModeStatus_ = 3;
        }
        return;
    }
    case 2:
        if (value == 0x8000) microcodeStarted_ = true;
        return;
    case 8: chipControl_ = value; return;
    // The 17-bit address is set in two halves, each keeping the other: 0x22 here and 1 in register
    // 14 give 0x10022.
    case 12: chipAddress_ = (chipAddress_ & 0x10000) | value; return;
    case 14: chipAddress_ = (chipAddress_ & 0xFFFF) | uint32_t(value & 1) << 16; return;
    case 16: {
        uint32_t a = chipAddress_ & 0x1FFFF;
        chipMemory_[a] = value;
        // The address moves on before the mailbox is checked, which works with the saved one.
        chipAddress_ = (chipAddress_ + 1) & 0x1FFFF;
        ChipMemoryWritten(a);
        return;
    }
    }
    if (reg >= 0x100 && reg < 0x200) decoderMn_[(reg / 2) & 0x7F] = value;
}

// Mailbox: words 0/1 status pair, 2/3 (index, command), 4/5 (value, value2).
void SimBoard::ChipMemoryWritten(uint32_t address)
{
    if (address == 34)  // the picture word: two 2-bit frame items
        Note(Hex("P %04X", chipMemory_[34]));
    // Writing word 3 starts the command, so the index in word 2 and the values in words 4 and 5
    // must already be in place.
    if (address != 3) return;
    uint16_t cmd = chipMemory_[3], index = chipMemory_[2];
    // A zero command with a zero index is not executed; it just sets bit 15 of the status word.
    if (cmd == 0 && index == 0) {
        chipMemory_[1] |= 0x8000;
        return;
    }
    chipMemory_[1] &= ~0x8000;
    // With the mailbox failure set, the command still takes effect and only its result is reported
    // as failed in bit 14.
    bool ok = ChipCommand(cmd, index, chipMemory_[4], chipMemory_[5]) && !config_.Has("mailbox");
    if (ok)
        chipMemory_[1] &= ~0x4000;
    else
        chipMemory_[1] |= 0x4000;
}

bool SimBoard::ChipCommand(uint16_t cmd, uint16_t index, uint16_t value, uint16_t value2)
{
    Note(Hex("M %04X %04X %04X %04X", cmd, index, value, value2));
    switch (cmd) {
    // Index 3 selects PAL and 2 the other standard; other indexes are refused.
    case 0x8000: format_.pal = index == 3; return index == 2 || index == 3;
    case 0x8001:
        // Encoding cannot start before the microcode has been started through local register 2.
        if (!microcodeStarted_ || config_.Has("run") ||
            (config_.Has("framestart") && (regs_[0xFC / 4] & 0x10)))
            return false;
        chipRunning_ = true;
        chipMemory_[1] |= 0x0400;
        // Each start begins a new run: picture counting restarts at zero and output left from the
        // run before is discarded. The parameters stay.
        ended_ = endDue_ = false;
        outputHalted_ = false;
        coded_ = 0;
        nextPictureMs_ = NowMs();
        fifo_.clear();
        fifoRead_ = 0;
        return true;
    case 0x8004:
        chipRunning_ = false;
        chipMemory_[1] &= ~0x0400;
        frameLimit_ = 0;  // a picture limit holds for one encoding run
        return true;
    case 0x8005: chipMemory_[1] &= ~0x1000; return true;
    // Reads one word of parameter memory back through mailbox word 4, zero if it was not stored
    // before.
    case 0xC002:
        chipMemory_[4] = parameterMemory_.count(value) ? parameterMemory_[value] : 0;
        return true;
    case 0x8003: parameterMemory_[91] = value; return true;
    case 0x8002:
        parameters_[uint32_t(cmd) << 16 | index] = {value, value2};
        StoreParameter(index, value, value2);
        switch (index) {
        case 0:
            format_.mpeg1 = (value & 0x0400) != 0;
            format_.profileLevel = value & 0xFF;
            format_.lowDelay = (value & 0x0100) != 0;
            break;
        case 48:
            // Sizes are in macroblocks of 16: 0x2D1E is 45 by 30, or 720 by 480.
            format_.width = (value >> 8) * 16;
            format_.height = (value & 0xFF) * 16;
            break;
        case 50: format_.bitRate400 = value2 ? value2 : value; break;
        case 51: format_.vbv = value & 0xFF; break;
        case 64: format_.m = value + 1u; break;
        case 65:
        case 68: {
            // Either parameter recomputes N from both, so their order does not matter, but M must
            // be set before them. With M = 3, values 4 and 2 give 4 * 3 + 2 + 1 = 15.
            auto v65 = parameters_[0x80020041].first, v68 = parameters_[0x80020044].first;
            format_.n = v65 * format_.m + v68 + 1;
            break;
        }
        case 96: frameLimit_ = value; break;
        case 98: format_.aspect = value; break;
        case 99:
            format_.displayWidth = value;
            format_.displayHeight = value2;
            break;
        }
        return true;
    default: return true;  // 0x8003, 0x8008, 0x800A and the rest are accepted
    }
}

// The chip's parameter memory: where each parameter index lives (read back with 0xC002).
void SimBoard::StoreParameter(uint16_t index, uint16_t value, uint16_t value2)
{
    auto &m = parameterMemory_;
    switch (index) {
    case 0: m[5] = value; break;
    case 32: m[0] = uint16_t(value << 12); break;
    case 34: m[2] = value, m[3] = value2; break;
    case 48:
        m[13] = value;
        // The second value is split over two words: its low byte and the bits from 10 up go here,
        // bits 8 and 9 go to bits 12 and 13 of word 16. 0x0701 gives 0x0101 and 0x3000.
        m[4] = uint16_t((value2 & 0xFF) | ((value2 >> 10) << 8));
        m[16] = uint16_t((value2 & 0x300) << 4);
        break;
    case 49: m[11] = uint16_t((value & 1) << 3); break;
    case 50: m[12] = value, m[17] = value2; break;
    case 51: m[14] = value; break;
    case 84: m[26] = value, m[27] = value2; break;
    case 96: m[88] = value, m[256 + 87] = value; break;
    case 97: m[89] = value, m[90] = value2, m[256 + 85] = value, m[256 + 86] = value2; break;
    default:
        // Indexes 64 to 68 map to words 6 to 10. Indexes 80 to 83 take two words each from 18 on,
        // so 81 fills 20 and 21.
        if (index >= 64 && index <= 68)
            m[uint16_t(6 + index - 64)] = value;
        else if (index >= 80 && index <= 83)
            m[uint16_t(18 + 2 * (index - 80))] = value, m[uint16_t(19 + 2 * (index - 80))] = value2;
    }
}

void SimBoard::ChipEvent(uint16_t bits)
{
    // The cause is recorded in the mailbox status and in the chip's event register before the
    // board event announces it.
    chipMemory_[1] |= bits;
    chipEvents_ |= bits;
    RaiseEvent(0x40);
}

// ---- Encoder output ------------------------------------------------------------------------

// Follows the transfer program at bus address `bus`: each unit block's word 10 is a unit's
// destination, a 0x60000000 word ends a slot, 0x80000000 ends the program.
void SimBoard::LoadProgram(uint32_t bus)
{
    slots_.clear();
    slot_ = 0;
    // An address outside the program area leaves no slots, and without slots ProducePictures does
    // nothing.
    if (bus < busBase_ || bus - busBase_ >= 0xC000) return;
    const uint32_t *w = reinterpret_cast<const uint32_t *>(dma_ + (bus - busBase_));
    size_t i = 5, end = 0xC000 / 4;
    // Steps over an optional leading block of 4 + 54 + 2 = 60 words.
    if (w[i] == 0x90000140) i += 4 + 6 * 9 + 2;
    std::vector<uint32_t> units;
    while (i + 18 <= end) {
        if (w[i] == 0x80200000) {
            units.push_back(w[i + 10]);
            i += 18;
        } else if (w[i] == 0x60000000) {
            // A slot counts once its end word is seen; units collected after the last such word
            // are dropped.
            slots_.push_back(units);
            units.clear();
            ++i;
        } else {
            break;
        }
    }
    // A new program starts with an empty FIFO and with no slots outstanding.
    fifo_.clear();
    fifoRead_ = 0;
    slotsAnnounced_ = slotsDelivered_ = 0;
}

bool SimBoard::OutputBacklogged() const
{
    // Output pauses once half of the ring is announced but not yet handled: with 8 slots, at 4.
    return slotsAnnounced_ * 2 >= slots_.size();
}

bool SimBoard::EncodeOne()
{
    SimVideoFormat f = format_;
    // Low delay means no B pictures, whatever M was set to.
    if (f.lowDelay) f.m = 1;
    unsigned m = std::max(1u, f.m), n = std::max(1u, f.n);
    // Coded order of one closed GOP: each anchor (display position M-1, 2M-1, ..., then every
    // position after the last one) followed by the B pictures before it.
    std::vector<unsigned> anchors;
    // With M = 3 and N = 8 the anchors are 2, 5, 6 and 7, and the coded order is I2 B0 B1 P5 B3 B4
    // P6 P7.
    for (unsigned pos = m - 1; pos < n; pos += m) anchors.push_back(pos);
    for (unsigned t = anchors.empty() ? 0 : anchors.back() + 1; t < n; ++t) anchors.push_back(t);
    std::vector<std::pair<unsigned, SimPictureType>> order;
    unsigned previous = 0;
    for (unsigned a : anchors) {
        order.push_back({a, order.empty() ? kPictureI : kPictureP});
        for (unsigned b = previous; b < a; ++b) order.push_back({b, kPictureB});
        previous = a + 1;
    }
    if (order.empty()) order.push_back({0, kPictureI});
    // Continuing that example, coded picture 10 is entry 2 of GOP 1, which shows position 1 and is
    // frame 8 + 1 = 9.
    unsigned gop = coded_ / n, k = coded_ % n;
    if (k >= order.size()) {
        ++coded_;
        return true;
    }
    unsigned display = order[k].first;
    uint32_t frame = gop * n + display;
    SimPictureContent content;
    content.frame = frame;
    content.source = CurrentInput();
    std::vector<uint8_t> fed;
    if (regs_[0xFC / 4] & 0x2000) {
        auto it = hostPictures_.find(frame);
        // Returns before coded_ moves on, so the same picture is tried again on a later tick.
        if (it == hostPictures_.end()) return false;  // not played yet
        fed.swap(it->second);
        hostPictures_.erase(it);
        content.macroblocks = &fed;
    }
    std::vector<uint8_t> payload;
    EncodeSimPicture(f, order[k].second, display, k == 0, gop * n, content, payload);
    double fps = f.pal ? 25.0 : 30000.0 / 1001.0;
    // The average size at the set bit rate. A value of 15000 is 6 Mbit/s, which for PAL gives
    // 30000 bytes a picture; smaller payloads are filled up with zeros.
    size_t target = size_t(f.bitRate400 * 400.0 / 8.0 / fps);
    if (payload.size() < target) payload.resize(target, 0);
    // Rounded up to four bytes because the header gives the size in 32-bit units.
    payload.resize((payload.size() + 3) & ~size_t(3), 0);

    uint64_t tick = f.pal ? 3600 : 3003;
    uint64_t dts = config_.ptsStart + uint64_t(coded_) * tick;
    // The extra frame keeps display from preceding decoding. In the order I2 B0 B1 the decoding
    // times are 0, 1, 2 ticks and the display times 3, 1, 2.
    uint64_t pts = config_.ptsStart + uint64_t(frame + 1) * tick;
    uint8_t h[36];
    memset(h, 0xFF, sizeof h);
    h[0] = 0, h[1] = 0, h[2] = 1, h[3] = 0xE0, h[4] = 0, h[5] = 0, h[6] = 0x87, h[7] = 0xC1;
    // 27 further header bytes follow the first nine, which makes 36. Those not set below stay
    // 0xFF.
    h[8] = 0x1B;
    PutTimeStamp(h + 9, 3, pts);
    PutTimeStamp(h + 14, 1, dts);
    h[19] = 0x80;
    uint32_t units = uint32_t(payload.size() / 4);
    // The unit count takes 17 bits over three bytes: 30000 bytes are 7500 units, stored as FE 1D
    // 4C.
    h[20] = uint8_t(0xFE | (units >> 16 & 1));
    h[21] = uint8_t(units >> 8);
    h[22] = uint8_t(units);
    if (config_.Has("header") && coded_ == 5) h[3] = 0xE1;
    fifo_.insert(fifo_.end(), h, h + 36);
    fifo_.insert(fifo_.end(), payload.begin(), payload.end());
    ++coded_;
    ++pictures_;
    // Configured chip faults are reported once in a run, after its eighth picture.
    if (coded_ == 8) {
        if (config_.Has("chiperror")) ChipEvent(0x0001);
        if (config_.Has("chipevent5")) ChipEvent(0x0020);
        if (config_.Has("underflow")) ChipEvent(0x1000);
    }
    return true;
}

// Copies one slot's units out of the FIFO (zero filled when `raise` is false: the tail).
bool SimBoard::WriteSlot(bool raise)
{
    if (slots_.empty()) return false;
    const std::vector<uint32_t> &units = slots_[slot_ % slots_.size()];
    size_t need = units.size() * 1536;
    // A regular slot waits until it can be filled completely and the reader has caught up. The
    // tail skips both conditions.
    if (raise && (fifo_.size() - fifoRead_ < need || OutputBacklogged())) return false;
    for (uint32_t dest : units) {
        uint8_t *p = dma_ + (dest - busBase_);
        size_t n = std::min<size_t>(1536, fifo_.size() - fifoRead_);
        memcpy(p, fifo_.data() + fifoRead_, n);
        memset(p + n, 0, 1536 - n);
        fifoRead_ += n;
    }
    // Data already read is removed in large pieces, which avoids moving the rest of the FIFO for
    // each slot.
    if (fifoRead_ > (1u << 20)) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + fifoRead_);
        fifoRead_ = 0;
    }
    slot_ = (slot_ + 1) % uint32_t(slots_.size());
    if (raise) {
        ++chunks_;
        // Slots are counted only if their event can be delivered. Otherwise nothing would take
        // them off again and the output would stop. The count has to rise before the event, which
        // may be delivered at once.
        if ((regs_[0xDC / 4] & 0x8000000) && !config_.Has("quiet")) ++slotsAnnounced_;
        RaiseEvent(0x8000000);
    }
    return true;
}

void SimBoard::ProducePictures()
{
    // Output needs a running chip that is neither halted nor finished, bit 12 of register 0xFC and
    // a loaded program.
    if (!chipRunning_ || outputHalted_ || ended_ || !(regs_[0xFC / 4] & 0x1000) || slots_.empty())
        return;
    double period = format_.pal ? 40.0 : 1001.0 / 30.0;
    double now = NowMs();
    // Fed frames are coded as soon as the engine has played them.
    bool host = (regs_[0xFC / 4] & 0x2000) != 0;
    // At most eight pictures are coded per tick, so a long delay is made up over several ticks.
    // Fed pictures ignore the clock and depend on their frames being there.
    for (int guard = 0; (host || nextPictureMs_ <= now) && guard < 8 && !endDue_; ++guard) {
        nextPictureMs_ += period;
        if (!EncodeOne()) break;
        if (frameLimit_ && coded_ >= frameLimit_) endDue_ = true;
    }
    // The output waits while the library lags, rather than overwrite slots it has not taken.
    while (WriteSlot(true)) {}
    // The end event comes after the tail has been written, so the last data is in memory when the
    // library hears of it.
    if (endDue_ && !OutputBacklogged()) {
        WriteSlot(false);  // the tail, taken by the library after its halt
        ended_ = true;
        ChipEvent(0x0040);
    }
}

DWORD WINAPI SimBoard::TickerMain(void *self)
{
    SimBoard *board = static_cast<SimBoard *>(self);
    while (WaitForSingleObject(board->stop_, 2) == WAIT_TIMEOUT) board->Tick();
    return 0;
}

unsigned SimBoard::SampleRate() const
{
    // The rate code sits in bits 7 to 4 of audio word 6; codes not listed mean 44100.
    switch ((audioWords_[6] >> 4) & 15) {
    case 2: return 22050;
    case 4: return 48000;
    case 6: return 24000;
    case 8: return 32000;
    case 10: return 16000;
    default: return 44100;
    }
}

void SimBoard::ProduceAudio()
{
    bool on = (regs_[0xFC / 4] & 1) != 0;
    uint32_t start = regs_[0x94 / 4], end = regs_[0x98 / 4];
    // Switching audio off or setting a ring outside the DMA memory ends the run, and the next one
    // begins at the ring's start with sample 0.
    if (!on || end <= start || start < busBase_ || end - busBase_ > kDmaSize) {
        audioRunning_ = false;
        return;
    }
    if (!audioRunning_) {
        audioRunning_ = true;
        audioStartMs_ = NowMs();
        audioSamples_ = 0;
        audioPosition_ = start;
        // An event marks each 8192-byte boundary of the bus address, so an aligned start counts as
        // the first.
        if (start % 8192 == 0) RaiseEvent(0x2000);
    }
    const double pi = 3.14159265358979;
    unsigned rate = SampleRate(), input = CurrentInput();
    double left = LeftToneHz(input), right = left / 2;
    // The number of samples that should exist by now. A clock factor of 1.001 at 48000 yields
    // 48048 per second, a drift against the pictures.
    uint64_t due = uint64_t((NowMs() - audioStartMs_) * rate * config_.audioClock / 1000.0);
    for (int guard = 0; audioSamples_ < due && guard < 96000; ++guard, ++audioSamples_) {
        double t = double(audioSamples_) / rate;
        audioLevel_[0] = int16_t(12000 * sin(2 * pi * left * t));
        audioLevel_[1] = int16_t(12000 * sin(2 * pi * right * t));
        uint32_t word = uint32_t(uint16_t(audioLevel_[0])) << 16 | uint16_t(audioLevel_[1]);
        memcpy(dma_ + (audioPosition_ - busBase_), &word, 4);
        audioPosition_ += 4;
        // The end is checked first, so the wrap raises one event and not a second for the aligned
        // start. With an unaligned end it raises none.
        if (audioPosition_ >= end) {
            bool aligned = end % 8192 == 0;
            audioPosition_ = start;
            if (aligned) RaiseEvent(0x2000);  // the wrap is one boundary
            continue;
        }
        if (audioPosition_ % 8192 == 0) RaiseEvent(0x2000);
    }
}

// While the video port runs (0xFC bit 10): 0x400 every field, 0x100 every frame.
void SimBoard::ProduceVideoPortEvents()
{
    if (!(regs_[0xFC / 4] & 0x400)) {
        // Clearing the time makes the next start count its first field from that moment.
        nextFieldMs_ = 0;
        return;
    }
    double field = 1000.0 / (format_.pal ? 50.0 : 59.94), now = NowMs();
    if (nextFieldMs_ == 0) nextFieldMs_ = now + field;
    for (int guard = 0; nextFieldMs_ <= now && guard < 4; ++guard) {
        nextFieldMs_ += field;
        RaiseEvent(0x400);
        if (++fields_ % 2 == 0) {
            RaiseEvent(0x100);
            PaintVideoPort();
        }
    }
    // Fields still missed after four in one tick are skipped instead of made up later.
    if (nextFieldMs_ <= now) nextFieldMs_ = now + field;
}

// The live picture written into the overlay surface that the video port addresses (bus
// addresses from 0x808 are the surface pointers themselves), unless the port is paused.
void SimBoard::PaintVideoPort()
{
    uint32_t base = regs_[0x04 / 4], end = regs_[0x08 / 4], odd = regs_[0x00 / 4];
    uint32_t linePitch = regs_[0x0C / 4], control = regs_[0x10 / 4], format = regs_[0x78 / 4];
    // Nothing is drawn while paused, with an empty range or into an address not registered through
    // 0x808, since the base is used as a pointer.
    if ((control & 8) || end <= base || !linePitch ||
        std::find(surfaces_.begin(), surfaces_.end(), base) == surfaces_.end())
        return;
    // Interleaved fields step two rows per line; one field fills every row.
    uint32_t pitch = odd == base + linePitch / 2 ? linePitch / 2 : linePitch;
    uint32_t height = (end - base) / pitch;
    // Destination width from the horizontal scaler: prescale p, step = source * 1024 / width.
    uint32_t source = regs_[0x14 / 4] & 0xFFFF, prescale = ((regs_[0x68 / 4] >> 18) & 0x1FF) + 1;
    uint32_t step = (regs_[0x6C / 4] >> 12) & 0xFFF;
    // A source of 720 without prescaling gives 720 pixels at step 1024 and 360 at step 2048. Step
    // 0 fills the row at two bytes a pixel.
    uint32_t width = step ? (source / prescale) * 1024 / step : pitch / 2;
    // Pixels are written in pairs that share their chroma, so the width must be even and may not
    // exceed the row.
    width = std::min(width, pitch / 2) & ~1u;
    if (!source || !width || height > 2048) return;
    SimPictureContent content{fields_ / 2, CurrentInput()};
    const unsigned channel = content.source == 8 ? TunedChannel() : 0;
    uint32_t lines = format_.height ? format_.height : 480,
             columns = format_.width ? format_.width : 720;
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t *line = reinterpret_cast<uint8_t *>(uintptr_t(base) + uintptr_t(row) * pitch);
        unsigned my = row * lines / height / 16;
        for (uint32_t x = 0; x < width; x += 2) {
            uint8_t y, cb, cr;
            const unsigned mx = x * columns / width / 16;
            SimTestPatternMacroblock(format_, content, mx, my, y, cb, cr);
            if (SimChannelMark(format_, channel, mx, my)) y = 235, cb = cr = 128;
            uint8_t *m = line + x * 2;
            // Control bit 0 puts luma before chroma in each pair of pixels.
            if (format == 0 && (control & 1)) {
                m[0] = y, m[1] = cb, m[2] = y, m[3] = cr;
            } else if (format == 0) {
                m[0] = cb, m[1] = y, m[2] = cr, m[3] = y;
            } else {
                // BT.601 studio range to RGB, then 5-6-5 or 5-5-5.
                int c = (y - 16) * 298, d = cb - 128, e = cr - 128;
                int r = std::clamp((c + 409 * e + 128) >> 8, 0, 255);
                int g = std::clamp((c - 100 * d - 208 * e + 128) >> 8, 0, 255);
                int b = std::clamp((c + 516 * d + 128) >> 8, 0, 255);
                uint16_t w = format == 0x83000000u
                                 ? uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                                 : uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                memcpy(m, &w, 2);
                memcpy(m + 2, &w, 2);
            }
        }
    }
}

void SimBoard::Tick()
{
    EnterCriticalSection(&lock_);
    // The frame engine goes first, so the pictures it has played can be coded in the same tick.
    RunFrameEngine();
    ProducePictures();
    ProduceAudio();
    ProduceVideoPortEvents();
    // Safety net: a pending event wait completes empty after 100 ms without events.
    if (wait_.ov && GetTickCount() - wait_.since >= 100 && !config_.Has("quiet"))
        TryCompleteWait(true);
    LeaveCriticalSection(&lock_);
}

// ---- Device objects ------------------------------------------------------------------------

namespace {

// Made on first use and not freed, so it still works while the process is ending.
CRITICAL_SECTION *RegistryLock()
{
    static CRITICAL_SECTION *lock = [] {
        auto *cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    return lock;
}

// Boards live until ResetSimBoards; they are never destroyed at process exit, when the
// ticker threads are already gone.
std::map<unsigned, SimBoard *> &Boards()
{
    static auto *boards = new std::map<unsigned, SimBoard *>;
    return *boards;
}

// A handle that does not own its board. Several may share one, and deleting a handle leaves the
// board running. No handle may be used after ResetSimBoards has deleted its board.
class SimDevice : public IDevice {
public:
    explicit SimDevice(SimBoard *board) : board_(board) {}
    BOOL Control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize,
                 DWORD *returned, OVERLAPPED *ov) override
    {
        return board_->Control(code, in, inSize, out, outSize, returned, ov);
    }
    BOOL OverlappedResult(OVERLAPPED *ov, DWORD *bytes, BOOL wait) override
    {
        // Blocks until the wait completes or is cancelled. Without a wait, a pending result is
        // reported as ERROR_IO_INCOMPLETE.
        if (wait && ov->hEvent) WaitForSingleObject(ov->hEvent, INFINITE);
        if (ov->Internal == STATUS_PENDING) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        *bytes = DWORD(ov->InternalHigh);
        if (ov->Internal != 0) {
            SetLastError(ov->Internal == kStatusCancelled ? ERROR_OPERATION_ABORTED
                                                          : ERROR_GEN_FAILURE);
            return FALSE;
        }
        return TRUE;
    }
    // The window address is ignored because the handle already determines the board.
    uint32_t Read32(uintptr_t, uint32_t offset) override { return board_->Read32(offset); }
    void Write32(uintptr_t, uint32_t offset, uint32_t value) override
    {
        board_->Write32(offset, value);
    }

private:
    SimBoard *board_;
};

}  // namespace

// The settings are read when a board is created. Later opens return a new handle to the same
// board, so changed settings take effect only after ResetSimBoards. The caller owns the returned
// handle.
IDevice *OpenSimulatedDevice(unsigned board)
{
    SimConfig config;
    EnterCriticalSection(RegistryLock());
    SimBoard *b = nullptr;
    auto it = Boards().find(board);
    if (it != Boards().end()) {
        b = it->second;
    } else if (SimConfig::FromEnvironment(config) && !config.Has("nodevice") &&
               board < config.boards) {
        b = new SimBoard(board, config);
        Boards()[board] = b;
    }
    LeaveCriticalSection(RegistryLock());
    if (!b) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return new SimDevice(b);
}

// Returns null for a board that has not been opened. The pointer is valid until ResetSimBoards.
SimBoard *FindSimBoard(unsigned index)
{
    EnterCriticalSection(RegistryLock());
    auto it = Boards().find(index);
    SimBoard *b = it == Boards().end() ? nullptr : it->second;
    LeaveCriticalSection(RegistryLock());
    return b;
}

void ResetSimBoards()
{
    EnterCriticalSection(RegistryLock());
    // Each deletion first waits for that board's ticker to end.
    for (auto &entry : Boards()) delete entry.second;
    Boards().clear();
    LeaveCriticalSection(RegistryLock());
}

}  // namespace kov72
