// The control panel per application state: the controls of a mode and substate, the panel
// group, fast motion, the text and time displays and the 100 ms position refresh.
#pragma once
#include <windows.h>
#include <string>

// The recording-time display of the panel.
constexpr int kRecordTimeDisplayId = 1009;

// The panel's part of a state change: controls, group and page, status and audio displays.
void ApplyPanelState(int mode, int substate);
// Called by the idle routine every 100 ms: applies a state that changed without the panel being
// told, follows the backlight and refreshes the position and times.
void PanelIdle();

// Fast motion: direction > 0 forward, < 0 backward; the same direction again doubles the speed.
// In DVD mode the plug-in's answer, otherwise 1.
int StartFastMotion(int direction);
void StopFastMotion();
bool FastMotionOn();
int FastMotionSpeed();
// The main loop's repeat timers while fast motion runs outside DVD mode.
void OnFastForwardRepeat();
void OnRewindRepeat();

void RefreshPanelPosition(bool reset);
// The position slider spans the playing medium: 0 to its length (0 when it cannot be read),
// at position 0.
void SetPositionRangeFromMedia();
// The panel's blink list (the play time while playback or time shift is paused): the blink
// timer hides and shows the picture of every control in it. A control leaves the list shown.
void AddBlinkingDisplay(HWND display);
void RemoveBlinkingDisplay(HWND display);
bool IsBlinkingDisplay(HWND display);
// The main loop's blink timer: one tick of the blink list.
void OnBlinkTimer();
bool PlayTimeBlinking();

// " -:--:--" for a negative time, else hours (not wrapped), minutes and seconds.
std::string FormatPanelTime(int ms);
// The play and recording time displays: rewritten at most once per second of their value unless
// forced; the play time also moves the position slider.
void SetPlayTime(int ms, bool force);
void SetRecordTime(int ms, bool force);
void ResetRemainingTime();
// The info field: " text", or the channel label in brackets when text is empty.
void SetInfoText(const char *text);
void SetChannelLabel(const char *label);
const char *ChannelLabel();
struct ChannelEntry;
// The channel table's entry of the tuned channel (null outside the band) and its display
// channel (the channel itself when the entry has none).
const ChannelEntry *CurrentChannelEntry(int *displayChannel);
// The tuned channel's label from its entry: display channel and name, "Ch"/"TV Ch" prefixes
// (none with an info area of type 1), shown in the info field.
void UpdateChannelLabel();
// The label of the current input ("VIDEO", "S-VIDEO") or tuner channel ("TV Ch 12", "Ch C13"),
// shown in the info field.
void UpdateInputLabel();
// "Speed x%d" while fast motion runs, else "Chapter%3d", from the DVD plug-in.
void UpdateChapterText();
// The control window's command of an input: 40014 composite, 40015 S-Video, 40016 tuner,
// 40197 the DV capture device (9), 40195 for 15, 40196 otherwise; and sending it.
UINT InputCommandOf(int input);
void SendInputCommand(int input);
// Tunes a channel of a band (cable when true) and shows its label; false for channel 0.
bool SelectChannelAndShow(int channel, bool cable);
// The info OSD and the status OSD (its last kind again) shown or hidden together.
bool ShowBothOsds(bool show);
// The audio-mode display from the plug-in's output mode (live tuner input only).
void UpdateAudioDisplay();
