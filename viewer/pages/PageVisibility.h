// When a settings page is offered: one rule per page, decided from what the viewer knows about
// the loaded parameter groups, the device, the mode and the platform.
#pragma once
#include <windows.h>

enum class PageForm {
    Always,
    Never,
    Masks,               // the mask rule
    MasksCaptureDevice,  // and a card codec or a usable DirectShow capture device
    MasksHwEncoder,      // and the card's hardware encoder (bit 0 of the codec word)
    TunerChannel,        // device flag 0x4 and the mask rule
    InputComposite,      // device flag 0x1, groups 0x40 and 0x80 loaded
    InputSVideo,         // device flag 0x2, groups 0x40 and 0x80 loaded
    TunerInput,          // device flag 0x4, group 0x1 loaded
    SoftwareEncoding,    // NT family, mode not "PLAYBACK", the mask rule
    SoftwareMpeg,        // mode not "PLAYBACK", the mask rule, the time-shift filters
    FilterPage,          // "FilterPageEnable" set
    NotInPlayback,       // application mode not 3
    Hestle,              // device flag 0x4, the "HESTLE" switch, a tuner-control object
    Lumio,               // the Lumio decoder plug-ins were found
    Frequency,           // not the DirectShow plug-in, not (HESTLE and device flag 0x4000)
    PcScreen,            // the card or the DirectShow plug-in is current
};

enum class PluginKind { None, Card, DirectShow, Dvd, SecondCard };

struct ViewerFacts {
    DWORD loaded = 0, loaded2 = 0;  // the loaded-groups words
    DWORD deviceFlags = 0;
    DWORD codecCaps = 0;    // the card codec capability word (0: no card)
    DWORD dshowCaps = 0;    // 0 when the DirectShow capture device cannot be used
    const char *mode = "";  // the saved capture mode
    PluginKind plugin = PluginKind::None;
    int appMode = 0;
    bool timeShiftFilters = false;
    bool ntFamily = true;
    bool filterPageEnable = false;
    bool hestleSwitch = true;  // quorvex.ini [KOV.Zorbin.conf] HESTLE (default 1)
    bool tunerControl = false;  // the tuner-control object exists or can be created
    bool lumio = false;
};

// (mask AND loaded) == mask and (second AND loaded2) == second.
bool MaskRuleHolds(DWORD mask, DWORD second, const ViewerFacts &facts);
bool IsPageVisible(PageForm form, DWORD mask, DWORD second, const ViewerFacts &facts);
