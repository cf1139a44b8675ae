// The software encoding page, the progressive filter page and the software MPEG pages.
#include "SoftwarePages.h"

#include "AppState.h"
#include "FilterPresence.h"
#include "MediaSubtype.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dshow.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// These two names, stored together in Settings and CaptureGroup, select the built-in software
// encoder pair. UpdateControls never leaves one half of the pair next to a foreign codec: when
// just one of the two names belongs to the pair, both are replaced by these.
const char kVideoEncoder[] = "Ivarel MPEG Video Encoder", kAudioEncoder[] = "Ivarel MPEG Audio Encoder";
// DirectShow's DMO wrapper filter: compressors wrapped by it are not offered.
const CLSID kDmoWrapper = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};

// The plug-in tables are compared by address. The helpers below that touch the capture pins or
// push capture settings ask this first, so with another plug-in current the pages change the
// stored settings and leave the running graph alone.
bool DirectShowCurrent()
{
    return App.currentPlugin == &DirectShowTable;
}

// Restore and default reload groups that a dialog of the settings sheet may be showing at the same
// moment, so the sheet is shown again to pick up the new values. Without an open sheet nothing
// happens.
void RefreshOpenSheet()
{
    if (SettingsSheet().Window()) SettingsSheet().OnShow();
}

// Text beyond 299 characters is cut, and a missing control gives an empty string, because the
// buffer starts out empty.
std::string ItemText(HWND dlg, int id)
{
    char text[300] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

// Reads the chosen list entry and not the edit field, since a combo box sends CBN_SELCHANGE before
// its edit field takes the new text. No selection gives "".
std::string ComboSelection(HWND dlg, int id)
{
    char text[300] = "";
    LRESULT at = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
    // CB_GETLBTEXT has no buffer size, so the length is asked first. An entry of 300 or more
    // characters comes back as "" instead of overrunning the buffer.
    if (at >= 0 && SendDlgItemMessageA(dlg, id, CB_GETLBTEXTLEN, at, 0) < LRESULT(sizeof text))
        SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
    return text;
}

int AddItem(HWND dlg, int id, const std::string &text, LPARAM data = 0)
{
    // The data goes to the position the control reports, because a sorted combo box may insert the
    // text anywhere. A failed insertion returns a negative value and sets no data.
    LRESULT at = SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendDlgItemMessageA(dlg, id, CB_SETITEMDATA, at, data);
    return int(at);
}

// Selects the exact text; false when it is not listed.
bool SelectText(HWND dlg, int id, const std::string &text)
{
    // Starting at -1 searches the whole list. The match ignores case but needs the full text, so
    // strings to be selected must be built in the same way as the entries.
    LRESULT at = SendDlgItemMessageA(dlg, id, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
    // A miss clears the selection, so the entry chosen earlier does not stay visible as if it were
    // the stored value.
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, at == CB_ERR ? WPARAM(-1) : WPARAM(at), 0);
    return at != CB_ERR;
}

void Check(HWND dlg, int id, bool on)
{
    CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool Checked(HWND dlg, int id)
{
    // The grey third state of a check box counts as not checked.
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}

void Enable(HWND dlg, int id, bool on)
{
    // Controls the template lacks are skipped, so the pages can run through id lists without
    // testing each one.
    if (HWND c = GetDlgItem(dlg, id)) EnableWindow(c, on);
}

void Show(HWND dlg, int id, bool on)
{
    if (HWND c = GetDlgItem(dlg, id)) ShowWindow(c, on ? SW_SHOW : SW_HIDE);
}

// The sizes a capture pin's first capability allows, as "%d x %d" with (height << 16 | width).
struct Size {
    int width, height;
};
// Candidate sizes, offered in this order when the device's limits and steps allow them. Adding a
// size here is enough to offer it on the software encoding page and on the MPEG video page.
const Size kSizes[13] = {{160, 120}, {240, 180}, {320, 240}, {320, 480}, {480, 360}, {480, 480}, {560, 420},
                         {640, 240}, {640, 480}, {704, 576}, {720, 240}, {720, 480}, {720, 576}};

// Null when another plug-in is current or when this one lacks the entry, so callers test the
// result. The plug-in hands out an untyped pointer that is taken here as the stream configuration
// interface. The callers on these pages use it without releasing it.
IAMStreamConfig *CaptureStreamConfig()
{
    if (!DirectShowCurrent() || !DirectShowTable.BLF_GetPtr_VideoCaptureFilter) return nullptr;
    return static_cast<IAMStreamConfig *>(DirectShowTable.BLF_GetPtr_VideoCaptureFilter());
}

IAMStreamConfig *AudioStreamConfig()
{
    if (!DirectShowCurrent() || !DirectShowTable.BLF_GetPtr_AudioCaptureFilter) return nullptr;
    return static_cast<IAMStreamConfig *>(DirectShowTable.BLF_GetPtr_AudioCaptureFilter());
}

// Releases everything a media type owns. The format block and the interface go first because their
// pointers lie in the structure itself, which is freed last. Null is accepted, so callers may pass
// the result of a failed query.
void FreeMediaType(AM_MEDIA_TYPE *type)
{
    if (!type) return;
    if (type->cbFormat && type->pbFormat) CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
}

// The WAVEFORMATEX of an audio media type; false for any other format.
bool WaveFormatOf(const AM_MEDIA_TYPE *type, WAVEFORMATEX *format)
{
    // A plain PCM format block has 16 bytes, two fewer than WAVEFORMATEX, because it lacks cbSize.
    // The smaller size is therefore the lower limit, and anything shorter is refused before it is
    // read.
    if (!type || !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || !type->pbFormat ||
        type->cbFormat < sizeof(PCMWAVEFORMAT))
        return false;
    *format = WAVEFORMATEX{};
    // Copies at most one WAVEFORMATEX. A 16-byte block leaves the remaining field at the zero set
    // above, and a longer one loses its extra codec bytes.
    memcpy(format, type->pbFormat, type->cbFormat < sizeof *format ? type->cbFormat : sizeof *format);
    // The extra bytes were not copied, so the size that announces them must be zero too.
    format->cbSize = 0;
    return true;
}

// The media types an output pin of the filter offers.
void OutputWaveFormats(IBaseFilter *filter, std::vector<WAVEFORMATEX> *formats)
{
    // Walks all pins and appends the wave formats of the output pins. The formats are added to
    // what the vector already holds, so the caller clears it first.
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        IEnumMediaTypes *types = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
            AM_MEDIA_TYPE *type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK) {
                WAVEFORMATEX format;
                if (WaveFormatOf(type, &format)) formats->push_back(format);
                // Each enumerated type belongs to this loop and is freed whether or not its format
                // was taken.
                FreeMediaType(type);
            }
            types->Release();
        }
        pin->Release();
    }
    pins->Release();
}

void FillSizes(HWND dlg, int id)
{
    // The list is emptied before the device is asked, so every early return below leaves an empty
    // list and not the sizes of the previous device.
    SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
    IAMStreamConfig *config = CaptureStreamConfig();
    int count = 0, size = 0;
    // GetStreamCaps writes a structure of the size reported here into the caller's buffer. A
    // driver reporting another size is refused, since its data would not fit `caps`.
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size)) || count < 1 ||
        size != int(sizeof(VIDEO_STREAM_CONFIG_CAPS)))
        return;
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE *type = nullptr;
    if (FAILED(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE *>(&caps)))) return;
    // The capability block holds all that is needed here, so the media type that came with it is
    // freed at once.
    FreeMediaType(type);
    // A device may report a step of zero, which would divide by zero in the remainder test below.
    // A step of 1 accepts every size within the limits.
    int stepX = caps.OutputGranularityX > 0 ? caps.OutputGranularityX : 1;
    int stepY = caps.OutputGranularityY > 0 ? caps.OutputGranularityY : 1;
    for (const Size &s : kSizes) {
        // A size must lie within the limits and a whole number of steps from the minimum. With a
        // minimum of 160 x 120 and steps of 16 and 8, 320 x 240 passes (160 and 120 divide
        // evenly), while 240 x 180 is dropped because 60 is no multiple of 8.
        if (s.width < caps.MinOutputSize.cx || s.width > caps.MaxOutputSize.cx || s.height < caps.MinOutputSize.cy ||
            s.height > caps.MaxOutputSize.cy || (s.width - caps.MinOutputSize.cx) % stepX ||
            (s.height - caps.MinOutputSize.cy) % stepY)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%d x %d", s.width, s.height);
        // The item data packs the width in the low word and the height in the high word. The
        // selection handlers unpack it with LOWORD and HIWORD instead of parsing the text.
        AddItem(dlg, id, text, MAKELPARAM(s.width, s.height));
    }
}

// Must give the same text as FillSizes, for example "640 x 480", or SelectText will not find the
// stored size in the list.
std::string SizeText(int width, int height)
{
    char text[32];
    snprintf(text, sizeof text, "%d x %d", width, height);
    return text;
}

// String 421 is the printf pattern and must take a double, an int, a string and a double in this
// order. For 44100 Hz and 176400 bytes per second it gets 44.1 and about 172.27. List entries and
// the text to select both come from here, which is what lets them match.
std::string AudioFormatText(int frequency, int bits, int channels, int bytesPerSecond)
{
    char text[128];
    snprintf(text, sizeof text, PageString(421).c_str(), frequency / 1000.0, bits,
             PageString(channels == 1 ? 424 : 423).c_str(), bytesPerSecond / 1024.0);
    return text;
}

// Whether the selected compressor of a combo box has a property page (the plug-in decides).
bool HasPropertyPage(HWND dlg, int combo, REFCLSID category)
{
    if (!DirectShowTable.BLF_IsExistProperty) return false;
    IBaseFilter *filter = nullptr;
    // A selection for which no filter is found, such as one of the device's own formats, counts as
    // having no property page.
    if (!FindDirectShowFilter(category, ComboSelection(dlg, combo).c_str(), &filter) || !filter) return false;
    bool has = DirectShowTable.BLF_IsExistProperty(filter) != FALSE;
    filter->Release();
    return has;
}

// Pushes the stored capture settings to the running DirectShow plug-in. `encoder` is passed when
// the software encoder's configuration has to go along. With another plug-in current the call does
// nothing.
void ApplyCaptureNow(HWND page, const SoftwareEncoderConfig *encoder = nullptr)
{
    if (DirectShowCurrent()) ApplyCaptureSettings(&DirectShowTable, page, nullptr, encoder);
}

// The audio block of the capture group, handed to the plug-in as it stands.
void HandAudioSettings()
{
    if (!DirectShowCurrent() || !DirectShowTable.DS_SetAudioSetting) return;
    AudioCaptureSettings block;
    FillAudioCaptureSettings(&block, CaptureGroup);
    BlfAudioSettingBlock bytes;
    // The plug-in takes raw bytes, so the layout of AudioCaptureSettings must agree with the
    // plug-in's block field by field and cover at least its size.
    memcpy(bytes.bytes, &block, sizeof bytes.bytes);
    DirectShowTable.DS_SetAudioSetting(bytes);
}

