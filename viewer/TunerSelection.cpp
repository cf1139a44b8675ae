// Input and channel selection of a plug-in table: the recording and time-shift locks, the
// per-input and per-channel picture and decoder records, and the channel table's range rules.
#include "AppState.h"
#include "CardDevice.h"
#include "PluginTable.h"
#include "SettingsStore.h"

namespace {

// Reads the record as eight consecutive 32-bit words, so its layout and field order must match the
// argument order of the device call.
void SendDecoderRecord(const MN673794_Parameter &record)
{
    const int32_t *w = reinterpret_cast<const int32_t *>(&record);
    CurrentDevice->ENC_Set_MN673794_Parameter(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Holds an input to the three stored records: -1 gives 0 and 5 gives 2.
int RecordIndex(int input)
{
    return input < 0 ? 0 : input > 2 ? 2 : input;
}

}  // namespace

bool TuningLocked()
{
    return (App.appMode == 2 && Settings.disableChannelInRec) ||
           (IsLiveTimeShift() && Settings.disableChannelInTs);
}

// The stored picture and decoder values follow only once the plug-in has accepted the input. Input
// 2 gets none here; SelectChannel sends the values for a channel.
int CPluginEntryTable::SelectInput(int input)
{
    if (TuningLocked() || !BLF_SetVideoInputSource) return 0;
    int result = BLF_SetVideoInputSource(input);
    if (!result) return 0;
    int index = RecordIndex(input);
    if (input != 2) {
        Settings.SetPictureValues(Settings.inputPictures[index]);
        SendDecoderRecord(Settings.inputDecoders[index]);
    }
    return result;
}

int CPluginEntryTable::SelectChannel(bool cable, int kind, int number)
{
    // Bit 2 of the device's inputs must be set, or there is no channel to select.
    if (!(DeviceInputs() & 4) || TuningLocked()) return 0;
    // A device that cannot count its channels is held to the tables' own range.
    int count = 0;
    if (CurrentDevice->TUNER_GET_ChannelCount(cable ? 2 : 1, reinterpret_cast<INT_PTR>(&count)) !=
            0 ||
        count <= 0)
        count = cable ? CChannelTables::kCableLast : CChannelTables::kTerrestrialLast;
    if (number < (cable ? CChannelTables::kCableFirst : CChannelTables::kTerrestrialFirst) ||
        number > count)
        return 0;
    ChannelEntry *entry = Settings.channels.Find(cable, number);
    if (!entry) return 0;
    // Kind 2 accepts only an entry with its lock flag set and then goes on as kind 0.
    if (kind == 2) {
        if (!entry->lock) return 0;
        kind = 0;
    }
    // During a recording an entry without the lock flag is refused, whatever the kind.
    if (App.appMode == 2 && !entry->lock) return 0;
    // The device call gets the address of this local copy, so the channel table's own value cannot
    // be changed through it.
    int frequency = entry->frequency;
    CurrentDevice->TUNER_SET_ChannelParam(entry->channel, entry->band ? 2 : 1,
                                          reinterpret_cast<INT_PTR>(&frequency));
    int index = RecordIndex(App.videoInput);
    Settings.SetPictureValues(entry->useParam ? entry->picture : Settings.inputPictures[index]);
    int result = 0;
    // The card's table tunes by the channel copy and the name, the others by kind and number; a
    // missing entry point counts as a refusal.
    if (this == &CardTable)
        result = KOV_SetTunerChannel ? KOV_SetTunerChannel(cable ? 1 : 0, &entry->channelCopy,
                                                           entry->name)
                                     : 0;
    else if (BLF_SetTunerChannel)
        result = BLF_SetTunerChannel(cable ? 1 : 0, kind, number);
    if (!result) return 0;
    // Reached only after a successful tune, so App keeps naming the former channel when the
    // plug-in refuses.
    App.channel = entry->channelCopy;
    App.cable = cable;
    if (BLF_Set_Audio_Output_Mode) BLF_Set_Audio_Output_Mode(App.audioMode);
    SendDecoderRecord(entry->useParam ? entry->decoder : Settings.inputDecoders[index]);
    return result;
}
