// The DVD engine of Ketrel.dll: the graph around a DVD navigator, its play states, the state the
// navigator's events report, and the renderer window it subclasses.
#pragma once
#include "BlfPlugin.h"
#include "DshowHelpers.h"
#include <windows.h>
#include <dshow.h>
#include <dvdevcod.h>

const UINT kDvdGraphEvent = 0x464;

enum DvdPlayState : int {
    kDvdNoGraph = 0,
    kDvdStopped = 2,
    kDvdPlaying = 4,
    kDvdPaused = 5,
    kDvdScanning = 7
};

class DvdEngine {
public:
    DvdEngine();
    ~DvdEngine();

    bool BuildGraph();
    bool EnsureGraph() { return graphBuilt || BuildGraph(); }
    BOOL Play();
    BOOL Stop();
    BOOL PauseToggle();
    BOOL Scan(int speed, bool forward);
    BOOL Attach(HWND parent, int left, int top, int right, int bottom);
    void Detach();
    // At an unload that found the engine still there (the loader lock is held): only what points
    // into this library goes, the renderer's subclass and the event window; the graph and its
    // interfaces are left as they are.
    void Abandon();
    void HandleGraphEvents();
    void SetResetOnStop(BOOL on)
    {
        if (control) control->SetOption(DVD_ResetOnStop, on);
    }
    // Waits for a command object to end and releases it.
    static void Wait(IDvdCmd *cmd)
    {
        if (cmd) {
            cmd->WaitForEnd();
            cmd->Release();
        }
    }
    void ApplyStillCapture();

    bool graphBuilt = false;
    int playState = kDvdNoGraph;
    IGraphBuilder *graph = nullptr;
    IMediaControl *mediaControl = nullptr;
    IMediaEventEx *mediaEvent = nullptr;
    IMediaPosition *mediaPosition = nullptr;
    IBasicVideo *basicVideo = nullptr;
    IVideoWindow *videoWindow = nullptr;
    IDvdInfo2 *info = nullptr;
    IDvdControl2 *control = nullptr;
    IDvdGraphBuilder *dvdBuilder = nullptr;
    IBaseFilter *filters[8] = {};  // hand-built graph: navigator, still capture, line 21, mixer,
                                   // video decoder, audio decoder, video renderer, sound renderer
    bool builtByHand = false;

    int domain = 5;
    int title = 0;
    int chapter = 0;
    int currentTimeMs = 0;
    ULONG validUops = 0;
    bool still = false;
    bool inMenu = false;
    bool firstPlaySeen = false;
    ULONG frameRateCode = 0;
    int scanSpeed = 0;
    int menuId = 0;

    HWND rendererWindow = nullptr;
    WNDPROC oldProc = nullptr;
    // A message-only window of the thread that attached the renderer window: the renderer's
    // window may run on a thread of the renderer's own, and the graph must not be stopped from
    // there, so the graph events are handed on to this window.
    HWND eventWindow = nullptr;
    void *lastImage = nullptr;
    GraphRotEntry rot;

    char driveLetter[260] = "Q:";
    DWORD skipFirstPlay = 0;
    DWORD graphEdit = 0;
    DWORD useIvNav = 1;
    DWORD msNavOnly = 0;
    DWORD useIvSCap = 0;
    DWORD everyMode = 0;
    StillCaptureConfig stillConfig = {};

    // Set while the graph events are being handled: a message box shown by the handler lets
    // window messages through, and a nested 0x464 must not take events from under it.
    bool handlingEvents = false;

private:
    bool BuildWithDvdGraphBuilder();
    bool BuildByHand();
    void ReleaseAll();
    void ErrorBox(UINT id, const char *caption = nullptr);
    static LRESULT CALLBACK RendererProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK EventProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

// The module's engine, NULL when none exists.
extern DvdEngine *g_dvd;
// The class of the engine's graph-event window.
constexpr char kDvdEventClass[] = "KetrelDvdEvents";
