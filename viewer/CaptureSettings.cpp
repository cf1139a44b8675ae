/*
 * Moves capture settings between three forms: the group of strings and numbers, the fixed-layout
 * blocks a plug-in exchanges, and preset files. The Fill functions turn a group into blocks and
 * the Store functions turn blocks back. ApplyCaptureSettings reads what the plug-in has, sets the
 * wanted blocks, rebuilds the graph if something relevant changed, and reads again to learn what
 * was accepted. The shared CaptureGroup is both its source and its destination when the caller
 * passes no record.
 */
#include "CaptureSettings.h"

#include "AppState.h"
#include "PluginTable.h"

#include <objbase.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Written by ApplyCapturePreset, and by ApplyCaptureSettings when the plug-in settles on other
// values than those asked for. Reading a preset file leaves it alone.
DirectShowCaptureGroup CaptureGroup;

namespace {

void CopyName(char (&to)[256], const std::string &from)
{
    // Names over 255 characters are cut, and the result is terminated in either case. Bytes behind
    // the terminator are not touched, so the callers clear the block first.
    snprintf(to, sizeof to, "%s", from.c_str());
}

std::string NameOf(const char (&from)[256])
{
    // The bounded length keeps the read inside the array when a plug-in fills all 256 bytes
    // without a terminator.
    return std::string(from, strnlen(from, sizeof from));
}

GUID GuidFromText(const std::string &text)
{
    // Empty, overlong or malformed text gives the all-zero GUID, which StoreVideoCaptureSettings
    // turns back into empty text. The usual 38-character form with braces fits the 64-character
    // buffer.
    GUID guid{};
    wchar_t wide[64] = L"";
    if (text.empty() ||
        !MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, int(sizeof wide / sizeof wide[0])) ||
        FAILED(CLSIDFromString(wide, &guid)))
        return GUID{};
    return guid;
}

// The array parameter must have exactly sizeof(T) bytes, so a block whose size no longer matches
// its structure fails to compile. Copying avoids the alignment and aliasing trouble of a pointer
// cast.
template <typename T> T BlockFrom(const uint8_t (&bytes)[sizeof(T)])
{
    T block;
    memcpy(&block, bytes, sizeof block);
    return block;
}

}  // namespace

GuidText::GuidText(const GUID &g) : guid(g)
{
    // The text stays empty if the conversion to a string fails.
    text[0] = 0;
    LPOLESTR wide = nullptr;
    if (SUCCEEDED(StringFromCLSID(g, &wide)) && wide) {
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        // StringFromCLSID allocates the string and leaves freeing it to the caller.
        CoTaskMemFree(wide);
    }
}

void FillVideoCaptureSettings(VideoCaptureSettings *block, const DirectShowCaptureGroup &group)
{
    // Clearing everything gives the name arrays zero tails. VideoSettingsDiffer compares all 256
    // bytes, so leftovers behind a short name would count as a difference.
    memset(block, 0, sizeof *block);
    CopyName(block->device, group.videoSource);
    block->deviceValid = 1;
    block->subtype = GuidFromText(group.videoFormatSubtype);
    block->subtypeValid = 0;  // carried, not requested
    CopyName(block->compressor, group.videoCodec);
    block->compressorValid = 1;
    block->width = group.videoWidth;
    block->widthValid = 1;
    block->height = group.videoHeight;
    block->heightValid = 1;
    // Empty or non-numeric text becomes 0.0, which VideoSettingsDiffer ignores as long as
    // useFrameRate is off.
    block->frameRate = atof(group.videoFps.c_str());
    block->frameRateValid = 1;
    block->useFrameRate = group.useFrameRate;
    block->useFrameRateValid = 1;
    // masterStream 0 makes video the master and 1 makes audio the master; with -1, the preset
    // default, neither block claims it.
    block->videoMaster = group.masterStream == 0 ? 1 : 0;
    block->videoMasterValid = 1;
}

