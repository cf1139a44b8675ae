// The encoder parameter sheet "MPEGマニュアル設定" of a schedule item (card pages or software
// pages over a copy of the item's encoder block) and the rules that keep the block consistent.
#pragma once
#include <windows.h>
#include <vector>
#include "record.h"

namespace halvik {

// Width, height and horizontal offset of the card block from its size, standard and 704 flag.
void DeriveCardSize(CardEncoderSet *card);
// The DVD-VR import rule: the flag is cleared unless the block is MPEG-2 in a program stream;
// while it is set the rates are capped at 8000000, the audio is 48000 Hz at 224000 bit/s, and
// the utility library must accept the parameters, else the flag is cleared.
void ApplyVantrelRule(CardEncoderSet *card);
// A card rate held to a multiple of 400 and to the limits of the block's format; maximum:
// the value is the maximum rate (twice the bit rate for CBR).
int ClampCardBitRate(const CardEncoderSet &card, int value, bool maximum);
// A software rate in kbit/s held to the limits of the block's format (profile: the card half's).
int ClampSoftwareBitRate(const SoftwareEncoderSet &software, int profile, int kbps);

// The value lists the pages offer.
std::vector<int> CardBitRates(const CardEncoderSet &card);
std::vector<int> CardAudioBitRates(const CardEncoderSet &card);  // bits per second
std::vector<int> SoftwareBitRates(const SoftwareEncoderSet &software, int profile);
// kbit/s for the layer and mode (3 = mono); *preferred: the list's default.
std::vector<int> SoftwareAudioBitRates(int layer, int mode, int *preferred);
struct NamedValue {
    const wchar_t *text;
    int value;
};
std::vector<NamedValue> SoftwareFrameRates(int muxMode);

// The card pages (formatType 2) or the software pages (3) over a copy of the record's encoder
// block; true after OK, with the block copied back.
bool RunEncoderParamSheet(HWND parent, ScheduleRecord *record, int formatType);

}  // namespace halvik
