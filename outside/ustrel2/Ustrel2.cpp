// Ustrel2.dll, the second card plug-in: file playback only (engine type 3), through the card
// plug-in's player over Pirel's filters. It exports the playback entries of the plug-in
// interface; the host leaves the others unbound.
#include "BlfPlugin.h"
#include "GopTime.h"
#include "PlayerEngine.h"
#include <objbase.h>

namespace {

const char kVideoClass[] = "Ustrel2Video";

// State shared by all the exports. A null player means not initialized, a null video means no
// overlay window, and the two are created and destroyed by separate calls.
struct Module {
    HMODULE module = nullptr;
    PlayerEngine *player = nullptr;
    HWND video = nullptr;  // the renderer's parent, a child of the host's window
    char path[MAX_PATH] = {};
} g;

// COM for the calling thread at its first entry (never in DllMain, under the loader lock).
void Enter()
{
    static thread_local bool comReady = false;
    if (!comReady) comReady = SUCCEEDED(CoInitialize(nullptr)) || true;
}

// Gives the player only while a file is open in it. The exports that act on a file test this first
// and so return a plain failure before BLF_SetMediaFile and after BLF_Terminate.
PlayerEngine *Open()
{
    return g.player && g.player->IsOpen() ? g.player : nullptr;
}

bool Writable(void *p, UINT bytes)
{
    return p && !IsBadWritePtr(p, bytes);
}

LRESULT CALLBACK VideoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(HDC(wp), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    // Uses hwnd because g.video is not yet assigned while CreateWindowExA is still running.
    if (msg == WM_SIZE && g.player) g.player->PlaceRenderer(hwnd);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g.module = instance;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_CanInitialize(int type)
{
    Enter();
    return !g.player && type == kBlfEnginePlayer;
}

// One player exists at a time: a second call fails until BLF_Terminate. The player is stored in g
// only after Create succeeds, so a failed start leaves the module ready for another try.
BLF_EXPORT BOOL BLF_CALL BLF_Initialize(HWND host, int type)
{
    Enter();
    if (g.player || type != kBlfEnginePlayer) return FALSE;
    auto *player = new PlayerEngine;
    if (!player->Create(g.module, host)) {
        delete player;
        return FALSE;
    }
    g.player = player;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Terminate(void)
{
    Enter();
    if (!g.player) return FALSE;
    // The player goes before the window that is its renderer's parent. Its pointer is cleared
    // before DestroyWindow so that VideoProc cannot reach a deleted player.
    delete g.player;
    g.player = nullptr;
    if (g.video) DestroyWindow(g.video);
    g.video = nullptr;
    g.path[0] = 0;
    return TRUE;
}

// Needs BLF_Initialize first and refuses a second window. The rectangle is given by its edges, so
// left 10 and right 362 make a window 352 wide.
BLF_EXPORT BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int left, int top, int right,
                                                 int bottom)
{
    Enter();
    if (!g.player || g.video || !parent) return FALSE;
    WNDCLASSA wc{};
    wc.lpfnWndProc = VideoProc;
    wc.hInstance = g.module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kVideoClass;
    // The result is not checked: after the first call the class already exists and registration
    // fails, but the window can still be created.
    RegisterClassA(&wc);
    g.video = CreateWindowExA(0, kVideoClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, left,
                              top, right - left, bottom - top, parent, nullptr, g.module, nullptr);
    if (g.video) g.player->PlaceRenderer(g.video);
    return g.video != nullptr;
}

// The player and its file stay open. BLF_Play fails until a new overlay window is created.
BLF_EXPORT BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    Enter();
    if (!g.video) return FALSE;
    DestroyWindow(g.video);
    g.video = nullptr;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_MoveOverlayWindow(int left, int top, int right, int bottom)
{
    Enter();
    return g.video && MoveWindow(g.video, left, top, right - left, bottom - top, TRUE);
}

BLF_EXPORT BOOL BLF_CALL BLF_GetOverlayWindow(HWND *window)
{
    Enter();
    if (!Writable(window, sizeof *window) || !g.video) return FALSE;
    *window = g.video;
    return TRUE;
}

// The file and the overlay window may come in either order: whichever call is second places the
// renderer in the window.
BLF_EXPORT BOOL BLF_CALL BLF_SetMediaFile(const char *path)
{
    Enter();
    if (!g.player || !path || !g.player->Open(path)) return FALSE;
    // Stored only after a successful open, for BLF_GetMediaFile to return.
    lstrcpynA(g.path, path, MAX_PATH);
    if (g.video) g.player->PlaceRenderer(g.video);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetMediaFile(char *buffer)
{
    Enter();
    if (!Writable(buffer, MAX_PATH) || !Open()) return FALSE;
    lstrcpynA(buffer, g.path, MAX_PATH);
    return TRUE;
}

// Reads the time from the named file itself, so it needs neither a player nor an open file.
BLF_EXPORT BOOL BLF_CALL BLF_GetFileTime(const char *path, int *ms)
{
    Enter();
    return path && Writable(ms, sizeof *ms) && LastGopTimeMs(path, ms);
}

BLF_EXPORT BOOL BLF_CALL BLF_Can_Command(int command)
{
    Enter();
    // Still playback is the one command answered, and only when bit 2 is set in the open file's
    // stream flags.
    return command == kBlfCmdStillPlayback && Open() && (Open()->StreamFlags() & 2);
}

BLF_EXPORT BOOL BLF_CALL BLF_GetImage(void **dib)
{
    Enter();
    // The caller's pointer is written only when a picture was grabbed; otherwise it keeps its old
    // value.
    BITMAPINFOHEADER *grab = dib && Open() ? Open()->Grab() : nullptr;
    if (grab) *dib = grab;
    return grab != nullptr;
}

BLF_EXPORT int BLF_CALL BLF_GetStatus(void)
{
    Enter();
    return Open() ? Open()->Status() : kBlfStatusNone;
}

// Besides an open file this needs the overlay window, which is handed to the player.
BLF_EXPORT BOOL BLF_CALL BLF_Play(void)
{
    Enter();
    return Open() && g.video && Open()->Play(g.video);
}
BLF_EXPORT BOOL BLF_CALL BLF_Pause(void)
{
    Enter();
    return Open() && Open()->Pause();
}
BLF_EXPORT BOOL BLF_CALL BLF_Stop(void)
{
    Enter();
    if (!Open()) return FALSE;
    Open()->Stop();
    return TRUE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Step(void)
{
    Enter();
    return Open() && Open()->Step(1);
}
BLF_EXPORT BOOL BLF_CALL BLF_Back(void)
{
    Enter();
    return Open() && Open()->Step(-1);
}
// Goes back to the start of the file, whereas BLF_Next leaves the target to the player.
BLF_EXPORT BOOL BLF_CALL BLF_Prev(void)
{
    Enter();
    return Open() && Open()->Seek(0);
}
BLF_EXPORT BOOL BLF_CALL BLF_Next(void)
{
    Enter();
    return Open() && Open()->Next();
}
// The caller passes a positive distance for both directions: BLF_Rew(5000) becomes Jump(-5000) and
// BLF_Ff(5000) becomes Jump(5000).
BLF_EXPORT BOOL BLF_CALL BLF_Rew(int ms)
{
    Enter();
    return Open() && Open()->Jump(-ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Ff(int ms)
{
    Enter();
    return Open() && Open()->Jump(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Rate(double rate)
{
    Enter();
    return Open() && Open()->SetRate(rate);
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    Enter();
    return Open() && Open()->Seek(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Position(int *ms)
{
    Enter();
    return Writable(ms, sizeof *ms) && Open() && Open()->Position(ms);
}
// Shares FrameIndex with BLF_Get_Media_Frame; the second argument tells the two requests apart.
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Frame(int *frame)
{
    Enter();
    return Writable(frame, sizeof *frame) && Open() && Open()->FrameIndex(frame, false);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    Enter();
    return Writable(ms, sizeof *ms) && Open() && Open()->Duration(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Frame(int *frames)
{
    Enter();
    return Writable(frames, sizeof *frames) && Open() && Open()->FrameIndex(frames, true);
}