// The codec notice (dialog 300): "Agreement" answers 1, "Not agreement" 2.
class CCodecNoticeDlg : public CBaseDlg {
public:
    CCodecNoticeDlg() : CBaseDlg(300) {}
    void OnInitDialog() override { SetDlgItemTextA(hwnd, 1378, PageString(1379).c_str()); }
    void OnCommand(UINT id, UINT code) override
    {
        // Keeps the notice text unchanged while its edit field can still be scrolled and selected:
        // each edit puts the text back. Setting the text raises EN_CHANGE again, and `restoring`
        // stops that second round from recursing.
        if (id == 1378 && code == EN_CHANGE && !restoring) {
            restoring = true;
            SetDlgItemTextA(hwnd, 1378, PageString(1379).c_str());
            restoring = false;
        }
        // Closing the window arrives as IDCANCEL and so counts as not agreeing.
        if (id == IDOK || id == IDCANCEL) EndDialog(hwnd, id == IDOK ? 1 : 2);
    }

private:
    bool restoring = false;
};
}  // namespace

// Lists the registered filters of a category by friendly name and class id. Devices without a
// readable name are left out because the pages choose filters by name. One without a class id
// stays in the list with GUID_NULL.
std::vector<FilterName> ListFilters(REFCLSID category)
{
    std::vector<FilterName> list;
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devices))))
        return list;
    IEnumMoniker *monikers = nullptr;
    // An empty category answers S_FALSE with a null enumerator, which SUCCEEDED would let through,
    // hence the comparison with S_OK.
    if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
        IMoniker *moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
                VARIANT name, clsid;
                VariantInit(&name);
                VariantInit(&clsid);
                FilterName entry{"", GUID_NULL};
                if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
                    char text[260] = "";
                    WideCharToMultiByte(CP_ACP, 0, name.bstrVal, -1, text, sizeof text, nullptr, nullptr);
                    entry.name = text;
                }
                if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR)
                    CLSIDFromString(clsid.bstrVal, &entry.clsid);
                // Frees the strings the property bag allocated. Both variants were initialised
                // above, so clearing is right even when a read failed.
                VariantClear(&name);
                VariantClear(&clsid);
                bag->Release();
                if (!entry.name.empty()) list.push_back(entry);
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return list;
}

// ---- Software encoding page -----------------------------------------------------------------

bool CSwEncodePage::IvarelPair() const
{
    // Judges the names in Settings, not those in CaptureGroup, so a caller that changes the codecs
    // must update Settings before asking.
    return IsSoftwareEncoderPair(Settings.videoCodec.c_str(), Settings.audioCodec.c_str()) != 0;
}

void CSwEncodePage::FillPresets()
{
    // The combo box shows preset names, which are the file names in the preset folder without
    // their extension. A missing folder or one without presets leaves the list empty.
    SendDlgItemMessageA(hwnd, 1363, CB_RESETCONTENT, 0, 0);
    std::string folder = PresetFolder();
    if (folder.empty()) return;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*.mvi").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        // Cuts the four characters of ".mvi", so "Holiday.mvi" is listed as "Holiday". PresetFile
        // turns such a name back into a path.
        AddItem(hwnd, 1363, name.substr(0, name.size() - 4));
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

void CSwEncodePage::FillResolutions()
{
    FillSizes(hwnd, 1326);
}

// Lists the device's own formats and records each one's subtype in nativeFormats in the same
// order. UpdateControls appends the compressors after them, so a combo index below
// nativeFormats.size() is a native format. ChooseVideoCodec depends on this order.
void CSwEncodePage::FillNativeFormats()
{
    SendDlgItemMessageA(hwnd, 1327, CB_RESETCONTENT, 0, 0);
    nativeFormats.clear();
    IAMStreamConfig *config = CaptureStreamConfig();
    int count = 0, size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size)) ||
        size != int(sizeof(VIDEO_STREAM_CONFIG_CAPS)))
        return;
    AM_MEDIA_TYPE *current = nullptr;
    // The capabilities are listed only if the pin's current format is a video one. Otherwise the
    // list stays empty and the combo box holds compressors alone.
    bool video = SUCCEEDED(config->GetFormat(&current)) && current && IsEqualGUID(current->majortype, MEDIATYPE_Video);
    FreeMediaType(current);
    if (!video) return;
    for (int i = 0; i < count; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps;
        AM_MEDIA_TYPE *type = nullptr;
        if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE *>(&caps))) || !type) continue;
        char text[96];
        snprintf(text, sizeof text, PageString(420).c_str(), MediaSubtypeName(type->subtype));
        // The subtype is copied out because the media type is freed before the entry is recorded.
        GUID subtype = type->subtype;
        FreeMediaType(type);
        // One entry per capability; capabilities differing only in size name the same format.
        if (SendDlgItemMessageA(hwnd, 1327, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text)) != CB_ERR)
            continue;
        AddItem(hwnd, 1327, text);
        nativeFormats.emplace_back(text, subtype);
    }
}

// The formats offered depend on the audio codec. Without one (an empty name or string 396) they
// are the capture device's own formats, otherwise those on the compressor's output pins. It must
// run again after each codec change, before a format is selected.
void CSwEncodePage::FillAudioFormats()
{
    SendDlgItemMessageA(hwnd, 1362, CB_RESETCONTENT, 0, 0);
    audioFormats.clear();
    std::string codec = Settings.audioCodec;
    if (codec.empty() || codec == PageString(396)) {
        IAMStreamConfig *config = AudioStreamConfig();
        int count = 0, size = 0;
        if (config && SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) &&
            size == int(sizeof(AUDIO_STREAM_CONFIG_CAPS)))
            for (int i = 0; i < count; ++i) {
                AUDIO_STREAM_CONFIG_CAPS caps;
                AM_MEDIA_TYPE *type = nullptr;
                WAVEFORMATEX format;
                // GetStreamCaps answers S_FALSE for an index past the end, so only S_OK counts as
                // a filled result.
                if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE *>(&caps)) != S_OK) continue;
                if (WaveFormatOf(type, &format)) audioFormats.push_back(format);
                FreeMediaType(type);
            }
    } else {
        IBaseFilter *filter = nullptr;
        if (FindDirectShowFilter(CLSID_AudioCompressorCategory, codec.c_str(), &filter) && filter) {
            OutputWaveFormats(filter, &audioFormats);
            filter->Release();
        }
    }
    for (size_t i = 0; i < audioFormats.size(); ++i) {
        const WAVEFORMATEX &f = audioFormats[i];
        // The item data is the index into audioFormats, so ChooseAudioFormat finds the full record
        // whatever position the entry has in the list.
        AddItem(hwnd, 1362,
                AudioFormatText(int(f.nSamplesPerSec), f.wBitsPerSample, f.nChannels, int(f.nAvgBytesPerSec)),
                LPARAM(i));
    }
}

// Stores the chosen format twice over: the audioCodec fields hold what is recorded, the plain
// audio fields what the device captures. Without a selection or with a stale index it changes
// nothing.
void CSwEncodePage::ChooseAudioFormat()
{
    LRESULT at = SendDlgItemMessageA(hwnd, 1362, CB_GETCURSEL, 0, 0);
    if (at < 0) return;
    size_t index = size_t(SendDlgItemMessageA(hwnd, 1362, CB_GETITEMDATA, at, 0));
    if (index >= audioFormats.size()) return;
    const WAVEFORMATEX &f = audioFormats[index];
    DirectShowCaptureGroup &g = CaptureGroup;
    g.audioCodecFrequency = int(f.nSamplesPerSec);
    g.audioCodecBits = f.wBitsPerSample;
    g.audioCodecChannel = f.nChannels;
    g.audioCodecBps = int(f.nAvgBytesPerSec);
    if (Settings.audioCodec.empty() || Settings.audioCodec == PageString(396)) {
        // Without a compressor the device captures in the chosen format.
        g.audioFrequency = g.audioCodecFrequency;
        g.audioBits = g.audioCodecBits;
        g.audioChannel = g.audioCodecChannel;
        g.audioBps = g.audioCodecBps;
    } else {
        // With a compressor the device delivers 16-bit stereo at 44100 Hz, and the compressor
        // makes the chosen format from it. The byte rate follows from the other three: 44100 x 2
        // channels x 2 bytes = 176400.
        g.audioFrequency = 44100, g.audioChannel = 2, g.audioBits = 16, g.audioBps = 176400;
    }
    Settings.audioFormatText = AudioFormatText(g.audioFrequency, g.audioBits, g.audioChannel, g.audioBps);
    Settings.audioCodecFormatText =
        AudioFormatText(g.audioCodecFrequency, g.audioCodecBits, g.audioCodecChannel, g.audioCodecBps);
    HandAudioSettings();
    SendDlgItemMessageA(hwnd, 1362, CB_SETCURSEL, at, 0);
}

// Stores the chosen entry of the video codec list and hands it to the plug-in. It reads the combo
// box and nativeFormats together, so it must run before UpdateControls refills both.
void CSwEncodePage::ChooseVideoCodec()
{
    DirectShowCaptureGroup &g = CaptureGroup;
    LRESULT at = SendDlgItemMessageA(hwnd, 1327, CB_GETCURSEL, 0, 0);
    if (at < 0) return;
    Settings.videoCodec = g.videoCodec = ComboSelection(hwnd, 1327);
    // A native format names its own subtype; a compressor takes the device's first one.
    if (!nativeFormats.empty()) {
        // With three native formats, entry 1 takes the second format's subtype, while entry 4 is a
        // compressor and takes the subtype of format 0.
        size_t index = size_t(at) < nativeFormats.size() ? size_t(at) : 0;
        g.videoFormatSubtype = GuidText(nativeFormats[index].second).text;
    }
    BlfVideoSettingBlock current;
    VideoCaptureSettings block;
    // If the plug-in already captures in the wanted subtype, its current block is read, the stored
    // values are filled in and it is set again. A different subtype, a missing entry or a failed
    // read leads to a full apply.
    bool same = DirectShowCurrent() && DirectShowTable.DS_GetVideoSetting && DirectShowTable.DS_SetVideoSetting &&
                DirectShowTable.DS_GetVideoSetting(&current);
    if (same) {
        memcpy(&block, current.bytes, sizeof block);
        same = !_stricmp(GuidText(block.subtype).text, g.videoFormatSubtype.c_str());
    }
    if (same) {
        FillVideoCaptureSettings(&block, g);
        memcpy(current.bytes, &block, sizeof current.bytes);
        DirectShowTable.DS_SetVideoSetting(current);
    } else {
        ApplyCaptureNow(hwnd);
    }
}

