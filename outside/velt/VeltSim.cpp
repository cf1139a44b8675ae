/*
 * Simulates the HID interfaces of a receiver inside the process, with input reports arriving over
 * a named pipe. The environment variable VELT_SIMULATOR is parsed once into a shared
 * configuration, which decides whether SimulatedHidAccess returns the simulated device or null.
 * That device answers enumeration and capability queries from the configuration, while an open for
 * reading connects to the pipe. VeltReportFeed is the other end: its thread accepts readers and
 * its send methods write each report to all of them. Both ends must use the same pipe name, and
 * VeltSimReset makes the next query read the environment again.
 */
#include "VeltSim.h"
#include "HidAccess.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#ifndef TAMSEL_VENDOR_ID
#error "TAMSEL_VENDOR_ID: the receiver's USB vendor id is a constant of the build"
#endif

namespace {
// These defaults hold when the variable is "1" and for each key the variable does not mention.
struct SimConfig {
    bool active = false;
    std::string pipe = "TamselVelt";
    // One simulated interface per entry; the position in this list is the interface index used
    // throughout SimHid.
    std::vector<USHORT> pages{12};
    USHORT vendor = TAMSEL_VENDOR_ID;
    USHORT product = 0x0401;
    USHORT length = 8;
    std::wstring maker = L"Quorvex", name = L"Oskel-1";
    enum { None, ReadFail, ReadGone } fault = None;
};

std::wstring Wide(const char *text)
{
    // The conversion is told of 127 places out of 128, so the last one stays zero and the text is
    // terminated even when it does not fit.
    wchar_t buffer[128] = L"";
    MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 127);
    return buffer;
}

std::mutex configLock;
bool configRead = false;
SimConfig config;
LONG refusedReads = 0;

// Parses the variable at the first call and returns the stored result afterwards. For example,
// "pages=12,1;length=6;fault=readgone" gives two interfaces with 6-byte reports whose reads fail
// as if the device were unplugged.
const SimConfig &Config()
{
    std::lock_guard<std::mutex> hold(configLock);
    if (configRead) return config;
    configRead = true;
    config = SimConfig();
    char text[1024] = "";
    DWORD n = GetEnvironmentVariableA("VELT_SIMULATOR", text, sizeof text);
    // A value too long for the buffer counts as unset, just like "0": the simulator stays off.
    if (!n || n >= sizeof text || !strcmp(text, "0")) return config;
    config.active = true;
    if (!strcmp(text, "1")) return config;
    // strtok cuts the text in place and passes over empty items. An item without "=" is ignored,
    // and so is an unknown key.
    for (char *item = strtok(text, ";"); item; item = strtok(nullptr, ";")) {
        char *value = strchr(item, '=');
        if (!value) continue;
        *value++ = 0;
        if (!strcmp(item, "pipe")) config.pipe = value;
        else if (!strcmp(item, "vendor")) config.vendor = USHORT(strtoul(value, nullptr, 0));
        else if (!strcmp(item, "product")) config.product = USHORT(strtoul(value, nullptr, 0));
        else if (!strcmp(item, "length")) config.length = USHORT(strtoul(value, nullptr, 0));
        else if (!strcmp(item, "maker")) config.maker = Wide(value);
        else if (!strcmp(item, "name")) config.name = Wide(value);
        else if (!strcmp(item, "fault"))
            config.fault = !strcmp(value, "readfail")   ? SimConfig::ReadFail
                           : !strcmp(value, "readgone") ? SimConfig::ReadGone
                                                        : SimConfig::None;
        else if (!strcmp(item, "pages")) {
            config.pages.clear();
            // strtoul moves p past each number, and anything but a comma then ends the list. Base
            // 0 also accepts hex, so "12,0x0C" adds page 12 twice. An empty value leaves no
            // interfaces at all.
            for (char *p = value; *p;) {
                config.pages.push_back(USHORT(strtoul(p, &p, 0)));
                if (*p == ',') ++p;
                else break;
            }
        }
    }
    return config;
}

