// The rules of the software capture pages: the software encoder's record in the settings store,
// ".swm" parameter files, the stream types and quality presets, the audio bit rates, and the
// ".mvi" capture presets.
#include "SoftwarePages.h"

#include "AppState.h"
#include "FilterPresence.h"
#include "SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Moves the software encoder's settings between three forms: the integer array in the settings
// store, the EncoderValues record that the rules work on, and ini text on disk. One table maps
// record words to store slots and another maps them to file keys, so both must cover the same
// words. The rule functions change the record they are handed and leave the store alone until
// StoreEncoderValues is called. Saving builds the whole text in memory and swaps it in for the old
// file. Loading fills the caller's structures or, when given none, changes the live settings.
const char kVideoEncoder[] = "Ivarel MPEG Video Encoder", kAudioEncoder[] = "Ivarel MPEG Audio Encoder",
           kMultiplexer[] = "Ivarel Multiplexer";

// The settings store's "Dll\IV" values in its own order: 0 "Stream Format", 1 "Quality",
// 19 "Enable IBBP", 20 "ProfileAndLevel"; the others are record words.
const int kStoreWord[26] = {-1,         -1,         kEncAddPadPacket, kEncFixedPack,   kEncPackSize,
                            kEncPacketsPerPack,     kEncMuxMode,      kEncWidth,       kEncHeight,
                            kEncVideoBitRate,       kEncGopSize,      kEncSubGopSize,  kEncSeqHdr,
                            kEncMotionH,            kEncMotionV,      kEncVideoFormat, kEncMpeg2,
                            kEncFrameRate,          kEncAspect,       -1,              -1,
                            kEncLayer,              kEncSamplingFreq, kEncAudioBitRate, kEncSystemMode,
                            kEncAudioQuality};

// One file key and the record word it carries; the loader and the writer both walk the same table
// of these, so a key cannot be written under one name and read under another.
struct SwmKey {
    const char *section, *key;
    EncoderWord word;
};
// In the order they are written.
const SwmKey kSwmKeys[22] = {
    {kVideoEncoder, "VideoWidth", kEncWidth},          {kVideoEncoder, "VideoHeight", kEncHeight},
    {kVideoEncoder, "VideoBitRate", kEncVideoBitRate}, {kVideoEncoder, "VideoGOPSize", kEncGopSize},
    {kVideoEncoder, "VideoSubGOPSize", kEncSubGopSize}, {kVideoEncoder, "VideoSeqHdr", kEncSeqHdr},
    {kVideoEncoder, "VideoMotionVectorH", kEncMotionH}, {kVideoEncoder, "VideoMotionVectorV", kEncMotionV},
    {kVideoEncoder, "VideoFormat", kEncVideoFormat},   {kVideoEncoder, "VideoMPEG2", kEncMpeg2},
    {kVideoEncoder, "VideoFrameRate", kEncFrameRate},  {kVideoEncoder, "VideoAspectRate", kEncAspect},
    {kAudioEncoder, "MPEGAudioSystemLayer", kEncLayer}, {kAudioEncoder, "MPEGAudioSamplingFreq", kEncSamplingFreq},
    {kAudioEncoder, "MPEGAudioBitRate", kEncAudioBitRate}, {kAudioEncoder, "MPEGAudioSystemMode", kEncSystemMode},
    {kAudioEncoder, "MPEGAudioQuality", kEncAudioQuality}, {kMultiplexer, "MuxAddPadPacket", kEncAddPadPacket},
    {kMultiplexer, "MuxFixedPack", kEncFixedPack},     {kMultiplexer, "MuxPackSize", kEncPackSize},
    {kMultiplexer, "MuxPacketsPerPack", kEncPacketsPerPack}, {kMultiplexer, "MuxMpeg2Mode", kEncMuxMode},
};

// A missing file, section or key gives def. The cast brings back negative numbers, since the
// Windows call returns an unsigned value.
int ProfileInt(const char *file, const char *section, const char *key, int def)
{
    return int(GetPrivateProfileIntA(section, key, def, file));
}

