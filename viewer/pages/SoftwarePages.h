// The pages of the DirectShow plug-in's software capture: the software encoding page with its
// ".mvi" capture presets (341), the progressive filter page (353) and the three software MPEG
// pages (349, 350, 351) with their ".swm" parameter files. The rules live in plain functions
// so that they can be checked without the windows.
#pragma once
#include "CaptureSettings.h"
#include "SettingsPages.h"
#include "SettingsStore.h"
#include <mmsystem.h>
#include <mmreg.h>

#include <string>
#include <utility>
#include <vector>

struct StillCaptureConfig;
struct IAMTVAudio;

// ---- The software encoder's record and the four values beside it -----------------------------

// Words of SoftwareEncoderConfig.
enum EncoderWord {
    kEncWidth, kEncHeight, kEncVideoBitRate, kEncSeqHdr, kEncGopSize, kEncSubGopSize,
    kEncMotionH, kEncMotionV, kEncVideoFormat, kEncMpeg2, kEncFrameRate, kEncAspect,
    kEncLayer, kEncSamplingFreq, kEncAudioBitRate, kEncSystemMode, kEncAudioQuality,
    kEncPackSize, kEncPacketsPerPack, kEncAddPadPacket, kEncFixedPack, kEncMuxMode,
};
// Stream types (MuxMpeg2Mode).
enum : int { kStreamMpeg1 = 0, kStreamMpeg2 = 1, kStreamVideoCd = 2, kStreamSuperVideoCd = 3 };

struct EncoderValues {
    SoftwareEncoderConfig config = DefaultEncoderConfig();
    int streamFormat = 16;  // 1 audio, 2 video, 3 both, 16 program or system stream
    int quality = 2;        // the quality preset, 5 user defined
    int enableIbbp = 1;
    int profileAndLevel = 72;  // 72 MP@ML, 74 MP@LL, 88 SP@ML
    int &operator[](EncoderWord w) { return config.words[w]; }
    int operator[](EncoderWord w) const { return config.words[w]; }
};
// The values of the settings store's "Dll\IV" group, and back.
EncoderValues StoredEncoderValues();
void StoreEncoderValues(const EncoderValues &values);

// ".swm" files. With a target only its 22 named fields are filled (defaults for missing keys);
// without one the record and the [MPEG] values go to the settings store.
bool LoadSwmPreset(const char *file, SoftwareEncoderConfig *target);
bool SaveSwmPreset(const char *file);
// The ".swm" text of the given values.
std::string SwmText(const EncoderValues &values, const std::string &videoSource, int width, int height,
                    const std::string &audioSource);

// The bit-rate rule of the video page.
int ClampVideoBitRate(const EncoderValues &values, int value);
// Applies a stream type (its radio button) to the values; the quality indexes are the main
// page's MPEG-1 (0 preset, 1 user defined) and MPEG-2 (0-4) choices.
void ApplyStreamType(EncoderValues *values, int streamType, int mpeg1Index, int mpeg2Index);
// A Video CD or Super Video CD keeps the picture of its disc standard after a standard change.
void KeepDiscPicture(EncoderValues *values);
// The bit rates of the audio page for a layer (2, 3) and a channel mode (3: single channel).
std::vector<int> AudioBitRates(int layer, int mode);
// The preset of `quality` applied to the record; the summary rows (label, value).
std::vector<std::pair<std::string, std::string>> ApplyQualitySummary(EncoderValues *values);

// ---- Capture presets (".mvi") -----------------------------------------------------------------

struct CapturePreset {
    VideoCaptureSettings video;
    AudioCaptureSettings audio;
    char multiplexer[260];
    char fileWriter[260];
    int32_t masterStream;
};

// The application folder (HKLM "Software\Quorvex\HALYARD" Path), read once.
bool GetAppPath(char *buffer);
// "<App>\Format"; "" without an application folder.
std::string PresetFolder();
std::string PresetFile(const std::string &name);
bool IsValidPresetName(const char *name);
// The subtype text parses to dvsd, dvhd or dvsl.
bool IsDvSubtype(const char *subtypeText);
// The frame rates of the spin (positions 0-36) and the position of a typed rate.
double FrameRateAt(int position);
int FrameRatePosition(double rate);
// The warning of a refused preset file; replaced by tests.
extern void (*PresetVersionWarning)(const char *text);

