/*
 * Finds the receiver among the HID interfaces, opens it and runs a thread that posts each usable
 * input report to the main window as a command. StartReceiver takes the device from
 * FindReceiverDevice and hands it to ReceiverReadThread; StopReceiver signals the thread, waits
 * for it and then frees the device. The thread shares the global Receiver with the main thread, so
 * its stop event and window must be set before StartReceiver runs. Device calls go through
 * IHidAccess, which lets a simulated receiver take the place of the system's.
 */
#include "Receiver.h"
#include <cstring>

#ifndef TAMSEL_VENDOR_ID
#error "TAMSEL_VENDOR_ID: the receiver's USB vendor id is a constant of the build"
#endif

ReceiverState Receiver;

IHidAccess *ReceiverHidAccess()
{
    IHidAccess *simulated = SimulatedHidAccess();
    return simulated ? simulated : SystemHidAccess();
}

namespace {
char *CopyPath(const char *path)
{
    // Allocated with new[]; CloseReceiverDevice or the failed-open branch of OpenReceiverDevice
    // releases it with delete[].
    size_t size = strlen(path) + 1;
    char *copy = new char[size];
    memcpy(copy, path, size);
    return copy;
}

// Creates a zeroed table of count entries and has get fill it. With count 0 the table pointer
// stays null and get is not called. The table is stored before get runs, so it can still be freed
// when get fails.
template <class Caps, class Get>
bool FillCaps(USHORT count, Caps **table, USHORT *tableCount, Get get)
{
    *tableCount = count;
    if (!count) return true;
    *table = new Caps[count]();
    return get(*table, tableCount);
}

bool FillReportInfo(IHidAccess *hid, ReceiverDevice *d)
{
    // One row per report type, pointing at the matching members of d, so that the same loop serves
    // input, output and feature reports.
    const struct {
        HIDP_REPORT_TYPE type;
        USHORT length, buttons, values;
        BYTE **buffer;
        ReportCaps *caps;
    } kinds[] = {
        {HidP_Input, d->caps.InputReportByteLength, d->caps.NumberInputButtonCaps,
         d->caps.NumberInputValueCaps, &d->inputReport, &d->input},
        {HidP_Output, d->caps.OutputReportByteLength, d->caps.NumberOutputButtonCaps,
         d->caps.NumberOutputValueCaps, &d->outputReport, &d->output},
        {HidP_Feature, d->caps.FeatureReportByteLength, d->caps.NumberFeatureButtonCaps,
         d->caps.NumberFeatureValueCaps, &d->featureReport, &d->feature},
    };
    // A length of 0 still gets one byte, so the buffer pointer is never null. If the button table
    // fails, the value table is not tried and both counts become 0; whatever was allocated stays
    // in place for CloseReceiverDevice.
    for (const auto &k : kinds) {
        *k.buffer = new BYTE[k.length ? k.length : 1]();
        bool ok = FillCaps(k.buttons, &k.caps->buttons, &k.caps->buttonCount,
                           [&](HIDP_BUTTON_CAPS *t, USHORT *n) {
                               return hid->GetButtonCaps(k.type, t, n, d->preparsed);
                           }) &&
                  FillCaps(k.values, &k.caps->values, &k.caps->valueCount,
                           [&](HIDP_VALUE_CAPS *t, USHORT *n) {
                               return hid->GetValueCaps(k.type, t, n, d->preparsed);
                           });
        // A table the driver does not fill stays empty rather than failing the opening.
        if (!ok) k.caps->buttonCount = k.caps->valueCount = 0;
    }
    return true;
}

// Errors after which the device will not answer again: it went away or the handle is dead.
bool IsHardReadError(DWORD error)
{
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_DEV_NOT_EXIST:
        return true;
    default:
        return false;
    }
}

// The slice does not limit a read: when it runs out, the thread waits again for the same pending
// read.
constexpr DWORD kWaitSliceMs = 10000;
// Refused reads are retried after 20, 40, 80, 160, 320 and 640 ms, then after 1000 ms each time,
// because doubling 640 would pass the limit.
constexpr DWORD kFirstBackOffMs = 20, kLastBackOffMs = 1000;
}  // namespace

