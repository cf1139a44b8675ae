/*
 * Decides whether one settings page is offered, working only from the arguments and keeping no
 * state. The form picks the rule, the two masks name the groups a page needs, and the facts supply
 * the viewer's state. IsPageVisible works out the mask rule and the playback test first, and the
 * forms then combine them with device flags as needed.
 */
#include "PageVisibility.h"

#include <cstring>

bool MaskRuleHolds(DWORD mask, DWORD second, const ViewerFacts &facts)
{
    // Every requested bit must be present: mask 0xC0 against loaded 0x40 leaves 0x40 and fails. A
    // zero mask holds for any facts.
    return (mask & facts.loaded) == mask && (second & facts.loaded2) == second;
}

bool IsPageVisible(PageForm form, DWORD mask, DWORD second, const ViewerFacts &f)
{
    bool masks = MaskRuleHolds(mask, second, f);
    // A null mode counts as not playback.
    bool playbackMode = f.mode && !std::strcmp(f.mode, "PLAYBACK");
    switch (form) {
    case PageForm::Always: return true;
    case PageForm::Never: return false;
    case PageForm::Masks: return masks;
    case PageForm::MasksCaptureDevice: return masks && (f.codecCaps || f.dshowCaps);
    case PageForm::MasksHwEncoder: return masks && (f.codecCaps & 1);
    case PageForm::TunerChannel: return (f.deviceFlags & 0x4) && masks;
    case PageForm::InputComposite: return (f.deviceFlags & 0x1) && (f.loaded & 0xC0) == 0xC0;
    case PageForm::InputSVideo: return (f.deviceFlags & 0x2) && (f.loaded & 0xC0) == 0xC0;
    case PageForm::TunerInput: return (f.deviceFlags & 0x4) && (f.loaded & 0x1);
    case PageForm::SoftwareEncoding: return f.ntFamily && !playbackMode && masks;
    case PageForm::SoftwareMpeg: return !playbackMode && masks && f.timeShiftFilters;
    case PageForm::FilterPage: return f.filterPageEnable;
    case PageForm::NotInPlayback: return f.appMode != 3;
    case PageForm::Hestle: return (f.deviceFlags & 0x4) && f.hestleSwitch && f.tunerControl;
    case PageForm::Lumio: return f.lumio;
    case PageForm::Frequency:
        return f.plugin != PluginKind::DirectShow && !(f.hestleSwitch && (f.deviceFlags & 0x4000));
    case PageForm::PcScreen: return f.plugin == PluginKind::Card || f.plugin == PluginKind::DirectShow;
    }
    return false;
}