void FillAudioCaptureSettings(AudioCaptureSettings *block, const DirectShowCaptureGroup &group)
{
    // AudioSettingsDiffer also compares whole name arrays, and the format member, which is not
    // filled here, has to be zero rather than random.
    memset(block, 0, sizeof *block);
    CopyName(block->device, group.audioSource);
    block->deviceValid = 1;
    CopyName(block->compressor, group.audioCodec);
    block->compressorValid = 1;
    block->frequency = group.audioFrequency;
    block->channels = group.audioChannel;
    block->bits = group.audioBits;
    block->bytesPerSecond = group.audioBps;
    block->codecFrequency = group.audioCodecFrequency;
    block->codecBits = group.audioCodecBits;
    block->codecChannels = group.audioCodecChannel;
    block->codecBytesPerSecond = group.audioCodecBps;
    block->captureAudio = group.captureAudio;
    block->audioMaster = group.masterStream == 1 ? 1 : 0;
    // Each numeric item has its own valid flag; a new item needs its flag in this list too.
    for (int32_t *valid :
         {&block->frequencyValid, &block->bitsValid, &block->channelsValid,
          &block->bytesPerSecondValid, &block->codecFrequencyValid, &block->codecBitsValid,
          &block->codecChannelsValid, &block->codecBytesPerSecondValid, &block->captureAudioValid,
          &block->audioMasterValid})
        *valid = 1;
}

void StoreVideoCaptureSettings(const VideoCaptureSettings &block, DirectShowCaptureGroup *group)
{
    group->videoSource = NameOf(block.device);
    group->videoFormatSubtype = block.subtype == GUID{} ? "" : GuidText(block.subtype).text;
    group->videoCodec = NameOf(block.compressor);
    group->videoWidth = block.width;
    group->videoHeight = block.height;
    char fps[64];
    // Three decimals are kept: 29.97 becomes "29.970" and 5 becomes " 5.000", whose leading space
    // atof skips when the group is turned into a block again. The rounding error, at most 0.0005,
    // can exceed the 0.0001 tolerance of VideoSettingsDiffer for rates with more decimals.
    snprintf(fps, sizeof fps, "%6.3f", block.frameRate);
    group->videoFps = fps;
    group->useFrameRate = block.useFrameRate;
    group->masterStream = block.videoMaster ? 0 : 1;
}

void StoreAudioCaptureSettings(const AudioCaptureSettings &block, DirectShowCaptureGroup *group)
{
    group->audioSource = NameOf(block.device);
    group->audioCodec = NameOf(block.compressor);
    group->audioFrequency = block.frequency;
    group->audioChannel = block.channels;
    group->audioBits = block.bits;
    group->audioBps = block.bytesPerSecond;
    group->audioCodecFrequency = block.codecFrequency;
    group->audioCodecBits = block.codecBits;
    group->audioCodecChannel = block.codecChannels;
    group->audioCodecBps = block.codecBytesPerSecond;
    group->captureAudio = block.captureAudio;
    // StoreVideoCaptureSettings sets this member as well. Callers here store audio second, so the
    // audio block's flag decides.
    group->masterStream = block.audioMaster ? 1 : 0;
}

bool ApplyCapturePreset(const VideoCaptureSettings &video, const AudioCaptureSettings &audio)
{
    // Only the shared group changes here; a plug-in gets the values when ApplyCaptureSettings next
    // runs without a record.
    StoreVideoCaptureSettings(video, &CaptureGroup);
    StoreAudioCaptureSettings(audio, &CaptureGroup);
    return true;
}

bool VideoSettingsDiffer(const VideoCaptureSettings &a, const VideoCaptureSettings &b)
{
    // The valid flags are left out, since they say what is requested and not what the setting is.
    if (memcmp(a.device, b.device, sizeof a.device) ||
        memcmp(a.compressor, b.compressor, sizeof a.compressor) || a.subtype != b.subtype ||
        a.width != b.width || a.height != b.height || a.useFrameRate != b.useFrameRate ||
        a.videoMaster != b.videoMaster)
        return true;
    // The rate matters only when it is in use, and a tolerance absorbs floating-point noise: 29.97
    // against 30 differs, 29.97 against 29.97001 does not.
    return a.useFrameRate && std::fabs(a.frameRate - b.frameRate) > 0.0001;
}

bool AudioSettingsDiffer(const AudioCaptureSettings &a, const AudioCaptureSettings &b)
{
    if (memcmp(a.device, b.device, sizeof a.device) ||
        memcmp(a.compressor, b.compressor, sizeof a.compressor) || a.format != b.format)
        return true;
    // The walk below treats the members from frequency to audioMaster as one run of 32-bit words,
    // value and flag in turn. Reordering them, or adding one of another size, breaks the
    // comparison.
    const int32_t *x = &a.frequency, *y = &b.frequency;
    // The numeric items from offset 540 to 612, every second word (the valid flags between).
    const int last = int(offsetof(AudioCaptureSettings, audioMaster) -
                         offsetof(AudioCaptureSettings, frequency)) /
                     4;
    // The span is (612 - 540) / 4 = 18, so i takes 0, 2 and so on up to 18: ten values. The <= is
    // what includes audioMaster.
    for (int i = 0; i <= last; i += 2)
        if (x[i] != y[i]) return true;
    return false;
}

