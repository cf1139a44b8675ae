// The HID calls through which the remote-control manager finds, opens and reads its receiver:
// the system's (setupapi and hid.dll) or, when a setting names it, the simulated receiver's.
#pragma once
#include <windows.h>
// The HID headers of the tool chain declare no C linkage of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <string>

class IHidAccess {
public:
    virtual ~IHidAccess() = default;
    // The present HID interfaces: Begin takes a snapshot (false when none can be had), Path
    // answers interface index's path (false past the last one or when its detail cannot be
    // read), End drops the snapshot.
    virtual bool BeginInterfaces() = 0;
    virtual bool InterfacePath(DWORD index, std::string &path) = 0;
    virtual void EndInterfaces() = 0;
    // CreateFile of an interface path (OPEN_EXISTING); INVALID_HANDLE_VALUE on failure. The
    // caller closes the handle with CloseHandle.
    virtual HANDLE Open(const char *path, DWORD access, DWORD share, DWORD flags) = 0;
    virtual bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES *attributes) = 0;
    virtual bool GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *data) = 0;
    virtual void FreePreparsedData(PHIDP_PREPARSED_DATA data) = 0;
    virtual bool GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS *caps) = 0;
    // Capability tables of one report kind; count in: room, out: entries.
    virtual bool GetButtonCaps(HIDP_REPORT_TYPE type, HIDP_BUTTON_CAPS *caps, USHORT *count,
                               PHIDP_PREPARSED_DATA data) = 0;
    virtual bool GetValueCaps(HIDP_REPORT_TYPE type, HIDP_VALUE_CAPS *caps, USHORT *count,
                              PHIDP_PREPARSED_DATA data) = 0;
    // Wide strings of at most bytes bytes.
    virtual bool GetManufacturerString(HANDLE device, wchar_t *text, ULONG bytes) = 0;
    virtual bool GetProductString(HANDLE device, wchar_t *text, ULONG bytes) = 0;
    // ReadFile of one input report (overlapped when the handle was opened so).
    virtual BOOL Read(HANDLE device, void *buffer, DWORD bytes, DWORD *read,
                      OVERLAPPED *overlapped) = 0;
};

// The system's HID access (setupapi and hid.dll).
IHidAccess *SystemHidAccess();
// The simulated receiver when the environment variable VELT_SIMULATOR names it (set and not
// "0"); null otherwise. Built from outside/velt.
IHidAccess *SimulatedHidAccess();
