/*
 * Answers the viewer's card-device calls for DirectShow capture by turning them into calls through
 * the DirectShowTable slots or into requests to a private property set. Picture, input and channel
 * calls go through the slots, testing each for null first. Decoder, ghost-reduction and
 * tuner-switch calls use PropertyGet and PropertySet, with the external tuner unit and a registry
 * value taking over when the device does not hold the ghost setting. TunerCaps and TunerTvAudio
 * are shared state: FindTunerUnit has to run before the first Open for the unit to show in the
 * codec flags cached there.
 */
#include "PluginDevice.h"
#include "PluginTable.h"
#include "Commands.h"
#include "FilterPresence.h"
#include "RegistryKey.h"
#include <initguid.h>
#include <strmif.h>
#include <cstring>

CPluginCardDevice PluginCardDevice;
DWORD TunerCaps;
IAMTVAudio *TunerTvAudio;

// Keeps only the upper half of the mode word, so 0x08010001 gives 0x08010000 and the bit 27 test
// still works. An interface already held is kept together with its capability word; when none is
// found, TunerCaps stays as it was.
void FindTunerUnit()
{
    if (TunerTvAudio || !FindTvAudioInterface(&TunerTvAudio)) return;
    long mode = 0;
    TunerCaps = SUCCEEDED(TunerTvAudio->get_TVAudioMode(&mode)) ? DWORD(mode) & 0xFFFF0000u : 0;
}

// Clearing the pointer makes a second call do nothing and lets FindTunerUnit search again;
// TunerCaps keeps its last value.
void ReleaseTunerUnit()
{
    if (TunerTvAudio) TunerTvAudio->Release();
    TunerTvAudio = nullptr;
}

namespace {
// {F4494181-7527-44A7-9F17-2849BFF3D0CA}
const GUID kKovPropertySet = {
    0xF4494181, 0x7527, 0x44A7, {0x9F, 0x17, 0x28, 0x49, 0xBF, 0xF3, 0xD0, 0xCA}};
// The position here is the index into deviceLists and deviceCounts, so a reordering moves the
// lists that Open fills.
const GUID kCategoryGuids[CPluginCardDevice::kCategories] = {
    {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0xA799A800, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0xA799A802, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0xA799A801, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
};

const char kTunerControlKey[] = "Software\\Quorvex\\Tuner Control";

// The plug-in parameter number of a picture item bit; -1 for an item without one.
int PictureParameterOf(INT_PTR item)
{
    // The numbers do not follow the bit positions: items 2 and 4 map to 2 and 1, items 32 and 64
    // to 6 and 5, so a shift count cannot replace the switch.
    switch (item) {
    case 1: return 0;
    case 2: return 2;
    case 4: return 1;
    case 8: return 3;
    case 16: return 4;
    case 32: return 6;
    case 64: return 5;
    case 128: return 7;
    default: return -1;
    }
}

// The external tuner unit's ghost reduction, kept as "HESTLE_GHOST" (default on).
DWORD StoredGhost()
{
    // The 1 stands when the key cannot be opened and is put back when the query fails, so ghost
    // reduction counts as on until a value has been stored.
    DWORD value = 1, size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTunerControlKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "HESTLE_GHOST", nullptr, nullptr, reinterpret_cast<BYTE *>(&value),
                             &size) != ERROR_SUCCESS)
            value = 1;
        RegCloseKey(key);
    }
    return value;
}

void StoreGhost(DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kTunerControlKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "HESTLE_GHOST", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                   sizeof value);
    RegCloseKey(key);
}

// Takes a reference for the caller, which PropertyGet and PropertySet give back with Release once
// they are done.
IKsPropertySet *PropertySetInterface()
{
    if (!DirectShowTable.DS_GetPtr_IKsPropertySet) return nullptr;
    auto *set = static_cast<IKsPropertySet *>(DirectShowTable.DS_GetPtr_IKsPropertySet());
    if (set) set->AddRef();
    return set;
}

}

// Bit 1 is inverted: set means ghost reduction off. Bits 2 and 3 hold the mode and the remaining
// bits come through from old. For example, old 0x13 with mode 1 and ghost on becomes 0x11 and then
// 0x15.
DWORD BuildDecoderWord(DWORD old, int mode, int pair, bool ghostOn)
{
    DWORD word = ghostOn ? old & ~2u : old | 2u;
    // A pair of 0x09C86108 splits into 0x6108 and 0x09C8, the low noise level. The shift is
    // unsigned so that a set top bit is not spread through the high half.
    int low = pair & 0xFFFF, high = int(unsigned(pair) >> 16);
    // With both bits cleared first, a mode other than 1 or 2 leaves them 0. In mode 2, a pair
    // other than the low one selects the high level.
    word &= ~0xCu;
    if (mode == 1)
        word |= 4;
    else if (mode == 2 && low == kNoiseLowPair[0] && high == kNoiseLowPair[1])
        word |= 8;
    else if (mode == 2)
        word |= 0xC;
    return word;
}