bool OpenReceiverDevice(const char *path, bool read, bool write, bool overlapped, bool exclusive,
                        bool withReportInfo, ReceiverDevice *device)
{
    IHidAccess *hid = ReceiverHidAccess();
    // Built in a local copy; the caller's device is written only on success. The copy is shallow,
    // so the path, handle and buffers then belong to the caller, and just one copy may be passed
    // to CloseReceiverDevice.
    ReceiverDevice d;
    d.path = CopyPath(path);
    d.handle = hid->Open(path, (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0),
                         exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE,
                         overlapped ? FILE_FLAG_OVERLAPPED : 0);
    if (d.handle == INVALID_HANDLE_VALUE) {
        delete[] d.path;
        return false;
    }
    d.openedRead = read;
    d.openedWrite = write;
    d.openedOverlapped = overlapped;
    d.openedExclusive = exclusive;
    if (withReportInfo) {
        if (!hid->GetPreparsedData(d.handle, &d.preparsed)) {
            // Nulled so that CloseReceiverDevice does not hand an unset pointer to
            // FreePreparsedData.
            d.preparsed = nullptr;
            CloseReceiverDevice(&d, true);
            return false;
        }
        if (!hid->GetAttributes(d.handle, &d.attributes) || !hid->GetCaps(d.preparsed, &d.caps) ||
            !FillReportInfo(hid, &d)) {
            CloseReceiverDevice(&d, true);
            return false;
        }
    }
    *device = d;
    return true;
}

// Each member is reset once released, so it also serves a half-opened device and a repeated call.
// Without freeReportInfo the preparsed data, buffers and tables stay allocated until a later call
// with true.
void CloseReceiverDevice(ReceiverDevice *d, bool freeReportInfo)
{
    delete[] d->path;
    d->path = nullptr;
    if (d->handle != INVALID_HANDLE_VALUE) CloseHandle(d->handle);
    d->handle = INVALID_HANDLE_VALUE;
    if (!freeReportInfo) return;
    if (d->preparsed) ReceiverHidAccess()->FreePreparsedData(d->preparsed);
    d->preparsed = nullptr;
    for (BYTE **buffer : {&d->inputReport, &d->outputReport, &d->featureReport}) {
        delete[] *buffer;
        *buffer = nullptr;
    }
    for (ReportCaps *caps : {&d->input, &d->output, &d->feature}) {
        delete[] caps->buttons;
        delete[] caps->values;
        *caps = ReportCaps();
    }
}

