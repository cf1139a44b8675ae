/*
 * Builds bus transactions from single 32-bit register accesses. A serial message takes the lock,
 * resets the port, then alternates data words with bounded idle polls. A local-bus cycle sets the
 * width, writes the address word and polls for its end; LocalWrite and LocalRead do not claim the
 * bus themselves, so a caller either uses the claimed forms or brackets them with Claim and
 * Release. Failures come back as false, and the output argument is then left unwritten.
 */
#include "RegisterWindow.h"
#include <mmsystem.h>

namespace zorbin {

namespace {
const int kClaimAttempts = 0x10000;  // the grant normally comes at once
}

void CRegisterWindow::WaitMs(uint32_t ms)
{
    // The unsigned difference stays right when the millisecond timer wraps to zero.
    DWORD start = timeGetTime();
    while (timeGetTime() - start < ms) Sleep(0);
}

// Adjusts the loop count until one run takes 100 to 199 ms, then divides with rounding: 1000000
// loops in 150 ms give 1075000 / 150000 = 7 per microsecond. After 32 rounds without a fit the
// answer is 1.
uint32_t CRegisterWindow::CalibrateDelay()
{
    uint32_t n = 1000;
    for (int round = 0; round < 32; ++round) {
        DWORD start = timeGetTime();
        for (volatile uint32_t i = n; i > 0; i = i - 1) {}
        DWORD d = timeGetTime() - start;
        if (d >= 100 && d < 200) return (n + 500 * d) / (1000 * d);
        if (d >= 200)
            n /= 2;
        else if (d >= 50)
            n += n / 10;
        else
            n *= 2;
    }
    return 1;
}

void CRegisterWindow::EnableInterrupt(uint32_t bits)
{
    Write(0x10C, bits);
    Write(0xDC, Read(0xDC) | bits);
}

void CRegisterWindow::DisableInterrupt(uint32_t bits)
{
    Write(0xDC, Read(0xDC) & ~bits);
}

void CRegisterWindow::WriteStartupSet()
{
    // The order of the table is the order of the writes, and 0xFC occurs twice with different
    // values, so the entries cannot be sorted or merged by offset.
    static const uint32_t set[][2] = {{0xFC, 0xFFFF0000},  {0xDC, 0},          {0x48, 0x18160015},
                                      {0x4C, 0x09000000},  {0xE0, 0x20000040}, {0xFC, 0x09800980},
                                      {0x7C, 0x03CC0000},  {0x84, 0},          {0x90, 0x100},
                                      {0x100, 0x30033003}, {0xE4, 0x00010101}};
    for (const auto &r : set) Write(r[0], r[1]);
}

void CRegisterWindow::WriteShutdownSet()
{
    Write(0xDC, 0);
    Write(0x10C, 0xFFFFFFFF);
    Write(0xFC, 0x0FC10000);
}

bool CRegisterWindow::SerialWaitIdle()
{
    uint32_t v = 0;
    // Three reads are made before the busy bit is believed, then up to 65535 more while it stays
    // set. Idle alone is not success: bits 1 to 6 of 0x90 must be clear as well.
    for (int i = 0; i < 3; ++i) v = Read(0x8C);
    for (int i = 0; i < 0xFFFF && (v & 1); ++i) v = Read(0x8C);
    if (v & 1) return false;
    uint32_t s = Read(0x90);
    return !(s & 0x7C) && !(s & 0x02);
}

void CRegisterWindow::SerialReset()
{
    SerialWaitIdle();
    // Clears the very bits SerialWaitIdle tests, so what an earlier message left there does not
    // fail the next one; that is why the wait's result is ignored above.
    Write(0x90, Read(0x90) & ~0x7Eu);
    Write(0x100, 0x00010001);
}

bool CRegisterWindow::SerialWrite(uint32_t count, const uint8_t *bytes)
{
    std::lock_guard<std::mutex> hold(serialLock_);
    SerialReset();
    if (count == 0) return true;
    for (uint32_t pos = 0; pos < count; pos += 3) {
        uint32_t n = count - pos < 3 ? count - pos : 3;
        bool last = pos + n == count;
        // A word holds up to three bytes from the top down and a two-bit attribute for each in
        // bits 7 to 2: 3 for the first byte of the message, 1 for the last, 2 between. Four bytes
        // give attributes 0xE8 in the first word and 0x40 in the second.
        uint32_t word = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = bytes[pos + i];
            // The first byte is the address; bit 0 clear makes it a write, where SerialRead sets
            // it.
            if (pos == 0 && i == 0) b &= 0xFE;
            unsigned attr;
            if (pos == 0 && i == 0)
                attr = 3;
            else if (i == 0)
                attr = (last && n == 1) ? 1 : 2;
            else if (i == 1)
                attr = (last && n == 2) ? 1 : 2;
            else
                attr = last ? 1 : 2;
            word |= uint32_t(b) << (24 - 8 * i) | attr << (6 - 2 * i);
        }
        if (!SerialWaitIdle()) return false;
        Write(0x8C, word);
        Write(0x100, 0x00010001);
    }
    // The message's own acknowledge: a missing one shows in 0x8C bit 1 or 0x90 bit 1.
    return SerialWaitIdle() && !(Read(0x8C) & 2);
}