// InterfacePath appends the index in decimal and Open parses it back from behind this prefix.
constexpr char kPathPrefix[] = "\\\\?\\hid#velt_sim#";

// Preparsed data of a simulated interface: just its index.
struct SimPreparsed {
    DWORD magic = 0x564C5450;  // "VLTP"
    size_t index;
};

class SimHid : public IHidAccess {
public:
    bool BeginInterfaces() override { return true; }
    bool InterfacePath(DWORD index, std::string &path) override
    {
        if (index >= Config().pages.size()) return false;
        path = kPathPrefix + std::to_string(index);
        return true;
    }
    void EndInterfaces() override {}
    HANDLE Open(const char *path, DWORD access, DWORD, DWORD flags) override
    {
        size_t prefix = sizeof kPathPrefix - 1;
        if (strncmp(path, kPathPrefix, prefix)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        size_t index = strtoul(path + prefix, nullptr, 10);
        if (index >= Config().pages.size()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h;
        if ((access & GENERIC_WRITE) || !(access & GENERIC_READ)) {
            // A probe (read and write, or no access) only asks the interface's attributes: no
            // pipe needed.
            h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (!h) h = INVALID_HANDLE_VALUE;
        } else {
            std::string pipe = "\\\\.\\pipe\\" + Config().pipe;
            // The feed makes its next pipe instance just after a reader took the last one:
            // give it a moment.
            DWORD start = GetTickCount();
            // Tries at least once, then every 10 ms for about 300 ms, but only while the pipe is
            // missing or busy; another error ends the loop at once. The unsigned subtraction stays
            // right when the tick count wraps.
            for (;;) {
                // FILE_WRITE_ATTRIBUTES is needed for the change of read mode below; GENERIC_READ
                // alone does not allow it.
                h = CreateFileA(pipe.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, flags, nullptr);
                DWORD error = GetLastError();
                if (h != INVALID_HANDLE_VALUE || GetTickCount() - start > 300 ||
                    (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY))
                    break;
                Sleep(10);
            }
            if (h != INVALID_HANDLE_VALUE) {
                // A client handle starts in byte mode. Message mode keeps reports apart, so one
                // read never returns parts of two.
                DWORD mode = PIPE_READMODE_MESSAGE;
                SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
            }
        }
        if (h != INVALID_HANDLE_VALUE) {
            std::lock_guard<std::mutex> hold(handlesLock);
            handles[h] = index;
        }
        return h;
    }
    bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES *attributes) override
    {
        size_t index;
        if (!IndexOf(device, &index)) return false;
        attributes->Size = sizeof *attributes;
        attributes->VendorID = Config().vendor;
        attributes->ProductID = Config().product;
        attributes->VersionNumber = 0x0100;
        return true;
    }
    // The caller owns the result and must hand it back to FreePreparsedData.
    bool GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *data) override
    {
        size_t index;
        if (!IndexOf(device, &index)) return false;
        auto *p = new SimPreparsed;
        p->index = index;
        *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(p);
        return true;
    }
    void FreePreparsedData(PHIDP_PREPARSED_DATA data) override
    {
        delete reinterpret_cast<SimPreparsed *>(data);
    }
    bool GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS *caps) override
    {
        auto *p = reinterpret_cast<SimPreparsed *>(data);
        if (!p || p->magic != 0x564C5450) return false;
        *caps = HIDP_CAPS();
        // The index is within range because Open refused any outside the configured pages.
        caps->UsagePage = Config().pages[p->index];
        caps->Usage = 1;
        caps->InputReportByteLength = Config().length;
        caps->NumberInputValueCaps = 1;
        return true;
    }
    // Reports success with no buttons, which leaves the value from GetValueCaps as the only place
    // to find the button code.
    bool GetButtonCaps(HIDP_REPORT_TYPE, HIDP_BUTTON_CAPS *, USHORT *count,
                       PHIDP_PREPARSED_DATA) override
    {
        *count = 0;
        return true;
    }
    bool GetValueCaps(HIDP_REPORT_TYPE type, HIDP_VALUE_CAPS *caps, USHORT *count,
                      PHIDP_PREPARSED_DATA data) override
    {
        // The button code: one 8-bit value of the Consumer page in input reports.
        if (type != HidP_Input || !*count) {
            *count = 0;
            return true;
        }
        caps[0] = HIDP_VALUE_CAPS();
        caps[0].UsagePage = Config().pages[reinterpret_cast<SimPreparsed *>(data)->index];
        caps[0].ReportCount = 1;
        caps[0].BitSize = 8;
        caps[0].LogicalMax = 255;
        *count = 1;
        return true;
    }
    bool GetManufacturerString(HANDLE device, wchar_t *text, ULONG bytes) override
    {
        return CopyWide(device, Config().maker.c_str(), text, bytes);
    }
    bool GetProductString(HANDLE device, wchar_t *text, ULONG bytes) override
    {
        return CopyWide(device, Config().name.c_str(), text, bytes);
    }
    BOOL Read(HANDLE device, void *buffer, DWORD bytes, DWORD *read,
              OVERLAPPED *overlapped) override
    {
        // A configured fault hits reads only: the device can still be found, opened and queried.
        // Each refusal is counted for VeltSimRefusedReads.
        if (Config().fault != SimConfig::None) {
            InterlockedIncrement(&refusedReads);
            SetLastError(Config().fault == SimConfig::ReadGone ? ERROR_DEVICE_NOT_CONNECTED
                                                               : ERROR_GEN_FAILURE);
            return FALSE;
        }
        return ReadFile(device, buffer, bytes, read, overlapped);
    }