void CSwEncodePage::OnInitDialog()
{
    // Remembers the codecs found on opening, so that leaving the software encoder pair through
    // radio 1369 or 1371 can bring them back.
    lastVideoCodec = Settings.videoCodec;
    lastAudioCodec = Settings.audioCodec;
    if (noPreset.empty()) noPreset = PageString(127);
    SetButtonIcon(hwnd, 1226, 112);
    SetButtonIcon(hwnd, 1227, 113);
    // The device and compressor lists are read once per opening and reused by each later refresh.
    // A device connected while the page is open appears after it is reopened.
    videoDevices = ListFilters(CLSID_VideoInputDeviceCategory);
    audioDevices = ListFilters(CLSID_AudioInputDeviceCategory);
    videoCompressors.clear();
    for (const FilterName &f : ListFilters(CLSID_VideoCompressorCategory))
        if (!IsEqualCLSID(f.clsid, kDmoWrapper)) videoCompressors.push_back(f);
    audioCompressors.clear();
    for (const FilterName &f : ListFilters(CLSID_AudioCompressorCategory))
        if (!IsEqualCLSID(f.clsid, kDmoWrapper)) audioCompressors.push_back(f);
    SendDlgItemMessageA(hwnd, 1343, CB_RESETCONTENT, 0, 0);
    for (const FilterName &f : videoDevices) AddItem(hwnd, 1343, f.name);
    SendDlgItemMessageA(hwnd, 1329, CB_RESETCONTENT, 0, 0);
    for (const FilterName &f : audioDevices) AddItem(hwnd, 1329, f.name);
    FillPresets();
    SendDlgItemMessageA(hwnd, 1038, UDM_SETRANGE32, 0, 36);
    // A stored preset whose file is gone is shown as "no preset", the text that OnApply stores as
    // an empty name.
    if (!SelectText(hwnd, 1363, Settings.preset)) SetDlgItemTextA(hwnd, 1363, noPreset.c_str());
    // The lists are filled before the controls are enabled, because ReadControls asks for the
    // number of audio formats and the selected compressors.
    UpdateControls();
    ReadControls();
}

// With the lists cleared, videoDevices is empty, and OnApply then returns without doing anything.
// Applying therefore needs a page that has been through OnInitDialog.
void CSwEncodePage::OnDestroy()
{
    nativeFormats.clear();
    audioFormats.clear();
    videoDevices.clear();
    audioDevices.clear();
    videoCompressors.clear();
    audioCompressors.clear();
}

// Fills the lists and shows the stored settings, but also corrects them: codec names that
// contradict each other or are not listed are replaced in Settings and CaptureGroup, and the
// plug-in is told if the names changed.
void CSwEncodePage::UpdateControls()
{
    DirectShowCaptureGroup &g = CaptureGroup;
    // The codec lists: the device's own formats first, then the compressors.
    FillNativeFormats();
    for (const FilterName &f : videoCompressors) AddItem(hwnd, 1327, f.name);
    SendDlgItemMessageA(hwnd, 1331, CB_RESETCONTENT, 0, 0);
    AddItem(hwnd, 1331, PageString(396), 0);
    for (const FilterName &f : audioCompressors) AddItem(hwnd, 1331, f.name);
    FillResolutions();
    SelectText(hwnd, 1343, Settings.videoSource);
    SelectText(hwnd, 1326, SizeText(g.videoWidth, g.videoHeight));

    // A DV signal carries picture and sound together. The separate audio source, both audio
    // formats' selection and the frame rate are therefore dropped, the first native format becomes
    // the codec, and the video device is shown as the audio source.
    if (IsDvFormat()) {
        SendDlgItemMessageA(hwnd, 1327, CB_SETCURSEL, 0, 0);
        Settings.videoCodec = ComboSelection(hwnd, 1327);
        Settings.audioSource.clear();
        Settings.audioCodec.clear();
        g.videoCodec = Settings.videoCodec;
        g.audioSource.clear();
        g.audioCodec.clear();
        g.audioFrequency = g.audioChannel = g.audioBits = 0;
        g.useFrameRate = 0;
        g.videoFps.clear();
        g.captureAudio = 1;
        SendDlgItemMessageA(hwnd, 1329, CB_RESETCONTENT, 0, 0);
        AddItem(hwnd, 1329, Settings.videoSource);
        SendDlgItemMessageA(hwnd, 1329, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageA(hwnd, 1331, CB_SETCURSEL, WPARAM(-1), 0);
        SendDlgItemMessageA(hwnd, 1362, CB_SETCURSEL, WPARAM(-1), 0);
        SetDlgItemTextA(hwnd, 1050, "");
        Check(hwnd, 1357, false);
        Check(hwnd, 1358, true);
    } else {
        std::string video = Settings.videoCodec, audio = Settings.audioCodec;
        // Until the user has accepted the codec notice, other codecs are not offered, so the
        // software encoder pair is taken whenever its filters are present.
        if (!Settings.useNonSupportCodec && HasTimeShiftFilters()) video = kVideoEncoder, audio = kAudioEncoder;
        if (audio.empty()) audio = PageString(396);
        // Without a stored codec the first list entry is taken, which is the device's first native
        // format if it has one.
        if (video.empty()) {
            SendDlgItemMessageA(hwnd, 1327, CB_SETCURSEL, 0, 0);
            video = ComboSelection(hwnd, 1327);
        }
        // The pair works as a unit. If just one name belongs to it, for example after only the
        // audio codec was stored, both are set to the pair.
        if (IsVideoEncoderName(video.c_str()) != IsAudioEncoderName(audio.c_str()))
            video = kVideoEncoder, audio = kAudioEncoder;
        // Compared before the names are overwritten below. The apply itself waits until the end,
        // when every field of the group has its final value.
        bool changed = video != Settings.videoCodec || audio != Settings.audioCodec;
        // The capture group carries the names to the plug-in and into the store.
        Settings.videoCodec = g.videoCodec = video;
        Settings.audioCodec = g.audioCodec = audio;
        bool pair = IvarelPair();
        CheckRadioButton(hwnd, 1369, 1370, pair ? 1370 : 1369);
        CheckRadioButton(hwnd, 1371, 1372, pair ? 1372 : 1371);
        // With the pair active the radios show the choice and the codec combo boxes keep no
        // matching selection. Otherwise an unlisted video codec shows the first entry.
        if (!pair && !SelectText(hwnd, 1327, video)) SendDlgItemMessageA(hwnd, 1327, CB_SETCURSEL, 0, 0);
        if (!pair && !SelectText(hwnd, 1331, audio)) {
            // An audio compressor that is no longer installed falls back to entry 396, no
            // compressor, in the stored settings as well. This happens before FillAudioFormats,
            // which then lists the device's formats.
            Settings.audioCodec = g.audioCodec = PageString(396);
            SelectText(hwnd, 1331, Settings.audioCodec);
        }
        SelectText(hwnd, 1329, Settings.audioSource);
        Check(hwnd, 1358, g.captureAudio || pair);
        FillAudioFormats();
        Settings.audioFormatText = AudioFormatText(g.audioFrequency, g.audioBits, g.audioChannel, g.audioBps);
        Settings.audioCodecFormatText =
            AudioFormatText(g.audioCodecFrequency, g.audioCodecBits, g.audioCodecChannel, g.audioCodecBps);
        bool noCodec = Settings.audioCodec == PageString(396);
        // The list holds the device's formats without a codec and the compressor's formats with
        // one, so the matching one of the two texts has to be looked up.
        SelectText(hwnd, 1362, noCodec ? Settings.audioFormatText : Settings.audioCodecFormatText);
        SendDlgItemMessageA(hwnd, 1038, UDM_SETPOS32, 0, FrameRatePosition(atof(g.videoFps.c_str())));
        SetDlgItemTextA(hwnd, 1050, pair ? " " : g.videoFps.c_str());
        Check(hwnd, 1357, g.useFrameRate != 0);
        Check(hwnd, 1365, g.masterStream == 0);
        Check(hwnd, 1368, g.masterStream == 1);
        // Both blocks: the audio codec moves with the video one.
        if (changed) ApplyCaptureNow(hwnd);
    }
    // The three boxes mean "hide the window" while the settings mean "show it", so both reading
    // and writing invert the value.
    Check(hwnd, 1373, Settings.showVideoWindowInRec == 0);
    Check(hwnd, 1374, Settings.showVideoWindowInMon == 0);
    Check(hwnd, 1375, Settings.showVideoWindowInTs == 0);
    Check(hwnd, 1359, true);
}

// Enables and shows the controls from the stored state and changes no setting. `e` requires the
// DirectShow plug-in, AVI mode and a video device. `l` is a hardware encoder without the custom
// setting, which locks the codec choices. `ag` is the accepted codec notice.
void CSwEncodePage::ReadControls()
{
    bool e = DirectShowCurrent() && Settings.mode == "AVI" && !videoDevices.empty();
    bool dv = IsDvFormat(), hw = IsHardwareEncoderFlag(), cs = Settings.customSetting != 0;
    bool sw = IvarelPair() && !hw, ts = HasTimeShiftFilters(), ag = Settings.useNonSupportCodec != 0;
    bool l = hw && !cs;
    // Whether the sound controls are open. With sound captured, a hardware encoder closes them
    // unless the custom setting is on. With it switched off they stay open only for the software
    // encoder pair, which records sound in any case.
    bool aud = CaptureGroup.captureAudio ? (!hw || cs) : sw;
    for (int id : {1363, 1226, 1227, 1228}) Enable(hwnd, id, e && !sw && !l);
    for (int id : {1366, 1343, 1342}) Enable(hwnd, id, e);
    for (int id : {1326, 1224, 1357}) Enable(hwnd, id, e && !dv && !sw);
    for (int id : {1050, 1038}) Enable(hwnd, id, e && !dv && !sw && CaptureGroup.useFrameRate);
    Enable(hwnd, 1327, e && !dv && !sw && ag && !l);
    Show(hwnd, 1327, ag);
    Enable(hwnd, 1369, e && !dv && ag && !l);
    Show(hwnd, 1369, ag);
    Enable(hwnd, 1370, e && !dv && ts && !l);
    // Button 1376 takes the place of the hidden codec list until the notice is accepted. Clicking
    // it opens the notice.
    Show(hwnd, 1376, !ag);
    // The property page test stands last because it has to find and create the filter. The cheaper
    // conditions before it keep that from happening for a disabled button.
    Enable(hwnd, 1341, e && !dv && !sw && !l && HasPropertyPage(hwnd, 1327, CLSID_VideoCompressorCategory));
    Enable(hwnd, 1344, e && !dv && sw);
    for (int id : {1345, 1347, 1353, 1354, 1355, 1349, 1350, 1351, 1352, 1374, 1375, 1365, 1368, 1356})
        Show(hwnd, id, e && !dv && cs);
    Show(hwnd, 1359, false);
    bool ea = e && !audioDevices.empty();
    for (int id : {1367, 1329, 1330}) Enable(hwnd, id, ea && !dv && aud);
    Enable(hwnd, 1331, ea && !dv && aud && !sw && ag);
    Show(hwnd, 1331, ag);
    // Depends on the list as it stands now, so FillAudioFormats must have run for the current
    // codec.
    Enable(hwnd, 1362, ea && !dv && aud && SendDlgItemMessageA(hwnd, 1362, CB_GETCOUNT, 0, 0) > 0);
    Enable(hwnd, 1340, ea && !dv && aud && !sw && HasPropertyPage(hwnd, 1331, CLSID_AudioCompressorCategory));
    Enable(hwnd, 1358, ea && !dv && !sw && !l);
    Enable(hwnd, 1371, ea && !dv && aud && ag);
    Show(hwnd, 1371, ag);
    Enable(hwnd, 1372, ea && !dv && ts && aud);
    Show(hwnd, 1377, !ag);
    Enable(hwnd, 1346, ea && !dv && aud && sw);
    Enable(hwnd, 1373, ea && !l);
}

bool CSwEncodePage::ShowCompressorDialog(int combo, REFCLSID category, int operation)
{
    IBaseFilter *filter = nullptr;
    if (!FindDirectShowFilter(category, ComboSelection(hwnd, combo).c_str(), &filter) || !filter) return false;
    // The global function of the same name does the work. Without the `::` the call would resolve
    // to this member.
    bool ok = ::ShowCompressorDialog(hwnd, filter, operation);
    filter->Release();
    return ok;
}

// Asks for the user's consent before other codecs are offered. Any answer but agreement withdraws
// an earlier consent. After consent the page is refreshed so the hidden codec lists appear.
void CSwEncodePage::CodecNotice()
{
    CCodecNoticeDlg notice;
    if (notice.ShowModal(Viewer.instance, hwnd, 0) != 1) {
        Settings.useNonSupportCodec = 0;
        return;
    }
    Settings.useNonSupportCodec = 1;
    UpdateControls();
    ReadControls();
    if (!DirectShowCurrent() &&
        MessageBoxA(hwnd, PageString(1398).c_str(), PageString(4).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // The dialog is told to finish with OK before the viewer gets the mode command. Both are
        // sent, not posted, so the settings are dealt with before the mode changes.
        if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, kCmdSettingsOk, 0);
        if (Viewer.controlWindow) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40155, 0);
    }
}