// Reverses BuildDecoderWord. Mode bits 8 and 0xC both read back as ycMode 2 and differ only in the
// pair: 0xE gives ghost off, ycMode 2 and the high pair. Modes 0 and 1 report the low pair.
void ReadDecoderWord(DWORD word, MN673794_Parameter *record)
{
    *record = MN673794_Parameter{};
    record->word0 = 1;
    record->ghostReducer = (word & 2) ? 0 : 1;
    const int *pair = kNoiseLowPair;
    switch (word & 0xC) {
    case 4: record->ycMode = 1; break;
    case 8: record->ycMode = 2; break;
    case 0xC:
        record->ycMode = 2;
        pair = kNoiseHighPair;
        break;
    default: record->ycMode = 0; break;
    }
    record->reg3c = uint16_t(pair[0]);
    record->reg3d = uint16_t(pair[1]);
}

// data is request and reply in one: data[0] carries the selector in. The HRESULT is returned
// unchanged because the decoder calls tell S_OK from other success codes. When the support query
// fails, data is not touched.
HRESULT CPluginCardDevice::PropertyGet(DWORD data[2])
{
    IKsPropertySet *set = PropertySetInterface();
    if (!set) return E_NOINTERFACE;
    DWORD support = 0;
    HRESULT hr = set->QuerySupported(kKovPropertySet, 1, &support);
    if (SUCCEEDED(hr)) {
        // Static, because 64 KB would weigh heavily on the stack; successive calls share the
        // buffer.
        static BYTE instance[65536];
        DWORD returned = 0;
        hr = set->Get(kKovPropertySet, 1, instance, sizeof instance, data, 8, &returned);
    }
    set->Release();
    return hr;
}

HRESULT CPluginCardDevice::PropertySet(DWORD selector, DWORD value)
{
    IKsPropertySet *set = PropertySetInterface();
    if (!set) return E_NOINTERFACE;
    DWORD support = 0;
    HRESULT hr = set->QuerySupported(kKovPropertySet, 1, &support);
    if (SUCCEEDED(hr)) {
        static BYTE instance[65536];
        DWORD data[2] = {selector, value};
        hr = set->Set(kKovPropertySet, 1, instance, sizeof instance, data, sizeof data);
    }
    set->Release();
    return hr;
}

bool CPluginCardDevice::SetCaptureFlag16(bool on)
{
    return SUCCEEDED(PropertySet(16, on ? 16 : 0));
}

bool CPluginCardDevice::IsKovCapture()
{
    char name[256] = "";
    return DirectShowTable.BLF_GetSelectedDeviceFriendlyName &&
           DirectShowTable.BLF_GetSelectedDeviceFriendlyName(4, name) &&
           !strcmp(name, "KOV Capture");
}

// Only the first open does the work, inner ones just count. codecConfig is a snapshot taken here,
// and ENC_Set_Video_Parameter_Ex later decides by its flags.
int CPluginCardDevice::Open()
{
    if (openCount == 0) {
        inputSources = 0;
        codecConfig = Codec_Config{};
        ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&codecConfig));
        inputSources = 7;
        for (int i = 0; i < kCategories; ++i) {
            deviceLists[i] = nullptr;
            deviceCounts[i] = 0;
            if (DirectShowTable.BLF_EnumFilters)
                DirectShowTable.BLF_EnumFilters(kCategoryGuids[i], &deviceLists[i],
                                                &deviceCounts[i]);
        }
    }
    ++openCount;
    return 1;
}

// A surplus call returns early instead of taking the count below 0. The last Close must come
// before the plug-in is unloaded: afterwards the release slot is null and the lists would be
// dropped without being released.
int CPluginCardDevice::Close()
{
    if (openCount == 0) return 0;
    if (--openCount > 0) return 0;
    for (int i = 0; i < kCategories; ++i) {
        if (deviceLists[i] && DirectShowTable.BLF_ReleaseFilters)
            DirectShowTable.BLF_ReleaseFilters(&deviceLists[i], &deviceCounts[i]);
        deviceLists[i] = nullptr;
        deviceCounts[i] = 0;
    }
    encId = 0;
    apiModule = utilModule = nullptr;
    return 0;
}