private:
    bool IndexOf(HANDLE h, size_t *index)
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        auto it = handles.find(h);
        if (it == handles.end()) return false;
        *index = it->second;
        return true;
    }
    bool CopyWide(HANDLE device, const wchar_t *value, wchar_t *text, ULONG bytes)
    {
        size_t index;
        if (!IndexOf(device, &index) || bytes < sizeof(wchar_t)) return false;
        // The size is in bytes and one place is kept for the terminator: 20 bytes hold 10
        // characters, so 9 are copied. wcsncpy adds no terminator when the text fills the room,
        // hence the next line.
        size_t room = bytes / sizeof(wchar_t) - 1;
        wcsncpy(text, value, room);
        text[room] = 0;
        return true;
    }
    // Guards handles: handle of an opened interface to its index (a closed handle's entry is
    // replaced when the value comes back).
    std::mutex handlesLock;
    std::map<HANDLE, size_t> handles;
};
}  // namespace

// The object is static, so callers must not delete it. Whether it is returned is decided anew at
// each call, and can change after VeltSimReset.
IHidAccess *SimulatedHidAccess()
{
    static SimHid hid;
    return Config().active ? &hid : nullptr;
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read of the counter.
LONG VeltSimRefusedReads() { return InterlockedCompareExchange(&refusedReads, 0, 0); }

// Only clears the mark and the counter; the variable is parsed at the next Config call. Handles
// already open keep their index.
void VeltSimReset()
{
    std::lock_guard<std::mutex> hold(configLock);
    configRead = false;
    refusedReads = 0;
}

VeltReportFeed::VeltReportFeed(const std::string &pipeName)
    : path("\\\\.\\pipe\\" + pipeName),
      stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      connected(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    InitializeCriticalSection(&readersLock);
    // The first instance exists before the constructor returns: readers may open at once.
    waiting = NewInstance();
    DWORD id;
    thread = CreateThread(nullptr, 0, AcceptThread, this, 0, &id);
}

// The thread must end before DisconnectAll, or it could add a reader after the list was emptied.
// The events and the lock go last because the steps before still use them.
VeltReportFeed::~VeltReportFeed()
{
    SetEvent(stop);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    DisconnectAll();
    CloseHandle(stop);
    CloseHandle(connected);
    DeleteCriticalSection(&readersLock);
}

// Keeps one pipe instance waiting for a reader and, once it is taken, moves it to readers and
// makes the next. Ends when stop is set or no instance can be created.
DWORD WINAPI VeltReportFeed::AcceptThread(void *parameter)
{
    auto *self = static_cast<VeltReportFeed *>(parameter);
    HANDLE connectEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
        // The first round takes the instance made by the constructor; later rounds create their
        // own.
        HANDLE pipe = self->waiting != INVALID_HANDLE_VALUE ? self->waiting : self->NewInstance();
        self->waiting = INVALID_HANDLE_VALUE;
        if (pipe == INVALID_HANDLE_VALUE) break;
        OVERLAPPED overlapped = {};
        overlapped.hEvent = connectEvent;
        ResetEvent(connectEvent);
        // ERROR_PIPE_CONNECTED means a reader got in between creating the instance and this call,
        // which is a success.
        bool ok = ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            HANDLE waits[2] = {connectEvent, self->stop};
            // If both events are set, the lower index wins, so a finished connection is still
            // accepted and the stop is seen in the next round.
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(pipe);
                CloseHandle(pipe);
                break;
            }
            DWORD unused;
            ok = GetOverlappedResult(pipe, &overlapped, &unused, FALSE);
        }
        if (!ok) {
            CloseHandle(pipe);
            continue;
        }
        EnterCriticalSection(&self->readersLock);
        self->readers.push_back(pipe);
        // Set under the lock so that it cannot cross with SendReport or DisconnectAll resetting
        // the event for an empty list.
        SetEvent(self->connected);
        LeaveCriticalSection(&self->readersLock);
    }
    CloseHandle(connectEvent);
    return 0;
}