SoftwareEncoderConfig DefaultEncoderConfig()
{
    SoftwareEncoderConfig config{};
    // Positions follow the word numbers in kEncoderKeys: 320 by 240 in words 0 and 1, bit rate
    // 3000 in word 2, sampling frequency 48000 in word 13. Words 22 to 28 have no key there, so a
    // parameter file cannot change them.
    const int32_t words[29] = {320, 240, 3000, 1,    15, 3, 8, 8, 2, 1, 4, 2, 2, 48000, 224,
                               0,   75,  2048, 1,    0,  0, 1, 0, 0, 0, 0, 1, 0, 0};
    memcpy(config.words, words, sizeof words);
    return config;
}

namespace {
// The encoder sections of a parameter file: section, key, word of the encoder block.
struct EncoderKey {
    const char *section, *key;
    int word;
};
const char kVideoEncoder[] = "Ivarel MPEG Video Encoder", kAudioEncoder[] = "Ivarel MPEG Audio Encoder",
           kMultiplexer[] = "Ivarel Multiplexer";
// ReadEncoderPreset stores by the word member, not by the position in this table, so the order is
// free but each number must match the plug-in's block layout.
const EncoderKey kEncoderKeys[22] = {
    {kVideoEncoder, "VideoWidth", 0},          {kVideoEncoder, "VideoHeight", 1},
    {kVideoEncoder, "VideoBitRate", 2},        {kVideoEncoder, "VideoSeqHdr", 3},
    {kVideoEncoder, "VideoGOPSize", 4},        {kVideoEncoder, "VideoSubGOPSize", 5},
    {kVideoEncoder, "VideoMotionVectorH", 6},  {kVideoEncoder, "VideoMotionVectorV", 7},
    {kVideoEncoder, "VideoFormat", 8},         {kVideoEncoder, "VideoMPEG2", 9},
    {kVideoEncoder, "VideoFrameRate", 10},     {kVideoEncoder, "VideoAspectRate", 11},
    {kAudioEncoder, "MPEGAudioSystemLayer", 12}, {kAudioEncoder, "MPEGAudioSamplingFreq", 13},
    {kAudioEncoder, "MPEGAudioBitRate", 14},   {kAudioEncoder, "MPEGAudioSystemMode", 15},
    {kAudioEncoder, "MPEGAudioQuality", 16},   {kMultiplexer, "MuxPackSize", 17},
    {kMultiplexer, "MuxPacketsPerPack", 18},   {kMultiplexer, "MuxAddPadPacket", 19},
    {kMultiplexer, "MuxFixedPack", 20},        {kMultiplexer, "MuxMpeg2Mode", 21},
};

// Values are cut at 299 characters. The profile functions look for a file name without a folder in
// the Windows folder, so callers need to pass a full path.
std::string ProfileText(const char *file, const char *section, const char *key, const char *def)
{
    char text[300] = "";
    GetPrivateProfileStringA(section, key, def, text, sizeof text, file);
    return text;
}

int ProfileInt(const char *file, const char *section, const char *key, int def)
{
    // The API returns an unsigned number; the cast brings a default such as -1 for MasterStream
    // back as negative.
    return int(GetPrivateProfileIntA(section, key, def, file));
}
}  // namespace

