// Resource ids of Pirel's property pages.
#pragma once
// Numbers the strings, dialogs and controls; 1000 to 1002 serve both the audio and the video
// controls, so the two sets must not share a dialog.
#define IDS_AUDIO_PAGE_TITLE    1
#define IDD_AUDIO_DECODER_PAGE  102
#define IDD_VIDEO_RENDERER_PAGE 106
#define IDS_VIDEO_PAGE_TITLE    107

#define IDC_STEREO     1000
#define IDC_MONO_LEFT  1001
#define IDC_MONO_RIGHT 1002

#define IDC_BRIGHTNESS 1000
#define IDC_CONTRAST   1001
#define IDC_GAMMA      1002
#define IDC_HUE        1011
#define IDC_SATURATION 1012
#define IDC_SHARPNESS  1013
#define IDC_BOB        1014
#define IDC_FLIP       1015
