// The DirectShow recorder engine (engine types 4 and 7): capture devices chosen by friendly name,
// a preview graph and a capture graph built with the capture graph builder, the host's video
// window, capture start and stop with progress events, the result log and still images.
#pragma once
#include "RecorderSettings.h"
#include "DshowHelpers.h"
#include "Ivarel.h"
#include <windows.h>
#include <strmif.h>
#include <control.h>
#include <string>
#include <vector>

// The still-picture renderer's image interface {FECB17CF-BAFD-4C4C-AFB9-7DAC7B737D5B}: with dib
// null *size gets the bytes needed, else the picture is copied into dib (*size bytes).
struct IStillCaptureImage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCurrentImage(long *size, BYTE *dib) = 0;
};

// Out record of BLF_GetTunerInfo.
struct BlfTunerInfoRecord {
    int32_t channelNumber;
    char name[260];
};

class RecorderEngine {
public:
    RecorderEngine(HWND host, int type);
    ~RecorderEngine();
    // The status window (timers and graph events); false when it cannot be made.
    bool CreateStatusWindow();
    void Terminate();

    RecorderSettings settings;
    StillCaptureConfig stillConfig = {0, 0, 0, 0, 1, 0, 0};
    int useIvSCap = 0;
    PluginCallback callback = nullptr;

    // Graphs.
    BOOL InitCapFilters();
    void ApplyVideoFormat();
    BOOL BuildPreviewGraph();
    BOOL StartPreview();
    BOOL StopPreview();
    BOOL BuildCaptureGraph();
    void Teardown();
    void ReleaseFilters();
    bool FiltersReady() const { return filtersReady_; }
    bool AnyGraphBuilt() const { return previewBuilt_ || captureBuilt_; }

    // Video window.
    BOOL CreateOverlayWindow(HWND parent);
    BOOL DestroyOverlayWindow();
    BOOL MoveOverlayWindow(int l, int t, int r, int b);
    BOOL GetOverlayWindow(HWND *window);
    BOOL GetVideoSize(int *w, int *h);

    // Capture control.
    BOOL SetCaptureFile(const char *path);
    BOOL GetCaptureFile(char *buffer);
    BOOL StartCapture(int mode);
    BOOL StopCapture();
    bool Capturing() const { return capturing_; }
    int CaptureMode() const { return captureMode_; }
    void RefreshCaptureMode();
    BOOL SetAudioFormat(int rate, int bitsAndChannels, int bytesPerSecond);
    // Time limit as reported: a limit whose seconds never elapse is not reported as on.
    int TimeLimitEnabled() const
    {
        return settings.timeLimitOn && timeLimitSeconds_ != 0xFFFFFFFFu ? 1 : 0;
    }
    unsigned TimeLimitSeconds() const { return timeLimitSeconds_; }

    // Time shift: a capture whose multiplexed stream goes through the Ivarel time-shift ring and
    // is played back from it behind live.
    BOOL SetTimeShiftParam(const char *folder, int minutes);
    // While time shift is requested or running.
    bool TimeShiftOn() const { return timeShiftRequested_ || timeShiftActive_; }
    BOOL TsPlay();
    BOOL TsPause();
    BOOL TsRew(int ms);
    BOOL TsFf(int ms);
    BOOL TsSetPlayPosition(int ms);
    BOOL TsGetTime(int *encMs, int *playMs, int *oldestMs);
    // The ring's size in seconds and its file, as the last opened buffer was made.
    long long TsBufferSeconds() const { return bufferSeconds_; }
    const char *TsBufferFile() const { return bufferFile_; }

    // Still images.
    // Still images: the still-capture renderer exists and the capture pin gives video in a
    // format it takes (YUY2, UYVY, RGB24, RGB555 or RGB565).
    BOOL CanStill() const;
    // Applies the still configuration to the Ivarel still filter when the graph has one.
    void ApplyStillConfig();
    BOOL GetImage(void **dib);
    BOOL DeleteImage();
    BOOL SaveStillImage(const char *path);

    // Picture controls.
    BOOL GetVideoParameter(int index, int *value);
    BOOL SetVideoParameter(int index, int value);
    BOOL GetVideoParameterRange(int index, int *min, int *max, int *step, int *def, int *flags);

