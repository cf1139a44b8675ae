// The USB receiver of the remote control: discovery among the HID interfaces, opening, the read
// thread that turns input reports into command 40002 for the manager's window.
#pragma once
#include "HidAccess.h"
#include <windows.h>

constexpr USHORT kReceiverProductId = 0x0401;
constexpr USHORT kConsumerUsagePage = 12;
constexpr UINT kCommandButton = 40002;

struct ReportCaps {
    HIDP_BUTTON_CAPS *buttons = nullptr;
    USHORT buttonCount = 0;
    HIDP_VALUE_CAPS *values = nullptr;
    USHORT valueCount = 0;
};

struct ReceiverDevice {
    char *path = nullptr;  // heap copy of the interface path
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool openedRead = false, openedWrite = false, openedOverlapped = false,
         openedExclusive = false;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    HIDP_CAPS caps = {};
    HIDD_ATTRIBUTES attributes = {};
    BYTE *inputReport = nullptr;
    BYTE *outputReport = nullptr;
    BYTE *featureReport = nullptr;
    ReportCaps input, output, feature;
};

// The HID access in use: the simulated receiver's when its setting names it, else the system's.
IHidAccess *ReceiverHidAccess();

bool FindReceiverDevice(USHORT vendorId, USHORT productId, ReceiverDevice *device);
bool OpenReceiverDevice(const char *path, bool read, bool write, bool overlapped, bool exclusive,
                        bool withReportInfo, ReceiverDevice *device);
void CloseReceiverDevice(ReceiverDevice *device, bool freeReportInfo);

// Receiver state of the manager (main thread).
struct ReceiverState {
    bool present = false;
    ReceiverDevice *device = nullptr;
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr;  // manual reset, unnamed
    HWND mainWindow = nullptr;
};
extern ReceiverState Receiver;

// The thread body: reads reports until the stop event is set or the device fails for good.
DWORD WINAPI ReceiverReadThread(void *device);
// Finds and opens the receiver and starts its read thread; refreshes the tray when asked.
void StartReceiver(bool refreshTray);
void StopReceiver();
// The tray refresh the two call (the manager's).
void UpdateTrayIcon();

// Test dialog 101, modeless; the handle while it is open.
extern HWND TestDialog;
void OpenTestDialog(HINSTANCE instance);
