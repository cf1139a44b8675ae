/*
 * Turns a schedule parameter file into a ScheduleRecord and back, going through an ini document of
 * sections and keys. Reading clears the record, fills both encoder sets from presets, then
 * overlays the card or software set if the format type selects it. Writing sets the common keys
 * first and then those of the chosen task or format. The card set is stored as small list codes
 * that the read and write functions translate in opposite directions, so a change to one mapping
 * needs the matching change in the other. The software set is an array indexed by SoftwareField,
 * and the parallel tables here depend on that order.
 */
#include "record.h"
#include <cstdio>
#include <cstring>
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {
namespace {

// Indexed by SoftwareField, so a new field needs its name at the same position here and its value
// at the same position in both default tables below. A shift by one would store each later value
// under its neighbour's key.
const char *const kSoftwareKeys[kSoftwareFieldCount] = {"ParamTypeIV",
                                                        "VideoAspectRatio",
                                                        "VideoBitRate",
                                                        "VideoBitRateMode",
                                                        "VideoFormat",
                                                        "VideoFrameRate",
                                                        "VideoGOPSize",
                                                        "VideoMotionVectorH",
                                                        "VideoMotionVectorV",
                                                        "VideoMPEG2",
                                                        "VideoPeakBitRate",
                                                        "VideoSeqHdr",
                                                        "VideoSubGOPSize",
                                                        "VideoTopLine",
                                                        "VideoVbvBufferSize",
                                                        "MPEGAudioBitRate",
                                                        "MPEGAudioQuality",
                                                        "MPEGAudioRealtimeEncode",
                                                        "MPEGAudioSamplingFreq",
                                                        "MPEGAudioSystemLayer",
                                                        "MPEGAudioSystemMode",
                                                        "MuxAddPadPacket",
                                                        "MuxFixedPack",
                                                        "MuxMpeg2Mode",
                                                        "MuxPacketsPerPack",
                                                        "MuxPackSize",
                                                        "MuxRealtimeEncode",
                                                        "VideoWidth",
                                                        "VideoHeight",
                                                        "VideoStream",
                                                        "AudioStream"};

const char kVideoCodec[] = "Ivarel MPEG Video Encoder";
const char kAudioCodec[] = "Ivarel MPEG Audio Encoder";
const char kMux[] = "Ivarel Multiplexer";

// Section that holds a software key in the file; AudioStream is read from [AUDIO].
const char *SoftwareSection(int field, bool reading)
{
    // The range tests below rely on the enum order. Width, height and VideoStream come after the
    // mux block in the enum, so they match no range and end in the video codec section with the
    // other Video keys.
    if (field == kParamTypeIV) return "TV";
    if (field == kAudioStream) return reading ? "AUDIO" : kAudioCodec;
    if (field >= kMPEGAudioBitRate && field <= kMPEGAudioSystemMode) return kAudioCodec;
    if (field >= kMuxAddPadPacket && field <= kMuxRealtimeEncode) return kMux;
    return kVideoCodec;
}

// Values for keys absent from the file, in SoftwareField order: index 2 is the video bit rate
// 6400, and indexes 27 and 28 are the size 640 x 480.
const int kSoftwareFileDefaults[kSoftwareFieldCount] = {
    0,  2, 6400,  1, 2, 4, 15, 4, 4, 1,    9800, 1,   3,   2, 112, 224,
    75, 1, 48000, 2, 0, 1, 0,  1, 1, 2048, 1,    640, 480, 1, 1};

void GetText(const CIniDocument &doc, const char *section, const char *key, char *out, size_t size)
{
    doc.GetString(section, key, "", out, size);
}

// Taking long long lets signed and unsigned 32-bit fields share one helper: -1 stays "-1" and
// 4000000000 does not turn negative. The longest 64-bit number has 20 characters with its sign, so
// 32 bytes hold it.
void SetNumber(CIniDocument *doc, const char *section, const char *key, long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    doc->SetString(section, key, text);
}

// A code outside the known list leaves its field as it was, so the caller must pass a set that
// already holds a preset or defaults. A missing key is different: it takes the default given in
// the GetInt call, not the preset's value.
void ReadCardKeys(const CIniDocument &d, CardEncoderSet *c)
{
    c->paramType = d.GetInt("TV", "ParamType", 0);
    // Kind packs two facts: 0 and 1 are MPEG-1, 2 and 3 are MPEG-2, and 4 is MPEG-1 with videoCd
    // set. Within each pair the odd number matters for Stream 2 below.
    int kind = d.GetInt("MPEG", "Kind", 2);
    switch (kind) {
    case 0:
    case 1: c->mpegVersion = 1; break;
    case 2:
    case 3: c->mpegVersion = 2; break;
    case 4: c->mpegVersion = 1, c->videoCd = 1; break;
    default: break;
    }
    switch (d.GetInt("MPEG", "Stream", 2)) {
    case 0: c->stream = 1; break;
    case 1: c->stream = 2; break;
    // Stream 2 is resolved through Kind: even kinds give 16, odd kinds give 3. Kind 3 with Stream
    // 2 therefore becomes mpegVersion 2 and stream 3, which is written back as the same pair.
    case 2:
        if (kind == 0 || kind == 2 || kind == 4)
            c->stream = 16;
        else if (kind == 1 || kind == 3)
            c->stream = 3;
        break;
    default: break;
    }
    switch (d.GetInt("VIDEO", "Profile", 0)) {
    case 0: c->profile = 72; break;
    case 1: c->profile = 74; break;
    case 2: c->profile = 88; break;
    default: break;
    }
    // Frame geometry is worked out from Size and Standard, so the values of an earlier preset are
    // cleared first.
    c->width = 720, c->offsetX = 0, c->offset2 = 0, c->width704 = 0;
    switch (d.GetInt("VIDEO", "Size", 0)) {
    // The file's order differs from sizeCode: 1 means half width (code 2) and 2 means half both
    // ways (code 1). Size 3 is a full frame narrowed to 704, where offsetX 8 is half of the 16
    // columns dropped from 720.
    case 0: c->sizeCode = 0; break;
    case 1: c->sizeCode = 2; break;
    case 2: c->sizeCode = 1; break;
    case 3: c->sizeCode = 0, c->width = 704, c->offsetX = 8, c->width704 = 1; break;
    default: break;
    }
    switch (d.GetInt("VIDEO", "Standard", 0)) {
    case 0: c->height = 480, c->standard = 0; break;
    case 1: c->height = 576, c->standard = 1; break;
    default: break;
    }
    // Must follow the Standard switch, because it halves the height chosen there: 480 becomes 240
    // and 576 becomes 288. Half width leaves the height alone.
    if (c->sizeCode == 1)
        c->height /= 2, c->width = 352, c->offsetX = 4;
    else if (c->sizeCode == 2)
        c->width = 352, c->offsetX = 4;
    // Integer division rounds the rate down to a multiple of 400: 5000100 becomes 5000000, while
    // 1150000 is unchanged.
    c->videoBitrate = d.GetInt("VIDEO", "Bitrate", 5000000) / 400 * 400;
    int mode = d.GetInt("VIDEO", "BitrateMode", 0);
    if (mode == 0 || mode == 1) c->vbr = mode;
    int gop = d.GetInt("VIDEO", "GOPPattern", 1);
    if (gop == 0 || gop == 1) c->gopPattern = gop;
    int interval = d.GetInt("VIDEO", "PictureInterval", 3);
    // Clamped as an int before the cast to 16 bits. A value of -1 becomes 1 here, where a bare
    // cast would give 65535. The picture count below is limited to 1 to 30 in the same way.
    c->pictureInterval = (uint16_t)(interval < 1 ? 1 : interval > 3 ? 3 : interval);
    int count = d.GetInt("VIDEO", "PictureCount", 15);
    c->pictureCount = (uint16_t)(count < 1 ? 1 : count > 30 ? 30 : count);
    c->bitrateMax = (uint32_t)d.GetInt("VIDEO", "BitrateMax", 5000000);
    c->gopClosed = (uint32_t)d.GetInt("VIDEO", "GOPClosed", 0);
    c->gopComplete = (uint32_t)d.GetInt("VIDEO", "GOPComplete", 0);
    switch (d.GetInt("VIDEO", "AspectRatio", 0)) {
    case 0: c->aspect = 2; break;
    case 1: c->aspect = 3; break;
    default: break;
    }
    if (d.GetInt("OPTION", "Vantrel", 0)) c->vantrel = 1;
    c->volume = (uint32_t)d.GetInt("INPUT", "Volume", 0);
    c->samplingRate = (uint32_t)d.GetInt("AUDIO", "SamplingRate", 48000);
    switch (d.GetInt("AUDIO", "Format", 0)) {
    case 0: c->layer = 2, c->audioFormat = 0; break;
    case 1: c->layer = 2, c->audioFormat = 2; break;
    default: break;
    }
    c->protection = (uint32_t)d.GetInt("AUDIO", "Protection", 0);
    c->audioBitrate = (uint32_t)d.GetInt("AUDIO", "Bitrate", 224000);
    // Channel codes 1 and 3 change places on the way in, while 0 and 2 map to themselves.
    // WriteCardEncoderKeys makes the same swap on the way out.
    switch (d.GetInt("AUDIO", "Channel", 0)) {
    case 0: c->channelMode = 0; break;
    case 1: c->channelMode = 3; break;
    case 2: c->channelMode = 2; break;
    case 3: c->channelMode = 1; break;
    default: break;
    }
    c->further = 0;
    c->copyright = (uint32_t)d.GetInt("AUDIO", "Copyright", 0);
    c->original = (uint32_t)d.GetInt("AUDIO", "Original", 0);
    switch (d.GetInt("AUDIO", "Emphasis", 0)) {
    case 0: c->emphasis = 0; break;
    case 1: c->emphasis = 1; break;
    // Emphasis values skip 2: file code 2 stands for value 3.
    case 2: c->emphasis = 3; break;
    default: break;
    }
}

void ReadSoftwareKeys(const CIniDocument &d, SoftwareEncoderSet *s)
{
    // Every slot is assigned, so nothing of an earlier preset survives. After preset 18, whose bit
    // rate is 3000, a file without VideoBitRate still gives 6400 from the defaults table.
    for (int i = 0; i < kSoftwareFieldCount; ++i)
        s->v[i] = d.GetInt(SoftwareSection(i, true), kSoftwareKeys[i], kSoftwareFileDefaults[i]);
}

}  // namespace

std::string ApplicationFolder()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", KEY_READ, false);
    char path[MAX_PATH] = {};
    key.GetString("", "Path", path, sizeof path, "");
    // Tested before the backslash is added, so that a missing path comes back as an empty string
    // and not as a bare folder separator.
    if (!*path) return "";
    AddTrailingBackslash(path, sizeof path);
    return path;
}

