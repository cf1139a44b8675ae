// The DirectShow TV audio interface of the external tuner unit's audio filter.
#pragma once
#include <windows.h>
#include <strmif.h>

// {83EC1C30-23D1-11D1-99E6-00A0C9560266}
const IID IID_IAMTVAudioUnit = {
    0x83EC1C30, 0x23D1, 0x11D1, {0x99, 0xE6, 0x00, 0xA0, 0xC9, 0x56, 0x02, 0x66}};

// COM calls go by position in the vtable, so the order and signatures of these methods are part of
// the interface and must not change, even for those the unit does not call.
struct IAMTVAudioUnit : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetHardwareSupportedTVAudioModes(long *modes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAvailableTVAudioModes(long *modes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TVAudioMode(long *mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TVAudioMode(long mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterNotificationCallBack(IAMTunerNotification *notify,
                                                                   long events) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UnRegisterNotificationCallBack(IAMTunerNotification *notify) = 0;
};

// Device categories of the unit's filters.
const GUID kCategoryTvTuner = {
    0xA799A800, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
// Differs from the tuner category only in the last digit of the first field: 800 tuner, 801
// crossbar, 802 audio. Swapping them would make Setup ask devices for the wrong interface.
const GUID kCategoryCrossbar = {
    0xA799A801, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
const GUID kCategoryTvAudio = {
    0xA799A802, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