bool FindReceiverDevice(USHORT vendorId, USHORT productId, ReceiverDevice *device)
{
    IHidAccess *hid = ReceiverHidAccess();
    // Past this point no path returns early, so EndInterfaces is reached however the search ends.
    if (!hid->BeginInterfaces()) return false;
    bool matched = false, found = false;
    std::string path;
    for (DWORD index = 0; !matched && hid->InterfacePath(index, path); ++index) {
        // The probe shares reading and writing, which lets it open an interface that others are
        // using. Interfaces that refuse this access are passed over.
        HANDLE probe = hid->Open(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED);
        if (probe == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes = {};
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        // The cheap id comparison comes first; preparsed data is requested, and later freed, just
        // for interfaces with the right vendor and product.
        if (hid->GetAttributes(probe, &attributes) && attributes.VendorID == vendorId &&
            attributes.ProductID == productId && hid->GetPreparsedData(probe, &preparsed)) {
            HIDP_CAPS caps = {};
            // Another collection of the same receiver (its keyboard) has another usage page.
            matched = hid->GetCaps(preparsed, &caps) && caps.UsagePage == kConsumerUsagePage;
            hid->FreePreparsedData(preparsed);
        }
        // The probe is closed before the matching interface is opened again, this time for
        // overlapped reading with its report data.
        CloseHandle(probe);
        // The interface that matched ends the search whether or not it opens for reading.
        if (matched) found = OpenReceiverDevice(path.c_str(), true, false, true, false, true, device);
    }
    hid->EndInterfaces();
    return found;
}

DWORD WINAPI ReceiverReadThread(void *parameter)
{
    auto *device = static_cast<ReceiverDevice *>(parameter);
    IHidAccess *hid = ReceiverHidAccess();
    // Auto-reset, so the wait that sees a finished read also clears the event for the next one.
    HANDLE readEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD length = device->caps.InputReportByteLength;
    DWORD backOff = 0;
    for (bool running = true; running;) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = readEvent;
        DWORD read = 0;
        bool completed = false;
        if (hid->Read(device->handle, device->inputReport, length, &read, &overlapped)) {
            completed = true;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            // The read event stands first: when both are signalled the wait reports the lower
            // index, so a report that has already arrived is still posted before the thread stops.
            HANDLE waits[2] = {readEvent, Receiver.stopEvent};
            for (;;) {
                DWORD w = WaitForMultipleObjects(2, waits, FALSE, kWaitSliceMs);
                if (w == WAIT_TIMEOUT) continue;
                if (w == WAIT_OBJECT_0) {
                    completed = GetOverlappedResult(device->handle, &overlapped, &read, TRUE);
                    if (!completed && IsHardReadError(GetLastError())) running = false;
                } else {
                    // The overlapped structure is on this stack and the buffer belongs to the
                    // device, so the thread must not leave while the read is pending. CancelIo
                    // reaches reads issued by the calling thread, and the waiting
                    // GetOverlappedResult returns once the system has let go of both.
                    CancelIo(device->handle);
                    GetOverlappedResult(device->handle, &overlapped, &read, TRUE);
                    running = false;
                }
                break;
            }
        } else {
            // A read refused at once: the device is gone for good, or it may answer later;
            // then wait a growing while instead of asking again at once.
            if (IsHardReadError(GetLastError())) break;
            backOff = backOff ? (backOff * 2 < kLastBackOffMs ? backOff * 2 : kLastBackOffMs)
                              : kFirstBackOffMs;
            // Waiting on the stop event instead of sleeping lets StopReceiver end the thread in
            // the middle of a back-off.
            if (WaitForSingleObject(Receiver.stopEvent, backOff) == WAIT_OBJECT_0) break;
            continue;
        }
        if (completed) backOff = 0;
        // Short reports are dropped, and the minimum of 8 keeps index 5 inside the buffer. The
        // byte is sign-extended, so 0xFF arrives as -1, which ButtonIndexFromCode maps to no
        // button. The message is posted, not sent: StopReceiver blocks on this thread, and a send
        // to a window of the blocked thread would never return.
        if (running && completed && read == length && length >= 8)
            PostMessageA(Receiver.mainWindow, WM_COMMAND, kCommandButton,
                         LPARAM(static_cast<signed char>(device->inputReport[5])));
        if (WaitForSingleObject(Receiver.stopEvent, 0) == WAIT_OBJECT_0) running = false;
    }
    CloseHandle(readEvent);
    return 0;
}

void StartReceiver(bool refreshTray)
{
    ReceiverDevice found;
    // The old pointers are overwritten without being released, so a running receiver has to be
    // stopped first.
    Receiver.device = nullptr;
    Receiver.thread = nullptr;
    Receiver.present = false;
    if (FindReceiverDevice(TAMSEL_VENDOR_ID, kReceiverProductId, &found)) {
        // The thread outlives this function, so it gets a heap copy rather than the local
        // variable. StopReceiver deletes it.
        Receiver.device = new ReceiverDevice(found);
        DWORD id;
        Receiver.thread = CreateThread(nullptr, 0, ReceiverReadThread, Receiver.device, 0, &id);
        Receiver.present = true;
    }
    if (refreshTray) UpdateTrayIcon();
}

void StopReceiver()
{
    if (Receiver.thread) {
        // The order is fixed: signal, wait, and only then reset the event and free the device.
        // Freeing earlier would pull the report buffer from under a pending read, and an event
        // left set would end the next thread at once.
        SetEvent(Receiver.stopEvent);
        WaitForSingleObject(Receiver.thread, INFINITE);
        CloseHandle(Receiver.thread);
        ResetEvent(Receiver.stopEvent);
    }
    if (Receiver.device) {
        CloseReceiverDevice(Receiver.device, true);
        delete Receiver.device;
    }
    Receiver.thread = nullptr;
    Receiver.device = nullptr;
    Receiver.present = false;
    UpdateTrayIcon();
}
