/*
 * Keeps the program's settings in one CSettingsStore and moves them between the registry, the
 * channel document and the capture device. Load and Save handle the general values; SetDefaults,
 * LoadParameters, SaveParameters and ApplyParameters handle the groups whose bits are set in
 * flags, so one group can be treated alone. Loading fills the members, and the hardware receives
 * them when ApplyParameters runs. Picture and decoder values take a shared path through
 * PictureGroups and ApplyPictureGroups. Channel groups are saved into the in-memory document,
 * which SaveChannelFile writes to disk. The end builds the About text and the panel's format
 * label.
 */
#include "SettingsStore.h"
#include "AppState.h"
#include "CaptureSettings.h"
#include "CardDevice.h"
#include "Osd.h"
#include "OverlayPlacement.h"
#include "PathHelpers.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "TextHelpers.h"
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

CSettingsStore Settings;

namespace {
const char kSettingsPath[] = "Software\\Quorvex\\Halyard\\Settings";
// Three names for coding mode 1, then three for mode 2, in the order of the extensions array.
// OutputExtension computes its index from this layout, so the order is fixed.
const char *const kExtensionNames[6] = {"MPEG1SS", "MPEG1VE", "MPEG1AE",
                                        "MPEG2PS", "MPEG2VE", "MPEG2AE"};
const char *const kExtensionDefaults[6] = {".mpg", ".mpv", ".mpa", ".m2p", ".m2v", ".m2a"};
// Entry i gives the registry name and default of ivarel[i]; index 9, for example, is
// "VideoBitRate" with 3000. Moving an entry would tie stored values to other members, and the
// loops over the table count to 26 themselves.
const struct {
    const char *name;
    int def;
} kIvarelValues[26] = {
    {"Stream Format", 16},    {"Quality", 2},           {"MuxAddPadPacket", 0},
    {"MuxFixedPack", 0},      {"MuxPackSize", 2048},    {"MuxPacketsPerPack", 1},
    {"MuxMpeg2Mode", 1},      {"VideoWidth", 320},      {"VideoHeight", 240},
    {"VideoBitRate", 3000},   {"VideoGOPSize", 15},     {"VideoSubGOPSize", 3},
    {"VideoSeqHdr", 1},       {"VideoMotionVectorH", 8}, {"VideoMotionVectorV", 8},
    {"VideoFormat", 2},       {"VideoMPEG2", 1},        {"VideoFrameRate", 4},
    {"VideoAspectRate", 2},   {"Enable IBBP", 1},       {"ProfileAndLevel", 72},
    {"MPEGAudioSystemLayer", 2}, {"MPEGAudioSamplingFreq", 48000}, {"MPEGAudioBitRate", 224},
    {"MPEGAudioSystemMode", 0}, {"MPEGAudioQuality", 75},
};
// Same order as the fields in ColourField: index i has to mean the same value in both, since
// loading and saving pair them by index.
const char *const kColourNames[6] = {"Decoder Overlay Brightness", "Decoder Overlay Contrast",
                                     "Decoder Overlay Gamma",      "Decoder Overlay Hue",
                                     "Decoder Overlay Saturation", "Decoder Overlay Sharpness"};
int32_t *ColourField(BlfColorControl &c, int i)
{
    int32_t *fields[6] = {&c.brightness, &c.contrast, &c.gamma, &c.hue, &c.saturation, &c.sharpness};
    return fields[i];
}
void DefaultColour(BlfColorControl *out)
{
    *out = BlfColorControl{};
    // The size is filled in before the call, so the card function receives a record that states
    // its own length. Without that function the six values stay 0.
    out->size = sizeof *out;
    if (CardTable.KOV_SD_GetDeafultColorControls) CardTable.KOV_SD_GetDeafultColorControls(out);
}

void OpenKey(CRegistryKey &key, const char *sub)
{
    // A key that is already open is kept, so the load and save methods can call this each time at
    // no cost. An empty sub opens the settings key itself; "Dll\\DS" opens that key below it.
    if (key.Handle()) return;
    char path[128];
    snprintf(path, sizeof path, "%s%s%s", kSettingsPath, sub[0] ? "\\" : "", sub);
    key.Open(HKEY_CURRENT_USER, path, "", true, KEY_READ | KEY_WRITE);
}

int GetInt(CRegistryKey &key, const char *name, int def)
{
    // Negative numbers survive the trip through the unsigned registry type: -1 is stored as
    // 0xFFFFFFFF and comes back as -1.
    return int(key.GetDword("", name, DWORD(def)));
}
void SetInt(CRegistryKey &key, const char *name, int value)
{
    key.SetDword("", name, DWORD(value));
}
bool GetFlag(CRegistryKey &key, const char *name, bool def)
{
    return GetInt(key, name, def ? 1 : 0) != 0;
}
std::string GetText(CRegistryKey &key, const char *name, const char *def, DWORD size = 260)
{
    // The buffer is written as a plain C string and then cut at its first zero; without the resize
    // the result would keep its padding and compare unequal to the same text.
    std::string buffer(size, '\0');
    key.GetString("", name, &buffer[0], size, def);
    buffer.resize(strlen(buffer.c_str()));
    return buffer;
}
// A text value replaces the member only when it exists and is not empty.
void GetTextOver(CRegistryKey &key, const char *name, char *member, DWORD size)
{
    char buffer[MAX_PATH] = "";
    // An absent or empty value leaves the member's present content, so a built-in choice survives
    // an empty registry. The value is read into a local buffer first for that reason.
    if (key.GetString("", name, buffer, sizeof buffer, "") > 0 && buffer[0])
        CopyText(member, size, buffer);
}

// A folder that exists: a drive root when its drive exists, anything else when a search finds it.
bool FolderExists(const char *folder)
{
    if (!folder[0]) return false;
    // A root such as "D:\\" is tested by its drive type, because a file search does not find root
    // directories. Results 0 (unknown) and 1 (no root) count as missing; a CD drive without a disc
    // still counts as existing.
    if (strlen(folder) == 3 && folder[1] == ':' && folder[2] == '\\') {
        char root[4] = {folder[0], ':', '\\', 0};
        return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
    }
    return PathExists(folder);
}

bool ShellFolder(int csidl, char *out)
{
    char path[MAX_PATH] = "";
    // CSIDL_FLAG_CREATE makes the folder when it is missing. On failure out is left untouched, so
    // the caller has to supply another folder.
    if (FAILED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path)) || !path[0])
        return false;
    CopyText(out, MAX_PATH, path);
    return true;
}

void FolderBelowProgram(const char *program, const char *name, char *out)
{
    snprintf(out, MAX_PATH, "%s\\%s", program, name);
    // The result is not needed: when the folder exists already the call fails and the path is
    // still right.
    CreateDirectoryA(out, nullptr);
}

// Falls back to def when the stored folder is empty or no longer exists. The test uses a copy
// without the trailing backslash, while the member keeps the text as stored: "D:\\Rec\\" is tested
// as "D:\\Rec" and kept as "D:\\Rec\\".
void ReadFolder(CRegistryKey &key, const char *name, const char *def, char *member)
{
    char value[MAX_PATH] = "", bare[MAX_PATH];
    key.GetString("", name, value, sizeof value, def);
    CopyText(bare, sizeof bare, value);
    // Paths of up to three characters are left alone, since "D:\\" without its backslash would
    // name the current folder of the drive instead of its root.
    if (strlen(bare) > 3) RemoveTrailingBackslash(bare);
    CopyText(member, MAX_PATH, value[0] && FolderExists(bare) ? value : def);
}

// The inverse of the comparison in Load, so the texts have to match there. Any number other than 0
// and 1 is written as the tuner.
const char *InputName(int input)
{
    return input == 1 ? "S-Video" : input == 0 ? "Composite" : "TV Tuner";
}

// Takes the first CD drive in letter order and writes it as "D:", without a backslash. drive needs
// room for 8 bytes and stays unchanged when no such drive is found.
bool CdromRoot(char *drive)
{
    for (char c = 'A'; c <= 'Z'; ++c) {
        char root[4] = {c, ':', '\\', 0};
        if (GetDriveTypeA(root) == DRIVE_CDROM) {
            snprintf(drive, 8, "%c:", c);
            return true;
        }
    }
    return false;
}

void TempFolder(char *out)
{
    char path[MAX_PATH] = "";
    // The system returns this path with a trailing backslash; it is removed so the result has the
    // same form as the folder SetTimeShiftFolder accepts.
    GetTempPathA(sizeof path, path);
    RemoveTrailingBackslash(path);
    CopyText(out, MAX_PATH, path);
}

// A time-shift folder that exists (the trailing backslash removed except after a drive root),
// else the temporary folder.
void SetTimeShiftFolder(char *member, const char *value)
{
    char path[MAX_PATH];
    CopyText(path, sizeof path, value);
    RemoveTrailingBackslash(path);
    if (path[0] && FolderExists(path))
        CopyText(member, MAX_PATH, path);
    else
        TempFolder(member);
}

// Worked out anew at each call, because both the plug-in in use and the device's flags decide how
// channel values are laid out in the document.
ChannelFormat CurrentChannelFormat()
{
    ChannelFormat format;
    format.directShow = App.currentPlugin == &DirectShowTable;
    format.decoderChip = (DeviceFlags() & 0x2000) != 0;
    return format;
}

// The device's picture defaults (items it does not support read 0).
// The DirectShow group's capture values (the blocks handed to the DirectShow plug-in).
const char kUyvySubtype[] = "{59565955-0000-0010-8000-00AA00389B71}";