// Gives def when the key is absent. A value longer than 299 characters is cut to fit the buffer.
std::string ProfileText(const char *file, const char *section, const char *key, const char *def)
{
    char text[300] = "";
    GetPrivateProfileStringA(section, key, def, text, sizeof text, file);
    return text;
}

// Ini text built in memory, written in one piece.
struct IniText {
    std::string text;
    // Puts a blank line before each section but the first, so the text never starts with an empty
    // line.
    void Section(const char *name)
    {
        if (!text.empty()) text += "\r\n";
        text += "[";
        text += name;
        text += "]\r\n";
    }
    void Put(const char *key, const std::string &value) { text += std::string(key) + "=" + value + "\r\n"; }
    void Put(const char *key, int value) { Put(key, std::to_string(value)); }
};

// Writes the text beside the file, then puts it in the file's place: a failed write leaves the
// old file as it was.
bool ReplaceFileText(const char *file, const std::string &text)
{
    // The temporary sits in the same folder as the target, so the final move is a rename on one
    // volume and needs no copying.
    std::string temporary = std::string(file) + ".new";
    HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write, as on a full disk, counts as a failure even when WriteFile itself reports
    // success.
    bool ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    // CloseHandle stands first in the test so that the handle is closed after a failed write too;
    // the move and the delete below need it closed.
    ok = CloseHandle(h) && ok;
    if (ok) ok = MoveFileExA(temporary.c_str(), file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    // Runs after a failed write, close or move, so no ".new" file is left beside the preset.
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
}

// The text is UTF-8; the box shows it whatever the ANSI code page.
void DefaultPresetWarning(const char *text)
{
    wchar_t wide[256] = L"", caption[128] = L"";
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 256);
    // The caption is held in the ANSI code page, unlike the message, so the two strings need
    // different conversions before one wide call can show both.
    MultiByteToWideChar(CP_ACP, 0, App.caption, -1, caption, 128);
    MessageBoxW(nullptr, wide, caption, MB_ICONWARNING);
}

// The frame rates of the software encoding page's spin.
const double kFrameRates[37] = {0.017, 0.033, 0.04, 0.1, 0.25, 0.5, 1,  2,  3,  4,  5,  6,  7,
                                8,     9,     10,   11,  12,   13,  14, 15, 16, 17, 18, 19, 20,
                                21,    22,    23,   24,  25,   26,  27, 28, 29, 29.97, 30};
}  // namespace

// LoadPreset calls through this pointer to report a refused file, so another handler can take the
// place of the message box. It is called without a null test and must point to a function.
void (*PresetVersionWarning)(const char *text) = DefaultPresetWarning;

// ---- The record in the store ----------------------------------------------------------------

EncoderValues StoredEncoderValues()
{
    // Words that the table does not name keep the values a new EncoderValues starts with.
    EncoderValues v;
    // The entries of -1 are slots 0, 1, 19 and 20. They have no record word and are copied by name
    // below.
    for (int i = 0; i < 26; ++i)
        if (kStoreWord[i] >= 0) v.config.words[kStoreWord[i]] = Settings.ivarel[i];
    v.streamFormat = Settings.ivarel[0];
    v.quality = Settings.ivarel[1];
    v.enableIbbp = Settings.ivarel[19];
    v.profileAndLevel = Settings.ivarel[20];
    return v;
}

// The exact reverse of StoredEncoderValues: the same table and the same four named slots, so
// storing a record and reading it back returns the same values. A slot changed in one must be
// changed in the other.
void StoreEncoderValues(const EncoderValues &v)
{
    for (int i = 0; i < 26; ++i)
        if (kStoreWord[i] >= 0) Settings.ivarel[i] = v.config.words[kStoreWord[i]];
    Settings.ivarel[0] = v.streamFormat;
    Settings.ivarel[1] = v.quality;
    Settings.ivarel[19] = v.enableIbbp;
    Settings.ivarel[20] = v.profileAndLevel;
}

// ---- ".swm" files ---------------------------------------------------------------------------

