// The video window's entry points and the live controls: overlay, picture parameters, inputs,
// tuner, audio mode, still image, status.
#include "CardPlugin.h"
#include <cstring>

// Each exported function here runs this before it touches the shared plug-in object.
#define ENTER() Plugin().Enter()

namespace {

// A null pointer and one that cannot be written for n bytes give the same answer, so callers need
// one test for both.
bool Writable(void *p, size_t n)
{
    return p && !IsBadWritePtr(p, n);
}

// The encoder records: the channel lock applies.
bool ChannelLocked(CardPlugin &p)
{
    int state = 0;
    // A status that cannot be read counts as not recording, so a failing driver call never locks
    // the channel. A recording time shift has a switch of its own.
    if (ENC(p.session, ENC_Get_Status, &state) != 0 || state != kStateRecording) return false;
    return p.engineState == kEngineTimeShift ? p.disableChannelInTs != 0
                                             : p.disableChannelInRec != 0;
}

// Points into the caller's record. Null marks a type the encoder's overlay lacks, such as hue, and
// callers use that as their check of the type.
int32_t *OverlayField(Overlay_Parameter &o, int type)
{
    switch (type) {
    case kBlfParamBrightness: return &o.brightness;
    case kBlfParamContrast: return &o.contrast;
    case kBlfParamSaturation: return &o.saturation;
    default: return nullptr;
    }
}

// The player states' picture parameters: the colour-control field and flag of a type, and its
// range (the default from the renderer's default record).
struct ColorParam {
    // A pointer to member lets one table row read the current record and the default record alike.
    int32_t BlfColorControl::*field;
    uint32_t flag;
    int32_t min, max;
};
const ColorParam *ColorParamOf(int type)
{
    // The switch below picks rows by position, so a row must not move without its index. The flags
    // are not in row order: hue is 4, contrast 2.
    static const ColorParam params[] = {
        {&BlfColorControl::brightness, 1, 0, 10000},  {&BlfColorControl::hue, 4, -180, 180},
        {&BlfColorControl::contrast, 2, 0, 20000},    {&BlfColorControl::saturation, 8, 0, 20000},
        {&BlfColorControl::sharpness, 0x10, 0, 10},   {&BlfColorControl::gamma, 0x20, 1, 500},
    };
    switch (type) {
    case kBlfParamBrightness: return &params[0];
    case kBlfParamHue: return &params[1];
    case kBlfParamContrast: return &params[2];
    case kBlfParamSaturation: return &params[3];
    case kBlfParamSharpness: return &params[4];
    case kBlfParamGamma: return &params[5];
    default: return nullptr;
    }
}

// The parameter exists in the player states: colour controls were set with a non-zero flag word
// and its flag is set in the stored record.
const ColorParam *ExistingColorParam(const CardPlugin &p, int type)
{
    // Both flag words come from KOV_SD_SetColorControls: a colorFlags of 0 hides every parameter,
    // whatever the record's own flags say.
    const ColorParam *c = ColorParamOf(type);
    return c && p.colorFlags != 0 && (p.colors.flags & c->flag) ? c : nullptr;
}

// The running player gets what the plug-in keeps for its picture and sound.
void UpdatePlayerLook(CardPlugin &p)
{
    if (p.player) p.player->SetLook(p.Look());
}

}  // namespace

BLF_EXPORT BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int left, int top, int right,
                                                 int bottom)
{
    ENTER();
    CardPlugin &p = Plugin();
    RECT r{left, top, right, bottom};
    // The engine state decides the window's mode: player or overlay. In other states, a time shift
    // included, no window is attached.
    if (p.engineState == kEnginePlayer) {
        if (!p.window.Attach(parent, CVideoFrameWnd::kPlayer, r)) return FALSE;
        // The frame must be attached first, since the renderer's window becomes its child and
        // takes its size from it.
        if (p.player) p.player->PlaceRenderer(p.window.Handle());
        return TRUE;
    }
    if (p.engineState != kEngineEncoder) return FALSE;
    return p.window.Attach(parent, CVideoFrameWnd::kOverlay, r);
}