// The name is joined to a folder path by WriteGeneralKeys, so separators and drive colons are
// refused. Two dots are refused anywhere, even inside a name such as "a..ini". Null and empty
// names give false.
bool IsPlainPresetName(const char *name)
{
    if (!name || !*name) return false;
    if (strstr(name, "..") || strpbrk(name, "\\/:")) return false;
    return true;
}

// Begins from the struct defaults, so nothing of the old set remains. A preset outside 1 to 6
// keeps its number in paramType but gets only those defaults.
void ResetCardPreset(CardEncoderSet *c, int preset, int flag)
{
    *c = CardEncoderSet();
    c->paramType = preset;
    c->bitrateMax = 8000000;
    (void)flag;
    struct Row {
        int version, size, flag704, rate, max, vantrel, vcd, sampling;
    };
    // Row n holds preset n + 1, with members in the order of Row. Preset 6 is MPEG-1, half size
    // both ways, 1150000 bit/s, videoCd set and 44100 Hz. The rows carry the size code and the 704
    // flag only; width, height and offsets stay at their defaults until ReadCardKeys derives them.
    static const Row rows[] = {
        {2, 0, 1, 8000000, 8000000, 1, 0, 48000}, {2, 0, 1, 5000000, 5000000, 1, 0, 48000},
        {2, 2, 0, 3000000, 3000000, 0, 0, 48000}, {2, 1, 0, 2000000, 2000000, 0, 0, 48000},
        {1, 1, 0, 1500000, 1500000, 0, 0, 48000}, {1, 1, 0, 1150000, 1150000, 0, 1, 44100}};
    // This range check has to come before the table is indexed with preset - 1.
    if (preset < 1 || preset > 6) return;
    const Row &r = rows[preset - 1];
    c->mpegVersion = r.version;
    c->sizeCode = r.size;
    c->width704 = (uint32_t)r.flag704;
    c->videoBitrate = r.rate;
    c->bitrateMax = (uint32_t)r.max;
    c->vantrel = (uint32_t)r.vantrel;
    c->videoCd = r.vcd;
    c->samplingRate = (uint32_t)r.sampling;
}