// Takes the sources, codecs and channel count from the store, so those members have to be set
// before the call. The remaining picture and stream values are fixed: 640 x 480 at "29.970".
DirectShowCaptureGroup DefaultCaptureGroup(const CSettingsStore &s)
{
    DirectShowCaptureGroup group;
    group.videoSource = s.videoSource;
    group.videoCodec = s.videoCodec;
    group.audioSource = s.audioSource;
    group.audioCodec = s.audioCodec;
    group.videoFormatSubtype = kUyvySubtype;
    group.videoWidth = 640;
    group.videoHeight = 480;
    group.videoFps = "29.970";
    group.useFrameRate = 0;
    group.masterStream = -1;
    group.audioChannel = s.audioChannelCount;
    return group;
}

// "AudioBitrate" and "AudioCodecBitrate" hold bits per sample, "AudioBps" and "AudioCodecBps"
// bytes per second.
void LoadCaptureGroup(CRegistryKey &ds, const CSettingsStore &s, DirectShowCaptureGroup *group)
{
    // The group starts as a full copy of the defaults. The sources, codecs and channel count are
    // not read below, so they come from the store, whose members the caller has loaded beforehand.
    DirectShowCaptureGroup def = DefaultCaptureGroup(s);
    *group = def;
    group->videoFormatSubtype = GetText(ds, "VideoFormatSubtype", kUyvySubtype);
    group->videoWidth = GetInt(ds, "VideoWidth", def.videoWidth);
    group->videoHeight = GetInt(ds, "VideoHeight", def.videoHeight);
    group->videoFps = GetText(ds, "VideoFps", def.videoFps.c_str());
    group->useFrameRate = GetInt(ds, "UseFrameRate", def.useFrameRate);
    group->masterStream = GetInt(ds, "MasterStream", def.masterStream);
    group->audioFrequency = GetInt(ds, "AudioFrequency", def.audioFrequency);
    group->audioBits = GetInt(ds, "AudioBitrate", def.audioBits);
    group->audioBps = GetInt(ds, "AudioBps", def.audioBps);
    group->audioCodecFrequency = GetInt(ds, "AudioCodecFrequency", def.audioCodecFrequency);
    group->audioCodecBits = GetInt(ds, "AudioCodecBitrate", def.audioCodecBits);
    group->audioCodecChannel = GetInt(ds, "AudioCodecChannel", def.audioCodecChannel);
    group->audioCodecBps = GetInt(ds, "AudioCodecBps", def.audioCodecBps);
    group->captureAudio = GetInt(ds, "CaptureAudio", def.captureAudio);
}

// Leaves out the sources, codecs and channel count, which SaveParameters writes from the store's
// own members after TakeCaptureGroup.
void SaveCaptureGroup(CRegistryKey &ds, const DirectShowCaptureGroup &group)
{
    ds.SetString("", "VideoFormatSubtype", group.videoFormatSubtype.c_str());
    SetInt(ds, "VideoWidth", group.videoWidth);
    SetInt(ds, "VideoHeight", group.videoHeight);
    ds.SetString("", "VideoFps", group.videoFps.c_str());
    SetInt(ds, "UseFrameRate", group.useFrameRate);
    SetInt(ds, "CaptureVideo", 1);
    SetInt(ds, "MasterStream", group.masterStream);
    SetInt(ds, "AudioFrequency", group.audioFrequency);
    SetInt(ds, "AudioBitrate", group.audioBits);
    SetInt(ds, "AudioBps", group.audioBps);
    SetInt(ds, "AudioCodecFrequency", group.audioCodecFrequency);
    SetInt(ds, "AudioCodecBitrate", group.audioCodecBits);
    SetInt(ds, "AudioCodecChannel", group.audioCodecChannel);
    SetInt(ds, "AudioCodecBps", group.audioCodecBps);
    SetInt(ds, "CaptureAudio", group.captureAudio);
}

// The run-time copies of the display values: the OSD mode word, the overscan margins.
void PublishDisplayValues(const CSettingsStore &s, DWORD flags)
{
    // Copied only for the groups asked for, so that loading an unrelated group does not overwrite
    // a display mode changed at run time and not yet saved.
    if (flags & ParamDisplay) OsdDisplayMode = s.disp;
    if (flags & ParamMonitorClip) {
        LiveOverscan.left = s.monitorClip.left;
        LiveOverscan.top = s.monitorClip.top;
        LiveOverscan.right = s.monitorClip.right;
        LiveOverscan.bottom = s.monitorClip.bottom;
    }
}

void DevicePictureDefaults(int32_t picture[9])
{
    // Picture item i is addressed by the bit 1 << i, so index 2 asks for mask 4. A failed query or
    // an unsupported item gives 0.
    for (int i = 0; i < 9; ++i) {
        Video_Parameter_Range_Ex range{};
        picture[i] = CurrentDevice->ENC_Get_Video_Parameter_Range_Ex(
                         1 << i, reinterpret_cast<INT_PTR>(&range)) == 0 &&
                             range.supported == 1
                         ? range.defaultValue
                         : 0;
    }
}
}  // namespace

// Declared ahead because the parameter methods call them above their definitions, which need
// helpers from the second unnamed namespace.
void PictureGroups(CSettingsStore &s, DWORD flags, int operation);
void ApplyPictureGroups(CSettingsStore &s, DWORD flags);

// Only tvSystem 1 selects the taller frames: convertType 0 gives 720 x 576 for it and 720 x 480
// otherwise. An unknown convertType leaves both outputs as they were, so the caller has to
// initialize them.
void GetFrameSize(int convertType, int tvSystem, int *width, int *height)
{
    bool pal = tvSystem == 1;
    switch (convertType) {
    case 0: *width = 720, *height = pal ? 576 : 480; break;
    case 1: *width = 352, *height = pal ? 288 : 240; break;
    case 2: *width = 352, *height = pal ? 576 : 480; break;
    default: break;
    }
}

// Cropping narrows only the full-width format: 8 columns go on each side, 720 - 2 * 8 = 704. The
// other formats are 352 wide with a left offset of 4, whatever cropping says.
void GetImageLeft(int convertType, bool cropping, int *left, int *width)
{
    if (convertType == 0) {
        *left = cropping ? 8 : 0;
        *width = cropping ? 704 : 720;
    } else {
        *left = 4;
        *width = 352;
    }
}

// Runs while the global object is built, before the program's main function, so it touches neither
// registry nor device. The extensions have to be usable even if their group is never loaded.
CSettingsStore::CSettingsStore()
{
    for (int i = 0; i < 6; ++i) extensions[i] = kExtensionDefaults[i];
}

// Stores four decimal numbers with commas between them, left and top first, then width and height.
// LoadRect relies on this order. Four numbers of at most 11 characters, three commas and the final
// zero fit in 64 bytes.
void CSettingsStore::SaveRect(const char *name, const WindowRect &r)
{
    char text[64];
    snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.width, r.height);
    key.SetString("", name, text);
}

// Replaces only the fields that are present and leaves the others, so the caller's rectangle
// serves as the default. "10,20,,480" sets left, top and height and keeps the width.
void CSettingsStore::LoadRect(const char *name, WindowRect *r)
{
    char text[257] = "";
    if (key.GetString("", name, text, sizeof text, "") <= 0) return;
    int *fields[4] = {&r->left, &r->top, &r->width, &r->height};
    const char *p = text;
    for (int i = 0; i < 4 && p; ++i) {
        const char *comma = strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : strlen(p);
        // Empty fields are skipped, and so are those of 32 characters or more, which would not fit
        // the local buffer with its terminator.
        if (n > 0 && n < 32) {
            char field[32];
            memcpy(field, p, n);
            field[n] = 0;
            *fields[i] = atoi(field);
        }
        p = comma ? comma + 1 : nullptr;
    }
}