// Serves the load (1226), save (1227) and delete (1228) buttons with the name in the preset field.
// Each one asks for confirmation before it touches the store or the disk.
void CSwEncodePage::ClickPreset(UINT id)
{
    std::string name = ItemText(hwnd, 1363);
    char text[1024];
    // The "no preset" text sits in the same edit field as real names, so it is caught before it
    // can become a file name.
    if (name == noPreset) {
        ShowMessage(hwnd, MB_ICONWARNING, "%s", PageString(128).c_str());
        return;
    }
    std::string file = PresetFile(name);
    bool valid = IsValidPresetName(name.c_str()) && !file.empty();
    bool exists = valid && GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    const char kCustomCode[] = "QVCUSTOM10";
    if (id == 1226) {
        if (!exists) {
            ShowMessage(hwnd, MB_ICONWARNING, PageString(130).c_str(), name.c_str());
            return;
        }
        snprintf(text, sizeof text, PageString(129).c_str(), name.c_str());
        if (MessageBoxA(hwnd, text, App.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        LoadPreset(file.c_str(), nullptr, nullptr);
        ApplyCaptureNow(hwnd);
        ReadControls();
        UpdateControls();
        return;
    }
    if (!valid) {
        // Reached only by save and delete, and only for a name that cannot be a preset. This one
        // special name makes no file: save turns the custom setting on, delete turns it off.
        if (name == kCustomCode) {
            Settings.customSetting = id == 1227 ? 1 : 0;
            UpdateControls();
            ReadControls();
            return;
        }
        ShowMessage(hwnd, MB_ICONWARNING, PageString(id == 1227 ? 126 : 130).c_str(), name.c_str());
        return;
    }
    if (id == 1228) {
        if (!exists) {
            ShowMessage(hwnd, MB_ICONWARNING, PageString(130).c_str(), name.c_str());
            return;
        }
        snprintf(text, sizeof text, PageString(125).c_str(), name.c_str());
        if (MessageBoxA(hwnd, text, App.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        DeleteFileA(file.c_str());
        LRESULT at = SendDlgItemMessageA(hwnd, 1363, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(name.c_str()));
        if (at != CB_ERR) SendDlgItemMessageA(hwnd, 1363, CB_DELETESTRING, at, 0);
        // The deleted name is taken out of the field too, so the next OK does not store a preset
        // that no longer exists.
        SetDlgItemTextA(hwnd, 1363, noPreset.c_str());
        ReadControls();
        return;
    }
    // The folder may not exist before the first save. When it does, the call fails and nothing is
    // lost.
    CreateDirectoryA(PresetFolder().c_str(), nullptr);
    if (exists) snprintf(text, sizeof text, PageString(124).c_str(), name.c_str());
    else snprintf(text, sizeof text, PageString(131).c_str(), name.c_str(), file.c_str());
    if (MessageBoxA(hwnd, text, App.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The old file is replaced only once the new one is written.
    if (!SavePreset(file.c_str())) {
        ShowMessage(hwnd, MB_ICONERROR, "%s", file.c_str());
        return;
    }
    // An overwritten preset is already in the list, and adding it again would show it twice.
    if (!exists) AddItem(hwnd, 1363, name);
    SelectText(hwnd, 1363, name);
}

void CSwEncodePage::OnCommand(UINT id, UINT code)
{
    DirectShowCaptureGroup &g = CaptureGroup;
    // Combo box changes come first, since their notification code differs from a button click. Ids
    // without a case here fall through to the tests below.
    if (code == CBN_SELCHANGE) {
        switch (id) {
        case 1326: {
            LRESULT at = SendDlgItemMessageA(hwnd, 1326, CB_GETCURSEL, 0, 0);
            if (at < 0) return;
            LPARAM data = SendDlgItemMessageA(hwnd, 1326, CB_GETITEMDATA, at, 0);
            g.videoWidth = LOWORD(data);
            g.videoHeight = HIWORD(data);
            ApplyCaptureNow(hwnd);
            UpdateControls();
            ReadControls();
            return;
        }
        case 1327:
            ChooseVideoCodec();
            UpdateControls();
            ReadControls();
            return;
        case 1329:
        case 1343: {
            std::string name = ComboSelection(hwnd, int(id));
            std::string &source = id == 1343 ? Settings.videoSource : Settings.audioSource;
            // Choosing the same device again is ignored, because applying a source reaches into
            // the running capture and refreshes the whole page.
            if (name != source) {
                source = name;
                (id == 1343 ? g.videoSource : g.audioSource) = name;
                ApplyCaptureNow(hwnd);
                UpdateControls();
            }
            return;
        }
        case 1331: {
            std::string name = ComboSelection(hwnd, 1331);
            if (name != Settings.audioCodec) {
                Settings.audioCodec = g.audioCodec = name;
                // The order matters: the new codec's formats are listed, the first one is
                // selected, and ChooseAudioFormat then stores it. The old format may not exist for
                // the new codec.
                FillAudioFormats();
                HandAudioSettings();
                SendDlgItemMessageA(hwnd, 1362, CB_SETCURSEL, 0, 0);
                ChooseAudioFormat();
            }
            UpdateControls();
            ReadControls();
            return;
        }
        case 1362: ChooseAudioFormat(); return;
        case 1363: {
            std::string name = ComboSelection(hwnd, 1363);
            SetDlgItemTextA(hwnd, 1363, name.c_str());
            ReadControls();
            return;
        }
        default: break;
        }
    }
    if (id == 1050 && code == EN_KILLFOCUS && !IsDvFormat()) {
        double rate = atof(ItemText(hwnd, 1050).c_str());
        // atof gives 0 for text that is no number, so an empty field also ends at 0.017, the
        // lowest rate kept. The text is then normalised to three decimals: 25 becomes "25.000".
        if (rate <= 0) rate = 0.017;
        char text[32];
        snprintf(text, sizeof text, "%6.3f", rate);
        g.videoFps = text;
        SetDlgItemTextA(hwnd, 1050, text);
        ApplyCaptureNow(hwnd);
        return;
    }
    // Unless manual entry is allowed, typing is undone by putting the stored rate back. That
    // raises EN_CHANGE once more, but then the text equals videoFps and the exchange ends. Code
    // that changes the rate must therefore set videoFps before the field.
    if (id == 1050 && code == EN_CHANGE && !Settings.fpsManualSetting && !IvarelPair() &&
        ItemText(hwnd, 1050) != g.videoFps && !IsDvFormat()) {
        SetDlgItemTextA(hwnd, 1050, g.videoFps.c_str());
        return;
    }
    // BN_CLICKED is zero, so commands that carry no notification code, as the dialog's own do,
    // also pass and reach the base class at the end.
    if (code != BN_CLICKED) return;
    switch (id) {
    case 1226:
    case 1227:
    case 1228: ClickPreset(id); return;
    case 1340:
    case 1341:
        if (DirectShowTable.BLF_ShowPropertyDialog) {
            IBaseFilter *filter = nullptr;
            bool video = id == 1341;
            if (FindDirectShowFilter(video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory,
                                     ComboSelection(hwnd, video ? 1327 : 1331).c_str(), &filter) &&
                filter) {
                DirectShowTable.BLF_ShowPropertyDialog(hwnd, filter);
                filter->Release();
            }
        }
        return;
    case 1344:
        if (IvarelPair()) PostMessageA(SettingsDialog.Window(), WM_COMMAND, 40208, 0);
        else ShowCompressorDialog(1327, CLSID_VideoCompressorCategory, 1);
        return;
    case 1346:
        if (IvarelPair()) PostMessageA(SettingsDialog.Window(), WM_COMMAND, 40209, 0);
        return;
    case 1347:
        if (!IvarelPair()) ShowCompressorDialog(1327, CLSID_VideoCompressorCategory, 2);
        return;
    case 1345:
    case 1356:
        if (DirectShowTable.BLF_ShowSelectedFilterPropertyDialog)
            DirectShowTable.BLF_ShowSelectedFilterPropertyDialog(hwnd, id == 1345 ? 4 : 8);
        return;
    case 1349:
    case 1350:
    case 1351:
    case 1352: {
        // Indexed by button: 1349 sends 40196 and 1352 sends 40155. The dialog is closed with OK
        // first, then the viewer gets the mode and after it command 40049.
        static const UINT kModes[4] = {40196, 40157, 40156, 40155};
        if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, kCmdSettingsOk, 0);
        if (Viewer.controlWindow) {
            SendMessageA(Viewer.controlWindow, WM_COMMAND, kModes[id - 1349], 0);
            SendMessageA(Viewer.controlWindow, WM_COMMAND, 40049, 0);
        }
        return;
    }
    case 1353:
        Settings.graphEdit = !Settings.graphEdit;
        UpdateControls();
        return;
    case 1354:
    case 1376:
    case 1377: CodecNotice(); return;
    case 1357:
        g.useFrameRate = Checked(hwnd, 1357);
        ApplyCaptureNow(hwnd);
        ReadControls();
        return;
    case 1358:
        g.captureAudio = Checked(hwnd, 1358);
        // The sound cannot set the pace of a recording without sound, so a master stream of 1
        // falls back to -1, meaning none.
        if (!g.captureAudio && g.masterStream == 1) {
            g.masterStream = -1;
            Check(hwnd, 1368, false);
        }
        ReadControls();
        return;
    case 1365:
    case 1368:
        // The two boxes share one value: 0 for 1365, 1 for 1368 and -1 when neither is ticked.
        // Ticking one clears the other by hand, as check boxes do not exclude each other.
        g.masterStream = Checked(hwnd, int(id)) ? (id == 1365 ? 0 : 1) : -1;
        Check(hwnd, id == 1365 ? 1368 : 1365, false);
        ReadControls();
        return;
    case 1369:
    case 1371:
    case 1370:
    case 1372: {
        // If both radios are disabled the page is locked, and a command that arrives all the same
        // must not change the codecs.
        if (!IsWindowEnabled(GetDlgItem(hwnd, 1369)) && !IsWindowEnabled(GetDlgItem(hwnd, 1370))) return;
        EncoderValues encoder = StoredEncoderValues();
        if (id == 1370 || id == 1372) {
            // The current codecs are remembered only when they are not the pair, so a second click
            // on the pair does not overwrite the names to go back to.
            if (!IvarelPair()) lastVideoCodec = Settings.videoCodec, lastAudioCodec = Settings.audioCodec;
            Settings.videoCodec = kVideoEncoder;
            Settings.audioCodec = kAudioEncoder;
            // The pair encodes at its own configured size, so the capture size has to follow it.
            if (encoder[kEncWidth] != g.videoWidth || encoder[kEncHeight] != g.videoHeight) {
                g.videoWidth = encoder[kEncWidth];
                g.videoHeight = encoder[kEncHeight];
            }
        } else {
            // If the remembered name is itself one of the pair, there is nothing to go back to.
            // The empty name makes UpdateControls pick the first video entry or no audio
            // compressor.
            Settings.videoCodec = IsVideoEncoderName(lastVideoCodec.c_str()) ? "" : lastVideoCodec;
            Settings.audioCodec = IsAudioEncoderName(lastAudioCodec.c_str()) ? "" : lastAudioCodec;
        }
        g.videoCodec = Settings.videoCodec;
        g.audioCodec = Settings.audioCodec;
        ApplyCaptureNow(hwnd, &encoder.config);
        UpdateControls();
        ReadControls();
        return;
    }
    case 1373:
    case 1374:
    case 1375:
        Settings.showVideoWindowInMon = !Checked(hwnd, 1374);
        Settings.showVideoWindowInRec = !Checked(hwnd, 1373);
        Settings.showVideoWindowInTs = !Checked(hwnd, 1375);
        if (DirectShowTable.DS_SetShowVideoWindowFlag)
            DirectShowTable.DS_SetShowVideoWindowFlag(Settings.showVideoWindowInMon, Settings.showVideoWindowInRec,
                                                      Settings.showVideoWindowInTs);
        return;
    default: break;
    }
    // The base class handles the group commands first. The values are pushed to the plug-in
    // afterwards, so that it gets the reloaded ones.
    CStorePage::OnCommand(id, code);
    if ((id == kCmdSettingsRestore || id == kCmdSettingsDefault) && DirectShowCurrent()) {
        ApplyCaptureNow(hwnd);
        ReadControls();
        UpdateControls();
        RefreshOpenSheet();
    }
    if (id == kCmdSettingsCancel) ApplyCaptureNow(hwnd);
}

void CSwEncodePage::OnVScroll(HWND control, UINT code, int position)
{
    // Reacts to the final position of the frame rate spin control alone and ignores the other
    // scroll notifications.
    if (control != GetDlgItem(hwnd, 1038) || code != SB_THUMBPOSITION) return;
    char text[32];
    snprintf(text, sizeof text, "%6.3f", FrameRateAt(position));
    // Set before the edit field, because the EN_CHANGE handler puts the old rate back if the field
    // differs from videoFps.
    CaptureGroup.videoFps = text;
    SetDlgItemTextA(hwnd, 1050, text);
}

void CSwEncodePage::OnApply()
{
    if (!DirectShowCurrent() || Settings.mode != "AVI" || videoDevices.empty()) return;
    // With the pair chosen nothing is sent from here: the software MPEG pages apply it through
    // ApplyEncoder, which in turn works only for the pair.
    if (!IvarelPair()) {
        EncoderValues encoder = StoredEncoderValues();
        BlfEncoderConfigBlock block;
        memcpy(block.bytes, &encoder.config, sizeof block.bytes);
        if (DirectShowTable.IV_SetConfig) DirectShowTable.IV_SetConfig(block);
        ApplyCaptureNow(hwnd);
    }
    // A device without a tuner falls back to an input it has.
    DWORD inputs = DeviceInputs();
    // Input 2 needs bit 4 of the device's inputs. Without it, bit 1 leads to input 0, then bit 2
    // to input 1, so a mask of 2 gives input 1. A DV camera gets input 9, any other device 14.
    if (App.videoInput == 2 && !(inputs & 4)) {
        char name[260] = "";
        if (inputs & 1) App.videoInput = 0;
        else if (inputs & 2) App.videoInput = 1;
        else if (DirectShowTable.BLF_GetSelectedDeviceFriendlyName &&
                 DirectShowTable.BLF_GetSelectedDeviceFriendlyName(4, name) &&
                 !_stricmp(name, "Microsoft DV Camera and VCR"))
            App.videoInput = 9;
        else App.videoInput = 14;
    }
    std::string preset = ItemText(hwnd, 1363);
    Settings.preset = preset == noPreset ? "" : preset;
}

// ---- Progressive filter page ----------------------------------------------------------------

namespace {
// One bit of useIvSCap is shown by two check boxes. A click on either changes the bit, and
// UpdateControls sets both to the same state.
struct FlagBox {
    DWORD bit;
    int filter, noise;
};
const FlagBox kFlagBoxes[5] = {{0x1, 1386, 1392}, {0x2, 1387, 1394}, {0x4, 1388, 1395}, {0x8, 1389, 1396},
                               {0x10, 1398, 1399}};

void FillFromString(HWND dlg, int id, UINT stringId)
{
    SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
    std::string text = PageString(stringId);
    size_t at = 0;
    // Splits a string resource into one entry per line. Blank lines add nothing: "Off\n\nOn" gives
    // two entries. The handlers store the entry's index, so the order of lines in the resource is
    // the meaning of the stored number.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) AddItem(dlg, id, text.substr(at, end - at));
        at = end + 1;
    }
}

void SetStillConfig(CPluginEntryTable *plugin, const int32_t values[7])
{
    if (!plugin || !plugin->DS_SetConfig_IvSCap) return;
    StillCaptureConfig config;
    // The seven values are copied byte for byte, so StillCaptureConfig must consist of seven
    // 32-bit fields in the order OnInitDialog fills them.
    memcpy(&config, values, sizeof config);
    plugin->DS_SetConfig_IvSCap(config);
}
}  // namespace

CFilterPage::CFilterPage() : CStorePage(353, ParamIvarelCapture, PageForm::FilterPage)
{
    // `config` is a plain array viewed as the plug-in's record, so the filters have valid values
    // even before the page is first opened.
    ResetFilterParams(reinterpret_cast<StillCaptureConfig *>(config));
}

// Everything is off except the fifth field, the one that OnInitDialog later fills from
// Settings.inplace.
void CFilterPage::ResetFilterParams(StillCaptureConfig *record)
{
    *record = StillCaptureConfig{0, 0, 0, 0, 1, 0, 0};
}

void CFilterPage::OnInitDialog()
{
    config[0] = Settings.deinterlace;
    config[1] = Settings.noiseReduction;
    config[2] = Settings.blanking;
    config[3] = Settings.transform;
    config[4] = Settings.inplace;
    config[5] = Settings.tempRef;
    config[6] = Settings.scaling;
    // The word in force on opening is the baseline for ApplyFilterFlags. Later applies act only on
    // bits that differ from it.
    lastApplied = DWORD(Settings.useIvSCap);
    fakeHwAtOpening = Settings.fakeHwMode;
    FillFromString(hwnd, 1391, 1383);
    FillFromString(hwnd, 1397, 1384);
    UpdateControls();
    ReadControls();
}

void CFilterPage::UpdateControls()
{
    DWORD flags = DWORD(Settings.useIvSCap);
    bool hw = IsHardwareEncoderFlag();
    for (const FlagBox &b : kFlagBoxes) {
        // Bits 0x2 and 0x4 are shown as off with a hardware encoder, though the stored word keeps
        // them. With flags 0x7 and such an encoder only the boxes of bit 0x1 are ticked.
        bool on = (flags & b.bit) && (!(b.bit & 0x6) || !hw);
        Check(hwnd, b.filter, on);
        Check(hwnd, b.noise, on);
    }
    // Values outside the lists are put back to 0 in the store, or the combo box would show no
    // selection.
    if (Settings.deinterlace < 0 || Settings.deinterlace > 4) Settings.deinterlace = 0;
    if (Settings.noiseReduction < 0 || Settings.noiseReduction > 2) Settings.noiseReduction = 0;
    SendDlgItemMessageA(hwnd, 1391, CB_SETCURSEL, Settings.deinterlace, 0);
    SendDlgItemMessageA(hwnd, 1397, CB_SETCURSEL, Settings.noiseReduction, 0);
    Check(hwnd, 1402, Settings.scaling != 0);
    Check(hwnd, 1403, Settings.tempRef != 0);
    Check(hwnd, 1404, Settings.blanking != 0);
    Check(hwnd, 1406, Settings.fakeHwMode != 0);
    Check(hwnd, 1407, Settings.everyMode != 0);
    Check(hwnd, 1408, Settings.ivSCapEffectToRec != 0);
    Check(hwnd, 1409, Settings.inplace != 0);
}

// Sets which controls are open; the settings stay as they are. The filter of bit 0x1 works with
// the DirectShow plug-in or in fakeHwMode, while bits 0x2 and 0x4 need the plug-in and no hardware
// encoder. The long list at the end appears only under the custom setting.
void CFilterPage::ReadControls()
{
    bool custom = Settings.customSetting != 0, ds = DirectShowCurrent(), dvd = App.currentPlugin == &DvdTable;
    bool hw = IsHardwareEncoderFlag(), fake = Settings.fakeHwMode != 0;
    Enable(hwnd, 1390, !dvd && !custom);
    Enable(hwnd, 1391, !dvd && !custom);
    Enable(hwnd, 1400, !dvd && !custom);
    Enable(hwnd, 1386, ds || fake);
    Enable(hwnd, 1387, ds && !hw);
    Enable(hwnd, 1388, ds && !hw);
    Enable(hwnd, 1392, custom && (ds || fake));
    Enable(hwnd, 1394, custom && ds && !hw);
    Enable(hwnd, 1395, custom && ds && !hw);
    for (int id : {1393, 1396, 1397, 1399, 1401}) Enable(hwnd, id, custom);
    for (int id : {1402, 1403, 1404, 1405, 1407, 1408, 1409}) Enable(hwnd, id, custom && (ds || fake));
    for (int id : {1400, 1386, 1387, 1388, 1389, 1398, 1392, 1394, 1395, 1393, 1396, 1397, 1399, 1401, 1402, 1403,
                   1404, 1405, 1406, 1407, 1408, 1409})
        Show(hwnd, id, custom);
}

// Sends the filter configuration and acts on each changed bit of useIvSCap. It works from Settings
// and not from the controls, so it can run after the page's window is gone.
void CFilterPage::ApplyFilterFlags()
{
    config[0] = Settings.deinterlace;
    config[1] = Settings.noiseReduction;
    CPluginEntryTable *plugin = App.currentPlugin;
    SetStillConfig(plugin, config);
    // The active plug-in can be another one than the current, and then both need the same
    // configuration.
    if (App.activePlugin && App.activePlugin != plugin) SetStillConfig(App.activePlugin, config);
    DWORD now = DWORD(Settings.useIvSCap);
    // Every bit against the word of the previous apply, not against one this call updated.
    const DWORD before = lastApplied;
    // From 0x1 to 0x9 only 0x8 differs, so the graph is not rebuilt. From 0x9 to 0x8 only 0x1
    // differs, and it is.
    auto changed = [&](DWORD bit) { return ((now ^ before) & bit) != 0; };
    // The plug-in gets the new word first so that the rebuilt graph follows it. The video window
    // is restored before the rebuild and subclassed again after it.
    if (changed(0x1) && plugin) {
        if (plugin->DS_SetUseIvSCapFlag) plugin->DS_SetUseIvSCapFlag(int(now));
        plugin->RestoreVideoWindow();
        if (plugin->BLF_RebuildGraph) plugin->BLF_RebuildGraph();
        if (Viewer.videoWindow) plugin->SubclassVideoWindow(Viewer.videoWindow);
    }
    if (changed(0x8) && plugin) {
        if (plugin->DS_SetUseIvSCapFlag) plugin->DS_SetUseIvSCapFlag(int(now));
        if (Settings.mode == "PLAYBACK") ShowMessage(hwnd, MB_ICONWARNING, "%s", PageString(1385).c_str());
    }
    if (changed(0x10) && plugin == &DvdTable) {
        // In any substate but 0 and 5 the DVD filter cannot be switched. Only bit 0x10 goes back
        // to its old value: 0x19 after 0x8 becomes 0x9. The baseline takes the corrected word, so
        // the next apply sees no change.
        if (App.appSubstate != 0 && App.appSubstate != 5) {
            ShowMessage(hwnd, MB_ICONWARNING, "%s", PageString(1387).c_str());
            Settings.useIvSCap = int((now & ~DWORD(0x10)) | (before & 0x10));
            if (hwnd) UpdateControls();
            lastApplied = DWORD(Settings.useIvSCap);
            return;
        }
        // The plug-in is shut down and started again, so it must be given the flag word and the
        // drive once more before command 40109 is sent.
        if (plugin->BLF_Terminate) plugin->BLF_Terminate();
        if (plugin->BLF_Initialize) plugin->BLF_Initialize(Viewer.controlWindow, 0);
        if (plugin->DS_SetUseIvSCapFlag) plugin->DS_SetUseIvSCapFlag(int(now));
        if (plugin->BLF_SetMediaFile) plugin->BLF_SetMediaFile(Settings.driveLetter);
        if (Viewer.controlWindow) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40109, 0);
    }
    lastApplied = now;
}

void CFilterPage::OnApply()
{
    ApplyFilterFlags();
    // The mode is switched only if fakeHwMode differs from its value on opening. Toggling it back
    // and forth before OK therefore has no effect.
    if (Settings.fakeHwMode == fakeHwAtOpening || !Viewer.controlWindow) return;
    if (App.currentPlugin == &CardTable) {
        if (Settings.fakeHwMode == 1) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40156, 0);
    } else if (DirectShowCurrent() && Settings.mode == "AVI") {
        SendMessageA(Viewer.controlWindow, WM_COMMAND, Settings.fakeHwMode ? 40155 : 40156, 0);
    }
}

void CFilterPage::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        for (const FlagBox &b : kFlagBoxes)
            if (id == UINT(b.filter) || id == UINT(b.noise)) {
                if (Checked(hwnd, int(id))) Settings.useIvSCap |= int(b.bit);
                else Settings.useIvSCap &= ~int(b.bit);
                // Bit 0x1 takes effect at once. The other bits are stored and wait for the next
                // ApplyFilterFlags, at the latest the one in OnApply.
                if (b.bit == 0x1) ApplyFilterFlags();
                UpdateControls();
                ReadControls();
                return;
            }
        // Maps a check box to the setting it stands for. A null result means the id is none of
        // them, and the command goes on to the tests below.
        int *value = id == 1402 ? &Settings.scaling : id == 1403 ? &Settings.tempRef : id == 1404 ? &Settings.blanking
                     : id == 1409 ? &Settings.inplace : id == 1407 ? &Settings.everyMode
                     : id == 1408 ? &Settings.ivSCapEffectToRec : id == 1406 ? &Settings.fakeHwMode : nullptr;
        if (value) {
            *value = Checked(hwnd, int(id));
            // ApplyFilterFlags refreshes only the first two values of `config` itself, so these
            // must be copied before it is called.
            config[2] = Settings.blanking, config[4] = Settings.inplace, config[5] = Settings.tempRef,
            config[6] = Settings.scaling;
            // Boxes 1402 to 1404 and 1409 belong to the configuration sent to the plug-in. The
            // remaining three, 1406 to 1408, are not part of it and need no apply here.
            if (id <= 1404 || id == 1409) ApplyFilterFlags();
            UpdateControls();
            ReadControls();
            return;
        }
    }
    if ((id == 1391 || id == 1397) && code == CBN_SELCHANGE) {
        int index = int(SendDlgItemMessageA(hwnd, int(id), CB_GETCURSEL, 0, 0));
        if (index < 0) return;
        (id == 1391 ? Settings.deinterlace : Settings.noiseReduction) = index;
        // Choosing any deinterlacing or noise filter turns fakeHwMode on, and choosing entry 0 in
        // either list turns it off.
        Settings.fakeHwMode = index != 0;
        // The mode must change when a filter is chosen in MPEG mode, or when the filter is
        // switched off while a hardware encoder is flagged. The dialog is then finished with OK
        // before the viewer gets its commands.
        if ((index && Settings.mode == "MPEG") || (!index && IsHardwareEncoderFlag())) {
            if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, kCmdSettingsOk, 0);
            if (Viewer.controlWindow) {
                SendMessageA(Viewer.controlWindow, WM_COMMAND, 40156, 0);
                SendMessageA(Viewer.controlWindow, WM_COMMAND, 40049, 0);
            }
        }
        ApplyFilterFlags();
        // The OK sent above may have closed the page, so the controls are refreshed only if its
        // window still exists.
        if (hwnd) {
            UpdateControls();
            ReadControls();
        }
        return;
    }
    CStorePage::OnCommand(id, code);
    if (id == kCmdSettingsRestore || id == kCmdSettingsDefault) {
        ApplyFilterFlags();
        UpdateControls();
        ReadControls();
        RefreshOpenSheet();
    } else if (id == kCmdSettingsCancel) {
        ApplyFilterFlags();
    }
}