// Unlike ResetCardPreset, a number outside 12 to 18 changes only kParamTypeIV and leaves every
// other field as the caller had it.
void ResetSoftwarePreset(SoftwareEncoderSet *s, int preset)
{
    s->v[kParamTypeIV] = preset;
    if (preset < 12 || preset > 18) return;
    // Holds the same values as kSoftwareFileDefaults at present, but serves as the starting point
    // of presets and not as the fallback for missing keys.
    static const int base[kSoftwareFieldCount] = {
        0,  2, 6400,  1, 2, 4, 15, 4, 4, 1,    9800, 1,   3,   2, 112, 224,
        75, 1, 48000, 2, 0, 1, 0,  1, 1, 2048, 1,    640, 480, 1, 1};
    memcpy(s->v, base, sizeof base);
    // The copy has just overwritten this slot with the table's 0, so the preset number is stored a
    // second time.
    s->v[kParamTypeIV] = preset;
    int *v = s->v;
    // Each case lists only its differences from the base table. Preset 13 sets the width to 320
    // and keeps the height of 480. Rates here are in kbit/s, whereas the card set uses bit/s: 1150
    // here against 1150000 there.
    switch (preset) {
    case 12: v[kVideoBitRate] = 5000; break;
    case 13: v[kVideoBitRate] = 4000, v[kVideoWidth] = 320; break;
    case 14: v[kVideoBitRate] = 2000, v[kVideoWidth] = 320, v[kVideoHeight] = 240; break;
    case 15:
        // The MPEG-2 flag of the video and the mode of the multiplexer are separate fields, so an
        // MPEG-1 preset has to change both.
        v[kVideoBitRate] = 1500, v[kVideoWidth] = 320, v[kVideoHeight] = 240, v[kVideoMPEG2] = 0;
        v[kMuxMpeg2Mode] = 0;
        break;
    case 16:  // Video CD: 352 x 240 MPEG-1 at 1150 kbit/s, 44.1 kHz, 2324-byte packs
        v[kVideoBitRate] = 1150, v[kVideoWidth] = 352, v[kVideoHeight] = 240, v[kVideoMPEG2] = 0;
        v[kMuxMpeg2Mode] = 2, v[kMPEGAudioSamplingFreq] = 44100;
        v[kMuxFixedPack] = 1, v[kMuxPacketsPerPack] = 1, v[kMuxPackSize] = 2324;
        break;
    case 17:
        v[kVideoBitRate] = 2200, v[kVideoWidth] = 480, v[kVideoHeight] = 480, v[kMuxMpeg2Mode] = 3;
        v[kVideoMotionVectorH] = 8, v[kVideoMotionVectorV] = 8, v[kMPEGAudioSamplingFreq] = 44100;
        v[kMuxFixedPack] = 1, v[kMuxPacketsPerPack] = 1, v[kMuxPackSize] = 2324;
        break;
    case 18: v[kVideoBitRate] = 3000, v[kVideoWidth] = 320, v[kVideoHeight] = 240; break;
    default: break;
    }
}

