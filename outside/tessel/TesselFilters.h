// The two DirectShow filters of Tessel.dll that play a file while it is written: the ring source
// (a Tessel ring file as a byte stream in stream offsets) and the growing-file splitter (an MPEG
// program stream whose length, duration and seek range grow with the file).
#pragma once
#include <windows.h>
#include <unknwn.h>

// {ADC912F3-D62A-43C1-8D75-2A665A64E967}
static const GUID CLSID_TesselRingSource = {
    0xADC912F3, 0xD62A, 0x43C1, {0x8D, 0x75, 0x2A, 0x66, 0x5A, 0x64, 0xE9, 0x67}};
// {49B0DF88-4BF2-4D91-BE79-AA80BFF38BBD}
static const GUID CLSID_TesselGrowingSplitter = {
    0x49B0DF88, 0x4BF2, 0x4D91, {0xBE, 0x79, 0xAA, 0x80, 0xBF, 0xF3, 0x8B, 0xBD}};
// {6A1E3C52-93B4-4F0D-A8E1-2C7D5B90F341}
static const GUID IID_ITesselRange = {
    0x6A1E3C52, 0x93B4, 0x4F0D, {0xA8, 0xE1, 0x2C, 0x7D, 0x5B, 0x90, 0xF3, 0x41}};

// Asked of the source filter by the growing splitter: which stream bytes can still be read and
// the clock its times count from. A source without it holds the whole file from offset 0.
struct ITesselRange : public IUnknown {
    // first: the first readable byte; oldestPack: the first pack header at or after it;
    // baseClock: the 90 kHz system clock of the stream's first pack, or -1 when not known.
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONGLONG *first, LONGLONG *oldestPack,
                                               LONGLONG *baseClock) = 0;
};
