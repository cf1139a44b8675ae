/*
 * Fills the recorder's settings from registry keys and an ini file, and converts them to and from
 * byte records with fixed offsets. Read works in dependency order: the codec names are settled
 * first, then the encoder block is loaded, and when both names are the Ivarel encoders that block
 * overwrites the picture size and rate. The To and From functions of a record use the same
 * offsets, so a change in one must be made in the other. The master stream is split over both
 * records: 0 is the video record's flag, 1 the audio record's, and -1 sets neither.
 */
#include "RecorderSettings.h"
#include "SettingsKey.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kKovCaptureName[] = "KOV Capture";
const char kKovAudioName[] = "KOV Audio(HALYARD ONLY)";
// BothIvarel compares these two texts exactly, so a change of case or spacing stops the encoder
// block from setting the picture size and rate.
const char kIvarelVideoEncoderName[] = "Ivarel MPEG Video Encoder";
const char kIvarelAudioEncoderName[] = "Ivarel MPEG Audio Encoder";

namespace {

// These value names, their defaults and the ext array share one index, and ExtensionOf returns
// fixed positions of it, so an entry moved here must move in all of them.
const char *kExtNames[7] = {"MPEG1AE", "MPEG1VE", "MPEG1SS", "MPEG2AE",
                            "MPEG2VE", "MPEG2PS", "ExtAVI"};
const char *kExtDefaults[7] = {".mpa", ".mpv", ".mpg", ".m2a", ".m2v", ".m2p", ".avi"};

template <typename T> void Put(uint8_t *b, size_t at, T v)
{
    // The bytes are copied rather than written through a cast pointer, because a place in a byte
    // array need not be aligned for T.
    memcpy(b + at, &v, sizeof v);
}
template <typename T> T Take(const uint8_t *b, size_t at)
{
    T v;
    memcpy(&v, b + at, sizeof v);
    return v;
}
void PutValid(uint8_t *b, size_t at)
{
    Put<int32_t>(b, at, 1);
}

void PutName(uint8_t *b, size_t at, const char *name)
{
    // Zeroing the whole field keeps old bytes out of the record and leaves a terminator after a
    // name of 255 characters.
    memset(b + at, 0, 256);
    memcpy(b + at, name, strnlen(name, 255));
}

// A record field: its value, then a validity word at the next 4-byte boundary.
template <typename T> void PutField(uint8_t *b, size_t at, T v)
{
    Put<T>(b, at, v);
    // The value's size is rounded up to 4: an int16_t at 548 has its word at 552, a double at 576
    // has it at 584 and a GUID at 260 has it at 276.
    PutValid(b, at + (sizeof v + 3) / 4 * 4);
}
void PutNameField(uint8_t *b, size_t at, const char *name)
{
    PutName(b, at, name);
    PutValid(b, at + 256);
}
// A record's 256-byte name into a settings name field (cut to 255 bytes).
void TakeName(const uint8_t *b, size_t at, char *field)
{
    // The extra byte ends a name that fills all 256 bytes of the record, so CopyName gets
    // terminated text.
    char name[257] = {};
    memcpy(name, b + at, 256);
    CopyName(field, name);
}

// The IV key's values of the software encoder block.
const struct {
    // Read walks this table and falls back to the field's current value, so a field without a row,
    // such as tail, keeps what DefaultEncoderConfig gave it.
    const char *key;
    int32_t SoftwareEncoderConfig::*value;
} kIvValues[] = {
    {"VideoWidth", &SoftwareEncoderConfig::VideoWidth},
    {"VideoHeight", &SoftwareEncoderConfig::VideoHeight},
    {"VideoBitRate", &SoftwareEncoderConfig::VideoBitRate},
    {"VideoAspectRate", &SoftwareEncoderConfig::VideoAspectRate},
    {"VideoFrameRate", &SoftwareEncoderConfig::VideoFrameRate},
    {"VideoMPEG2", &SoftwareEncoderConfig::VideoMPEG2},
    {"VideoFormat", &SoftwareEncoderConfig::VideoFormat},
    {"VideoGOPSize", &SoftwareEncoderConfig::VideoGOPSize},
    {"VideoSubGOPSize", &SoftwareEncoderConfig::VideoSubGOPSize},
    {"VideoMotionVectorH", &SoftwareEncoderConfig::VideoMotionVectorH},
    {"VideoMotionVectorV", &SoftwareEncoderConfig::VideoMotionVectorV},
    {"VideoSeqHdr", &SoftwareEncoderConfig::VideoSeqHdr},
    {"MPEGAudioSystemMode", &SoftwareEncoderConfig::MPEGAudioSystemMode},
    {"MPEGAudioBitRate", &SoftwareEncoderConfig::MPEGAudioBitRate},
    {"MPEGAudioSystemLayer", &SoftwareEncoderConfig::MPEGAudioSystemLayer},
    {"MPEGAudioQuality", &SoftwareEncoderConfig::MPEGAudioQuality},
    {"MPEGAudioSamplingFreq", &SoftwareEncoderConfig::MPEGAudioSamplingFreq},
    {"MuxMpeg2Mode", &SoftwareEncoderConfig::MuxMpeg2Mode},
    {"MuxPackSize", &SoftwareEncoderConfig::MuxPackSize},
    {"MuxPacketsPerPack", &SoftwareEncoderConfig::MuxPacketsPerPack},
    {"MuxFixedPack", &SoftwareEncoderConfig::MuxFixedPack},
    {"MuxAddPadPacket", &SoftwareEncoderConfig::MuxAddPadPacket},
};

// A settings path: the folder itself when it exists, else the system's temporary folder; a
// trailing backslash goes except from a drive root.
void ChooseTimeShiftFolder(char *path)
{
    bool exists = false;
    size_t n = strlen(path);
    if (n == 3 && path[1] == ':' && path[2] == '\\') {
        exists = GetDriveTypeA(path) != DRIVE_NO_ROOT_DIR;
    } else if (n > 0) {
        char probe[MAX_PATH];
        // The search fails on a trailing backslash, so it is removed from a copy and path itself
        // stays as it was given.
        snprintf(probe, sizeof probe, "%s", path);
        size_t m = strlen(probe);
        if (m > 0 && probe[m - 1] == '\\') probe[m - 1] = 0;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(probe, &data);
        if (h != INVALID_HANDLE_VALUE) {
            exists = true;
            FindClose(h);
        }
    }
    if (!exists) GetTempPathA(260, path);
    n = strlen(path);
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = 0;
}

}  // namespace