// Gives callers the card half without a whole record. Fields with unknown codes keep their old
// contents, so reset the set first.
void ReadCardEncoderKeys(const CIniDocument &doc, CardEncoderSet *set)
{
    ReadCardKeys(doc, set);
}

// Needs no prepared set, since each field is replaced by the file's value or its default.
void ReadSoftwareEncoderKeys(const CIniDocument &doc, SoftwareEncoderSet *set)
{
    ReadSoftwareKeys(doc, set);
}

// The record is cleared before path is used, so path must not point into the record itself, for
// example at its own path member. A null path gives a record built from defaults. Dates, repeat
// settings, lead time, overlay and mute are not among the keys read, so they end at their struct
// defaults.
void ReadParameterFile(ScheduleRecord *r, const char *path)
{
    *r = ScheduleRecord();
    CopyText(r->path, sizeof r->path, path ? path : "");
    CIniDocument d;
    // The result of the load is not passed on, and the function returns nothing, so a caller that
    // must tell a missing file from one full of defaults has to check that itself.
    if (path) d.Load(path);
    GetText(d, "TV", "job_name", r->jobName, sizeof r->jobName);
    r->duration = (uint32_t)d.GetInt("TV", "Duration", 0);
    r->startHour = (uint16_t)d.GetInt("TV", "StartHour", 0);
    r->startMinute = (uint16_t)d.GetInt("TV", "StartMinute", 0);
    r->margin = (uint32_t)d.GetInt("TV", "Margin", 0);
    r->endMargin = (uint32_t)d.GetInt("TV", "EndMargin", 0);
    r->inputSourceType = (uint32_t)d.GetInt("TV", "InputSourceType", 2);
    r->channelNumber = d.GetInt("TV", "ChannelNumber", 1);
    // Channel numbers start at 1; zero and negative values from the file are raised to it.
    if (r->channelNumber < 1) r->channelNumber = 1;
    r->audioType = (uint32_t)d.GetInt("TV", "AudioType", 0);
    GetText(d, "TV", "ProgramTitle", r->programTitle, sizeof r->programTitle);
    GetText(d, "TV", "ChannelName", r->channelName, sizeof r->channelName);
    GetText(d, "TV", "CategoryName", r->categoryName, sizeof r->categoryName);
    r->mode = (uint32_t)d.GetInt("OUTPUT", "mode", 0);
    r->startNumber = (uint32_t)d.GetInt("OUTPUT", "StartNumber", 0);
    GetText(d, "OUTPUT", "mpeg", r->mpeg, sizeof r->mpeg);
    r->formatType = d.GetInt("OUTPUT", "FormatType", 2);
    r->taskType = (uint32_t)d.GetInt("GENERAL", "TaskType", 0);
    r->powerState = d.GetInt("GENERAL", "PowerState", -1);
    GetText(d, "OPTION", "AviPreset", r->aviPreset, sizeof r->aviPreset);
    GetText(d, "OPTION", "DVDVRDrive", r->dvdvrDrive, sizeof r->dvdvrDrive);
    r->dvdVideoRecording = (uint32_t)d.GetInt("VIDEO", "DVDVideoRecording", 0);
    // This is the same [VIDEO] Size key that the card set reads as its frame size code. Which
    // meaning applies depends on the task type, and WriteGeneralKeys writes only one of the two.
    r->dvdSize = (uint32_t)d.GetInt("VIDEO", "Size", 0);
    // Both halves get a preset whatever the format, so the half that the file does not describe
    // still holds usable values. It must precede ReadCardKeys, which leaves fields with unknown
    // codes untouched.
    ResetCardPreset(&r->card, 2, 0);
    ResetSoftwarePreset(&r->software, 18);
    if (r->formatType == 2)
        ReadCardKeys(d, &r->card);
    else if (r->formatType == 3)
        ReadSoftwareKeys(d, &r->software);
}