// Reads the general values only; the groups selected by flags are left to LoadParameters. Missing
// values get the defaults given here, while the skin names, the input and the window rectangles
// keep what the members hold. The result is true even when nothing is stored.
bool CSettingsStore::Load()
{
    OpenKey(key, "");
    GetTextOver(key, "Skin", skin, sizeof skin);
    GetTextOver(key, "SkinFile", skinFile, sizeof skinFile);
    GetTextOver(key, "SkinDVD", skinDvd, sizeof skinDvd);

    GetModuleFileNameA(nullptr, programFolder, sizeof programFolder);
    // Cuts the executable's name off its path. The fallback folders below and the channel file are
    // placed relative to this folder.
    if (char *slash = strrchr(programFolder, '\\')) *slash = 0;
    char defaultCapture[MAX_PATH];
    // Tries the videos folder, then the documents folder, and only then creates a folder beside
    // the program. The && matters: the second lookup runs only after the first has failed.
    if (!ShellFolder(CSIDL_MYVIDEO, defaultCapture) && !ShellFolder(CSIDL_PERSONAL, defaultCapture))
        FolderBelowProgram(programFolder, "Video", defaultCapture);
    ReadFolder(key, "CapturePath", defaultCapture, capturePath);
    char defaultStill[MAX_PATH];
    if (!ShellFolder(CSIDL_MYPICTURES, defaultStill))
        FolderBelowProgram(programFolder, "Image", defaultStill);
    ReadFolder(key, "StillCapturePath", defaultStill, stillCapturePath);
    key.GetString("", "StillCaptureName", stillCaptureName, sizeof stillCaptureName, "Image");

    char input[64] = "";
    // An unknown name matches none of the three comparisons and leaves videoInput unchanged.
    if (key.GetString("", "VideoInput", input, sizeof input, "") > 0) {
        if (EqualNoCase(input, "Composite"))
            videoInput = 0;
        else if (EqualNoCase(input, "S-Video"))
            videoInput = 1;
        else if (EqualNoCase(input, "TV Tuner"))
            videoInput = 2;
    }
    videoAlwaysTop = GetFlag(key, "VideoAlwaysTop", false);
    videoFixAspectRatio = GetFlag(key, "VideoFixAspectRatio", false);
    videoShowPanel = GetFlag(key, "VideoShowPanel", true);
    videoAspectRatio = GetInt(key, "VideoAspectRatio", 43);
    videoSizeRatio = GetInt(key, "VideoSizeRatio", 100);
    videoUseSizeRatio = GetFlag(key, "VideoUseSizeRatio", false);
    playRepeat = GetFlag(key, "PlayRepeat", false);
    tunerChannel = GetInt(key, "TunerChannel", 4);
    tunerCatv = GetInt(key, "TunerCATV", 0);
    tunerPreset = GetFlag(key, "TunerPreset", false);
    // A stored channel outside its band's table is brought to the nearest one of the table.
    int first = tunerCatv ? CChannelTables::kCableFirst : CChannelTables::kTerrestrialFirst;
    int last = tunerCatv ? CChannelTables::kCableLast : CChannelTables::kTerrestrialLast;
    // The limits depend on tunerCatv, which therefore has to be read before this point. A channel
    // below the band's first becomes the first, one above its last becomes the last.
    if (tunerChannel < first) tunerChannel = first;
    if (tunerChannel > last) tunerChannel = last;
    captureLength = GetInt(key, "CaptureLength", -1);
    captureFormat = GetText(key, "CaptureFormat", "MPEG");
    mode = GetText(key, "Mode", "MPEG");
    lumio = GetFlag(key, "Lumio", true);
    playSkipTime = GetInt(key, "PlaySkipTime", 30);
    // Only the stored number 1 switches this on, unlike the values read with GetFlag, where
    // anything but 0 does.
    wheelClick = GetInt(key, "WheelClick", 0) == 1;
    LoadRect("PosCtrl", &posCtrl);
    LoadRect("PosVideo", &posVideo);
    LoadRect("PosProperty", &posProperty);
    return true;
}

// Writes the members exactly as they stand. State that changes at run time, such as the tuned
// channel and the input, has to be copied in first, as SaveAllSettings does.
bool CSettingsStore::Save()
{
    OpenKey(key, "");
    key.SetString("", "Skin", skin);
    key.SetString("", "SkinFile", skinFile);
    key.SetString("", "SkinDVD", skinDvd);
    key.SetString("", "CapturePath", capturePath);
    key.SetString("", "StillCapturePath", stillCapturePath);
    key.SetString("", "StillCaptureName", stillCaptureName);
    key.SetString("", "VideoInput", InputName(videoInput));
    SetInt(key, "VideoAlwaysTop", videoAlwaysTop);
    SetInt(key, "VideoFixAspectRatio", videoFixAspectRatio);
    SetInt(key, "VideoShowPanel", videoShowPanel);
    SetInt(key, "VideoAspectRatio", videoAspectRatio);
    SetInt(key, "VideoSizeRatio", videoSizeRatio);
    SetInt(key, "VideoUseSizeRatio", videoUseSizeRatio);
    SetInt(key, "PlayRepeat", playRepeat);
    SetInt(key, "TunerChannel", tunerChannel);
    SetInt(key, "TunerCATV", tunerCatv);
    SetInt(key, "TunerPreset", tunerPreset);
    SetInt(key, "CaptureLength", int(captureLength));
    key.SetString("", "CaptureFormat", captureFormat.c_str());
    key.SetString("", "Mode", mode.c_str());
    SetInt(key, "Lumio", lumio);
    SetInt(key, "PlaySkipTime", playSkipTime);
    SetInt(key, "WheelClick", wheelClick);
    SaveRect("PosCtrl", posCtrl);
    SaveRect("PosVideo", posVideo);
    SaveRect("PosProperty", posProperty);
    return true;
}

// Picks from the table by coding mode and stream kind and returns the extension without leading
// dots. Coding mode 2 with captureMode 16 gives (2 - 1) * 3 + 0 = 3, by default ".m2p", returned
// as "m2p". An unknown mode or stream also ends at "m2p".
std::string CSettingsStore::OutputExtension() const
{
    int stream = captureMode;
    int column = stream == 1 ? 2 : stream == 2 ? 1 : stream == 3 || stream == 16 ? 0 : -1;
    int coding = videoEncode.V_CodingMode;
    std::string ext = (coding == 1 || coding == 2) && column >= 0
                          ? extensions[(coding - 1) * 3 + column]
                          : std::string(".m2p");
    // Drops the leading dots, however many the stored text has. A text made only of dots, or an
    // empty one, gives an empty result.
    size_t dots = ext.find_first_not_of('.');
    return dots == std::string::npos ? std::string() : ext.substr(dots);
}

// The opposite direction of DefaultCaptureGroup: the group handed to the plug-in is the source and
// the store follows. SaveParameters calls it before it writes these members.
void CSettingsStore::TakeCaptureGroup()
{
    videoSource = CaptureGroup.videoSource;
    videoCodec = CaptureGroup.videoCodec;
    audioSource = CaptureGroup.audioSource;
    audioCodec = CaptureGroup.audioCodec;
    audioChannelCount = CaptureGroup.audioChannel;
}

ChannelEntry *CSettingsStore::CurrentChannel()
{
    // The channel tuned now; "TunerChannel" is only where the session began.
    return channels.Find(App.cable, App.channel);
}

// Fills the members of the chosen groups without touching registry or hardware settings. The
// device is asked for its own defaults in places, so CurrentDevice has to be set. The result is
// always true.
bool CSettingsStore::SetDefaults(DWORD flags)
{
    // Collects the groups that have been filled so far, whether by defaults or by loading.
    loadedGroups |= flags;
    if (flags & ParamVideoEncoder) {
        // Read from the device first, so that fields of the record not assigned below keep the
        // device's values.
        CurrentDevice->ENC_Get_Video_Encode_Parameter_Ex(reinterpret_cast<INT_PTR>(&videoEncode));
        videoEncode.V_CodingMode = 2;
        videoEncode.ProfileAndLevel = 72;
        videoEncode.ConvertType = 0;
        videoEncode.EncodeType = 0;
        videoEncode.Bitrate = 6000000;
        videoEncode.GopPattern = 1;
        videoEncode.PictureInterval = 3;
        videoEncode.PicturePerGop = 15;
        videoEncode.VbrPeak = 8000000;
        videoEncode.ClosedGop = 0;
        videoEncode.GopComplete = 0;
        videoEncode.AspectRatio = 2;
        videoEncode.Width = 720;
        videoEncode.Height = 480;
        videoEncode.ImageLeft = 0;
        captureMode = 16;
        vantrel = 0;
        videoCdMode = 0;
        timeShiftQuality = 1;
        cropping = 0;
    }
    if (flags & ParamVideoInput) {
        videoParameter.standard = 0;
        videoParameter.extra = 0;
        // A valid input is kept even when defaults are restored; an invalid one becomes the tuner.
        // On a device without the tuner bit (4), input 2 then turns into 0.
        if (videoParameter.input < 0 || videoParameter.input > 2) videoParameter.input = 2;
        if (videoParameter.input == 2 && !(DeviceInputs() & 4)) videoParameter.input = 0;
    }
    if (flags & ParamAudioEncoder) {
        audioFormat = 0;
        audioParameter.SamplingFrequency = 48000;
        audioEncode = Audio_Encode_Parameter{2, 0, 224000, 0, 0, 0, 0, 0};
    }
    if (flags & ParamExtensions)
        for (int i = 0; i < 6; ++i) extensions[i] = kExtensionDefaults[i];
    if (flags & ParamRecording) {
        disableChannelInRec = disableChannelInTs = 0;
        recTime = 180;
        recTimeEnabled = 0;
        inputVolume = 100;
    }
    if (flags & ParamTimeShift) {
        // The default folder is the temporary one, taken afresh from the system.
        TempFolder(timeShiftPath);
        timeShiftTime = -1;
    }
    if (flags & ParamOverlayColour) overlayBrightness = 124, overlayContrast = 62, overlaySaturation = 72;
    if (flags & ParamOverlayFrame) overlaySize = 1, overlayUpdate = 1, overlayUpdateTime = 33;
    if (flags & ParamMonitorClip) monitorClip = RECT{0, 0, 0, 0};
    if (flags & ParamDisplay) disp = 2;
    if (flags & ParamDirectShow) {
        // The encoder names are offered only when HasTimeShiftFilters says so; otherwise the
        // codecs stay empty.
        bool ivarel = HasTimeShiftFilters();
        videoCodec = ivarel ? "Ivarel MPEG Video Encoder" : "";
        audioCodec = ivarel ? "Ivarel MPEG Audio Encoder" : "";
        preset.clear();
        videoSource = "KOV Capture";
        audioSource = "KOV Audio(HALYARD ONLY)";
        audioChannelText = "STEREO";
        audioChannelCount = 2;
        customSetting = 0;
        disableIntTuner = 0;
        showVideoWindowInRec = showVideoWindowInTs = showVideoWindowInMon = 1;
        graphEdit = allFilterProperty = allCaptureDevice = fpsManualSetting = 0;
        audioFormatText.clear();
        audioCodecFormatText.clear();
        // Comes last in this group, because it copies the sources, codecs and channel count
        // assigned above. Done earlier, it would pick up the old ones.
        CaptureGroup = DefaultCaptureGroup(*this);
    }
    if (flags & ParamIvarelCapture) {
        fakeHwMode = useIvSCap = deinterlace = noiseReduction = 0;
        blanking = transform = tempRef = scaling = everyMode = ivSCapEffectToRec = useDownScale = 0;
        inplace = 1;
    }
    if (flags & ParamIvarelEncoder)
        for (int i = 0; i < 26; ++i) ivarel[i] = kIvarelValues[i].def;
    if (flags & ParamDecoderColour) {
        // The default record is kept apart, because ApplyParameters sends it instead of
        // decoderColour while decoderColorControl is 0.
        DefaultColour(&defaultDecoderColour);
        decoderColour = defaultDecoderColour;
        decoderColorControl = 0;
    }
    if (flags & ParamDecoderModes) decoderAudioChannelMix = decoderOverlayMode = 0;
    if (flags & ParamDecoderClip) decoderClip = RECT{0, 0, 0, 0};
    if (flags & ParamDvd) {
        // Cleared first, since CdromRoot writes nothing when there is no CD drive; the letter is
        // then empty instead of left over.
        driveLetter[0] = 0;
        CdromRoot(driveLetter);
        autoPlayEnable = 1;
        maxScanSpeed = 20;
        useIvNav = 1;
        displayMenuEnable = skipFirstPlay = 0;
        dvdUseLumio = reservedFlag = bookmarkEnable = showFilterInfo = debugMode = 0;
    }
    PublishDisplayValues(*this, flags);
    // Operation 0 means defaults in PictureGroups, 1 means load and 2 save.
    PictureGroups(*this, flags, 0);
    // Only a device with a tuner has channel defaults. The area names are emptied, and both bands
    // start with the picture values the device reports as its defaults.
    if ((flags & ParamChannels) && (DeviceInputs() & 4)) {
        channels.areaGroup[0] = channels.areaPrefecture[0] = channels.areaReceive[0] = 0;
        int32_t picture[9];
        // Queried once and shared by both bands, since the values belong to the device and not to
        // a channel.
        DevicePictureDefaults(picture);
        channels.SetBandDefaults(ChannelAll, false, picture);
        channels.SetBandDefaults(ChannelAll, true, picture);
    }
    return true;
}

