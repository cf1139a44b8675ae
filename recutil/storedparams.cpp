/*
 * Copies picture and sound settings from the current user's registry to the encoder card. Both
 * entry points work alike: they open a key, let each stored value replace one setting, and leave
 * the other settings as the card has them. A missing key, or an overlay record that can't be read,
 * ends the work quietly, since neither function returns a result.
 */
#include "storedparams.h"
#include "encoderlib.h"
#include "libstate.h"
#include <string>

namespace brakel {

namespace {

// A stored value counts only when it is a non-empty REG_DWORD.
bool StoredDword(HKEY k, const char *name, int32_t *out)
{
    DWORD type = 0, value = 0, size = sizeof value;
    // The buffer is four bytes, so longer data fails the query. On failure *out is untouched and
    // keeps the caller's value.
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size == 0)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// The recorder key of the card's input (composite, S-video, tuner; 3 counts as tuner), else the
// base key.
HKEY OpenInputKey(int client)
{
    Video_Parameter vp = {};
    // Stays null when the card can't be read or its input is outside 0 to 3, which leads straight
    // to the base key. The caller closes the returned key.
    const char *sub = nullptr;
    if (EncCall(ENC_Get_Video_Parameter, client, &vp) == 0 && vp.input >= 0 && vp.input <= 3)
        sub = vp.input == 0 ? "COMPOSITE" : vp.input == 1 ? "SVIDEO" : "TUNER";
    HKEY k = nullptr;
    if (sub && RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kRecorderKey) + "\\" + sub).c_str(), 0,
                             KEY_READ, &k) == ERROR_SUCCESS)
        return k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorderKey, 0, KEY_READ, &k) == ERROR_SUCCESS) return k;
    return nullptr;
}

}  // namespace

void ApplyStoredOverlayParams(int client)
{
    Overlay_Parameter p = {};
    if (EncCall(ENC_Get_Overlay_Parameter, client, &p) != 0) return;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorderKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    StoredDword(k, "OverlayBrightness", &p.brightness);
    StoredDword(k, "OverlayContrast", &p.contrast);
    StoredDword(k, "OverlaySaturation", &p.saturation);
    RegCloseKey(k);
    EncCall(ENC_Set_Overlay_Parameter, client, &p);
}

void ApplyStoredInputParams(int client)
{
    HKEY k = OpenInputKey(client);
    if (!k) return;
    static const struct {
        int type;
        const char *name;
    } kControls[] = {{1, "InputBrightness"}, {2, "InputHue"},        {4, "InputContrast"},
                     {8, "InputSaturation"}, {16, "InputSharpness"}, {256, "InputFilter"}};
    for (const auto &c : kControls) {
        int32_t value = 0;
        Video_Parameter_Range_Ex range = {};
        // Controls without a stored value, or not supported by the card, are passed over.
        if (StoredDword(k, c.name, &value) &&
            EncCall(ENC_Get_Video_Parameter_Range_Ex, client, c.type, &range) == 0 &&
            range.supported)
            EncCall(ENC_Set_Video_Parameter_Ex, client, c.type, value);
    }
    int32_t volume = 0;
    if (StoredDword(k, "InputVolume", &volume))
        EncCall(ENC_Set_Audio_Encode_Volume, client, volume);
    MN673794_Parameter chip = {};
    // The record is read first so that fields without a stored value go back unchanged. The two
    // register values keep their low 16 bits: 0x12345 becomes 0x2345.
    if (EncCall(ENC_Get_MN673794_Parameter, client, &chip) == 0) {
        int32_t v = 0;
        if (StoredDword(k, "fYcNr", &v)) chip.ycMode = v;
        if (StoredDword(k, "w0x003c", &v)) chip.reg3c = static_cast<uint16_t>(v);
        if (StoredDword(k, "w0x003d", &v)) chip.reg3d = static_cast<uint16_t>(v);
        if (StoredDword(k, "fGR", &v)) chip.ghostReducer = v;
        EncSetChipRecord(client, chip);
    }
    RegCloseKey(k);
}

}  // namespace brakel
