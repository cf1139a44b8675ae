// The card device of the DirectShow capture mode: answers from the DirectShow plug-in and from
// the private property set of the maker's capture device.
#pragma once
#include "CardDevice.h"
#include <strmif.h>

// Decoder-record values of the two noise-reduction levels (16-bit pair of the record).
const int kNoiseLowPair[2] = {0x6108, 0x09C8};
const int kNoiseHighPair[2] = {0x6208, 0x0A10};

class CPluginCardDevice : public CardInterface {
public:
    static constexpr int kCategories = 7;

    // The device lists are taken on the first open and released on the last close, so an
    // inner Open/Close pair never frees lists that an outer one still uses.
    int Open() override;
    int Close() override;
    int TUNER_SELECT_Channel(INT_PTR channel, INT_PTR flags, INT_PTR info, INT_PTR) override;
    int TUNER_GET_ChannelCount(INT_PTR band, INT_PTR count) override;
    int ENC_Get_Codec_Config(INT_PTR record) override;
    int ENC_Get_Video_Parameter(INT_PTR record) override;
    int ENC_Set_Video_Parameter(INT_PTR record) override;
    int ENC_Set_Video_Parameter_Ex(INT_PTR item, INT_PTR value) override;
    int ENC_Get_Video_Parameter_Ex(INT_PTR item, INT_PTR value) override;
    int ENC_Get_Video_Parameter_Range_Ex(INT_PTR item, INT_PTR range) override;
    int ENC_Get_Video_Input_Source_Ex(INT_PTR bits, INT_PTR, INT_PTR) override;
    int ENC_Set_MN673794_Parameter(INT_PTR a, INT_PTR mode, INT_PTR pair, INT_PTR d,
                                   INT_PTR ghostOn, INT_PTR f, INT_PTR g, INT_PTR h) override;
    int ENC_Get_MN673794_Parameter(INT_PTR record) override;
    int GetInternalTunerDisabled(INT_PTR value) override;
    int SetInternalTunerDisabled(INT_PTR flag) override;
    int HasInternalTunerSwitch(INT_PTR value) override;

    // Private property 1 of the capture device: {selector, value} in, two words out.
    HRESULT PropertyGet(DWORD data[2]);
    HRESULT PropertySet(DWORD selector, DWORD value);
    bool SetCaptureFlag16(bool on);
    bool IsKovCapture();

    void *deviceLists[13] = {};
    int deviceCounts[13] = {};
};

extern CPluginCardDevice PluginCardDevice;
// The capability word of the external tuner unit (bit 27: present); 0 when not known.
extern DWORD TunerCaps;
// The external tuner unit's TV-audio interface (start-up finds it), or null.
extern IAMTVAudio *TunerTvAudio;
// Finds the unit's TV-audio interface when none is held and takes the capability word from
// its mode (upper 16 bits; 0 when unreadable); and releases it at the end.
void FindTunerUnit();
void ReleaseTunerUnit();

// The decoder-record word of selector 6 written for a mode, a 16-bit pair (low word first) and
// the ghost-reduction flag, from the word read before; and the record read back from it.
DWORD BuildDecoderWord(DWORD old, int mode, int pair, bool ghostOn);
void ReadDecoderWord(DWORD word, MN673794_Parameter *record);
