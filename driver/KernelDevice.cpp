/*
 * Opens a board as either a real driver handle or a simulated device, both behind the same
 * interface, so callers needn't know which they have. The environment is checked on each open,
 * before the driver is tried.
 */
#include "KernelDevice.h"
#include <cstdio>

namespace zorbin {

namespace {

// Owns the handle and closes it on destruction. Register access is volatile so that each read and
// write reaches the mapped window.
class RealDevice : public kov72::IDevice {
public:
    explicit RealDevice(HANDLE handle) : handle_(handle) {}
    ~RealDevice() override { CloseHandle(handle_); }
    BOOL Control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize,
                 DWORD *returned, OVERLAPPED *ov) override
    {
        return DeviceIoControl(handle_, code, const_cast<void *>(in), inSize, out, outSize, returned, ov);
    }
    BOOL OverlappedResult(OVERLAPPED *ov, DWORD *bytes, BOOL wait) override
    {
        return GetOverlappedResult(handle_, ov, bytes, wait);
    }
    uint32_t Read32(uintptr_t window, uint32_t offset) override
    {
        return *reinterpret_cast<volatile uint32_t *>(window + offset);
    }
    void Write32(uintptr_t window, uint32_t offset, uint32_t value) override
    {
        *reinterpret_cast<volatile uint32_t *>(window + offset) = value;
    }

private:
    HANDLE handle_;
};

bool SimulatorSelected()
{
    char text[8] = {};  // a longer value leaves the buffer untouched: it is not "0"
    DWORD n = GetEnvironmentVariableA(kov72::kSimulatorVariable, text, sizeof text);
    // Unset or empty gives false, as does a short value starting with 0; "1" gives true.
    return n > 0 && text[0] != '0';
}

} // namespace

DevicePtr OpenBoardDevice(unsigned index, bool ntFamily)
{
    if (SimulatorSelected())
        return DevicePtr(kov72::OpenSimulatedDevice(index));
    char name[32];
    // Two digits at least: index 3 opens \\.\Kov7203.
    snprintf(name, sizeof name, "\\\\.\\%s%02u", "Kov72", index);
    // Both forms open for overlapped use, so Control needs an OVERLAPPED. Failure gives null, not
    // an exception.
    HANDLE h = ntFamily ? CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)
                        : CreateFileA(name, 0, 0, nullptr, 0, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return DevicePtr(new RealDevice(h));
}

} // namespace zorbin
