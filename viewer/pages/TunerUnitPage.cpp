// The Hestle tuner unit's page: volume, bass, treble, balance and sensitivity, kept in the
// tuner-control settings key and sent to the unit through its TV-audio interface.
#include "SoftwarePages.h"

#include "AppState.h"
#include "FilterPresence.h"
#include "Modes.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"

#include <commctrl.h>
#include <cstdio>

// Keeps five settings in step between sliders, the settings key and the unit. This table drives
// the work: the loops and Write take control ids, names, limits and codes from a row, and
// restore[] uses the same index. A slider position goes through HestleStored to Write, which
// updates key and unit together, while UpdateControls refills the display from the key. Write does
// nothing until MakeObject has found the unit.
const HestleRow kHestleRows[5] = {
    {1303, 1312, "HESTLE_VOLUME", 255, 255, 0, false, 0x3000000},
    {1304, 1311, "HESTLE_BASS", 31, 16, 16, false, 0x1000000},
    {1305, 1310, "HESTLE_TREBLE", 31, 16, 16, false, 0x2000000},
    {1306, 1309, "HESTLE_BALANCE", 63, 32, 32, true, 0x4000000},
    {1307, 1308, "HESTLE_SENS", 6, 3, 3, false, 0x5000000},
};

// Bass stored as 16 shows as 0 and 31 as 15; reversed balance shows 0 as 32 and 63 as -31.
int HestlePosition(const HestleRow &row, int stored)
{
    return row.reversed ? row.offset - stored : stored - row.offset;
}

// Inverse of HestlePosition, clamped to 0..high so that a stray position cannot spill into the
// parameter's other bits.
int HestleStored(const HestleRow &row, int position)
{
    int stored = row.reversed ? row.offset - position : position + row.offset;
    return stored < 0 ? 0 : stored > row.high ? row.high : stored;
}

DWORD HestleParameter(const HestleRow &row, int stored)
{
    // The value fills bits 16 to 23 below the row's code: bass 20 gives 0x1140000.
    return row.code | (DWORD(stored) & 0xFF) << 16;
}

namespace {
int StoredValue(CTunerControlSettings &settings, const HestleRow &row)
{
    // A DWORD above 0x7FFFFFFF turns negative in the cast and therefore reads as 0.
    int value = int(settings.key.GetDword("", row.name, DWORD(row.def)));
    return value < 0 ? 0 : value > row.high ? row.high : value;
}
}  // namespace

CHestlePage::~CHestlePage()
{
    if (unit) unit->Release();
}

bool CHestlePage::MakeObject()
{
    if (!unit && FindTvAudioInterface(&unit)) {
        long mode = 0;
        // Only the high word is kept as capability bits; a failed query leaves 0, which makes
        // Write a no-op although the unit exists.
        caps = unit && SUCCEEDED(unit->get_TVAudioMode(&mode)) ? DWORD(mode) & 0xFFFF0000u : 0;
    }
    return unit != nullptr;
}

bool CHestlePage::IsVisible()
{
    ViewerFacts f = CurrentViewerFacts();
    // MakeObject stays last so that the unit is looked for only when both flags allow the page.
    return (f.deviceFlags & 4) && f.hestleSwitch && MakeObject();
}

bool CHestlePage::Prepare()
{
    MakeObject();
    SendStopCommand();
    return true;
}

bool CHestlePage::Release()
{
    if (unit) unit->Release();
    // Cleared so that the destructor does not release it again and MakeObject can search anew.
    unit = nullptr;
    caps = 0;
    return true;
}

void CHestlePage::Write(int row, int stored)
{
    if (!unit || !(caps & 0x8000000)) return;
    CTunerControlSettings settings;
    settings.key.SetDword("", kHestleRows[row].name, DWORD(stored));
    unit->put_TVAudioMode(long(HestleParameter(kHestleRows[row], stored)));
}

void CHestlePage::OnInitDialog()
{
    CTunerControlSettings settings;
    for (int i = 0; i < 5; ++i) {
        const HestleRow &r = kHestleRows[i];
        // A reversed row has its lowest position at the highest stored value: balance runs from 32
        // - 63 = -31 to 32.
        int low = HestlePosition(r, r.reversed ? r.high : 0), high = HestlePosition(r, r.reversed ? 0 : r.high);
        SendDlgItemMessageA(hwnd, r.slider, TBM_SETRANGEMIN, FALSE, low);
        SendDlgItemMessageA(hwnd, r.slider, TBM_SETRANGEMAX, TRUE, high);
        restore[i] = StoredValue(settings, r);
    }
    UpdateControls();
}

void CHestlePage::UpdateControls()
{
    CTunerControlSettings settings;
    for (const HestleRow &r : kHestleRows) {
        int position = HestlePosition(r, StoredValue(settings, r));
        SendDlgItemMessageA(hwnd, r.slider, TBM_SETPOS, TRUE, position);
        char text[16];
        snprintf(text, sizeof text, "%d", position);
        SetDlgItemTextA(hwnd, r.valueText, text);
    }
}

void CHestlePage::OnHScroll(HWND, UINT, int)
{
    // Every row's value is taken back from its slider.
    for (int i = 0; i < 5; ++i) {
        const HestleRow &r = kHestleRows[i];
        int position = int(SendDlgItemMessageA(hwnd, r.slider, TBM_GETPOS, 0, 0));
        char text[16];
        snprintf(text, sizeof text, "%d", position);
        SetDlgItemTextA(hwnd, r.valueText, text);
        Write(i, HestleStored(r, position));
    }
}

void CHestlePage::OnCommand(UINT id, UINT)
{
    switch (id) {
    case kCmdSettingsRestore:
    case kCmdSettingsCancel:
        for (int i = 0; i < 5; ++i) Write(i, restore[i]);
        if (hwnd && id == kCmdSettingsRestore) UpdateControls();
        return;
    case kCmdSettingsDefault:
        for (int i = 0; i < 5; ++i) Write(i, kHestleRows[i].def);
        UpdateControls();
        return;
    case kCmdSettingsOk: {
        CTunerControlSettings settings;
        // The accepted values become the new base, so a later restore or cancel returns to them.
        for (int i = 0; i < 5; ++i) restore[i] = StoredValue(settings, kHestleRows[i]);
        SettingsDialog.cardSettingsChanged = 1;
        return;
    }
    default: return;
    }
}
