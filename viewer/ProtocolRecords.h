// Records of the viewer's WM_COPYDATA protocol (requests to the video window).
#pragma once
#include <windows.h>
#include <cstdint>

enum : ULONG_PTR {
    CopyDataRecordCard = 3,
    CopyDataStatusLine = 4,
    CopyDataOpenFile = 5,
    CopyDataMonitorSwitch = 6,
    CopyDataRecordPreset = 7,
    CopyDataRecordSoftware = 8,
    CopyDataViewItem = 9,
    CopyDataMediaPlay = 10,
    CopyDataScheduledResult = 201,
    CopyDataCardHeld = 202,
    CopyDataTipText = 777,
};

// Both fields have a fixed width, so sender and viewer agree on 8 bytes whatever their bitness.
struct MonitorSwitchRequest {
    int32_t pictureOn;
    int32_t soundOn;
};
static_assert(sizeof(MonitorSwitchRequest) == 8, "MonitorSwitchRequest");

// Eight 4-byte integers, 260 bytes of path and one more integer make 32 + 260 + 4 = 296 bytes. The
// path may fill its field without a NUL, so it is read through FixedText.
struct ViewerRecordingRequest {
    int32_t jobId;
    int32_t input;
    int32_t tunerBand;
    int32_t channel;
    int32_t audio;
    int32_t overlay;
    int32_t captureFlag;
    int32_t mute;
    char paramFile[260];
    int32_t taskType;
};
static_assert(sizeof(ViewerRecordingRequest) == 296, "ViewerRecordingRequest");

#pragma pack(push, 4)
struct MediaPlayRequest {
    char fileName[260];
    char station[256];
    char comment[512];
    char category[256];
    int32_t channel;
    int32_t catv;
    SYSTEMTIME recordTime;
    int32_t length;
    int32_t reserved;
    int32_t status;
};
#pragma pack(pop)
// The four texts take 1284 bytes, channel and catv 8, the SYSTEMTIME 16 and the last three
// integers 12: 1320 in all.
static_assert(sizeof(MediaPlayRequest) == 1320, "MediaPlayRequest");

// The window travels as 32 bits, which keeps the record at 4 + 1024 + 4 bytes in 32-bit and 64-bit
// senders alike.
struct TipTextRequest {
    uint32_t anchorWindow;
    char text[1024];
    int32_t displayMs;
};
static_assert(sizeof(TipTextRequest) == 1032, "TipTextRequest");