// The channel is tuned in every case; flag 0x20 only adds a signal check. Without that flag,
// without a tuner interface or after a failed check the result is 1, so 1 does not mean that
// tuning failed. A completed check returns 0 even when nothing is received: flags 0x22 on an empty
// channel give 0 with record[2] at 0.
int CPluginCardDevice::TUNER_SELECT_Channel(INT_PTR channel, INT_PTR flags, INT_PTR info, INT_PTR)
{
    TuneChannelAndRefresh((flags & 2) != 0, int(channel));
    auto *record = reinterpret_cast<DWORD *>(info);
    // The caller's record must hold at least these 36 bytes, nine DWORDs.
    if (record) memset(record, 0, 36);
    if (!(flags & 0x20)) return 1;
    auto *tuner = DirectShowTable.BLF_GetPtr_IAMTVTuner
                      ? static_cast<IAMTVTuner *>(DirectShowTable.BLF_GetPtr_IAMTVTuner())
                      : nullptr;
    if (!tuner) return 1;
    long signal = 0;
    HRESULT hr = tuner->SignalPresent(&signal);
    if (record) record[2] = SUCCEEDED(hr) && signal == AMTUNER_SIGNALPRESENT ? 1 : 0;
    return SUCCEEDED(hr) ? 0 : 1;
}

