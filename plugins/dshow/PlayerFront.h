// Ostrel's file player (engine types 3 and 5): the card plug-in's player over Pirel's filters,
// the video window it shows the picture in (type 3 only), and the file it plays.
#pragma once
#include "BlfPlugin.h"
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
    int Status();

    BOOL Play();
    BOOL Stop();
    // The player whether or not a file is open (its settings for the next file).
    PlayerEngine *Engine() { return player_; }
    // The open file's player, or null (every transport call is refused then).
    PlayerEngine *Open() { return player_ && player_->IsOpen() ? player_ : nullptr; }
    // Picture operations need a video player (type 3).
    PlayerEngine *OpenVideo() { return type_ == kBlfEnginePlayer ? Open() : nullptr; }

private:
    static LRESULT CALLBACK VideoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HMODULE module_ = nullptr;
    PlayerEngine *player_ = nullptr;
    int type_ = 0;
    HWND video_ = nullptr;
    char path_[MAX_PATH] = {};
};