// Width, height and offsets are not stored. They are rebuilt on reading from Size and Standard, so
// a change made to those members alone is lost.
void WriteCardEncoderKeys(const ScheduleRecord &r, CIniDocument *d)
{
    const CardEncoderSet &c = r.card;
    SetNumber(d, "TV", "ParamType", c.paramType);
    // Rebuilds Kind from version, videoCd and stream. Version 2 with stream 16 gives 2, and with
    // any other stream gives 3. For version 1, videoCd wins over the stream and gives 4. An
    // unexpected version falls back to 2.
    int kind = 2;
    if (c.mpegVersion == 1)
        kind = c.videoCd ? 4 : c.stream != 16 ? 1 : 0;
    else if (c.mpegVersion == 2)
        kind = c.stream != 16 ? 3 : 2;
    SetNumber(d, "MPEG", "Kind", kind);
    // Streams 3 and 16 are both written as 2; the odd or even Kind tells them apart on reading.
    SetNumber(d, "MPEG", "Stream", c.stream == 1 ? 0 : c.stream == 2 ? 1 : 2);
    SetNumber(d, "VIDEO", "Profile", c.profile == 74 ? 1 : c.profile == 88 ? 2 : 0);
    // The 704 flag counts only for a full frame, where it selects 3. Codes 1 and 2 are swapped
    // back to the file's order.
    int size = 0;
    if (c.sizeCode == 0)
        size = c.width704 ? 3 : 0;
    else if (c.sizeCode == 1)
        size = 2;
    else if (c.sizeCode == 2)
        size = 1;
    SetNumber(d, "VIDEO", "Size", size);
    SetNumber(d, "VIDEO", "Standard", c.standard == 1 ? 1 : 0);
    SetNumber(d, "VIDEO", "Bitrate", c.videoBitrate);
    SetNumber(d, "VIDEO", "BitrateMode", c.vbr == 1 ? 1 : 0);
    SetNumber(d, "VIDEO", "GOPPattern", c.gopPattern ? 1 : 0);
    SetNumber(d, "VIDEO", "PictureInterval", c.pictureInterval);
    SetNumber(d, "VIDEO", "PictureCount", c.pictureCount);
    SetNumber(d, "VIDEO", "BitrateMax", c.bitrateMax);
    SetNumber(d, "VIDEO", "GOPClosed", c.gopClosed);
    SetNumber(d, "VIDEO", "GOPComplete", c.gopComplete);
    SetNumber(d, "VIDEO", "AspectRatio", c.aspect == 3 ? 1 : 0);
    SetNumber(d, "OPTION", "Vantrel", c.vantrel);
    if (c.volume)
        SetNumber(d, "INPUT", "Volume", c.volume);
    else
        d->SetString("INPUT", "Volume", "");
    SetNumber(d, "AUDIO", "SamplingRate", c.samplingRate);
    SetNumber(d, "AUDIO", "Format", c.audioFormat == 2 ? 1 : 0);
    SetNumber(d, "AUDIO", "Protection", c.protection);
    SetNumber(d, "AUDIO", "Bitrate", c.audioBitrate);
    int channel = c.channelMode == 1 ? 3 : c.channelMode == 2 ? 2 : c.channelMode == 3 ? 1 : 0;
    SetNumber(d, "AUDIO", "Channel", channel);
    SetNumber(d, "AUDIO", "Copyright", c.copyright);
    SetNumber(d, "AUDIO", "Original", c.original);
    SetNumber(d, "AUDIO", "Emphasis", c.emphasis == 1 ? 1 : c.emphasis == 3 ? 2 : 0);
}