// ---- The pages -------------------------------------------------------------------------------

// A DirectShow filter of a category: its friendly name and class id.
struct FilterName {
    std::string name;
    CLSID clsid;
};
std::vector<FilterName> ListFilters(REFCLSID category);

class CSwEncodePage : public CStorePage {
public:
    CSwEncodePage() : CStorePage(341, ParamDirectShow, PageForm::SoftwareEncoding, 0, 1397) {}
    void OnInitDialog() override;
    void OnDestroy() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void OnVScroll(HWND control, UINT code, int position) override;

    static bool LoadPreset(const char *file, CapturePreset *record, SoftwareEncoderConfig *encoder);
    // Writes the store's values to the file: the new text first, then it replaces the old file.
    static bool SavePreset(const char *file);
    static bool IsDvFormat();
    bool ShowCompressorDialog(int combo, REFCLSID category, int operation);

private:
    void FillPresets();
    void FillResolutions();
    // The device's own formats (1327's first entries) and the formats of 1362 (item data: index).
    void FillNativeFormats();
    void FillAudioFormats();
    void ChooseAudioFormat();
    void ChooseVideoCodec();
    bool IvarelPair() const;
    void ClickPreset(UINT id);
    void CodecNotice();
    std::string lastVideoCodec, lastAudioCodec, noPreset;
    std::vector<FilterName> videoDevices, audioDevices, videoCompressors, audioCompressors;
    std::vector<std::pair<std::string, GUID>> nativeFormats;
    std::vector<WAVEFORMATEX> audioFormats;
};

class CFilterPage : public CStorePage {
public:
    CFilterPage();
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    // Pushes the record and the flag word to the plug-ins; each flag bit is compared with the
    // word of the previous apply.
    void ApplyFilterFlags();
    static void ResetFilterParams(StillCaptureConfig *record);

    int32_t config[7];      // a StillCaptureConfig
    DWORD lastApplied = 0;  // the flag word of the previous apply
    int fakeHwAtOpening = 0;
};

// The progressive filter page object of the settings dialog (the menu commands apply through it).
CFilterPage &FilterPageObject();

class CSwMpegPage : public CStorePage {
public:
    CSwMpegPage() : CStorePage(349, ParamIvarelEncoder, PageForm::SoftwareMpeg) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void UpdateSummary();
    int mpeg1Index = 0, mpeg2Index = 0;
};

class CSwMpegVideoPage : public CStorePage {
public:
    CSwMpegVideoPage() : CStorePage(350, ParamIvarelEncoder, PageForm::SoftwareMpeg) {}
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
};

class CSwMpegAudioPage : public CStorePage {
public:
    CSwMpegAudioPage() : CStorePage(351, ParamIvarelEncoder, PageForm::SoftwareMpeg) {}
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void UpdateControls() override;
    void ReadControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
};

// ---- The Hestle tuner unit's page (336) --------------------------------------------------------

// A slider row of the unit: its stored value, its slider position and the word the unit takes.
struct HestleRow {
    int slider, valueText;
    const char *name;
    int high, def, offset;
    bool reversed;
    DWORD code;
};
extern const HestleRow kHestleRows[5];
int HestlePosition(const HestleRow &row, int stored);
int HestleStored(const HestleRow &row, int position);
DWORD HestleParameter(const HestleRow &row, int stored);

class CHestlePage : public CStorePage {
public:
    CHestlePage() : CStorePage(336, 0, PageForm::Hestle) {}
    ~CHestlePage() override;
    bool IsVisible() override;
    bool Prepare() override;
    bool Release() override;
    BOOL CanDefault() override { return TRUE; }
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnHScroll(HWND control, UINT code, int position) override;
    void OnCommand(UINT id, UINT code) override;

private:
    bool MakeObject();
    void Write(int row, int stored);
    IAMTVAudio *unit = nullptr;
    DWORD caps = 0;
    int restore[5] = {};
};
