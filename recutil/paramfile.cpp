/*
 * Reads and writes the schedule parameter file key by key through the Ini helpers, and keeps one
 * current encoder table in g_current. Most encoder readers fall back to that table, so their
 * results depend on what was loaded last. GetEncoderPreset with index 0 loads a file into the
 * table; WriteEncoderPreset and CopyEncoderKeys write encoder values out again. Picture settings
 * are built in layers, from built-in values over the registry to the file.
 */
#include "paramfile.h"
#include "inifile.h"
#include "libstate.h"
#include <cstdlib>
#include <cstring>

namespace brakel {

// The values are positional and must follow the field order of EncoderPreset. Row 0 only seeds and
// resets g_current; index 0 elsewhere means the live table, not this row.
static const EncoderPreset kPresets[kPresetCount] = {
    // stream kind | profile size rate rateMax mode gop N M complete closed aspect |
    // fs abitrate format channel emphasis protection original copyright | preview sameFolder
    {2, 2, 0, 0, 6000000, 6000000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 0, 0, 8000000, 8000000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 0, 0, 5000000, 5000000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 0, 1, 3000000, 3000000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 0, 2, 2000000, 2000000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 0, 0, 2, 1500000, 1500000, 0, 1, 15, 3, 0, 0, 0, 48000, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 4, 0, 2, 1150000, 1150000, 0, 1, 15, 3, 0, 0, 0, 44100, 224000, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Shared state: callers can change it through the reference from CurrentEncoderTable, and a change
// shows at once in the fallbacks of the encoder readers.
static EncoderPreset g_current = kPresets[0];
EncoderPreset &CurrentEncoderTable()
{
    return g_current;
}
// Needed before loading a file that should not inherit values from the previous one, since a load
// keeps the table's value for an absent key.
void ResetCurrentEncoderTable()
{
    g_current = kPresets[0];
}

// The 23 keys in preset order, with the table field each one maps to.
struct PresetKey {
    const char *section;
    const char *key;
    // A pointer to member lets one loop fill the table from a file and another write it back,
    // without code for each key.
    uint32_t EncoderPreset::*field;
};
// Entry i here and entry i of kPresetReaders must describe the same key, because LoadCurrentTable
// pairs them by index. The section is part of the identity: "Bitrate" occurs under both VIDEO and
// AUDIO.
static const PresetKey kPresetKeys[23] = {
    {"MPEG", "Stream", &EncoderPreset::stream},
    {"MPEG", "Kind", &EncoderPreset::kind},
    {"VIDEO", "Profile", &EncoderPreset::profile},
    {"VIDEO", "Size", &EncoderPreset::size},
    {"VIDEO", "Bitrate", &EncoderPreset::bitrate},
    {"VIDEO", "BitrateMax", &EncoderPreset::bitrateMax},
    {"VIDEO", "BitrateMode", &EncoderPreset::bitrateMode},
    {"VIDEO", "GOPPattern", &EncoderPreset::gopPattern},
    {"VIDEO", "PictureCount", &EncoderPreset::pictureCount},
    {"VIDEO", "PictureInterval", &EncoderPreset::pictureInterval},
    {"VIDEO", "GOPComplete", &EncoderPreset::gopComplete},
    {"VIDEO", "GOPClosed", &EncoderPreset::gopClosed},
    {"VIDEO", "AspectRatio", &EncoderPreset::aspectRatio},
    {"AUDIO", "SamplingRate", &EncoderPreset::samplingRate},
    {"AUDIO", "Bitrate", &EncoderPreset::audioBitrate},
    {"AUDIO", "Format", &EncoderPreset::format},
    {"AUDIO", "Channel", &EncoderPreset::channel},
    {"AUDIO", "Emphasis", &EncoderPreset::emphasis},
    {"AUDIO", "Protection", &EncoderPreset::protection},
    {"AUDIO", "Original", &EncoderPreset::original},
    {"AUDIO", "Copyright", &EncoderPreset::copyright},
    {"OUTPUT", "Preview", &EncoderPreset::preview},
    {"OUTPUT", "SameFolder", &EncoderPreset::sameFolder},
};

static uint32_t U(const char *f, const char *s, const char *k, uint32_t def)
{
    return IniGetUInt(f, s, k, def);
}
static int I(const char *f, const char *s, const char *k, int def)
{
    return IniGetInt(f, s, k, def);
}

// Codes other than 0 and 1 become 2. The fallback from the table passes through the same check as
// a value from the file.
int ReadStream(const char *f)
{
    int v = I(f, "MPEG", "Stream", (int)g_current.stream);
    return v == 0 || v == 1 ? v : 2;
}
// Keeps 0, 1, 3 and 4; everything else, such as 7 or -1, becomes 2.
int ReadKind(const char *f)
{
    int v = I(f, "MPEG", "Kind", (int)g_current.kind);
    return v == 0 || v == 1 || v == 3 || v == 4 ? v : 2;
}
int ReadProfile(const char *f)
{
    int v = I(f, "VIDEO", "Profile", (int)g_current.profile);
    return v == 1 || v == 2 ? v : 0;
}
// Not one of the 23 preset keys, so the fallback is a fixed 0 and not the current table.
int ReadStandard(const char *f)
{
    return I(f, "VIDEO", "Standard", 0) == 1 ? 1 : 0;
}
int ReadSize(const char *f)
{
    int v = I(f, "VIDEO", "Size", (int)g_current.size);
    return v >= 1 && v <= 3 ? v : 0;
}
// Returns the number without a range check; limits are applied only when LoadCurrentTable fills
// the table.
uint32_t ReadVideoBitrate(const char *f)
{
    return U(f, "VIDEO", "Bitrate", g_current.bitrate);
}
uint32_t ReadVideoBitrateMax(const char *f)
{
    return U(f, "VIDEO", "BitrateMax", g_current.bitrateMax);
}
// Only 1 counts as set here, whereas ReadGopPattern takes any nonzero value as set: a stored 2
// gives 0 here and 1 there.
int ReadBitrateMode(const char *f)
{
    return I(f, "VIDEO", "BitrateMode", (int)g_current.bitrateMode) == 1;
}
int ReadGopPattern(const char *f)
{
    return I(f, "VIDEO", "GOPPattern", (int)g_current.gopPattern) != 0;
}
uint32_t ReadPictureCount(const char *f)
{
    return U(f, "VIDEO", "PictureCount", g_current.pictureCount);
}
uint32_t ReadPictureInterval(const char *f)
{
    return U(f, "VIDEO", "PictureInterval", g_current.pictureInterval);
}
uint32_t ReadGopComplete(const char *f)
{
    return U(f, "VIDEO", "GOPComplete", g_current.gopComplete);
}
uint32_t ReadGopClosed(const char *f)
{
    return U(f, "VIDEO", "GOPClosed", g_current.gopClosed);
}
int ReadAspectRatio(const char *f)
{
    return I(f, "VIDEO", "AspectRatio", (int)g_current.aspectRatio) == 1;
}
// The same key name exists under AUDIO with its own value, read by ReadDvdAudioMode. Both give 0
// for anything outside 1 to 3.
int ReadDvdVideoMode(const char *f)
{
    int v = I(f, "VIDEO", "DVDVideoRecording", 0);
    return v >= 1 && v <= 3 ? v : 0;
}
// Returns the stored rate unchecked, so a direct caller can get a rate that LoadCurrentTable would
// replace.
uint32_t ReadSamplingRate(const char *f)
{
    return U(f, "AUDIO", "SamplingRate", g_current.samplingRate);
}
uint32_t ReadAudioBitrate(const char *f)
{
    return U(f, "AUDIO", "Bitrate", g_current.audioBitrate);
}
int ReadAudioFormat(const char *f)
{
    int v = I(f, "AUDIO", "Format", (int)g_current.format);
    return v == 1 || v == 2 ? v : 0;
}
int ReadAudioChannel(const char *f)
{
    int v = I(f, "AUDIO", "Channel", (int)g_current.channel);
    return v >= 1 && v <= 3 ? v : 0;
}
int ReadEmphasis(const char *f)
{
    int v = I(f, "AUDIO", "Emphasis", (int)g_current.emphasis);
    return v == 1 || v == 2 ? v : 0;
}
uint32_t ReadProtection(const char *f)
{
    return U(f, "AUDIO", "Protection", g_current.protection);
}
uint32_t ReadOriginal(const char *f)
{
    return U(f, "AUDIO", "Original", g_current.original);
}
uint32_t ReadCopyright(const char *f)
{
    return U(f, "AUDIO", "Copyright", g_current.copyright);
}
int ReadDvdAudioMode(const char *f)
{
    int v = I(f, "AUDIO", "DVDVideoRecording", 0);
    return v >= 1 && v <= 3 ? v : 0;
}
uint32_t ReadPreview(const char *f)
{
    return U(f, "OUTPUT", "Preview", g_current.preview);
}
uint32_t ReadSameFolder(const char *f)
{
    return U(f, "OUTPUT", "SameFolder", g_current.sameFolder);
}

// Readers in preset key order, so a load reads every value through its own normalising reader.
typedef uint32_t (*PresetReader)(const char *);
// The lambdas only adapt the readers that return int to the common signature; they capture
// nothing, so they convert to plain function pointers.
static const PresetReader kPresetReaders[23] = {
    [](const char *f) { return (uint32_t)ReadStream(f); },
    [](const char *f) { return (uint32_t)ReadKind(f); },
    [](const char *f) { return (uint32_t)ReadProfile(f); },
    [](const char *f) { return (uint32_t)ReadSize(f); },
    ReadVideoBitrate,
    ReadVideoBitrateMax,
    [](const char *f) { return (uint32_t)ReadBitrateMode(f); },
    [](const char *f) { return (uint32_t)ReadGopPattern(f); },
    ReadPictureCount,
    ReadPictureInterval,
    ReadGopComplete,
    ReadGopClosed,
    [](const char *f) { return (uint32_t)ReadAspectRatio(f); },
    ReadSamplingRate,
    ReadAudioBitrate,
    [](const char *f) { return (uint32_t)ReadAudioFormat(f); },
    [](const char *f) { return (uint32_t)ReadAudioChannel(f); },
    [](const char *f) { return (uint32_t)ReadEmphasis(f); },
    ReadProtection,
    ReadOriginal,
    ReadCopyright,
    ReadPreview,
    ReadSameFolder,
};

static uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Fills a local table first and assigns g_current last, so the fallbacks during the load all come
// from the previous table.
static void LoadCurrentTable(const char *file)
{
    // Opened only to test that the file can be read; if not, the current table stays as it was.
    // The sharing flags let the test succeed while another program has the file open for reading
    // or writing.
    HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    EncoderPreset t;
    for (int i = 0; i < 23; ++i) t.*kPresetKeys[i].field = kPresetReaders[i](file);
    // Kinds other than 2 and 3 are tied to size 2, whatever the file says.
    if (t.kind != 2 && t.kind != 3) t.size = 2;
    if (t.samplingRate != 32000 && t.samplingRate != 44100 && t.samplingRate != 48000) {
        t.samplingRate = 48000;
        // This is the only correction written back to the file. The size and bitrate corrections
        // stay in memory.
        IniSetUInt(file, "AUDIO", "SamplingRate", 48000);
    }
    uint32_t lo, hi;
    // The order of the tests matters: kinds 0, 1 and 4 were just given size 2, so they must be
    // caught before the size branch would grant them up to 8000000.
    if (t.kind == 0 || t.kind == 1) {
        lo = 1000000, hi = 1800000;
    } else if (t.kind == 4) {
        // Equal limits force one fixed rate, whatever was read.
        lo = hi = 1150000;
    } else if (t.profile == 1) {
        lo = 2000000, hi = 4000000;
    } else if (t.size == 1 || t.size == 2) {
        lo = 2000000, hi = 8000000;
    } else {
        lo = 4000000, hi = 15000000;
    }
    // Example: kind 2, profile 0, size 0 and a stored rate of 3000000 reach the last branch, so
    // the rate is raised to 4000000.
    t.bitrate = Clamp(t.bitrate, lo, hi);
    t.bitrateMax = Clamp(t.bitrateMax, lo, hi);
    g_current = t;
}

// For index 0 the pointer refers to the live table, so a later load or reset changes what it
// shows. A null file skips the load and returns the table as it stands.
const EncoderPreset *GetEncoderPreset(const char *file, int index)
{
    if (index == 0) {
        if (file) LoadCurrentTable(file);
        return &g_current;
    }
    if (index >= 1 && index < kPresetCount) return &kPresets[index];
    return nullptr;
}

// With a source, the text of each key is copied as it stands, bypassing the normalising readers.
// With a null source, the values come from the current table.
void CopyEncoderKeys(const char *target, const char *source)
{
    for (const PresetKey &k : kPresetKeys) {
        if (source) {
            std::string v = IniGetString(source, k.section, k.key, "");
            IniSetString(target, k.section, k.key, v.c_str());
        } else {
            IniSetUInt(target, k.section, k.key, g_current.*k.field);
        }
    }
}

// Drive keeps its colon, dir its trailing separator and ext its dot, so the parts can be joined
// again by plain concatenation.
static void SplitPath(const char *path, std::string *drive, std::string *dir, std::string *name,
                      std::string *ext)
{
    char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
    _splitpath(path, d, f, n, e);
    *drive = d, *dir = f, *name = n, *ext = e;
}

// A bad index returns 0 before anything is written. Index 0 writes the current table as it is, so
// a caller wanting a file's values there must load them first.
int WriteEncoderPreset(const char *file, int index, const char *mpeg, const char *album, int mode)
{
    if (index < 0 || index >= kPresetCount) return 0;
    const EncoderPreset &p = index == 0 ? g_current : kPresets[index];
    for (const PresetKey &k : kPresetKeys) IniSetUInt(file, k.section, k.key, p.*k.field);
    IniSetInt(file, "TV", "ParamType", index);
    IniSetString(file, "OUTPUT", "mpeg", mpeg ? mpeg : "");
    IniSetString(file, "OUTPUT", "album", album ? album : "");
    std::string drive, dir, name, ext;
    SplitPath(mpeg ? mpeg : "", &drive, &dir, &name, &ext);
    // Kinds 2 and 3 share one set of file extensions, the remaining kinds the other.
    bool mpeg2 = p.kind == 2 || p.kind == 3;
    std::string videoExt, audioExt;
    RegReadString(HKEY_CURRENT_USER, kRecorderKey, mpeg2 ? "MPEG2VE" : "MPEG1VE", &videoExt);
    // Format 1 decides the extension before the kind does. With format 0 and kind 2,
    // "D:\rec\show.mpg" gives the audio name "D:\rec\show.m2a".
    if (p.format == 1) {
        audioExt = ".wav";
    } else if (mpeg2) {
        audioExt = ".m2a";
    } else {
        RegReadString(HKEY_CURRENT_USER, kRecorderKey, "MPEG1AE", &audioExt);
    }
    std::string base = drive + dir + name;
    IniSetString(file, "OUTPUT", "video", (base + videoExt).c_str());
    IniSetString(file, "OUTPUT", "audio", (base + audioExt).c_str());
    IniSetInt(file, "OUTPUT", "mode", mode);
    return 1;
}

// Choice 0 leaves the file untouched. Otherwise kinds 2 and 3 become 3 and the others become 1;
// choice 2 on a file of kind 2 writes Kind 3 and Stream 1.
void SetElementaryOutput(const char *file, int choice)
{
    if (choice == 0) return;
    int kind = ReadKind(file);
    IniSetInt(file, "MPEG", "Kind", kind == 2 || kind == 3 ? 3 : 1);
    IniSetInt(file, "MPEG", "Stream", choice == 2 ? 1 : choice == 3 ? 0 : 2);
}

void ApplyVantrelCompatibility(const char *file, bool enable, bool keepSize)
{
    if (enable) {
        IniSetString(file, "OPTION", "Vantrel", "1");
    } else {
        // Setting a null value deletes the key, so the end state is an absent flag, which
        // ReadVantrelFlag reports as false.
        IniSetString(file, "OPTION", "Vantrel", "0");
        IniSetString(file, "OPTION", "Vantrel", nullptr);
    }
    if (!keepSize) {
        int size = ReadSize(file);
        // Sizes 0 and 3 are swapped as a pair: enabling turns 0 into 3 and disabling turns 3 back
        // into 0. Sizes 1 and 2 are left alone.
        if (enable && size == 0) IniSetInt(file, "VIDEO", "Size", 3);
        if (!enable && size == 3) IniSetInt(file, "VIDEO", "Size", 0);
    }
    // Disabling stops here, so the values forced by an earlier enable stay in the file, apart from
    // the size.
    if (!enable) return;
    // Rates are only lowered, never raised. If the key is absent, the current table's rate is
    // tested, and the key is written only when that exceeds the limit.
    if (ReadVideoBitrate(file) > 8000000) IniSetUInt(file, "VIDEO", "Bitrate", 8000000);
    if (ReadVideoBitrateMax(file) > 8000000) IniSetUInt(file, "VIDEO", "BitrateMax", 8000000);
    static const char *const kVideo[][2] = {{"Profile", "0"},
                                            {"GOPPattern", "1"},
                                            {"GOPComplete", "1"},
                                            {"GOPClosed", "1"},
                                            {"AspectRatio", "0"}};
    for (auto &kv : kVideo) IniSetString(file, "VIDEO", kv[0], kv[1]);
    // The audio Format is not in this list, so the file keeps its own.
    static const char *const kAudio[][2] = {
        {"SamplingRate", "48000"}, {"Bitrate", "224000"}, {"Channel", "0"},  {"Emphasis", "0"},
        {"Protection", "1"},       {"Original", "0"},     {"Copyright", "0"}};
    for (auto &kv : kAudio) IniSetString(file, "AUDIO", kv[0], kv[1]);
}

int ReadStartHour(const char *f)
{
    return I(f, "TV", "StartHour", 0);
}
// WriteStartTime stores the minute of a valid time, 0 to 59, so the default of 60 cannot be
// mistaken for one it wrote.
int ReadStartMinute(const char *f)
{
    return I(f, "TV", "StartMinute", 60);
}
int ReadDuration(const char *f)
{
    return I(f, "TV", "Duration", 60);
}
int ReadChannelNumber(const char *f)
{
    return I(f, "TV", "ChannelNumber", 0);
}
std::string ReadChannelName(const char *f)
{
    return IniGetString(f, "TV", "ChannelName", "", 127);
}
std::string ReadChDisp(const char *f)
{
    return IniGetString(f, "TV", "ChDisp", "", 7);
}
// The caller supplies the fallback, because this key has no entry in the encoder table.
int ReadAudioType(const char *f, int def)
{
    return I(f, "TV", "AudioType", def);
}
int ReadMargin(const char *f)
{
    return I(f, "TV", "Margin", 0);
}
int ReadEndMargin(const char *f)
{
    return I(f, "TV", "EndMargin", 0);
}
int ReadInputSourceType(const char *f)
{
    return I(f, "TV", "InputSourceType", 0);
}
std::string ReadProgramTitle(const char *f)
{
    return IniGetString(f, "TV", "ProgramTitle", "", 255);
}
std::string ReadJobName(const char *f)
{
    return IniGetString(f, "TV", "job_name", "", 259);
}

// Stores only the time of day and the length; the date in start is not written to the file.
void WriteStartTime(const char *f, const SYSTEMTIME &start, int durationMinutes)
{
    IniSetInt(f, "TV", "StartHour", start.wHour);
    IniSetInt(f, "TV", "StartMinute", start.wMinute);
    IniSetInt(f, "TV", "Duration", durationMinutes);
}

// Applies no length limit of its own, but ReadChannelName and ReadChDisp ask for at most 127 and 7
// characters when the values are read back.
void WriteChannelKeys(const char *f, const char *name, const char *label, int number, int audioType,
                      int margin, int endMargin)
{
    IniSetString(f, "TV", "ChannelName", name);
    IniSetString(f, "TV", "ChDisp", label);
    IniSetInt(f, "TV", "ChannelNumber", number);
    IniSetInt(f, "TV", "AudioType", audioType);
    IniSetInt(f, "TV", "Margin", margin);
    IniSetInt(f, "TV", "EndMargin", endMargin);
}

void WriteJobName(const char *f, const char *jobName)
{
    IniSetString(f, "TV", "job_name", jobName);
}
void WriteProgramTitle(const char *f, const char *title)
{
    IniSetString(f, "TV", "ProgramTitle", title);
}
// Values outside 0 to 3 are ignored, so an earlier entry in the file stays in force.
void WriteInputSourceType(const char *f, int input)
{
    if (input >= 0 && input <= 3) IniSetInt(f, "TV", "InputSourceType", input);
}

std::string ReadOutputName(const char *f, const char *key)
{
    return IniGetString(f, "OUTPUT", key, "", MAX_PATH - 1);
}
void WriteOutputName(const char *f, const char *key, const char *path)
{
    IniSetString(f, "OUTPUT", key, path);
}
int ReadOutputMode(const char *f)
{
    return I(f, "OUTPUT", "mode", 0);
}

std::string ReadDvdVrDrive(const char *f)
{
    return IniGetString(f, "OPTION", "DVDVRDrive", "", 127);
}
bool ReadVantrelFlag(const char *f)
{
    return I(f, "OPTION", "Vantrel", 0) == 1;
}

// Positional, in the field order of InputPictureSettings: the last value, 100, is the volume.
InputPictureSettings DefaultInputPictureSettings()
{
    return InputPictureSettings{154, 74, 0, 63, 0, 0, 1, 24840, 2504, 0, 100};
}

// Leaves *v alone unless the value exists as a four-byte REG_DWORD, so the caller's previous layer
// stays in force. The bits are taken as signed: 0xFFFFFFFF becomes -1.
static void RegOverride(HKEY k, const char *value, int32_t *v)
{
    DWORD type = 0, d = 0, size = sizeof d;
    if (RegQueryValueExA(k, value, nullptr, &type, (BYTE *)&d, &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == 4)
        *v = (int32_t)d;
}

static void ApplyRecorderKey(const std::string &key, InputPictureSettings *s)
{
    HKEY k;
    // An absent key is normal and leaves the settings unchanged.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    RegOverride(k, "InputBrightness", &s->brightness);
    RegOverride(k, "InputContrast", &s->contrast);
    RegOverride(k, "InputHue", &s->hue);
    RegOverride(k, "InputSaturation", &s->saturation);
    RegOverride(k, "InputSharpness", &s->sharpness);
    RegOverride(k, "InputFilter", &s->filter);
    RegOverride(k, "InputVolume", &s->volume);
    RegOverride(k, "fYcNr", &s->fYcNr);
    // The 16-bit fields pass through a 32-bit temporary because RegOverride writes an int32_t.
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
    int32_t w = s->w003c;
    RegOverride(k, "w0x003c", &w);
    s->w003c = (uint16_t)w;
    w = s->w003d;
    RegOverride(k, "w0x003d", &w);
    s->w003d = (uint16_t)w;
    RegOverride(k, "fGR", &s->fGR);
    RegCloseKey(k);
}

int ReadContrastKey(const char *f, int def)
{
    // An absent key reads as 128 and so falls through to "Contrast". A stored 90 is returned even
    // if "Contrast" holds 70. The spelling is the key name looked up in the file and must stay as
    // it is.
    int old = I(f, "INPUT", "Contranst", 128);
    if (old < 128) return old;
    return I(f, "INPUT", "Contrast", def);
}

// Each layer takes the previous result as its default, so the order of the calls sets the
// precedence. Volume is taken from the built-in value and the registry only.
void ReadInputPictureKeys(int input, InputPictureSettings *s, const char *f)
{
    *s = DefaultInputPictureSettings();
    ApplyRecorderKey(kRecorderKey, s);
    // Inputs 2 and 3 share the TUNER subkey. Above 3 there is no subkey, and only the general
    // recorder key applies.
    const char *sub = input == 0   ? "COMPOSITE"
                      : input == 1 ? "SVIDEO"
                      : input <= 3 ? "TUNER"
                                   : nullptr;
    if (sub) ApplyRecorderKey(std::string(kRecorderKey) + "\\" + sub, s);
    if (!f || !*f) return;  // the application's values alone
    s->brightness = I(f, "INPUT", "Brightness", s->brightness);
    s->contrast = ReadContrastKey(f, s->contrast);
    s->hue = I(f, "INPUT", "Hue", s->hue);
    s->saturation = I(f, "INPUT", "Saturation", s->saturation);
    s->sharpness = I(f, "INPUT", "Sharpness", s->sharpness);
    s->filter = I(f, "INPUT", "Filter", s->filter);
    s->fYcNr = I(f, "INPUT", "fYcNr", s->fYcNr);
    s->w003c = (uint16_t)U(f, "INPUT", "w0x003c", s->w003c);
    s->w003d = (uint16_t)U(f, "INPUT", "w0x003d", s->w003d);
    s->fGR = I(f, "INPUT", "fGR", s->fGR);
}

void WriteInputPictureKeys(const char *f, const InputPictureSettings &s, bool enabled,
                           bool forPictureControlCard)
{
    IniSetString(f, "INPUT", "ParamType", forPictureControlCard ? "1" : "0");
    // Volume stays outside the table below because it is written even when the picture keys are
    // being deleted.
    IniSetInt(f, "INPUT", "Volume", s.volume);
    const struct {
        const char *key;
        int value;
    } keys[] = {{"Brightness", s.brightness},
                {"Contrast", s.contrast},
                {"Hue", s.hue},
                {"Saturation", s.saturation},
                {"Sharpness", s.sharpness},
                {"Filter", s.filter},
                {"fYcNr", s.fYcNr},
                {"w0x003c", s.w003c},
                {"w0x003d", s.w003d},
                {"fGR", s.fGR}};
    for (auto &k : keys) {
        if (enabled) {
            IniSetInt(f, "INPUT", k.key, k.value);
        } else {
            // Deleting the key, rather than writing a neutral value, lets ReadInputPictureKeys
            // fall back to the registry and built-in values.
            IniSetString(f, "INPUT", k.key, nullptr);
        }
    }
    // The older contrast key must go as well, since ReadContrastKey would still return a value
    // below 128 from it.
    if (!enabled) IniSetString(f, "INPUT", "Contranst", nullptr);
}

void WriteParamResultCode(const char *f, int code)
{
    IniSetInt(f, "RESULT", "KOVCODE", code);
}
int ReadParamResultCode(const char *f)
{
    return I(f, "RESULT", "KOVCODE", -1);
}
// Uses its own key, so this result and the one from WriteParamResultCode can stand side by side in
// the file.
void WriteDvdVrResultCode(const char *f, int code)
{
    IniSetInt(f, "RESULT", "DVDVRCODE", code);
}

}  // namespace brakel