// Opens the registry keys it needs, then reads the groups named in flags, using a default for a
// missing number in nearly all of them. LoadChannelFile has to run before channel groups are asked
// for, because those come from channelDocument. Nothing is sent to the device's settings here;
// ApplyParameters does that afterwards.
bool CSettingsStore::LoadParameters(DWORD flags)
{
    OpenKey(kovKey, "Dll\\KOV");
    OpenKey(tolvinKey, "Dll\\TOLVIN");
    OpenKey(dsKey, "Dll\\DS");
    OpenKey(dvdKey, "Dll\\DVD");
    OpenKey(ivKey, "Dll\\IV");
    loadedGroups |= flags;
    if (flags & ParamVideoEncoder) {
        // The device fills the whole record first; the registry then replaces the fields that are
        // stored. Fields without a registry value keep what the device reported.
        CurrentDevice->ENC_Get_Video_Encode_Parameter_Ex(reinterpret_cast<INT_PTR>(&videoEncode));
        videoEncode.V_CodingMode = GetInt(kovKey, "V_CodingMode", 2);
        videoEncode.ProfileAndLevel = GetInt(kovKey, "ProfileAndLevel", 72);
        videoEncode.ConvertType = GetInt(kovKey, "ConvertType", 0);
        videoEncode.EncodeType = GetInt(kovKey, "EncodeType", 0);
        videoEncode.Bitrate = GetInt(kovKey, "Bitrate", 6000000);
        videoEncode.GopPattern = GetInt(kovKey, "GopPattern", 1);
        videoEncode.PictureInterval = uint16_t(GetInt(kovKey, "PictureInterval", 3));
        videoEncode.PicturePerGop = uint16_t(GetInt(kovKey, "PicturePerGop", 15));
        videoEncode.VbrPeak = GetInt(kovKey, "VbrPeak", 8000000);
        videoEncode.ClosedGop = GetInt(kovKey, "ClosedGop", 0);
        videoEncode.GopComplete = GetInt(kovKey, "GopComplete", 0);
        videoEncode.AspectRatio = GetInt(kovKey, "AspectRatio", 2);
        videoEncode.ImageLeft = uint16_t(GetInt(kovKey, "ImageLeft", 0));
        captureMode = GetInt(kovKey, "CaptureMode", 16);
        vantrel = GetInt(kovKey, "Vantrel", 0);
        videoCdMode = GetInt(kovKey, "VideoCDMode", 0);
        timeShiftQuality = GetInt(kovKey, "TimeShift Quality", 1);
    }
    if (flags & ParamVideoInput) {
        CurrentDevice->ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&videoParameter));
        videoParameter.standard = GetInt(kovKey, "TV_System", 0);
        videoParameter.input = GetInt(kovKey, "InputSource", 2);
        videoParameter.extra = GetInt(kovKey, "OutputMonitor", 0);
        // A stored tuner input is not usable on a device without a tuner, so it becomes input 0.
        if (videoParameter.input == 2 && !(DeviceInputs() & 4)) videoParameter.input = 0;
    }
    // Width, height and left edge are derived, not read back as stored. Both groups feed the
    // calculation: the format comes from one and the TV system from the other, so loading either
    // one repeats it with the present value of the other.
    if (flags & (ParamVideoEncoder | ParamVideoInput)) {
        int width = videoEncode.Width, height = videoEncode.Height, left = 0;
        GetFrameSize(videoEncode.ConvertType, videoParameter.standard, &width, &height);
        // A left edge other than 0 in the full-width format means cropping was on, and vantrel
        // forces it. With ConvertType 0, a stored ImageLeft of 8 and standard 1, the result is
        // cropping 1, left edge 8, width 704 and height 576.
        cropping = (videoEncode.ConvertType == 0 && videoEncode.ImageLeft != 0) || vantrel;
        // Replaces the width from GetFrameSize, because cropping changes it; the height from that
        // call stays.
        GetImageLeft(videoEncode.ConvertType, cropping != 0, &left, &width);
        videoEncode.Height = uint16_t(height);
        videoEncode.Width = uint16_t(width);
        videoEncode.ImageLeft = uint16_t(left);
    }
    if (flags & ParamAudioEncoder) {
        audioFormat = GetInt(kovKey, "AudioFormat", 0);
        CurrentDevice->ENC_Get_Audio_Parameter(reinterpret_cast<INT_PTR>(&audioParameter));
        audioParameter.SamplingFrequency = GetInt(kovKey, "SamplingFrequency", 48000);
        audioEncode.Layer = GetInt(kovKey, "Layer", 2);
        audioEncode.Protection = GetInt(kovKey, "Protection", 0);
        audioEncode.AudioBitrate = GetInt(kovKey, "AudioBitrate", 224000);
        audioEncode.Channel_Num = GetInt(kovKey, "Channel_Num", 0);
        audioEncode.ModeEx = GetInt(kovKey, "ModeEx", 0);
        audioEncode.Copyright = GetInt(kovKey, "Copyright", 0);
        audioEncode.Original = GetInt(kovKey, "Original", 0);
        audioEncode.Emphasis = GetInt(kovKey, "Emphasis", 0);
    }
    if (flags & ParamExtensions)
        for (int i = 0; i < 6; ++i)
            extensions[i] = GetText(kovKey, kExtensionNames[i], kExtensionDefaults[i]);
    if (flags & ParamRecording) {
        disableChannelInRec = GetInt(kovKey, "DisableChannelInRec", 0);
        disableChannelInTs = GetInt(kovKey, "DisableChannelInTS", 0);
        recTime = GetInt(kovKey, "RecTime", 180);
        recTimeEnabled = GetInt(kovKey, "RecTimeEnabled", 0);
        inputVolume = GetInt(kovKey, "InputVolume", 100);
    }
    if (flags & ParamTimeShift) {
        // The stored folder may have been deleted or its drive removed, so it is checked here and
        // replaced by the temporary folder if need be.
        SetTimeShiftFolder(timeShiftPath, GetText(kovKey, "TimeShift Path", "").c_str());
        timeShiftTime = GetInt(kovKey, "TimeShift Time", -1);
    }
    if (flags & ParamOverlayColour) {
        overlayBrightness = GetInt(kovKey, "OverlayBrightness", 124);
        overlayContrast = GetInt(kovKey, "OverlayContrast", 62);
        overlaySaturation = GetInt(kovKey, "OverlaySaturation", 72);
    }
    if (flags & ParamOverlayFrame) {
        overlaySize = GetInt(tolvinKey, "OverlaySize", 1);
        overlayUpdate = GetInt(tolvinKey, "OverlayUpdate", 1);
        overlayUpdateTime = GetInt(tolvinKey, "OverlayUpdateTime", 33);
    }
    if (flags & ParamMonitorClip) {
        monitorClip.left = GetInt(kovKey, "Monitor Clip Left", 0);
        monitorClip.top = GetInt(kovKey, "Monitor Clip Top", 0);
        monitorClip.right = GetInt(kovKey, "Monitor Clip Right", 0);
        monitorClip.bottom = GetInt(kovKey, "Monitor Clip Bottom", 0);
    }
    if (flags & ParamDisplay) disp = GetInt(tolvinKey, "Disp", 1);
    if (flags & ParamDirectShow) {
        preset = GetText(dsKey, "Preset", "");
        useNonSupportCodec = GetInt(dsKey, "UseNonSupportCodec", 0);
        videoSource = GetText(dsKey, "VideoSource", "KOV Capture");
        videoCodec = GetText(dsKey, "VideoCodec", "");
        audioSource = GetText(dsKey, "AudioSource", "KOV Audio(HALYARD ONLY)");
        audioCodec = GetText(dsKey, "AudioCodec", "");
        // "AudioChannel" is stored as the channel count; the text form is kept apart.
        audioChannelCount = GetInt(dsKey, "AudioChannel", 2);
        customSetting = GetInt(dsKey, "CustomSetting", 0);
        disableIntTuner = GetInt(dsKey, "DisableIntTuner", 0);
        showVideoWindowInRec = GetInt(dsKey, "ShowVideoWindowInRec", 1);
        showVideoWindowInTs = GetInt(dsKey, "ShowVideoWindowInTs", 1);
        showVideoWindowInMon = GetInt(dsKey, "ShowVideoWindowInMon", 1);
        fpsManualSetting = GetInt(dsKey, "FpsManualSetting", 0);
        allFilterProperty = GetInt(dsKey, "AllFilterProperty", 0);
        graphEdit = GetInt(dsKey, "GraphEdit", 0);
        allCaptureDevice = GetInt(dsKey, "AllCaptureDevice", 0);
        audioFormatText = GetText(dsKey, "AudioFormat", "");
        // Has to follow the reads above: the group takes its sources, codecs and channel count
        // from these members.
        LoadCaptureGroup(dsKey, *this, &CaptureGroup);
    }
    if (flags & ParamIvarelCapture) {
        filterPageEnable = GetInt(dsKey, "FilterPageEnable", 0);
        deinterlace = GetInt(dsKey, "Deinterlace", 0);
        noiseReduction = GetInt(dsKey, "NoiseReduction", 0);
        useIvSCap = GetInt(dsKey, "UseIvSCap", 0);
        fakeHwMode = GetInt(dsKey, "FakeHwMode", 0);
        everyMode = GetInt(dsKey, "EveryMode", 0);
        blanking = GetInt(dsKey, "Blanking", 0);
        transform = GetInt(dsKey, "Transform", 0);
        inplace = GetInt(dsKey, "Inplace", 1);
        tempRef = GetInt(dsKey, "TempRef", 0);
        scaling = GetInt(dsKey, "Scaling", 0);
        ivSCapEffectToRec = GetInt(dsKey, "IvSCapEffectToRec", 0);
        // Set to 0 regardless of the registry; SaveParameters likewise writes "UseDownScale" as 0.
        useDownScale = 0;
    }
    if (flags & ParamIvarelEncoder)
        for (int i = 0; i < 26; ++i) ivarel[i] = GetInt(ivKey, kIvarelValues[i].name, kIvarelValues[i].def);
    if (flags & ParamDecoderColour) {
        DefaultColour(&defaultDecoderColour);
        decoderColorControl = GetInt(kovKey, "Decoder Color Control", 0);
        // A colour value that is not stored keeps what decoderColour holds at this moment.
        for (int i = 0; i < 6; ++i)
            *ColourField(decoderColour, i) = GetInt(kovKey, kColourNames[i], *ColourField(decoderColour, i));
        decoderColour.size = sizeof decoderColour;
    }
    if (flags & ParamDecoderModes) {
        decoderAudioChannelMix = GetInt(kovKey, "Decoder Audio Channel Mix", 0);
        decoderOverlayMode = GetInt(kovKey, "Decoder Overlay Mode", 0);
    }
    if (flags & ParamDecoderClip) {
        decoderClip.left = GetInt(kovKey, "Decoder Clip Left", 0);
        decoderClip.top = GetInt(kovKey, "Decoder Clip Top", 0);
        decoderClip.right = GetInt(kovKey, "Decoder Clip Right", 0);
        decoderClip.bottom = GetInt(kovKey, "Decoder Clip Bottom", 0);
    }
    if (flags & ParamDvd) {
        std::string drive = GetText(dvdKey, "DriveLetter", "", sizeof driveLetter);
        CopyText(driveLetter, sizeof driveLetter, drive.c_str());
        // Without a stored drive, the first CD drive found is used; with none, the letter stays
        // empty.
        if (!driveLetter[0]) CdromRoot(driveLetter);
        autoPlayEnable = GetInt(dvdKey, "AutoPlayEnable", 1);
        maxScanSpeed = GetInt(dvdKey, "MaxScanSpeed", 20);
        displayMenuEnable = GetInt(dvdKey, "DisplayMenuEnable", 0);
        skipFirstPlay = GetInt(dvdKey, "SkipFirstPlay", 0);
        useIvNav = GetInt(dvdKey, "UseIvNav", 1);
        dvdUseLumio = GetInt(dvdKey, "UseLumio", 0);
        reservedFlag = GetInt(dvdKey, "ReservedFlag", 0);
        bookmarkEnable = GetInt(dvdKey, "BookmarkEnable", 0);
        showFilterInfo = GetInt(dvdKey, "ShowFilterInfo", 0);
        debugMode = GetInt(dvdKey, "DebugMode", 0);
    }
    // Follows the reads of disp and monitorClip, so the run-time copies receive the loaded values.
    PublishDisplayValues(*this, flags);
    PictureGroups(*this, flags, 1);
    // The channel groups use the lowest bit and the top four bits of flags, and they need a device
    // with a tuner.
    if ((flags & 0xF0000001) && (DeviceInputs() & 4)) {
        ChannelFormat format = CurrentChannelFormat();
        int32_t picture[9];
        DevicePictureDefaults(picture);
        if (flags & ParamChannels) {
            // The document is asked for the area names first. The registry serves as a second
            // source, and only for a name the document left empty.
            channels.LoadArea(channelDocument);
            char *area[3] = {channels.areaGroup, channels.areaPrefecture, channels.areaReceive};
            const char *names[3] = {"Area Group", "Area Prefecture", "Area Receive"};
            for (int i = 0; i < 3; ++i)
                if (!area[i][0])
                    tolvinKey.GetString("", names[i], area[i], i == 2 ? 256 : 128, "");
            channels.LoadBand(channelDocument, format, ChannelAll, false, picture);
            channels.LoadBand(channelDocument, format, ChannelAll, true, picture);
        }
        // The tuned channel may have no entry, so the result is tested. Only the bits in
        // 0x70000000 concern a single channel.
        if (ChannelEntry *current = CurrentChannel())
            channels.LoadChannelParameters(channelDocument, format, flags & 0x70000000, current,
                                           picture);
        // The top bit widens the three channel groups from the tuned channel to both bands.
        if (flags & 0x80000000) {
            channels.LoadBand(channelDocument, format, 0x70000000, false, picture);
            channels.LoadBand(channelDocument, format, 0x70000000, true, picture);
        }
    }
    return true;
}