// With message type, each WriteFile travels as one report. Unlimited instances allow several
// readers, each on its own.
HANDLE VeltReportFeed::NewInstance()
{
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

// The event is manual-reset, so a wait does not use it up: it stays set as long as SendReport has
// not found the list empty and DisconnectAll has not run.
bool VeltReportFeed::WaitForReader(DWORD timeoutMs)
{
    return WaitForSingleObject(connected, timeoutMs) == WAIT_OBJECT_0;
}

// The code goes in byte 5, the sixth of the report. With a length of 5 or less the report is sent
// without it, all zeros.
int VeltReportFeed::SendButton(BYTE code, DWORD length)
{
    std::vector<BYTE> report(length, 0);
    if (length > 5) report[5] = code;
    return SendReport(report);
}

// Returns how many readers got the whole report. A reader that has gone is noticed only here, when
// the write to it fails, and is then dropped.
int VeltReportFeed::SendReport(const std::vector<BYTE> &report)
{
    EnterCriticalSection(&readersLock);
    int reached = 0;
    for (auto it = readers.begin(); it != readers.end();) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        BOOL ok = WriteFile(*it, report.data(), DWORD(report.size()), &written, &overlapped);
        // Waits for the write to finish, because the event and the overlapped structure must
        // outlive it. The lock is held meanwhile, so new readers are not added until the report is
        // out.
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(*it, &overlapped, &written, TRUE);
        CloseHandle(overlapped.hEvent);
        if (ok && written == report.size()) {
            ++reached;
            ++it;
        } else {
            DisconnectNamedPipe(*it);
            CloseHandle(*it);
            // erase returns the next reader, so the loop goes on without skipping one.
            it = readers.erase(it);
        }
    }
    if (readers.empty()) ResetEvent(connected);
    LeaveCriticalSection(&readersLock);
    return reached;
}

// Drops the current readers but leaves the accept thread running, so new readers can connect
// afterwards unless the feed is being destroyed.
void VeltReportFeed::DisconnectAll()
{
    EnterCriticalSection(&readersLock);
    for (HANDLE h : readers) {
        DisconnectNamedPipe(h);
        CloseHandle(h);
    }
    readers.clear();
    ResetEvent(connected);
    LeaveCriticalSection(&readersLock);
}

// Can still count a reader that has closed its end, until the next send removes it.
int VeltReportFeed::Readers()
{
    EnterCriticalSection(&readersLock);
    int n = int(readers.size());
    LeaveCriticalSection(&readersLock);
    return n;
}
