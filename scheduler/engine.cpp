#include "engine.h"
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include "binding.h"
#include "process.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {
namespace {

const char kVideoClass[] = "Halyard_VideoWindowClass";

// Log texts: two full-width spaces (code page 932) in front.
const char kStartText[] =
    " [ \x97\x5c\x96\xf1\x8f\x88\x97\x9d\x82\xf0\x8e\xc0\x8d\x73\x82\xb5\x82\xdc\x82\xb7 ]";
const char kViewerFailedText[] = "\x81\x40\x81\x40HALYARD\x82\xcc\x8b\x4e\x93\xae\x82\xc9\x8e\xb8"
                                 "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
const char kNotStartedText[] = "\x81\x40\x81\x40\x98\x5e\x89\xe6\x82\xf0\x8a\x4a\x8e\x6e\x82\xc5"
                               "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
const char kViewText[] = "\x81\x40\x81\x40\x8e\x8b\x92\xae\x82\xb5\x82\xdc\x82\xb7";

void RealPowerAction(int action)
{
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES tp = {};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    switch (action) {
    case 0: SetSystemPowerState(FALSE, FALSE); break;
    case 1: SetSystemPowerState(TRUE, FALSE); break;
    case 2: ExitWindowsEx(EWX_REBOOT, 0); break;
    case 3: ExitWindowsEx(EWX_SHUTDOWN, 0); break;
    case 4: ExitWindowsEx(EWX_POWEROFF, 0); break;
    default: break;
    }
}

PowerActionFn g_power = RealPowerAction;

DWORD ReadManagerSetting(const char *name, DWORD def)
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", KEY_READ, false);
    return key.GetDword("", name, def);
}

void NotifyStreamServer()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Tessrik\\StreamServer\\LiveNotify", 0,
                      KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD one = 1;
    char name[32];
    snprintf(name, sizeof name, "Refresh%d", -1);
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&one, sizeof one);
    RegCloseKey(key);
    Sleep(1000);
}

void CloseIdleRecordingManager()
{
    if (!FindWindowA(nullptr, "Grenlo")) return;
    HANDLE busy = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
    if (busy) {
        CloseHandle(busy);
        return;
    }
    if (HWND w = FindWindowA(nullptr, "Grenlo MainWindow")) {
        POINT pt;
        GetCursorPos(&pt);
        SendMessageTimeoutA(w, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(pt.x, pt.y), SMTO_NORMAL, 5000,
                            nullptr);
        Sleep(500);
    }
}

void CloseVantrel()
{
    CUtilityBinding utility;
    if (!utility.Load()) return;
    typedef int(__cdecl * Fn)();
    if (auto fn = utility.Entry<Fn>("DVDVRL_CloseVantrel")) fn();
}

const char *PowerText(int action)
{
    static const char *const texts[] = {
        "  \x8b\x78\x8e\x7e\x8f\xf3\x91\xd4\x82\xc9\x88\xda\x8d\x73\x82\xb5\x82\xdc\x82\xb7",
        "  "
        "\x83\x58\x83\x5e\x83\x93\x83\x62\x83\x6f\x83\x43\x83\x82\x81\x5b\x83\x68\x82\xd6\x88\xda"
        "\x8d\x73\x82\xb5\x82\xdc\x82\xb7",
        "  \x8d\xc4\x8b\x4e\x93\xae\x82\xb5\x82\xdc\x82\xb7",
        "  Windows\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7",
        "  \x83\x70\x83\x8f\x81\x5b\x83\x49\x83\x74\x82\xb5\x82\xdc\x82\xb7"};
    return action >= 0 && action <= 4 ? texts[action] : "";
}

}  // namespace

bool ShowPowerCountdown(int action, int seconds)
{
    if (seconds <= 0) return true;  // nothing to count down: the action runs at once
    if (FindWindowA(nullptr, "HALYARD Trel.")) return false;
    HWND box = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "HALYARD Trel.",
                               WS_POPUP | WS_CAPTION | WS_VISIBLE | SS_CENTER, 100, 100, 320, 90,
                               nullptr, nullptr, nullptr, nullptr);
    POINT noted = {};
    GetCursorPos(&noted);
    for (int key = 0; key < 256; ++key) GetAsyncKeyState(key);
    const DWORD start = GetTickCount();
    int shown = -1;
    bool cancelled = false, done = false;
    while (!cancelled && !done) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSEFIRST + 10 &&
                 msg.message != WM_MOUSEMOVE) ||
                (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYFIRST + 8))
                cancelled = true;
            DispatchMessageA(&msg);
        }
        const int elapsed = (int)((GetTickCount() - start) / 1000);
        if (elapsed != shown) {
            shown = elapsed;
            char text[160];
            snprintf(text, sizeof text, "%s...\n%d \x95\x62\x8c\xe3", PowerText(action),
                     seconds - elapsed);
            if (box) SetWindowTextA(box, text);
            // Cancelled by the recording manager starting a recording, a key, or the mouse moved.
            POINT now = {};
            GetCursorPos(&now);
            if (now.x != noted.x || now.y != noted.y) cancelled = true;
            for (int key = 1; key < 256 && !cancelled; ++key)
                if (GetAsyncKeyState(key) & 0x8001) cancelled = true;
            HANDLE busy = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
            if (busy) CloseHandle(busy), cancelled = true;
        }
        if (elapsed > seconds) done = true;
        if (!cancelled && !done) MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    }
    if (box) DestroyWindow(box);
    return done && !cancelled;
}