// Writes the chosen groups to the registry, and channel groups to channelDocument. Several groups
// are first refreshed from where they live at run time: encoder values from the device, the
// display mode from OsdDisplayMode, the capture sources from CaptureGroup. A change made only in
// the store's members is lost there, so it has to be applied or copied over before saving.
bool CSettingsStore::SaveParameters(DWORD flags)
{
    OpenKey(kovKey, "Dll\\KOV");
    OpenKey(tolvinKey, "Dll\\TOLVIN");
    OpenKey(dsKey, "Dll\\DS");
    OpenKey(dvdKey, "Dll\\DVD");
    // Any bit of the encoder groups saves the video, input and audio values together.
    if (flags & ParamEncoder) {
        // What the device holds is what is stored.
        CurrentDevice->ENC_Get_Video_Encode_Parameter_Ex(reinterpret_cast<INT_PTR>(&videoEncode));
        SetInt(kovKey, "V_CodingMode", videoEncode.V_CodingMode);
        SetInt(kovKey, "ProfileAndLevel", videoEncode.ProfileAndLevel);
        SetInt(kovKey, "ConvertType", videoEncode.ConvertType);
        SetInt(kovKey, "EncodeType", videoEncode.EncodeType);
        SetInt(kovKey, "Bitrate", videoEncode.Bitrate);
        SetInt(kovKey, "GopPattern", videoEncode.GopPattern);
        SetInt(kovKey, "PictureInterval", videoEncode.PictureInterval);
        SetInt(kovKey, "PicturePerGop", videoEncode.PicturePerGop);
        SetInt(kovKey, "VbrPeak", videoEncode.VbrPeak);
        SetInt(kovKey, "ClosedGop", videoEncode.ClosedGop);
        SetInt(kovKey, "GopComplete", videoEncode.GopComplete);
        SetInt(kovKey, "AspectRatio", videoEncode.AspectRatio);
        SetInt(kovKey, "ImageLeft", videoEncode.ImageLeft);
        SetInt(kovKey, "CaptureMode", captureMode);
        SetInt(kovKey, "Vantrel", vantrel);
        SetInt(kovKey, "VideoCDMode", videoCdMode);
        SetInt(kovKey, "TimeShift Quality", timeShiftQuality);
        SetInt(kovKey, "TV_System", videoParameter.standard);
        SetInt(kovKey, "InputSource", videoParameter.input);
        SetInt(kovKey, "OutputMonitor", videoParameter.extra);
        SetInt(kovKey, "AudioFormat", audioFormat);
        SetInt(kovKey, "SamplingFrequency", audioParameter.SamplingFrequency);
        SetInt(kovKey, "Layer", audioEncode.Layer);
        SetInt(kovKey, "Protection", audioEncode.Protection);
        SetInt(kovKey, "AudioBitrate", audioEncode.AudioBitrate);
        SetInt(kovKey, "Channel_Num", audioEncode.Channel_Num);
        SetInt(kovKey, "ModeEx", audioEncode.ModeEx);
        SetInt(kovKey, "Copyright", audioEncode.Copyright);
        SetInt(kovKey, "Original", audioEncode.Original);
        SetInt(kovKey, "Emphasis", audioEncode.Emphasis);
    }
    if (flags & ParamExtensions)
        for (int i = 0; i < 6; ++i) kovKey.SetString("", kExtensionNames[i], extensions[i].c_str());
    if (flags & ParamRecording) {
        SetInt(kovKey, "DisableChannelInRec", disableChannelInRec);
        SetInt(kovKey, "DisableChannelInTS", disableChannelInTs);
        SetInt(kovKey, "RecTime", recTime);
        SetInt(kovKey, "RecTimeEnabled", recTimeEnabled);
        SetInt(kovKey, "InputVolume", inputVolume);
        // The board number comes from the running program and is not a member of the store.
        SetInt(kovKey, "CardNumber", App.boardNumber);
    }
    if (flags & ParamTimeShift) {
        kovKey.SetString("", "TimeShift Path", timeShiftPath);
        SetInt(kovKey, "TimeShift Time", timeShiftTime);
    }
    if (flags & ParamOverlayColour) {
        SetInt(kovKey, "OverlayBrightness", overlayBrightness);
        SetInt(kovKey, "OverlayContrast", overlayContrast);
        SetInt(kovKey, "OverlaySaturation", overlaySaturation);
    }
    if (flags & ParamOverlayFrame) {
        SetInt(tolvinKey, "OverlaySize", overlaySize);
        SetInt(tolvinKey, "OverlayUpdate", overlayUpdate);
        SetInt(tolvinKey, "OverlayUpdateTime", overlayUpdateTime);
    }
    if (flags & ParamMonitorClip) {
        SetInt(kovKey, "Monitor Clip Left", monitorClip.left);
        SetInt(kovKey, "Monitor Clip Top", monitorClip.top);
        SetInt(kovKey, "Monitor Clip Right", monitorClip.right);
        SetInt(kovKey, "Monitor Clip Bottom", monitorClip.bottom);
    }
    if (flags & ParamDisplay) {
        // The mode may have been switched on screen since loading, so the run-time word is what
        // counts, and disp is brought in line with it.
        disp = OsdDisplayMode;
        SetInt(tolvinKey, "Disp", disp);
    }
    if (flags & ParamDirectShow) {
        // Brings the store's members in line with the group before either is written, so the two
        // sets of registry values agree.
        TakeCaptureGroup();
        SaveCaptureGroup(dsKey, CaptureGroup);
        dsKey.SetString("", "Preset", preset.c_str());
        // Written either way, so that a choice turned off stays off.
        SetInt(dsKey, "UseNonSupportCodec", useNonSupportCodec);
        dsKey.SetString("", "VideoSource", videoSource.c_str());
        dsKey.SetString("", "VideoCodec", videoCodec.c_str());
        dsKey.SetString("", "AudioSource", audioSource.c_str());
        dsKey.SetString("", "AudioCodec", audioCodec.c_str());
        SetInt(dsKey, "AudioChannel", audioChannelCount);
        SetInt(dsKey, "DisableIntTuner", disableIntTuner);
        SetInt(dsKey, "ShowVideoWindowInRec", showVideoWindowInRec);
        SetInt(dsKey, "ShowVideoWindowInTs", showVideoWindowInTs);
        SetInt(dsKey, "ShowVideoWindowInMon", showVideoWindowInMon);
        // The same number goes under a second name, taken from the monitoring choice.
        SetInt(dsKey, "ShowVideoWindow", showVideoWindowInMon);
        dsKey.SetString("", "AudioFormat", audioFormatText.c_str());
        dsKey.SetString("", "AudioCodecFormat", audioCodecFormatText.c_str());
        // customSetting is read from the registry but not written here. While it is 0, the values
        // that depend on it are left as they are in the registry. "GraphEdit" goes into three keys
        // at once.
        if (customSetting)
            for (CRegistryKey *k : {&kovKey, &dsKey, &dvdKey}) SetInt(*k, "GraphEdit", graphEdit);
    }
    if (flags & ParamIvarelCapture) {
        SetInt(dsKey, "UseIvSCap", useIvSCap);
        SetInt(dsKey, "UseDownScale", 0);
        SetInt(dsKey, "FakeHwMode", fakeHwMode);
        SetInt(dsKey, "Deinterlace", deinterlace);
        SetInt(dsKey, "NoiseReduction", noiseReduction);
        // These values are read in LoadParameters whatever customSetting says, but written back
        // only when it is on.
        if (customSetting) {
            SetInt(dsKey, "Blanking", blanking);
            SetInt(dsKey, "Transform", transform);
            SetInt(dsKey, "Inplace", inplace);
            SetInt(dsKey, "TempRef", tempRef);
            SetInt(dsKey, "Scaling", scaling);
            SetInt(dsKey, "EveryMode", everyMode);
            SetInt(dsKey, "IvSCapEffectToRec", ivSCapEffectToRec);
        }
    }
    if (flags & ParamIvarelEncoder) {
        // Opened here and not at the top, because this group alone uses the key.
        OpenKey(ivKey, "Dll\\IV");
        for (int i = 0; i < 26; ++i) SetInt(ivKey, kIvarelValues[i].name, ivarel[i]);
    }
    if (flags & ParamDecoderColour) {
        SetInt(kovKey, "Decoder Color Control", decoderColorControl);
        // Uses the same index pairing of names and fields as loading.
        for (int i = 0; i < 6; ++i) SetInt(kovKey, kColourNames[i], *ColourField(decoderColour, i));
    }
    if (flags & ParamDecoderModes) {
        SetInt(kovKey, "Decoder Audio Channel Mix", decoderAudioChannelMix);
        SetInt(kovKey, "Decoder Overlay Mode", decoderOverlayMode);
    }
    if (flags & ParamDecoderClip) {
        SetInt(kovKey, "Decoder Clip Left", decoderClip.left);
        SetInt(kovKey, "Decoder Clip Top", decoderClip.top);
        SetInt(kovKey, "Decoder Clip Right", decoderClip.right);
        SetInt(kovKey, "Decoder Clip Bottom", decoderClip.bottom);
    }
    if (flags & ParamDvd) {
        dvdKey.SetString("", "DriveLetter", driveLetter);
        SetInt(dvdKey, "AutoPlayEnable", autoPlayEnable);
        SetInt(dvdKey, "UseIvNav", useIvNav);
        if (customSetting) {
            SetInt(dvdKey, "MaxScanSpeed", maxScanSpeed);
            SetInt(dvdKey, "DisplayMenuEnable", displayMenuEnable);
            SetInt(dvdKey, "SkipFirstPlay", skipFirstPlay);
        }
    }
    // Operation 2 saves. The tuner's picture values are stored there only through the group that
    // covers the three inputs.
    PictureGroups(*this, flags, 2);
    if ((flags & 0xF0000001) && (DeviceInputs() & 4)) {
        ChannelFormat format = CurrentChannelFormat();
        if (flags & ParamChannels) {
            const char *names[3] = {"Area Group", "Area Prefecture", "Area Receive"};
            const char *area[3] = {channels.areaGroup, channels.areaPrefecture,
                                   channels.areaReceive};
            for (int i = 0; i < 3; ++i) tolvinKey.SetString("", names[i], area[i]);
            // From here on the data goes into channelDocument in memory. It reaches the disk only
            // when SaveChannelFile is called.
            channels.SaveArea(channelDocument);
            channels.SaveBand(channelDocument, format, ChannelAll, false);
            channels.SaveBand(channelDocument, format, ChannelAll, true);
        }
        // Without an entry for the tuned channel there is nothing to save for it, and the groups
        // are passed over.
        if (ChannelEntry *current = CurrentChannel())
            channels.SaveChannelParameters(channelDocument, format, flags & 0x70000000, *current);
        if (flags & 0x80000000) {
            channels.SaveBand(channelDocument, format, 0x70000000, false);
            channels.SaveBand(channelDocument, format, 0x70000000, true);
        }
    }
    return true;
}