void WriteSoftwareEncoderKeys(const ScheduleRecord &r, CIniDocument *d)
{
    const SoftwareEncoderSet &s = r.software;
    SetNumber(d, "TV", "ParamTypeIV", s.v[kParamTypeIV]);
    // The capture source names come from the current user's settings at the moment of writing, not
    // from the record, and ReadParameterFile does not load them. Saving the same record under
    // another account can therefore give different names.
    CRegistryKey ds(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\DS", KEY_READ,
                    false);
    char source[MAX_PATH];
    ds.GetString("", "VideoSource", source, sizeof source, "KOV Capture");
    // One buffer serves both names, so the video name has to be stored before the next read
    // overwrites it.
    d->SetString("VIDEO", "Source", source);
    ds.GetString("", "AudioSource", source, sizeof source, "KOV Audio(HALYARD ONLY)");
    d->SetString("AUDIO", "Source", source);
    d->SetString("VIDEO", "Codec", kVideoCodec);
    // Width and height are written here and again by the loop in the codec section.
    // ReadSoftwareKeys takes them from the codec section, so both copies must come from the same
    // fields.
    SetNumber(d, "VIDEO", "Width", s.v[kVideoWidth]);
    SetNumber(d, "VIDEO", "Height", s.v[kVideoHeight]);
    d->SetString("AUDIO", "Codec", kAudioCodec);
    d->SetString("OTHER", "Mux", kMux);
    // Starts after kParamTypeIV, which has already been written to [TV].
    for (int i = kParamTypeIV + 1; i < kSoftwareFieldCount; ++i)
        SetNumber(d, SoftwareSection(i, false), kSoftwareKeys[i], s.v[i]);
}