DirectShowCaptureGroup ReadPresetCaptureGroup(const char *file)
{
    // Each missing key takes its default, so an empty file still gives a complete group. The audio
    // defaults agree with each other: 44100 samples of 2 channels at 2 bytes make 176400 bytes per
    // second.
    DirectShowCaptureGroup group;
    group.videoSource = ProfileText(file, "VIDEO", "Source", "KOV Capture");
    group.videoWidth = ProfileInt(file, "VIDEO", "Width", 640);
    group.videoHeight = ProfileInt(file, "VIDEO", "Height", 480);
    group.videoCodec = ProfileText(file, "VIDEO", "Codec", "");
    group.videoFormatSubtype = ProfileText(file, "VIDEO", "FormatSubtype", "");
    group.useFrameRate = ProfileInt(file, "VIDEO", "UseFrameRate", 0);
    group.videoFps = ProfileText(file, "VIDEO", "FrameRate", "");
    group.captureAudio = ProfileInt(file, "AUDIO", "CaptureAudio", 1);
    group.audioSource = ProfileText(file, "AUDIO", "Source", "KOV Audio(HALYARD ONLY)");
    group.audioCodec = ProfileText(file, "AUDIO", "Codec", "");
    group.audioFrequency = ProfileInt(file, "AUDIO", "Frequency", 44100);
    group.audioBits = ProfileInt(file, "AUDIO", "Bitrate", 16);
    group.audioChannel = ProfileInt(file, "AUDIO", "Channel", 2);
    group.audioBps = ProfileInt(file, "AUDIO", "BPS", 176400);
    group.audioCodecFrequency = ProfileInt(file, "AUDIO", "CodecFrequency", 44100);
    group.audioCodecBits = ProfileInt(file, "AUDIO", "CodecBitrate", 16);
    group.audioCodecChannel = ProfileInt(file, "AUDIO", "CodecChannel", 2);
    group.audioCodecBps = ProfileInt(file, "AUDIO", "CodecBPS", 176400);
    group.masterStream = ProfileInt(file, "OTHER", "MasterStream", -1);
    return group;
}

bool ReadEncoderPreset(const char *file, CaptureSettingsRecord *record, SoftwareEncoderConfig *encoder)
{
    // Tested first because the profile functions do not fail on a missing file: they return the
    // defaults, which would look like a preset that was read.
    if (!file || !file[0] || GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) return false;
    // A file without a version key gets the expected version as default and passes. A different
    // version is refused before either output is touched.
    if (ProfileText(file, "INFORMATION", "Version", kPresetVersion) != kPresetVersion) {
        ViewerLog("%s: the settings file's version differs", file);
        return false;
    }
    if (encoder)
        for (const EncoderKey &k : kEncoderKeys)
            encoder->words[k.word] = ProfileInt(file, k.section, k.key, encoder->words[k.word]);
    // Either output may be null, which lets a caller read just the encoder part or just the
    // capture part.
    if (!record) return true;
    DirectShowCaptureGroup group = ReadPresetCaptureGroup(file);
    FillVideoCaptureSettings(&record->video, group);
    FillAudioCaptureSettings(&record->audio, group);
    return true;
}

bool IsSoftwareEncoderRecord(const CaptureSettingsRecord &record)
{
    // Both names must match exactly; one of the two encoders alone does not make a software
    // encoder record.
    return NameOf(record.video.compressor) == kVideoEncoder &&
           NameOf(record.audio.compressor) == kAudioEncoder;
}

bool IsOverlayUnusableWidth(int width)
{
    // 480 and 720 are multiples of 240 and count as unusable, as do 560 and widths below 240; 320
    // and 640 do not.
    return width < 240 || width % 240 == 0 || width == 560;
}