// ---- Software MPEG pages --------------------------------------------------------------------

namespace {
bool SoftwarePair()
{
    return IsSoftwareEncoderPair(Settings.videoCodec.c_str(), Settings.audioCodec.c_str()) != 0;
}

// Sends the stored encoder configuration to the running capture. It reads the store afresh, so
// callers must call StoreEncoderValues before it. Without the pair or the DirectShow plug-in it
// does nothing.
void ApplyEncoder(HWND page)
{
    if (!DirectShowCurrent() || !SoftwarePair()) return;
    EncoderValues v = StoredEncoderValues();
    ApplyCaptureSettings(&DirectShowTable, page, nullptr, &v.config);
}

int CountDevices(REFCLSID category)
{
    // Enumerates the devices at each call, so the MPEG pages notice a device that was connected or
    // removed since the last refresh.
    return int(ListFilters(category).size());
}
}  // namespace

void CSwMpegPage::OnInitDialog()
{
    mpeg1Index = mpeg2Index = 0;
    SetButtonIcon(hwnd, 1224, 112);
    SetButtonIcon(hwnd, 1225, 113);
    HWND list = GetDlgItem(hwnd, 1227);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    ListView_SetBkColor(list, GetSysColor(COLOR_BTNFACE));
    ListView_SetTextBkColor(list, GetSysColor(COLOR_BTNFACE));
    RECT r;
    GetClientRect(list, &r);
    LVCOLUMNA column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 120;
    ListView_InsertColumn(list, 0, &column);
    // The second column takes what the first leaves of the list's width. A change to the 120
    // pixels must be made in both places.
    column.cx = r.right - 120;
    ListView_InsertColumn(list, 1, &column);
    SendDlgItemMessageA(hwnd, 1343, CB_RESETCONTENT, 0, 0);
    for (const FilterName &f : ListFilters(CLSID_VideoInputDeviceCategory)) AddItem(hwnd, 1343, f.name);
    UpdateControls();
}

