// The card plug-in's file player: a filter graph of Pirel's filters built for one MPEG file, its
// transport and its status, reported to the host as messages 5221..5223.
#pragma once
#include <windows.h>
#include <control.h>
#include <strmif.h>
#include "BlfPlugin.h"
#include "DshowHelpers.h"
#include "FileChain.h"
#include "Ivarel.h"

struct IAudioDecoderSettings;
struct IVideoRendererSettings;

// What the player of a file still being written asks of its owner.
struct GrowingLink {
    HWND videoWindow = nullptr;     // told 0x800 (wParam 1) when playback ends; given to Tessel
    HANDLE playbackDone = nullptr;  // set when playback ends
    bool (*writerMs)(int *ms) = nullptr;  // the writer's time; false when not known
    int (*oldestMs)() = nullptr;          // the ring's oldest time; 0 for none
};

// The player's "DS" settings: the still-capture configuration (the first seven, in the order
// of StillCaptureConfig) and its choices.
struct PlayerDsSettings {
    DWORD deinterlace = 0, noiseReduction = 0, blanking = 0, transform = 0, inplace = 1,
          tempRef = 0, scaling = 0;
    DWORD useIvSCap = 0, graphEdit = 0, everyMode = 0;
};

// What the owner keeps for the player's picture and sound, applied to each file opened.
struct PlayerLook {
    int audioChannelMode = 0;
    bool colorsSet = false;
    BlfColorControl colors{};
    int overlayFlags = 0;
};

// Builds a player's whole graph for a file in place of the player's own chain of Pirel's filters
// (the DirectShow plug-in renders files through the graph's own file rendering).
class PlayerGraphRecipe {
public:
    virtual ~PlayerGraphRecipe() = default;
    // Fills graph for path; *still gets the still-capture filter put in (with a reference) or
    // null. False leaves the graph empty.
    virtual bool Build(IGraphBuilder *graph, const wchar_t *path, IBaseFilter **still) = 0;
};

class PlayerEngine {
public:
    ~PlayerEngine() { Destroy(); }
    bool Create(HINSTANCE instance, HWND host);
    void Destroy();

    // chase: Pirel's source and splitter whatever the settings (a file this plug-in records);
    // ring: the file is a Tessel ring, read through Tessel's ring source.
    void SetSources(bool chase, bool ring) { chase_ = chase, ring_ = ring; }
    void SetGrowingLink(const GrowingLink &link) { link_ = link; }
    // The window whose timer 1 keeps the display on while the player runs (5000 ms).
    void SetKeepAwakeWindow(HWND window) { keepAwake_ = window; }
    // Complete files open only on a display that offers an overlay (the card plug-in's player).
    void SetOverlayRequired(bool required) { overlayRequired_ = required; }
    // Kept for every file opened, and applied at once to the open graph's decoder and renderer.
    void SetLook(const PlayerLook &look)
    {
        look_ = look;
        ApplyLook();
    }
    // Clip of the picture in thousandths (left, top, right, bottom) for the renderer's placing.
    void SetClip(const int clip[4]);
    // The video's width and height (an open graph with video).
    bool VideoSize(int *width, int *height);
    // Files that are not growing are built by the recipe (kept by the owner) when one is set.
    void SetRecipe(PlayerGraphRecipe *recipe) { recipe_ = recipe; }
    // "UseLumio": with bit value 8 the still-capture filter is not asked to deinterlace.
    void SetUseLumio(int flags) { useLumio_ = flags; }
    // "UseIvSCap" for the next graph, and the still-capture configuration, applied at once to
    // the still-capture filter when one is in the graph.
    void SetUseIvSCap(int flags) { ds_.useIvSCap = DWORD(flags); }
    void SetStillConfig(const StillCaptureConfig &c);
    const PlayerDsSettings &DsSettings() const { return ds_; }
    bool Open(const char *path);  // closes the current graph first
    void Close();
    bool IsOpen() const { return graph_ != nullptr; }
    bool Growing() const { return growing_; }
    int StreamFlags() const { return streamFlags_; }
    IBasicAudio *BasicAudio() const { return audio_; }
    IBasicVideo *BasicVideo() const { return video_; }
    IGraphBuilder *Graph() const { return graph_; }
    bool HasStillFilter() const { return stillCapture_ != nullptr; }
    // The still-capture filter's current picture (a DIB the filter's wrapper keeps), or null.
    void *StillImage() { return stillConfig_.IsAttached() ? stillConfig_.GetImage() : nullptr; }

