#include "process.h"
#include <psapi.h>
#include <cstdio>
#include <cstring>
#include "binding.h"
#include "engine.h"
#include "items.h"
#include "jobstore.h"
#include "record.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {
namespace {

const char kWindowClass[] = "Halyard_ScheduleWindowClass";
const char kListClass[] = "Halyard_ScheduleListWindowClass";

struct Resident {
    HWND window = nullptr;
    bool exitAfterJob = false;
    bool testReceived = false;
    bool hasPower = false;
    PowerActionRequest power = {};
} g_resident;

bool SameFolder(const std::string &path, const std::string &folder)
{
    if (folder.empty() || path.size() <= folder.size()) return false;
    if (lstrcmpiA(path.substr(0, folder.size()).c_str(), folder.c_str()) != 0) return false;
    return path.find('\\', folder.size()) == std::string::npos;
}

std::string ModuleFolder()
{
    char path[MAX_PATH] = {};
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&ModuleFolder, &self);
    GetModuleFileNameA(self, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (slash) slash[1] = 0;
    return path;
}

CRecordingEngine *g_engine = nullptr;

// A job command: its parameter file is queued for the recording engine.
void QueueJob(const SchedulerCommand &job)
{
    std::string file;
    if (job.halvor) {
        file = CJobStore::GetItemFileName(job.id);
    } else {
        CUtilityBinding utility;
        char name[MAX_PATH] = {};
        if (utility.Load() && utility.GetParamFileName(job.id, name, MAX_PATH) > 0) file = name;
    }
    char line[MAX_PATH + 64];
    snprintf(line, sizeof line, " job %d: %s", job.id, file.c_str());
    CSchedulerLog::WriteLine(line);
    if (!g_engine || !g_engine->Queue(file.c_str(), job.id, job.overlay, job.mute))
        CSchedulerLog::WriteLine(" the job's parameter file cannot be read: nothing recorded");
}

}  // namespace

LRESULT HandleSchedulerCopyData(HWND hwnd, WPARAM wParam, const COPYDATASTRUCT *cds)
{
    (void)hwnd;
    if (!cds || (cds->cbData && !cds->lpData)) return 0;
    switch (cds->dwData) {
    case 0:
        if (cds->cbData >= 4 && *(const int32_t *)cds->lpData == 1) g_resident.testReceived = true;
        break;
    case 1:
        if (cds->cbData >= 1)
            CSchedulerLog::WriteLine((" iEPG file: " + CopyDataText(cds)).c_str());
        break;
    case 3:
        if (cds->cbData >= 36 && SenderIsSuiteProgram((HWND)wParam)) {
            SchedulerCommandWire wire;
            memcpy(&wire, cds->lpData, sizeof wire);
            SchedulerCommand job;
            job.hasId = true, job.id = wire.id, job.halvor = wire.halvor != 0,
            job.halyard = wire.halyard != 0;
            job.overlay = wire.overlay != 0, job.mute = wire.mute != 0,
            job.capture = wire.capture != 0;
            QueueJob(job);
        }
        break;
    case 4:
        if (cds->cbData >= 1) CSchedulerLog::WriteLine(CopyDataText(cds).c_str());
        break;
    case 301:
        if (cds->cbData >= 8 && SenderIsSuiteProgram((HWND)wParam)) {
            memcpy(&g_resident.power, cds->lpData, sizeof g_resident.power);
            g_resident.hasPower = g_resident.power.action >= 0 && g_resident.power.action <= 4;
            char line[96];
            snprintf(line, sizeof line,
                     " power request %d after %d s: not carried out by this build",
                     (int)g_resident.power.action, (int)g_resident.power.seconds);
            CSchedulerLog::WriteLine(line);
        }
        break;
    default: break;
    }
    return 0;
}

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COPYDATA: return HandleSchedulerCopyData(hwnd, wParam, (const COPYDATASTRUCT *)lParam);
    case WM_COMMAND:
        if (LOWORD(wParam) == 40004) DestroyWindow(hwnd);
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// A window of the sender for wParam: message-only, so only its own process sees it.
HWND SenderWindow()
{
    static HWND window = nullptr;
    if (!window)
        window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr);
    return window;
}

void Send(HWND target, DWORD code, const void *data, DWORD size)
{
    COPYDATASTRUCT cds = {code, size, (void *)data};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(target, WM_COPYDATA, (WPARAM)SenderWindow(), (LPARAM)&cds, SMTO_NORMAL,
                        10000, &result);
}

}  // namespace

void ParseCommandLine(const char *text, SchedulerCommand *c)
{
    *c = SchedulerCommand();
    std::string token;
    const char *p = text ? text : "";
    auto finish = [&](std::string t) {
        if (t.empty()) return;
        if (t.size() > 515) t.resize(515);
        const char *s = t.c_str();
        if (EqualNoCase(s, "/test"))
            c->test = true;
        else if (EqualNoCase(s, "/list:show"))
            c->list = true;
        else if (EqualNoCase(s, "/add"))
            c->add = c->list = true;
        else if (EqualNoCase(s, "/iEPG:OpenURL"))
            c->guideUrl = true;
        else if (t.size() >= 4 && _strnicmp(s, "/id:", 4) == 0)
            c->hasId = true, c->id = atoi(s + 4);
        else if (EqualNoCase(s, "/capture"))
            c->capture = true;
        else if (EqualNoCase(s, "/halyard"))
            c->halyard = true;
        else if (EqualNoCase(s, "/overlay"))
            c->overlay = true;
        else if (EqualNoCase(s, "/mute"))
            c->mute = true;
        else if (EqualNoCase(s, "/halvor"))
            c->halvor = true;
        else {
            if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
                t = t.substr(1, t.size() - 2);
            else if (!t.empty() && t.front() == '"')
                t = t.substr(1);
            DWORD attributes = GetFileAttributesA(t.c_str());
            if (!t.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
                !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                c->file = t;
        }
    };
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == ' ' && !quoted) {
            finish(token);
            token.clear();
            continue;
        }
        if (*p == '"') {
            if (token.empty())
                quoted = true;
            else if (quoted)
                quoted = false;
        }
        token += *p;
    }
    finish(token);
}

