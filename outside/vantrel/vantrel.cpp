// Stand-in for the DVD-VR recording program: appends its command line to the log file named by
// VANTREL_LOG and exits with the code in VANTREL_EXIT (decimal or 0x hex). With VANTREL_WAIT_MS
// it first keeps a window titled "Vantrel" for that long; message 18825 ends it early with the
// "stopped by the user" code.
#include <windows.h>
#include <cstdio>
#include <cstdlib>

static const UINT kCloseMessage = 18825;
static const DWORD kStoppedByUser = 0x07770001;

static DWORD EnvNumber(const char *name, DWORD def)
{
    char buf[64];
    if (!GetEnvironmentVariableA(name, buf, sizeof buf)) return def;
    return (DWORD)strtoul(buf, nullptr, 0);
}

static LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kCloseMessage) {
        PostQuitMessage((int)kStoppedByUser);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int)
{
    char log[MAX_PATH];
    if (GetEnvironmentVariableA("VANTREL_LOG", log, sizeof log)) {
        if (FILE *f = fopen(log, "a")) {
            fprintf(f, "%s\n", cmdLine);
            fclose(f);
        }
    }
    DWORD code = EnvNumber("VANTREL_EXIT", 0);
    DWORD wait = EnvNumber("VANTREL_WAIT_MS", 0);
    if (wait) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.lpszClassName = "VantrelStandIn";
        RegisterClassA(&wc);
        HWND w = CreateWindowA("VantrelStandIn", "Vantrel", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, instance, nullptr);
        SetTimer(w, 1, wait, nullptr);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_TIMER) break;
            DispatchMessageA(&msg);
        }
        if (msg.message == WM_QUIT) code = (DWORD)msg.wParam;
        DestroyWindow(w);
    }
    return (int)code;
}