    BOOL Play(HWND videoFrame);
    BOOL Pause();
    void Stop();
    BOOL Seek(int ms);
    bool Position(int *ms);
    bool Duration(int *ms);
    bool FrameMs(int *ms);
    BOOL SetRate(double rate);
    // The transport over the calls above: a frame on or back while paused, the ends, jumps.
    BOOL Step(int direction);
    BOOL Next();
    BOOL Jump(int ms);  // from the position, within 0..duration
    bool FrameIndex(int *frame, bool ofDuration);
    int Status();
    void Post(int code);
    // Places the renderer's window as a child of the video frame, filling it but for the clipped
    // margins, which fall outside it.
    void PlaceRenderer(HWND videoFrame);
    // The renderer's window as a child of owner at (l, t, w, h), with no frame of our own
    // (the DirectShow plug-in's player); Detach gives it back to nobody, hidden.
    bool AttachRenderer(HWND owner, int l, int t, int w, int h);
    bool MoveRenderer(int l, int t, int w, int h);
    void DetachRenderer();
    void ShowRenderer();
    IVideoWindow *VideoWindow() const { return window_; }
    // A DIB of the current picture (header and rows), kept until the next grab.
    BITMAPINFOHEADER *Grab();
    void FreeImage();

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool Build();
    bool BuildByRecipe();
    bool AddSource(bool own, IBaseFilter **out, bool *systemSource);
    bool BuildGrowing(bool own);
    int OldestMs() const { return link_.oldestMs ? link_.oldestMs() : 0; }
    // systemSource: behind the system's file source; *retry set when the graph must be built
    // again with Pirel's filters.
    bool RenderSplitter(IBaseFilter *splitter, bool systemSource = false, bool *retry = nullptr);
    bool RenderPin(IPin *pin, const AM_MEDIA_TYPE &type);
    bool RenderForeign(IPin *pin, const AM_MEDIA_TYPE &type, REFCLSID decoder, bool video);
    // The still-capture filter after the video decoder when the settings ask for it; the pin to
    // render on from (the decoder's, else the still-capture filter's output).
    void InsertStillCapture(IBaseFilter *decoder);
    void ApplyStillConfig();
    void ApplyLook();
    void WaitSteady();

    HWND hidden_ = nullptr;
    HWND host_ = nullptr;
    char path_[MAX_PATH] = {};
    bool growing_ = false;
    bool chase_ = false, ring_ = false;
    GrowingLink link_;
    int streamFlags_ = 0;
    int lastPosted_ = 0;
    // The graph's completion was read from its event queue and not yet posted: any reader of
    // the status (the host's queries too) leaves it for the event window.
    bool ended_ = false;
    IGraphBuilder *graph_ = nullptr;
    IMediaControl *control_ = nullptr;
    IMediaEventEx *events_ = nullptr;
    IMediaPosition *position_ = nullptr;
    IBasicAudio *audio_ = nullptr;
    IBasicVideo *video_ = nullptr;
    IVideoWindow *window_ = nullptr;
    IAudioDecoderSettings *audioSettings_ = nullptr;
    IVideoRendererSettings *rendererSettings_ = nullptr;
    BYTE *lastImage_ = nullptr;
    PlayerDsSettings ds_;
    PlayerLook look_;
    IBaseFilter *stillCapture_ = nullptr;
    IvSCapConfig stillConfig_;
    GraphRotEntry rot_;
    PlayerGraphRecipe *recipe_ = nullptr;
    int useLumio_ = 0;
    int clip_[4] = {0, 0, 0, 0};
    HWND keepAwake_ = nullptr;
    bool overlayRequired_ = false;
};
