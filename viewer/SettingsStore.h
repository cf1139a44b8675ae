// The viewer's settings: the general values under HKCU "Software\Quorvex\Halyard\Settings", the
// per-plug-in parameter set below it ("Dll\KOV", "Dll\TOLVIN", "Dll\DS", "Dll\DVD", "Dll\IV")
// and the channel tables of Channel.ini. One object, used on the viewer's thread only.
#pragma once
#include "BlfPlugin.h"
#include "ChannelTable.h"
#include "EncApi.h"
#include "IniDocument.h"
#include "RegistryKey.h"
#include <windows.h>
#include <string>

// Parameter groups (flag bits).
enum : DWORD {
    ParamChannels = 0x1,
    ParamOverlayColour = 0x4,
    ParamOverlayFrame = 0x8,
    ParamMonitorClip = 0x10,
    ParamDisplay = 0x20,
    ParamInputPictures = 0x40,
    ParamInputDecoders = 0x80,
    ParamRecording = 0x1000,
    ParamTimeShift = 0x2000,
    ParamDecoderColour = 0x100,
    ParamDecoderModes = 0x200,
    ParamDecoderClip = 0x400,
    ParamIvarelEncoder = 0xF00000,
    ParamVideoEncoder = 0x10000,
    ParamVideoInput = 0x20000,
    ParamAudioEncoder = 0x40000,
    ParamEncoder = 0x70000,
    ParamExtensions = 0x80000,
    ParamDirectShow = 0x100000,
    ParamDvd = 0x4000000,
    ParamIvarelCapture = 0x8000000,
    ParamAll = 0xcffffff,
};

struct WindowRect {
    int left, top, width, height;
};

class CSettingsStore {
public:
    CSettingsStore();

    // General part.
    bool Load();
    bool Save();
    void SaveRect(const char *name, const WindowRect &rect);
    void LoadRect(const char *name, WindowRect *rect);

    // Parameter set (the groups above).
    bool SetDefaults(DWORD flags);
    bool LoadParameters(DWORD flags);
    bool SaveParameters(DWORD flags);
    bool ApplyParameters(DWORD flags);

    // Channel.ini beside the program: loads it into the document and the tables.
    void LoadChannelFile();
    // Writes Channel.ini when the document was changed.
    bool SaveChannelFile();

    // The extension of a recording's file for the encoder's coding mode and stream type, with
    // no leading dot.
    std::string OutputExtension() const;
    // The source and codec names and the channel count from the capture group (the values the
    // DirectShow plug-in kept after ApplyCaptureSettings).
    void TakeCaptureGroup();
    // The current tuner channel's entry (null when the number lies outside its table).
    ChannelEntry *CurrentChannel();

    CRegistryKey key;
    char skin[260] = "default", skinFile[260] = "default", skinDvd[260] = "default";
    bool playRepeat = false, lumio = true;
    char programFolder[MAX_PATH] = "", capturePath[MAX_PATH] = "C:",
         stillCapturePath[MAX_PATH] = "", stillCaptureName[MAX_PATH] = "Image";
    // Saved as "CaptureLength"; at run time the planned remaining length of the recording (ms).
    volatile LONG captureLength = -1;
    std::string captureFormat = "MPEG", mode = "MPEG";
    bool videoFixAspectRatio = true;
    int videoAspectRatio = 43, videoSizeRatio = 100;
    bool videoUseSizeRatio = true;
    WindowRect posCtrl = {0, 0, 0, 0};
    WindowRect posVideo = {int(0x80000000), int(0x80000000), int(0x80000000), int(0x80000000)};
    WindowRect posProperty = {0, 0, 0, 0};
    bool videoAlwaysTop = false, videoShowPanel = true;
    int videoInput = 2;
    int tunerChannel = 1, tunerCatv = 0;
    bool tunerPreset = false;
    int playSkipTime = 30;
    bool wheelClick = false;

