// The system's HID access: interfaces of the HID class through setupapi, devices through hid.dll.
#include "HidAccess.h"
#include <setupapi.h>
#include <vector>

namespace {
// Passes each IHidAccess call to setupapi, hid.dll or the file API and turns their results into
// bool, except for Open and Read, whose raw results go back to the caller. BeginInterfaces stores
// the class GUID and a device set that InterfacePath needs, and EndInterfaces frees the set. The
// calls on devices use no stored state, so they can be made outside an enumeration.
// SystemHidAccess hands out one shared instance, which allows one enumeration at a time.
class SystemHid : public IHidAccess {
public:
    bool BeginInterfaces() override
    {
        HidD_GetHidGuid(&guid);
        set = SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        return set != INVALID_HANDLE_VALUE;
    }
    // False when index is past the last interface or its details can't be read; path changes only
    // on success.
    bool InterfacePath(DWORD index, std::string &path) override
    {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) return false;
        DWORD size = 0;
        // Called without a buffer, this fails by design but stores the needed byte count, path
        // included. If size stays 0, the next check stops before the cast.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
        std::vector<BYTE> buffer(size);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
        // The size of the fixed structure, not of the buffer; setupapi refuses any other value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
            return false;
        path = detail->DevicePath;
        return true;
    }
    void EndInterfaces() override
    {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
        // Resetting the handle makes a second call harmless.
        set = INVALID_HANDLE_VALUE;
    }
    HANDLE Open(const char *path, DWORD access, DWORD share, DWORD flags) override
    {
        return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES *attributes) override
    {
        attributes->Size = sizeof *attributes;
        return HidD_GetAttributes(device, attributes);
    }
    bool GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *data) override
    {
        return HidD_GetPreparsedData(device, data);
    }
    void FreePreparsedData(PHIDP_PREPARSED_DATA data) override { HidD_FreePreparsedData(data); }
    bool GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS *caps) override
    {
        // HIDP_STATUS_SUCCESS is not zero and failures aren't either, so the status must be
        // compared, not tested as a bool.
        return HidP_GetCaps(data, caps) == HIDP_STATUS_SUCCESS;
    }
    // On entry count is the capacity of caps in elements, on return the number filled in.
    bool GetButtonCaps(HIDP_REPORT_TYPE type, HIDP_BUTTON_CAPS *caps, USHORT *count,
                       PHIDP_PREPARSED_DATA data) override
    {
        return HidP_GetButtonCaps(type, caps, count, data) == HIDP_STATUS_SUCCESS;
    }
    bool GetValueCaps(HIDP_REPORT_TYPE type, HIDP_VALUE_CAPS *caps, USHORT *count,
                      PHIDP_PREPARSED_DATA data) override
    {
        return HidP_GetValueCaps(type, caps, count, data) == HIDP_STATUS_SUCCESS;
    }
    bool GetManufacturerString(HANDLE device, wchar_t *text, ULONG bytes) override
    {
        return HidD_GetManufacturerString(device, text, bytes);
    }
    bool GetProductString(HANDLE device, wchar_t *text, ULONG bytes) override
    {
        return HidD_GetProductString(device, text, bytes);
    }
    BOOL Read(HANDLE device, void *buffer, DWORD bytes, DWORD *read,
              OVERLAPPED *overlapped) override
    {
        // For an overlapped read FALSE may only mean pending; the caller tells by GetLastError.
        return ReadFile(device, buffer, bytes, read, overlapped);
    }

private:
    GUID guid = {};
    HDEVINFO set = INVALID_HANDLE_VALUE;
};
}  // namespace

IHidAccess *SystemHidAccess()
{
    static SystemHid hid;
    return &hid;
}
