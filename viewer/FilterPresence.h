// Which outside DirectShow filters are installed, looked up by friendly name, and the names of
// the software encoder's filters.
#pragma once
#include <windows.h>
#include <strmif.h>

int IsVideoEncoderName(const char *name);
int IsAudioEncoderName(const char *name);
int IsMultiplexerName(const char *name);
int IsSoftwareEncoderPair(const char *video, const char *audio);
int IsSoftwareEncoderTriple(const char *video, const char *audio, const char *multiplexer);
inline int FlagBit0(DWORD word)
{
    return int(word & 1);
}
inline int FlagBit3(DWORD word)
{
    return int((word >> 3) & 1);
}
inline int FlagBit4(DWORD word)
{
    return int((word >> 4) & 1);
}

// 1 when a filter of category has exactly this friendly name (case-sensitive); *filter, when
// given, receives it bound (cleared first). 0 when the enumerator or category is unavailable.
int FindDirectShowFilter(REFCLSID category, const char *friendlyName, IBaseFilter **filter);

// The compressor's own dialog through IAMVfwCompressDialogs: kind 1 configure, 2 about, 4 and 8
// ask whether those exist. True when ShowDialog succeeds; false without the interface.
bool ShowCompressorDialog(HWND window, IBaseFilter *compressor, int kind);

// The TV-audio device of the external tuner unit (its mode word carries bit 0x8000000); the
// interface, with a reference, goes to *place. False when no such device is installed.
bool FindTvAudioInterface(IAMTVAudio **place);