    // Tuner, inputs and TV audio.
    BOOL GetTunerChannelMinMax(int catv, int *min, int *max);
    BOOL SetTunerChannel(int catv, int list, int number);
    BOOL GetTunerInfo(int catv, int which, BlfTunerInfoRecord *record);
    BOOL SetVideoInputSource(int src);
    BOOL GetVideoInputSource(int *src);
    BOOL GetVideoInputCap(int *caps);
    BOOL SetAudioOutputMode(int mode);
    IAMTVTuner *Tuner() const { return tuner_; }
    IAMTVAudio *TvAudio() const { return tvAudio_; }
    // The capture device's driver property (set {F4494181-...}, id 1): selector and value.
    void SetDriverProperty(DWORD selector, DWORD value);

    IAMStreamConfig *VideoStreamConfig() const { return videoConfig_; }
    IAMStreamConfig *AudioStreamConfig() const { return audioConfig_; }
    IBaseFilter *VideoFilter() const { return videoFilter_; }
    // The device of a kind the viewer names: 1 TV tuner, 2 TV audio, 4 video capture, 8 audio
    // capture, 16 the crossbar next to the capture filter, 32 the one before it; null when the
    // graph has none. Its friendly name into name (260 bytes); false when there is none.
    IBaseFilter *DeviceOfKind(int kind) const;
    bool DeviceName(int kind, char *name) const;
    IBaseFilter *AudioFilter() const { return audioFilter_; }
    // The video (audio) compressor of the next graph, an instance the engine keeps its own
    // reference on, and its name as the settings' codec; null clears the choice.
    void SetCompressor(bool video, IBaseFilter *filter, const char *name);
    IKsPropertySet *TakePropertySet();
    // Refreshes the video settings from the capture pin's current format.
    void RefreshVideoFromPin();
    void RefreshAudioFromPin();

    void OnTimer();
    void OnGraphEvent();
    HWND StatusWindow() const { return status_; }

private:
    BOOL StartCaptureGraph(int mode);
    // The audio compressor's output in the codec format of the settings; false when the
    // compressor offers its format and refuses that one.
    bool SetCompressorAudioFormat(IBaseFilter *compressor);
    // One crossbar step of a route: hop 0 is the crossbar whose input is an outside connector,
    // the last the crossbar next to the capture filter.
    struct RouteHop {
        IAMCrossbar *crossbar;
        long videoIn, videoOut, relatedIn, relatedOut, inType, outType, depth;
    };
    enum SearchResult { kSearchFailed, kOutsideReached, kSearched };
    void BuildRoutes();
    SearchResult SearchRoutes(IPin *input, int depth, std::vector<RouteHop> &chain);
    HRESULT SelectRoute(size_t index);
    void FindTunerAndAudio();
    void ReleaseFrontEnd();
    bool ChannelChangeRefused() const;
    // The Ivarel still filter and a Smart Tee after the capture filter; false on failure.
    bool InsertStillChain();
    void ReleaseStillChain();
    // Renders the preview: from the Smart Tee's preview output with the chain, else the
    // capture filter's preview stream.
    HRESULT RenderPreview();
    HRESULT RenderMonitorPicture();

    // On-screen texts of the module's string table at the host's video window (showMs as the
    // viewer takes it: 0 until replaced, > 0 that long); HideText takes any away.
    void ShowText(UINT id, int showMs);
    void HideText();

    void Statistics(long *dropped, long *captured);
    void SendEvent(UINT code, const char *text);
    void CloseLog();
    BOOL SetupVideoWindow(bool show);
    void HideVideoWindow();
    bool EnsureBuilder();
    HRESULT CreateOutput(REFCLSID muxClsid, const wchar_t *file);
    // The chosen compressor instance, else the settings' codec by name; a new reference or null.
    IBaseFilter *Compressor(bool video);
    BOOL BuildTimeShiftGraph();
    // Sizes and opens the ring on a new time-shift filter; false on failure.
    bool OpenTimeShiftBuffer(IBaseFilter *filter);
    // Connects the ring's playback side (demultiplexer, decoders, renderers).
    bool ConnectTimeShiftPlayback();
    // Steps of BLF_StartCapture(2) after the graph runs; false (monitoring again) on failure.
    bool EnterTimeShift();
    void FailTimeShift();
    void MuteWaveOut();
    void RestoreMutes();
    long ElapsedMs() const { return static_cast<long>(GetTickCount() - startTick_); }

