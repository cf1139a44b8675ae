// The live time shift and the playback of a recording in progress: the pause and time-shift
// commands start them, play and pause move between playing and paused, the stop command ends
// them. A time shift with the time-shift time 0 keeps its file as a recording. While the
// DirectShow plug-in's time shift runs, its live sound is kept off the speakers (capture flag 16
// for the card's own audio device, else the speaker sources but wave output muted); that is given
// back on every way the time shift ends.
#pragma once

class CPluginEntryTable;

// Pause (40023) on the active plug-in in every mode.
void PauseCommand();
// Time shift (40030): plays the recording in progress, resumes a paused time shift, or starts a
// time shift playing from live view.
void TimeShiftCommand();
// The stop command's part for a live time shift: the plug-in stops, a time shift kept as a
// recording enters the media library, the stop routine follows. False when the plug-in refused.
bool StopLiveTimeShift(CPluginEntryTable *plugin);
// The stop command's part for a recording being played back: only the playback ends.
void StopRecordingPlayback(CPluginEntryTable *plugin);

// Gives back what a time-shift start took from the live sound; nothing when it took nothing.
void ReleaseTimeShiftAudio();
// What the time-shift start holds now: 0 nothing, 1 capture flag 16, 2 the speaker mutes.
int TimeShiftAudioHeld();
