// What the manager does to the rest of the machine before a recording: the media suite closed,
// the streaming server told, the viewer asked to give up the card, the speakers muted.
#pragma once
#include <windows.h>
#include <functional>

// Waits for an object, or only lets the time pass, while this thread's messages keep flowing.
bool WaitPumping(HANDLE object, DWORD ms);
void SleepPumping(DWORD ms);

// Closes the media suite's main window ("PAVILO_MAIN_CLASS") when it runs: its file-name
// prompt (titled string 500) is answered with OK first. False when the suite still runs.
bool CloseMediaSuite();
// Sets the streaming server's Refresh1..8 values (all bits) and waits a second; false when its
// key cannot be opened for writing.
bool NotifyStreamServer();
// When the viewer runs: asks it (WM_COPYDATA 202) whether it holds the card, and when it does
// sets its release event and waits 8 seconds; a viewer without a release event is asked to exit
// through closeViewer instead.
void RequestViewerReleaseCard(HWND sender, const std::function<void()> &closeViewer);

// The speakers' mute controls: the first mute control of every speaker destination line over
// all mixers, at most two.
class CSpeakerMute {
public:
    ~CSpeakerMute() { Restore(); }
    // Remembers the controls and their values (when none are remembered yet) and sets each to
    // mute; the number of controls set.
    int Set(bool mute);
    // Writes the remembered values back and forgets the controls.
    void Restore();

private:
    struct Control {
        UINT mixer = 0;
        DWORD control = 0;
        DWORD channels = 1;
        LONG value = 0;
    };
    Control controls_[2];
    int count_ = 0;
};