    // Parameter set.
    CRegistryKey kovKey, tolvinKey, dsKey, dvdKey, ivKey;
    DWORD loadedGroups = 0;
    Video_Encode_Parameter_Ex videoEncode{};
    Video_Parameter videoParameter{};
    Audio_Parameter audioParameter{};
    Audio_Encode_Parameter audioEncode{};
    int audioFormat = 0;
    int captureMode = 16, videoCdMode = 0, vantrel = 0, cropping = 0;
    std::string extensions[6];  // MPEG1SS, MPEG1VE, MPEG1AE, MPEG2PS, MPEG2VE, MPEG2AE
    char timeShiftPath[MAX_PATH] = "";
    int timeShiftTime = -1, timeShiftQuality = 1;
    int disableChannelInRec = 0, disableChannelInTs = 0, recTime = 180, recTimeEnabled = 0,
        inputVolume = 100;
    int overlayBrightness = 124, overlayContrast = 62, overlaySaturation = 72;
    int overlaySize = 1, overlayUpdate = 1, overlayUpdateTime = 33;
    RECT monitorClip = {0, 0, 0, 0};
    int disp = 1;
    // DirectShow capture (the values the viewer itself decides by).
    int useNonSupportCodec = 0, customSetting = 0, disableIntTuner = 0;
    std::string preset, videoSource = "KOV Capture", videoCodec, audioSource = "KOV Audio(HALYARD ONLY)",
                        audioCodec, audioChannelText = "STEREO";
    int audioChannelCount = 2;
    // Ivarel still capture and processing.
    int fakeHwMode = 0, useIvSCap = 0, deinterlace = 0, noiseReduction = 0;
    // The still-capture record's debug values and switches (stored only in custom mode).
    int blanking = 0, transform = 0, inplace = 1, tempRef = 0, scaling = 0, everyMode = 0, ivSCapEffectToRec = 0;
    // The software encoding page's window switches and its read-only and debug values.
    int showVideoWindowInRec = 1, showVideoWindowInTs = 1, showVideoWindowInMon = 1;
    int fpsManualSetting = 0, allFilterProperty = 0, graphEdit = 0;
    // Read and never written ("AllCaptureDevice"); the audio format texts ("AudioCodecFormat" is
    // written and never read); "UseDownScale", 0 on every load.
    int allCaptureDevice = 0, useDownScale = 0;
    std::string audioFormatText, audioCodecFormatText;
    // Nonzero: the settings dialog offers the progressive filter page.
    int filterPageEnable = 0;
    // The card's decoder (file playback): colour records, modes, clip.
    int decoderColorControl = 0;
    BlfColorControl decoderColour{}, defaultDecoderColour{};
    int decoderAudioChannelMix = 0, decoderOverlayMode = 0;
    RECT decoderClip = {0, 0, 0, 0};
    // Ivarel software encoder values ("Dll\IV"), in the order of their table.
    int ivarel[26] = {};
    // DVD.
    char driveLetter[8] = "";
    int autoPlayEnable = 1, useIvNav = 1, maxScanSpeed = 20, displayMenuEnable = 0,
        skipFirstPlay = 0;
    // Read, never written.
    int dvdUseLumio = 0, reservedFlag = 0, bookmarkEnable = 0, showFilterInfo = 0, debugMode = 0;

    // Picture values (nine items, bit 1 << index) and decoder-chip records per input
    // (0 composite, 1 S-Video, 2 tuner).
    int32_t inputPictures[3][9] = {};
    MN673794_Parameter inputDecoders[3] = {};
    int GetPictureValue(int item, Video_Parameter_Range_Ex *range = nullptr);
    void SetPictureValue(int item, int value);
    void GetPictureValues(int32_t values[9]);
    void SetPictureValues(const int32_t values[9]);
    void LoadInputPictureValues(int32_t values[9], const char *inputKey);
    void SaveInputPictureValues(const int32_t values[9], const char *inputKey);
    static void DefaultDecoderRecord(MN673794_Parameter *record, int input);
    void LoadInputDecoderRecord(MN673794_Parameter *record, int input, const char *inputKey);
    void SaveInputDecoderRecord(const MN673794_Parameter &record, const char *inputKey);
    // The current input's records (composite when the input is not one of the three).
    int CurrentInputIndex() const;

    // Channel tables and Channel.ini.
    CChannelTables channels;
    CIniDocument channelDocument;
    char channelFile[MAX_PATH] = "";
};

extern CSettingsStore Settings;

// Saves what the viewer keeps between runs: the display group, Channel.ini when changed, the
// general values and the DVD group.
void SaveAllSettings();
// The height of a picture for a convert type and TV system; and the left offset and width for a
// convert type and the cropping flag.
void GetFrameSize(int convertType, int tvSystem, int *width, int *height);
void GetImageLeft(int convertType, bool cropping, int *left, int *width);

// The settings object of the tuner-control page: HKCU "Software\Quorvex\Tuner Control", opened
// for reading and writing (created when missing) for as long as the object lives.
class CTunerControlSettings {
public:
    CTunerControlSettings();
    int value = 0;
    CRegistryKey key;
};

// The window's left and top, and its width and height, from its screen rectangle (the forms the
// placement values "PosCtrl", "PosVideo" and "PosProperty" keep); false when it has none.
bool GetWindowTopLeft(HWND window, int *left, int *top);
bool GetWindowSize(HWND window, int *width, int *height);

// The About box: the description, version and copyright of the viewer's own file in a message
// box captioned "About"; the text it shows.
std::string ShowAbout(HWND parent);
// The text of the About box from a version block (empty when there is none).
std::string AboutText(const void *versionBlock);

// The capture-info area of the control panel: the recording format of the current mode.
void UpdateFormatDisplay();
// The capture-info text for the current mode ("MPEG1", "MPEG2", the DirectShow codec, or empty).
std::string FormatDisplayText();