void SetPowerActionFn(PowerActionFn fn)
{
    g_power = fn ? fn : RealPowerAction;
}
void ExecutePowerAction(int action)
{
    if (action >= 0 && action <= 4) g_power(action);
}

ViewerRecordingRequest BuildViewerRequest(const ScheduleRecord &r, int jobId, const char *paramCopy)
{
    ViewerRecordingRequest q;
    memset(&q, 0, sizeof q);
    q.jobId = jobId;
    q.input = r.inputSourceType == 1 ? 1 : r.inputSourceType == 2 || r.inputSourceType == 3 ? 2 : 0;
    q.band = r.inputSourceType == 2 ? 1 : r.inputSourceType == 3 ? 2 : 0;
    q.channel = r.channelNumber;
    q.audio = (int32_t)r.audioType;
    q.overlay = r.overlay;
    q.recordWithViewer = r.taskType == 4 ? 1 : 0;
    q.mute = r.mute;
    CopyText(q.paramFile, sizeof q.paramFile, paramCopy ? paramCopy : "");
    q.taskType = (int32_t)r.taskType;
    return q;
}

DWORD ViewerRequestCode(const ScheduleRecord &r)
{
    if (r.taskType == 5) return 9;
    return r.formatType == 2 ? 3 : r.formatType == 3 ? 8 : 7;
}

bool WriteRecordingResult(const ScheduleRecord &r, int code, const SYSTEMTIME &now)
{
    SYSTEMTIME start = now;
    if (now.wHour < r.startHour) {
        FILETIME ft;
        SystemTimeToFileTime(&now, &ft);
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime, t.HighPart = ft.dwHighDateTime;
        t.QuadPart -= 864000000000ull;
        ft.dwLowDateTime = t.LowPart, ft.dwHighDateTime = t.HighPart;
        FileTimeToSystemTime(&ft, &start);
    }
    start.wHour = r.startHour, start.wMinute = r.startMinute;
    return WriteResultFile(start, code);
}

bool IsViewerRecordingElsewhere()
{
    // Opened, never created: creating the viewer's single-instance mutex would hold off a viewer
    // starting at that moment.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Halyard_CtrlWindowClass");
    if (!mutex) return false;
    CloseHandle(mutex);
    HWND video = FindWindowA(kVideoClass, nullptr);
    if (video && IsWindowVisible(video)) return false;
    HANDLE recording = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (!recording) return false;
    bool signalled = WaitForSingleObject(recording, 0) == WAIT_OBJECT_0;
    CloseHandle(recording);
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_REC_STOP");
    if (stop) CloseHandle(stop);
    return signalled && stop;
}

CRecordingEngine::CRecordingEngine()
{
    timer_ = CreateWaitableTimerA(nullptr, FALSE, nullptr);
}

CRecordingEngine::~CRecordingEngine()
{
    if (recording_) CloseHandle(recording_);
    if (timer_) CloseHandle(timer_);
    for (auto &item : queue_) DeleteFileA(item.copy.c_str());
}