SchedulerCommandWire ToWire(const SchedulerCommand &c)
{
    SchedulerCommandWire w;
    memset(&w, 0, sizeof w);
    w.test = c.test, w.list = c.list, w.add = c.add, w.guideUrl = c.guideUrl;
    w.hasId = c.hasId, w.id = c.hasId ? c.id : -1;
    w.capture = c.capture, w.halyard = c.halyard, w.overlay = c.overlay, w.mute = c.mute,
    w.halvor = c.halvor;
    return w;
}

std::string CopyDataText(const COPYDATASTRUCT *data)
{
    if (!data || !data->lpData || !data->cbData) return "";
    const char *text = (const char *)data->lpData;
    return std::string(text, strnlen(text, data->cbData));
}

bool SenderIsSuiteProgram(HWND sender)
{
    if (!sender || !IsWindow(sender)) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(sender, &pid);
    if (!pid) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return false;
    char image[MAX_PATH] = {};
    DWORD n = GetModuleFileNameExA(process, nullptr, image, MAX_PATH);
    CloseHandle(process);
    if (!n) return false;
    char full[MAX_PATH] = {};
    if (!GetLongPathNameA(image, full, MAX_PATH)) CopyText(full, sizeof full, image);
    return SameFolder(full, ApplicationFolder()) || SameFolder(full, CardSoftwareFolder()) ||
           SameFolder(full, ModuleFolder());
}

bool WriteResultFile(const SYSTEMTIME &start, int code)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", KEY_READ, false);
    char folder[MAX_PATH] = {};
    if (!key.GetString("", "ResultPath", folder, sizeof folder, "") || !*folder) return false;
    AddTrailingBackslash(folder, sizeof folder);
    char name[MAX_PATH + 32];
    snprintf(name, sizeof name, "%s%04u%02u%02u-%02u%02u.par", folder, start.wYear, start.wMonth,
             start.wDay, start.wHour, start.wMinute);
    char value[16];
    snprintf(value, sizeof value, "%d", code);
    return WritePrivateProfileStringA("RESULT", "KOVCODE", value, name) != FALSE;
}

}  // namespace halvik

using namespace halvik;

int __cdecl HALVOR_Main(const char *modulePath, const char *commandLine)
{
    if (modulePath && *modulePath) CJobStore::SetLauncherPath(modulePath);
    typedef BOOL(WINAPI * ResumeFn)();
    if (auto resume = reinterpret_cast<ResumeFn>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsSystemResumeAutomatic")))) {
        for (int i = 0; i < 20 && resume(); ++i) Sleep(500);
    }
    SchedulerCommand command;
    ParseCommandLine(commandLine, &command);
    if (command.test) {
        if (HWND w = FindWindowA(kWindowClass, nullptr)) {
            int32_t one = 1;
            Send(w, 0, &one, sizeof one);
        }
        return 0;
    }
    HWND target = FindWindowA(kWindowClass, nullptr);
    if (!target) target = FindWindowA(kListClass, nullptr);
    const bool resident = target == nullptr;
    if (resident) {
        CJobStore::StartTaskSchedulerService();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        RegisterClassA(&wc);
        g_resident = Resident();
        g_resident.window = CreateWindowExA(0, kWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                            nullptr, nullptr, wc.hInstance, nullptr);
        target = g_resident.window;
        if (!target) return 0;
        g_engine = new CRecordingEngine();
        g_engine->SetOwnerWindow(target);
    }
    if (!command.file.empty())
        Send(target, 1, command.file.c_str(), (DWORD)command.file.size() + 1);
    if (command.hasId) {
        if (resident) g_resident.exitAfterJob = true;
        SchedulerCommandWire wire = ToWire(command);
        Send(target, 3, &wire, sizeof wire);
    }
    if (command.list) SendMessageA(target, WM_COMMAND, 40001, 0);
    if (command.add) PostMessageA(target, WM_COMMAND, 40002, 0);
    if (command.guideUrl) PostMessageA(target, WM_COMMAND, 40003, 0);
    if (resident) {
        // The loop runs while the engine has work; a job-started scheduler ends when it is idle.
        CRecordingEngine &engine = *g_engine;
        engine.SetExitAfterJob(g_resident.exitAfterJob);
        HANDLE timer = engine.Timer();
        while (IsWindow(target)) {
            if (g_resident.exitAfterJob && engine.Idle()) break;
            if (!g_resident.exitAfterJob && !command.hasId)
                break;  // no list window or tray in this build
            DWORD wait = MsgWaitForMultipleObjects(1, &timer, FALSE, 500, QS_ALLINPUT);
            if (wait == WAIT_OBJECT_0) {
                engine.StartScheduledRecording();
            } else if (wait == WAIT_OBJECT_0 + 1) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_QUIT) break;
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            engine.Poll();
        }
        int deferred = engine.DeferredPowerAction();
        if (IsWindow(target)) DestroyWindow(target);
        delete g_engine;
        g_engine = nullptr;
        UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
        if (deferred >= 0) ExecutePowerAction(deferred);
    }
    return 0;
}