bool LoadSwmPreset(const char *file, SoftwareEncoderConfig *target)
{
    // A key missing from the file takes its value from this fresh record, not from what the target
    // held before, so the result does not depend on the previous settings.
    EncoderValues defaults;
    // Starting from a copy of the target keeps any words that have no file key.
    SoftwareEncoderConfig read = target ? *target : defaults.config;
    for (const SwmKey &k : kSwmKeys)
        read.words[k.word] = ProfileInt(file, k.section, k.key, defaults.config.words[k.word]);
    // With a target, just the encoder words are handed back: the "MPEG" section is not read and
    // the store is not touched.
    if (target) {
        *target = read;
        return true;
    }
    // Without a target the file becomes the stored record. A file that does not exist reads as
    // defaults throughout and still returns true, so a caller that cares must test for the file
    // first.
    EncoderValues v;
    v.config = read;
    v.enableIbbp = ProfileInt(file, "MPEG", "Enable IBBP", 1);
    v.profileAndLevel = ProfileInt(file, "MPEG", "ProfileAndLevel", 72);
    v.streamFormat = ProfileInt(file, "MPEG", "Stream Format", 16);
    v.quality = ProfileInt(file, "MPEG", "Quality", 2);
    StoreEncoderValues(v);
    return true;
}

// Builds the text without writing it, because SavePreset also needs a part of it. SavePreset cuts
// from "[MPEG]" up to "[OTHER]", so the encoder, audio and multiplexer sections must stay between
// those two.
std::string SwmText(const EncoderValues &v, const std::string &videoSource, int width, int height,
                    const std::string &audioSource)
{
    IniText ini;
    ini.Section("VIDEO");
    ini.Put("Source", videoSource);
    ini.Put("Codec", kVideoEncoder);
    ini.Put("Width", width);
    ini.Put("Height", height);
    ini.Section("AUDIO");
    ini.Put("Source", audioSource);
    ini.Put("Codec", kAudioEncoder);
    ini.Section("MPEG");
    ini.Put("Enable IBBP", v.enableIbbp);
    ini.Put("ProfileAndLevel", v.profileAndLevel);
    ini.Put("Stream Format", v.streamFormat);
    ini.Put("Quality", v.quality);
    const char *section = nullptr;
    for (const SwmKey &k : kSwmKeys) {
        // A header is written when the section differs from the previous row's. Rows of one
        // section must therefore be neighbours in kSwmKeys; a stray row would open a second
        // section of the same name.
        if (!section || strcmp(section, k.section) != 0) ini.Section(section = k.section);
        ini.Put(k.key, v.config.words[k.word]);
    }
    ini.Section("OTHER");
    ini.Put("Mux", kMultiplexer);
    return ini.text;
}

bool SaveSwmPreset(const char *file)
{
    // Saves what is in the store, so changes still held in a separate record have to go through
    // StoreEncoderValues first.
    return ReplaceFileText(file, SwmText(StoredEncoderValues(), Settings.videoSource, CaptureGroup.videoWidth,
                                         CaptureGroup.videoHeight, Settings.audioSource));
}

// ---- Stream types, presets, bit rates -------------------------------------------------------

int ClampVideoBitRate(const EncoderValues &v, int value)
{
    // The disc types have one permitted rate, so the requested value is ignored for them. For
    // other types the result lies between 500 and 14600 kbit/s.
    int type = v[kEncMuxMode];
    if (type == kStreamVideoCd) return 1150;
    if (type == kStreamSuperVideoCd) return 2200;
    if (v[kEncMpeg2]) {
        // Profile 74 has the tighter limit of 4000. A request for 15000 becomes 4000 there and
        // 14600 with another profile, while 300 becomes 500 in both cases.
        if (v.profileAndLevel == 74 && value > 4000) value = 4000;
        if (value > 14599) value = 14600;
    } else if (value > 14600) {
        value = 14600;
    }
    return value < 500 ? 500 : value;
}