BLF_EXPORT BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    ENTER();
    Plugin().window.Detach();
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_MoveOverlayWindow(int left, int top, int right, int bottom)
{
    ENTER();
    CardPlugin &p = Plugin();
    bool ok = p.window.Move(RECT{left, top, right, bottom});
    // Moving the frame does not resize the renderer inside it, so in player mode it is placed
    // again.
    if (ok && p.player && p.window.GetMode() == CVideoFrameWnd::kPlayer)
        p.player->PlaceRenderer(p.window.Handle());
    return ok;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetOverlayWindow(HWND *out)
{
    ENTER();
    CVideoFrameWnd &w = Plugin().window;
    if (!out) return FALSE;
    if (w.GetMode() == CVideoFrameWnd::kOverlay) {
        *out = w.OverlayWindow();
        return IsWindow(*out);
    }
    // PlaceRenderer makes the frame the owner of the renderer's window, so the renderer is looked
    // for as the frame's first child. Without one the caller gets null and FALSE.
    if (w.GetMode() == CVideoFrameWnd::kPlayer) {
        *out = GetWindow(w.Handle(), GW_CHILD);
        return *out != nullptr;
    }
    return FALSE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetOverlayParam(int type, int *value)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!value) return FALSE;
    // The encoder is asked for its present value; the other states answer from the stored colour
    // record.
    if (p.engineState == kEngineEncoder) {
        Overlay_Parameter o{};
        int32_t *field = OverlayField(o, type);
        if (!field || ENC(p.session, ENC_Get_Overlay_Parameter, &o) != 0) return FALSE;
        *value = *field;
        return TRUE;
    }
    // In these states a parameter that does not exist still writes 0 to value, along with FALSE.
    const ColorParam *c = ExistingColorParam(p, type);
    *value = c ? p.colors.*c->field : 0;
    return c != nullptr;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetOverlayParam(int type, int value)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEngineEncoder) {
        Overlay_Parameter o{};
        // The whole record is read before one field changes, so that writing it back keeps the
        // other two settings. The type is checked first and an unknown one never reaches the
        // driver.
        if (!OverlayField(o, type) || ENC(p.session, ENC_Get_Overlay_Parameter, &o) != 0)
            return FALSE;
        *OverlayField(o, type) = value;
        return ENC(p.session, ENC_Set_Overlay_Parameter, &o) == 0;
    }
    const ColorParam *c = ExistingColorParam(p, type);
    if (!c) return FALSE;
    p.colors.*c->field = value;
    UpdatePlayerLook(p);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetOverlayParamRange(int type, OverlayParamRange *out)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!Writable(out, sizeof *out)) return FALSE;
    *out = OverlayParamRange{0, 0, 0, 0};
    if (p.engineState == kEngineEncoder) {
        // A type without a range here leaves the record all zero and the call still returns TRUE,
        // so the caller has to look at the first member, which is 1 for a supported type.
        switch (type) {
        case kBlfParamBrightness: *out = OverlayParamRange{1, 0, 255, 124}; break;
        case kBlfParamContrast: *out = OverlayParamRange{1, 0, 127, 62}; break;
        case kBlfParamSaturation: *out = OverlayParamRange{1, 0, 127, 72}; break;
        default: break;
        }
        return TRUE;
    }
    // In the player states a missing parameter returns FALSE, with the record already zeroed.
    const ColorParam *c = ExistingColorParam(p, type);
    if (!c) return FALSE;
    *out = OverlayParamRange{1, c->min, c->max, p.defaultColors.*c->field};
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SD_GetDeafultColorControls(BlfColorControl *out)
{
    ENTER();
    CardPlugin &p = Plugin();
    // A flag word of 0 means the defaults have not been read yet. They are read on demand, and
    // again on the next call if the flags are still 0.
    if (p.defaultColors.flags == 0) p.ReadDefaultColors();
    // A null out is accepted: the call then only loads the defaults.
    if (out) *out = p.defaultColors;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SD_SetColorControls(int flags, const BlfColorControl *record)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!record) return FALSE;
    // The record is stored even when flags is 0, but ExistingColorParam then reports no parameter.
    p.colorFlags = flags;
    p.colors = *record;
    UpdatePlayerLook(p);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SD_SetOverlayControl(int flags)
{
    ENTER();
    CardPlugin &p = Plugin();
    // The flags are stored as given; PlayerEngine::ApplyLook may clear a bit in the copy that goes
    // to the renderer.
    p.overlayFlags = flags;
    UpdatePlayerLook(p);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SD_SetAudioChannelMixMode(int mode)
{
    ENTER();
    CardPlugin &p = Plugin();
    p.audioChannelMode = mode;
    UpdatePlayerLook(p);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SD_SetOverlayClip(const RECT *clip)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!clip) return FALSE;
    p.window.SetClip(*clip);
    if (p.player) {
        // The player only stores the clip, so the renderer has to be placed again before the new
        // clip shows.
        p.player->SetClip(p.window.clip);
        if (p.window.GetMode() == CVideoFrameWnd::kPlayer) p.player->PlaceRenderer(p.window.Handle());
    }
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetVideoInputSource(int *input)
{
    ENTER();
    Video_Parameter v{};
    // An input outside 0 to 2 is reported as a failure and leaves the caller's value alone.
    if (!input || ENC(Plugin().session, ENC_Get_Video_Parameter, &v) != 0 || v.input < 0 ||
        v.input > 2)
        return FALSE;
    *input = v.input;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetVideoInputSource(int input)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (ChannelLocked(p)) return FALSE;
    Video_Parameter v{};
    int flags = 0;
    if (ENC(p.session, ENC_Get_Video_Parameter, &v) != 0 ||
        ENC(p.session, ENC_Get_Video_Input_Source_Ex, &flags, static_cast<void *>(nullptr), 0) != 0)
        return FALSE;
    // Each input needs its own bit: flags of 5 offer inputs 0 and 2 but not 1. Input 2 is refused
    // as well when the engine type is live.
    bool available = (input == 0 && (flags & 1)) || (input == 1 && (flags & 2)) ||
                     (input == 2 && (flags & 4) && p.engineType != kBlfEngineLive);
    if (!available) return FALSE;
    // Only the input changes in the record just read, so the video standard and other fields go
    // back as they were.
    v.input = input;
    ENC(p.session, ENC_Set_Video_Parameter, &v);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetVideoStandard(int *standard)
{
    ENTER();
    // Just 0 and 1 are passed on. BLF_Get_Video_Size reads the same field to choose between 480
    // and 576 lines.
    Video_Parameter v{};
    if (!Writable(standard, sizeof *standard) ||
        ENC(Plugin().session, ENC_Get_Video_Parameter, &v) != 0 ||
        (v.standard != 0 && v.standard != 1))
        return FALSE;
    *standard = v.standard;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Get_Audio_Output_Mode(int *mode)
{
    ENTER();
    CardPlugin &p = Plugin();
    int tuner = -1;
    if (ENC(p.session, TUNER_GET_AudioMode, &tuner) != 0) return FALSE;
    // The driver's 128 does not tell modes 1 to 3 apart, so it is answered with the last of them
    // that was set. A null mode still tests whether the tuner answers.
    if (mode) {
        if (tuner == 0)
            *mode = 4;
        else if (tuner == 64)
            *mode = 0;
        else if (tuner == 128)
            *mode = p.lastAudioMode;
    }
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Set_Audio_Output_Mode(int mode)
{
    ENTER();
    CardPlugin &p = Plugin();
    // Indexed by mode: 0 becomes 4, 1 becomes 3, 4 becomes 0. A mode outside 0 to 4 goes to the
    // driver unchanged.
    static const int map[5] = {4, 3, 1, 2, 0};
    int tuner = mode >= 0 && mode <= 4 ? map[mode] : mode;
    if (ENC(p.session, TUNER_SET_AudioMode, tuner) != 0) return FALSE;
    // Remembered only after the driver took the mode, for BLF_Get_Audio_Output_Mode to report.
    if (mode >= 1 && mode <= 3) p.lastAudioMode = mode;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SetTunerChannel(int catv, const int *channel, const char *last)
{
    ENTER();
    CardPlugin &p = Plugin();
    // channel must hold at least three ints: the first goes to the driver and the third is tested
    // below.
    if (!channel || ChannelLocked(p)) return FALSE;
    int state = 0;
    // Even with the channel lock off, a running recording refuses the change unless channel[2] is
    // non-zero.
    if (ENC(p.session, ENC_Get_Status, &state) == 0 && state == kStateRecording && channel[2] == 0)
        return FALSE;
    Tuner_Channel_Info info{};
    return ENC(p.session, TUNER_SELECT_Channel, channel[0], catv ? 2 : 1, &info, last) == 0;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetImage(void **dib)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!dib) return FALSE;
    // The player's image stays owned by the player and lasts until its next Grab, FreeImage or
    // Destroy, so the caller must not free it.
    if (p.engineState == kEnginePlayer || p.window.GetMode() == CVideoFrameWnd::kPlayer) {
        BITMAPINFOHEADER *grab = p.player ? p.player->Grab() : nullptr;
        if (grab) *dib = grab;
        return grab != nullptr;
    }
    const BITMAPINFOHEADER *frame = nullptr;
    // The address of frame travels as an int, which relies on 32-bit pointers. Success with frame
    // still null counts as a failure.
    if (ENC(p.session, TUNER_GET_Overlay_Frame, int(reinterpret_cast<intptr_t>(&frame))) != 0 ||
        !frame)
        return FALSE;
    *dib = const_cast<BITMAPINFOHEADER *>(frame);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Get_Video_Size(int *width, int *height)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEngineNone || !Writable(width, 4) || !Writable(height, 4)) return FALSE;
    // The player knows the size of the picture it shows; for the encoder it is worked out below
    // from its settings.
    if (p.engineState == kEnginePlayer)
        return p.player && p.player->IsOpen() && p.player->VideoSize(width, height);
    Video_Encode_Parameter_Ex e{};
    Video_Parameter v{};
    if (ENC(p.session, ENC_Get_Video_Encode_Parameter_Ex, &e) != 0 ||
        ENC(p.session, ENC_Get_Video_Parameter, &v) != 0)
        return FALSE;
    bool pal = v.standard != 0;
    int w, h;
    // Coding mode 1 fixes the size at 352 by 288 or 240, whatever the conversion type and left
    // margin say.
    if (e.V_CodingMode == 1) {
        w = 352, h = pal ? 288 : 240;
    } else {
        switch (e.ConvertType) {
        case 1: w = 352, h = pal ? 288 : 240; break;
        case 2: w = 352, h = pal ? 576 : 480; break;
        default: w = 720, h = pal ? 576 : 480; break;
        }
        // The margin is taken off both sides, at full width only: a left of 20 gives (360 - 20) *
        // 2 = 680, which is 720 less 40.
        int left = e.ImageLeft;
        if (left && w == 720) {
            if (left >= 360) return FALSE;  // no picture would be left
            w = (360 - left) * 2;
        }
    }
    *width = w;
    *height = h;
    return TRUE;
}

BLF_EXPORT int BLF_CALL BLF_GetStatus(void)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEnginePlayer) return p.player ? p.player->Status() : kBlfStatusNone;
    // Without a held session there is no encoder to ask, so the answer is none, as when the query
    // fails.
    if (!p.session.IsHeld()) return kBlfStatusNone;
    int state = 0;
    if (ENC(p.session, ENC_Get_Status, &state) != 0) return kBlfStatusNone;
    return state == kStateRecording ? kBlfStatusRunning : kBlfStatusStopped;
}

BLF_EXPORT BOOL BLF_CALL BLF_Can_Command(int command)
{
    ENTER();
    CardPlugin &p = Plugin();
    // A still image of the player's picture: a player that is paused or running.
    auto playerShows = [&p]() {
        if (!p.player) return false;
        int status = p.player->Status();
        return status != kBlfStatusStopped && status != kBlfStatusNone;
    };
    // The command numbers depend on the engine type: command 1 is always possible with the full
    // engine, but with the player engine only while a picture is shown.
    if (p.engineType == kBlfEngineFull) {
        switch (command) {
        case 1: return TRUE;
        case 2: return playerShows();
        case 3: {
            // The program stream being written plays once 5 seconds are in it (also the buffer
            // of a time shift).
            double seconds = 0;
            int frames = 0;
            return p.captureType == 16 && p.recording && p.RecordedTime(&seconds, &frames) &&
                   seconds >= 5.0;
        }
        case 4: {
            // The same bit that BLF_SetVideoInputSource needs for input 2.
            int flags = 0;
            return ENC(p.session, ENC_Get_Video_Input_Source_Ex, &flags,
                       static_cast<void *>(nullptr), 0) == 0 &&
                   (flags & 4);
        }
        default: return FALSE;
        }
    }
    if (p.engineType == kBlfEngineLive)
        return command == 0 || command == 1 || command == 2 || command == 4;
    if (p.engineType == kBlfEnginePlayer) {
        if (command == 0) return TRUE;
        if (command == 1) return playerShows();
    }
    return FALSE;
}
