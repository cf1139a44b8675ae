// Ostrel's file player (engine types 3 and 5): the card plug-in's player with its graph built by
// the graph's own file rendering (FileGraph), the host window its renderer's own window is placed
// in (type 3 only), and the file it plays.
#pragma once
#include "BlfPlugin.h"
#include "FileGraph.h"
#include "PlayerEngine.h"

class PlayerFront {
public:
    ~PlayerFront() { Terminate(); }
    bool Active() const { return player_ != nullptr; }
    int Type() const { return type_; }
    bool Initialize(HMODULE module, HWND host, int type);
    bool Terminate();

    BOOL CreateOverlayWindow(HWND parent, int l, int t, int r, int b);
    BOOL DestroyOverlayWindow();
    BOOL MoveOverlayWindow(int l, int t, int r, int b);
    BOOL GetOverlayWindow(HWND *window);
    BOOL SetMediaFile(const char *path);
    BOOL GetMediaFile(char *buffer);
    BOOL CanStill();
    BOOL GetImage(void **dib);
    // The picture saved through the media suite's still utility; the image freed after.
    BOOL SaveStillImage(const char *path);
    BOOL DeleteImage();
    int Status();

    BOOL Play();
    BOOL Pause();
    BOOL Stop();
    // "UseLumio" for the next file opened.
    void SetUseLumio(int flags);
    // A file's length through a player of its own.
    static bool FileLength(HMODULE module, const char *path, int *ms);
    // The player whether or not a file is open (its settings for the next file).
    PlayerEngine *Engine() { return player_; }
    // The open file's player, or null (every transport call is refused then).
    PlayerEngine *Open() { return player_ && player_->IsOpen() ? player_ : nullptr; }
    // Picture operations need a video player (type 3).
    PlayerEngine *OpenVideo() { return type_ == kBlfEnginePlayer ? Open() : nullptr; }

private:
    static void Prepare(PlayerEngine *player, FileGraph *graph, int useLumio);
    HMODULE module_ = nullptr;
    PlayerEngine *player_ = nullptr;
    int type_ = 0;
    int useLumio_ = 0;
    FileGraph graph_;
    HWND parent_ = nullptr;  // the host's window the picture is placed in
    RECT place_ = {};
    char path_[MAX_PATH] = {};
};