namespace {
// A Video CD or Super Video CD picture of the record's standard (VideoFormat 1 PAL, else NTSC).
void DiscPicture(EncoderValues *v, int width, int ntscHeight, int palHeight)
{
    // Takes the standard from the record, so VideoFormat must be right before the call. For a
    // Video CD, PAL gives 352 x 288 and NTSC 352 x 240.
    bool pal = (*v)[kEncVideoFormat] == 1;
    (*v)[kEncWidth] = width;
    (*v)[kEncHeight] = pal ? palHeight : ntscHeight;
    (*v)[kEncFrameRate] = pal ? 3 : 4;  // 25 or 29.97 pictures a second
}

// Overwrites the stream, audio and picture words with the fixed values of a disc format. The two
// disc types share the first block and differ in coding, video rate, motion range and picture
// size.
void DiscStream(EncoderValues *v, int type)
{
    EncoderValues &r = *v;
    r[kEncMuxMode] = type;
    r[kEncAspect] = 2;
    r[kEncLayer] = 2;
    r[kEncPackSize] = 2324;
    r[kEncPacketsPerPack] = 1;
    r[kEncFixedPack] = 1;
    r[kEncAddPadPacket] = 1;
    r[kEncSamplingFreq] = 44100;
    r[kEncAudioBitRate] = 224;
    r[kEncAudioQuality] = 75;
    r[kEncSystemMode] = 0;
    r.streamFormat = 16;
    // Quality 5 lies outside the presets 0 to 4, so a later ApplyQualitySummary does not replace
    // the disc values with a preset's.
    r.quality = 5;
    if (type == kStreamVideoCd) {
        r[kEncMpeg2] = 0;
        r[kEncVideoBitRate] = 1150;
        r[kEncMotionH] = r[kEncMotionV] = 7;
        DiscPicture(v, 352, 240, 288);
    } else {
        r[kEncMpeg2] = 1;
        r[kEncVideoBitRate] = 2200;
        r[kEncMotionH] = r[kEncMotionV] = 16;
        DiscPicture(v, 480, 480, 576);
    }
}

// Turns the position in the MPEG-2 quality list into a quality number. Number 3 is left out, so
// position 3 means quality 4 and position 4 means quality 5.
const int kMpeg2Quality[5] = {0, 1, 2, 4, 5};
}  // namespace

void ApplyStreamType(EncoderValues *v, int type, int mpeg1Index, int mpeg2Index)
{
    // Each index counts only for its own stream type. A type outside the four cases leaves the
    // record unchanged.
    EncoderValues &r = *v;
    switch (type) {
    case kStreamMpeg1:
        r[kEncMuxMode] = 0;
        r[kEncPackSize] = 2048;
        r[kEncPacketsPerPack] = 1;
        r[kEncMpeg2] = 0;
        r[kEncMotionH] = r[kEncMotionV] = 7;
        // The rate left over from the previous type is kept when it fits and is otherwise moved to
        // the nearest limit.
        if (r[kEncVideoBitRate] < 500) r[kEncVideoBitRate] = 500;
        if (r[kEncVideoBitRate] > 14600) r[kEncVideoBitRate] = 14600;
        r.quality = mpeg1Index == 1 ? 5 : 4;
        return;
    case kStreamMpeg2:
        r[kEncMuxMode] = 1;
        r[kEncPackSize] = 2048;
        r[kEncPacketsPerPack] = 1;
        r[kEncMpeg2] = 1;
        r[kEncMotionH] = r[kEncMotionV] = 7;
        if (r[kEncVideoBitRate] < 500) r[kEncVideoBitRate] = 500;
        // An index outside 0 to 4, such as -1 for no selection, is read as position 2, which gives
        // quality 2.
        r.quality = kMpeg2Quality[mpeg2Index >= 0 && mpeg2Index < 5 ? mpeg2Index : 2];
        return;
    case kStreamVideoCd:
    case kStreamSuperVideoCd: DiscStream(v, type); return;
    default: return;
    }
}

void KeepDiscPicture(EncoderValues *v)
{
    // Works out the disc picture again from the record's present VideoFormat, so a change between
    // PAL and NTSC brings the matching height and frame rate. Other stream types keep their
    // picture.
    int type = (*v)[kEncMuxMode];
    if (type == kStreamVideoCd) DiscPicture(v, 352, 240, 288);
    if (type == kStreamSuperVideoCd) DiscPicture(v, 480, 480, 576);
}