void CopyName(char *field, const char *name)
{
    // The field is cleared before the copy, so name must not point into it. A null name gives an
    // empty field.
    memset(field, 0, 256);
    if (name) memcpy(field, name, strnlen(name, 255));
}

double ParseFps(const char *text, double def)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    // When no number could be read, end still equals text. Text after a number is ignored: "25
    // fps" gives 25, "fps" gives def.
    if (end == text || !std::isfinite(v) || v <= 0.0) return def;
    return v;
}

// Members not set here stay 0. These values are the fallbacks for the IV key, so with nothing
// stored there and both Ivarel encoders chosen, the picture is 320 by 240 at rate code 4, which
// Read turns into 29.97, whatever size and rate the DS key holds.
SoftwareEncoderConfig DefaultEncoderConfig()
{
    SoftwareEncoderConfig c = {};
    c.VideoWidth = 320;
    c.VideoHeight = 240;
    c.VideoBitRate = 3000;
    c.VideoSeqHdr = 1;
    c.VideoGOPSize = 15;
    c.VideoSubGOPSize = 3;
    c.VideoMotionVectorH = 8;
    c.VideoMotionVectorV = 8;
    c.VideoFormat = 2;
    c.VideoMPEG2 = 1;
    c.VideoFrameRate = 4;
    c.VideoAspectRate = 2;
    c.MPEGAudioSystemLayer = 2;
    c.MPEGAudioSamplingFreq = 48000;
    c.MPEGAudioBitRate = 224;
    c.MPEGAudioSystemMode = 0;
    c.MPEGAudioQuality = 75;
    c.MuxPackSize = 2048;
    c.MuxPacketsPerPack = 1;
    c.MuxMpeg2Mode = 1;
    c.tail[0] = 1;
    return c;
}