int ApplyCaptureSettings(CPluginEntryTable *plugin, HWND owner, CaptureSettingsRecord *record,
                         const SoftwareEncoderConfig *encoder)
{
    // The result is 1 on every path, so it does not tell the caller whether settings were
    // accepted; the record, or CaptureGroup, does.
    if (!plugin) return 1;
    bool encoderChanged = false;
    if (encoder) {
        // Stands in when the plug-in cannot report its configuration, so the comparison below is
        // then made against the defaults.
        SoftwareEncoderConfig current = DefaultEncoderConfig();
        BlfEncoderConfigBlock bytes;
        if (plugin->IV_GetConfig && plugin->IV_GetConfig(&bytes))
            current = BlockFrom<SoftwareEncoderConfig>(bytes.bytes);
        BlfEncoderConfigBlock wanted;
        memcpy(wanted.bytes, encoder, sizeof wanted.bytes);
        if (plugin->IV_SetConfig) plugin->IV_SetConfig(wanted);
        // Of the encoder words, only width, height and frame rate (0, 1 and 10) call for a
        // rebuild. A new bit rate, for instance, is passed on by IV_SetConfig without one.
        encoderChanged = current.words[0] != encoder->words[0] ||
                         current.words[1] != encoder->words[1] ||
                         current.words[10] != encoder->words[10];
    }
    CaptureSettingsRecord wanted;
    if (record) {
        wanted = *record;
    } else {
        FillVideoCaptureSettings(&wanted.video, CaptureGroup);
        FillAudioCaptureSettings(&wanted.audio, CaptureGroup);
    }
    CaptureSettingsRecord before;
    // Gives both blocks defined contents for when a read fails; such a failure is then handled
    // through the read flags, not by comparing these defaults.
    FillVideoCaptureSettings(&before.video, DirectShowCaptureGroup());
    FillAudioCaptureSettings(&before.audio, DirectShowCaptureGroup());
    // A plug-in may fill only part of a block (16 bits of the audio one): what it leaves holds
    // the wanted values, so only what it reports is compared, never stack garbage.
    BlfVideoSettingBlock videoBytes;
    BlfAudioSettingBlock audioBytes;
    memcpy(videoBytes.bytes, &wanted.video, sizeof videoBytes.bytes);
    memcpy(audioBytes.bytes, &wanted.audio, sizeof audioBytes.bytes);
    bool videoRead = plugin->DS_GetVideoSetting && plugin->DS_GetVideoSetting(&videoBytes);
    bool audioRead = plugin->DS_GetAudioSetting && plugin->DS_GetAudioSetting(&audioBytes);
    if (videoRead) before.video = BlockFrom<VideoCaptureSettings>(videoBytes.bytes);
    if (audioRead) before.audio = BlockFrom<AudioCaptureSettings>(audioBytes.bytes);
    // If either block could not be read, the plug-in's present settings are unknown and count as
    // different, so the graph is rebuilt.
    bool differed = (videoRead && VideoSettingsDiffer(before.video, wanted.video)) ||
                    (audioRead && AudioSettingsDiffer(before.audio, wanted.audio)) ||
                    !videoRead || !audioRead;
    // The reads above overwrote these buffers with the present settings. Without the second copy
    // the old values would be set again.
    memcpy(videoBytes.bytes, &wanted.video, sizeof videoBytes.bytes);
    memcpy(audioBytes.bytes, &wanted.audio, sizeof audioBytes.bytes);
    if (plugin->DS_SetVideoSetting) plugin->DS_SetVideoSetting(videoBytes);
    if (plugin->DS_SetAudioSetting) plugin->DS_SetAudioSetting(audioBytes);

    if (differed || encoderChanged) {
        // The video window is restored before the graph is rebuilt and subclassed again
        // afterwards. Unchanged settings skip all of this, so applying them twice does not disturb
        // a running picture.
        plugin->RestoreVideoWindow();
        if (plugin->BLF_RebuildGraph) plugin->BLF_RebuildGraph();
        if (Viewer.videoWindow) plugin->SubclassVideoWindow(Viewer.videoWindow);
    }

    // Starts as the wanted values, so a plug-in that cannot be read back counts as having accepted
    // them.
    CaptureSettingsRecord after = wanted;
    memcpy(videoBytes.bytes, &wanted.video, sizeof videoBytes.bytes);
    memcpy(audioBytes.bytes, &wanted.audio, sizeof audioBytes.bytes);
    if (plugin->DS_GetVideoSetting && plugin->DS_GetVideoSetting(&videoBytes))
        after.video = BlockFrom<VideoCaptureSettings>(videoBytes.bytes);
    if (plugin->DS_GetAudioSetting && plugin->DS_GetAudioSetting(&audioBytes))
        after.audio = BlockFrom<AudioCaptureSettings>(audioBytes.bytes);
    bool stillDiffers = VideoSettingsDiffer(after.video, wanted.video) ||
                        AudioSettingsDiffer(after.audio, wanted.audio);
    // Compares the size before and after only when the first read worked; otherwise before holds
    // mere defaults.
    bool resized = videoRead && (after.video.width != before.video.width ||
                                 after.video.height != before.video.height);
    int width = wanted.video.width;
    // The plug-in may settle on other values, and the caller's copy then follows it. If 720 was
    // wanted and 640 is reported, the record gets 640 and the overlay check below uses 640, so no
    // warning appears.
    if (stillDiffers) {
        if (record) {
            *record = after;
        } else {
            StoreVideoCaptureSettings(after.video, &CaptureGroup);
            StoreAudioCaptureSettings(after.audio, &CaptureGroup);
        }
        width = after.video.width;
    }
    // The warning needs an owner window and an actual change, so applying the same settings again
    // does not repeat it.
    if (owner && IsOverlayUnusableWidth(width) && (differed || encoderChanged || resized))
        ShowWarningMessage(owner,
                    "With the specification of Windows, a screen overlay cannot be used by this "
                    "resolution setting. Therefore, the load to CPU may become remarkably high.");
    return 1;
}