bool CRegisterWindow::SerialRead(uint8_t address, uint8_t *out)
{
    std::lock_guard<std::mutex> hold(serialLock_);
    SerialReset();
    if (!SerialWaitIdle()) return false;
    // Same word layout: the address with attribute 3, then an empty byte with attribute 1, in
    // whose place (bits 23 to 16) the answer arrives.
    Write(0x8C, uint32_t(address | 1) << 24 | 0xD0);
    Write(0x100, 0x00010001);
    if (!SerialWaitIdle()) return false;
    uint32_t v = Read(0x8C);
    if (v & 2) return false;
    *out = uint8_t(v >> 16);
    return true;
}

void CRegisterWindow::LocalConfigure(uint32_t width)
{
    uint32_t v = (Read(0x7C) & ~0x00300000u) | 0x00040000;
    v = width == 2 ? v | 0x80000 : v & ~0x80000u;
    Write(0x7C, v);
}

bool CRegisterWindow::LocalWait()
{
    Write(0x100, 0x00020002);
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) v = Read(0x110);
    for (int i = 0; i < 100 && (v & 0x80000); ++i) v = Read(0x110);
    return !(v & 0x80000);
}

bool CRegisterWindow::LocalWrite(uint32_t reg, uint32_t value, uint32_t width)
{
    LocalConfigure(width);
    Write(0x88, value);
    // The value has to be in 0x88 before this word goes out. Width 2 and register 0x3E give
    // 0x4003E; a read adds 0x10000.
    Write(0x80, width << 17 | reg);
    return LocalWait();
}

bool CRegisterWindow::LocalRead(uint32_t reg, uint32_t *out, uint32_t width)
{
    LocalConfigure(width);
    Write(0x80, width << 17 | reg | 0x10000);
    if (!LocalWait()) return false;
    uint32_t v = Read(0x88);
    *out = width == 4 ? v : width == 2 ? (v & 0xFFFF) : (v & 0xFF);
    return true;
}

bool CRegisterWindow::Claim()
{
    for (int i = 0; i < kClaimAttempts; ++i) {
        Write(0x100, 0x10001000);
        Write(0x100, 0x10000000);
        if (Read(0x100) & 0x2000) return true;
    }
    // A failed claim withdraws its own request, so callers return without calling Release.
    Release();
    return false;
}

void CRegisterWindow::Release()
{
    Write(0x100, 0x10001000);
}

bool CRegisterWindow::ClaimedWrite(uint32_t reg, uint32_t value, uint32_t width)
{
    if (!Claim()) return false;
    bool ok = LocalWrite(reg, value, width);
    Release();
    return ok;
}

bool CRegisterWindow::ClaimedRead(uint32_t reg, uint32_t *out, uint32_t width)
{
    if (!Claim()) return false;
    bool ok = LocalRead(reg, out, width);
    Release();
    return ok;
}

bool CRegisterWindow::ShiftAudioWord(uint16_t word)
{
    if (!Claim()) return false;
    for (int bit = 15; bit >= 0; --bit) {
        // Bits go out highest first, as 2 for a one and 0 for a zero, under a single claim; 0x10
        // closes the word.
        if (!LocalWrite(0x3E, (word >> bit) & 1 ? 2 : 0, 2)) {
            Release();
            return false;
        }
    }
    bool ok = LocalWrite(0x3E, 0x10, 2);
    Release();
    return ok;
}

void CRegisterWindow::AudioDmaRegisters(uint32_t start, uint32_t length, uint32_t page,
                                        uint32_t select)
{
    // Adding this wrapped value subtracts 0x8000 from the addresses: 0xCA8000 becomes 0xCA0000.
    uint32_t k = select ? uint32_t(-0x8000) : 0;
    Write(0xFC, 0x02010000);
    const uint32_t set[][2] = {
        {0x180, 0xCA8000 + k}, {0x184, 0xC88000 + k}, {0x188, 0},    {0x18C, 0},
        {0x190, 0xCE8000 + k}, {0x194, 0xCC8000 + k}, {0x198, 0},    {0x19C, 0x208001 + k},
        {0xF4, 0x2000CCCC},    {0xF8, 0x000C0000},    {0x94, start}, {0x98, start + length}};
    for (const auto &r : set) Write(r[0], r[1]);
    // Finds the smallest f for which 64 << (f - 1) reaches the page size: 64 gives 1, 65 to 128
    // give 2, 4096 gives 7. Below 64 it stays 0.
    uint32_t f = 0;
    if (page >= 64)
        for (f = 1; (64u << (f - 1)) < page; ++f) {}
    Write(0x9C, f << 4);
}

}  // namespace zorbin