// Sends the chosen groups from the store's members to the device, the plug-in in use and both card
// tables. It reads nothing from the registry, so the groups have to be loaded or set to defaults
// first. Plug-in and card functions can be absent and are tested before the call; device return
// codes are not reported, and the result is always true.
bool CSettingsStore::ApplyParameters(DWORD flags)
{
    CardInterface *device = CurrentDevice;
    auto ptr = [](const void *p) { return reinterpret_cast<INT_PTR>(p); };
    CPluginEntryTable *plugin = App.currentPlugin;
    // Shared by two groups: path and time belong to the time-shift group, the quality to the video
    // encoder group, yet the plug-in takes them in one call. With both groups chosen it is simply
    // called twice.
    auto timeShiftParam = [&] {
        if (plugin && plugin->KOV_Ts_SetParam)
            plugin->KOV_Ts_SetParam(timeShiftPath, timeShiftTime, timeShiftQuality);
    };
    // Encoder, input and audio go to the device together if any of these three bits is set.
    if (flags & 0x70000) {
        device->ENC_Set_Video_Encode_Parameter_Ex(ptr(&videoEncode));
        device->ENC_Set_VideoCD_Mode(videoCdMode);
        if (CardTable.KOV_SetCaptureParam) CardTable.KOV_SetCaptureParam(captureMode, vantrel);
        timeShiftParam();
        device->ENC_Set_Video_Parameter(ptr(&videoParameter));
        device->ENC_Set_Audio_Format(audioFormat);
        int monitor = 0;
        // A failed status query counts as not monitoring. The monitor is stopped only if it was
        // running, and started again only then, so a silent monitor is not switched on by applying
        // settings.
        bool monitored = device->ENC_Get_Monitor_Status(ptr(&monitor)) == 0 && monitor != 0;
        if (monitored) device->ENC_Stop_AudioMonitor();
        device->ENC_Set_Audio_Parameter(ptr(&audioParameter));
        if (monitored) device->ENC_Start_AudioMonitor();
        device->ENC_Set_Audio_Encode_Parameter(ptr(&audioEncode));
    }
    if ((flags & ParamExtensions) && CardTable.KOV_SetMpegExt)
        CardTable.KOV_SetMpegExt(extensions[0].c_str(), extensions[1].c_str(),
                                 extensions[2].c_str(), extensions[3].c_str(),
                                 extensions[4].c_str(), extensions[5].c_str());
    if (flags & ParamRecording) {
        if (plugin && plugin->KOV_Ts_SetDisableChannel)
            plugin->KOV_Ts_SetDisableChannel(disableChannelInRec, disableChannelInTs);
        device->ENC_Set_Audio_Encode_Volume(inputVolume);
    }
    if (flags & ParamTimeShift) timeShiftParam();
    if (flags & ParamOverlayColour) {
        // The values are passed in this fixed order, brightness, contrast, saturation, from a
        // temporary that has to live until the call returns.
        Overlay_Parameter overlay = {overlayBrightness, overlayContrast, overlaySaturation};
        device->ENC_Set_Overlay_Parameter(ptr(&overlay));
    }
    if (flags & ParamOverlayFrame) {
        device->TUNER_SET_OverlayFrameSize(overlaySize, 0);
        // With updating switched off an interval of 0 is sent; overlayUpdateTime keeps its number
        // for when it is switched on again.
        device->TUNER_SET_OverlayUpdateTime(overlayUpdate ? overlayUpdateTime : 0, 0);
    }
    if (flags & ParamDisplay) device->TUNER_SET_OverlayFrameDisp(1, 0);
    // Both cards get the same decoder settings. A function missing from one table is skipped for
    // that card only.
    for (CPluginEntryTable *card : {&CardTable, &SecondCardTable}) {
        if ((flags & ParamDecoderColour) && card->KOV_SD_SetColorControls) {
            // The stored record with its six values meant, or the default one (type 0).
            BlfColorControl record = decoderColorControl ? decoderColour : defaultDecoderColour;
            // A copy is sent, so size and flags can be set here without changing the stored
            // records.
            record.size = sizeof record;
            // 0x3F has six bits set, one for each of the six colour values; 0 goes with the
            // default record.
            record.flags = decoderColorControl ? 0x3F : 0;
            card->KOV_SD_SetColorControls(int(record.flags), &record);
        }
        if (flags & ParamDecoderModes) {
            if (card->KOV_SD_SetAudioChannelMixMode)
                card->KOV_SD_SetAudioChannelMixMode(decoderAudioChannelMix);
            if (card->KOV_SD_SetOverlayControl) card->KOV_SD_SetOverlayControl(decoderOverlayMode);
        }
        if ((flags & ParamDecoderClip) && card->KOV_SD_SetOverlayClip)
            card->KOV_SD_SetOverlayClip(&decoderClip);
    }
    // 0x33000000 combines the picture and decoder bits of the current input (0x3000000) with those
    // of the channel (0x30000000).
    if (flags & 0x33000000 || flags & (ParamInputPictures | ParamInputDecoders))
        ApplyPictureGroups(*this, flags);
    if ((DeviceInputs() & 4) && (flags & 0x40000000)) {
        if (ChannelEntry *current = CurrentChannel()) {
            // Cable is band 2 and terrestrial band 1. With 0x40 added, the selection below passes
            // 0x42 or 0x41.
            int band = App.cable ? 2 : 1;
            // The encoder API takes the band first, then the channel.
            device->TUNER_SET_ChannelParam(band, App.channel, ptr(&current->frequency));
            // The parameters are set before the channel is selected, so the selection already
            // works with the new ones.
            device->TUNER_SELECT_Channel(App.channel, band | 0x40, 0, 0);
        }
    }
    return true;
}