void CSwMpegPage::UpdateControls()
{
    SelectText(hwnd, 1343, Settings.videoSource);
    // The audio list is rebuilt at each refresh because one of its devices is offered only
    // together with its own video source.
    SendDlgItemMessageA(hwnd, 1329, CB_RESETCONTENT, 0, 0);
    for (const FilterName &f : ListFilters(CLSID_AudioInputDeviceCategory))
        if (f.name != "KOV Audio(HALYARD ONLY)" || Settings.videoSource == "KOV Capture") AddItem(hwnd, 1329, f.name);
    SelectText(hwnd, 1329, Settings.audioSource);
    EncoderValues v = StoredEncoderValues();
    // A stored type outside 0 to 3 is shown as 1. The radios follow the type directly, so type 2
    // ticks 1059.
    int type = v[kEncMuxMode] >= 0 && v[kEncMuxMode] <= 3 ? v[kEncMuxMode] : 1;
    CheckRadioButton(hwnd, 1057, 1060, 1057 + type);
    CheckRadioButton(hwnd, 1061, 1064, v.streamFormat == 1 ? 1061 : v.streamFormat == 2 ? 1062
                                       : v.streamFormat == 3 ? 1063 : 1064);
    SetDlgItemTextA(hwnd, 1064, PageString(type == 1 || type == 3 ? 7 : 8).c_str());
    SendDlgItemMessageA(hwnd, 1066, CB_RESETCONTENT, 0, 0);
    if (type == kStreamMpeg1) {
        AddItem(hwnd, 1066, PageString(19));
        AddItem(hwnd, 1066, PageString(20));
        // The list offers two qualities for this type: value 5 is entry 1, and every other value
        // is shown as entry 0.
        mpeg1Index = v.quality == 5 ? 1 : 0;
        SendDlgItemMessageA(hwnd, 1066, CB_SETCURSEL, mpeg1Index, 0);
    } else if (type == kStreamMpeg2) {
        for (UINT s : {120u, 121u, 17u, 122u, 20u}) AddItem(hwnd, 1066, PageString(s));
        // Five entries stand for the quality values 0, 1, 2, 4 and 5, so value 4 is entry 3. An
        // unlisted value such as 3 shows entry 1. The table kMpeg2 in OnCommand is the reverse and
        // must be changed along with this line.
        mpeg2Index = v.quality == 0 ? 0 : v.quality == 2 ? 2 : v.quality == 4 ? 3 : v.quality == 5 ? 4 : 1;
        SendDlgItemMessageA(hwnd, 1066, CB_SETCURSEL, mpeg2Index, 0);
    } else {
        AddItem(hwnd, 1066, PageString(20));
        SendDlgItemMessageA(hwnd, 1066, CB_SETCURSEL, 0, 0);
    }
    if (Settings.mode == "AVI" && SoftwarePair()) {
        // The encoder expects pictures of its own size, so the capture size is set before the
        // apply.
        CaptureGroup.videoWidth = v[kEncWidth];
        CaptureGroup.videoHeight = v[kEncHeight];
        ApplyEncoder(hwnd);
    }
}