    HWND host_;
    int type_;
    HWND videoParent_ = nullptr;
    HWND status_ = nullptr;
    // The renderer's window inside the host's video window, subclassed while the video window
    // interface is held; the anchor of the on-screen texts.
    HWND rendererWindow_ = nullptr;
    WNDPROC rendererProc_ = nullptr;
    static LRESULT CALLBACK RendererSubclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void SubclassRenderer();
    void RestoreRenderer();
    HWND TextAnchor() const;
    char captureFile_[260] = "capture.avi";
    HANDLE log_ = INVALID_HANDLE_VALUE;
    int captureMode_ = 0;
    bool mpegMode_ = false;
    unsigned timeLimitSeconds_ = 0xFFFFFFFFu;
    char videoName_[260] = {};

    ICaptureGraphBuilder2 *builder_ = nullptr;
    IGraphBuilder *graph_ = nullptr;
    IMediaControl *control_ = nullptr;
    IMediaEventEx *events_ = nullptr;
    IVideoWindow *videoWindow_ = nullptr;
    IBaseFilter *videoFilter_ = nullptr;
    IBaseFilter *audioFilter_ = nullptr;
    IAMStreamConfig *videoConfig_ = nullptr, *audioConfig_ = nullptr;
    IAMVideoProcAmp *procAmp_ = nullptr;
    IAMDroppedFrames *droppedFrames_ = nullptr;
    IKsPropertySet *handedPropertySet_ = nullptr;
    IAMTVTuner *tuner_ = nullptr;
    IAMTVAudio *tvAudio_ = nullptr;
    char tunerName_[260] = {}, tvAudioName_[260] = {};
    // The crossbars of the routes in the order found: next to the capture filter first.
    IBaseFilter *crossbars_[2] = {nullptr, nullptr};
    char crossbarNames_[2][260] = {};
    std::vector<std::vector<RouteHop>> routes_;
    size_t currentRoute_ = 0;
    long cableMin_ = 0, cableMax_ = 0, antennaMin_ = 0, antennaMax_ = 0;
    IBaseFilter *stillFilter_ = nullptr;
    IBaseFilter *ivarelStill_ = nullptr, *smartTee_ = nullptr;
    IPin *teeCapture_ = nullptr, *teePreview_ = nullptr;
    IvSCapConfig ivsCap_;
    IStillCaptureImage *stillImage_ = nullptr;
    IBaseFilter *mux_ = nullptr;
    IFileSinkFilter *sink_ = nullptr;
    IBaseFilter *chosenVideoCodec_ = nullptr, *chosenAudioCodec_ = nullptr;

    // Time shift.
    char tsFolder_[260] = {};
    int tsMinutes_ = -1;
    bool tsParamSet_ = false;
    bool timeShiftRequested_ = false, timeShiftActive_ = false, parallelRecording_ = false;
    bool muted_ = false, tsPaused_ = false;
    long long bitRate_ = 0, bufferSeconds_ = 0;
    char bufferFile_[260] = {};
    IBaseFilter *tsFilter_ = nullptr, *demux_ = nullptr, *videoDecoder_ = nullptr,
                *audioDecoder_ = nullptr, *overlay_ = nullptr, *tsRenderer_ = nullptr,
                *lumioRenderer_ = nullptr;  // the monitor's Lumio renderer (UseLumio bit 1)
    IIvarelTimeShift *tsControl_ = nullptr;
    GraphRotEntry rot_;

    bool filtersReady_ = false, previewBuilt_ = false, captureBuilt_ = false,
         previewRunning_ = false;
    bool capturing_ = false;
    DWORD startTick_ = 0;
    long baseDropped_ = 0, baseCaptured_ = 0;
    void *image_ = nullptr;
};