// Reads Channel.ini from the program's folder into channelDocument, which the channel groups of
// LoadParameters and SaveParameters work on. It finds the folder itself when Load has not run yet.
void CSettingsStore::LoadChannelFile()
{
    if (!programFolder[0]) {
        GetModuleFileNameA(nullptr, programFolder, sizeof programFolder);
        if (char *slash = strrchr(programFolder, '\\')) *slash = 0;
    }
    snprintf(channelFile, sizeof channelFile, "%s\\Channel.ini", programFolder);
    // Starts from an empty document, so entries of an earlier reading do not remain beside the new
    // ones.
    channelDocument = CIniDocument();
    channelDocument.Load(channelFile);
}

bool CSettingsStore::SaveChannelFile()
{
    // An unchanged document is not written, and that counts as success. False therefore means that
    // a needed write failed.
    if (!channelDocument.IsModified()) return true;
    return channelDocument.Save(channelFile);
}

// Copies the live input, channel and band into the store before Save, which writes the members as
// they are. The other parameter groups are not included; only the display mode and the DVD group
// are saved here.
void SaveAllSettings()
{
    Settings.videoInput = App.videoInput;
    Settings.tunerChannel = App.channel;
    Settings.tunerCatv = App.cable ? 1 : 0;
    Settings.SaveParameters(ParamDisplay);
    Settings.SaveChannelFile();
    Settings.Save();
    Settings.SaveParameters(ParamDvd);
}

// ---- Picture values and decoder-chip records ----