void RecorderSettings::Read(bool ivarelInstalled)
{
    SettingsKey ds(0, "DS");
    char text[260];
    captureVideo = ds.GetDword("CaptureVideo", 1);
    captureAudio = ds.GetDword("CaptureAudio", 1);
    timeLimitOn = ds.GetDword("capture.time.on", 1);
    ds.GetString("VideoFps", "29.97", text);
    videoFps = ParseFps(text, 29.97);
    audioFrequency = ds.GetDword("AudioFrequency", 44100);
    audioBits = ds.GetDword("AudioBitrate", 16);
    if (audioBits != 8 && audioBits != 16) audioBits = 16;
    audioChannels = ds.GetDword("AudioChannel", 2);
    audioBps = ds.GetDword("AudioBps", 176400);
    codecFrequency = ds.GetDword("AudioCodecFrequency", 44100);
    codecBits = ds.GetDword("AudioCodecBitrate", 16);
    codecChannels = ds.GetDword("AudioCodecChannel", 2);
    codecBps = ds.GetDword("AudioCodecBps", 176400);
    videoWidth = ds.GetDword("VideoWidth", 640);
    videoHeight = ds.GetDword("VideoHeight", 480);
    ds.GetString("VideoSource", kKovCaptureName, text);
    // A source stored as empty text also falls back to the default device name.
    CopyName(videoSource, text[0] ? text : kKovCaptureName);
    ds.GetString("AudioSource", kKovAudioName, text);
    CopyName(audioSource, text[0] ? text : kKovAudioName);
    // The stored word is unsigned, so 0xFFFFFFFF becomes -1 in the cast and then device 0.
    videoDevice = static_cast<int>(ds.GetDword("VideoDevice", 0));
    if (videoDevice < 0) videoDevice = 0;
    audioDevice = static_cast<int>(ds.GetDword("AudioDevice", 0));
    if (audioDevice < 0) audioDevice = 0;
    masterStream = static_cast<int>(ds.GetDword("MasterStream", static_cast<DWORD>(-1)));
    graphEdit = ds.GetDword("GraphEdit", 0);
    realtimeResult = ds.GetDword("RealtimeResult", 0);
    captureResult = ds.GetDword("CaptureResult", 0);
    ds.GetString("CaptureResultFile", "", captureResultFile);
    ds.GetString("VideoFormatSubtype", "", text);
    videoSubtype = GUID_NULL;
    if (text[0]) {
        wchar_t wide[64];
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
        // Text that cannot be parsed counts as no subtype, the same as an empty value.
        if (FAILED(CLSIDFromString(wide, &videoSubtype))) videoSubtype = GUID_NULL;
    }
    catv = ds.GetDword("CATV", 0);
    favorite = ds.GetDword("Favorite", 0);
    channel = ds.GetDword("Channel", 1);
    favoriteChannel = ds.GetDword("FavoriteChannel", 1);
    source = ds.GetDword("Source", 2);
    useFrameRate = ds.GetDword("UseFrameRate", 0);
    ds.GetString("VideoCodec", "", text);
    CopyName(videoCodec, text);
    ds.GetString("AudioCodec", "", text);
    CopyName(audioCodec, text);
    // This has to come before the BothIvarel test below: with the filters installed and no codec
    // names stored, the encoder block then also decides the picture size and rate.
    if (ivarelInstalled) {
        if (!videoCodec[0]) CopyName(videoCodec, kIvarelVideoEncoderName);
        if (!audioCodec[0]) CopyName(audioCodec, kIvarelAudioEncoderName);
    }
    showInRec = ds.GetDword("ShowVideoWindowInRec", 1);
    showInTs = ds.GetDword("ShowVideoWindowInTs", 1);
    showInMon = ds.GetDword("ShowVideoWindowInMon", 1);
    useLumio = ds.GetDword("UseLumio", 0);
    everyMode = ds.GetDword("EveryMode", 0);
    nonWaitTimeShift = ds.GetDword("NonWaitTimeShift", 0);

    SettingsKey kov(0, "KOV");
    disableChannelInRec = kov.GetDword("DisableChannelInRec", 0);
    disableChannelInTs = kov.GetDword("DisableChannelInTs", 0);
    kov.GetString("TimeShift Path", "", timeShiftPath);
    ChooseTimeShiftFolder(timeShiftPath);
    timeShiftTime = static_cast<int>(kov.GetDword("TimeShift Time", static_cast<DWORD>(-1)));
    for (int i = 0; i < 7; ++i) {
        kov.GetString(kExtNames[i], kExtDefaults[i], text);
        // An extension is cut to 15 characters, the room in an ext entry beside its terminator.
        snprintf(ext[i], sizeof ext[i], "%s", text);
    }

    SettingsKey ivKey(0, "IV");
    iv = DefaultEncoderConfig();
    for (const auto &v : kIvValues) iv.*v.value = ivKey.GetDword(v.key, iv.*v.value);

    // The encoder block wins over the DS values read above. Rate code 3 gives 25 fps; a code
    // outside 1 to 3 gives 29.97.
    if (BothIvarel()) {
        videoWidth = iv.VideoWidth;
        videoHeight = iv.VideoHeight;
        useFrameRate = 1;
        switch (iv.VideoFrameRate) {
        case 1: videoFps = 23.97; break;
        case 2: videoFps = 24.0; break;
        case 3: videoFps = 25.0; break;
        default: videoFps = 29.97; break;
        }
    }

    char ini[MAX_PATH];
    GetWindowsDirectoryA(ini, MAX_PATH);
    // The count given to strncat leaves out the terminator, hence the 1 taken off the remaining
    // room.
    strncat(ini, "\\Quorvex.ini", MAX_PATH - strlen(ini) - 1);
    rapc = GetPrivateProfileIntA("KOV.Zorbin.conf", "RAPC", 1, ini);
}

