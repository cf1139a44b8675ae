// The user-mode face of the capture card's kernel driver: one opened board device with its
// control codes and overlapped completions, and the mapped register window behind it.
// The card driver library reaches every board through this interface only.
#pragma once
#include <windows.h>
#include <cstdint>

namespace kov72 {

class IDevice {
public:
    virtual ~IDevice() = default;
    // DeviceIoControl contract: TRUE on success; FALSE and GetLastError() on failure,
    // ERROR_IO_PENDING for an overlapped call left pending.
    virtual BOOL Control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize,
                         DWORD *returned, OVERLAPPED *ov) = 0;
    // GetOverlappedResult contract.
    virtual BOOL OverlappedResult(OVERLAPPED *ov, DWORD *bytes, BOOL wait) = 0;
    // 32-bit accesses to the register window whose address control code 0x803 returned.
    virtual uint32_t Read32(uintptr_t window, uint32_t offset) = 0;
    virtual void Write32(uintptr_t window, uint32_t offset, uint32_t value) = 0;
};

// Opens the simulated board (index from 0); nullptr with the last error set when absent.
IDevice *OpenSimulatedDevice(unsigned board);

// Name of the environment variable that selects the simulated card and holds its settings.
constexpr const char *kSimulatorVariable = "KOV72_SIMULATOR";

}  // namespace kov72