bool CRecordingEngine::Queue(const char *paramFile, int jobId, bool overlay, bool mute)
{
    char folder[MAX_PATH], temp[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    if (!GetTempFileNameA(folder, "hvq", 0, temp)) return false;
    if (!paramFile || !CopyFileA(paramFile, temp, FALSE)) {
        DeleteFileA(temp);
        return false;
    }
    Item item;
    ReadParameterFile(&item.record, temp);
    item.record.overlay = overlay, item.record.mute = mute;
    item.jobId = jobId;
    item.copy = temp;
    queue_.push_back(item);
    if (!busy_) ArmRecordingTimer(true);
    return true;
}

void CRecordingEngine::ArmRecordingTimer(bool useMargin)
{
    if (queue_.empty()) return;
    busy_ = true;
    current_ = queue_.front();
    queue_.pop_front();
    LONGLONG ms = 100;
    if (useMargin) {
        ms = (LONGLONG)ReadManagerSetting("RecStartMargin", 5) * 1000;
        viewerStarted_ = FindWindowA(kVideoClass, nullptr) == nullptr;
    }
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
}

bool CRecordingEngine::StartViewer(bool monitorOn, bool tv)
{
    std::string program = ApplicationFolder() + "Orvane.exe";
    std::string params = monitorOn ? " /monitor:on" : " /monitor:off";
    if (tv) params += " /TV";
    return (INT_PTR)ShellExecuteA(nullptr, nullptr, program.c_str(), params.c_str(), nullptr,
                                  SW_SHOW) > 32;
}

bool CRecordingEngine::CloseViewer()
{
    HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_EXIT");
    if (!exitEvent) return false;
    HANDLE closed = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_CLOSED");
    SetEvent(exitEvent);
    CloseHandle(exitEvent);
    if (closed) {
        WaitForSingleObject(closed, 15000);
        CloseHandle(closed);
        Sleep(1000);
    } else {
        Sleep(3000);
    }
    return true;
}

void CRecordingEngine::StartScheduledRecording()
{
    CSchedulerLog::WriteLine(kStartText);
    NotifyStreamServer();
    CloseIdleRecordingManager();
    CloseVantrel();
    const ScheduleRecord &r = current_.record;
    if (!FindWindowA(kVideoClass, nullptr)) {
        if (!StartViewer(r.formatType != 2, true)) {
            CSchedulerLog::WriteLine(kNotStartedText);
            FinishScheduledRecording(-1);
            return;
        }
        HANDLE initialised = nullptr;
        for (int i = 0; i < 20 && !initialised; ++i) {
            initialised = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_INITIALIZED");
            if (!initialised) Sleep(1000);
        }
        bool ready = initialised && WaitForSingleObject(initialised, 30000) == WAIT_OBJECT_0;
        if (initialised) CloseHandle(initialised);
        if (!ready) {
            CSchedulerLog::WriteLine(kNotStartedText);
            FinishScheduledRecording(-1);
            return;
        }
        Sleep(300);
    }
    HWND viewer = FindWindowA(kVideoClass, nullptr);
    if (!viewer) {
        CSchedulerLog::WriteLine(kViewerFailedText);
        CSchedulerLog::WriteLine(kNotStartedText);
        FinishScheduledRecording(-1);
        return;
    }
    ViewerRecordingRequest request = BuildViewerRequest(r, current_.jobId, current_.copy.c_str());
    COPYDATASTRUCT cds = {ViewerRequestCode(r), sizeof request, &request};
    if (r.taskType == 5) {
        CSchedulerLog::WriteLine(kViewText);
        SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&cds, SMTO_NORMAL, 20000,
                            nullptr);
        viewerStarted_ = false;
        StartViewer(true, true);
        FinishScheduledRecording(0);
        return;
    }
    SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&cds, SMTO_NORMAL, 20000,
                        nullptr);
    recording_ = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (!recording_ || WaitForSingleObject(recording_, 20000) != WAIT_OBJECT_0) {
        CSchedulerLog::WriteLine(kNotStartedText);
        FinishScheduledRecording(-1);
        return;
    }
    running_ = true;
}

void CRecordingEngine::Poll()
{
    if (!running_) return;
    HWND viewer = FindWindowA(kVideoClass, nullptr);
    if (viewer && WaitForSingleObject(recording_, 0) == WAIT_OBJECT_0) return;
    running_ = false;
    FinishScheduledRecording(0);
}

void CRecordingEngine::FinishScheduledRecording(int result)
{
    running_ = false;
    const ScheduleRecord r = current_.record;
    if (result == 0) {
        // Only a viewer that reports success makes a success: one that vanished, declined or gave
        // no outcome fails the item.
        HWND viewer = FindWindowA(kVideoClass, nullptr);
        DWORD_PTR answer = 0;
        int32_t zero = 0;
        COPYDATASTRUCT query = {201, sizeof zero, &zero};
        if (!viewer ||
            !SendMessageTimeoutA(viewer, WM_COPYDATA, (WPARAM)owner_, (LPARAM)&query, SMTO_NORMAL,
                                 10000, &answer) ||
            (LONG_PTR)answer <= 0)
            result = -1;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteRecordingResult(r, result, now);
    char line[64];
    snprintf(line, sizeof line, "\x81\x40\x81\x40KOVCODE %d", result);
    CSchedulerLog::WriteLine(line);
    if (!current_.copy.empty()) DeleteFileA(current_.copy.c_str());
    if (recording_) CloseHandle(recording_), recording_ = nullptr;
    busy_ = false;
    if (!queue_.empty()) {
        ArmRecordingTimer(false);
        return;
    }
    if (viewerStarted_) CloseViewer();
    if (r.powerState < 0 || r.powerState > 4 || r.taskType == 5) return;
    HANDLE other =
        OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, "HALVOR_ExistOtherWindowStation");
    if (other) {
        bool first = WaitForSingleObject(other, 0) != WAIT_OBJECT_0;
        if (first) SetEvent(other);
        CloseHandle(other);
        if (first) return;
    }
    DWORD margin = ReadManagerSetting("StandbyMargin", 20);
    if (!ShowPowerCountdown(r.powerState, margin ? (int)margin : 20)) return;
    CloseViewer();
    CSchedulerLog::WriteLine(PowerText(r.powerState));
    if (exitAfterJob_)
        deferredPower_ = r.powerState;
    else
        ExecutePowerAction(r.powerState);
}

}  // namespace halvik