std::vector<int> AudioBitRates(int layer, int mode)
{
    // Mode 3 is single channel. The rates are in kbit/s and rise through each list, so the last
    // entry is the highest that the layer and mode permit.
    bool mono = mode == 3;
    // Layer II allows 32, 48, 56 and 80 kbit/s in single channel mode only, and 224 and above
    // in the two-channel modes only.
    if (layer != 3)
        return mono ? std::vector<int>{32, 48, 56, 64, 80, 96, 112, 128, 160, 192}
                    : std::vector<int>{64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    return mono ? std::vector<int>{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192}
                : std::vector<int>{64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
}

// Does two jobs in a fixed order: it writes the preset's values into the record, then describes
// the record as label and value pairs. The rows thus show the values after the preset, and calling
// it just for the text still changes the record.
std::vector<std::pair<std::string, std::string>> ApplyQualitySummary(EncoderValues *v)
{
    struct Preset {
        int width, height, videoRate, motion;
    };
    static const Preset kPresets[5] = {
        {640, 480, 5000, 8}, {320, 480, 4000, 8}, {320, 240, 3000, 8}, {320, 240, 1500, 16}, {320, 240, 2000, 8},
    };
    EncoderValues &r = *v;
    // Qualities 0 to 4 index the table directly, and any other number keeps the user's picture and
    // rates.
    if (r.quality >= 0 && r.quality < 5) {
        const Preset &p = kPresets[r.quality];
        r[kEncWidth] = p.width;
        r[kEncHeight] = p.height;
        r[kEncVideoBitRate] = p.videoRate;
        r[kEncMotionH] = r[kEncMotionV] = p.motion;
        r[kEncFrameRate] = 4;
        r[kEncSamplingFreq] = 48000;
        r[kEncAudioBitRate] = 224;
        r[kEncAudioQuality] = 75;
        r[kEncLayer] = 2;
    } else if (r[kEncMuxMode] == kStreamMpeg1 && r.streamFormat == 16) {
        // An MPEG-1 program stream with user quality still gets its rate capped and its audio set
        // to 48000 Hz at 224 kbit/s.
        if (r[kEncVideoBitRate] > 14600) r[kEncVideoBitRate] = 14600;
        r[kEncSamplingFreq] = 48000;
        r[kEncAudioBitRate] = 224;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    char text[64];
    // Bit 2 stands for video and bit 1 for audio, so format 3 lists both. Format 16 also carries
    // both but has neither bit set, which is why it is tested separately; it gives five rows.
    if ((r.streamFormat & 2) || r.streamFormat == 16) {
        snprintf(text, sizeof text, "%d x %d", r[kEncWidth], r[kEncHeight]);
        rows.emplace_back("Video size:", text);
        snprintf(text, sizeof text, "%d Kbps (CBR)", r[kEncVideoBitRate]);
        rows.emplace_back("Video bitrate:", text);
    }
    if ((r.streamFormat & 1) || r.streamFormat == 16) {
        rows.emplace_back("Audio format:", r[kEncLayer] == 3 ? "MPEG-1 Layer-3" : "MPEG-1 Layer-2");
        snprintf(text, sizeof text, "%d Hz", r[kEncSamplingFreq]);
        rows.emplace_back("Audio frequency:", text);
        snprintf(text, sizeof text, "%d Kbps", r[kEncAudioBitRate]);
        rows.emplace_back("Audio bitrate:", text);
    }
    return rows;
}

// ---- Capture presets ------------------------------------------------------------------------

bool GetAppPath(char *buffer)
{
    // The registry is read at the first call and the answer is kept for the life of the process,
    // an empty one included, so a later change of the key is not seen.
    static std::string folder = [] {
        CRegistryKey key;
        if (!key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "", false, KEY_READ)) return std::string();
        return key.GetStringValue("", "Path", "");
    }();
    // A null buffer is allowed and asks just whether the folder is known.
    if (buffer) strcpy(buffer, folder.c_str());
    return !folder.empty();
}

std::string PresetFolder()
{
    // An empty result means that the program folder is unknown. PresetFile passes the empty string
    // on instead of building a path from the drive root.
    char app[MAX_PATH] = "";
    if (!GetAppPath(app)) return "";
    return std::string(app) + "\\Format";
}

std::string PresetFile(const std::string &name)
{
    std::string folder = PresetFolder();
    return folder.empty() ? "" : folder + "\\" + name + ".mvi";
}

bool IsValidPresetName(const char *name)
{
    // Refuses null, the empty name and the characters Windows does not allow in file names. Both
    // slashes are among them, so a name cannot add a folder level to the path PresetFile builds.
    return name && name[0] && !strpbrk(name, "/\\\"*:?<>|");
}

bool IsDvSubtype(const char *text)
{
    wchar_t wide[64] = L"";
    GUID guid;
    // The tests run left to right, so null never reaches the conversion. Text too long for the
    // buffer or not in GUID form answers false.
    if (!text || !MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64) || FAILED(CLSIDFromString(wide, &guid)))
        return false;
    static const char *const kDv[3] = {"dvsd", "dvhd", "dvsl"};
    for (const char *fourcc : kDv) {
        // The first letter goes into the lowest byte: "dvsd" becomes 0x64737664. The match is
        // exact, so upper-case codes are not recognised.
        DWORD code = DWORD(BYTE(fourcc[0])) | DWORD(BYTE(fourcc[1])) << 8 | DWORD(BYTE(fourcc[2])) << 16 |
                     DWORD(BYTE(fourcc[3])) << 24;
        // FOURCC media subtypes: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
        static const BYTE kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (guid.Data1 == code && guid.Data2 == 0 && guid.Data3 == 0x10 && !memcmp(guid.Data4, kTail, 8))
            return true;
    }
    return false;
}

double FrameRateAt(int position)
{
    // Positions outside the table are pulled to its ends, so -1 gives 0.017 and 40 gives 30.
    return kFrameRates[position < 0 ? 0 : position > 36 ? 36 : position];
}

int FrameRatePosition(double rate)
{
    // Finds the first entry not below the rate, which needs the table in rising order: 12.5 gives
    // position 18, which is 13. The small tolerance lets a 29.97 that lost its last digits in a
    // conversion still find position 35.
    for (int i = 0; i < 37; ++i)
        if (kFrameRates[i] >= rate - 1e-6) return i;
    return 36;  // above 30: the last position, 30
}

bool CSwEncodePage::IsDvFormat()
{
    return IsDvSubtype(CaptureGroup.videoFormatSubtype.c_str());
}

bool CSwEncodePage::LoadPreset(const char *file, CapturePreset *record, SoftwareEncoderConfig *encoder)
{
    // The version first: a refused file changes nothing of the caller's.
    if (ProfileText(file, "INFORMATION", "Version", kPresetVersion) != kPresetVersion) {
        // A file with no Version key gets past this test, because the current version is the
        // default for the missing key.
        PresetVersionWarning(u8"設定ファイルのバージョンが異なるため、読み込めません。");
        return false;
    }
    // With no record the values are gathered here first and then applied to the live settings at
    // the end.
    CapturePreset temporary;
    CapturePreset *target = record ? record : &temporary;
    // Clears the whole record before it is filled, so CapturePreset has to stay a plain structure
    // that can be zeroed as bytes.
    memset(target, 0, sizeof *target);
    // Encoder is not null here, so LoadSwmPreset fills the caller's words and does not write to
    // the store.
    if (encoder) LoadSwmPreset(file, encoder);
    DirectShowCaptureGroup g = ReadPresetCaptureGroup(file);
    FillVideoCaptureSettings(&target->video, g);
    FillAudioCaptureSettings(&target->audio, g);
    // A name longer than the field is cut and still ends with a null.
    snprintf(target->multiplexer, sizeof target->multiplexer, "%s", ProfileText(file, "OTHER", "Mux", "").c_str());
    snprintf(target->fileWriter, sizeof target->fileWriter, "%s",
             ProfileText(file, "OTHER", "FileWriter", "").c_str());
    target->masterStream = g.masterStream;
    if (!record) {
        // Only the video and audio parts go through ApplyCapturePreset, so the master stream is
        // set by hand, before Settings.TakeCaptureGroup is called.
        ApplyCapturePreset(target->video, target->audio);
        CaptureGroup.masterStream = g.masterStream;
        Settings.TakeCaptureGroup();
    }
    return true;
}

bool CSwEncodePage::SavePreset(const char *file)
{
    const DirectShowCaptureGroup &g = CaptureGroup;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    IniText ini;
    ini.Section("INFORMATION");
    ini.Put("Name", "KOV Series AVI Capture Config File");
    ini.Put("Version", kPresetVersion);
    snprintf(text, sizeof text, "%4d/%02d/%02d", now.wYear, now.wMonth, now.wDay);
    ini.Put("Date", text);
    snprintf(text, sizeof text, "%2d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    ini.Put("Time", text);
    ini.Section("VIDEO");
    ini.Put("Source", Settings.videoSource);
    ini.Put("Width", g.videoWidth);
    ini.Put("Height", g.videoHeight);
    ini.Put("Codec", Settings.videoCodec);
    ini.Put("FormatSubtype", g.videoFormatSubtype);
    ini.Put("UseFrameRate", g.useFrameRate);
    ini.Put("FrameRate", g.videoFps);
    ini.Section("AUDIO");
    ini.Put("CaptureAudio", g.captureAudio);
    // Without audio the detail keys are left out. The file is replaced as a whole, so none can
    // remain from an earlier save.
    if (g.captureAudio) {
        char format[128];
        ini.Put("Source", Settings.audioSource);
        ini.Put("Codec", Settings.audioCodec);
        // A readable summary of the numbers below: 48000 Hz, 16 bits, two channels and 192000
        // bytes a second give "48.000 KHz, 16 Bits, Stereo, 187.500 KBytes/sec".
        snprintf(format, sizeof format, "%6.3f KHz, %2d Bits, %s, %7.3f KBytes/sec", g.audioFrequency / 1000.0,
                 g.audioBits, g.audioChannel == 1 ? "Mono" : "Stereo", g.audioBps / 1024.0);
        ini.Put("Format", format);
        ini.Put("Frequency", g.audioFrequency);
        // The "Bitrate" key holds the bits per sample, while the bytes per second go under "BPS".
        ini.Put("Bitrate", g.audioBits);
        ini.Put("Channel", g.audioChannel);
        ini.Put("BPS", g.audioBps);
        snprintf(format, sizeof format, "%6.3f KHz, %2d Bits, %s, %7.3f KBytes/sec", g.audioCodecFrequency / 1000.0,
                 g.audioCodecBits, g.audioCodecChannel == 1 ? "Mono" : "Stereo", g.audioCodecBps / 1024.0);
        ini.Put("CodecFormat", format);
        ini.Put("CodecFrequency", g.audioCodecFrequency);
        ini.Put("CodecBitrate", g.audioCodecBits);
        ini.Put("CodecChannel", g.audioCodecChannel);
        ini.Put("CodecBPS", g.audioCodecBps);
    }
    ini.Section("OTHER");
    ini.Put("MasterStream", g.masterStream);
    if (IsSoftwareEncoderPair(Settings.videoCodec.c_str(), Settings.audioCodec.c_str())) {
        ini.Put("Mux", kMultiplexer);
        ini.Put("FileWriter", "File writer");
        // The encoder's sections, so that a scheduled recording of this preset encodes the same.
        std::string swm = SwmText(StoredEncoderValues(), Settings.videoSource, g.videoWidth, g.videoHeight,
                                  Settings.audioSource);
        // Takes just the middle of the encoder text, as this file already has its own VIDEO, AUDIO
        // and OTHER sections.
        size_t at = swm.find("[MPEG]");
        size_t end = swm.find("[OTHER]");
        // Must stay the last addition: the pasted text ends inside the multiplexer section, and a
        // key put after it would land there instead of in OTHER.
        if (at != std::string::npos) ini.text += "\r\n" + swm.substr(at, end - at);
    }
    return ReplaceFileText(file, ini.text);
}