void RecorderSettings::WriteBack(int captureMode) const
{
    SettingsKey dll(0, "");
    dll.SetDword("CaptureMode", captureMode);
    // This value and the three Display values below are constants that replace whatever was
    // stored; Read does not load them.
    dll.SetDword("FileOverWrite", 1);
    SettingsKey ds(0, "DS");
    ds.SetDword("CATV", catv);
    ds.SetDword("Favorite", favorite);
    ds.SetDword("Channel", channel);
    ds.SetDword("FavoriteChannel", favoriteChannel);
    ds.SetDword("Source", source);
    ds.SetDword("Display", 4);
    ds.SetDword("DisplayUpdate", 0);
    ds.SetDword("DisplaySize", 1);
}

bool RecorderSettings::BothIvarel() const
{
    return strcmp(videoCodec, kIvarelVideoEncoderName) == 0 &&
           strcmp(audioCodec, kIvarelAudioEncoderName) == 0;
}

const char *RecorderSettings::ExtensionOf(int captureMode) const
{
    // The mode is matched as a whole, not bit by bit: 2 gives ext[5], by default .m2p, while 0, 16
    // or a sum such as 3 gives the AVI entry.
    switch (captureMode) {
    case 1: return ext[2];
    case 2: return ext[5];
    case 4: return ext[0];
    case 8: return ext[1];
    case 32: return ext[3];
    case 64: return ext[4];
    default: return ext[6];
    }
}

void RecorderSettings::ToVideoRecord(BlfVideoSettingBlock *block) const
{
    uint8_t *b = block->bytes;
    PutNameField(b, 0, videoSource);
    PutField(b, 260, videoSubtype);
    PutNameField(b, 300, videoCodec);
    PutField<int32_t>(b, 560, videoWidth);
    PutField<int32_t>(b, 568, videoHeight);
    PutField<double>(b, 576, videoFps);
    PutField<int32_t>(b, 588, useFrameRate);
    // The explicit int32_t is needed: deduced from the comparison, the type would be bool and a
    // single byte would be written.
    PutField<int32_t>(b, 596, masterStream == 0);
}

void RecorderSettings::FromVideoRecord(const BlfVideoSettingBlock &block)
{
    const uint8_t *b = block.bytes;
    TakeName(b, 0, videoSource);
    TakeName(b, 300, videoCodec);
    videoSubtype = Take<GUID>(b, 260);
    videoWidth = Take<int32_t>(b, 560);
    videoHeight = Take<int32_t>(b, 568);
    // A rejected rate leaves the previous one in place.
    double fps = Take<double>(b, 576);
    if (std::isfinite(fps) && fps > 0.0)  // a rate of 0 would divide by zero in the format
        videoFps = fps;
    useFrameRate = Take<int32_t>(b, 588);
    // A clear flag resets the master stream only when it was video, so an audio master of 1
    // survives this call.
    if (Take<int32_t>(b, 596))
        masterStream = 0;
    else if (masterStream == 0)
        masterStream = -1;
}

void RecorderSettings::ToAudioRecord(BlfAudioSettingBlock *block) const
{
    uint8_t *b = block->bytes;
    PutNameField(b, 0, audioSource);
    PutNameField(b, 280, audioCodec);
    PutField<int32_t>(b, 540, audioFrequency);
    // This field is 16 bits wide; a wider type would also write the two bytes between it and its
    // validity word at 552.
    PutField<int16_t>(b, 548, static_cast<int16_t>(audioBits));
    PutField<int16_t>(b, 556, static_cast<int16_t>(audioChannels));
    PutField<int32_t>(b, 564, audioBps);
    PutField<int32_t>(b, 572, codecFrequency);
    PutField<int16_t>(b, 580, static_cast<int16_t>(codecBits));
    PutField<int16_t>(b, 588, static_cast<int16_t>(codecChannels));
    PutField<int32_t>(b, 596, codecBps);
    PutField<int32_t>(b, 604, captureAudio);
    PutField<int32_t>(b, 612, masterStream == 1);
}

void RecorderSettings::FromAudioRecord(const BlfAudioSettingBlock &block)
{
    const uint8_t *b = block.bytes;
    TakeName(b, 0, audioSource);
    TakeName(b, 280, audioCodec);
    audioFrequency = Take<int32_t>(b, 540);
    audioBits = Take<int16_t>(b, 548);
    audioChannels = Take<int16_t>(b, 556);
    audioBps = Take<int32_t>(b, 564);
    codecFrequency = Take<int32_t>(b, 572);
    codecBits = Take<int16_t>(b, 580);
    codecChannels = Take<int16_t>(b, 588);
    codecBps = Take<int32_t>(b, 596);
    captureAudio = Take<int32_t>(b, 604);
    // This mirrors the video record's flag. If both records arrive with their flag set, the one
    // applied last decides the master stream.
    if (Take<int32_t>(b, 612))
        masterStream = 1;
    else if (masterStream == 1)
        masterStream = -1;
}
