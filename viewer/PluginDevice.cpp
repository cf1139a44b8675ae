#include "PluginDevice.h"
#include "PluginTable.h"
#include <initguid.h>
#include <strmif.h>
#include <cstring>

CPluginCardDevice PluginCardDevice;
DWORD TunerCaps;

namespace {
// {F4494181-7527-44A7-9F17-2849BFF3D0CA}
const GUID kKovPropertySet = {
    0xF4494181, 0x7527, 0x44A7, {0x9F, 0x17, 0x28, 0x49, 0xBF, 0xF3, 0xD0, 0xCA}};
const GUID kCategoryGuids[CPluginCardDevice::kCategories] = {
    {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0xA799A800, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0xA799A802, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0xA799A801, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
};

IKsPropertySet *PropertySetInterface()
{
    if (!DirectShowTable.DS_GetPtr_IKsPropertySet) return nullptr;
    auto *set = static_cast<IKsPropertySet *>(DirectShowTable.DS_GetPtr_IKsPropertySet());
    if (set) set->AddRef();
    return set;
}

}

DWORD BuildDecoderWord(DWORD old, int mode, int pair, bool ghostOn)
{
    DWORD word = ghostOn ? old & ~2u : old | 2u;
    int low = pair & 0xFFFF, high = int(unsigned(pair) >> 16);
    word &= ~0xCu;
    if (mode == 1)
        word |= 4;
    else if (mode == 2 && low == kNoiseLowPair[0] && high == kNoiseLowPair[1])
        word |= 8;
    else if (mode == 2)
        word |= 0xC;
    return word;
}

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

HRESULT CPluginCardDevice::PropertyGet(DWORD data[2])
{
    IKsPropertySet *set = PropertySetInterface();
    if (!set) return E_NOINTERFACE;
    DWORD support = 0;
    HRESULT hr = set->QuerySupported(kKovPropertySet, 1, &support);
    if (SUCCEEDED(hr)) {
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

int CPluginCardDevice::TUNER_GET_ChannelCount(INT_PTR band, INT_PTR count)
{
    CPluginEntryTable *table = &DirectShowTable;
    int minimum = 0, maximum = 0;
    if (!table->BLF_GetTunerChannelMinMax ||
        !table->BLF_GetTunerChannelMinMax(band == 2 ? 1 : 0, &minimum, &maximum))
        return 1;
    Codec_Config config{};
    bool configured = ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&config)) == 0;
    if (band != 0 && maximum == 113 && (config.flags & 0x8000000)) maximum = 63;
    *reinterpret_cast<int *>(count) = maximum;
    return configured ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_Codec_Config(INT_PTR record)
{
    auto *config = reinterpret_cast<Codec_Config *>(record);
    *config = Codec_Config{};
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
    auto *words = reinterpret_cast<int32_t *>(record);
    static const int defaults[4] = {154, 74, 0, 63};
    for (int i = 0; i < 4; ++i) {
        int value = defaults[i];
        if (!DirectShowTable.BLF_GetVideoParameter ||
            !DirectShowTable.BLF_GetVideoParameter(i, &value))
            value = defaults[i];
        words[2 + i] = value;
    }
    int input = 3;
    bool known =
        DirectShowTable.BLF_GetVideoInputSource && DirectShowTable.BLF_GetVideoInputSource(&input);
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

int CPluginCardDevice::ENC_Set_MN673794_Parameter(INT_PTR, INT_PTR mode, INT_PTR pair, INT_PTR,
                                                  INT_PTR ghostOn, INT_PTR, INT_PTR, INT_PTR)
{
    DWORD data[2] = {6, 0};
    if (PropertyGet(data) != S_OK) return 1;
    DWORD word = BuildDecoderWord(data[1], int(mode), int(pair), ghostOn != 0);
    return SUCCEEDED(PropertySet(6, word)) ? 0 : 1;
}

int CPluginCardDevice::ENC_Get_MN673794_Parameter(INT_PTR record)
{
    auto *out = reinterpret_cast<MN673794_Parameter *>(record);
    DWORD data[2] = {6, 0};
    if (PropertyGet(data) != S_OK) return 1;
    ReadDecoderWord(data[1], out);
    return 0;
}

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
