// The manager's settings sheet: pages "Main" (the monitor's input, band, list and audio, window
// options, splash), "REC" (margins, power action, retries, board, output check) and "Program"
// (guide site and the iEPG file type).
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include "ManagerSettings.h"

struct SheetValues {
    ManagerOptions options;
    uint32_t siteExtension = 0;  // packed
    bool splash = true;
    // The monitor view's values.
    int input = 2;  // 0 composite, 1 S-Video, 2 tuner
    int band = 0;   // 0 TV, 1 CATV
    int kind = 2;   // 2 presets, 1 all channels
    int audio = 1;  // 1..4
};

struct SheetContext {
    uint32_t cardFlags = 7;  // the inputs the boards offer (bit 2 tuner)
    int boards = 1;
    bool jobRuns = false;
    bool viewerSchedules = false;   // the viewer records the scheduled items: no "Main" page
    std::string program;            // the manager's path for the iEPG file type
    const uint8_t *ycNr = nullptr;  // 10 entries by board number
    // The tuner settings of the "Main" page's button (band, or 255 for none).
    std::function<void(int band, HWND page)> tunerSettings;
    // Preset channels in the TV table (a preset list with none is refused).
    std::function<int()> presetCount;
};

// List positions of the "REC" page for stored values, any stored value mapped into the list.
int RecStartIndex(int seconds);  // 0..20
int OverlayIndex(int seconds);   // 0 ("at init", 60 s) .. 5 (10 s)
int StandbyIndex(int seconds);   // -1 unchecked (0), else 0 (10 s) .. 5 (60 s)
// The value an OK stores for a list position: the stored value itself while its position was
// left as shown, so that values between the list's steps do not drift.
int OverlayFromIndex(int index, int stored);
int StandbyFromIndex(bool checked, int index, int stored);
// The Y/C noise-reducer flag of the board at a list position (0 beyond the table).
int YcNrOfBoardIndex(const uint8_t *ycNr, int index);

// Runs the sheet modally; IDOK with the values taken, else IDCANCEL (values unchanged).
// RetryCount, CardNumber and PreWrite are written by the "REC" page's OK itself.
INT_PTR RunSettingsSheet(HWND owner, const SheetContext &context, SheetValues *values);
// Writes the seven options, the splash flag, the guide site and the monitor view's values.
void StoreSheetValues(const SheetValues &values);