int CPluginCardDevice::ENC_Set_Video_Parameter_Ex(INT_PTR item, INT_PTR value)
{
    int parameter = PictureParameterOf(item);
    if (parameter < 0 || !DirectShowTable.BLF_SetVideoParameter) return 1;
    // Flag 0x2000 comes from bit 2 of the device's reply to selector 6, as cached by Open. If the
    // range cannot be read, the caller's value is used after all.
    if ((item == 1 || item == 4) && (codecConfig.flags & 0x2000)) {
        // The decoder chip keeps brightness and contrast at the device's own values.
        Video_Parameter_Range_Ex range{};
        if (ENC_Get_Video_Parameter_Range_Ex(item, reinterpret_cast<INT_PTR>(&range)) == 0)
            value = range.defaultValue;
    }
    return DirectShowTable.BLF_SetVideoParameter(parameter, int(value)) ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_Video_Parameter_Ex(INT_PTR item, INT_PTR value)
{
    auto *out = reinterpret_cast<int *>(value);
    // Item 256 writes a 0 yet still reports failure; other items without a parameter leave the
    // output untouched.
    if (item == 256) {
        *out = 0;
        return 1;
    }
    int parameter = PictureParameterOf(item);
    if (parameter < 0 || !DirectShowTable.BLF_GetVideoParameter) return 1;
    return DirectShowTable.BLF_GetVideoParameter(parameter, out) ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_Video_Parameter_Range_Ex(INT_PTR item, INT_PTR range)
{
    auto *out = reinterpret_cast<Video_Parameter_Range_Ex *>(range);
    int parameter = PictureParameterOf(item);
    // An item without a parameter gets the range of parameter 0 here, where the get and set calls
    // return 1.
    if (parameter < 0) parameter = 0;
    *out = Video_Parameter_Range_Ex{};
    if (!DirectShowTable.BLF_GetVideoParameterRange) return 1;
    int step = 0, flags = 0;
    bool read = DirectShowTable.BLF_GetVideoParameterRange(parameter, &out->minimum, &out->maximum,
                                                           &step, &out->defaultValue, &flags);
    out->supported = read ? 1 : 0;
    return read ? 0 : 1;
}

int CPluginCardDevice::TUNER_GET_ChannelCount(INT_PTR band, INT_PTR count)
{
    CPluginEntryTable *table = &DirectShowTable;
    int minimum = 0, maximum = 0;
    if (!table->BLF_GetTunerChannelMinMax ||
        !table->BLF_GetTunerChannelMinMax(band == 2 ? 1 : 0, &minimum, &maximum))
        return 1;
    Codec_Config config{};
    bool configured = ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&config)) == 0;
    // Only a maximum of exactly 113 outside band 0 is cut: band 2 with 113 gives 63, band 0 keeps
    // 113. Both base words in ENC_Get_Codec_Config contain 0x8000000.
    if (band != 0 && maximum == 113 && (config.flags & 0x8000000)) maximum = 63;
    *reinterpret_cast<int *>(count) = maximum;
    return configured ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_Codec_Config(INT_PTR record)
{
    auto *config = reinterpret_cast<Codec_Config *>(record);
    *config = Codec_Config{};
    // A present tuner unit adds 0x14000 to the base word. Without one, a KOV device replying 6 to
    // selector 6 gives 0x8008004 | 0x101 | 0x2000 | 0x10000 = 0x801A105.
    config->flags = (TunerCaps & 0x8000000) ? 0x801C004 : 0x8008004;
    if (IsKovCapture()) {
        config->flags |= 0x101;
        DWORD data[2] = {6, 0};
        if (SUCCEEDED(PropertyGet(data))) {
            if (data[0] & 4) config->flags |= 0x2000;
            if (data[0] & 2) config->flags |= 0x10000;
        }
    }
    return 0;
}

int CPluginCardDevice::ENC_Get_Video_Parameter(INT_PTR record)
{
    // Word 0 is left alone, word 1 takes the input and words 2 to 5 the picture values, the same
    // four that ENC_Set_Video_Parameter reads.
    auto *words = reinterpret_cast<int32_t *>(record);
    static const int defaults[4] = {154, 74, 0, 63};
    for (int i = 0; i < 4; ++i) {
        int value = defaults[i];
        // The default is assigned again because a failed call may have changed value.
        if (!DirectShowTable.BLF_GetVideoParameter ||
            !DirectShowTable.BLF_GetVideoParameter(i, &value))
            value = defaults[i];
        words[2 + i] = value;
    }
    int input = 3;
    bool known =
        DirectShowTable.BLF_GetVideoInputSource && DirectShowTable.BLF_GetVideoInputSource(&input);
    // An input outside 0 to 2 is reported as 3, just like an unreadable one; the return value
    // tells the two apart. Failed picture reads do not show in it.
    words[1] = known && input >= 0 && input <= 2 ? input : 3;
    return known ? 0 : 1;
}

int CPluginCardDevice::ENC_Set_Video_Parameter(INT_PTR record)
{
    const auto *words = reinterpret_cast<const int32_t *>(record);
    if (DirectShowTable.BLF_SetVideoParameter)
        for (int i = 0; i < 4; ++i) DirectShowTable.BLF_SetVideoParameter(i, words[2 + i]);
    return 0;
}

int CPluginCardDevice::ENC_Get_Video_Input_Source_Ex(INT_PTR bits, INT_PTR, INT_PTR)
{
    return DirectShowTable.DS_GetVideoInputCap &&
                   DirectShowTable.DS_GetVideoInputCap(reinterpret_cast<int *>(bits))
               ? 0
               : 1;
}

// The read decides the path: a failure returns 1, S_OK leads to a rewrite of the device's decoder
// word, and another success code passes just the ghost flag to the external unit, ignoring mode
// and pair.
int CPluginCardDevice::ENC_Set_MN673794_Parameter(INT_PTR, INT_PTR mode, INT_PTR pair, INT_PTR,
                                                  INT_PTR ghostOn, INT_PTR, INT_PTR, INT_PTR)
{
    DWORD data[2] = {6, 0};
    HRESULT hr = PropertyGet(data);
    if (FAILED(hr)) return 1;
    if (hr != S_OK) {
        // The device does not keep the ghost reduction: the external tuner unit does.
        if (!(TunerCaps & 0x8000000)) return 1;
        DWORD value = ghostOn ? 1 : 0;
        // The registry copy matters because ENC_Get_MN673794_Parameter reads the setting from
        // there and not from the unit. On sends 0x6010000, off sends 0x6000000.
        StoreGhost(value);
        if (TunerTvAudio) TunerTvAudio->put_TVAudioMode(long(0x6000000 + (value << 16)));
        return 0;
    }
    // Starting from the word just read keeps the bits outside the ghost and mode fields.
    DWORD word = BuildDecoderWord(data[1], int(mode), int(pair), ghostOn != 0);
    return SUCCEEDED(PropertySet(6, word)) ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_MN673794_Parameter(INT_PTR record)
{
    auto *out = reinterpret_cast<MN673794_Parameter *>(record);
    DWORD data[2] = {6, 0};
    // Any result but S_OK, failures included, falls back to the stored setting if the unit is
    // present. That path fills in ghostReducer alone; word0 is set to 1 only by ReadDecoderWord.
    if (PropertyGet(data) != S_OK) {
        if (!(TunerCaps & 0x8000000)) return 1;
        *out = MN673794_Parameter{};
        out->ghostReducer = StoredGhost() != 0 ? 1 : 0;
        return 0;
    }
    ReadDecoderWord(data[1], out);
    return 0;
}

// The answer is bit 0 of the second reply word, whereas HasInternalTunerSwitch takes it from the
// first. On failure value is not written.
int CPluginCardDevice::GetInternalTunerDisabled(INT_PTR value)
{
    DWORD data[2] = {1, 0};
    if (FAILED(PropertyGet(data))) return 1;
    *reinterpret_cast<int *>(value) = int(data[1] & 1);
    return 0;
}

int CPluginCardDevice::SetInternalTunerDisabled(INT_PTR flag)
{
    return SUCCEEDED(PropertySet(1, flag ? 1 : 0)) ? 0 : 1;
}

int CPluginCardDevice::HasInternalTunerSwitch(INT_PTR value)
{
    DWORD data[2] = {0, 0};
    if (FAILED(PropertyGet(data))) return 1;
    *reinterpret_cast<int *>(value) = int(data[0] & 1);
    return 0;
}
