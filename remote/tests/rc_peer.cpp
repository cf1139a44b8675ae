// A target program for the manager's tests: shows a window of a given class (after a delay when
// asked) and logs what reaches it: its start, remote-control tags and key strokes.
//   rc_peer.exe [--class NAME] [--caption TEXT] [--delay MS] [--log FILE] [--show noactivate]
// Without --log the file named by RC_PEER_LOG is used. Ends on WM_CLOSE.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string logFile;
UINT rcMessage;

void Log(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    FILE *f = fopen(logFile.c_str(), "ab");
    if (!f) return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

int Down(int key) { return GetKeyState(key) < 0 ? 1 : 0; }

LRESULT CALLBACK PeerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == rcMessage && rcMessage) {
        Log("tag %08X %d", unsigned(wParam), int(lParam));
        return 0;
    }
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        Log("down %02X shift=%d ctrl=%d alt=%d", unsigned(wParam), Down(VK_SHIFT),
            Down(VK_CONTROL), Down(VK_MENU));
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        Log("up %02X", unsigned(wParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    std::string cls = "RcPeerWindow", caption = "RC Peer";
    DWORD delay = 0;
    bool activate = true;
    for (int i = 1; i + 1 < __argc; i += 2) {
        std::string option = __argv[i];
        if (option == "--class") cls = __argv[i + 1];
        else if (option == "--caption") caption = __argv[i + 1];
        else if (option == "--delay") delay = strtoul(__argv[i + 1], nullptr, 10);
        else if (option == "--log") logFile = __argv[i + 1];
        else if (option == "--show") activate = std::string(__argv[i + 1]) != "noactivate";
    }
    if (logFile.empty()) {
        char file[MAX_PATH] = "";
        GetEnvironmentVariableA("RC_PEER_LOG", file, sizeof file);
        logFile = file;
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    Log("start %s", self);
    rcMessage = RegisterWindowMessageA("QWM_RCBUTTONDOWN");
    if (delay) Sleep(delay);  // a slow program opening its window
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = instance;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = cls.c_str();
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, cls.c_str(), caption.c_str(), WS_OVERLAPPEDWINDOW, 40, 40,
                                  240, 120, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    Log("window %s", cls.c_str());
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