void CSwMpegPage::UpdateSummary()
{
    EncoderValues v = StoredEncoderValues();
    std::vector<std::pair<std::string, std::string>> rows = ApplyQualitySummary(&v);
    // ApplyQualitySummary gets the values by pointer and may adjust them to the chosen quality, so
    // they are stored again before anything else reads them.
    StoreEncoderValues(v);
    if (SoftwarePair()) {
        CaptureGroup.videoWidth = v[kEncWidth];
        CaptureGroup.videoHeight = v[kEncHeight];
    }
    HWND list = GetDlgItem(hwnd, 1227);
    if (!list) return;
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < rows.size(); ++i) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<char *>(rows[i].first.c_str());
        // The control reports where the row really went, and the second column's text must be set
        // on that row.
        int at = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        item.iItem = at;
        item.iSubItem = 1;
        item.pszText = const_cast<char *>(rows[i].second.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&item));
    }
}

void CSwMpegPage::ReadControls()
{
    // Comes first because the summary may change the stored values that the conditions below are
    // read from.
    UpdateSummary();
    EncoderValues v = StoredEncoderValues();
    bool sw = SoftwarePair();
    int videos = CountDevices(CLSID_VideoInputDeviceCategory), audios = CountDevices(CLSID_AudioInputDeviceCategory);
    bool none = !videos && !audios;
    int type = v[kEncMuxMode];
    bool mpeg = type == kStreamMpeg1 || type == kStreamMpeg2;
    for (int id : {1057, 1058, 1066, 1065}) Enable(hwnd, id, sw && !none);
    // Types 2 and 3 need picture and sound, so both kinds of device must be present. The first two
    // types make do with one of them.
    for (int id : {1059, 1060}) Enable(hwnd, id, sw && videos && audios);
    Enable(hwnd, 1069, sw && mpeg && (videos || audios));
    Enable(hwnd, 1064, sw && mpeg && videos && audios);
    for (int id : {1061, 1062, 1063}) {
        Enable(hwnd, id, false);
        Show(hwnd, id, false);
    }
    // The detailed parameters can be opened, loaded and saved only at quality 5. The other
    // qualities are fixed sets.
    for (int id : {1054, 1224, 1225}) Enable(hwnd, id, sw && !none && v.quality == 5);
    Enable(hwnd, 1343, false);
    Enable(hwnd, 1329, false);
}

void CSwMpegPage::OnApply()
{
    ApplyEncoder(hwnd);
}

void CSwMpegPage::OnCommand(UINT id, UINT code)
{
    EncoderValues v = StoredEncoderValues();
    auto refresh = [&] {
        // ReadControls runs first because its summary can rewrite the stored values, which
        // UpdateControls then shows.
        ReadControls();
        UpdateControls();
    };
    if (id >= 1057 && id <= 1064 && id != 1063 && code == BN_CLICKED) {
        if (id == 1061) v.streamFormat = 1;
        if (id == 1062) v.streamFormat = 2;
        if (id == 1064) v.streamFormat = 16;
        int type = 0;
        // The type is read from the radios and not from the clicked id, since a click on a stream
        // format radio must keep the current type.
        for (int radio = 1057; radio <= 1060; ++radio)
            if (Checked(hwnd, radio)) type = radio - 1057;
        ApplyStreamType(&v, type, mpeg1Index, mpeg2Index);
        StoreEncoderValues(v);
        refresh();
        return;
    }
    if (id == 1066 && code == CBN_SELCHANGE) {
        int index = int(SendDlgItemMessageA(hwnd, 1066, CB_GETCURSEL, 0, 0));
        static const int kMpeg2[5] = {0, 1, 2, 4, 5};
        if (v[kEncMuxMode] == kStreamMpeg1) {
            mpeg1Index = index;
            v.quality = index == 1 ? 5 : 3;
        } else if (v[kEncMuxMode] == kStreamMpeg2) {
            if (index >= 0 && index < 5) v.quality = kMpeg2[index];
        } else {
            v.quality = 5;
        }
        StoreEncoderValues(v);
        refresh();
        return;
    }
    if (id == 1054 && code == BN_CLICKED) {
        // Posted, so the dialog acts on it after this handler has returned.
        PostMessageA(SettingsDialog.Window(), WM_COMMAND, 40208, 0);
        return;
    }
    if ((id == 1224 || id == 1225) && code == BN_CLICKED) {
        char file[MAX_PATH] = "";
        OPENFILENAMEA dialog = {};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = hwnd;
        // The filter is a list of zero-terminated strings closed by an empty one. The literal's
        // own terminator supplies that last zero.
        dialog.lpstrFilter = "Param File (*.swm)\0*.swm\0*.*\0*.*\0";
        dialog.lpstrFile = file;
        dialog.nMaxFile = sizeof file;
        dialog.lpstrInitialDir = Settings.capturePath;
        dialog.lpstrDefExt = "swm";
        if (id == 1224) {
            dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
            if (GetOpenFileNameA(&dialog)) {
                LoadSwmPreset(file, nullptr);
                refresh();
            }
        } else {
            dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
            if (GetSaveFileNameA(&dialog)) SaveSwmPreset(file);
        }
        return;
    }
    if ((id == 1343 || id == 1329) && code == CBN_SELCHANGE) {
        std::string name = ComboSelection(hwnd, int(id));
        std::string &source = id == 1343 ? Settings.videoSource : Settings.audioSource;
        if (name != source) {
            source = name;
            ApplyEncoder(hwnd);
            UpdateControls();
        }
        return;
    }
    CStorePage::OnCommand(id, code);
    if (id == kCmdSettingsRestore || id == kCmdSettingsDefault) {
        ApplyEncoder(hwnd);
        refresh();
        RefreshOpenSheet();
    }
}