namespace {
// Index i belongs to the picture item with bit 1 << i, the same numbering DevicePictureDefaults
// uses.
const char *const kPictureNames[9] = {"InputBrightness", "InputHue",        "InputContrast",
                                      "InputSaturation", "InputSharpness",  "InputColorEnable",
                                      "InputGamma",      "InputWhiteBalance", "InputFilter"};
// Subkey names by input index 0 to 2. The tuner is "Tuner" here, while the general values call it
// "TV Tuner".
const char *const kInputKeys[3] = {"Composite", "S-Video", "Tuner"};

// The registry name of picture item i in the current mode, null when the item is not stored.
const char *PictureName(const CSettingsStore &s, int i)
{
    // AVI capture through the DirectShow plug-in uses the plain names, but the last item is not
    // stored.
    if (App.currentPlugin == &DirectShowTable && s.captureFormat == "AVI")
        return i == 8 ? nullptr : kPictureNames[i];
    // Devices with this flag store just two items, 1 and 3, under names of their own, so values of
    // the two device kinds do not overwrite each other.
    if (DeviceFlags() & 0x2000) return i == 1 ? "InputHueMN" : i == 3 ? "InputSaturationMN" : nullptr;
    return kPictureNames[i];
}

// Picture and decoder values are kept separately for each plug-in. The key is opened on first use,
// so the callers work even if LoadParameters has not run.
CRegistryKey &PluginKey(CSettingsStore &s)
{
    CRegistryKey &key = App.currentPlugin == &DirectShowTable ? s.dsKey : s.kovKey;
    OpenKey(key, App.currentPlugin == &DirectShowTable ? "Dll\\DS" : "Dll\\KOV");
    return key;
}

void SetDecoder(const MN673794_Parameter &r)
{
    // Passes the record's first eight 32-bit words in memory order. The order of the fields in the
    // structure therefore has to match the order of the arguments.
    const int32_t *w = reinterpret_cast<const int32_t *>(&r);
    CurrentDevice->ENC_Set_MN673794_Parameter(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
}  // namespace

// Gives the device's default for an item, not its present setting. item is a single bit such as 1,
// 2 or 4.
int CSettingsStore::GetPictureValue(int item, Video_Parameter_Range_Ex *range)
{
    Video_Parameter_Range_Ex r{};
    bool supported =
        CurrentDevice->ENC_Get_Video_Parameter_Range_Ex(item, reinterpret_cast<INT_PTR>(&r)) == 0 &&
        r.supported == 1;
    // Clears whatever the failed or refused query may have written, so the caller's range has
    // supported 0, which SetPictureValue and the load and save methods test.
    if (!supported) r = Video_Parameter_Range_Ex{};
    if (range) *range = r;
    return supported ? r.defaultValue : 0;
}

void CSettingsStore::SetPictureValue(int item, int value)
{
    Video_Parameter_Range_Ex r{};
    GetPictureValue(item, &r);
    // An item the device lacks is skipped silently, so a full set of nine values can be sent to
    // any device.
    if (r.supported == 1) CurrentDevice->ENC_Set_Video_Parameter_Ex(item, value);
}

void CSettingsStore::GetPictureValues(int32_t values[9])
{
    for (int i = 0; i < 9; ++i) values[i] = GetPictureValue(1 << i);
}

void CSettingsStore::SetPictureValues(const int32_t values[9])
{
    for (int i = 0; i < 9; ++i) SetPictureValue(1 << i, values[i]);
}

// Reads the picture values of one input from its subkey below the current plug-in's key. The
// device's default is used where the registry has no value.
void CSettingsStore::LoadInputPictureValues(int32_t values[9], const char *inputKey)
{
    CRegistryKey &key = PluginKey(*this);
    for (int i = 0; i < 9; ++i) {
        Video_Parameter_Range_Ex r{};
        int def = GetPictureValue(1 << i, &r);
        const char *name = PictureName(*this, i);
        // Items the device lacks are neither read nor written; they keep their value.
        if (r.supported != 1 || !name) continue;
        values[i] = int32_t(key.GetDword(inputKey, name, DWORD(def)));
    }
}

// Applies the same two tests as loading, so a value is written only if it would also be read back
// on this device and in this mode.
void CSettingsStore::SaveInputPictureValues(const int32_t values[9], const char *inputKey)
{
    CRegistryKey &key = PluginKey(*this);
    for (int i = 0; i < 9; ++i) {
        Video_Parameter_Range_Ex r{};
        GetPictureValue(1 << i, &r);
        const char *name = PictureName(*this, i);
        if (r.supported == 1 && name) key.SetDword(inputKey, name, DWORD(values[i]));
    }
}

// Sets just the four fields that are stored and leaves the rest of the record alone. Input 1 gets
// ycMode 2, the others 1; the ghost reducer is on only for inputs other than 0 and 1, which means
// the tuner.
void CSettingsStore::DefaultDecoderRecord(MN673794_Parameter *record, int input)
{
    record->ycMode = input == 1 ? 2 : 1;
    record->ghostReducer = input == 0 || input == 1 ? 0 : 1;
    record->reg3c = 24840;
    record->reg3d = 2504;
}

void CSettingsStore::LoadInputDecoderRecord(MN673794_Parameter *record, int input,
                                            const char *inputKey)
{
    // Three layers in this order: the device fills the whole record, the defaults replace four
    // fields, and the registry replaces those of the four that are stored. Another order would let
    // a default win over a stored value.
    CurrentDevice->ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(record));
    DefaultDecoderRecord(record, input);
    CRegistryKey &key = PluginKey(*this);
    record->ycMode = int32_t(key.GetDword(inputKey, "fYcNr", DWORD(record->ycMode)));
    record->reg3c = uint16_t(key.GetDword(inputKey, "w0x003c", record->reg3c));
    record->reg3d = uint16_t(key.GetDword(inputKey, "w0x003d", record->reg3d));
    record->ghostReducer = int32_t(key.GetDword(inputKey, "fGR", DWORD(record->ghostReducer)));
}

void CSettingsStore::SaveInputDecoderRecord(const MN673794_Parameter &record, const char *inputKey)
{
    CRegistryKey &key = PluginKey(*this);
    key.SetDword(inputKey, "fYcNr", DWORD(record.ycMode));
    key.SetDword(inputKey, "w0x003c", record.reg3c);
    key.SetDword(inputKey, "w0x003d", record.reg3d);
    key.SetDword(inputKey, "fGR", DWORD(record.ghostReducer));
}

// Forces the result into 0 to 2, because it is used as an index into the arrays of three inputs.
// Anything else becomes 0.
int CSettingsStore::CurrentInputIndex() const
{
    return App.videoInput >= 0 && App.videoInput <= 2 ? App.videoInput : 0;
}

// The picture groups of the parameter set: defaults, load, save and apply.
void PictureGroups(CSettingsStore &s, DWORD flags, int operation)
{
    // The numbers match the literals 0, 1 and 2 passed by SetDefaults, LoadParameters and
    // SaveParameters.
    enum { kDefaults, kLoad, kSave };
    int current = s.CurrentInputIndex();
    bool currentOwn = current == 0 || current == 1;  // the tuner's values: 0x40 and the channels
    if (flags & ParamInputPictures) {
        for (int i = 0; i < 3; ++i) {
            // The device's defaults do not depend on the input, so the three sets start out equal.
            if (operation == kDefaults) s.GetPictureValues(s.inputPictures[i]);
            if (operation == kLoad) s.LoadInputPictureValues(s.inputPictures[i], kInputKeys[i]);
            if (operation == kSave) s.SaveInputPictureValues(s.inputPictures[i], kInputKeys[i]);
        }
    }
    if (flags & ParamInputDecoders) {
        for (int i = 0; i < 3; ++i) {
            if (operation == kDefaults) CSettingsStore::DefaultDecoderRecord(&s.inputDecoders[i], i);
            if (operation == kLoad) s.LoadInputDecoderRecord(&s.inputDecoders[i], i, kInputKeys[i]);
            if (operation == kSave) s.SaveInputDecoderRecord(s.inputDecoders[i], kInputKeys[i]);
        }
    }
    // Covers only the input in use. With the tuner current, load and save do nothing here, but
    // defaults are still set.
    if ((flags & 0x1000000) && (operation == kDefaults || currentOwn)) {
        if (operation == kDefaults) s.GetPictureValues(s.inputPictures[current]);
        if (operation == kLoad) s.LoadInputPictureValues(s.inputPictures[current], kInputKeys[current]);
        if (operation == kSave) s.SaveInputPictureValues(s.inputPictures[current], kInputKeys[current]);
    }
    if ((flags & 0x2000000) && (operation == kDefaults || currentOwn)) {
        if (operation == kDefaults) {
            Video_Parameter v{};
            // The defaults depend on the input the device itself reports, while the record filled
            // is the one of the program's current input.
            CurrentDevice->ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&v));
            CSettingsStore::DefaultDecoderRecord(&s.inputDecoders[current], v.input);
        }
        if (operation == kLoad)
            s.LoadInputDecoderRecord(&s.inputDecoders[current], current, kInputKeys[current]);
        if (operation == kSave) s.SaveInputDecoderRecord(s.inputDecoders[current], kInputKeys[current]);
    }
}

// Steps 8 and 9 of applying: the tuner's channel wins when its entry carries its own values.
void ApplyPictureGroups(CSettingsStore &s, DWORD flags)
{
    Video_Parameter v{};
    // The device's own input decides which values are sent; the program's idea of it is used only
    // if the query fails.
    int input = CurrentDevice->ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&v)) == 0
                    ? v.input
                    : s.CurrentInputIndex();
    // A channel entry matters only on the tuner. Without an entry, or when useParam is off, the
    // values of the input are sent instead.
    ChannelEntry *entry = input == 2 ? s.CurrentChannel() : nullptr;
    bool channelOwn = entry && entry->useParam;
    int index = input >= 0 && input <= 2 ? input : 0;
    // One call serves the single input, the three inputs and the channel alike, since the device
    // can show only one set at a time.
    if (flags & (0x1000000 | ParamInputPictures | 0x10000000))
        s.SetPictureValues(channelOwn ? entry->picture : s.inputPictures[index]);
    if (flags & (0x2000000 | ParamInputDecoders | 0x20000000))
        SetDecoder(channelOwn ? entry->decoder : s.inputDecoders[index]);
}

// Opens its key when the object is built. The key lies outside the settings key that
// CSettingsStore uses.
CTunerControlSettings::CTunerControlSettings()
    : key(HKEY_CURRENT_USER, "Software\\Quorvex\\Tuner Control", KEY_READ | KEY_WRITE, true)
{
}

std::string AboutText(const void *block)
{
    if (!block) return "";
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    UINT size = 0;
    // The pointer returned leads into the block and nothing is copied. The size is checked because
    // the first language and code page pair is read through it.
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                        &size) ||
        size < sizeof *translation)
        return "";
    auto value = [&](const char *name) -> std::string {
        char path[96];
        // The table's name is the pair as eight hexadecimal digits: language 0x0409 with code page
        // 0x04B0 gives "040904b0".
        snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                 translation->codePage, name);
        char *text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block, path, reinterpret_cast<void **>(&text), &length) || !text)
            return "";
        // The reported length can include the final zero, so the text ends at the first zero, and
        // at the length if there is none. The copy stays valid after the block is freed.
        return std::string(text, strnlen(text, length));
    };
    std::string text = value("FileDescription");
    std::string version = value("FileVersion");
    if (!version.empty()) text += "\r\n\r\nVersion " + version;
    std::string copyright = value("LegalCopyright");
    if (!copyright.empty()) text += "\r\n\r\n" + copyright;
    return text;
}

// Screen coordinates. On failure the outputs are not touched, so the caller may preset them.
bool GetWindowTopLeft(HWND window, int *left, int *top)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    *left = int(r.left);
    *top = int(r.top);
    return true;
}

// Measures the whole window with frame and caption, not the client area. A failed call leaves both
// outputs unchanged.
bool GetWindowSize(HWND window, int *width, int *height)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    *width = int(r.right - r.left);
    *height = int(r.bottom - r.top);
    return true;
}

std::string ShowAbout(HWND parent)
{
    char file[MAX_PATH];
    GetModuleFileNameA(nullptr, file, sizeof file);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    std::string text;
    // The block is read only when it exists and is at most 4096 bytes. Otherwise the message box
    // still appears, with an empty text.
    if (size != 0 && size <= 4096) {
        std::vector<char> block(size);
        if (GetFileVersionInfoA(file, 0, size, block.data())) text = AboutText(block.data());
    }
    MessageBoxA(parent, text.c_str(), "About", MB_OK | MB_ICONINFORMATION);
    return text;
}

// The hardware encoder flag takes precedence: with it set, AVI mode also shows the MPEG kind.
// Otherwise AVI shows the codec's name, or a general text when none is chosen. A coding mode other
// than 1 or 2 gives an empty label.
std::string FormatDisplayText()
{
    if (IsAviMode() && !IsHardwareEncoderFlag())
        return Settings.videoCodec.empty() ? "Software Encode" : Settings.videoCodec;
    if (IsMpegMode() || IsHardwareEncoderFlag()) {
        int coding = Settings.videoEncode.V_CodingMode;
        return coding == 1 ? "MPEG1" : coding == 2 ? "MPEG2" : "";
    }
    return "";
}

void UpdateFormatDisplay()
{
    // The panel may lack this control, and then there is nothing to update.
    if (HWND info = PanelControl(1292)) SetWindowTextA(info, FormatDisplayText().c_str());
}
