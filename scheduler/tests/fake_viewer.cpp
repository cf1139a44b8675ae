// A stand-in for the viewer in the engine's tests: its window class and named events, the
// recording request answered as HALVIK_FAKE_VIEWER says: "ok" records for two seconds and
// reports success, "none" records and reports no outcome, "fail" reports failure, "decline" makes
// the item's output empty and never acknowledges, "crash" ends the
// process in the middle of the recording. Each request is saved to HALVIK_FAKE_OUT\request.bin
// (dwData, then the record; the program's folder without that variable) and the command line to
// cmdline.txt.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_mode, g_out;
HANDLE g_recording;

void Save(const char *name, const void *data, DWORD size)
{
    std::string path = g_out + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote;
    WriteFile(h, data, size, &wrote, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT *cds = (const COPYDATASTRUCT *)lParam;
        if (cds->dwData == 201) return g_mode == "ok" ? 1 : g_mode == "none" ? 0 : -1;
        std::string bytes((const char *)&cds->dwData, 4);
        bytes.append((const char *)cds->lpData, cds->cbData);
        Save("request.bin", bytes.data(), (DWORD)bytes.size());
        if (cds->dwData == 9) return 0;  // viewing only: nothing is recorded
        if (g_mode == "decline") {
            // As a plug-in that made its output before the start failed: an empty file.
            char output[MAX_PATH] = {};
            GetPrivateProfileStringA("OUTPUT", "mpeg", "", output, MAX_PATH,
                                     (const char *)cds->lpData + 32);
            if (*output) CloseHandle(CreateFileA(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            return 0;
        }
        SetEvent(g_recording);
        SetTimer(hwnd, 1, g_mode == "crash" ? 1000 : 2000, nullptr);
        return 0;
    }
    if (msg == WM_TIMER) {
        KillTimer(hwnd, 1);
        if (g_mode == "crash") ExitProcess(3);
        ResetEvent(g_recording);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    char buf[MAX_PATH] = {};
    GetEnvironmentVariableA("HALVIK_FAKE_VIEWER", buf, sizeof buf);
    g_mode = *buf ? buf : "ok";
    // Without HALVIK_FAKE_OUT (started by a scheduled job): the program's own folder.
    if (!GetEnvironmentVariableA("HALVIK_FAKE_OUT", buf, sizeof buf)) {
        GetModuleFileNameA(nullptr, buf, sizeof buf);
        *(strrchr(buf, '\\') + 1) = 0;
    }
    g_out = buf;
    Save("cmdline.txt", commandLine, (DWORD)strlen(commandLine));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Halyard_CtrlWindowClass");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {  // one viewer, as the real one
        Save("handed-over.txt", "", 0);
        return 0;
    }
    HANDLE initialised = CreateEventA(nullptr, TRUE, FALSE, "HALYARD_EVENT_INITIALIZED");
    g_recording = CreateEventA(nullptr, TRUE, FALSE, "HALYARD_EVENT_RECORDING");
    HANDLE exitEvent = CreateEventA(nullptr, FALSE, FALSE, "HALYARD_EVENT_EXIT");
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, "HALYARD_EVENT_CLOSED");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "Halyard_VideoWindowClass";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "fake viewer", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, instance, nullptr);
    SetEvent(initialised);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 120000;) {
        DWORD wait = MsgWaitForMultipleObjects(1, &exitEvent, FALSE, 1000, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    SetEvent(closed);
    Sleep(200);
    CloseHandle(closed), CloseHandle(exitEvent), CloseHandle(g_recording), CloseHandle(initialised);
    CloseHandle(mutex);
    return 0;
}