void CSwMpegVideoPage::OnInitDialog()
{
    SendDlgItemMessageA(hwnd, 1052, CB_RESETCONTENT, 0, 0);
    // The position in this list is the stored frame rate code: 0 is string 426, 1 is 23.97 and 4
    // is 29.97. A new entry in between would shift the meaning of stored values.
    AddItem(hwnd, 1052, PageString(426));
    for (double rate : {23.97, 24.0, 25.0, 29.97}) {
        char text[16];
        snprintf(text, sizeof text, "%5.2f", rate);
        AddItem(hwnd, 1052, text);
    }
    FillSizes(hwnd, 1051);
    SendDlgItemMessageA(hwnd, 1133, CB_LIMITTEXT, 8, 0);
    SendDlgItemMessageA(hwnd, 1046, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessageA(hwnd, 1049, EM_LIMITTEXT, 1, 0);
    // The spin ranges repeat the limits that OnCommand enforces on typed numbers: 1 to 15, 1 to 3
    // and twice 0 to 16.
    SendDlgItemMessageA(hwnd, 1033, UDM_SETRANGE32, 1, 15);
    SendDlgItemMessageA(hwnd, 1037, UDM_SETRANGE32, 1, 3);
    SendDlgItemMessageA(hwnd, 1034, UDM_SETRANGE32, 0, 16);
    SendDlgItemMessageA(hwnd, 1038, UDM_SETRANGE32, 0, 16);
    UpdateControls();
}

void CSwMpegVideoPage::UpdateControls()
{
    EncoderValues v = StoredEncoderValues();
    CheckRadioButton(hwnd, 1144, 1145, v[kEncVideoFormat] == 1 ? 1145 : 1144);
    Check(hwnd, 1131, true);
    CheckRadioButton(hwnd, 1142, 1143, v[kEncAspect] != 2 ? 1143 : 1142);
    CheckRadioButton(hwnd, 1140, 1141, v.enableIbbp ? 1141 : 1140);
    CheckRadioButton(hwnd, 1128, 1130, v.profileAndLevel == 74 ? 1129 : v.profileAndLevel == 88 ? 1130 : 1128);
    SendDlgItemMessageA(hwnd, 1052, CB_SETCURSEL, v[kEncFrameRate], 0);
    SelectText(hwnd, 1051, SizeText(v[kEncWidth], v[kEncHeight]));
    // The bit rate is brought within its limits and stored again at each refresh. This is how a
    // rate typed by hand gets corrected once the field loses the focus.
    v[kEncVideoBitRate] = ClampVideoBitRate(v, v[kEncVideoBitRate]);
    StoreEncoderValues(v);
    SendDlgItemMessageA(hwnd, 1133, CB_RESETCONTENT, 0, 0);
    // Profile value 74 in MPEG-2 ends at 4000, which gives eight entries in steps of 500.
    // Otherwise the steps stop at 14500 and the true limit of 14600 is added separately.
    int top = v[kEncMpeg2] && v.profileAndLevel == 74 ? 4000 : 14600;
    for (int rate = 500; rate <= top; rate += 500) AddItem(hwnd, 1133, std::to_string(rate));
    if (top == 14600) AddItem(hwnd, 1133, "14600");
    // Written as text because the rate need not be one of the listed steps.
    SetDlgItemTextA(hwnd, 1133, std::to_string(v[kEncVideoBitRate]).c_str());
    SetDlgItemInt(hwnd, 1046, UINT(v[kEncGopSize]), FALSE);
    SetDlgItemInt(hwnd, 1049, UINT(v[kEncSubGopSize]), FALSE);
    SetDlgItemInt(hwnd, 1047, UINT(v[kEncMotionH]), FALSE);
    SetDlgItemInt(hwnd, 1050, UINT(v[kEncMotionV]), FALSE);
}

void CSwMpegVideoPage::ReadControls()
{
    EncoderValues v = StoredEncoderValues();
    int type = v[kEncMuxMode];
    // The page is open only at quality 5, with the pair chosen, a video device present and a
    // stream that is not format 1.
    bool enabled = SoftwarePair() && CountDevices(CLSID_VideoInputDeviceCategory) > 0 && v.streamFormat != 1 &&
                   v.quality == 5;
    bool e3 = enabled && (type == kStreamMpeg1 || type == kStreamMpeg2);
    bool e2 = e3 && type == kStreamMpeg2;
    bool e4 = e3 && (v[kEncMpeg2] || v.profileAndLevel != 74);
    for (int id : {1131, 1132, 1134}) Enable(hwnd, id, false);
    Show(hwnd, 1132, false);
    Show(hwnd, 1134, false);
    Enable(hwnd, 1133, e3);
    Enable(hwnd, 1052, e3);
    for (int id : {1128, 1129, 1130}) Enable(hwnd, id, e2);
    Enable(hwnd, 1142, e2 || enabled);
    Enable(hwnd, 1143, e2 || enabled);
    Enable(hwnd, 1051, e4);
    for (int id : {1140, 1141, 1144, 1145, 1047, 1050, 1034, 1038}) Enable(hwnd, id, enabled);
    // Asks the radio and not the store, so 1141 must already show the right state. After a click
    // it does, as the control changes before the command arrives.
    bool gop = enabled && Checked(hwnd, 1141);
    Enable(hwnd, 1046, gop);
    Enable(hwnd, 1033, gop);
    bool interval = gop && (v.profileAndLevel != 88 || !v[kEncMpeg2]);
    Enable(hwnd, 1049, interval);
    Enable(hwnd, 1037, interval);
}

void CSwMpegVideoPage::OnApply()
{
    ApplyEncoder(hwnd);
}

void CSwMpegVideoPage::OnCommand(UINT id, UINT code)
{
    EncoderValues v = StoredEncoderValues();
    // Reads a number field, forces it into its range and writes it back to field and store. An
    // empty field or plain text reads as 0, so 1046 becomes 1 when left blank and 15 when 40 is
    // typed.
    auto held = [&](int control, int low, int high, EncoderWord word) {
        BOOL ok = FALSE;
        int value = int(GetDlgItemInt(hwnd, control, &ok, FALSE));
        value = value < low ? low : value > high ? high : value;
        SetDlgItemInt(hwnd, control, UINT(value), FALSE);
        v[word] = value;
        StoreEncoderValues(v);
    };
    if (code == EN_KILLFOCUS) {
        if (id == 1046) return held(1046, 1, 15, kEncGopSize);
        if (id == 1049) return held(1049, 1, 3, kEncSubGopSize);
        if (id == 1047) return held(1047, 0, 16, kEncMotionH);
        if (id == 1050) return held(1050, 0, 16, kEncMotionV);
    }
    if (id == 1051 && code == CBN_SELCHANGE) {
        LRESULT at = SendDlgItemMessageA(hwnd, 1051, CB_GETCURSEL, 0, 0);
        if (at < 0) return;
        LPARAM data = SendDlgItemMessageA(hwnd, 1051, CB_GETITEMDATA, at, 0);
        // The size goes to the encoder and to the capture group together. If they differed, the
        // encoder would get pictures of another size.
        v[kEncWidth] = CaptureGroup.videoWidth = LOWORD(data);
        v[kEncHeight] = CaptureGroup.videoHeight = HIWORD(data);
        StoreEncoderValues(v);
        ApplyEncoder(hwnd);
        UpdateControls();
        return;
    }
    if (id == 1052 && code == CBN_SELCHANGE) {
        int index = int(SendDlgItemMessageA(hwnd, 1052, CB_GETCURSEL, 0, 0));
        if (index >= 0 && index <= 4) v[kEncFrameRate] = index;
        StoreEncoderValues(v);
        return;
    }
    if (id == 1133 && (code == CBN_SELCHANGE || code == CBN_KILLFOCUS)) {
        std::string text = code == CBN_SELCHANGE ? ComboSelection(hwnd, 1133) : ItemText(hwnd, 1133);
        v[kEncVideoBitRate] = atoi(text.c_str());
        StoreEncoderValues(v);
        if (code == CBN_KILLFOCUS) UpdateControls();
        return;
    }
    if (code == BN_CLICKED) {
        if (id >= 1128 && id <= 1130) {
            v.profileAndLevel = id == 1128 ? 72 : id == 1129 ? 74 : 88;
            // Value 88 allows no longer distance than 1, and ReadControls closes the field for it
            // in MPEG-2. The other two profiles start again at 3.
            v[kEncSubGopSize] = id == 1130 ? 1 : 3;
            StoreEncoderValues(v);
            ReadControls();
            UpdateControls();
            return;
        }
        if (id == 1140 || id == 1141) {
            // Radio 1140 sets both distances to 1, while 1141 gives 15 and 3, the upper ends of
            // their ranges.
            v[kEncGopSize] = id == 1140 ? 1 : 15;
            v[kEncSubGopSize] = id == 1140 ? 1 : 3;
        }
        if (id >= 1140 && id <= 1145) {
            v.enableIbbp = !Checked(hwnd, 1140);
            v[kEncVideoFormat] = Checked(hwnd, 1144) ? 2 : 1;
            v[kEncAspect] = Checked(hwnd, 1142) ? 2 : 3;
            // Runs after the three radio groups have been read, so it can still adjust the picture
            // values before they are stored.
            KeepDiscPicture(&v);
            StoreEncoderValues(v);
            ReadControls();
            UpdateControls();
            return;
        }
    }
    if (id == kCmdSettingsRestore || id == kCmdSettingsDefault) {
        RefreshOpenSheet();
        return;
    }
    CStorePage::OnCommand(id, code);
    if (id == kCmdSettingsCancel) ApplyEncoder(hwnd);
}

void CSwMpegAudioPage::UpdateControls()
{
    EncoderValues v = StoredEncoderValues();
    CheckRadioButton(hwnd, 1366, 1366, v[kEncLayer] == 3 ? 0 : 1366);
    Check(hwnd, 1366, v[kEncLayer] != 3);
    Check(hwnd, 40091, v[kEncLayer] == 3);
    // A stored mode outside 0 to 3 is shown as 0, and the same corrected mode selects the list of
    // bit rates below.
    int mode = v[kEncSystemMode] >= 0 && v[kEncSystemMode] <= 3 ? v[kEncSystemMode] : 0;
    CheckRadioButton(hwnd, 40093, 40096, 40093 + mode);
    int quality = v[kEncAudioQuality];
    CheckRadioButton(hwnd, 40097, 40100, quality == 100 ? 40097 : quality == 50 ? 40099 : quality == 25 ? 40100 : 40098);
    // A value that is not listed becomes the list's last entry.
    auto fill = [&](int id, const std::vector<int> &values, EncoderWord word) {
        SendDlgItemMessageA(hwnd, id, CB_RESETCONTENT, 0, 0);
        int chosen = -1;
        for (size_t i = 0; i < values.size(); ++i) {
            AddItem(hwnd, id, std::to_string(values[i]));
            if (values[i] == v[word]) chosen = int(i);
        }
        if (chosen < 0) {
            chosen = int(values.size()) - 1;
            // The replacement is written to `v` as well, so display and store agree: 22050 Hz,
            // which is not listed, becomes 48000. The list must not be empty.
            v[word] = values.back();
        }
        SendDlgItemMessageA(hwnd, id, CB_SETCURSEL, chosen, 0);
    };
    fill(1040, {32000, 44100, 48000}, kEncSamplingFreq);
    // The permitted bit rates depend on layer and mode. After a change of either, a rate that no
    // longer fits is replaced by the last one of the new list.
    fill(1043, AudioBitRates(v[kEncLayer], mode), kEncAudioBitRate);
    StoreEncoderValues(v);
}

void CSwMpegAudioPage::ReadControls()
{
    EncoderValues v = StoredEncoderValues();
    // Mirrors the video page: quality 5, the pair and an audio device are needed, and here stream
    // format 2 closes the page.
    bool enabled = SoftwarePair() && CountDevices(CLSID_AudioInputDeviceCategory) > 0 && v.streamFormat != 2 &&
                   v.quality == 5;
    bool e2 = enabled && (v[kEncMuxMode] == kStreamMpeg1 || v[kEncMuxMode] == kStreamMpeg2);
    Enable(hwnd, 1366, e2);
    Enable(hwnd, 40096, e2);
    Enable(hwnd, 1040, e2);
    Enable(hwnd, 40091, false);
    Show(hwnd, 40091, false);
    for (int id : {40093, 40094, 40095, 1043, 40097, 40098, 40099, 40100}) Enable(hwnd, id, enabled);
}

void CSwMpegAudioPage::OnApply()
{
    ApplyEncoder(hwnd);
}

void CSwMpegAudioPage::OnCommand(UINT id, UINT code)
{
    EncoderValues v = StoredEncoderValues();
    if ((id == 1040 || id == 1043) && code == CBN_SELCHANGE) {
        // Both lists are read whichever one changed, so each must have a selection. UpdateControls
        // makes sure of that.
        v[kEncSamplingFreq] = atoi(ComboSelection(hwnd, 1040).c_str());
        v[kEncAudioBitRate] = atoi(ComboSelection(hwnd, 1043).c_str());
        StoreEncoderValues(v);
        UpdateControls();
        return;
    }
    if (code == BN_CLICKED) {
        bool handled = true;
        // Each radio range maps to its value by arithmetic. Quality falls by 25 per radio, so
        // 40097 gives 100 and 40099 gives 100 - 25 x 2 = 50, the reverse of the choice in
        // UpdateControls.
        if (id == 1366 || id == 40091) v[kEncLayer] = id == 1366 ? 2 : 3;
        else if (id >= 40093 && id <= 40096) v[kEncSystemMode] = int(id - 40093);
        else if (id >= 40097 && id <= 40100) v[kEncAudioQuality] = 100 - 25 * int(id - 40097);
        else handled = false;
        if (handled) {
            StoreEncoderValues(v);
            UpdateControls();
            return;
        }
    }
    if (id == kCmdSettingsRestore || id == kCmdSettingsDefault) {
        RefreshOpenSheet();
        return;
    }
    CStorePage::OnCommand(id, code);
}
