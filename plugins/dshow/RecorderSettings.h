// The DirectShow recorder's settings: read once from the viewer's registry root, partly written
// back at the end, and exchanged with the host as the viewer's settings records.
#pragma once
#include "BlfPlugin.h"
#include "Ivarel.h"
#include <windows.h>

extern const char kKovCaptureName[];  // "KOV Capture"
extern const char kKovAudioName[];    // "KOV Audio(HALYARD ONLY)"
extern const char kIvarelVideoEncoderName[];
extern const char kIvarelAudioEncoderName[];

struct RecorderSettings {
    int captureVideo = 1, captureAudio = 1, timeLimitOn = 1;
    double videoFps = 29.97;
    int audioFrequency = 44100, audioBits = 16, audioChannels = 2, audioBps = 176400;
    int codecFrequency = 44100, codecBits = 16, codecChannels = 2, codecBps = 176400;
    int videoWidth = 640, videoHeight = 480;
    char videoSource[256] = {}, audioSource[256] = {};
    int videoDevice = 0, audioDevice = 0, masterStream = -1;
    int graphEdit = 0, realtimeResult = 0, captureResult = 0;
    char captureResultFile[260] = {};
    GUID videoSubtype = GUID_NULL;
    int catv = 0, favorite = 0, channel = 1, favoriteChannel = 1, source = 2;
    int useFrameRate = 0;
    char videoCodec[256] = {}, audioCodec[256] = {};
    int showInRec = 1, showInTs = 1, showInMon = 1;
    int useLumio = 0, everyMode = 0, nonWaitTimeShift = 0;
    int disableChannelInRec = 0, disableChannelInTs = 0;
    char timeShiftPath[260] = {};
    int timeShiftTime = -1;
    // Extensions by capture mode bit: MPEG1AE, MPEG1VE, MPEG1SS, MPEG2AE, MPEG2VE, MPEG2PS, ExtAVI.
    char ext[7][16] = {};
    SoftwareEncoderConfig iv = {};
    int rapc = 1;

    // ivarelInstalled: whether the four Ivarel filters are registered (empty codec names then
    // name the Ivarel encoders).
    void Read(bool ivarelInstalled);
    // The tuner state, the capture mode and the display constants.
    void WriteBack(int captureMode) const;
    bool BothIvarel() const;
    // The extension of a capture mode (0 AVI, 1 MPEG-1 system, 2 MPEG-2 program stream).
    const char *ExtensionOf(int captureMode) const;

    void ToVideoRecord(BlfVideoSettingBlock *block) const;
    void FromVideoRecord(const BlfVideoSettingBlock &block);
    void ToAudioRecord(BlfAudioSettingBlock *block) const;
    void FromAudioRecord(const BlfAudioSettingBlock &block);
};

SoftwareEncoderConfig DefaultEncoderConfig();
// The decimal fps text; NaN, infinite or not above 0 gives def.
double ParseFps(const char *text, double def);
// Copies at most 255 characters into a 256-byte field.
void CopyName(char *field, const char *name);