void WriteGeneralKeys(const ScheduleRecord &r, CIniDocument *d)
{
    SetNumber(d, "OUTPUT", "FormatType", r.formatType);
    SetNumber(d, "GENERAL", "TaskType", r.taskType);
    SetNumber(d, "GENERAL", "PowerState", r.powerState);
    // Returns before the encoder keys because WriteCardEncoderKeys would replace Size with its own
    // code. With task type 3, neither encoder set nor the AVI preset is written.
    if (r.taskType == 3) {
        SetNumber(d, "VIDEO", "DVDVideoRecording", r.dvdVideoRecording);
        d->SetString("OPTION", "DVDVRDrive", r.dvdvrDrive);
        SetNumber(d, "VIDEO", "Size", r.dvdSize);
        return;
    }
    // Only the half that matches the format is written. Changes to the other half stay in memory
    // and are gone when the file is read again.
    if (r.formatType == 2) {
        WriteCardEncoderKeys(r, d);
    } else if (r.formatType == 3) {
        WriteSoftwareEncoderKeys(r, d);
    } else if (r.formatType == 1 && r.aviPreset[0] && IsPlainPresetName(r.aviPreset)) {
        // Reached only with a plain, non-empty name; otherwise neither the name nor the preset's
        // keys are written.
        d->SetString("OPTION", "AviPreset", r.aviPreset);
        std::string preset = ApplicationFolder() + "Format\\" + r.aviPreset;
        CIniDocument p;
        // The document p only tests that the preset loads. Its keys are then taken from the raw
        // text, because the copy needs every key and not a known list of them.
        if (p.Load(preset.c_str())) {
            // Every key of the preset: read the file's lines as sections of key=value pairs.
            HANDLE h = CreateFileA(preset.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                std::string text;
                char buf[4096];
                DWORD got = 0;
                while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
                CloseHandle(h);
                std::string section;
                size_t pos = 0;
                while (pos < text.size()) {
                    // Either character ends a line, so a CR LF pair yields an extra empty line,
                    // which matches neither branch below. "[A]\r\nk=1" gives "[A]", an empty line
                    // and "k=1". A last line without a line end runs to the end of the text.
                    size_t end = text.find_first_of("\r\n", pos);
                    if (end == std::string::npos) end = text.size();
                    std::string line = text.substr(pos, end - pos);
                    pos = end + 1;
                    if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
                        section = line.substr(1, line.find(']') - 1);
                    } else if (!section.empty() && line.find('=') != std::string::npos &&
                               line.find('=') > 0) {
                        // Splits at the first equals sign, so "k=a=b" gives key "k" and value
                        // "a=b". Spaces are kept as they stand. Lines before the first section, or
                        // with nothing before the sign, are skipped.
                        d->SetString(section.c_str(), line.substr(0, line.find('=')).c_str(),
                                     line.substr(line.find('=') + 1).c_str());
                    }
                }
            }
        }
    }
}

bool WriteParameterFile(const ScheduleRecord &r, bool reload)
{
    CIniDocument d;
    // With reload, the document starts from the file at r.path, which lets keys unknown to the
    // record be carried along. Without it, the document holds only what is set below.
    if (reload) d.Load(r.path);
    d.SetString("TV", "job_name", r.jobName);
    SetNumber(&d, "TV", "Duration", r.duration);
    SetNumber(&d, "TV", "StartHour", r.startHour);
    SetNumber(&d, "TV", "StartMinute", r.startMinute);
    SetNumber(&d, "TV", "Margin", r.margin);
    SetNumber(&d, "TV", "EndMargin", r.endMargin);
    SetNumber(&d, "TV", "InputSourceType", r.inputSourceType);
    SetNumber(&d, "TV", "ChannelNumber", r.channelNumber);
    SetNumber(&d, "TV", "AudioType", r.audioType);
    d.SetString("TV", "ProgramTitle", r.programTitle);
    d.SetString("TV", "ChannelName", r.channelName);
    d.SetString("TV", "CategoryName", r.categoryName);
    SetNumber(&d, "OUTPUT", "mode", r.mode);
    SetNumber(&d, "OUTPUT", "StartNumber", r.startNumber);
    d.SetString("OUTPUT", "mpeg", r.mpeg);
    // Runs after the common keys, so a key copied from an AVI preset is set later than a record
    // key of the same section and name.
    WriteGeneralKeys(r, &d);
    return d.Save(r.path);
}

}  // namespace halvik
